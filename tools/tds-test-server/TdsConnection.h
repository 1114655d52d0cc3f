#pragma once
// One client connection: PRELOGIN, LOGIN7, then requests (SQL batches, RPCs,
// transaction-manager requests, attentions) until the client leaves. A
// protocol violation ends this connection only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "TdsValues.h"
#include "TdsWire.h"

namespace tds {

class TlsContext;

// What the server answers in PRELOGIN. NotSupported: no TLS at all. Off: as
// SQL Server without forced encryption, TLS for the login packet only unless
// the client asks for more. Required: as forced encryption, the whole
// session in TLS and a client that cannot do TLS turned away.
enum class Encryption { NotSupported, Off, Required };

struct ServerConfig {
  std::string dataDir;
  std::string user;
  std::string password;
  const TlsContext* tls = nullptr;  // certificate and key; null when not given
  Encryption encryption = Encryption::NotSupported;
  // When set, one line per login is appended: who, and whether the login
  // packet and the session after it travelled inside TLS.
  std::string loginLog;
  // When set, one line per request the client sends (each a round trip):
  // the connection, its kind (batch, rpc, transaction, bulk) and the start
  // of its statement.
  std::string statementLog;
};

class Response;

class TdsConnection {
public:
  TdsConnection(int fd, Engine& engine, const ServerConfig& config, uint16_t spid);
  ~TdsConnection();
  // Serves the connection to its end. Never throws.
  void run();

private:
  struct RpcParam {
    std::string name;
    uint8_t status = 0;
    Param p;
  };

  // How much of the connection travels inside TLS, as PRELOGIN settled it.
  enum class TlsUse { None, LoginOnly, Session, Refused };

  bool handshake();
  TlsUse answerPrelogin(const std::string& body, bool& clientWantsTls);
  bool login(const std::string& body, bool loginEncrypted);
  void recordLogin(const std::string& user, bool loginEncrypted, bool accepted);
  void loginFailed(const std::string& user, const std::string& extraError, int extraNumber);
  void serveRequests();
  void handleBatch();
  void handleRpc();
  void handleTransaction();
  void handleBulkLoad();
  bool interceptBatch(const std::string& sql, Response& resp);
  void answerAttention();
  void runRpc(int procId, const std::string& procName, std::vector<RpcParam>& params, Response& resp);
  void readAllHeaders();
  void recordRequest(const char* kind);
  // Polls the socket for an ATTENTION packet without blocking.
  void pollAttention();

  int fd_;
  Engine& engine_;
  const ServerConfig& config_;
  uint16_t spid_;
  Channel channel_;
  PacketReader in_;
  PacketWriter out_;
  SpoolOptions spool_;
  std::unique_ptr<Session> session_;
  bool attention_ = false;  // an ATTENTION arrived during the current response
  bool peerGone_ = false;   // the client closed or broke the stream mid-response
  std::map<int32_t, std::vector<std::string>> preparedNames_;
  std::string requestText_;  // the statement of the request being served, for the statement log
  std::string bulkTable_;    // target of the last INSERT BULK, for the BULK LOAD that follows

  friend class Response;
};

}  // namespace tds
