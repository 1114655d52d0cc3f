/*
 * Moves TDS messages over a socket or a TLS session and converts text between UTF-8 and UTF-16.
 * Channel chooses plain recv/send or SSL_read/SSL_write on each call, depending on whether a
 * session has been handed to it. PacketReader pulls one packet at a time through the Channel into
 * its fixed buffer and serves reads across packet boundaries, fetching the next packet only when
 * the current one is used up. PacketWriter fills one packet, stamps its header when it is full,
 * and queues finished packets in a batch that goes out when it would exceed kSendBatch or when the
 * message ends. The text helpers put U+FFFD in place of malformed input instead of failing.
 */
#include "TdsWire.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tds {

// Loops because send may accept fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an
// EPIPE error instead of a SIGPIPE, and EINTR just retries.
void sendAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ConnectionLost(std::string("send failed: ") + std::strerror(errno));
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
}

// ---- Channel ----

Channel::~Channel() { stopTls(); }

void Channel::startTls(ssl_st* ssl) {
  // Frees any earlier session first, so a second handover does not leak the first; from here on
  // the Channel owns ssl.
  stopTls();
  ssl_ = ssl;
}

void Channel::stopTls() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
}

size_t Channel::recvSome(void* dst, size_t n) {
  if (ssl_) {
    for (;;) {
      ERR_clear_error();
      // SSL_read takes an int length, so each call asks for at most 1 GiB; callers loop for the
      // rest.
      const int r = SSL_read(ssl_, dst, int(std::min<size_t>(n, 1 << 30)));
      if (r > 0) return size_t(r);
      const int err = SSL_get_error(ssl_, r);
      if (err == SSL_ERROR_ZERO_RETURN) return 0;
      if (err == SSL_ERROR_SYSCALL && errno == EINTR) continue;
      // A syscall error with an empty OpenSSL error queue is handled like the zero-return case and
      // reported as EOF.
      if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
      char text[256];
      ERR_error_string_n(ERR_get_error(), text, sizeof text);
      throw ConnectionLost(std::string("TLS receive failed: ") + text);
    }
  }
  for (;;) {
    const ssize_t r = ::recv(fd_, dst, n, 0);
    // A return of 0 means the peer closed; it is passed on for recvExact to judge.
    if (r >= 0) return size_t(r);
    if (errno == EINTR) continue;
    throw ConnectionLost(std::string("receive failed: ") + std::strerror(errno));
  }
}

void Channel::sendAll(const void* data, size_t n) {
  if (!ssl_) {
    tds::sendAll(fd_, data, n);
    return;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ERR_clear_error();
    // The same 1 GiB per-call cap as in recvSome, since SSL_write also takes an int length.
    const int r = SSL_write(ssl_, p, int(std::min<size_t>(n, 1 << 30)));
    if (r <= 0) {
      if (SSL_get_error(ssl_, r) == SSL_ERROR_SYSCALL && errno == EINTR) continue;
      throw ConnectionLost("TLS send failed");
    }
    p += r;
    n -= size_t(r);
  }
}

int Channel::poll() {
  // Checked first because the TLS session may hold decrypted bytes that the socket no longer shows
  // as readable.
  if (ssl_ && SSL_pending(ssl_) > 0) return 1;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  // An error or hangup without readable data counts as gone; if POLLIN is also set, the pending
  // bytes are reported first so they can still be read.
  if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) return -1;
  return (p.revents & POLLIN) ? 1 : 0;
}

// Reads exactly n bytes. Returns false only for EOF before the first byte
// when allowEof is set.
bool PacketReader::recvExact(uint8_t* dst, size_t n, bool allowEof) {
  size_t got = 0;
  while (got < n) {
    const size_t r = ch_.recvSome(dst + got, n - got);
    if (r == 0) {
      // EOF is accepted only at a message boundary, before any header byte; losing the peer
      // mid-header or mid-payload is an error.
      if (got == 0 && allowEof) return false;
      throw ConnectionLost("connection closed by peer in the middle of a packet");
    }
    got += r;
  }
  return true;
}

