#pragma once
// Test values for LOB columns: bytes exactly as the server keeps them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace lobdata {

// Pseudo-random bytes (all 256 values occur).
inline QByteArray Binary(qsizetype size, uint32_t seed = 12345) {
  QByteArray data(size, Qt::Uninitialized);
  uint32_t x = seed;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = char(x >> 24);
  }
  return data;
}

// 8-bit text in Windows-1252: every defined byte, line breaks included.
inline QByteArray Cp1252Text(qsizetype size) {
  QByteArray alphabet;
  for (int b = 0x20; b <= 0xFF; ++b)
    if (b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) alphabet.append(char(b));
  alphabet.append("\r\n\t");
  QByteArray data(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) data[i] = alphabet[(i * 7 + i / 91) % alphabet.size()];
  return data;
}

// UTF-16LE text with Latin, Greek, CJK and characters outside the BMP.
inline QByteArray Utf16Text(qsizetype characters) {
  const QString piece = QStringLiteral("Grüße Ωμέγα 漢字テスト \U0001F600\U0001D11E line\r\n");
  QString text;
  while (text.size() < characters) text += piece;
  text.truncate(characters);
  if (text.back().isHighSurrogate()) text.chop(1);
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

inline void WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) throw std::runtime_error("cannot write test file");
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace lobdata
