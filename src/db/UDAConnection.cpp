#include "db/UDAConnection.h"

#include "db/UDAQuery.h"
#include "db/UTlsProbe.h"

#include <sql.h>
#include <sqlext.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// Connection-string values are wrapped in braces when they hold a ";" or
// start with "{" or a blank. FreeTDS ends a braced value at the first "}"
// (it knows no "}}" escape), so a "}" is sent unbraced where it can be, and a
// value that needs braces and holds a "}" is refused with a clear message
// rather than sent cut. Other drivers take the standard "}}" escape.
QString ConnValue(const QString& key, const QString& value, bool freeTds) {
  const bool needsBraces = value.contains(QLatin1Char(';')) || value.startsWith(QLatin1Char('{')) ||
                           value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
  if (!needsBraces) return value;
  if (value.contains(QLatin1Char('}'))) {
    if (freeTds)
      throw EDatabaseError(QStringLiteral("The %1 value holds both \";\" and \"}\", which the FreeTDS driver "
                                          "can not take in a connection string")
                               .arg(key));
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
  }
  return QLatin1Char('{') + value + QLatin1Char('}');
}

// The FreeTDS 1.3 driver reads "ca file" and "check certificate hostname"
// from freetds.conf only, not from a connection string. Connections that
// need them get a section of a private freetds.conf (in a folder only this
// user can read, removed at exit) that FREETDSCONF points the driver to;
// the connection string names the section. The user's own file, if
// FREETDSCONF named one, is copied in first so its sections still work.
class TFreeTdsConf {
public:
  static TFreeTdsConf& Instance() {
    static TFreeTdsConf conf;
    return conf;
  }
  // The section name for these settings, written before it is returned.
  QString Section(const QMap<QString, QString>& settings) {
    QString body;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
      if (it.value().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char('\r')))
        throw EDatabaseError(QStringLiteral("The %1 value holds a line break").arg(it.key()));
      body += QStringLiteral("\t%1 = %2\n").arg(it.key(), it.value());
    }
    const QString name =
        QStringLiteral("corvalen-") +
        QString::fromLatin1(QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FDir.isValid()) throw EDatabaseError(QStringLiteral("Can not create a folder for the FreeTDS settings"));
    if (!FSections.contains(name)) {
      FSections.insert(name, body);
      // Written whole and renamed into place: a driver reading it meanwhile
      // in another thread sees the old file or the new one, never half.
      QSaveFile file(FPath);
      file.open(QIODevice::WriteOnly);
      file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      file.write(FUserConf);
      for (auto it = FSections.cbegin(); it != FSections.cend(); ++it)
        file.write(QStringLiteral("\n[%1]\n%2").arg(it.key(), it.value()).toUtf8());
      if (!file.commit()) throw EDatabaseError(QStringLiteral("Can not write the FreeTDS settings file %1").arg(FPath));
      if (!FEnvironmentSet) {
        ::setenv("FREETDSCONF", QFile::encodeName(FPath).constData(), 1);
        FEnvironmentSet = true;
      }
    }
    return name;
  }

private:
  TFreeTdsConf() {
    FPath = FDir.filePath(QStringLiteral("freetds.conf"));
    if (const char* own = std::getenv("FREETDSCONF"); own && *own) {
      QFile file(QFile::decodeName(own));
      if (file.open(QIODevice::ReadOnly)) FUserConf = file.readAll() + '\n';
    }
  }
  std::mutex FMutex;
  QTemporaryDir FDir;
  QString FPath;
  QByteArray FUserConf;
  QMap<QString, QString> FSections;
  bool FEnvironmentSet = false;
};

const QString kCaFile = QStringLiteral("ca file");
const QString kCheckHostname = QStringLiteral("check certificate hostname");

// Empty when the user holds a Kerberos ticket; else what to do about it.
QString MissingKerberosTicket() {
  QProcess klist;
  klist.start(QStringLiteral("klist"), {QStringLiteral("-s")});
  if (!klist.waitForStarted(3000))
    return QStringLiteral(
        "there is no Kerberos ticket: run kinit (Kerberos' tools, package krb5-user, are not "
        "installed)");
  klist.waitForFinished(5000);
  if (klist.exitStatus() == QProcess::NormalExit && klist.exitCode() == 0) return {};
  return QStringLiteral("there is no Kerberos ticket: run kinit (then klist shows the ticket)");
}

QString QuoteIdentifier(const QString& name) {
  QString escaped = name;
  escaped.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return QLatin1Char('[') + escaped + QLatin1Char(']');
}

}  // namespace

TDAConnection::TDAConnection() { FSpecificOptions[QStringLiteral("Authentication")] = QStringLiteral("auServer"); }

TDAConnection::~TDAConnection() {
  try {
    Close();
  } catch (...) {
    // a failing disconnect must not escape a destructor
  }
}

