/*
 * Reads and writes a SQL Server logon (server, port, database, authentication, ODBC driver,
 * username and connection security) between the settings store, INI task files, the command line
 * and a live TDAConnection. One static table of command-line keys drives LoadFromCmdLine,
 * GetCmdLineParams and CmdLineKeys. Rows with a field pointer fill that member directly, while the
 * four security rows go through Security. Each Load and Save method first calls its TDBLogonOption
 * counterpart and then handles its own values. ReadSecurity serves both the store and the INI
 * loader, so the two treat missing security values the same way.
 */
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
  // The member this key's value fills. It is null for the security keys, which is how
  // LoadFromCmdLine skips them and how GetCmdLineParams tells them apart.
  QString TMsSqlDBLogonOption::*Field = nullptr;
  bool LowerKeyValue = false;  // the key's value (not an alias's) in lower case
};

// The logon keys of the command line, one row each: read in this order,
// written in this order by GetCmdLineParams, listed in this order by --help.
// The security keys have no plain field: LoadFromCmdLine and
// GetCmdLineParams turn them into and out of Security.
const QList<TCmdLineKey>& CmdLineKeyFields() {
  using O = TMsSqlDBLogonOption;
  // Built on the first call and kept afterwards, so the row addresses stay fixed. GetCmdLineParams
  // relies on this when it compares rows with kEncryption and the other security references.
  static const QList<TCmdLineKey> keys = {
      {{"mssql_username", {"username"}, "USER", "SQL login", true}, &O::Username},
      {{"mssql_password", {"password"}, "PASSWORD", "its password", true, true}, &O::Password},
      {{"mssql_server", {"server"}, "HOST", "SQL Server host, host\\instance", true}, &O::Server},
      {{"mssql_port", {"port"}, "PORT", "TCP port, default 1433", true}, &O::Port},
      {{"mssql_database", {"database"}, "NAME", "database to open", true}, &O::Database},
      {{"mssql_auth", {"auth"}, "AUTH", "\"server\" for a SQL login, else\nWindows authentication", true},
       &O::Authentication,
       true},
      {{"mssql_driver",
        {"driver"},
        "NAME",
        "ODBC driver as unixODBC lists it,\ndefault FreeTDS; also \"ODBC Driver 18\nfor SQL Server\" and the like",
        true},
       &O::Driver},
      {{"mssql_encryption",
        {"encryption"},
        "MODE",
        "Optional (encrypt when the server\noffers it), Mandatory, or Strict\n(TDS 8; not with FreeTDS 1.3)",
        true}},
      {{"mssql_trust_server_certificate",
        {"trust_cert"},
        "yes|no",
        "accept the server's certificate\nunchecked; only for a server you know",
        true}},
      {{"mssql_ca_file",
        {"ca_file"},
        "FILE",
        "CAs to check the certificate against,\ndefault the system's store",
        true}},
      {{"mssql_cert_host", {"cert_host"}, "NAME", "name the certificate must carry,\ndefault the server name", true}},
  };
  return keys;
}

// Searches the table linearly by primary name. The name must be in the table, since falling out of
// the loop is marked unreachable.
const TCmdLineParameter& KeyNamed(const char* name) {
  for (const TCmdLineKey& key : CmdLineKeyFields())
    if (key.Parameter.Name == QLatin1String(name)) return key.Parameter;
  Q_UNREACHABLE();
}

// Each reference is bound once to a row of the one static table, so comparing addresses with it
// identifies that row.
const TCmdLineParameter& kEncryption = KeyNamed("mssql_encryption");
const TCmdLineParameter& kTrustCertificate = KeyNamed("mssql_trust_server_certificate");
const TCmdLineParameter& kCAFile = KeyNamed("mssql_ca_file");
const TCmdLineParameter& kCertHost = KeyNamed("mssql_cert_host");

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
  // The reads are joined with "|" and not "||", so all four run and fill their texts even after
  // one has been found.
  const bool any = read(kStoreEncryption, encryption) | read(kStoreTrust, trust) | read(kStoreCAFile, caFile) |
                   read(kStoreCertHost, certHost);
  if (!any) return TConnectionSecurity::Unchecked();
  TConnectionSecurity security;
  // Once any value is present, a missing one stays as empty text. The parse results are not
  // checked here, whereas LoadFromCmdLine throws on them.
  TConnectionSecurity::ParseEncryption(encryption, security.Encryption);
  TConnectionSecurity::ParseBool(trust, security.TrustServerCertificate);
  security.CAFile = caFile;
  security.HostNameInCertificate = certHost;
  return security;
}

