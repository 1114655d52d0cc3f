#pragma once
// A private OpenSSH server for the tunnel tests: its own host key and
// configuration in a temporary folder, listening on a free loopback port,
// accepting the password of the test user made by scripts/setup.sh.
// Also a small echo server to forward to, and port helpers.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace sshtest {

inline const char* const kUser = "corvalen-ssh";
inline const char* const kPassword = "Tunnel-Test-4217";

// A listening loopback socket on the given port (0: any); -1 when taken.
inline int Listen(int port, int* boundPort = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  if (boundPort) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *boundPort = ntohs(addr.sin_port);
  }
  return fd;
}

// A blocking client connection to 127.0.0.1:port; -1 when refused.
inline int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Holds listening sockets on `count` consecutive ports; the first is Base().
class TPortBlock {
public:
  explicit TPortBlock(int count) {
    for (int attempt = 0; attempt < 200 && FFds.empty(); ++attempt) {
      const int base = 20000 + int(QRandomGenerator::global()->bounded(40000));
      std::vector<int> fds;
      for (int i = 0; i < count; ++i) {
        const int fd = Listen(base + i);
        if (fd < 0) break;
        fds.push_back(fd);
      }
      if (int(fds.size()) == count) {
        FBase = base;
        FFds = fds;
      } else {
        for (int fd : fds) ::close(fd);
      }
    }
  }
  ~TPortBlock() { Release(); }
  void Release() {
    for (int fd : FFds) ::close(fd);
    FFds.clear();
  }
  int Base() const { return FBase; }
  bool Valid() const { return FBase > 0; }

private:
  int FBase = 0;
  std::vector<int> FFds;
};

// A free port with a free neighbour above it (nothing held).
inline int FreePortPair() {
  TPortBlock block(2);
  return block.Base();
}

inline QByteArray RunTool(const QString& program, const QStringList& args, QString* error = nullptr) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return {};
  }
  return p.readAllStandardOutput();
}

class TSshTestServer {
public:
  ~TSshTestServer() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.terminate();
      if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(10000);
      }
    }
  }

  // Empty on success, else why the server could not be started.
  QString Start() {
    if (::geteuid() != 0) return QStringLiteral("sshd needs root");
    if (::getpwnam(kUser) == nullptr) return QStringLiteral("test user missing: run scripts/setup.sh");
    if (!FDir.isValid()) return QStringLiteral("no temporary folder");
    ::mkdir("/run/sshd", 0755);
    QString error;
    for (const char* name : {"host_key", "other_key", "ecdsa_key"}) {
      const QString type =
          QString::fromLatin1(name) == QLatin1String("ecdsa_key") ? QStringLiteral("ecdsa") : QStringLiteral("ed25519");
      if (RunTool(QStringLiteral("ssh-keygen"),
                  {"-q", "-t", type, "-N", "", "-C", "", "-f", FDir.filePath(QString::fromLatin1(name))}, &error)
              .isNull() &&
          !error.isEmpty())
        return error;
    }
    int probe = Listen(0, &FPort);
    ::close(probe);
    QFile config(FDir.filePath(QStringLiteral("sshd_config")));
    if (!config.open(QIODevice::WriteOnly)) return QStringLiteral("can not write sshd_config");
    config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                                "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                "PubkeyAuthentication no\nPermitRootLogin no\nAllowUsers %4\n"
                                "AllowTcpForwarding yes\nStrictModes no\nAuthorizedKeysFile none\n"
                                "MaxStartups 100\nMaxSessions 100\nLogLevel ERROR\n")
                     .arg(FPort)
                     .arg(FDir.filePath(QStringLiteral("host_key")), FDir.filePath(QStringLiteral("sshd.pid")),
                          QString::fromLatin1(kUser))
                     .toUtf8());
    config.close();
    // The readiness probe below makes sshd complain; keep its chatter in a
    // file that is shown only when the server fails to come up.
    FProcess.setStandardErrorFile(FDir.filePath(QStringLiteral("sshd.log")));
    FProcess.start(QStringLiteral("/usr/sbin/sshd"), {"-D", "-e", "-f", config.fileName()});
    if (!FProcess.waitForStarted(10000)) return QStringLiteral("sshd did not start");
    // Ready once it greets with its version banner.
    for (int i = 0; i < 200; ++i) {
      if (FProcess.state() == QProcess::NotRunning) return QStringLiteral("sshd exited: ") + Log();
      const int fd = ConnectLoopback(FPort);
      if (fd >= 0) {
        char banner[4] = {};
        const bool ok = ::recv(fd, banner, 4, MSG_WAITALL) == 4 && std::memcmp(banner, "SSH-", 4) == 0;
        ::close(fd);
        if (ok) return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return QStringLiteral("sshd is not answering: ") + Log();
  }

  int Port() const { return FPort; }
  QString KeyName() const { return QStringLiteral("[127.0.0.1]:%1").arg(FPort); }
  // "ssh-ed25519 AAAA..." of the server's host key, or of unrelated keys.
  QByteArray HostPublicKey() const { return PublicKey("host_key"); }
  QByteArray OtherPublicKey() const { return PublicKey("other_key"); }
  // A key of another type (ECDSA) that the server does not have.
  QByteArray OtherTypePublicKey() const { return PublicKey("ecdsa_key"); }
  // The host key's MD5 fingerprint as ssh-keygen prints it, without "MD5:".
  QString HostKeyMD5() const {
    const QByteArray out =
        RunTool(QStringLiteral("ssh-keygen"), {"-l", "-E", "md5", "-f", FDir.filePath(QStringLiteral("host_key.pub"))});
    const QList<QByteArray> parts = out.split(' ');
    return parts.size() > 1 ? QString::fromLatin1(parts[1]).mid(4) : QString();
  }
  QString Folder() const { return FDir.path(); }

private:
  QString Log() const {
    QFile f(FDir.filePath(QStringLiteral("sshd.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
  }

  QByteArray PublicKey(const char* name) const {
    QFile f(FDir.filePath(QString::fromLatin1(name) + QStringLiteral(".pub")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().trimmed();
  }

  QTemporaryDir FDir;
  QProcess FProcess;
  int FPort = 0;
};

// Echoes every byte back on each accepted connection until the peer closes.
class TEchoServer {
public:
  TEchoServer() {
    FListenFd = Listen(0, &FPort);
    FAcceptor = std::thread([this] { AcceptLoop(); });
  }
  ~TEchoServer() {
    FStop = true;
    ::shutdown(FListenFd, SHUT_RDWR);
    FAcceptor.join();
    ::close(FListenFd);
    std::lock_guard<std::mutex> guard(FLock);
    for (std::thread& t : FWorkers) t.join();
  }
  int Port() const { return FPort; }

private:
  void AcceptLoop() {
    while (!FStop) {
      const int fd = ::accept(FListenFd, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard<std::mutex> guard(FLock);
      FWorkers.emplace_back([fd] {
        std::vector<char> buf(256 * 1024);
        for (;;) {
          const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
          if (n <= 0) break;
          for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::send(fd, buf.data() + off, size_t(n - off), MSG_NOSIGNAL);
            if (w <= 0) {
              ::close(fd);
              return;
            }
            off += w;
          }
        }
        ::close(fd);
      });
    }
  }

  int FListenFd = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FAcceptor;
  std::mutex FLock;
  std::list<std::thread> FWorkers;
};

}  // namespace sshtest
