// The SSH tunnel against a real OpenSSH server on loopback.
#include "SshTestServer.h"

#include "db/USSHConnection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

using namespace sshtest;

namespace {

// A deterministic byte stream (xorshift), so that the receiver can check
// every byte without keeping a copy.
class TPattern {
public:
  // Each seed fixes the whole stream, so a sender and a checker built with the same seed produce
  // the same bytes.
  explicit TPattern(uint64_t seed) : FState(seed * 0x9E3779B97F4A7C15ull + 1) {}
  void Fill(char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = char(Next());
  }

private:
  // One xorshift step on the 64-bit state; the byte returned is bits 24 to 31 of the new state.
  uint8_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return uint8_t(FState >> 24);
  }
  uint64_t FState;
};

// Sends `size` pattern bytes through `fd` on one thread while this thread
// reads the echo and compares; returns the number of matching bytes received
// before end of stream or the first difference.
uint64_t EchoRoundTrip(int fd, uint64_t size, uint64_t seed) {
  // Sends in chunks of at most 100000 bytes and repeats partial sends, giving up on an error.
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
  std::thread writer([fd, size, seed] {
    TPattern pattern(seed);
    std::vector<char> buf(100000);
    for (uint64_t sent = 0; sent < size;) {
      const size_t n = size_t(std::min<uint64_t>(buf.size(), size - sent));
      pattern.Fill(buf.data(), n);
      for (size_t off = 0; off < n;) {
        const ssize_t w = ::send(fd, buf.data() + off, n - off, MSG_NOSIGNAL);
        if (w <= 0) return;
        off += size_t(w);
      }
      sent += n;
    }
    ::shutdown(fd, SHUT_WR);
  });
  // The writer is still running, so the reader must drain concurrently or both sides could block
  // on full buffers.
  TPattern expected(seed);
  std::vector<char> got(65536), want(65536);
  uint64_t matched = 0;
  bool same = true;
  for (;;) {
    const ssize_t n = ::recv(fd, got.data(), got.size(), 0);
    if (n <= 0) break;
    // Expected bytes are generated for every chunk, even after a mismatch, so reading continues to
    // end of stream and the writer can finish.
    expected.Fill(want.data(), size_t(n));
    if (same && std::memcmp(got.data(), want.data(), size_t(n)) == 0) {
      matched += uint64_t(n);
    } else {
      same = false;
    }
  }
  writer.join();
  // A mismatch yields 0, so comparing the result with size catches both corrupt and short streams.
  return same ? matched : 0;
}

class SshTunnelTest : public ::testing::Test {
protected:
  // Only the "needs root" message skips the test; any other start failure fails it.
  void SetUp() override {
    const QString why = FServer.Start();
    if (why == QLatin1String("sshd needs root")) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // The known-hosts file lives in this temporary directory and starts absent, so the host key is
    // unknown unless TrustServerKey writes it.
    ASSERT_TRUE(FKeys.isValid());
    FTunnel.SetHost(QStringLiteral("127.0.0.1"));
    FTunnel.SetPort(FServer.Port());
    FTunnel.SetUserName(QString::fromLatin1(kUser));
    FTunnel.SetPassword(QString::fromLatin1(kPassword));
    FTunnel.SetRemotePort(FEcho.Port());
    FTunnel.SetKnownHostsFile(KnownHosts());
  }

  QString KnownHosts() const { return FKeys.filePath(QStringLiteral("known_hosts")); }

  // The parent directory is created first, since ~/.ssh may not exist yet.
  void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  void TrustServerKey() {
    // Writes one known-hosts line, the key name and the public key, for the test server.
    WriteFile(KnownHosts(), FServer.KeyName().toLatin1() + ' ' + FServer.HostPublicKey() + '\n');
  }

  TSshTestServer FServer;
  TEchoServer FEcho;
  QTemporaryDir FKeys;
  TSSHConnection FTunnel;
};

// Connect reports failure by throwing ESSHError; success returns an empty string, which the tests
// compare with QString().
QString ConnectError(TSSHConnection& tunnel) {
  try {
    tunnel.Connect();
  } catch (const ESSHError& e) {
    return e.Message();
  }
  return {};
}