// ---- PacketReader ----

bool PacketReader::readHeader(bool allowEof) {
  uint8_t h[8];
  if (!recvExact(h, 8, allowEof)) return false;
  // Bytes 2 and 3 hold the packet length big-endian, header included: 0x10 0x00 gives 4096, which
  // leaves 4088 payload bytes.
  const size_t length = (size_t(h[2]) << 8) | h[3];
  // Lengths above kMaxPacketSize are refused because the payload is read into buf_, which has
  // exactly that size.
  if (length < 8 || length > kMaxPacketSize) throw ProtocolError("bad packet length " + std::to_string(length));
  const uint8_t type = h[0];
  // A continuation packet must keep the message's type. An ATTENTION packet instead has its
  // payload consumed, so the stream stays aligned, and then ends the request.
  if (!allowEof && type != type_) {
    if (type == kPacketAttention) {
      recvExact(buf_, length - 8, false);
      throw AttentionInRequest();
    }
    throw ProtocolError("packet type changed inside a message");
  }
  type_ = type;
  eom_ = (h[1] & kStatusEom) != 0;
  len_ = length - 8;
  pos_ = 0;
  recvExact(buf_, len_, false);
  return true;
}

bool PacketReader::beginMessage() {
  // Resets the state so that nextPacket's early-end check and the buffer refer only to the new
  // message.
  eom_ = true;
  pos_ = len_ = 0;
  return readHeader(true);
}

void PacketReader::nextPacket() {
  if (eom_) throw ProtocolError("message ended early");
  readHeader(false);
}

void PacketReader::read(void* dst, size_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    // A used-up packet pulls in the next one. nextPacket throws once the message has ended, which
    // is how reading past the end becomes a ProtocolError.
    if (pos_ == len_) {
      nextPacket();
      continue;
    }
    size_t take = std::min(n, len_ - pos_);
    std::memcpy(out, buf_ + pos_, take);
    out += take;
    pos_ += take;
    n -= take;
  }
}

uint8_t PacketReader::u8() {
  uint8_t v;
  read(&v, 1);
  return v;
}
uint16_t PacketReader::u16() {
  uint8_t b[2];
  read(b, 2);
  // TDS integers are little-endian: the bytes 0x34 0x12 give 0x1234.
  return uint16_t(b[0] | (b[1] << 8));
}
uint32_t PacketReader::u32() {
  uint8_t b[4];
  read(b, 4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
uint64_t PacketReader::u64() {
  // Low word first, as the little-endian order requires.
  uint64_t lo = u32();
  uint64_t hi = u32();
  return lo | (hi << 32);
}

uint8_t PacketReader::peekU8() {
  while (pos_ == len_) nextPacket();
  return buf_[pos_];
}

void PacketReader::skip(uint64_t n) {
  while (n > 0) {
    if (pos_ == len_) {
      nextPacket();
      continue;
    }
    // Advances within the buffer without copying; n may be larger than any packet, so it is
    // clamped to what remains here.
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, len_ - pos_));
    pos_ += take;
    n -= take;
  }
}

bool PacketReader::atEnd() {
  // The message counts as consumed only when its EOM packet is used up. The loop is there because
  // a fetched packet may itself carry no payload.
  while (pos_ == len_) {
    if (eom_) return true;
    nextPacket();
  }
  return false;
}

void PacketReader::drain() {
  while (!atEnd()) pos_ = len_;
}

std::string PacketReader::bytes(size_t n) {
  std::string s(n, '\0');
  read(s.data(), n);
  return s;
}

std::string PacketReader::rest() {
  std::string s;
  while (!atEnd()) {
    s.append(reinterpret_cast<const char*>(buf_ + pos_), len_ - pos_);
    pos_ = len_;
  }
  return s;
}

// ---- PacketWriter ----

PacketWriter::PacketWriter(Channel& channel, size_t packetSize) : ch_(channel), packetSize_(packetSize) {
  // A packet never grows past packetSize_ bytes, its 8-byte header included, so this reserve
  // avoids regrowth.
  buf_.reserve(packetSize_);
  pending_.reserve(kSendBatch);
}

