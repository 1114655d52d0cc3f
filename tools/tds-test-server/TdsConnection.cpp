/*
 * Serves one client connection of a TDS test server. It performs the handshake (optional TLS, the
 * PRELOGIN answer and the LOGIN7 check) and then loops over request messages: SQL batches, RPCs,
 * transaction-manager requests, bulk loads and attentions, handing each to the engine session
 * opened at login. Replies are built by Response, a ResultSink that turns engine reports into
 * tokens on the shared PacketWriter. Connection state ties requests together: attention_ and
 * peerGone_ are set by pollAttention and make every Response stop writing. bulkTable_ links an
 * INSERT BULK batch to the bulk load message that follows it, and preparedNames_ keeps the
 * declared parameter names of each prepared handle.
 */
#include "TdsConnection.h"

#include "TdsTls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tds {

namespace {

// Token bytes this file writes into reply streams.
enum : uint8_t {
  kTokReturnStatus = 0x79,
  kTokError = 0xAA,
  kTokInfo = 0xAB,
  kTokReturnValue = 0xAC,
  kTokLoginAck = 0xAD,
  kTokEnvChange = 0xE3,
  kTokDone = 0xFD,
  kTokDoneProc = 0xFE,
  kTokDoneInProc = 0xFF,
};
// DONE status bits are ORed together. A DONE carrying a count after an error has status 0x10 |
// 0x02 = 0x12, and flushPending adds 0x01 when more tokens follow.
enum : uint16_t { kDoneFinal = 0x00, kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttn = 0x20 };

const char* const kServerName = "CORVALEN-TEST";
const char* const kProductName = "Microsoft SQL Server";

// A token body built in memory first, for tokens that start with their own length.
struct Body {
  // Body bytes only; writeTo puts the token and the 16-bit length in front of them.
  std::string b;
  void u8(uint8_t v) { b.push_back(char(v)); }
  // Little-endian: u16(0x1234) appends 0x34 and then 0x12.
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  void raw(const void* p, size_t n) { b.append(static_cast<const char*>(p), n); }
  // The one-byte prefix counts UTF-16 units, so the text is cut at 510 bytes (255 units). For
  // example, "abc" becomes 6 bytes with the prefix 3.
  void bVarChar(const std::string& utf8) {
    std::string w = utf8ToUtf16leBytes(utf8);
    if (w.size() > 510) w.resize(510);
    u8(uint8_t(w.size() / 2));
    b += w;
  }
  // Same as bVarChar, but with a two-byte count; the text is cut at 8000 bytes, which is 4000
  // units.
  void usVarChar(const std::string& utf8) {
    std::string w = utf8ToUtf16leBytes(utf8);
    if (w.size() > 8000) w.resize(8000);
    u16(uint16_t(w.size() / 2));
    b += w;
  }
  // Output layout is the token, then the body length in two little-endian bytes, then the body.
  void writeTo(PacketWriter& w, uint8_t token) const {
    w.u8(token);
    w.u16(uint16_t(b.size()));
    w.put(b.data(), b.size());
  }
};

// ERROR and INFO share this body: number, state, severity, message text, server name, an empty
// second name, and the line number.
void writeMessage(PacketWriter& w, uint8_t token, int number, int state, int severity, const std::string& message,
                  int line) {
  Body b;
  b.u32(uint32_t(number));
  b.u8(uint8_t(state));
  b.u8(uint8_t(severity));
  b.usVarChar(message);
  b.bVarChar(kServerName);
  b.bVarChar("");
  b.u32(uint32_t(line));
  b.writeTo(w, token);
}

// Text environment change; the new value comes before the old one, each as a one-byte-counted
// UTF-16 string.
void writeEnvChange(PacketWriter& w, uint8_t type, const std::string& newValue, const std::string& oldValue) {
  Body b;
  b.u8(type);
  b.bVarChar(newValue);
  b.bVarChar(oldValue);
  b.writeTo(w, kTokEnvChange);
}

// Byte-valued environment change: each value is raw bytes behind a one-byte byte count, with no
// UTF-16 conversion. It is used for the collation and for transaction descriptors.
void writeEnvChangeBytes(PacketWriter& w, uint8_t type, const std::string& newValue, const std::string& oldValue) {
  Body b;
  b.u8(type);
  b.u8(uint8_t(newValue.size()));
  b.raw(newValue.data(), newValue.size());
  b.u8(uint8_t(oldValue.size()));
  b.raw(oldValue.data(), oldValue.size());
  b.writeTo(w, kTokEnvChange);
}

// DONE tokens have no length prefix. Their body is always 12 bytes: status (2), current command
// (2) and row count (8), which is why the bulk load skips 12 bytes after its DONE.
void writeDone(PacketWriter& w, uint8_t token, uint16_t status, uint64_t count) {
  w.u8(token);
  w.u16(status);
  w.u16(0);  // current command: not used by clients
  w.u64(count);
}

// Little-endian: 0x0102 becomes 02 01 followed by six zero bytes.
std::string descriptorBytes(uint64_t d) {
  std::string s(8, '\0');
  for (int k = 0; k < 8; ++k) s[size_t(k)] = char(uint8_t(d >> (8 * k)));
  return s;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Used for user names and RPC parameter names.
bool equalsNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Compares without an early exit, so the time taken does not tell how much of
// a guessed password was right.
bool constantTimeEquals(const std::string& a, const std::string& b) {
  // The length difference seeds diff, so zero-padding cannot make unequal lengths match: "ab"
  // against "ab\0" gives 2 ^ 3 = 1, which is not zero.
  unsigned diff = unsigned(a.size() ^ b.size());
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

// Code page 1252 to UTF-8 (character parameters that carry SQL text).
std::string cp1252ToUtf8(const std::string& s) {
  // Only bytes 0x80–0x9F go through the table; every other byte maps to the code point of the same
  // value.
  static const char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string w;
  w.reserve(s.size());
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    w.push_back(u >= 0x80 && u < 0xA0 ? k80[u - 0x80] : char16_t(u));
  }
  return utf16ToUtf8(w);
}

// Bytes values are returned as they are, and streams are read fully into memory. A read that
// returns 0 stops the loop, and the result is trimmed to what was read. Other kinds yield an empty
// string.
std::string streamBytes(const Value& v) {
  std::string out;
  if (v.kind == Value::Kind::Bytes) return v.bytes;
  if (v.kind != Value::Kind::Stream || !v.stream) return out;
  const uint64_t size = v.stream->size();
  out.resize(size_t(size));
  uint64_t off = 0;
  while (off < size) {
    size_t n = v.stream->read(off, out.data() + off, size_t(size - off));
    if (n == 0) break;
    off += n;
  }
  out.resize(size_t(off));
  return out;
}

// A character parameter as UTF-8 text (statement and declaration strings).
std::string paramText(const Param& p) {
  // A null value and a value of a non-character type both give an empty string, so callers cannot
  // tell them apart.
  if (p.value.isNull()) return {};
  switch (p.type.type) {
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText:
    case SqlType::Xml: return utf16leBytesToUtf8(streamBytes(p.value));
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Text: return cp1252ToUtf8(streamBytes(p.value));
    default: return {};
  }
}

// Only an Int-kind value counts; it is narrowed to 32 bits.
bool paramInt(const Param& p, int32_t& out) {
  if (p.value.kind != Value::Kind::Int) return false;
  out = int32_t(p.value.i);
  return true;
}

// "@P1 VARBINARY(MAX),@P2 DECIMAL(10,2) OUTPUT" -> {"@P1", "@P2"}.
std::vector<std::string> declaredNames(const std::string& decl) {
  // depth tracks parentheses so the comma in DECIMAL(10,2) does not split. take keeps the first
  // whitespace-delimited word of each piece, and a blank piece adds no name.
  std::vector<std::string> names;
  int depth = 0;
  std::string piece;
  auto take = [&]() {
    size_t i = 0;
    while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i]))) ++i;
    size_t j = i;
    while (j < piece.size() && !std::isspace(static_cast<unsigned char>(piece[j]))) ++j;
    if (j > i) names.push_back(piece.substr(i, j - i));
    piece.clear();
  };
  for (char c : decl) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth <= 0) {
      take();
      continue;
    }
    piece.push_back(c);
  }
  take();
  return names;
}

