/*
 * Runs an SSH local port forward for database connections. Connect builds a libssh session from
 * this object's settings alone, checks the server's host key against three known-hosts files
 * (asking a confirm callback about unknown keys and storing accepted ones), logs on by password,
 * binds a loopback listener from LocalPort upwards and hands the session to TSSHForwarder. The
 * forwarder's thread polls a wake pipe, the listener, the SSH socket and every client socket. It
 * opens one forwarding channel per accepted client and pumps bytes both ways through bounded
 * buffers. Disconnect destroys the forwarder, which wakes and joins that thread before the session
 * is freed.
 */
#include "db/USSHConnection.h"

#include "base/ULogger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>

#include <atomic>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A function-local static, so the default exists on first use; it is read and written only under
// DefaultHostKeyConfirmLock.
TSSHHostKeyConfirm& DefaultHostKeyConfirm() {
  static TSSHHostKeyConfirm confirm;
  return confirm;
}

std::mutex& DefaultHostKeyConfirmLock() {
  static std::mutex lock;
  return lock;
}

// ssh_init runs once per process, from the first TSSHConnection constructor on whatever thread
// that is.
void InitLibssh() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

// Disconnects only a session that is still connected, then frees it in every case, so it serves
// sessions both before and after forwarding.
struct SessionDeleter {
  void operator()(ssh_session s) const {
    if (ssh_is_connected(s)) ssh_disconnect(s);
    ssh_free(s);
  }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

struct KeyDeleter {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

QString SshError(ssh_session s) { return QString::fromUtf8(ssh_get_error(s)); }

QString Endpoint(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }

// Reads one SSH wire "string" (uint32 length + bytes) from a key blob.
bool ReadWireString(const QByteArray& blob, int& pos, QByteArray& out) {
  // Example: the bytes 00 00 00 07 followed by "ssh-rsa" give len 7 and move pos on by 11.
  if (pos + 4 > blob.size()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(blob.constData() + pos);
  const quint32 len = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
  pos += 4;
  // The length is compared as unsigned against the bytes left, so a huge length fails here instead
  // of overflowing pos.
  if (len > quint32(blob.size() - pos)) return false;
  out = blob.mid(pos, int(len));
  pos += int(len);
  return true;
}

// Counts the significant bits of a big-endian mpint: leading zero bytes (sign padding) are
// skipped, then zero bits above the top set bit are dropped. Example: 256 bytes after the padding
// with top byte 0x40 give 2048 - 1 = 2047.
int MpintBits(const QByteArray& mpint) {
  int i = 0;
  while (i < mpint.size() && mpint[i] == 0) ++i;
  // An empty or all-zero value has 0 bits.
  if (i == mpint.size()) return 0;
  int bits = (mpint.size() - i) * 8;
  for (unsigned char top = static_cast<unsigned char>(mpint[i]); (top & 0x80) == 0; top <<= 1) --bits;
  return bits;
}

// The key's size in bits as OpenSSH reports it.
int KeyBits(ssh_key key) {
  const QString type = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
  // Ed25519 and the NIST curves have fixed sizes, so their blob is not parsed.
  if (type.contains(QLatin1String("ed25519"))) return 256;
  if (type.endsWith(QLatin1String("nistp256"))) return 256;
  if (type.endsWith(QLatin1String("nistp384"))) return 384;
  if (type.endsWith(QLatin1String("nistp521"))) return 521;
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || b64 == nullptr) return 0;
  const QByteArray blob = QByteArray::fromBase64(QByteArray(b64));
  ssh_string_free_char(b64);
  int pos = 0;
  QByteArray name, first, second;
  if (!ReadWireString(blob, pos, name)) return 0;
  // ssh-rsa: e, n. ssh-dss: p, q, g, y.
  if (!ReadWireString(blob, pos, first)) return 0;
  // For RSA the modulus is the second field; for the other types the first field (p for DSS) is
  // measured. Any parse failure gives 0.
  if (name == "ssh-rsa") return ReadWireString(blob, pos, second) ? MpintBits(second) : 0;
  return MpintBits(first);
}

// MD5 comes out as hex pairs through ssh_get_hexa and is lower-cased; SHA256 goes through
// ssh_get_fingerprint_hash. Any failure gives an empty string.
QString KeyHash(ssh_key key, ssh_publickey_hash_type type) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, type, &hash, &len) != SSH_OK) return {};
  char* text = type == SSH_PUBLICKEY_HASH_MD5 ? ssh_get_hexa(hash, len) : ssh_get_fingerprint_hash(type, hash, len);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return {};
  QString result = QString::fromLatin1(text);
  ssh_string_free_char(text);
  if (type == SSH_PUBLICKEY_HASH_MD5) result = result.toLower();
  return result;
}

