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

namespace {

const char* const kDefaultUser = "sa";
const char* const kDefaultPassword = "Corvalen-Test-1";

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: tds-test-server --data DIR [--port N] [--user NAME] [--password PW]\n"
               "\n"
               "A SQL Server test server: speaks TDS 7.4 on 127.0.0.1 and stores each database\n"
               "as one SQLite file in DIR (created when missing; \"master\" always exists).\n"
               "\n"
               "  --data DIR       folder of the database files (required)\n"
               "  --port N         TCP port on 127.0.0.1; 0 (the default) takes a free one\n"
               "  --user NAME      the one SQL login accepted (default \"%s\")\n"
               "  --password PW    its password (default test password \"%s\")\n"
               "  --help           show this text\n"
               "\n"
               "Prints \"listening on 127.0.0.1:PORT\" once it accepts connections and stops\n"
               "cleanly on SIGTERM or SIGINT. Unencrypted connections only.\n"
               "\n"
               "Durability is a test server's: the files are SQLite databases in WAL mode that\n"
               "never wait for the disk (synchronous=OFF). Each statement is atomic and a\n"
               "commit survives the server being killed, but not a crash of the machine.\n",
               kDefaultUser, kDefaultPassword);
}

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
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    const char* v = nullptr;
    if (a == "--data" || a == "--port" || a == "--user" || a == "--password") {
      if (i + 1 >= argc) return fail("option " + a + " needs a value (see --help)");
      v = argv[++i];
    } else {
      return fail("unknown argument '" + a + "' (see --help)");
    }
    if (a == "--data") dataDir = v;
    if (a == "--user") user = v;
    if (a == "--password") password = v;
    if (a == "--port") {
      char* end = nullptr;
      errno = 0;
      port = std::strtol(v, &end, 10);
      if (errno != 0 || *end != '\0' || end == v || port < 0 || port > 65535)
        return fail(std::string("invalid port '") + v + "'");
    }
  }
  if (dataDir.empty()) return fail("--data DIR is required (see --help)");
  if (user.empty()) return fail("--user must not be empty");
  if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create the data folder " + dataDir + ": " + std::strerror(errno));

  // Signals go to one thread, which wakes the accept loop through a pipe; every
  // other thread (connections, engine) runs with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  try {
    std::unique_ptr<tds::Engine> engine = tds::Engine::create(dataDir);
    tds::TdsServer server(*engine, tds::ServerConfig{dataDir, user, password});
    const uint16_t actualPort = server.listen(static_cast<uint16_t>(port));

    std::thread signalThread([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      char c = 1;
      (void)!::write(stopPipe[1], &c, 1);
    });

    std::printf("listening on 127.0.0.1:%u\n", unsigned(actualPort));
    std::fflush(stdout);

    try {
      server.serve(stopPipe[0]);
    } catch (...) {
      // Let the signal thread finish before unwinding.
      pthread_kill(signalThread.native_handle(), SIGTERM);
      signalThread.join();
      throw;
    }
    signalThread.join();
    server.closeAll();
    // The engine goes last, after every session has ended.
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}
