// tds-test-server: a SQL Server stand-in for tests and demos. Speaks TDS 7.4
// on 127.0.0.1 and keeps its databases as SQLite files in a data folder.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Engine.h"
#include "TdsServer.h"
#include "TdsTls.h"

namespace {

// These apply when --user or --password is not given; usage prints both so that the help text
// matches.
const char* const kDefaultUser = "sa";
const char* const kDefaultPassword = "Corvalen-Test-1";

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: tds-test-server --data DIR [--port N] [--user NAME] [--password PW]\n"
               "                       [--tls-cert FILE --tls-key FILE [--encryption MODE]] [--login-log FILE]\n"
               "                       [--statement-log FILE] [--answers ENGINE]\n"
               "\n"
               "A SQL Server test server: speaks TDS 7.4 on 127.0.0.1 and stores each database\n"
               "as one SQLite file in DIR (created when missing; \"master\" always exists).\n"
               "\n"
               "  --data DIR       folder of the database files (required)\n"
               "  --port N         TCP port on 127.0.0.1; 0 (the default) takes a free one\n"
               "  --user NAME      the one SQL login accepted (default \"%s\")\n"
               "  --password PW    its password (default test password \"%s\")\n"
               "  --tls-cert FILE  the server's certificate (PEM; the chain may follow it)\n"
               "  --tls-key FILE   its private key (PEM, not protected by a pass phrase)\n"
               "  --encryption MODE  what PRELOGIN answers, with a certificate given:\n"
               "                   off (the default): TLS for the login packet only, or for\n"
               "                     the whole session when the client asks for it;\n"
               "                   required: the whole session in TLS, a client without TLS\n"
               "                     turned away (SQL Server's \"Force Encryption\");\n"
               "                   not-supported: no TLS at all (also without a certificate)\n"
               "  --login-log FILE append one line per login: user, whether the login packet\n"
               "                   and the session after it were inside TLS, the outcome\n"
               "  --statement-log FILE append one line per request a client sends (one round\n"
               "                   trip each): the connection, the kind (batch, rpc, transaction,\n"
               "                   bulk) and the first 200 characters of its statement\n"
               "  --answers ENGINE answer where T-SQL engines differ as this one does:\n"
               "                   sqlserver (the default), or babelfish: an expression over an\n"
               "                     nvarchar(max) or ntext column comes out as varchar(max) in\n"
               "                     code page 1252, DATALENGTH of a Unicode column counts UTF-8\n"
               "                     bytes, and SET TEXTSIZE cuts nothing\n"
               "  --help           show this text\n"
               "\n"
               "Prints \"listening on 127.0.0.1:PORT\" once it accepts connections and stops\n"
               "cleanly on SIGTERM or SIGINT.\n"
               "\n"
               "TLS is carried as SQL Server does it for TDS 7.x: the handshake inside PRELOGIN\n"
               "packets (TLS 1.2), then TLS records on the socket. A client that opens with a\n"
               "TLS ClientHello gets TDS 8 (strict): TLS first, ALPN tds/8.0, TLS 1.2 or 1.3.\n"
               "A certificate for tests, valid for 127.0.0.1 and localhost:\n"
               "  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost \\\n"
               "    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout key.pem -out cert.pem\n"
               "\n"
               "Durability is a test server's: the files are SQLite databases in WAL mode that\n"
               "never wait for the disk (synchronous=OFF). Each statement is atomic and a\n"
               "commit survives the server being killed, but not a crash of the machine.\n",
               kDefaultUser, kDefaultPassword);
}