QString KnownHostsName(const QString& host, int port) {
  // Example: port 22 gives "db.example", port 2222 gives "[db.example]:2222".
  return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

// Binds a listening socket to 127.0.0.1:port; -1 when the port is taken.
int ListenLoopback(int port) {
  // Out-of-range ports fail before a socket is made.
  if (port <= 0 || port > 65535) return -1;
  // Non-blocking, so Accept can drain pending connections and stop at EAGAIN.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Lets a new tunnel reuse the port of the previous one while its closed
  // connections linger in TIME_WAIT; a live listener still makes bind fail.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a bind or listen failure the socket is closed, so -1 never leaks a descriptor.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

QString TSSHHostKeyInfo::QuestionText() const {
  return QStringLiteral(
             "The authenticity of server can not be verified.\r\n"
             "Fingerprint for the key received from server: ") +
         FingerprintMD5 + QStringLiteral(".\r\nKey length: ") + QString::number(Bits) +
         QStringLiteral(" bits.\r\nAre you sure you want to continue connecting?");
}

// The forwarding thread. It owns the SSH session, the listening socket and
// every client connection from its start until it is joined.
class TSSHForwarder {
public:
  // The session is owned by FSession at once, so if the pipe fails and the constructor throws, the
  // member destructor still frees it; only the listening socket needs closing by hand.
  TSSHForwarder(ssh_session session, int listenFd, QByteArray remoteHost, int remotePort)
      : FSession(session), FListenFd(listenFd), FRemoteHost(std::move(remoteHost)), FRemotePort(remotePort) {
    if (::pipe2(FWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      ::close(FListenFd);
      throw ESSHError(QStringLiteral("Can not use SSH tunneling: ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Set before the thread starts, so IsForwarding is already true when Connect returns.
    FRunning = true;
    FThread = std::thread([this] { Run(); });
  }

  ~TSSHForwarder() {
    // One byte on the wake pipe makes poll report fds[0], and Run leaves its loop; the thread is
    // joined before the pipe is closed or the session touched.
    const char stop = 1;
    [[maybe_unused]] ssize_t ignored = ::write(FWakePipe[1], &stop, 1);
    if (FThread.joinable()) FThread.join();
    ::close(FWakePipe[0]);
    ::close(FWakePipe[1]);
    // The thread has ended: the session is ours again.
    ssh_set_blocking(FSession.get(), 1);
    FSession.reset();
  }

  bool Running() const { return FRunning; }

private:
  // Chunk is the most bytes read per call; ToClientLimit caps the bytes held for one local client.
  static constexpr size_t Chunk = 64 * 1024;
  static constexpr size_t ToClientLimit = 1024 * 1024;

  // One accepted local connection. Opening lasts until the channel open succeeds; EofSent and
  // ShutWrite record that each half-close has been passed on; Dead makes the next Finish release
  // it. Each buffer's pending bytes are its size minus its position.
  struct TClient {
    int Fd = -1;
    ssh_channel Channel = nullptr;
    int SourcePort = 0;
    bool Opening = true;
    bool ClientEof = false;  // the local client closed its sending side
    bool RemoteEof = false;  // the far end closed its sending side
    bool EofSent = false;
    bool ShutWrite = false;
    bool Dead = false;
    std::vector<char> ToClient;
    size_t ToClientPos = 0;
    std::vector<char> ToChannel;
    size_t ToChannelPos = 0;

    size_t PendingToClient() const { return ToClient.size() - ToClientPos; }
    size_t PendingToChannel() const { return ToChannel.size() - ToChannelPos; }
  };

  // Each pass rebuilds the poll set in a fixed order: wake pipe, listener, SSH socket, then
  // clients in FClients order. The revents scan below relies on that order.
  void Run() {
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, FSession.get());
    std::vector<char> buffer(Chunk);
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({FWakePipe[0], POLLIN, 0});
      fds.push_back({FListenFd, POLLIN, 0});
      short sshEvents = POLLIN;
      // POLLOUT is asked for only while libssh has output queued; otherwise poll would return at
      // once on every pass.
      if (ssh_get_poll_flags(FSession.get()) & SSH_WRITE_PENDING) sshEvents |= POLLOUT;
      fds.push_back({ssh_get_fd(FSession.get()), sshEvents, 0});
      for (const TClient& c : FClients) {
        short ev = 0;
        // A client is read only when its channel is open, it has not ended, nothing is left over
        // for the channel and the remote window is open. Unread data then stays in the socket as
        // back-pressure.
        if (!c.Opening && !c.ClientEof && c.PendingToChannel() == 0 && ssh_channel_window_size(c.Channel) > 0)
          ev |= POLLIN;
        if (c.PendingToClient() > 0) ev |= POLLOUT;
        fds.push_back({c.Fd, ev, 0});
      }
      // The timeout only guards against a missed wake-up inside libssh.
      if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR) break;
      // Any wake byte ends the thread; it is not drained, since nothing polls the pipe again.
      if (fds[0].revents != 0) break;
      // A zero timeout lets libssh process whatever arrived (data, window changes, channel-open
      // replies) without blocking.
      ssh_event_dopoll(event, 0);
      if (!ssh_is_connected(FSession.get())) break;
      // A client socket in error, or hung up after its own end of stream,
      // can take nothing more; poll would keep reporting it.
      size_t index = 3;
      // Indices still match: clients are only added by Accept and removed by remove_if, and both
      // come after this scan.
      for (TClient& c : FClients) {
        const short revents = fds[index++].revents;
        if ((revents & POLLERR) || ((revents & POLLHUP) && c.ClientEof)) c.Dead = true;
      }
      if (fds[1].revents & POLLIN) Accept();
      for (TClient& c : FClients) Pump(c, buffer);
      // Finish runs on every client, and only the released ones leave the list.
      FClients.remove_if([this](TClient& c) { return Finish(c); });
    }
    // Cleared first, so IsForwarding reports false while the clients are torn down.
    FRunning = false;
    for (TClient& c : FClients) {
      // Forced Dead so that Finish releases every remaining client.
      c.Dead = true;
      Finish(c);
    }
    FClients.clear();
    // New database connections must fail at once, not wait for a dead tunnel.
    ::close(FListenFd);
    FListenFd = -1;
    // Only the event is freed here; the session stays with FSession for the destructor.
    ssh_event_remove_session(event, FSession.get());
    ssh_event_free(event);
  }

  // Drains every pending connection, stopping at the first failing accept. The channel is only
  // allocated here; Pump opens it.
  void Accept() {
    for (;;) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      TClient c;
      c.Fd = fd;
      c.SourcePort = ntohs(peer.sin_port);
      c.Channel = ssh_channel_new(FSession.get());
      if (c.Channel == nullptr) {
        ::close(fd);
        continue;
      }
      FClients.push_back(std::move(c));
    }
  }

  void Pump(TClient& c, std::vector<char>& buffer) {
    if (c.Dead) return;
    if (c.Opening) {
      const int rc =
          ssh_channel_open_forward(c.Channel, FRemoteHost.constData(), FRemotePort, "127.0.0.1", c.SourcePort);
      if (rc == SSH_AGAIN) return;
      if (rc != SSH_OK) {
        // The SSH server could not reach the database port: the client sees a
        // closed connection, as with a refused direct connection.
        c.Dead = true;
        return;
      }
      c.Opening = false;
    }
    PumpToClient(c, buffer);
    PumpToChannel(c, buffer);
  }

  // Far end → local client. Reads from the channel only while the local
  // buffer has room, so a slow client closes the SSH window instead of
  // growing memory.
  void PumpToClient(TClient& c, std::vector<char>& buffer) {
    for (;;) {
      while (!c.RemoteEof && c.PendingToClient() < ToClientLimit) {
        // Example: with 1,000,000 bytes pending, want is min(65536, 1048576 - 1000000) = 48576, so
        // the buffer never passes the limit.
        const uint32_t want = static_cast<uint32_t>(std::min(Chunk, ToClientLimit - c.PendingToClient()));
        const int n = ssh_channel_read_nonblocking(c.Channel, buffer.data(), want, 0);
        if (n > 0) {
          // The buffer is reset only once fully sent, so sent bytes do not pile up in front of new
          // ones.
          if (c.ToClientPos > 0 && c.ToClientPos == c.ToClient.size()) {
            c.ToClient.clear();
            c.ToClientPos = 0;
          }
          c.ToClient.insert(c.ToClient.end(), buffer.data(), buffer.data() + n);
        } else if (n == 0) {
          // Nothing to read right now: end of stream is recorded only when the channel says so.
          if (ssh_channel_is_eof(c.Channel) || ssh_channel_is_closed(c.Channel)) c.RemoteEof = true;
          break;
        } else if (n == SSH_EOF) {
          // After SSH_EOF the loop condition stops further reads.
          c.RemoteEof = true;
        } else {
          c.RemoteEof = true;
          // On other errors a channel that is merely closed keeps its buffered bytes for the
          // client; any other failure kills the client.
          if (ssh_channel_is_closed(c.Channel) == 0) c.Dead = true;
          break;
        }
      }
      bool blocked = false;
      while (c.PendingToClient() > 0) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t w = ::send(c.Fd, c.ToClient.data() + c.ToClientPos, c.PendingToClient(), MSG_NOSIGNAL);
        if (w > 0) {
          c.ToClientPos += size_t(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          blocked = true;
          break;
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else {
          c.Dead = true;
          return;
        }
      }
      if (c.PendingToClient() == 0) {
        c.ToClient.clear();
        c.ToClientPos = 0;
      }
      // Stop when the client cannot take more or the channel has nothing left.
      if (blocked || c.RemoteEof) break;
      // ssh_channel_poll gives the bytes waiting on the channel; the outer loop repeats only while
      // there are some.
      const int avail = ssh_channel_poll(c.Channel, 0);
      if (avail == 0 || avail == SSH_ERROR) break;
    }
    // The client's receiving side is shut only after every buffered byte reached it.
    if (c.RemoteEof && c.PendingToClient() == 0 && !c.ShutWrite) {
      ::shutdown(c.Fd, SHUT_WR);
      c.ShutWrite = true;
    }
  }

  // Local client → far end, never more than the remote window allows.
  void PumpToChannel(TClient& c, std::vector<char>& buffer) {
    if (c.Dead) return;
    // Leftover bytes go first so byte order is kept; no new reads happen until they are gone.
    if (c.PendingToChannel() > 0) {
      const uint32_t window = ssh_channel_window_size(c.Channel);
      if (window > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(window, c.PendingToChannel()));
        const int w = ssh_channel_write(c.Channel, c.ToChannel.data() + c.ToChannelPos, n);
        if (w < 0) {
          c.Dead = true;
          return;
        }
        c.ToChannelPos += size_t(w);
        if (c.PendingToChannel() == 0) {
          c.ToChannel.clear();
          c.ToChannelPos = 0;
        }
      }
    }
    // At most 32 reads per pass, so one busy client cannot starve the others or the SSH socket.
    // Each read is capped by the window: with a window of 10,000, at most 10,000 bytes.
    for (int round = 0; round < 32 && !c.ClientEof && c.PendingToChannel() == 0; ++round) {
      const uint32_t window = ssh_channel_window_size(c.Channel);
      if (window == 0) break;
      const ssize_t n = ::recv(c.Fd, buffer.data(), std::min<size_t>(Chunk, window), 0);
      if (n > 0) {
        const int w = ssh_channel_write(c.Channel, buffer.data(), uint32_t(n));
        if (w < 0) {
          c.Dead = true;
          return;
        }
        // A short write keeps the rest for the next pass, which also stops further reads this
        // pass.
        if (w < n) {
          c.ToChannel.assign(buffer.data() + w, buffer.data() + n);
          c.ToChannelPos = 0;
        }
      } else if (n == 0) {
        c.ClientEof = true;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      } else if (errno != EINTR) {
        c.Dead = true;
        return;
      }
    }
    // End of stream is passed on only after all buffered bytes were written to the channel.
    if (c.ClientEof && c.PendingToChannel() == 0 && !c.EofSent) {
      ssh_channel_send_eof(c.Channel);
      c.EofSent = true;
    }
  }

  // Releases a client that is done; true when it was released.
  bool Finish(TClient& c) {
    // Done when dead, when both directions have been half-closed, or when the far end closed the
    // channel and every byte for the client was sent.
    const bool done = c.Dead || (c.ShutWrite && c.EofSent) ||
                      (!c.Opening && ssh_channel_is_closed(c.Channel) && c.PendingToClient() == 0);
    if (!done) return false;
    if (c.Channel != nullptr) {
      // Only an opened channel that is still open gets closed; one still opening is just freed.
      if (!c.Opening && !ssh_channel_is_closed(c.Channel)) ssh_channel_close(c.Channel);
      ssh_channel_free(c.Channel);
      c.Channel = nullptr;
    }
    if (c.Fd >= 0) ::close(c.Fd);
    c.Fd = -1;
    return true;
  }

  SessionPtr FSession;
  int FListenFd = -1;
  QByteArray FRemoteHost;
  int FRemotePort = 0;
  int FWakePipe[2] = {-1, -1};
  std::atomic<bool> FRunning{false};
  std::list<TClient> FClients;
  std::thread FThread;
};

TSSHConnection::TSSHConnection() { InitLibssh(); }

TSSHConnection::~TSSHConnection() { Disconnect(); }

// The process-wide default, swapped under the lock that VerifyHostKey also takes.
void TSSHConnection::SetDefaultHostKeyConfirm(TSSHHostKeyConfirm confirm) {
  std::lock_guard<std::mutex> guard(DefaultHostKeyConfirmLock());
  DefaultHostKeyConfirm() = std::move(confirm);
}

QString TSSHConnection::KnownHostsFile() const {
  if (!FKnownHostsFile.isEmpty()) return FKnownHostsFile;
  return GetAppDataDir(QStringLiteral("Corvalen")) + QStringLiteral("known_hosts");
}

// False once the forwarding thread has stopped, for example because the SSH connection dropped,
// even while the forwarder object still exists.
bool TSSHConnection::IsForwarding() const { return FForwarder && FForwarder->Running(); }

void TSSHConnection::Disconnect() {
  if (!FForwarder) return;
  // Destroying the forwarder wakes and joins its thread, closing every client; FLocalPort keeps
  // the port that was used.
  FForwarder.reset();
  TLog::GetGlobalLogger()->Debug(QStringLiteral("SSH tunnel on 127.0.0.1:%1 closed").arg(FLocalPort));
}

namespace {

// The states that mean a known host now offers another key.
bool IsMismatch(ssh_known_hosts_e state) { return state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER; }

// Checks the offered key against one known-hosts file alone.
ssh_known_hosts_e CheckKnownHostsFile(ssh_session s, const QString& file) {
  const QByteArray path = QFile::encodeName(file);
  // Both options point at the same file, so ssh_session_is_known_server consults that file alone.
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, path.constData());
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, path.constData());
  return ssh_session_is_known_server(s);
}

}  // namespace