bool TDAConnection::IsWindowsAuthentication() const {
  return SpecificOption(QStringLiteral("Authentication")).compare(QLatin1String("auWindows"), Qt::CaseInsensitive) == 0;
}

bool TDAConnection::Connected() const { return FConnected; }

bool TDAConnection::UsesFreeTds() const { return TConnectionSecurity::IsFreeTds(FDriverName); }

QString TDAConnection::HostAndPort() const {
  return FServer + QLatin1Char(':') + QString::number(FPort > 0 ? FPort : DefaultPort);
}

QString TDAConnection::FreeTdsEncryption() const {
  return FSecurity.Encryption == TEncryption::Optional ? QStringLiteral("request") : QStringLiteral("require");
}

QString TDAConnection::ConnectionString(bool withSecrets, const QString& freeTdsSection) const {
  QStringList parts;
  parts << QStringLiteral("DRIVER={%1}").arg(FDriverName);
  const bool freeTds = UsesFreeTds();
  if (!freeTdsSection.isEmpty()) {
    parts << QStringLiteral("SERVERNAME=") + freeTdsSection;
  } else if (freeTds) {
    parts << QStringLiteral("SERVER=") + ConnValue(QStringLiteral("SERVER"), FServer, true);
    if (FPort > 0) parts << QStringLiteral("PORT=%1").arg(FPort);
  } else {
    // Microsoft's driver takes the port after a comma.
    parts << QStringLiteral("SERVER=") +
                 ConnValue(QStringLiteral("SERVER"),
                           FPort > 0 ? FServer + QLatin1Char(',') + QString::number(FPort) : FServer, false);
  }
  if (!FDatabase.isEmpty())
    parts << QStringLiteral("DATABASE=") + ConnValue(QStringLiteral("DATABASE"), FDatabase, freeTds);
  if (IsWindowsAuthentication()) {
    parts << QStringLiteral("Trusted_Connection=Yes");
  } else {
    parts << QStringLiteral("UID=") + ConnValue(QStringLiteral("user name"), FUsername, freeTds);
    parts << QStringLiteral("PWD=") +
                 (withSecrets ? ConnValue(QStringLiteral("password"), FPassword, freeTds) : QStringLiteral("***"));
  }
  // Encryption and certificate checks, in the keys each driver takes.
  if (!freeTdsSection.isEmpty()) {
    // In the section: encryption, ca file, check certificate hostname.
  } else if (freeTds) {
    parts << QStringLiteral("encryption=") + FreeTdsEncryption();
    if (!FSecurity.TrustServerCertificate) {
      parts << kCaFile + QLatin1Char('=') +
                   ConnValue(kCaFile, FSecurity.CAFile.isEmpty() ? QStringLiteral("system") : FSecurity.CAFile, true);
      parts << kCheckHostname + (ChecksNameApart() ? QStringLiteral("=no") : QStringLiteral("=yes"));
    }
  } else {
    const QString encrypt = FSecurity.Encryption == TEncryption::Optional    ? QStringLiteral("no")
                            : FSecurity.Encryption == TEncryption::Mandatory ? QStringLiteral("yes")
                                                                             : QStringLiteral("strict");
    parts << QStringLiteral("Encrypt=") + encrypt;
    parts << QStringLiteral("TrustServerCertificate=") +
                 (FSecurity.TrustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!FSecurity.TrustServerCertificate) {
      const QString host = CertificateHost();
      if (host.compare(ServerHost(), Qt::CaseInsensitive) != 0)
        parts << QStringLiteral("HostNameInCertificate=") +
                     ConnValue(QStringLiteral("HostNameInCertificate"), host, false);
      if (FSecurity.Encryption == TEncryption::Strict && !FSecurity.CAFile.isEmpty())
        parts << QStringLiteral("ServerCertificate=") +
                     ConnValue(QStringLiteral("ServerCertificate"), FSecurity.CAFile, false);
    }
  }
  QMap<QString, QString> attributes = FDriverAttributes;
  if (freeTds) {
    auto hasKey = [&](const QString& key) {
      for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) return true;
      return false;
    };
    if (!hasKey(QStringLiteral("TDS_Version"))) attributes[QStringLiteral("TDS_Version")] = QStringLiteral("7.4");
    if (!hasKey(QStringLiteral("ClientCharset"))) attributes[QStringLiteral("ClientCharset")] = QStringLiteral("UTF-8");
    // FreeTDS takes the packet size from here only: it ignores the ODBC
    // attribute that other drivers read.
    if (FPacketSize > 0 && !hasKey(QStringLiteral("PacketSize")))
      attributes[QStringLiteral("PacketSize")] = QString::number(FPacketSize);
  }
  for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
    parts << it.key() + QLatin1Char('=') + ConnValue(it.key(), it.value(), freeTds);
  return parts.join(QLatin1Char(';'));
}

