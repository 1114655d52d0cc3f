/*
 * Stores and restores a database logon's Unicode flag and SSH choice next to the base logon
 * settings, in the registry or in an INI section, and moves settings between these options and a
 * live connection and tunnel. Each load or save runs the base class's version first, then its own
 * values. The SSH settings are read or written only while UseSSH is true, so a logon without SSH
 * leaves any SSH settings stored earlier untouched. The connection-created, after-logon and advice
 * hooks do nothing here beyond returning the dialog's advice.
 */
#include "db/UDBLogonOption.h"

#include "base/UBoolText.h"
#include "base/UIniFile.h"
#include "base/UMyIniFile.h"
#include "base/URegistry.h"
#include "db/UDAConnection.h"
#include "db/USSHConnection.h"

#include <QFileInfo>

QString TDBLogonOption::GetListKey() const {
  QString word = GetDBTypeName();
  if (word == QLatin1String("SQL Server")) word = QStringLiteral("SqlServer");
  return QStringLiteral("Software\\Vellmark\\") + word + QStringLiteral("List");
}

void TDBLogonOption::LoadFromRegistry(const QString& entryName) {
  TLogonOption::LoadFromRegistry(entryName);
  TRegistry reg;
  // When the key cannot be opened, UseUnicode, UseUSSH and the SSH settings keep the values they
  // had before this call.
  if (!reg.OpenKey(GetEntryKey(entryName), true)) return;
  // A missing value gives "0" here, while the INI load below always gives the True/False text,
  // because its read falls back to false.
  UseUnicode = reg.ValueExists(QStringLiteral("UseUnicode"))
                   ? BoolToTrueFalse(reg.ReadBool(QStringLiteral("UseUnicode")))
                   : QStringLiteral("0");
  UseSSH = reg.ValueExists(QStringLiteral("UseSSH")) && reg.ReadBool(QStringLiteral("UseSSH"));
  reg.CloseKey();
  // The SSH settings live under the same entry key as the flags written above.
  if (UseSSH) SSHOption->LoadFromRegistry(GetEntryKey(entryName));
}

void TDBLogonOption::SaveToRegistry(const QString& entryName) {
  TLogonOption::SaveToRegistry(entryName);
  TRegistry reg;
  if (!reg.OpenKey(GetEntryKey(entryName), true)) return;
  reg.WriteBool(QStringLiteral("UseUnicode"), TextToBool(UseUnicode, false));
  reg.WriteBool(QStringLiteral("UseSSH"), UseSSH);
  reg.CloseKey();
  if (UseSSH) SSHOption->SaveToRegistry(GetEntryKey(entryName));
}

void TDBLogonOption::LoadFromIni(const QString& fileName, const QString& section) {
  TLogonOption::LoadFromIni(fileName, section);
  // The path is made absolute before reading; SaveToIni writes to the name exactly as given.
  const TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  UseUnicode = BoolToTrueFalse(ini.ReadBool(section, QStringLiteral("UseUnicode"), false));
  UseSSH = ini.ReadBool(section, QStringLiteral("UseSSH"), false);
  if (UseSSH) SSHOption->LoadFromIni(fileName, section);
}

void TDBLogonOption::SaveToIni(const QString& fileName, const QString& section) {
  TLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteBool(section, QStringLiteral("UseUnicode"), TextToBool(UseUnicode, false));
  ini.WriteBool(section, QStringLiteral("UseSSH"), UseSSH);
  // For the reader of the file; never read back.
  ini.WriteString(section, QStringLiteral("DBType"), GetDBTypeName());
  if (UseSSH) SSHOption->SaveToIni(fileName, section);
}

QString TDBLogonOption::GetDescription() const {
  return QStringLiteral("DBType: %1, UseSSH: %2, UseUnicode: %3").arg(GetDBTypeName(), BoolToText(UseSSH), UseUnicode);
}

void TDBLogonOption::CaptureFrom(const TDAConnection& connection, const TSSHConnection& tunnel) {
  // UseSSH follows the tunnel's live forwarding state, not the stored setting.
  UseSSH = tunnel.IsForwarding();
  SSHOption->AssignFrom(tunnel);
  LoadFromConnection(connection);
}

void TDBLogonOption::ApplyTo(TDAConnection& connection, TSSHConnection& tunnel) const {
  SSHOption->AssignTo(tunnel);
  ApplyToConnection(connection);
}

void TDBLogonOption::ConnectionCreated(TDAConnection&) {}

void TDBLogonOption::AfterLogon(TDAConnection&) {}

TSecurityAdvice TDBLogonOption::CmdLineAdvice() const { return TSecurityAdvice::Dialog(); }

TSecurityAdvice TDBLogonOption::IniAdvice(const QString&, const QString&) const { return TSecurityAdvice::Dialog(); }

// Example: user "sa", server "db1", port 1433 and no database build "sa@db1:1433:", and the chop
// gives "sa@db1:1433". A name with only a user stays "sa@", because only a trailing ':' is
// removed.
QString TDBLogonOption::GetConnectionName(const TDAConnection& connection) const {
  QString name;
  if (!connection.Username().isEmpty()) name += connection.Username() + QLatin1Char('@');
  if (!connection.Server().isEmpty()) name += connection.Server() + QLatin1Char(':');
  if (connection.Port() > 0) name += QString::number(connection.Port()) + QLatin1Char(':');
  if (!connection.Database().isEmpty()) name += connection.Database();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name;
}