TEST_F(SshTunnelTest, UnknownHostKeyIsRefusedWithoutConfirmation) {
  // No confirmation callback is set, so the unknown key must be refused.
  const QString error = ConnectError(FTunnel);
  EXPECT_TRUE(error.contains(QStringLiteral("can not be verified"))) << error.toStdString();
  EXPECT_TRUE(error.contains(FServer.KeyName())) << error.toStdString();
  EXPECT_FALSE(FTunnel.IsForwarding());
  EXPECT_FALSE(QFile::exists(KnownHosts()));
}

TEST_F(SshTunnelTest, DeclinedHostKeyIsNotStored) {
  TSSHHostKeyInfo asked;
  int calls = 0;
  // The callback records what it was shown, counts its calls and declines.
  FTunnel.SetHostKeyConfirm([&](const TSSHHostKeyInfo& info) {
    asked = info;
    ++calls;
    return false;
  });
  const QString error = ConnectError(FTunnel);
  EXPECT_TRUE(error.contains(QStringLiteral("was not accepted"))) << error.toStdString();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(QFile::exists(KnownHosts()));
  // What the user is shown describes the server's real key.
  EXPECT_EQ(asked.KeyName, FServer.KeyName());
  EXPECT_EQ(asked.KeyType, QStringLiteral("ssh-ed25519"));
  EXPECT_EQ(asked.Bits, 256);
  EXPECT_EQ(asked.FingerprintMD5, FServer.HostKeyMD5());
  EXPECT_EQ(asked.QuestionText(),
            QStringLiteral("The authenticity of server can not be verified.\r\nFingerprint for the key received from "
                           "server: ") +
                FServer.HostKeyMD5() +
                QStringLiteral(".\r\nKey length: 256 bits.\r\nAre you sure you want to continue connecting?"));
}

TEST_F(SshTunnelTest, AcceptedHostKeyIsStoredInAppDataAndNotAskedAgain) {
  // Built fresh instead of using FTunnel, so the default known-hosts path is kept.
  TSSHConnection tunnel;  // the default known-hosts file in the application data folder
  const QString stored = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Corvalen/known_hosts");
  ASSERT_EQ(tunnel.KnownHostsFile(), stored);
  QFile::remove(stored);
  tunnel.SetHost(QStringLiteral("127.0.0.1"));
  tunnel.SetPort(FServer.Port());
  tunnel.SetUserName(QString::fromLatin1(kUser));
  tunnel.SetPassword(QString::fromLatin1(kPassword));
  tunnel.SetRemotePort(FEcho.Port());
  int calls = 0;
  // The callback counts each call and accepts.
  tunnel.SetHostKeyConfirm([&](const TSSHHostKeyInfo&) { return ++calls > 0; });
  ASSERT_EQ(ConnectError(tunnel), QString());
  EXPECT_TRUE(tunnel.IsForwarding());
  tunnel.Disconnect();

  QFile file(stored);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith(FServer.KeyName().toLatin1() + ' ' + FServer.HostPublicKey())) << text.toStdString();

  // The key is stored now, so this second connect must not call the callback again.
  ASSERT_EQ(ConnectError(tunnel), QString());
  EXPECT_EQ(calls, 1);
  tunnel.Disconnect();
  QFile::remove(stored);
}

// The user's own ~/.ssh/known_hosts counts, in plain and in hashed form
// (Debian's ssh writes hashed names by default).
TEST_F(SshTunnelTest, KeyTrustedByUsersKnownHostsIsAccepted) {
  const QString userFile = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
  // Runs once with plain names, then with names rewritten hashed by ssh-keygen -H, whose lines
  // begin with "|1|".
  for (const bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "plain");
    WriteFile(userFile, FServer.KeyName().toLatin1() + ' ' + FServer.HostPublicKey() + '\n');
    if (hashed) {
      QString error;
      RunTool(QStringLiteral("ssh-keygen"), {"-H", "-f", userFile}, &error);
      ASSERT_TRUE(error.isEmpty()) << error.toStdString();
      QFile f(userFile);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      ASSERT_TRUE(f.readAll().startsWith("|1|"));
    }
    int calls = 0;
    // The callback counts and declines, so a call would fail the connect; zero calls shows the
    // user's file sufficed.
    FTunnel.SetHostKeyConfirm([&](const TSSHHostKeyInfo&) { return ++calls < 0; });
    EXPECT_EQ(ConnectError(FTunnel), QString());
    EXPECT_EQ(calls, 0);
    FTunnel.Disconnect();
  }
  QFile::remove(userFile);
  // ssh-keygen -H leaves a .old backup, removed too.
  QFile::remove(userFile + QStringLiteral(".old"));
}