QString TDAConnection::DisplayConnectionString() const { return ConnectionString(false); }

QString TDAConnection::ServerHost() const { return FServer.section(QLatin1Char('\\'), 0, 0); }

QString TDAConnection::CertificateHost() const {
  if (!FSecurity.HostNameInCertificate.isEmpty()) return FSecurity.HostNameInCertificate;
  return FTunnelledServer.isEmpty() ? ServerHost() : FTunnelledServer;
}

bool TDAConnection::ChecksNameApart() const {
  return UsesFreeTds() && !FSecurity.TrustServerCertificate &&
         CertificateHost().compare(ServerHost(), Qt::CaseInsensitive) != 0;
}

void TDAConnection::FailOpen(const EDatabaseError& error) const {
  const QString where = QStringLiteral("Can not connect to SQL Server at %1").arg(HostAndPort());
  QString reason = error.DriverMessage().isEmpty() ? error.Message() : error.DriverMessage();
  // Drivers say little more than "connection failed" when TLS goes wrong;
  // a look at the server's TLS tells which check refused it.
  const bool tlsInPlay = FSecurity.Encryption == TEncryption::Mandatory || !FSecurity.TrustServerCertificate;
  if (tlsInPlay && FSecurity.Encryption != TEncryption::Strict) {
    // The driver has waited its login timeout already: this look is short.
    const TTlsProbe::TReport probe =
        TTlsProbe::Run(ServerHost(), FPort > 0 ? FPort : DefaultPort, FSecurity.CAFile, CertificateHost(),
                       std::min(FLoginTimeout > 0 ? FLoginTimeout : 5, 5));
    switch (probe.Result) {
      case TTlsProbe::TResult::NoTls:
        if (FSecurity.Encryption == TEncryption::Mandatory)
          reason = QStringLiteral(
                       "The server does not offer encryption, and this logon requires it (Encryption: Mandatory). "
                       "The password would cross the network in clear text; %1 only on a network you trust.")
                       .arg(FAdvice.AllowClearText);
        break;
      case TTlsProbe::TResult::Untrusted:
        if (!FSecurity.TrustServerCertificate)
          reason = QStringLiteral(
                       "The server's certificate is not trusted: %1 (%2). %3, or %4. Trust it only for a "
                       "server you know.")
                       .arg(probe.Detail, probe.Subject, FAdvice.GiveCAFile, FAdvice.TrustCertificate);
        break;
      case TTlsProbe::TResult::NameMismatch:
        if (!FSecurity.TrustServerCertificate)
          reason = QStringLiteral(
                       "The server's certificate is issued for %1, not for %2. If that is the server's name, "
                       "connect by it or %3.")
                       .arg(probe.Names, CertificateHost(), FAdvice.GiveCertHost);
        break;
      default: break;
    }
  }
  if (IsWindowsAuthentication()) {
    if (const QString missing = MissingKerberosTicket(); !missing.isEmpty())
      reason = QStringLiteral("Windows authentication on Linux goes through the driver's Kerberos, and ") + missing +
               QStringLiteral(" and connect again.");
    else
      reason = QStringLiteral("with Windows authentication (driver %1): ").arg(FDriverName) + reason;
  }
  throw EDatabaseError(where + QStringLiteral(": ") + reason, error.SqlState(), error.NativeError(),
                       error.DriverMessage());
}