// Text that is not an integer falls back to 1433: "" or "abc" give 1433, "1500" gives 1500 and "0"
// gives 0.
int PortNumber(const QString& text) {
  bool ok = false;
  const int port = text.toInt(&ok);
  return ok ? port : 1433;
}

}  // namespace

// Either the SqlServerAuthentication text or the command line's "server" counts, in any letter
// case. Every other value, empty included, means Windows authentication.
bool TMsSqlDBLogonOption::IsSqlServerAuthentication() const {
  return Authentication.compare(SqlServerAuthentication, Qt::CaseInsensitive) == 0 ||
         Authentication.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0;
}

bool TMsSqlDBLogonOption::Validate() {
  // Reports only the first missing field, checked in the order server, database, authentication.
  // Port, username and driver are not required.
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
  // When the entry key cannot be opened, the fields keep their previous values. Port has no
  // default here: an empty stored port stays empty, and ApplyToConnection turns it into 1433
  // through PortNumber.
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
  // This compares exactly, unlike IsSqlServerAuthentication, so "server" or another letter case
  // takes this branch. It runs after the base save, so these blanks replace whatever the base save
  // wrote under the same names.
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
  // The path is made absolute first, so a relative task-file name resolves against the current
  // directory.
  const TMyIniFile ini(QFileInfo(fileName).absoluteFilePath());
  Server = ini.ReadString(section, QStringLiteral("Server"), QString());
  // A missing Port reads as DefaultPort here, unlike in the settings store.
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
  // Username is written whatever the authentication, unlike in SaveToRegistry.
  ini.WriteString(section, QStringLiteral("Username"), Username);
  ini.WriteString(section, QStringLiteral("Database"), Database);
  ini.WriteString(section, kStoreDriver, Driver);
  ini.WriteString(section, kStoreEncryption, TConnectionSecurity::EncryptionName(Security.Encryption));
  ini.WriteString(section, kStoreTrust, Security.TrustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
  ini.WriteString(section, kStoreCAFile, Security.CAFile);
  ini.WriteString(section, kStoreCertHost, Security.HostNameInCertificate);
}

const QList<TCmdLineParameter>& TMsSqlDBLogonOption::CmdLineKeys() {
  // Copied once from the key table, in its order; later calls return the same list.
  static const QList<TCmdLineParameter> parameters = [] {
    QList<TCmdLineParameter> list;
    for (const TCmdLineKey& key : CmdLineKeyFields()) list.append(key.Parameter);
    return list;
  }();
  return parameters;
}

void TMsSqlDBLogonOption::LoadFromCmdLine(const QStringList& params) {
  for (const TCmdLineKey& key : CmdLineKeyFields()) {
    if (!key.Field) continue;
    // The primary name is looked up first, and only its value is lowered, for ASCII A to Z only.
    // When that value is empty, the lookup by the whole parameter is used as given.
    // "mssql_auth=Server" stores "server" and "auth=Server" stores "Server", and
    // IsSqlServerAuthentication accepts both.
    QString value = CmdLineValue(params, key.Parameter.Name);
    if (key.LowerKeyValue)
      for (QChar& c : value)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    // Every field with a pointer is assigned on each call, even when both lookups give empty text.
    this->*key.Field = value.isEmpty() ? CmdLineValue(params, key.Parameter) : value;
  }
  const QString encryption = CmdLineValue(params, kEncryption);
  const QString trust = CmdLineValue(params, kTrustCertificate);
  const QString caFile = CmdLineValue(params, kCAFile);
  const QString certHost = CmdLineValue(params, kCertHost);
  // A command line is a new logon: Mandatory with the certificate checked
  // unless it says otherwise.
  Security = TConnectionSecurity();
  if (!encryption.isEmpty() && !TConnectionSecurity::ParseEncryption(encryption, Security.Encryption))
    throw Exception(
        QStringLiteral("Invalid %1 \"%2\": give Optional, Mandatory or Strict").arg(kEncryption.Name, encryption));
  if (!trust.isEmpty() && !TConnectionSecurity::ParseBool(trust, Security.TrustServerCertificate))
    throw Exception(QStringLiteral("Invalid %1 \"%2\": give yes or no").arg(kTrustCertificate.Name, trust));
  Security.CAFile = caFile;
  Security.HostNameInCertificate = certHost;
}

TSecurityAdvice TMsSqlDBLogonOption::CmdLineAdvice() const {
  // Prefers a key's first alias, so the encryption hint reads "encryption=optional".
  auto shortName = [](const TCmdLineParameter& key) { return key.Aliases.isEmpty() ? key.Name : key.Aliases.first(); };
  // Four texts in the order encryption, trust, CA file, certificate host, the same order IniAdvice
  // uses.
  return {QStringLiteral("give %1=optional").arg(shortName(kEncryption)),
          QStringLiteral("give %1=yes").arg(shortName(kTrustCertificate)),
          QStringLiteral("Give %1=FILE, the CA file that issued it").arg(shortName(kCAFile)),
          QStringLiteral("give %1=NAME").arg(shortName(kCertHost))};
}

TSecurityAdvice TMsSqlDBLogonOption::IniAdvice(const QString& fileName, const QString& section) const {
  // Only the file's name goes into the hint, not its path; the trust hint alone says "there"
  // instead of repeating the location.
  const QString where = QStringLiteral(" in the [%1] section of %2").arg(section, QFileInfo(fileName).fileName());
  return {QStringLiteral("set %1=Optional").arg(kStoreEncryption) + where,
          QStringLiteral("set %1=yes there").arg(kStoreTrust),
          QStringLiteral("Set %1=").arg(kStoreCAFile) + where + QStringLiteral(" to the CA file that issued it"),
          QStringLiteral("set %1=NAME").arg(kStoreCertHost) + where};
}

QString TMsSqlDBLogonOption::GetCmdLineParams(bool showSecrets) const {
  QString text;
  // Every key is written in table order, empty values included, for example ' mssql_username="sa"
  // mssql_password="******" ...'.
  for (const TCmdLineKey& key : CmdLineKeyFields()) {
    QString value;
    // Only rows flagged Secret are masked; the security rows have no field and are told apart by
    // address.
    if (key.Field)
      value = key.Parameter.Secret && !showSecrets ? QStringLiteral("******") : this->*key.Field;
    else if (&key.Parameter == &kEncryption)
      value = TConnectionSecurity::EncryptionName(Security.Encryption);
    else if (&key.Parameter == &kTrustCertificate)
      value = Security.TrustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no");
    else if (&key.Parameter == &kCAFile)
      value = Security.CAFile;
    else if (&key.Parameter == &kCertHost)
      value = Security.HostNameInCertificate;
    text += QLatin1Char(' ') + key.Parameter.Name + QStringLiteral("=\"") + value + QLatin1Char('"');
  }
  return text;
}

void TMsSqlDBLogonOption::LoadFromConnection(const TDAConnection& connection) {
  Username = connection.Username();
  Password = connection.Password();
  Server = connection.Server();
  Database = connection.Database();
  // Port 0 on the connection becomes DefaultPort. The default driver is stored as empty, which
  // ApplyToConnection maps back, so a load followed by an apply leaves the driver unchanged.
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
  // Clears any tunnelled server set on the connection before.
  connection.SetTunnelledServer(QString());
  // With Windows authentication no credentials are sent: the connection's username and password
  // are cleared, while this object keeps its own.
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
