#include "db/UMsSqlDBLogonOption.h"

#include "base/UIniFile.h"
#include "base/URttiUtil.h"
#include "base/UMyIniFile.h"
#include "base/URegistry.h"
#include "db/UDAConnection.h"

#include <QFileInfo>

namespace {

struct TCmdLineKey {
  const char* Key;
  const char* Alias;
};

// Table order is the order of reading and of GetCmdLineParams.
constexpr TCmdLineKey kUsername{"mssql_username", "username"};
constexpr TCmdLineKey kPassword{"mssql_password", "password"};
constexpr TCmdLineKey kServer{"mssql_server", "server"};
constexpr TCmdLineKey kPort{"mssql_port", "port"};
constexpr TCmdLineKey kDatabase{"mssql_database", "database"};
constexpr TCmdLineKey kAuth{"mssql_auth", "auth"};

QString CmdLineValue(const QStringList& params, const TCmdLineKey& key, bool lowerKeyValue = false) {
  QString value = TrimControl(ParamValue(params, QString::fromLatin1(key.Key)));
  if (lowerKeyValue)
    for (QChar& c : value)
      if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
  if (value.isEmpty()) value = TrimControl(ParamValue(params, QString::fromLatin1(key.Alias)));
  return value;
}

int PortNumber(const QString& text) {
  bool ok = false;
  const int port = text.toInt(&ok);
  return ok ? port : 1433;
}

}  // namespace

bool TMsSqlDBLogonOption::IsSqlServerAuthentication() const {
  return Authentication.compare(SqlServerAuthentication, Qt::CaseInsensitive) == 0 ||
         Authentication.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0;
}

bool TMsSqlDBLogonOption::Validate() {
  if (Server.isEmpty())
    ErrorMessage = QStringLiteral("Please choose Server.");
  else if (Database.isEmpty())
    ErrorMessage = QStringLiteral("Please choose Database.");
  else if (Authentication.isEmpty())
    ErrorMessage = QStringLiteral("Please choose Authentication.");
  else
    return true;
  return false;
}

void TMsSqlDBLogonOption::LoadFromRegistry(const QString& entryName) {
  TDBLogonOption::LoadFromRegistry(entryName);
  TRegistry reg;
  if (!reg.OpenKey(GetEntryKey(entryName), true)) return;
  Server = reg.ReadString(QStringLiteral("Server"));
  Port = reg.ReadString(QStringLiteral("Port"));
  Authentication = reg.ReadString(QStringLiteral("Authentication"));
  Username = reg.ReadString(QStringLiteral("Username"));
  Database = reg.ReadString(QStringLiteral("Database"));
}

void TMsSqlDBLogonOption::SaveToRegistry(const QString& entryName) {
  TDBLogonOption::SaveToRegistry(entryName);
  TRegistry reg;
  if (!reg.OpenKey(GetEntryKey(entryName), true)) return;
  reg.WriteString(QStringLiteral("Server"), Server);
  reg.WriteString(QStringLiteral("Port"), Port);
  reg.WriteString(QStringLiteral("Authentication"), Authentication);
  if (Authentication != SqlServerAuthentication) {
    // A Windows-authentication logon keeps no credentials.
    reg.WriteString(QStringLiteral("Username"), QString());
    reg.WriteString(QStringLiteral("Password"), QString());
    reg.WriteBool(QStringLiteral("Save Password"), false);
  } else {
    reg.WriteString(QStringLiteral("Username"), Username);
  }
  reg.WriteString(QStringLiteral("Database"), Database);
}

void TMsSqlDBLogonOption::LoadFromIni(const QString& fileName, const QString& section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  const TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Server = ini.ReadString(section, QStringLiteral("Server"), QString());
  Port = ini.ReadString(section, QStringLiteral("Port"), DefaultPort);
  Authentication = ini.ReadString(section, QStringLiteral("Authentication"), QString());
  Username = ini.ReadString(section, QStringLiteral("Username"), QString());
  Database = ini.ReadString(section, QStringLiteral("Database"), QString());
}

void TMsSqlDBLogonOption::SaveToIni(const QString& fileName, const QString& section) {
  TDBLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Server"), Server);
  ini.WriteString(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Authentication"), Authentication);
  ini.WriteString(section, QStringLiteral("Username"), Username);
  ini.WriteString(section, QStringLiteral("Database"), Database);
}

void TMsSqlDBLogonOption::LoadFromCmdLine(const QStringList& params) {
  Username = CmdLineValue(params, kUsername);
  Password = CmdLineValue(params, kPassword);
  Server = CmdLineValue(params, kServer);
  Port = CmdLineValue(params, kPort);
  Database = CmdLineValue(params, kDatabase);
  Authentication = CmdLineValue(params, kAuth, true);
}

QString TMsSqlDBLogonOption::GetCmdLineParams() const {
  QString text;
  const auto add = [&](const TCmdLineKey& key, const QString& value) {
    text += QLatin1Char(' ') + QString::fromLatin1(key.Key) + QStringLiteral("=\"") + value + QLatin1Char('"');
  };
  add(kUsername, Username);
  add(kPassword, Password);
  add(kServer, Server);
  add(kPort, Port);
  add(kDatabase, Database);
  add(kAuth, Authentication);
  return text;
}

void TMsSqlDBLogonOption::LoadFromConnection(const TDAConnection& connection) {
  Username = connection.Username();
  Password = connection.Password();
  Server = connection.Server();
  Database = connection.Database();
  Port = connection.Port() == 0 ? DefaultPort : QString::number(connection.Port());
  Authentication = connection.IsWindowsAuthentication() ? WindowsAuthentication : SqlServerAuthentication;
}

void TMsSqlDBLogonOption::ApplyToConnection(TDAConnection& connection) const {
  connection.SetServer(Server);
  connection.SetPort(PortNumber(Port));
  connection.SetDatabase(Database);
  if (IsSqlServerAuthentication()) {
    connection.SetSpecificOption(QStringLiteral("Authentication"), QStringLiteral("auServer"));
    connection.SetUsername(Username);
    connection.SetPassword(Password);
  } else {
    connection.SetSpecificOption(QStringLiteral("Authentication"), QStringLiteral("auWindows"));
    connection.SetUsername(QString());
    connection.SetPassword(QString());
  }
}
CORVALEN_REGISTER_CLASS(UMsSqlDBLogonOption, TMsSqlDBLogonOption, TDBLogonOption);