// Index 0 is never returned; ids outside 1..15 give an empty name, which runRpc then reports as an
// unknown procedure.
const char* procNameForId(int id) {
  static const char* const names[] = {nullptr,
                                      "sp_cursor",
                                      "sp_cursoropen",
                                      "sp_cursorprepare",
                                      "sp_cursorexecute",
                                      "sp_cursorprepexec",
                                      "sp_cursorunprepare",
                                      "sp_cursorfetch",
                                      "sp_cursoroption",
                                      "sp_cursorclose",
                                      "sp_executesql",
                                      "sp_prepare",
                                      "sp_execute",
                                      "sp_prepexec",
                                      "sp_prepexecrpc",
                                      "sp_unprepare"};
  return id >= 1 && id <= 15 ? names[id] : "";
}

}  // namespace

// ---- Response: the token stream of one request ----

// Turns what the engine reports into tokens. DONE tokens are held back one
// step: only when the next token comes is it known that the DONE is not the
// last one and needs DONE_MORE, which the driver relies on to keep reading.
class Response : public ResultSink {
public:
  // Writes into the connection's out_. With inProc, DONEs become DONEINPROC, and the return status
  // and output values wait for endProc.
  Response(TdsConnection& c, bool inProc) : c_(c), w_(c.out_), inProc_(inProc) {}

  // Must come before any token; finish ends the message.
  void begin() { w_.begin(kPacketReply); }

  // The columns are kept because writeRow encodes each later row against them.
  void columns(const std::vector<ColumnInfo>& cols) override {
    if (stopped()) return;
    flushPending();
    cols_ = cols;
    writeColMetadata(w_, cols_);
  }

  // The return value tells the engine whether to keep producing rows. stopped is checked again
  // because flushes inside writeRow call pollAttention. The text size falls back to 4096 when
  // there is no session.
  bool row(const std::vector<Value>& values) override {
    if (stopped()) return false;
    flushPending();
    writeRow(w_, cols_, values, c_.session_ ? c_.session_->textSize() : 4096);
    return !stopped();
  }

  // An error reported since the previous DONE sets the error bit. For example, error() followed by
  // done(true, 5) holds status 0x12 with count 5 until the next token or finish.
  void done(bool hasCount, int64_t count) override {
    if (stopped()) return;
    flushPending();
    uint16_t status = hasCount ? kDoneCount : 0;
    if (errorPending_) status |= kDoneError;
    errorPending_ = false;
    setPending(inProc_ ? kTokDoneInProc : kTokDone, status, hasCount ? uint64_t(count) : 0);
  }

  // errorPending_ marks only the next DONE; anyError_ lasts until endProc so the whole procedure
  // reports failure.
  void error(int number, int state, int severity, const std::string& message, int line) override {
    if (stopped()) return;
    flushPending();
    writeMessage(w_, kTokError, number, state, severity, message, line);
    errorPending_ = true;
    anyError_ = true;
  }

  void info(int number, int state, int severity, const std::string& message, int line) override {
    if (stopped()) return;
    flushPending();
    writeMessage(w_, kTokInfo, number, state, severity, message, line);
  }

  // Same pair of tokens that login sends for the initial database.
  void databaseChanged(const std::string& oldDb, const std::string& newDb) override {
    if (stopped()) return;
    flushPending();
    writeEnvChange(w_, 1, newDb, oldDb);
    writeMessage(w_, kTokInfo, 5701, 2, 0, "Changed database context to '" + newDb + "'.", 1);
  }

  // Begin carries the descriptor as the new value; commit and rollback carry it as the old value.
  void transaction(Tran what, uint64_t descriptor) override {
    if (stopped()) return;
    flushPending();
    switch (what) {
      case Tran::Begin: writeEnvChangeBytes(w_, 8, descriptorBytes(descriptor), ""); break;
      case Tran::Commit: writeEnvChangeBytes(w_, 9, "", descriptorBytes(descriptor)); break;
      case Tran::Rollback: writeEnvChangeBytes(w_, 10, "", descriptorBytes(descriptor)); break;
    }
  }

  // Outside a procedure, the value is written at once, with the ordinal looked up in the current
  // procedure's names.
  void returnValue(const std::string& name, const ColumnType& type, const Value& v) override {
    if (stopped()) return;
    if (inProc_) {
      // SQL Server sends output parameters after the return status.
      heldValues_.push_back({name, type, v});
      return;
    }
    flushPending();
    writeReturnValue(ordinalFor(name), name, type, v);
  }

  // Inside a procedure, the status is kept so endProc can write it ahead of the output values.
  void returnStatus(int32_t status) override {
    if (stopped()) return;
    if (inProc_) {
      status_ = status;
      return;
    }
    flushPending();
    w_.u8(kTokReturnStatus);
    w_.i32(status);
  }

  // Polls the socket so engine loops that check cancellation notice an attention even between
  // packet flushes.
  bool cancelled() const override {
    c_.pollAttention();
    return stopped();
  }

