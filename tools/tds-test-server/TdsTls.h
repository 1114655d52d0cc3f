#pragma once
// TLS for the test server as SQL Server does it: for TDS 7.x the handshake
// travels inside PRELOGIN packets and the records go on the socket after it;
// for TDS 8 ("strict") TLS comes first and everything travels inside it.

#include <memory>
#include <string>

struct ssl_ctx_st;

namespace tds {

class Channel;
class PacketReader;
class PacketWriter;

// The server's certificate and key, loaded once and shared by connections.
class TlsContext {
public:
  // Throws std::runtime_error naming the file and OpenSSL's reason.
  TlsContext(const std::string& certFile, const std::string& keyFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Runs the handshake carried in PRELOGIN packets; afterwards the channel
  // speaks TLS. Throws ConnectionLost when the client gives up (it does when
  // it does not trust the certificate) and ProtocolError on a stray packet.
  void acceptInPrelogin(Channel& channel, PacketReader& in, PacketWriter& out) const;
  // TDS 8: the client opened with a TLS ClientHello on the bare socket.
  void acceptStrict(Channel& channel) const;

private:
  ssl_ctx_st* ctx_ = nullptr;
  ssl_ctx_st* strictCtx_ = nullptr;
};

}  // namespace tds
