#pragma once

#include <QString>

class TSSHConnection;

// The SSH tunnel settings of a logon (a small value class owned by
// TDBLogonOption). Passwords are clear in memory and encrypted in stores.
class TSSHConnectionOption {
public:
  QString SSHHost;
  int SSHPort = 22;
  QString SSHUserName;
  bool SSHSavePassword = false;
  QString SSHPassword;
  bool SSHPasswordEncrypted = false;

  // Host, port, user name and password between the option and the tunnel
  // (the two Booleans stay).
  void AssignFrom(const TSSHConnection& tunnel);
  void AssignTo(TSSHConnection& tunnel) const;

  // The six SSH values of an entry key of the settings store. SSHPort and
  // SSHSavePassword must exist: an entry that uses the tunnel without them is
  // broken and its load fails with the store's read error.
  void LoadFromRegistry(const QString& keyPath);
  void SaveToRegistry(const QString& keyPath) const;
  void LoadFromIni(const QString& fileName, const QString& section);
  void SaveToIni(const QString& fileName, const QString& section) const;
};