void TDAConnection::Open() {
  if (FConnected) return;
  if (FServer.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("Can not connect: no server given"));
  odbc::THandle dbc(SQL_HANDLE_DBC, odbc::Environment());
  if (FLoginTimeout > 0) {
    odbc::Check(SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FLoginTimeout)), 0),
                dbc);
    // No SQL_ATTR_CONNECTION_TIMEOUT: it would also limit every later
    // request, and a long LOB transfer or query must not time out.
  }
  if (FPacketSize > 0 && !UsesFreeTds())
    odbc::Check(SQLSetConnectAttr(dbc.Get(), SQL_ATTR_PACKET_SIZE,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FPacketSize)), 0),
                dbc);
  const QString unsupported = FSecurity.Unsupported(FDriverName);
  if (!unsupported.isEmpty())
    throw EDatabaseError(QStringLiteral("Can not connect to SQL Server at %1: %2").arg(HostAndPort(), unsupported));
  const QStringList installed = TConnectionSecurity::InstalledDrivers();
  // A driver may also be named by its library's path, as ODBC allows.
  if (!installed.contains(FDriverName, Qt::CaseInsensitive) &&
      !(QFileInfo(FDriverName).isAbsolute() && QFileInfo::exists(FDriverName)))
    throw EDatabaseError(
        QStringLiteral("Can not connect to SQL Server at %1: the ODBC driver \"%2\" is not installed (installed: %3)")
            .arg(HostAndPort(), FDriverName,
                 installed.isEmpty() ? QStringLiteral("no SQL Server driver") : installed.join(QStringLiteral(", "))));
  if (ChecksNameApart()) {
    // FreeTDS will check the chain only; the name is checked here first.
    const TTlsProbe::TReport probe = TTlsProbe::Run(ServerHost(), FPort > 0 ? FPort : DefaultPort, FSecurity.CAFile,
                                                    CertificateHost(), FLoginTimeout);
    if (probe.Result != TTlsProbe::TResult::Verified &&
        !(probe.Result == TTlsProbe::TResult::NoTls && FSecurity.Encryption == TEncryption::Optional))
      FailOpen(EDatabaseError(probe.Detail));
  }
  QString section;
  if (UsesFreeTds() && !FSecurity.TrustServerCertificate) {
    // Server, port and the certificate checks go to a freetds.conf section.
    QMap<QString, QString> settings;
    // A named instance is "host\instance" in a connection string, but two
    // keys in freetds.conf.
    const qsizetype backslash = FServer.indexOf(QLatin1Char('\\'));
    settings.insert(QStringLiteral("host"), backslash < 0 ? FServer : FServer.left(backslash));
    if (backslash >= 0) settings.insert(QStringLiteral("instance"), FServer.mid(backslash + 1));
    settings.insert(QStringLiteral("port"), QString::number(FPort > 0 ? FPort : DefaultPort));
    settings.insert(QStringLiteral("encryption"), FreeTdsEncryption());
    settings.insert(kCaFile, FSecurity.CAFile.isEmpty() ? QStringLiteral("system") : FSecurity.CAFile);
    settings.insert(kCheckHostname, ChecksNameApart() ? QStringLiteral("no") : QStringLiteral("yes"));
    section = TFreeTdsConf::Instance().Section(settings);
  }
  const QString text = ConnectionString(true, section);
  const std::u16string connStr = text.toStdU16String();
  SQLWCHAR outStr[1024];
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnectW(
      dbc.Get(), nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(connStr.c_str())),
      SQLSMALLINT(connStr.size()), outStr, SQLSMALLINT(std::size(outStr)), &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) FailOpen(odbc::Diagnose(SQL_HANDLE_DBC, dbc.Get()));
  FDbc = std::move(dbc);
  FConnected = true;
  SQLUINTEGER extensions = 0;
  FReadsAnyOrder =
      SQL_SUCCEEDED(SQLGetInfo(FDbc.Get(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)) &&
      (extensions & SQL_GD_ANY_ORDER) != 0;
  try {
    // The FreeTDS driver sends no TEXTSIZE; the server would then cut text
    // and image values in results to 4096 bytes.
    ExecSQL(QStringLiteral("SET TEXTSIZE 2147483647"));
  } catch (...) {
    Close();
    throw;
  }
}

void TDAConnection::Close() {
  if (!FDbc) {
    FConnected = false;
    return;
  }
  if (FConnected) SQLDisconnect(FDbc.Get());
  FBusyQuery = nullptr;
  FDbc.Reset();
  FConnected = false;
}

void TDAConnection::AssignSettings(const TDAConnection& source) {
  if (&source == this) return;
  Close();
  FProviderName = source.FProviderName;
  FServer = source.FServer;
  FPort = source.FPort;
  FDatabase = source.FDatabase;
  FUsername = source.FUsername;
  FPassword = source.FPassword;
  FSpecificOptions = source.FSpecificOptions;
  FLoginTimeout = source.FLoginTimeout;
  FPacketSize = source.FPacketSize;
  FDriverName = source.FDriverName;
  FDriverAttributes = source.FDriverAttributes;
  FSecurity = source.FSecurity;
  FTunnelledServer = source.FTunnelledServer;
}

void TDAConnection::SetDatabase(const QString& database) {
  if (FConnected && database.compare(FDatabase, Qt::CaseInsensitive) != 0 && !database.isEmpty())
    ExecSQL(QStringLiteral("USE ") + QuoteIdentifier(database));
  FDatabase = database;
}

void TDAConnection::ExecSQL(const QString& sql) {
  TDAQuery query(this);
  query.SetParamCheck(false);
  query.SetSQL(sql);
  query.Execute();
}

QString TDAConnection::CurrentDatabase() {
  if (!FConnected) return FDatabase;
  TDAQuery query(this);
  query.SetSQL(QStringLiteral("SELECT DB_NAME()"));
  query.Open();
  return query.Eof() ? QString() : query.AsString(0);
}

QString TDAConnection::ServerVersionFull() {
  TDAQuery query(this);
  query.SetSQL(QStringLiteral("SELECT @@VERSION"));
  query.Open();
  return query.Eof() ? QString() : query.AsString(0);
}
