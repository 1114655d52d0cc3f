/*
 * Copies the SSH tunnel settings between this option and a TSSHConnection, and stores them in a
 * registry key or an INI section. The password is held clear in memory. Both save paths write it
 * encrypted, or as empty text, and set SSHPasswordEncrypted. Both load paths decrypt it only when
 * that flag is set and the stored text is not empty. Values a load does not find keep their
 * defaults (INI) or whatever TRegistry returns for them (registry).
 */
#include "db/USSHConnectionOption.h"

#include "base/UIniFile.h"
#include "base/UMyIniFile.h"
#include "base/URegistry.h"
#include "db/ULogonOption.h"
#include "db/USSHConnection.h"

#include <QFileInfo>

void TSSHConnectionOption::AssignFrom(const TSSHConnection& tunnel) {
  SSHHost = tunnel.Host();
  SSHPort = tunnel.Port();
  SSHUserName = tunnel.UserName();
  SSHPassword = tunnel.Password();
}

void TSSHConnectionOption::AssignTo(TSSHConnection& tunnel) const {
  tunnel.SetHost(SSHHost);
  tunnel.SetPort(SSHPort);
  tunnel.SetUserName(SSHUserName);
  tunnel.SetPassword(SSHPassword);
}

void TSSHConnectionOption::LoadFromRegistry(const QString& keyPath) {
  TRegistry reg;
  // When the key cannot be opened, the function returns and every field keeps its previous value.
  if (!reg.OpenKey(keyPath, true)) return;
  SSHHost = reg.ReadString(QStringLiteral("SSHHost"));
  SSHPort = reg.ReadInteger(QStringLiteral("SSHPort"));
  SSHUserName = reg.ReadString(QStringLiteral("SSHUserName"));
  SSHSavePassword = reg.ReadBool(QStringLiteral("SSHSavePassword"));
  // A key without SSHPasswordEncrypted counts as not encrypted, so its password is taken exactly
  // as stored.
  SSHPasswordEncrypted =
      reg.ValueExists(QStringLiteral("SSHPasswordEncrypted")) && reg.ReadBool(QStringLiteral("SSHPasswordEncrypted"));
  SSHPassword = reg.ReadString(QStringLiteral("SSHPassword"));
  // An empty stored password is never passed to DecryptPassword.
  if (SSHPasswordEncrypted && !SSHPassword.isEmpty()) SSHPassword = DecryptPassword(SSHPassword);
}

void TSSHConnectionOption::SaveToRegistry(const QString& keyPath) const {
  TRegistry reg;
  if (!reg.OpenKey(keyPath, true)) return;
  reg.WriteString(QStringLiteral("SSHHost"), SSHHost);
  reg.WriteInteger(QStringLiteral("SSHPort"), SSHPort);
  reg.WriteString(QStringLiteral("SSHUserName"), SSHUserName);
  reg.WriteBool(QStringLiteral("SSHSavePassword"), SSHSavePassword);
  // Always 1, because the password written below is either encrypted or empty.
  reg.WriteInteger(QStringLiteral("SSHPasswordEncrypted"), 1);
  // When saving is off, an empty string overwrites any password already stored under the key.
  reg.WriteString(QStringLiteral("SSHPassword"),
                  SSHSavePassword && !SSHPassword.isEmpty() ? EncryptPassword(SSHPassword) : QString());
}

void TSSHConnectionOption::LoadFromIni(const QString& fileName, const QString& section) {
  // Missing entries fall back to the defaults given here, such as port 22.
  const TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  SSHHost = ini.ReadString(section, QStringLiteral("SSHHost"), QString());
  SSHPort = ini.ReadInteger(section, QStringLiteral("SSHPort"), 22);
  SSHUserName = ini.ReadString(section, QStringLiteral("SSHUserName"), QString());
  SSHSavePassword = ini.ReadBool(section, QStringLiteral("SSHSavePassword"), false);
  SSHPasswordEncrypted = ini.ReadBool(section, QStringLiteral("SSHPasswordEncrypted"), false);
  SSHPassword = ini.ReadString(section, QStringLiteral("SSHPassword"), QString());
  if (SSHPasswordEncrypted && !SSHPassword.isEmpty()) SSHPassword = DecryptPassword(SSHPassword);
}

void TSSHConnectionOption::SaveToIni(const QString& fileName, const QString& section) const {
  // Runs on the file before any value is written.
  ProtectPasswordFile(fileName);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("SSHHost"), SSHHost);
  ini.WriteInteger(section, QStringLiteral("SSHPort"), SSHPort);
  ini.WriteString(section, QStringLiteral("SSHUserName"), SSHUserName);
  ini.WriteBool(section, QStringLiteral("SSHSavePassword"), SSHSavePassword);
  ini.WriteBool(section, QStringLiteral("SSHPasswordEncrypted"), true);
  // A non-empty password is always written encrypted, and an empty one as empty text, which the
  // load then leaves as it is.
  ini.WriteString(section, QStringLiteral("SSHPassword"),
                  SSHPassword.isEmpty() ? QString() : EncryptPassword(SSHPassword));
}