// Steps run in order: check settings, connect, verify the host key before any password is sent,
// log on, bind, start forwarding. A throw at any step leaves the session to SessionPtr, which
// frees it.
void TSSHConnection::Connect() {
  Disconnect();
  if (FHost.trimmed().isEmpty()) throw ESSHError(QStringLiteral("SSH host is not set."));
  if (FPort <= 0 || FPort > 65535) throw ESSHError(QStringLiteral("SSH port %1 is not valid.").arg(FPort));
  if (FRemotePort <= 0 || FRemotePort > 65535)
    throw ESSHError(QStringLiteral("Database port %1 is not valid for SSH tunneling.").arg(FRemotePort));
  if (FAuthenticationKind != QLatin1String("Password"))
    throw ESSHError(QStringLiteral("SSH authentication \"%1\" is not supported.").arg(FAuthenticationKind));

  SessionPtr session(ssh_new());
  if (!session) throw ESSHError(QStringLiteral("Can not create an SSH session."));
  ssh_session s = session.get();
  const QByteArray host = FHost.trimmed().toUtf8();
  const QByteArray user = FUserName.toUtf8();
  const QByteArray appKnownHosts = QFile::encodeName(KnownHostsFile());
  const QByteArray userKnownHosts = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
  // Only what this object sets counts: ~/.ssh/config could redirect the host,
  // add a proxy command or turn host-key checking off.
  bool processConfig = false;
  unsigned int port = static_cast<unsigned int>(FPort);
  long timeout = TimeoutSeconds;
  int strict = 1;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
  ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  // An empty user name leaves the choice to libssh.
  if (!user.isEmpty()) ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(s, SSH_OPTIONS_STRICTHOSTKEYCHECK, &strict);
  // Both files steer the host-key algorithm towards a key type already known.
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, appKnownHosts.constData());
  ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, userKnownHosts.constData());

  const QString endpoint = Endpoint(FHost.trimmed(), FPort);
  if (ssh_connect(s) != SSH_OK)
    throw ESSHError(QStringLiteral("Can not connect to SSH server %1: %2").arg(endpoint, SshError(s)));

  // Runs before authentication, so the password goes only to a server whose key passed.
  VerifyHostKey(s);

  const QByteArray password = FPassword.toUtf8();
  const int auth = ssh_userauth_password(s, nullptr, password.constData());
  // A partial success would need another method, which this code does not offer, so it counts as
  // denied.
  if (auth == SSH_AUTH_DENIED || auth == SSH_AUTH_PARTIAL)
    throw ESSHError(
        QStringLiteral("SSH authentication failed for user \"%1\" at %2: access denied.").arg(FUserName, endpoint));
  if (auth != SSH_AUTH_SUCCESS)
    throw ESSHError(
        QStringLiteral("SSH authentication failed for user \"%1\" at %2: %3").arg(FUserName, endpoint, SshError(s)));

  int listenFd = -1;
  // Example: with LocalPort 4217 and ports 4217 and 4218 taken, 4219 is bound and FLocalPort
  // becomes 4219; a later Connect starts probing from there.
  for (int i = 0; i < PortProbeCount && listenFd < 0; ++i) {
    listenFd = ListenLoopback(FLocalPort + i);
    if (listenFd >= 0) FLocalPort += i;
  }
  if (listenFd < 0) throw ESSHError(QStringLiteral("Can not use SSH tunneling: bind listen port error."));

  // The forwarder relies on non-blocking calls returning SSH_AGAIN.
  ssh_set_blocking(s, 0);
  // release hands the session to the forwarder, which owns it from here.
  FForwarder = std::make_unique<TSSHForwarder>(session.release(), listenFd, host, FRemotePort);
  TLog::GetGlobalLogger()->Debug(QStringLiteral("SSH tunnel 127.0.0.1:%1 -> %2:%3 through %4@%5")
                                     .arg(FLocalPort)
                                     .arg(QString::fromUtf8(host))
                                     .arg(FRemotePort)
                                     .arg(FUserName, endpoint));
}

