#pragma once
// Starts the project's SQL Server test server (tds-test-server) on a fresh
// temporary data folder and a free port, for tests that need a database.
// The server is stopped (and killed if it will not stop) when the object is
// destroyed, whatever the test did; the folder is removed unless the caller
// gave its own.
//
//   TdsTestServer server;                       // throws with a clear message on failure
//   connect(server.odbcConnectionString("master"));

#include <sys/types.h>

#include <cstdint>
#include <string>

class TdsTestServer {
public:
  struct Options {
    std::string user = "sa";
    std::string password = defaultPassword();
    std::string dataDir;  // empty: a fresh temporary folder, removed afterwards
    int startTimeoutMs = 60000;
    // TLS (see tds-test-server --help): certificate and key files, the
    // PRELOGIN answer ("off", "required", "not-supported"; empty: the
    // server's default) and the file the server logs each login to.
    std::string tlsCert;
    std::string tlsKey;
    std::string encryption;
    std::string loginLog;
    // The file the server logs each request to, one line per round trip
    // (see tds-test-server --help).
    std::string statementLog;
    // How the server answers where engines differ ("sqlserver", "babelfish";
    // see tds-test-server --help). Empty: $CORVALEN_TEST_SERVER_ANSWERS, so
    // that a whole test program runs against either.
    std::string answers;
  };

  // The password the server accepts when none is given (see tds-test-server --help).
  static std::string defaultPassword() { return "Corvalen-Test-1"; }
  // Where the server binary is: $CORVALEN_BUILD_DIR (or the build folder this
  // was compiled for) + /tools/tds-test-server/tds-test-server.
  static std::string executablePath();

  TdsTestServer();
  explicit TdsTestServer(Options options);
  ~TdsTestServer();
  TdsTestServer(const TdsTestServer&) = delete;
  TdsTestServer& operator=(const TdsTestServer&) = delete;

  std::string host() const { return "127.0.0.1"; }
  uint16_t port() const { return port_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const std::string& dataDir() const { return options_.dataDir; }
  pid_t pid() const { return pid_; }
  bool running() const;

  // An ODBC connection string for the FreeTDS driver.
  std::string odbcConnectionString(const std::string& database = "master") const;

  // The server's peak resident memory so far (VmHWM), in bytes; 0 when unknown.
  uint64_t peakRssBytes() const;

  // Stops the server with SIGTERM and waits; SIGKILL after a grace period.
  // Returns the exit status as waitpid reports it (-1 when not running).
  int stop();

private:
  void start();

  Options options_;
  bool ownsDataDir_ = false;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};
