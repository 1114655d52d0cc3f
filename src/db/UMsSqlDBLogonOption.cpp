#include "db/UMsSqlDBLogonOption.h"

#include "base/UIniFile.h"
#include "base/URttiUtil.h"
#include "base/UMyIniFile.h"
#include "base/URegistry.h"
#include "db/UDAConnection.h"

#include <QFileInfo>

namespace {

// A logon key and the field it fills.
struct TCmdLineKey {
  TCmdLineParameter Parameter;
  QString TMsSqlDBLogonOption::*Field;
  bool LowerKeyValue = false;  // the key's value (not an alias's) in lower case
};

// The logon keys of the command line, one row each: read in this order,
// written in this order by GetCmdLineParams, listed in this order by --help.
const QList<TCmdLineKey>& CmdLineKeyFields() {
  using O = TMsSqlDBLogonOption;
  static const QList<TCmdLineKey> keys = {
      {{"mssql_username", {"username"}, "USER", "SQL login", true}, &O::Username},
      {{"mssql_password", {"password"}, "PASSWORD", "its password", true, true}, &O::Password},
      {{"mssql_server", {"server"}, "HOST", "SQL Server host, host\\instance", true}, &O::Server},
      {{"mssql_port", {"port"}, "PORT", "TCP port, default 1433", true}, &O::Port},
      {{"mssql_database", {"database"}, "NAME", "database to open", true}, &O::Database},
      {{"mssql_auth", {"auth"}, "AUTH", "\"server\" for a SQL login, else\nWindows authentication", true},
       &O::Authentication,
       true},
  };
  return keys;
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

const QList<TCmdLineParameter>& TMsSqlDBLogonOption::CmdLineKeys() {
  static const QList<TCmdLineParameter> parameters = [] {
    QList<TCmdLineParameter> list;
    for (const TCmdLineKey& key : CmdLineKeyFields()) list.append(key.Parameter);
    return list;
  }();
  return parameters;
}

void TMsSqlDBLogonOption::LoadFromCmdLine(const QStringList& params) {
  for (const TCmdLineKey& key : CmdLineKeyFields()) {
    QString value = CmdLineValue(params, key.Parameter.Name);
    if (key.LowerKeyValue)
      for (QChar& c : value)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    this->*key.Field = value.isEmpty() ? CmdLineValue(params, key.Parameter) : value;
  }
}

QString TMsSqlDBLogonOption::GetCmdLineParams(bool showSecrets) const {
  QString text;
  for (const TCmdLineKey& key : CmdLineKeyFields()) {
    const QString value = key.Parameter.Secret && !showSecrets ? QStringLiteral("******") : this->*key.Field;
    text += QLatin1Char(' ') + key.Parameter.Name + QStringLiteral("=\"") + value + QLatin1Char('"');
  }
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