// A stored key that differs (another key, or a key of another type) is
// refused without asking, whichever file holds it.
TEST_F(SshTunnelTest, ChangedHostKeyIsAlwaysRefused) {
  const QString userFile = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
  const struct {
    const char* Name;
    bool InUserFile;
    QByteArray Key;
  } cases[] = {
      {"other key in the program's file", false, FServer.OtherPublicKey()},
      {"other key in the user's file", true, FServer.OtherPublicKey()},
      {"key of another type in the program's file", false, FServer.OtherTypePublicKey()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_FALSE(c.Key.isEmpty());
    const QString file = c.InUserFile ? userFile : KnownHosts();
    // Both files are cleared so that only the file named by the case holds a key.
    QFile::remove(KnownHosts());
    QFile::remove(userFile);
    WriteFile(file, FServer.KeyName().toLatin1() + ' ' + c.Key + '\n');
    int calls = 0;
    FTunnel.SetHostKeyConfirm([&](const TSSHHostKeyInfo&) { return ++calls > 0; });
    const QString error = ConnectError(FTunnel);
    EXPECT_TRUE(error.contains(QStringLiteral("does not match"))) << error.toStdString();
    // The message must name the file that holds the differing key.
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(FTunnel.IsForwarding());
    // The stored key is left alone.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The stored line is compared byte for byte with what was written.
    EXPECT_EQ(f.readAll(), FServer.KeyName().toLatin1() + ' ' + c.Key + '\n');
  }
  QFile::remove(userFile);
}

TEST_F(SshTunnelTest, WrongPasswordIsRefused) {
  TrustServerKey();
  FTunnel.SetPassword(QStringLiteral("not-the-password"));
  const QString error = ConnectError(FTunnel);
  EXPECT_TRUE(error.contains(QStringLiteral("SSH authentication failed for user \"corvalen-ssh\"")))
      << error.toStdString();
  EXPECT_FALSE(FTunnel.IsForwarding());
}

TEST_F(SshTunnelTest, FiftyMegabytesCrossTheTunnelIntactBothWays) {
  TrustServerKey();
  ASSERT_EQ(ConnectError(FTunnel), QString());
  const int fd = ConnectLoopback(FTunnel.LocalPort());
  ASSERT_GE(fd, 0);
  // 50 MiB is 52428800 bytes, every one checked against the pattern.
  const uint64_t size = 50ull * 1024 * 1024;
  EXPECT_EQ(EchoRoundTrip(fd, size, 7), size);
  ::close(fd);
}

TEST_F(SshTunnelTest, SeveralClientsShareTheTunnel) {
  TrustServerKey();
  ASSERT_EQ(ConnectError(FTunnel), QString());
  const uint64_t size = 3ull * 1024 * 1024;
  std::vector<std::thread> clients;
  std::vector<uint64_t> received(4, 0);
  // Four threads, each 3 MiB with its own seed (100 to 103), so bytes crossing between channels
  // would fail the comparison.
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] {
      const int fd = ConnectLoopback(FTunnel.LocalPort());
      // A failed connect leaves the entry at 0, which fails the check below.
      if (fd < 0) return;
      received[size_t(i)] = EchoRoundTrip(fd, size, uint64_t(100 + i));
      ::close(fd);
    });
  }
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(received[size_t(i)], size) << "client " << i;
}

