#pragma once
// TDS packet framing: a message is a run of packets (8-byte header, at most
// the negotiated packet size each) whose last one carries the EOM status bit.
// PacketReader hands a message out as one byte stream, packet by packet, so a
// request of any size is parsed without holding it whole; PacketWriter cuts
// what it is given into packets as it goes, so a response of any size leaves
// in constant memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct ssl_st;

namespace tds {

enum PacketType : uint8_t {
  kPacketSqlBatch = 0x01,
  kPacketLegacyLogin = 0x02,
  kPacketRpc = 0x03,
  kPacketReply = 0x04,
  kPacketAttention = 0x06,
  kPacketBulkLoad = 0x07,
  kPacketTransaction = 0x0E,
  kPacketLogin7 = 0x10,
  kPacketSspi = 0x11,
  kPacketPrelogin = 0x12,
};

constexpr uint8_t kStatusEom = 0x01;
constexpr size_t kDefaultPacketSize = 4096;
constexpr size_t kMaxPacketSize = 32768;
// What a client may ask for in its login; 0 or less than the minimum keeps
// the default, more than the maximum gets the maximum.
constexpr size_t kMinPacketSize = 512;
constexpr size_t kMaxNegotiatedPacketSize = 32767;

// The peer broke the protocol (bad header, truncated message, value out of
// range). The connection is closed; the server goes on.
struct ProtocolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The socket failed or the peer went away.
struct ConnectionLost : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// An ATTENTION packet arrived in the middle of a request message.
struct AttentionInRequest : std::runtime_error {
  AttentionInRequest() : std::runtime_error("attention during request") {}
};

// The byte stream the packets travel on: the socket itself, or TLS records
// over it once a handshake has put a session in place.
class Channel {
public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int fd() const { return fd_; }
  // Reads up to n bytes; 0 when the peer closed. Throws ConnectionLost.
  size_t recvSome(void* dst, size_t n);
  // Sends all of data or throws ConnectionLost.
  void sendAll(const void* data, size_t n);
  // Without blocking: 1 when bytes can be read (TLS may hold decrypted ones
  // the socket no longer shows), 0 when nothing is there, -1 when the peer
  // is gone.
  int poll();
  bool encrypted() const { return ssl_ != nullptr; }
  // Takes over an established TLS session on this socket.
  void startTls(ssl_st* ssl);
  // Goes on in clear: after a login-only encryption the client drops TLS
  // without a close_notify, so none is sent either.
  void stopTls();

private:
  int fd_;
  ssl_st* ssl_ = nullptr;
};

class PacketReader {
public:
  explicit PacketReader(Channel& channel) : ch_(channel) {}

  // Waits for the first packet of the next message. False when the peer
  // closed the connection cleanly between messages.
  bool beginMessage();
  uint8_t messageType() const { return type_; }

  // Stream access to the current message; reading past its end is a
  // ProtocolError.
  void read(void* dst, size_t n);
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  uint8_t peekU8();
  void skip(uint64_t n);
  // True when the whole message has been consumed.
  bool atEnd();
  // Discards what is left of the current message.
  void drain();
  // Reads n bytes into a string (n checked against a sane cap by the caller).
  std::string bytes(size_t n);
  // Reads the rest of the message (small messages only: prelogin, login, batch).
  std::string rest();

private:
  void nextPacket();
  bool readHeader(bool allowEof);
  bool recvExact(uint8_t* dst, size_t n, bool allowEof);

  Channel& ch_;
  uint8_t type_ = 0;
  bool eom_ = true;
  uint8_t buf_[kMaxPacketSize];
  size_t pos_ = 0, len_ = 0;
};

class PacketWriter {
public:
  PacketWriter(Channel& channel, size_t packetSize = kDefaultPacketSize);

  void setSpid(uint16_t spid) { spid_ = spid; }
  // Takes effect with the next message.
  void setPacketSize(size_t packetSize) { packetSize_ = packetSize; }
  // Called after each batch of full packets goes out (the connection polls
  // for ATTENTION there).
  void setAfterFlush(std::function<void()> f) { afterFlush_ = std::move(f); }

  void begin(uint8_t type);
  void put(const void* data, size_t n);
  void u8(uint8_t v) { put(&v, 1); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  // B_VARCHAR / US_VARCHAR: length in UTF-16 units, then UTF-16LE text.
  void bVarChar(const std::string& utf8);
  void usVarChar(const std::string& utf8);
  // Sends what is buffered as the last packet of the message.
  void end();
  bool failed() const { return failed_; }

private:
  void flush(bool eom);

  Channel& ch_;
  size_t packetSize_;
  uint16_t spid_ = 0;
  uint8_t type_ = kPacketReply;
  uint8_t packetId_ = 1;
  bool failed_ = false;
  static constexpr size_t kSendBatch = 64 * 1024;
  std::string buf_;      // the packet being filled
  std::string pending_;  // full packets not yet sent
  std::function<void()> afterFlush_;
};

// Sends all of data or throws ConnectionLost.
void sendAll(int fd, const void* data, size_t n);

// UTF-8 <-> UTF-16LE. Invalid input is replaced, never rejected: names and
// SQL text from a client are data, not something to crash on.
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);
std::string utf16leBytesToUtf8(const std::string& bytes);
std::string utf8ToUtf16leBytes(const std::string& s);

}  // namespace tds
