#pragma once

#include "base/UException.h"

#include <QString>

#include <functional>
#include <memory>

// Failures of the SSH tunnel: connect, host key, authentication, local port.
class ESSHError : public Exception {
public:
  using Exception::Exception;
};

// A known host now offers another key than the one stored for it. Never
// accepted by the program: the user has to remove the old entry first.
class ESSHHostKeyChanged : public ESSHError {
public:
  ESSHHostKeyChanged(const QString& message, QString keyName) : ESSHError(message), KeyName(std::move(keyName)) {}
  QString KeyName;  // the known-hosts name of the server
};

// What the user is shown before an unknown server key is trusted.
struct TSSHHostKeyInfo {
  QString Host;
  int Port = 22;
  QString KeyName;  // the known-hosts name: "host" for port 22, else "[host]:port"
  QString KeyType;  // "ssh-ed25519", "ssh-rsa", ...
  int Bits = 0;
  QString FingerprintMD5;     // lower-case hex pairs joined by ':'
  QString FingerprintSHA256;  // OpenSSH style, "SHA256:..."

  // The confirmation question of the logon dialog (line breaks as CR LF).
  QString QuestionText() const;
};

// Answers whether an unknown server key may be trusted (and stored).
using TSSHHostKeyConfirm = std::function<bool(const TSSHHostKeyInfo&)>;

class TSSHForwarder;
struct ssh_session_struct;

// An SSH connection with one local port forward: clients connecting to
// 127.0.0.1:LocalPort are carried through the SSH server to Host:RemotePort
// (the database port on the SSH host as that host sees it).
//
// The forward runs on its own thread so that bytes keep moving while the
// main thread blocks in a long database call; the libssh session belongs to
// that thread from the end of Connect until Disconnect has joined it.
//
// Host keys: a key stored in the program's known-hosts file (OpenSSH format,
// per host and port) or trusted by the user's own ~/.ssh/known_hosts (or the
// system-wide file) is accepted. An unknown key is put to the confirmation
// callback and stored when accepted; without a callback (every headless run)
// it is refused. A key that differs from a stored one is always refused.
class TSSHConnection {
public:
  static constexpr int DefaultLocalPort = 4217;
  static constexpr int PortProbeCount = 20;
  static constexpr int TimeoutSeconds = 15;

  TSSHConnection();
  ~TSSHConnection();
  TSSHConnection(const TSSHConnection&) = delete;
  TSSHConnection& operator=(const TSSHConnection&) = delete;

  // Logs on to the SSH server, checks its key, finds a free local port from
  // LocalPort upwards and starts forwarding. Disconnects first.
  void Connect();
  // Stops the forward (closing every client connection through it) and the
  // SSH connection. Harmless when not connected.
  void Disconnect();
  // True while the forward is listening and the SSH connection is up.
  bool IsForwarding() const;

  const QString& Host() const { return FHost; }
  void SetHost(const QString& value) { FHost = value; }
  int Port() const { return FPort; }
  void SetPort(int value) { FPort = value; }
  const QString& UserName() const { return FUserName; }
  void SetUserName(const QString& value) { FUserName = value; }
  const QString& Password() const { return FPassword; }
  void SetPassword(const QString& value) { FPassword = value; }
  const QString& AuthenticationKind() const { return FAuthenticationKind; }
  int LocalPort() const { return FLocalPort; }
  void SetLocalPort(int value) { FLocalPort = value; }
  int RemotePort() const { return FRemotePort; }
  void SetRemotePort(int value) { FRemotePort = value; }

  // The program's own known-hosts file; by default "known_hosts" in the
  // application data folder.
  QString KnownHostsFile() const;
  void SetKnownHostsFile(const QString& path) { FKnownHostsFile = path; }

  // Confirmation for unknown host keys on this connection; when none is set,
  // the process-wide default (installed by the GUI) is used; when that is
  // empty too, unknown keys are refused.
  void SetHostKeyConfirm(TSSHHostKeyConfirm confirm) { FHostKeyConfirm = std::move(confirm); }
  static void SetDefaultHostKeyConfirm(TSSHHostKeyConfirm confirm);

private:
  void VerifyHostKey(ssh_session_struct* session);

  QString FHost;
  int FPort = 22;
  QString FUserName;
  QString FPassword;
  QString FAuthenticationKind = QStringLiteral("Password");
  int FLocalPort = DefaultLocalPort;
  int FRemotePort = 0;
  QString FKnownHostsFile;
  TSSHHostKeyConfirm FHostKeyConfirm;
  std::unique_ptr<TSSHForwarder> FForwarder;
};