  // The end of one RPC: return status, output values, DONEPROC.
  void endProc(const std::vector<std::string>& paramNames) {
    if (stopped()) return;
    flushPending();
    paramNames_ = paramNames;
    w_.u8(kTokReturnStatus);
    w_.i32(status_ != 0 ? status_ : (anyError_ ? 1 : 0));
    for (const Held& h : heldValues_) writeReturnValue(ordinalFor(h.name), h.name, h.type, h.value);
    heldValues_.clear();
    uint16_t status = anyError_ || errorPending_ ? kDoneError : 0;
    errorPending_ = false;
    anyError_ = false;
    status_ = 0;
    setPending(kTokDoneProc, status, 0);
  }

  // Queues a value for the next endProc whether or not the Response is in procedure mode.
  void addReturnValue(int ordinal, const std::string& name, const ColumnType& type, const Value& v) {
    heldValues_.push_back({name, type, v, ordinal});
  }

  // Ends the response message: the held DONE becomes the final one, or an
  // attention is acknowledged.
  void finish() {
    // After an attention or a lost peer, any held DONE is dropped and one DONE with the attention
    // bit ends the message. Otherwise the held DONE becomes the final one, without DONE_MORE and
    // with the error bit if an error followed it. If nothing is held, a fresh DONE is written.
    if (stopped()) {
      hasPending_ = false;
      writeDone(w_, kTokDone, kDoneAttn, 0);
    } else if (hasPending_) {
      if (errorPending_) pendingStatus_ |= kDoneError;
      writeDone(w_, pendingToken_, pendingStatus_, pendingCount_);
      hasPending_ = false;
    } else {
      writeDone(w_, kTokDone, errorPending_ ? kDoneError : kDoneFinal, 0);
    }
    w_.end();
  }

private:
  // An output value waiting for endProc.
  struct Held {
    std::string name;
    ColumnType type;
    Value value;
    int ordinal = -1;
  };

  // Both flags live on the connection, so every Response of it sees an attention or disconnect at
  // once.
  bool stopped() const { return c_.attention_ || c_.peerGone_; }

  void setPending(uint8_t token, uint16_t status, uint64_t count) {
    hasPending_ = true;
    pendingToken_ = token;
    pendingStatus_ = status;
    pendingCount_ = count;
  }

  // Called whenever another token is about to be written: the held DONE is then not the last, so
  // it goes out with DONE_MORE.
  void flushPending() {
    if (!hasPending_) return;
    writeDone(w_, pendingToken_, uint16_t(pendingStatus_ | kDoneMore), pendingCount_);
    hasPending_ = false;
  }

  // Case-insensitive position among the current RPC's wire parameter names; an empty or unknown
  // name gives 0.
  int ordinalFor(const std::string& name) const {
    for (size_t i = 0; i < paramNames_.size(); ++i)
      if (!name.empty() && equalsNoCase(paramNames_[i], name)) return int(i);
    return 0;
  }

  // RETURNVALUE layout: ordinal, name, status byte, user type, flags, type info, then the value.
  void writeReturnValue(int ordinal, const std::string& name, const ColumnType& type, const Value& v) {
    w_.u8(kTokReturnValue);
    w_.u16(uint16_t(ordinal));
    w_.bVarChar(name);
    w_.u8(0x01);     // output parameter
    w_.u32(0);       // user type
    w_.u16(0x0001);  // nullable
    writeTypeInfo(w_, type);
    writeValue(w_, type, v, -1);
  }

  TdsConnection& c_;
  PacketWriter& w_;
  bool inProc_;
  std::vector<ColumnInfo> cols_;
  bool hasPending_ = false;
  uint8_t pendingToken_ = kTokDone;
  uint16_t pendingStatus_ = 0;
  uint64_t pendingCount_ = 0;
  bool errorPending_ = false;
  bool anyError_ = false;
  int32_t status_ = 0;
  std::vector<Held> heldValues_;
  std::vector<std::string> paramNames_;

  friend class TdsConnection;
};

// ---- connection ----

TdsConnection::TdsConnection(int fd, Engine& engine, const ServerConfig& config, uint16_t spid)
    : fd_(fd), engine_(engine), config_(config), spid_(spid), channel_(fd), in_(channel_), out_(channel_) {
  out_.setSpid(spid_);
  // After each packet flush the writer checks for an attention, so long responses notice a cancel
  // between packets.
  out_.setAfterFlush([this] { pollAttention(); });
  // spool_ is handed to the parameter readers and is placed under the configured data directory.
  spool_.dir = config_.dataDir;
}

TdsConnection::~TdsConnection() = default;

// Any failure ends only this connection. Protocol errors and other exceptions are logged to
// stderr; a lost client is not logged.
void TdsConnection::run() {
  try {
    if (!handshake()) return;
    serveRequests();
  } catch (const ProtocolError& e) {
    std::fprintf(stderr, "tds-test-server: connection %u closed: protocol error: %s\n", spid_, e.what());
  } catch (const ConnectionLost&) {
    // The client went away; nothing to tell anyone.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tds-test-server: connection %u closed: %s\n", spid_, e.what());
  } catch (...) {
    // Whatever went wrong belongs to this connection; the server goes on.
    std::fprintf(stderr, "tds-test-server: connection %u closed: unknown exception\n", spid_);
  }
}

// Does nothing once either flag is set. A negative poll result means the peer is gone, and zero
// means nothing is waiting.
void TdsConnection::pollAttention() {
  if (attention_ || peerGone_) return;
  const int state = channel_.poll();
  if (state < 0) peerGone_ = true;
  if (state <= 0) return;
  // The client sends nothing but an ATTENTION while a response is running.
  uint8_t h[8];
  size_t got = 0;
  // Reads exactly one 8-byte packet header; a ConnectionLost is turned into r = 0 and treated as
  // the peer leaving.
  while (got < 8) {
    size_t r = 0;
    try {
      r = channel_.recvSome(h + got, 8 - got);
    } catch (const ConnectionLost&) {}
    if (r == 0) {
      peerGone_ = true;
      return;
    }
    got += r;
  }
  // The packet length is big-endian at bytes 2–3 and includes the header; for example, bytes 00 08
  // give 8, which leaves nothing to skip.
  const size_t length = (size_t(h[2]) << 8) | h[3];
  // Any other packet in mid-response marks the peer gone, which ends serveRequests rather than
  // misreading the stream.
  if (h[0] != kPacketAttention || length < 8 || length > kMaxPacketSize) {
    std::fprintf(stderr, "tds-test-server: connection %u: unexpected packet type %u during a response\n", spid_,
                 unsigned(h[0]));
    peerGone_ = true;
    return;
  }
  // Attention packets carry no payload, but do not trust that.
  size_t rest = length - 8;
  char sink[256];
  // Discards whatever payload follows, in 256-byte chunks, so the next message starts on a packet
  // boundary.
  while (rest > 0) {
    size_t r = 0;
    try {
      r = channel_.recvSome(sink, std::min(rest, sizeof sink));
    } catch (const ConnectionLost&) {}
    if (r == 0) {
      peerGone_ = true;
      return;
    }
    rest -= r;
  }
  attention_ = true;
}

