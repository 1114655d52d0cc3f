#include "db/UDAConnection.h"

#include "db/UDAQuery.h"

#include <sql.h>
#include <sqlext.h>

#include <QStringList>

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

bool TDAConnection::UsesFreeTds() const { return FDriverName.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive); }

QString TDAConnection::HostAndPort() const {
  return FServer + QLatin1Char(':') + QString::number(FPort > 0 ? FPort : DefaultPort);
}

QString TDAConnection::ConnectionString(bool withSecrets) const {
  QStringList parts;
  parts << QStringLiteral("DRIVER={%1}").arg(FDriverName);
  const bool freeTds = UsesFreeTds();
  if (freeTds) {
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
  const std::u16string connStr = ConnectionString(true).toStdU16String();
  SQLWCHAR outStr[1024];
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnectW(
      dbc.Get(), nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(connStr.c_str())),
      SQLSMALLINT(connStr.size()), outStr, SQLSMALLINT(std::size(outStr)), &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    EDatabaseError error = odbc::Diagnose(SQL_HANDLE_DBC, dbc.Get());
    QString context = QStringLiteral("Can not connect to SQL Server at %1").arg(HostAndPort());
    if (IsWindowsAuthentication())
      context += QStringLiteral(
                     " with Windows authentication (driver %1; integrated login needs a driver with "
                     "Kerberos support and a valid ticket)")
                     .arg(FDriverName);
    throw EDatabaseError(context + QStringLiteral(": ") + error.DriverMessage(), error.SqlState(), error.NativeError(),
                         error.DriverMessage());
  }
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
