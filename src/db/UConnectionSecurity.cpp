/*
 * Turns the connection's security settings into and out of words and checks them against an ODBC
 * driver. ParseEncryption, ParseBool and EncryptionName map the words the dialog, stores and
 * command line use. InstalledDrivers asks the unixODBC driver manager for SQL Server drivers.
 * IsFreeTds and MicrosoftDriverVersion classify a driver name, and EncryptionUnsupported and
 * Unsupported build on them to explain a refusal. Describe renders the settings as one line.
 */
#include "db/UConnectionSecurity.h"

#include <sql.h>
#include <sqlext.h>

#include <QRegularExpression>

#include "db/UDAError.h"

// Only Encryption and TrustServerCertificate differ from a default-built object; CAFile and
// HostNameInCertificate stay empty.
TConnectionSecurity TConnectionSecurity::Unchecked() {
  TConnectionSecurity security;
  security.Encryption = TEncryption::Optional;
  security.TrustServerCertificate = true;
  return security;
}

QString TConnectionSecurity::EncryptionName(TEncryption encryption) {
  switch (encryption) {
    case TEncryption::Optional: return QStringLiteral("Optional");
    case TEncryption::Mandatory: return QStringLiteral("Mandatory");
    case TEncryption::Strict: return QStringLiteral("Strict");
  }
  // Reached only when the enum holds a value outside its three enumerators; such a value is named
  // as the default, Mandatory.
  return QStringLiteral("Mandatory");
}

bool TConnectionSecurity::ParseEncryption(const QString& text, TEncryption& encryption) {
  // Trimmed and lower-cased first, so " Yes " gives Mandatory; on an unknown word the function
  // returns false and leaves encryption as it was.
  const QString word = text.trimmed().toLower();
  if (word == QLatin1String("optional") || word == QLatin1String("no") || word == QLatin1String("false") ||
      word == QLatin1String("request"))
    encryption = TEncryption::Optional;
  else if (word == QLatin1String("mandatory") || word == QLatin1String("yes") || word == QLatin1String("true") ||
           word == QLatin1String("require"))
    encryption = TEncryption::Mandatory;
  else if (word == QLatin1String("strict"))
    encryption = TEncryption::Strict;
  else
    return false;
  return true;
}

bool TConnectionSecurity::ParseBool(const QString& text, bool& value) {
  // As with ParseEncryption, an unrecognised word returns false without touching value.
  const QString word = text.trimmed().toLower();
  if (word == QLatin1String("yes") || word == QLatin1String("true") || word == QLatin1String("1") ||
      word == QLatin1String("on"))
    value = true;
  else if (word == QLatin1String("no") || word == QLatin1String("false") || word == QLatin1String("0") ||
           word == QLatin1String("off"))
    value = false;
  else
    return false;
  return true;
}

bool TConnectionSecurity::IsFreeTds(const QString& driver) {
  // By name, or by the library's path (libtdsodbc.so).
  return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
         driver.contains(QLatin1String("libtdsodbc"), Qt::CaseInsensitive);
}

int TConnectionSecurity::MicrosoftDriverVersion(const QString& driver) {
  // Anchored at both ends, so "odbc driver 18 for sql server" gives 18 but any extra text around
  // the name gives 0; the static pattern is compiled once.
  static const QRegularExpression pattern(QStringLiteral("^ODBC Driver (\\d+) for SQL Server$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(driver.trimmed());
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QStringList TConnectionSecurity::InstalledDrivers() {
  QStringList drivers;
  SQLHENV env = SQL_NULL_HENV;
  // Without an environment handle the list comes back empty rather than failing.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
  // The driver manager needs an ODBC version on the environment before it will enumerate.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[256];
  SQLCHAR attributes[1024];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // The first call uses SQL_FETCH_FIRST and later ones SQL_FETCH_NEXT; the loop ends when the
  // driver manager stops reporting success.
  while (SQL_SUCCEEDED(
      SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes, sizeof attributes, &attributesLength))) {
    direction = SQL_FETCH_NEXT;
    const QString driver = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (IsFreeTds(driver) || driver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive)) drivers << driver;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // The comparator only puts a FreeTDS name before a non-FreeTDS one, and stable_sort keeps the
  // driver manager's order inside each group.
  std::stable_sort(drivers.begin(), drivers.end(),
                   [](const QString& a, const QString& b) { return IsFreeTds(a) && !IsFreeTds(b); });
  return drivers;
}

QString TConnectionSecurity::EncryptionUnsupported(const QString& driver, TEncryption encryption) {
  // Only Strict is ever refused on encryption grounds.
  if (encryption != TEncryption::Strict) return {};
  if (IsFreeTds(driver))
    return QStringLiteral(
        "The FreeTDS driver installed here (1.3) can not do strict encryption (TDS 8); it needs FreeTDS 1.4 or "
        "Microsoft's ODBC Driver 18");
  const int version = MicrosoftDriverVersion(driver);
  // A name that is not a Microsoft driver name gives 0 and passes. With Strict, "ODBC Driver 17
  // for SQL Server" is refused and 18 is accepted.
  if (version > 0 && version < 18)
    return QStringLiteral("%1 can not do strict encryption (TDS 8); it needs ODBC Driver 18 for SQL Server")
        .arg(driver);
  return {};
}

QString TConnectionSecurity::Unsupported(const QString& driver) const {
  // An encryption refusal takes precedence over the CA file check.
  QString reason = EncryptionUnsupported(driver, Encryption);
  if (!reason.isEmpty()) return reason;
  // Microsoft's driver on Linux checks against OpenSSL's system store only;
  // the file it takes (ServerCertificate) is the server's own certificate,
  // and only with strict encryption.
  if (MicrosoftDriverVersion(driver) > 0 && !TrustServerCertificate && !CAFile.isEmpty() &&
      Encryption != TEncryption::Strict)
    return QStringLiteral(
               "%1 takes no CA file: add the CA to the system's certificate store (update-ca-certificates), or choose "
               "Strict and give the server's own certificate")
        .arg(driver);
  return {};
}

QString TConnectionSecurity::Describe() const {
  QString text = EncryptionName(Encryption);
  if (TrustServerCertificate) return text + QStringLiteral(", certificate not checked");
  // Example: Mandatory, no CA file and host "sql1" gives "Mandatory, certificate checked (system
  // store) for host sql1"; with trust on, the CA file and host are never shown.
  text += QStringLiteral(", certificate checked (%1)")
              .arg(CAFile.isEmpty() ? QStringLiteral("system store") : QStringLiteral("CA file ") + CAFile);
  if (!HostNameInCertificate.isEmpty()) text += QStringLiteral(" for host ") + HostNameInCertificate;
  return text;
}

TSecurityAdvice TSecurityAdvice::Dialog() {
  // The four strings fill the fields in declaration order: AllowClearText, TrustCertificate,
  // GiveCAFile, GiveCertHost.
  return {QStringLiteral("choose Optional"), QStringLiteral("turn on Trust server certificate"),
          QStringLiteral("Give the CA file that issued it"), QStringLiteral("set Host name in certificate")};
}