// Steps in order: optional strict TLS detected from the first byte, an optional PRELOGIN answered
// (possibly with TLS started inside it), then a LOGIN7, which is required. Returning false closes
// the connection without a reply.
bool TdsConnection::handshake() {
  bool strict = false;
  if (config_.tls) {
    // A TDS 8 client opens with a TLS record (content type 22), never with a packet.
    uint8_t first = 0;
    ssize_t r;
    // MSG_PEEK leaves the byte in place for either the TLS layer or the packet reader; EINTR is
    // retried.
    do r = ::recv(fd_, &first, 1, MSG_PEEK);
    while (r < 0 && errno == EINTR);
    // The client closed, or the receive failed, before sending anything.
    if (r <= 0) return false;
    if (first == 0x16) {
      config_.tls->acceptStrict(channel_);
      strict = true;
    }
  }
  if (!in_.beginMessage()) return false;
  TlsUse use = TlsUse::None;
  if (in_.messageType() == kPacketPrelogin) {
    bool wantsTls = false;
    use = answerPrelogin(in_.rest(), wantsTls);
    if (use == TlsUse::Refused) {
      std::fprintf(stderr,
                   "tds-test-server: connection %u: the client does not support encryption, which this server "
                   "requires\n",
                   spid_);
      return false;
    }
    // A strict session is already encrypted, so no second TLS handshake runs here.
    if (!strict && use != TlsUse::None) config_.tls->acceptInPrelogin(channel_, in_, out_);
    // A client that wanted TLS but was told it is unavailable closes here, and the log line says
    // why.
    if (!in_.beginMessage()) {
      if (wantsTls && use == TlsUse::None)
        std::fprintf(stderr,
                     "tds-test-server: connection %u: the client requires encryption, "
                     "which this test server does not offer\n",
                     spid_);
      return false;
    }
  }
  if (in_.messageType() != kPacketLogin7)
    throw ProtocolError("expected LOGIN7, got packet type " + std::to_string(in_.messageType()));
  // Captured before stopTls, so the login log records whether the password travelled encrypted.
  const bool loginEncrypted = channel_.encrypted();
  // Copied out before stopTls, which changes how the channel reads from here on.
  const std::string body = in_.rest();
  // Login-only encryption: the client drops TLS once the login packet is out.
  if (!strict && use == TlsUse::LoginOnly) channel_.stopTls();
  return login(body, loginEncrypted);
}

// Each option entry is 5 bytes: token, then offset and length, both big-endian and counted from
// the start of the body. Only the encryption option (token 1) is read. For example, a client
// sending 0 to a server with TLS that is not Required gets answer 0 and LoginOnly, while a client
// sending 2 to a Required server gets answer 3 and Refused.
TdsConnection::TlsUse TdsConnection::answerPrelogin(const std::string& body, bool& clientWantsTls) {
  // Option table: token, offset (BE), length (BE), up to the 0xFF terminator.
  uint8_t clientEncryption = 0;
  for (size_t i = 0; i < body.size() && uint8_t(body[i]) != 0xFF; i += 5) {
    if (i + 5 > body.size()) throw ProtocolError("truncated PRELOGIN option table");
    const uint8_t token = uint8_t(body[i]);
    const size_t off = (size_t(uint8_t(body[i + 1])) << 8) | uint8_t(body[i + 2]);
    const size_t len = (size_t(uint8_t(body[i + 3])) << 8) | uint8_t(body[i + 4]);
    if (off + len > body.size()) throw ProtocolError("PRELOGIN option outside the message");
    if (token == 0x01 && len >= 1) clientEncryption = uint8_t(body[off]);
  }
  // Client values: ENCRYPT_OFF (0, TLS welcome for the login), ENCRYPT_ON (1),
  // ENCRYPT_NOT_SUP (2), ENCRYPT_REQ (3). A client that wants TLS refuses
  // ENCRYPT_NOT_SUP and closes; we tell it the truth rather than pretend.
  clientWantsTls = clientEncryption == 0x01 || clientEncryption == 0x03;
  // Without a TLS setup the configured mode is ignored and encryption is reported as unsupported.
  const Encryption mode = config_.tls ? config_.encryption : Encryption::NotSupported;
  uint8_t answer = 0x02;
  TlsUse use = TlsUse::None;
  if (mode == Encryption::NotSupported) {
    answer = 0x02;
  } else if (clientWantsTls) {
    answer = 0x01;
    use = TlsUse::Session;
  } else if (clientEncryption == 0x02) {
    answer = mode == Encryption::Required ? 0x03 : 0x02;
    use = mode == Encryption::Required ? TlsUse::Refused : TlsUse::None;
  } else if (mode == Encryption::Required) {
    answer = 0x03;
    use = TlsUse::Session;
  } else {
    answer = 0x00;
    use = TlsUse::LoginOnly;
  }

  // Major, minor, build in big-endian order, then two zero bytes.
  const uint8_t version[6] = {
      uint8_t(kVersionMajor), uint8_t(kVersionMinor), uint8_t(kVersionBuild >> 8), uint8_t(kVersionBuild & 0xFF), 0, 0};
  struct Opt {
    uint8_t token;
    std::string data;
  };
  const Opt opts[] = {
      {0x00, std::string(reinterpret_cast<const char*>(version), 6)},
      {0x01, std::string(1, char(answer))},
      {0x02, std::string(1, char(0x00))},  // INSTOPT: default instance
      {0x03, std::string()},               // THREADID
      {0x04, std::string(1, char(0x00))},  // MARS off: keeps the driver on plain framing
  };
  std::string table, data;
  // 5 options × 5 bytes + the 0xFF terminator = 26. Data therefore starts at offset 26: version at
  // 26 (6 bytes), encryption at 32, instance at 33, thread id at 34 with length 0, and MARS also
  // at 34.
  const size_t tableSize = sizeof(opts) / sizeof(opts[0]) * 5 + 1;
  for (const Opt& o : opts) {
    const size_t off = tableSize + data.size();
    table.push_back(char(o.token));
    table.push_back(char(off >> 8));
    table.push_back(char(off & 0xFF));
    table.push_back(char(o.data.size() >> 8));
    table.push_back(char(o.data.size() & 0xFF));
    data += o.data;
  }
  table.push_back(char(0xFF));
  out_.begin(kPacketReply);
  out_.put(table.data(), table.size());
  out_.put(data.data(), data.size());
  out_.end();
  return use;
}