void PacketWriter::begin(uint8_t type) {
  type_ = type;
  pending_.clear();
  // Eight placeholder bytes for the header, which flush fills in once the length is known.
  buf_.assign(8, '\0');
}

void PacketWriter::put(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // Flushes only when more data arrives. A packet filled exactly by the last put stays buffered,
    // so end() sends it with EOM rather than sending an extra empty packet.
    if (buf_.size() == packetSize_) flush(false);
    size_t take = std::min(n, packetSize_ - buf_.size());
    buf_.append(p, take);
    p += take;
    n -= take;
  }
}

void PacketWriter::u16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  put(b, 2);
}
void PacketWriter::u32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  put(b, 4);
}
void PacketWriter::u64(uint64_t v) {
  u32(uint32_t(v));
  u32(uint32_t(v >> 32));
}

void PacketWriter::bVarChar(const std::string& utf8) {
  std::u16string w = utf8ToUtf16(utf8);
  // B_VARCHAR has a one-byte length, so the text is cut to 255 UTF-16 units.
  if (w.size() > 255) w.resize(255);
  u8(uint8_t(w.size()));
  for (char16_t c : w) u16(uint16_t(c));
}

void PacketWriter::usVarChar(const std::string& utf8) {
  std::u16string w = utf8ToUtf16(utf8);
  if (w.size() > 65535) w.resize(65535);
  u16(uint16_t(w.size()));
  for (char16_t c : w) u16(uint16_t(c));
}

void PacketWriter::end() { flush(true); }

void PacketWriter::flush(bool eom) {
  // After a failed send the stream is out of step with the peer, so every later flush refuses.
  if (failed_) throw ConnectionLost("connection already failed");
  const size_t n = buf_.size();
  buf_[0] = char(type_);
  buf_[1] = char(eom ? kStatusEom : 0);
  buf_[2] = char(n >> 8);
  buf_[3] = char(n & 0xFF);
  buf_[4] = char(spid_ >> 8);
  buf_[5] = char(spid_ & 0xFF);
  // packetId_ is a uint8_t, so the id wraps from 255 back to 0.
  buf_[6] = char(packetId_++);
  buf_[7] = 0;
  // Full packets are sent in batches: fewer system calls and wake-ups on
  // both sides make large values stream several times faster.
  pending_ += buf_;
  buf_.assign(8, '\0');
  // Packets that are not last are held back while one more would still fit: with 4096-byte
  // packets, 15*4096+4096 <= 65536 returns, so batches of 16 packets are sent.
  if (!eom && pending_.size() + packetSize_ <= kSendBatch) return;
  try {
    ch_.sendAll(pending_.data(), pending_.size());
  } catch (...) {
    failed_ = true;
    throw;
  }
  pending_.clear();
  // Runs only between batches of a message still in progress, never after its final packet.
  if (!eom && afterFlush_) afterFlush_();
}

// ---- text ----

std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t extra;
    // The lead byte's high bits give the sequence length: 110xxxxx means two bytes, 1110xxxx three
    // and 11110xxx four. A stray continuation byte or a byte from 0xF8 up becomes U+FFFD.
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      // A truncated or broken sequence replaces only its lead byte and resumes at the next byte,
      // so the valid characters after it survive.
      if (i + k >= n || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += extra + 1;
    // Above the BMP a surrogate pair is emitted: U+1F600 minus 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate followed by a low one is recombined: 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. An unpaired surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string utf16leBytesToUtf8(const std::string& bytes) {
  // The division drops an odd trailing byte.
  std::u16string w(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i) w[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  return utf16ToUtf8(w);
}

std::string utf8ToUtf16leBytes(const std::string& s) {
  std::u16string w = utf8ToUtf16(s);
  std::string out(w.size() * 2, '\0');
  for (size_t i = 0; i < w.size(); ++i) {
    out[2 * i] = char(w[i] & 0xFF);
    out[2 * i + 1] = char(w[i] >> 8);
  }
  return out;
}

}  // namespace tds