// Builds the key description first, because every refusal message and the confirm callback use it.
void TSSHConnection::VerifyHostKey(ssh_session s) {
  ssh_key rawKey = nullptr;
  if (ssh_get_server_publickey(s, &rawKey) != SSH_OK || rawKey == nullptr)
    throw ESSHError(QStringLiteral("The SSH server sent no host key: %1").arg(SshError(s)));
  KeyPtr key(rawKey);

  TSSHHostKeyInfo info;
  info.Host = FHost.trimmed();
  info.Port = FPort;
  info.KeyName = KnownHostsName(info.Host, FPort);
  info.KeyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(rawKey)));
  info.Bits = KeyBits(rawKey);
  info.FingerprintMD5 = KeyHash(rawKey, SSH_PUBLICKEY_HASH_MD5);
  info.FingerprintSHA256 = KeyHash(rawKey, SSH_PUBLICKEY_HASH_SHA256);

  const QString appFile = KnownHostsFile();
  // Checked in order: the program's file, then the user's, then the system-wide one; the first
  // match accepts the key.
  const QStringList trusted = {appFile, QDir::homePath() + QStringLiteral("/.ssh/known_hosts"),
                               QStringLiteral("/etc/ssh/ssh_known_hosts")};
  bool known = false;
  for (const QString& file : trusted) {
    const ssh_known_hosts_e state = CheckKnownHostsFile(s, file);
    if (state == SSH_KNOWN_HOSTS_OK) {
      known = true;
      break;
    }
    // A mismatch in any file reached before a match refuses at once, with no chance of
    // confirmation.
    if (IsMismatch(state))
      throw ESSHHostKeyChanged(
          QStringLiteral("The host key of SSH server %1 does not match the key stored for it in %2 "
                         "(offered: %3 key %4). The connection is refused: someone may be "
                         "intercepting it. If the server's key was really changed, remove the "
                         "old entry from that file.")
              .arg(info.KeyName, file, info.KeyType, info.FingerprintSHA256),
          info.KeyName);
    // An error aborts; an unknown host or a missing file moves on to the next file.
    if (state == SSH_KNOWN_HOSTS_ERROR)
      throw ESSHError(QStringLiteral("Can not check the host key of SSH server %1: %2").arg(info.KeyName, SshError(s)));
  }
  const QByteArray appPath = QFile::encodeName(appFile);
  // Pointed back at the program's file, so that ssh_session_update_known_hosts below stores the
  // key there.
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, appPath.constData());
  if (known) return;

  // The per-connection callback wins; the default is copied under the lock and then called outside
  // it.
  TSSHHostKeyConfirm confirm = FHostKeyConfirm;
  if (!confirm) {
    std::lock_guard<std::mutex> guard(DefaultHostKeyConfirmLock());
    confirm = DefaultHostKeyConfirm();
  }
  if (!confirm)
    throw ESSHError(QStringLiteral("The authenticity of SSH server %1 can not be verified: its host key is not "
                                   "known (%2, %3 bits, %4, MD5 %5). Unknown host keys are not accepted without "
                                   "confirmation; add the key to %6 or to ~/.ssh/known_hosts (for example by "
                                   "connecting once with ssh) and try again.")
                        .arg(info.KeyName, info.KeyType)
                        .arg(info.Bits)
                        .arg(info.FingerprintSHA256, info.FingerprintMD5, appFile));
  if (!confirm(info))
    throw ESSHError(QStringLiteral("The host key of SSH server %1 was not accepted.").arg(info.KeyName));

  // The folder is created first, since writing the file fails without it.
  QDir().mkpath(QFileInfo(appFile).absolutePath());
  if (ssh_session_update_known_hosts(s) != SSH_OK)
    throw ESSHError(QStringLiteral("Can not store the host key of SSH server %1 in %2: %3")
                        .arg(info.KeyName, appFile, SshError(s)));
  TLog::GetGlobalLogger()->Info(QStringLiteral("SSH host key of %1 (%2 %3) stored in %4")
                                    .arg(info.KeyName, info.KeyType, info.FingerprintSHA256, appFile));
}