TEST_F(SshTunnelTest, DisconnectClosesTheLocalPortAndOpenClients) {
  TrustServerKey();
  ASSERT_EQ(ConnectError(FTunnel), QString());
  const int port = FTunnel.LocalPort();
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  // A ping echoed back proves the channel is open before the tunnel goes down.
  ASSERT_EQ(::send(fd, "ping", 4, MSG_NOSIGNAL), 4);
  char echo[4] = {};
  ASSERT_EQ(::recv(fd, echo, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::memcmp(echo, "ping", 4), 0);
  // The client is still connected and idle when the tunnel goes down.
  FTunnel.Disconnect();
  EXPECT_FALSE(FTunnel.IsForwarding());
  // The local port no longer accepts connections.
  EXPECT_EQ(ConnectLoopback(port), -1);
  // recv returning 0 means the open client saw an orderly end of stream rather than hanging.
  EXPECT_EQ(::recv(fd, echo, 1, 0), 0);
  ::close(fd);
}

// A client that vanishes mid-transfer (reset, unread data in both
// directions) takes only its own channel down.
TEST_F(SshTunnelTest, AbortedClientLeavesTheTunnelWorking) {
  TrustServerKey();
  ASSERT_EQ(ConnectError(FTunnel), QString());
  const int aborted = ConnectLoopback(FTunnel.LocalPort());
  ASSERT_GE(aborted, 0);
  std::vector<char> junk(4 * 1024 * 1024, 'x');
  ::fcntl(aborted, F_SETFL, O_NONBLOCK);
  for (size_t off = 0; off < junk.size();) {
    const ssize_t w = ::send(aborted, junk.data() + off, junk.size() - off, MSG_NOSIGNAL);
    if (w <= 0) break;
    off += size_t(w);
  }
  // Linger on with zero timeout makes close send a reset instead of an orderly shutdown.
  const linger reset{1, 0};
  ::setsockopt(aborted, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(aborted);

  const int fd = ConnectLoopback(FTunnel.LocalPort());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(EchoRoundTrip(fd, 1024 * 1024, 11), 1024u * 1024u);
  ::close(fd);
  EXPECT_TRUE(FTunnel.IsForwarding());
}

// A database port that nothing listens on: the client sees the connection
// closed, as with a refused direct connection, instead of waiting.
TEST_F(SshTunnelTest, UnreachableRemotePortClosesTheClient) {
  TrustServerKey();
  // Used as a remote port with no listener.
  const int closedPort = FreePortPair();
  FTunnel.SetRemotePort(closedPort);
  ASSERT_EQ(ConnectError(FTunnel), QString());
  const int fd = ConnectLoopback(FTunnel.LocalPort());
  ASSERT_GE(fd, 0);
  char c;
  // End of stream or an error, either way returned rather than a wait.
  EXPECT_LE(::recv(fd, &c, 1, 0), 0);
  ::close(fd);
  EXPECT_TRUE(FTunnel.IsForwarding());
}

TEST_F(SshTunnelTest, BusyLocalPortMovesUpAndIsKept) {
  // A default-constructed tunnel starts at local port 4217.
  EXPECT_EQ(TSSHConnection().LocalPort(), 4217);
  TrustServerKey();
  TPortBlock busy(1);
  ASSERT_TRUE(busy.Valid());
  // The port above must be free for the tunnel.
  const int above = Listen(busy.Base() + 1);
  if (above < 0) GTEST_SKIP() << "neighbouring port taken by another process";
  ::close(above);
  FTunnel.SetLocalPort(busy.Base());
  ASSERT_EQ(ConnectError(FTunnel), QString());
  // The busy base port was skipped by one.
  EXPECT_EQ(FTunnel.LocalPort(), busy.Base() + 1);
  FTunnel.Disconnect();
  // Once the base is free again, the reconnect still uses base + 1, the port found last time.
  busy.Release();
  // The next connection probes from the port found, not from the start.
  ASSERT_EQ(ConnectError(FTunnel), QString());
  EXPECT_EQ(FTunnel.LocalPort(), busy.Base() + 1);
  const int fd = ConnectLoopback(FTunnel.LocalPort());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(EchoRoundTrip(fd, 1000, 3), 1000u);
  ::close(fd);
}

TEST_F(SshTunnelTest, TwentyBusyPortsFailWithTheBindMessage) {
  TrustServerKey();
  // Every probed port is held, so binding must fail.
  TPortBlock busy(TSSHConnection::PortProbeCount);
  ASSERT_TRUE(busy.Valid());
  FTunnel.SetLocalPort(busy.Base());
  EXPECT_EQ(ConnectError(FTunnel), QStringLiteral("Can not use SSH tunneling: bind listen port error."));
  EXPECT_FALSE(FTunnel.IsForwarding());
  // A failed probe leaves the configured local port unchanged.
  EXPECT_EQ(FTunnel.LocalPort(), busy.Base());
}

// The forward listens on loopback only: the database must not be reachable
// from other machines through it.
TEST_F(SshTunnelTest, ForwardListensOnLoopbackOnly) {
  TrustServerKey();
  ASSERT_EQ(ConnectError(FTunnel), QString());
  // Were it listening on every address, binding the same port on another
  // loopback address would fail.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(FTunnel.LocalPort()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);  // 127.0.0.2: a different address
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
      << "the tunnel holds the port on more than 127.0.0.1";
  ::close(fd);
}

}  // namespace
