#pragma once
// Deterministic binary content for tests that move values byte for byte.

#include <QByteArray>

// size bytes that look random, the same for the same seed, different per seed.
inline QByteArray Blob(int seed, int size) {
  QByteArray bytes(size, '\0');
  quint32 x = 2463534242u + quint32(seed) * 7919u;
  for (int i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = char(x & 0xFF);
  }
  return bytes;
}
