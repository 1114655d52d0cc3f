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
constexpr TCmdLineKey kDriver{"mssql_driver", "driver"};
constexpr TCmdLineKey kEncryption{"mssql_encryption", "encryption"};
constexpr TCmdLineKey kTrustCertificate{"mssql_trust_server_certificate", "trust_cert"};
constexpr TCmdLineKey kCAFile{"mssql_ca_file", "ca_file"};
constexpr TCmdLineKey kCertHost{"mssql_cert_host", "cert_host"};

// Names of the security values in the settings store and the task files.
const QString kStoreDriver = QStringLiteral("Driver");
const QString kStoreEncryption = QStringLiteral("Encryption");
const QString kStoreTrust = QStringLiteral("TrustServerCertificate");
const QString kStoreCAFile = QStringLiteral("CAFile");
const QString kStoreCertHost = QStringLiteral("HostNameInCertificate");

// Reads the security values through read(name, &value) → found; none
// found means a logon from before they existed.
template <typename Read>
TConnectionSecurity ReadSecurity(Read read) {
  QString encryption, trust, caFile, certHost;
  const bool any = read(kStoreEncryption, encryption) | read(kStoreTrust, trust) | read(kStoreCAFile, caFile) |
                   read(kStoreCertHost, certHost);
  if (!any) return TConnectionSecurity::Unchecked();
  TConnectionSecurity security;
  TConnectionSecurity::ParseEncryption(encryption, security.Encryption);
  TConnectionSecurity::ParseBool(trust, security.TrustServerCertificate);
  security.CAFile = caFile;
  security.HostNameInCertificate = certHost;
  return security;
}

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
  Driver = reg.ReadString(kStoreDriver);
  Security = ReadSecurity([&](const QString& name, QString& value) {
    if (!reg.ValueExists(name)) return false;
    value = reg.ReadString(name);
    return true;
  });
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
  reg.WriteString(kStoreDriver, Driver);
  reg.WriteString(kStoreEncryption, TConnectionSecurity::EncryptionName(Security.Encryption));
  reg.WriteString(kStoreTrust, Security.TrustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
  reg.WriteString(kStoreCAFile, Security.CAFile);
  reg.WriteString(kStoreCertHost, Security.HostNameInCertificate);
}

void TMsSqlDBLogonOption::LoadFromIni(const QString& fileName, const QString& section) {
  TDBLogonOption::LoadFromIni(fileName, section);
  const TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Server = ini.ReadString(section, QStringLiteral("Server"), QString());
  Port = ini.ReadString(section, QStringLiteral("Port"), DefaultPort);
  Authentication = ini.ReadString(section, QStringLiteral("Authentication"), QString());
  Username = ini.ReadString(section, QStringLiteral("Username"), QString());
  Database = ini.ReadString(section, QStringLiteral("Database"), QString());
  Driver = ini.ReadString(section, kStoreDriver, QString());
  Security = ReadSecurity([&](const QString& name, QString& value) {
    if (!ini.ValueExists(section, name)) return false;
    value = ini.ReadString(section, name, QString());
    return true;
  });
}

void TMsSqlDBLogonOption::SaveToIni(const QString& fileName, const QString& section) {
  TDBLogonOption::SaveToIni(fileName, section);
  TIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Server"), Server);
  ini.WriteString(section, QStringLiteral("Port"), Port);
  ini.WriteString(section, QStringLiteral("Authentication"), Authentication);
  ini.WriteString(section, QStringLiteral("Username"), Username);
  ini.WriteString(section, QStringLiteral("Database"), Database);
  ini.WriteString(section, kStoreDriver, Driver);
  ini.WriteString(section, kStoreEncryption, TConnectionSecurity::EncryptionName(Security.Encryption));
  ini.WriteString(section, kStoreTrust, Security.TrustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
  ini.WriteString(section, kStoreCAFile, Security.CAFile);
  ini.WriteString(section, kStoreCertHost, Security.HostNameInCertificate);
}

void TMsSqlDBLogonOption::LoadFromCmdLine(const QStringList& params) {
  Username = CmdLineValue(params, kUsername);
  Password = CmdLineValue(params, kPassword);
  Server = CmdLineValue(params, kServer);
  Port = CmdLineValue(params, kPort);
  Database = CmdLineValue(params, kDatabase);
  Authentication = CmdLineValue(params, kAuth, true);
  Driver = CmdLineValue(params, kDriver);
  const QString encryption = CmdLineValue(params, kEncryption);
  const QString trust = CmdLineValue(params, kTrustCertificate);
  const QString caFile = CmdLineValue(params, kCAFile);
  const QString certHost = CmdLineValue(params, kCertHost);
  // A command line is a new logon: Mandatory with the certificate checked
  // unless it says otherwise.
  Security = TConnectionSecurity();
  if (!encryption.isEmpty() && !TConnectionSecurity::ParseEncryption(encryption, Security.Encryption))
    throw Exception(QStringLiteral("Invalid %1 \"%2\": give Optional, Mandatory or Strict")
                        .arg(QString::fromLatin1(kEncryption.Key), encryption));
  if (!trust.isEmpty() && !TConnectionSecurity::ParseBool(trust, Security.TrustServerCertificate))
    throw Exception(
        QStringLiteral("Invalid %1 \"%2\": give yes or no").arg(QString::fromLatin1(kTrustCertificate.Key), trust));
  Security.CAFile = caFile;
  Security.HostNameInCertificate = certHost;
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
  add(kDriver, Driver);
  add(kEncryption, TConnectionSecurity::EncryptionName(Security.Encryption));
  add(kTrustCertificate, Security.TrustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
  add(kCAFile, Security.CAFile);
  add(kCertHost, Security.HostNameInCertificate);
  return text;
}

void TMsSqlDBLogonOption::LoadFromConnection(const TDAConnection& connection) {
  Username = connection.Username();
  Password = connection.Password();
  Server = connection.Server();
  Database = connection.Database();
  Port = connection.Port() == 0 ? DefaultPort : QString::number(connection.Port());
  Authentication = connection.IsWindowsAuthentication() ? WindowsAuthentication : SqlServerAuthentication;
  Driver = connection.DriverName() == TDAConnection::DefaultDriverName() ? QString() : connection.DriverName();
  Security = connection.Security();
}

void TMsSqlDBLogonOption::ApplyToConnection(TDAConnection& connection) const {
  connection.SetServer(Server);
  connection.SetPort(PortNumber(Port));
  connection.SetDatabase(Database);
  connection.SetDriverName(Driver.isEmpty() ? TDAConnection::DefaultDriverName() : Driver);
  connection.SetSecurity(Security);
  connection.SetTunnelledServer(QString());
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