// Opens the file anew for each line, creating it with mode 0600. Open and write failures are
// ignored, so logging never affects the login.
void TdsConnection::recordLogin(const std::string& user, bool loginEncrypted, bool accepted) {
  if (config_.loginLog.empty()) return;
  const std::string line =
      "connection " + std::to_string(spid_) + " user=" + user + " login=" + (loginEncrypted ? "tls" : "clear") +
      " session=" + (channel_.encrypted() ? "tls" : "clear") + " result=" + (accepted ? "accepted" : "refused") + "\n";
  // One write per line on an O_APPEND descriptor: lines of parallel connections do not mix.
  const int fd = ::open(config_.loginLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// The fixed part must be at least 94 bytes. Fields are offset/character-count pairs at fixed
// positions, and the offsets count from the start of the body.
bool TdsConnection::login(const std::string& body, bool loginEncrypted) {
  if (body.size() < 94) throw ProtocolError("LOGIN7 too short");
  auto u16at = [&](size_t o) { return uint16_t(uint8_t(body[o]) | (uint8_t(body[o + 1]) << 8)); };
  auto u32at = [&](size_t o) { return uint32_t(u16at(o)) | (uint32_t(u16at(o + 2)) << 16); };
  auto field = [&](size_t at, bool password) {
    const size_t off = u16at(at), chars = u16at(at + 2);
    if (off + chars * 2 > body.size()) throw ProtocolError("LOGIN7 field outside the message");
    std::string raw = body.substr(off, chars * 2);
    if (password) {
      // Each byte was nibble-swapped and XORed with 0xA5.
      for (char& c : raw) {
        uint8_t b = uint8_t(c) ^ 0xA5;
        c = char(uint8_t((b << 4) | (b >> 4)));
      }
    }
    return utf16leBytesToUtf8(raw);
  };
  // Both values are little-endian, at offsets 4 and 8.
  const uint32_t clientVersion = u32at(4);
  const uint32_t requestedPacketSize = u32at(8);
  const std::string user = field(40, false);
  const std::string password = field(44, true);
  std::string database = field(68, false);
  if (database.empty()) database = "master";

  // The top byte is the major TDS version: 0x71000001 gives 0x71, below 0x72, so the login is
  // refused.
  if ((clientVersion >> 24) < 0x72) {
    out_.begin(kPacketReply);
    writeMessage(out_, kTokError, 18456, 1, 14, "Login failed for user '" + user + "'.", 1);
    writeDone(out_, kTokDone, kDoneError, 0);
    out_.end();
    std::fprintf(stderr, "tds-test-server: connection %u: TDS version 0x%08x is older than 7.2\n", spid_,
                 clientVersion);
    return false;
  }

  // && short-circuits, so the password is compared only when the user name matches,
  // case-insensitively.
  const bool accepted = equalsNoCase(user, config_.user) && constantTimeEquals(password, config_.password);
  recordLogin(user, loginEncrypted, accepted);
  if (!accepted) {
    loginFailed(user, "", 0);
    return false;
  }

  // A session exists only after the credentials pass; a database that cannot be opened adds error
  // 4060 in front of the usual login failure.
  session_ = engine_.openSession();
  std::string dbError;
  if (!session_->useDatabase(database, dbError)) {
    loginFailed(user, "Cannot open database \"" + database + "\" requested by the login. The login failed.", 4060);
    return false;
  }

  out_.begin(kPacketReply);
  writeEnvChange(out_, 1, session_->currentDatabase(), "master");
  writeMessage(out_, kTokInfo, 5701, 2, 0, "Changed database context to '" + session_->currentDatabase() + "'.", 1);
  writeEnvChange(out_, 2, "us_english", "");
  writeMessage(out_, kTokInfo, 5703, 1, 0, "Changed language setting to us_english.", 1);
  writeEnvChangeBytes(out_, 7, std::string(reinterpret_cast<const char*>(kCollation), 5), "");
  {
    Body b;
    b.u8(1);  // SQL interface
    // The client's version is echoed back but capped: anything above 0x74000004 is answered with
    // 0x74000004.
    const uint32_t version = clientVersion >= 0x74000004 ? 0x74000004 : clientVersion;
    b.u8(uint8_t(version >> 24));
    b.u8(uint8_t(version >> 16));
    b.u8(uint8_t(version >> 8));
    b.u8(uint8_t(version));
    b.bVarChar(kProductName);
    b.u8(uint8_t(kVersionMajor));
    b.u8(uint8_t(kVersionMinor));
    b.u8(uint8_t(kVersionBuild >> 8));
    b.u8(uint8_t(kVersionBuild & 0xFF));
    b.writeTo(out_, kTokLoginAck);
  }
  // Larger packets mean fewer reads and writes on both sides for LOBs;
  // the size holds for both directions from the next message on.
  const size_t packetSize = requestedPacketSize < kMinPacketSize             ? kDefaultPacketSize
                            : requestedPacketSize > kMaxNegotiatedPacketSize ? kMaxNegotiatedPacketSize
                                                                             : requestedPacketSize;
  writeEnvChange(out_, 4, std::to_string(packetSize), std::to_string(kDefaultPacketSize));
  writeDone(out_, kTokDone, kDoneFinal, 0);
  out_.end();
  // Set only after end(), so the login reply itself still goes out at the old size.
  out_.setPacketSize(packetSize);
  return true;
}

// The optional extra error comes first, then error 18456, then a DONE with the error bit.
void TdsConnection::loginFailed(const std::string& user, const std::string& extraError, int extraNumber) {
  out_.begin(kPacketReply);
  if (!extraError.empty()) writeMessage(out_, kTokError, extraNumber, 1, 11, extraError, 1);
  writeMessage(out_, kTokError, 18456, 1, 14, "Login failed for user '" + user + "'.", 1);
  writeDone(out_, kTokDone, kDoneError, 0);
  out_.end();
  std::fprintf(stderr, "tds-test-server: connection %u: login failed for user '%s'\n", spid_, user.c_str());
}

void TdsConnection::serveRequests() {
  // Runs until the client closes or pollAttention marks the peer gone. Unknown packet types throw,
  // which ends the connection in run.
  while (!peerGone_ && in_.beginMessage()) {
    // Reset per request, so a cancel that was answered does not carry over to the next request.
    attention_ = false;
    requestText_.clear();
    const char* kind = nullptr;
    try {
      switch (in_.messageType()) {
        case kPacketSqlBatch:
          kind = "batch";
          handleBatch();
          break;
        case kPacketRpc:
          kind = "rpc";
          handleRpc();
          break;
        case kPacketTransaction:
          kind = "transaction";
          handleTransaction();
          break;
        case kPacketBulkLoad:
          kind = "bulk";
          handleBulkLoad();
          break;
        case kPacketAttention:
          // An attention arriving between responses is drained and acknowledged with its own
          // reply.
          in_.drain();
          answerAttention();
          break;
        default: throw ProtocolError("unexpected packet type " + std::to_string(in_.messageType()));
      }
    } catch (const AttentionInRequest&) {
      answerAttention();
    }
    if (kind) recordRequest(kind);
  }
}

// The line reads, for example, "connection 3 batch select 1"; open and write failures are ignored.
void TdsConnection::recordRequest(const char* kind) {
  if (config_.statementLog.empty()) return;
  // One line per request: the statement flattened and cut, enough to tell
  // one insert of many rows from many inserts of one.
  std::string text;
  // Line breaks and tabs become spaces, and text is cut after 200 characters with "..." added.
  for (char c : requestText_) {
    if (text.size() >= 200) {
      text += "...";
      break;
    }
    text += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  }
  const std::string line = "connection " + std::to_string(spid_) + " " + kind + (text.empty() ? "" : " ") + text + "\n";
  const int fd = ::open(config_.statementLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// A reply holding only a DONE with the attention bit.
void TdsConnection::answerAttention() {
  out_.begin(kPacketReply);
  writeDone(out_, kTokDone, kDoneAttn, 0);
  out_.end();
}

void TdsConnection::readAllHeaders() {
  // The total includes its own 4 bytes and must lie between 4 and 65536; the header contents are
  // skipped unread.
  const uint32_t total = in_.u32();
  if (total < 4 || total > 65536) throw ProtocolError("bad ALL_HEADERS length");
  in_.skip(total - 4);
}

namespace {

// Runs an engine call; an exception from the engine becomes an error message
// for the client, while a broken connection goes on up.
template <typename Sink, typename F>
void guarded(Sink& resp, F&& f) {
  try {
    f();
  } catch (const ConnectionLost&) {
    throw;
  } catch (const ProtocolError&) {
    throw;
  } catch (const std::exception& e) {
    resp.error(50000, 1, 16, std::string("Internal error in the test server: ") + e.what(), 1);
  } catch (...) {
    resp.error(50000, 1, 16, "Internal error in the test server.", 1);
  }
}

}  // namespace

void TdsConnection::handleBatch() {
  readAllHeaders();
  const std::string text = in_.rest();
  // The batch is UTF-16LE, so an odd byte count cannot be valid text.
  if (text.size() % 2 != 0) throw ProtocolError("SQL batch text of odd length");
  const std::string sql = utf16leBytesToUtf8(text);
  requestText_ = sql;
  Response resp(*this, false);
  resp.begin();
  // Protocol-level shapes are handled without the engine; anything else runs as a plain statement
  // with no parameters.
  if (!interceptBatch(sql, resp)) guarded(resp, [&] { session_->execute(sql, {}, resp); });
  resp.finish();
}

namespace {

// Only trailing semicolons are removed; leading ones stay.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == ';')) --e;
  return s.substr(b, e - b);
}

// A possibly qualified table name at the start of text: parts in [brackets],
// "quotes" or plain, joined by dots. Empty when there is none.
std::string leadingTableName(const std::string& text) {
  size_t i = 0;
  std::string out;
  for (;;) {
    if (i >= text.size()) break;
    const char c = text[i];
    if (c == '[' || c == '"') {
      const char close = c == '[' ? ']' : '"';
      size_t j = i + 1;
      for (;;) {
        j = text.find(close, j);
        if (j == std::string::npos) return {};
        if (j + 1 < text.size() && text[j + 1] == close) {
          j += 2;
          continue;
        }
        break;
      }
      out += text.substr(i, j + 1 - i);
      i = j + 1;
    } else {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' ||
                                 text[j] == '#' || text[j] == '@' || text[j] == '$'))
        ++j;
      if (j == i) return {};
      out += text.substr(i, j - i);
      i = j;
    }
    if (i < text.size() && text[i] == '.') {
      out.push_back('.');
      ++i;
      continue;
    }
    break;
  }
  return out;
}

// Doubles each ']', so a]b becomes [a]]b].
std::string bracketed(const std::string& name) {
  std::string out = "[";
  for (char c : name) {
    out.push_back(c);
    if (c == ']') out.push_back(']');
  }
  return out + "]";
}

// Forwards what an INSERT reports during a bulk load, adding up its counts.
class BulkRowSink : public ResultSink {
public:
  explicit BulkRowSink(ResultSink& out) : out_(out) {}
  void columns(const std::vector<ColumnInfo>&) override {}
  bool row(const std::vector<Value>&) override { return !out_.cancelled(); }
  void done(bool hasCount, int64_t count) override {
    if (hasCount) rows += count;
  }
  void error(int number, int state, int severity, const std::string& message, int line) override {
    failed = true;
    out_.error(number, state, severity, message, line);
  }
  void info(int number, int state, int severity, const std::string& message, int line) override {
    out_.info(number, state, severity, message, line);
  }
  void databaseChanged(const std::string& o, const std::string& n) override { out_.databaseChanged(o, n); }
  void transaction(Tran what, uint64_t d) override { out_.transaction(what, d); }
  void returnValue(const std::string&, const ColumnType&, const Value&) override {}
  void returnStatus(int32_t) override {}
  bool cancelled() const override { return out_.cancelled(); }

  int64_t rows = 0;
  bool failed = false;

private:
  ResultSink& out_;
};

}  // namespace

// Two request shapes belong to the protocol rather than to SQL: bcp's
// "SET FMTONLY ON select ... SET FMTONLY OFF" (columns without rows) and
// "INSERT BULK table (...)", which announces the BULK LOAD message to come.
bool TdsConnection::interceptBatch(const std::string& sql, Response& resp) {
  const std::string t = trim(sql);
  const std::string l = lower(t);
  const std::string on = "set fmtonly on", off = "set fmtonly off";
  // The text must be longer than both markers together, so "set fmtonly on set fmtonly off" with
  // nothing between them is not intercepted.
  if (l.rfind(on, 0) == 0 && l.size() > on.size() + off.size() &&
      l.compare(l.size() - off.size(), off.size(), off) == 0) {
    const std::string inner = trim(t.substr(on.size(), t.size() - on.size() - off.size()));
    guarded(resp, [&] {
      // The inner statement is only prepared and then released; nothing is executed. The reply
      // ends with a DONE without a count.
      const int32_t h = session_->prepare(inner, "", true, resp);
      if (h > 0) session_->unprepare(h);
      resp.done(false, 0);
    });
    return true;
  }
  const std::string ib = "insert bulk";
  // Whitespace must follow the keywords. Only the table name is kept; the column list is ignored,
  // because the bulk load message describes the columns itself.
  if (l.rfind(ib, 0) == 0 && t.size() > ib.size() && std::isspace(static_cast<unsigned char>(t[ib.size()]))) {
    const std::string name = leadingTableName(trim(t.substr(ib.size())));
    if (name.empty()) {
      resp.error(102, 1, 15, "Incorrect syntax near 'bulk'.", 1);
      return true;
    }
    // Consumed by the next BULK LOAD message, which fails if no name was stored.
    bulkTable_ = name;
    resp.done(false, 0);
    return true;
  }
  return false;
}

// One message can carry several RPCs. Each one runs and ends with its own endProc, and a single
// finish closes the reply.
void TdsConnection::handleRpc() {
  readAllHeaders();
  Response resp(*this, true);
  resp.begin();
  while (!in_.atEnd()) {
    const uint16_t nameLen = in_.u16();
    int procId = -1;
    std::string procName;
    // 0xFFFF means a numeric procedure id follows instead of a name; otherwise the name is UTF-16
    // of at most 1024 characters.
    if (nameLen == 0xFFFF) {
      procId = in_.u16();
      procName = procNameForId(procId);
    } else {
      if (nameLen > 1024) throw ProtocolError("procedure name too long");
      procName = utf16leBytesToUtf8(in_.bytes(size_t(nameLen) * 2));
    }
    in_.u16();  // option flags (recompile, no metadata): nothing to do for them
    std::vector<RpcParam> params;
    while (!in_.atEnd()) {
      const uint8_t next = in_.peekU8();
      // These bytes separate RPCs in a batch and are consumed here, so the next loop pass starts
      // on a name length.
      if (next == 0xFF || next == 0xFE || next == 0x80) {  // next RPC in the batch
        in_.u8();
        break;
      }
      RpcParam rp;
      // Parameter layout: name length in characters, the UTF-16 name, a status byte whose bit 0
      // marks output, then the type and value.
      const uint8_t nlen = in_.u8();
      rp.name = utf16leBytesToUtf8(in_.bytes(size_t(nlen) * 2));
      rp.status = in_.u8();
      readParamValue(in_, spool_, rp.p.type, rp.p.value);
      rp.p.name = rp.name;
      rp.p.output = (rp.status & 0x01) != 0;
      params.push_back(std::move(rp));
    }
    runRpc(procId, procName, params, resp);
  }
  resp.finish();
}

void TdsConnection::runRpc(int procId, const std::string& procName, std::vector<RpcParam>& params, Response& resp) {
  // The name is lowercased and its schema prefix dropped, so "sys.SP_ExecuteSQL" becomes
  // "sp_executesql". Ids are looked up from the name only when the call gave a name.
  std::string name = lower(procName);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
  if (procId < 0) {
    static const std::pair<const char*, int> known[] = {
        {"sp_executesql", 10}, {"sp_prepare", 11}, {"sp_execute", 12}, {"sp_prepexec", 13}, {"sp_unprepare", 15}};
    for (const auto& k : known)
      if (name == k.first) procId = k.second;
  }
  // Set only while empty, so in a message with several RPCs the first one's statement is logged.
  if (requestText_.empty()) {
    // The statement the call runs: sp_executesql's first value, sp_prepare's
    // and sp_prepexec's third; else the procedure's name.
    size_t at = params.size();
    if (procId == 10) at = 0;
    if (procId == 11 || procId == 13) at = 2;
    requestText_ = at < params.size() ? paramText(params[at].p) : procName;
  }

  std::vector<std::string> wireNames;
  for (const RpcParam& p : params) wireNames.push_back(p.name);

  // Reports error 201 and ends the procedure; callers return right after, skipping the final
  // endProc.
  auto missing = [&](const char* param) {
    resp.error(201, 4, 16,
               "Procedure or function '" + name + "' expects parameter '" + param + "', which was not supplied.", 0);
    resp.endProc(wireNames);
  };
  // Unnamed values take their names from the declaration string.
  auto valuesFrom = [&](size_t first, const std::vector<std::string>& declared) {
    std::vector<Param> values;
    for (size_t i = first; i < params.size(); ++i) {
      Param p = std::move(params[i].p);
      const size_t k = i - first;
      if (p.name.empty() && k < declared.size()) p.name = declared[k];
      values.push_back(std::move(p));
    }
    return values;
  };
  // The handle goes out as an Int output value named after the first wire parameter, queued for
  // endProc.
  auto returnHandle = [&](int32_t handle) {
    Value v;
    v.kind = Value::Kind::Int;
    v.i = handle;
    ColumnType t;
    t.type = SqlType::Int;
    resp.addReturnValue(0, params.empty() ? std::string() : params[0].name, t, v);
  };

  switch (procId) {
    case 10: {  // sp_executesql @stmt [, @params [, values...]]
      if (params.empty()) return missing("@statement");
      const std::string sql = paramText(params[0].p);
      const std::string decl = params.size() > 1 ? paramText(params[1].p) : std::string();
      // min keeps the start within range, so with only a statement the value list is empty.
      std::vector<Param> values = valuesFrom(std::min<size_t>(2, params.size()), declaredNames(decl));
      guarded(resp, [&] { session_->execute(sql, values, resp); });
      break;
    }
    case 11: {  // sp_prepare @handle OUTPUT, @params, @stmt [, @options]
      // With fewer than two parameters, @params is reported as missing; with exactly two, @stmt
      // is.
      if (params.size() < 3) return missing(params.size() < 2 ? "@params" : "@stmt");
      const std::string decl = paramText(params[1].p);
      const std::string sql = paramText(params[2].p);
      int32_t handle = 0;
      guarded(resp, [&] { handle = session_->prepare(sql, decl, true, resp); });
      // Only a positive handle counts as success; its names are kept for later sp_execute calls.
      if (handle > 0) {
        preparedNames_[handle] = declaredNames(decl);
        returnHandle(handle);
      }
      break;
    }
    case 12: {  // sp_execute @handle [, values...]
      int32_t handle = 0;
      // The handle must arrive as an Int value.
      if (params.empty() || !paramInt(params[0].p, handle)) return missing("@handle");
      auto it = preparedNames_.find(handle);
      // With an unknown handle there are no declared names, so the values keep their wire names.
      std::vector<Param> values = valuesFrom(1, it != preparedNames_.end() ? it->second : std::vector<std::string>());
      guarded(resp, [&] { session_->executePrepared(handle, values, resp); });
      break;
    }
    case 13: {  // sp_prepexec @handle OUTPUT, @params, @stmt [, values...]
      if (params.size() < 3) return missing(params.size() < 2 ? "@params" : "@stmt");
      const std::string decl = paramText(params[1].p);
      const std::string sql = paramText(params[2].p);
      std::vector<std::string> declared = declaredNames(decl);
      int32_t handle = 0;
      guarded(resp, [&] { handle = session_->prepare(sql, decl, false, resp); });
      if (handle > 0) {
        preparedNames_[handle] = declared;
        // Values begin after the handle, declaration and statement. The handle is queued after
        // execution, and endProc writes it after the return status.
        std::vector<Param> values = valuesFrom(3, declared);
        guarded(resp, [&] { session_->executePrepared(handle, values, resp); });
        returnHandle(handle);
      }
      break;
    }
    case 15: {  // sp_unprepare @handle
      int32_t handle = 0;
      if (params.empty() || !paramInt(params[0].p, handle)) return missing("@handle");
      guarded(resp, [&] { session_->unprepare(handle); });
      // The names are dropped even when the engine reported an error for the handle.
      preparedNames_.erase(handle);
      break;
    }
    // The procedure still ends with endProc below, so the client gets a return status of 1 and a
    // DONEPROC with the error bit.
    default: resp.error(2812, 62, 16, "Could not find stored procedure '" + procName + "'.", 1); break;
  }
  resp.endProc(wireNames);
}

// Trailing fields are read only while bytes remain, and drain discards anything left unread.
void TdsConnection::handleTransaction() {
  readAllHeaders();
  const uint16_t request = in_.u16();
  Response resp(*this, false);
  resp.begin();
  // A one-byte character count followed by that many UTF-16 units.
  auto skipName = [&] {
    if (!in_.atEnd()) in_.skip(uint64_t(in_.u8()) * 2);
  };
  switch (request) {
    case 5:  // begin: isolation level, name
      if (!in_.atEnd()) in_.u8();
      skipName();
      guarded(resp, [&] { session_->beginTransaction(resp); });
      break;
    case 7:    // commit: name, flags (1 = begin a new one), then isolation and name
    case 8: {  // rollback: same layout
      skipName();
      const uint8_t flags = in_.atEnd() ? 0 : in_.u8();
      guarded(resp, [&] {
        if (request == 7)
          session_->commit(resp);
        else
          session_->rollback(resp);
      });
      // Bit 0 of the flags starts a new transaction right after the commit or rollback, in the
      // same reply.
      if (flags & 0x01) {
        if (!in_.atEnd()) in_.u8();
        skipName();
        guarded(resp, [&] { session_->beginTransaction(resp); });
      }
      break;
    }
    // Any request type other than begin, commit or rollback gets error 8527.
    default: resp.error(8527, 1, 16, "Distributed transactions are not supported by this server.", 1); break;
  }
  in_.drain();
  resp.finish();
}

// Needs the table named by a preceding INSERT BULK. Column metadata comes first (0x81), then one
// 0xD1 row after another until a DONE (0xFD); each row runs as one INSERT. The reply ends with a
// single DONE holding the total row count.
void TdsConnection::handleBulkLoad() {
  Response resp(*this, false);
  resp.begin();
  if (bulkTable_.empty()) {
    in_.drain();
    resp.error(4888, 1, 16, "A bulk load must follow an INSERT BULK statement.", 1);
    resp.finish();
    return;
  }
  const std::string table = bulkTable_;
  // Cleared at once, so a second bulk load without a new INSERT BULK is refused.
  bulkTable_.clear();
  requestText_ = "rows into " + table;

  // COLMETADATA as the client describes the columns it sends.
  if (in_.u8() != 0x81) throw ProtocolError("bulk load without COLMETADATA");
  const uint16_t count = in_.u16();
  // Neither 0 nor 0xFFFF gives any columns to insert into.
  if (count == 0 || count == 0xFFFF) throw ProtocolError("bulk load without columns");
  std::vector<WireType> types;
  std::vector<std::string> names;
  for (uint16_t i = 0; i < count; ++i) {
    in_.u32();  // user type
    in_.u16();  // flags
    WireType w = readTypeInfo(in_);
    // These types carry a table name in parts after their type info; the parts are skipped.
    if (w.type.type == SqlType::Text || w.type.type == SqlType::NText || w.type.type == SqlType::Image) {
      const uint8_t parts = in_.u8();
      for (uint8_t k = 0; k < parts; ++k) in_.skip(uint64_t(in_.u16()) * 2);
    }
    names.push_back(utf16leBytesToUtf8(in_.bytes(size_t(in_.u8()) * 2)));
    types.push_back(w);
  }
  // For columns a and b on table t: "INSERT INTO t ([a], [b]) VALUES (@P1, @P2)".
  std::string sql = "INSERT INTO " + table + " (";
  std::string values;
  for (size_t i = 0; i < names.size(); ++i) {
    sql += (i ? ", " : "") + bracketed(names[i]);
    values += (i ? ", @P" : "@P") + std::to_string(i + 1);
  }
  sql += ") VALUES (" + values + ")";

  BulkRowSink rows(resp);
  while (!in_.atEnd()) {
    const uint8_t token = in_.u8();
    if (token == 0xFD) {  // DONE ends the rows
      in_.skip(12);
      break;
    }
    if (token != 0xD1) throw ProtocolError("unexpected token in bulk load rows");
    std::vector<Param> params;
    for (size_t i = 0; i < types.size(); ++i) {
      Param p;
      p.name = "@P" + std::to_string(i + 1);
      p.type = types[i].type;
      p.value = readWireValue(in_, types[i], spool_, true);
      params.push_back(std::move(p));
    }
    // After a failure or a cancel, rows are still read but no longer executed, so the input stays
    // in step with the packet stream.
    if (!rows.failed && !attention_ && !peerGone_) guarded(rows, [&] { session_->execute(sql, params, rows); });
  }
  in_.drain();
  // The total is summed from the counts the INSERTs reported.
  resp.done(true, rows.rows);
  resp.finish();
}

}  // namespace tds
