#include "TdsTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended (status " + std::to_string(status) + ")";
}

}  // namespace

std::string TdsTestServer::executablePath() {
  std::string build;
  // The environment wins over the compiled-in CORVALEN_BUILD_DIR, and an empty value counts as
  // unset; with neither, the path starts at "/tools/..." and start's access check reports it.
  if (const char* env = std::getenv("CORVALEN_BUILD_DIR"); env && *env) build = env;
#ifdef CORVALEN_BUILD_DIR
  if (build.empty()) build = CORVALEN_BUILD_DIR;
#endif
  return build + "/tools/tds-test-server/tds-test-server";
}

TdsTestServer::TdsTestServer() : TdsTestServer(Options{}) {}

TdsTestServer::TdsTestServer(Options options) : options_(std::move(options)) {
  if (options_.dataDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, so templ holds the real folder path afterwards.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tds-test-server-XXXXXX";
    if (!::mkdtemp(templ.data()))
      throw std::runtime_error("TdsTestServer: cannot create a temporary data folder: " +
                               std::string(std::strerror(errno)));
    options_.dataDir = templ;
    ownsDataDir_ = true;
  }
  try {
    start();
  } catch (...) {
    stop();
    if (ownsDataDir_) {
      std::error_code ec;
      std::filesystem::remove_all(options_.dataDir, ec);
    }
    throw;
  }
}

TdsTestServer::~TdsTestServer() {
  stop();
  if (ownsDataDir_) {
    std::error_code ec;
    std::filesystem::remove_all(options_.dataDir, ec);
  }
}

void TdsTestServer::start() {
  const std::string exe = executablePath();
  if (::access(exe.c_str(), X_OK) != 0)
    throw std::runtime_error("TdsTestServer: no server binary at " + exe +
                             " (build the tds-test-server target, or set CORVALEN_BUILD_DIR)");
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of other programs; the dup2 copy the child makes onto
  // stdout does not carry the flag, so it survives execv.
  if (::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("TdsTestServer: pipe: ") + std::strerror(errno));

  // "--port 0" lets the server pick a free port, which it then reports on its first line.
  std::vector<std::string> args = {exe,      "--data",      options_.dataDir, "--port",         "0",
                                   "--user", options_.user, "--password",     options_.password};
  if (!options_.tlsCert.empty())
    args.insert(args.end(), {"--tls-cert", options_.tlsCert, "--tls-key", options_.tlsKey});
  if (!options_.encryption.empty()) args.insert(args.end(), {"--encryption", options_.encryption});
  if (!options_.loginLog.empty()) args.insert(args.end(), {"--login-log", options_.loginLog});
  if (!options_.statementLog.empty()) args.insert(args.end(), {"--statement-log", options_.statementLog});
  std::string answers = options_.answers;
  if (answers.empty())
    if (const char* named = std::getenv("CORVALEN_TEST_SERVER_ANSWERS")) answers = named;
  if (!answers.empty()) args.insert(args.end(), {"--answers", answers});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Taken before fork so that the child can tell whether its parent changed.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(std::string("TdsTestServer: fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    // The server must not outlive a test process that crashes or is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between fork and prctl, the death signal would never arrive, so the child
    // exits instead of running on without a parent.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    // Only stdin/stdout/stderr go along: a server holding copies of the test's
    // own sockets would keep them open after the test closes them.
    ::close_range(3, ~0U, 0);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);

  // Wait for "listening on 127.0.0.1:PORT".
  std::string line;
  const int64_t deadline = nowMs() + options_.startTimeoutMs;
  bool done = false;
  while (!done) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) {
      ::close(out[0]);
      throw std::runtime_error("TdsTestServer: the server did not report listening within " +
                               std::to_string(options_.startTimeoutMs) + " ms (output so far: '" + line + "')");
    }
    pollfd p{out[0], POLLIN, 0};
    // Each poll waits at most 200 ms, so the deadline check at the top of the loop runs often; a
    // timeout or EINTR simply loops again.
    int r = ::poll(&p, 1, int(std::min<int64_t>(left, 200)));
    // Any other poll error leaves the loop, and the line read so far is checked as it stands
    // below.
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    char buf[256];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    // Zero bytes means the child closed its output, usually by exiting; the blocking waitpid reaps
    // it, and pid_ becomes -1 so stop never signals a reaped process.
    if (n <= 0) {
      int status = 0;
      std::string how = "closed its output";
      if (::waitpid(pid_, &status, 0) == pid_) {
        how = describeStatus(status);
        pid_ = -1;
      }
      ::close(out[0]);
      throw std::runtime_error("TdsTestServer: the server " + how + " before listening (output: '" + line +
                               "'; its error output is above)");
    }
    line.append(buf, size_t(n));
    // Reading stops at the first newline; bytes after it from the same read stay in line but are
    // not used.
    if (line.find('\n') != std::string::npos) done = true;
  }
  ::close(out[0]);
  const std::string prefix = "listening on 127.0.0.1:";
  const size_t at = line.find(prefix);
  if (at == std::string::npos)
    throw std::runtime_error("TdsTestServer: unexpected first line from the server: '" + line + "'");
  const long port = std::strtol(line.c_str() + at + prefix.size(), nullptr, 10);
  if (port <= 0 || port > 65535) throw std::runtime_error("TdsTestServer: bad port in '" + line + "'");
  port_ = uint16_t(port);
}

bool TdsTestServer::running() const {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs; any other result counts as not
  // running.
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

int TdsTestServer::stop() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::kill(pid_, SIGTERM);
  const int64_t deadline = nowMs() + 15000;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // r equal to pid_ means the child was reaped; an error other than EINTR, such as ECHILD for a
    // child reaped earlier, also ends the wait.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    // After 15 seconds of grace the child gets SIGKILL and a blocking wait.
    if (nowMs() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // status stays 0 when the wait ended through an error.
  return status;
}

std::string TdsTestServer::odbcConnectionString(const std::string& database) const {
  // Braces keep a ';' in a value from ending it early. The FreeTDS driver
  // ends a braced value at a '}' followed by ';' and does not undo doubled
  // braces, so values are braced as they are.
  auto braced = [](const std::string& v) { return "{" + v + "}"; };
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(port_) + ";Database=" + braced(database) +
         ";UID=" + braced(options_.user) + ";PWD=" + braced(options_.password) + ";TDS_Version=7.4;ClientCharset=UTF-8";
}

uint64_t TdsTestServer::peakRssBytes() const {
  if (pid_ <= 0) return 0;
  // Lines there read like "VmHWM:   12345 kB"; reading word by word finds the key, and the number
  // after it is in kB, so 12345 gives 12641280 bytes.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      uint64_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
    std::string rest;
    // Skips the rest of the line so that only the first word of each line is compared as a key.
    std::getline(status, rest);
  }
  // Also reached when the file cannot be opened, such as after the process has ended.
  return 0;
}