// Exit status 2 for bad arguments and for startup or serving failures, kept apart from 0 for a
// clean stop or --help.
int fail(const std::string& message) {
  std::fprintf(stderr, "tds-test-server: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir;
  std::string user = kDefaultUser;
  std::string password = kDefaultPassword;
  long port = 0;
  std::string certFile, keyFile, encryption, loginLog, statementLog, answersName = "sqlserver";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    const char* v = nullptr;
    // Each known option takes exactly one value, consumed by advancing i; when an option is
    // repeated, the later value wins.
    if (a == "--data" || a == "--port" || a == "--user" || a == "--password" || a == "--tls-cert" || a == "--tls-key" ||
        a == "--encryption" || a == "--login-log" || a == "--statement-log" || a == "--answers") {
      if (i + 1 >= argc) return fail("option " + a + " needs a value (see --help)");
      v = argv[++i];
    } else {
      return fail("unknown argument '" + a + "' (see --help)");
    }
    if (a == "--data") dataDir = v;
    if (a == "--user") user = v;
    if (a == "--password") password = v;
    if (a == "--tls-cert") certFile = v;
    if (a == "--tls-key") keyFile = v;
    if (a == "--encryption") encryption = v;
    if (a == "--login-log") loginLog = v;
    if (a == "--statement-log") statementLog = v;
    if (a == "--answers") answersName = v;
    if (a == "--port") {
      char* end = nullptr;
      errno = 0;
      // Together the end and errno checks reject empty text, trailing characters and overflow:
      // "80x" stops at 'x' and fails, while "70000" parses but fails the range check.
      port = std::strtol(v, &end, 10);
      if (errno != 0 || *end != '\0' || end == v || port < 0 || port > 65535)
        return fail(std::string("invalid port '") + v + "'");
    }
  }
  if (dataDir.empty()) return fail("--data DIR is required (see --help)");
  // Resolved before anything is created, so a bad name exits without touching the data folder.
  const std::optional<tds::Answers> answers = tds::Answers::named(answersName);
  if (!answers) return fail("invalid --answers '" + answersName + "' (sqlserver or babelfish)");
  if (user.empty()) return fail("--user must not be empty");
  // Both or neither: a certificate without its key, or a key without its certificate, is refused.
  if (certFile.empty() != keyFile.empty()) return fail("--tls-cert and --tls-key go together (see --help)");
  // Without a certificate the starting mode is no TLS; with one it is Off. An explicit
  // --encryption then overrides either.
  tds::Encryption mode = certFile.empty() ? tds::Encryption::NotSupported : tds::Encryption::Off;
  if (encryption == "required")
    mode = tds::Encryption::Required;
  else if (encryption == "not-supported")
    mode = tds::Encryption::NotSupported;
  else if (encryption == "off")
    mode = tds::Encryption::Off;
  else if (!encryption.empty())
    return fail("invalid encryption mode '" + encryption + "' (off, required or not-supported)");
  // Rejects off or required given without a certificate; the message repeats the mode that was
  // given.
  if (mode != tds::Encryption::NotSupported && certFile.empty())
    return fail("--encryption " + encryption + " needs --tls-cert and --tls-key");
  // 0700 limits a newly created folder to its owner. A folder that already exists is accepted with
  // its permissions left unchanged.
  if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create the data folder " + dataDir + ": " + std::strerror(errno));

  // Signals go to one thread, which wakes the accept loop through a pipe; every
  // other thread (connections, engine) runs with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked on the main thread before any other thread starts, so every thread created later
  // inherits the mask and only sigwait receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // The read end goes to serve and a byte written to it is the stop request; O_CLOEXEC keeps both
  // ends out of programs started by exec.
  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  try {
    std::unique_ptr<tds::TlsContext> tls;
    if (!certFile.empty()) tls = std::make_unique<tds::TlsContext>(certFile, keyFile);
    std::unique_ptr<tds::Engine> engine = tds::Engine::create(dataDir, *answers);
    tds::ServerConfig config;
    config.dataDir = dataDir;
    config.user = user;
    config.password = password;
    // A null pointer here, with no certificate given, leaves the server without a TLS context.
    config.tls = tls.get();
    config.encryption = mode;
    config.loginLog = loginLog;
    config.statementLog = statementLog;
    tds::TdsServer server(*engine, config);
    // Port 0 lets the system pick; the port actually bound comes back so it can be printed.
    const uint16_t actualPort = server.listen(static_cast<uint16_t>(port));

    // Turns the first SIGTERM or SIGINT into one byte on the stop pipe whose read end serve holds;
    // the (void)! silences the unused-result warning from write.
    std::thread signalThread([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      char c = 1;
      (void)!::write(stopPipe[1], &c, 1);
    });

    // Printed and flushed only after listen has returned, so a process reading stdout learns the
    // port once it is open.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(actualPort));
    std::fflush(stdout);

    try {
      server.serve(stopPipe[0]);
    } catch (...) {
      // Let the signal thread finish before unwinding.
      pthread_kill(signalThread.native_handle(), SIGTERM);
      // The thread is sitting in sigwait, and a SIGTERM sent straight to it releases it, so the
      // join cannot hang.
      signalThread.join();
      throw;
    }
    // Returns once the signal thread has taken its signal and written the stop byte.
    signalThread.join();
    // Objects are then destroyed in reverse order of creation: the server first, then the engine,
    // and the TLS context last.
    server.closeAll();
    // The engine goes last, after every session has ended.
  } catch (const std::exception& e) {
    // Any exception from setting up TLS, the engine or the listener, or from serving, exits with
    // status 2 and its message.
    return fail(e.what());
  }
  return 0;
}
