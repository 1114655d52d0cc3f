/*
 * Builds, masks and formats exception reports, and decides where one may be posted. Fields gathers
 * the name=value pairs and masks the error texts through MaskPasswords, which rebuilds its key
 * pattern on each call from the built-in password names plus the keys registered by AddSecretKeys
 * under a mutex. Text renders the fields as a file, and CheckAddress vets the post target read by
 * Address.
 */
#include "base/UExceptionReport.h"

#include "base/ULogger.h"
#include "base/URegistry.h"
#include "base/UVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

namespace {

const QString SettingsKey = QStringLiteral("Software\\Vellmark\\Corvalen");
const QString AddressValue = QStringLiteral("ExceptionReportAddress");
const QString Mask = QStringLiteral("***");

// Reads the start of a file; the four ELF signature bytes and the class byte
// tell a 64-bit executable.
bool Is64BitExecutable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(5);
  return head.size() == 5 &&
         head.startsWith(
             "\x7f"
             "ELF") &&
         head.at(4) == 2;
}

}  // namespace

// Linear search by exact, case-sensitive name; a replaced value keeps its position, so setting
// msg, info, then msg again leaves the order msg, info.
void TReportFields::SetValue(const QString& name, const QString& value) {
  for (TField& field : FItems)
    if (field.Name == name) {
      field.Value = value;
      return;
    }
  FItems.append({name, value});
}

QString TReportFields::Value(const QString& name) const {
  for (const TField& field : FItems)
    if (field.Name == name) return field.Value;
  return QString();
}

bool TReportFields::Contains(const QString& name) const {
  for (const TField& field : FItems)
    if (field.Name == name) return true;
  return false;
}

void TReportFields::Remove(const QString& name) {
  FItems.removeIf([&](const TField& field) { return field.Name == name; });
}

QStringList TReportFields::Names() const {
  QStringList names;
  for (const TField& field : FItems) names.append(field.Name);
  return names;
}

// The tests run in order, so a message starting with "Access violation" that also names the
// data-access components gives "Memory Error".
QString TExceptionReport::ShortMessage(const QString& message) {
  if (message.startsWith(QLatin1String("Assertion failure"))) return QStringLiteral("Assertion failure");
  if (message.startsWith(QLatin1String("Access violation"))) return QStringLiteral("Memory Error");
  if (message.contains(QLatin1String("UniDAC"))) return QStringLiteral("Database Error");
  return message;
}

namespace {

QMutex SecretKeysLock;
// A function-local list shared by AddSecretKeys and KeyValuePattern; both touch it only under
// SecretKeysLock.
QStringList& SecretKeys() {
  static QStringList keys;
  return keys;
}

// Password keys of connection strings and INI files, and the registered keys.
QRegularExpression KeyValuePattern() {
  // The optional prefix covers "SSHPassword" and "ssh_pwd" besides a plain "PWD"; registered keys
  // are escaped so that every character in a name matches literally.
  QString names = QStringLiteral("(?:ssh_?)?(?:password|passwd|pwd)");
  {
    const QMutexLocker lock(&SecretKeysLock);
    for (const QString& key : SecretKeys()) names += QLatin1Char('|') + QRegularExpression::escape(key);
  }
  // A key is a whole word: "SavePassword" and "PasswordEncrypted" are flags,
  // not secrets. The value runs to the closing quote or brace, else to the
  // next ";" or the end of the line, so no piece of a password is left.
  return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])(") + names +
                                QStringLiteral(")(\\s*=[ \\t]*)"
                                               "(\"(?:[^\"]|\"\")*\"?|\\{(?:[^}]|\\}\\})*\\}?|[^;\\r\\n]*)"),
                            QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

// Skips empty names and names already present in any case, so adding "Token" and then "TOKEN"
// keeps one entry.
void TExceptionReport::AddSecretKeys(const QStringList& keys) {
  const QMutexLocker lock(&SecretKeysLock);
  for (const QString& key : keys)
    if (!key.isEmpty() && !SecretKeys().contains(key, Qt::CaseInsensitive)) SecretKeys().append(key);
}

QString TExceptionReport::MaskPasswords(const QString& text) {
  // The key pattern is rebuilt on every call so that keys added later count; the address pattern
  // does not change and is built once.
  const QRegularExpression keyValue = KeyValuePattern();
  static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^\\s:/@]*:)([^\\s/@]+)(@)"));
  QString result;
  qsizetype done = 0;
  for (auto it = keyValue.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // Copies everything from the end of the previous value up to this value, so the keys and the
    // "=" text stay as they were.
    result += QStringView(text).mid(done, match.capturedStart(3) - done);
    const QString value = match.captured(3);
    // Quotes and braces stay around the mask, and an empty value stays empty: "Server=x;PWD=abc;"
    // becomes "Server=x;PWD=***;", while "PWD=;" is unchanged.
    if (value.startsWith(QLatin1Char('"')))
      result += QLatin1Char('"') + Mask + QLatin1Char('"');
    else if (value.startsWith(QLatin1Char('{')))
      result += QLatin1Char('{') + Mask + QLatin1Char('}');
    else if (!value.isEmpty())
      result += Mask;
    done = match.capturedEnd(3);
  }
  result += QStringView(text).mid(done);
  return result.replace(userInfo, QStringLiteral("\\1") + Mask + QStringLiteral("\\3"));
}

TReportFields TExceptionReport::Fields(const QString& errorText, const QString& systemInfo, const QString& appName) {
  const QString productKey = QStringLiteral("Software\\Vellmark\\") + appName;
  // An empty product version shows as "x.x.x.x"; the architecture is this build's pointer width.
  QString version = Corvalen::ProductVersion();
  if (version.isEmpty()) version = QStringLiteral("x.x.x.x");
  const QString architecture = QSysInfo::WordSize == 64 ? QStringLiteral(" (x64)") : QStringLiteral(" (x86)");
  TReportFields fields;
  fields.SetValue(QStringLiteral("app_name"), Corvalen::ProductName());
  // Of a systemInfo made of several CR LF lines, only the first line is kept.
  fields.SetValue(QStringLiteral("os_version"), systemInfo.section(QStringLiteral("\r\n"), 0, 0));
  fields.SetValue(QStringLiteral("app_version"), version + architecture);
  fields.SetValue(QStringLiteral("access_version"),
                  OtherProgramVersion(ReadRegString(productKey, QStringLiteral("AccessPath"))));
  fields.SetValue(QStringLiteral("excel_version"),
                  OtherProgramVersion(ReadRegString(productKey, QStringLiteral("ExcelPath"))));
  // Only the info and msg fields pass through MaskPasswords.
  fields.SetValue(QStringLiteral("info"), MaskPasswords(QStringLiteral("Exception: ") + errorText +
                                                        QStringLiteral("\r\n\r\nSystem Info: ") + systemInfo));
  fields.SetValue(QStringLiteral("msg"), MaskPasswords(errorText));
  return fields;
}

QString TExceptionReport::OtherProgramVersion(const QString& path) {
  // No version text is read; the result is only a leading space and the architecture, or the
  // not-installed text.
  if (path.isEmpty()) return QStringLiteral(" (x86)");
  const QFileInfo file(path);
  if (!file.isFile()) return QStringLiteral("not installed (x86)");
  return Is64BitExecutable(path) ? QStringLiteral(" (x64)") : QStringLiteral(" (x86)");
}

bool TExceptionReport::IsFilePart(const QString& name) { return name.toLower().contains(QLatin1String("screenshot")); }

QString TExceptionReport::FileContentType(const QString& fileName) {
  const QString name = fileName.toLower();
  // The substring tests run in this order, so a name containing both "jpg" and "png" gets the JPEG
  // type.
  if (name.contains(QLatin1String("jpg"))) return QStringLiteral("mime/jpeg");
  if (name.contains(QLatin1String("gif"))) return QStringLiteral("mime/gif");
  if (name.contains(QLatin1String("png"))) return QStringLiteral("mime/png");
  return QStringLiteral("application/octet-stream");
}

QString TExceptionReport::Address() { return ReadRegString(SettingsKey, AddressValue).trimmed(); }

void TExceptionReport::SetAddress(const QString& address) { WriteRegString(SettingsKey, AddressValue, address); }

bool TExceptionReport::IsLoopbackHost(const QString& host) {
  const QString name = host.toLower();
  if (name == QLatin1String("localhost") || name == QLatin1String("localhost.") || name == QLatin1String("::1"))
    return true;
  const QStringList octets = name.split(QLatin1Char('.'));
  if (octets.size() != 4) return false;
  for (const QString& octet : octets) {
    bool ok = false;
    const int value = octet.toInt(&ok);
    if (!ok || value < 0 || value > 255) return false;
  }
  return octets.constFirst().toInt() == 127;
}

QString TExceptionReport::CheckAddress(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
    return QStringLiteral(
               "The report address \"%1\" is not a web address. Set an https address, "
               "or none to save the report as a file.")
        .arg(address);
  if (scheme == QLatin1String("http") && !IsLoopbackHost(url.host()))
    return QStringLiteral(
               "The report was not sent: the address \"%1\" uses plain http, which would carry the error "
               "details and the log unencrypted across the network. Reports go over https only "
               "(plain http only to this computer).")
        .arg(address);
  return QString();
}

QString TExceptionReport::Text(const TReportFields& fields) {
  QString text;
  for (const TReportFields::TField& field : fields.Items()) {
    QString value = field.Value;
    // CR LF is first folded to LF and every LF is then widened, so mixed line ends become CR LF
    // without doubled CRs.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += QLatin1Char('[') + field.Name + QStringLiteral("]\r\n") + value;
    // A field msg with value "x" gives "[msg]", "x" and an empty line, each ended by CR LF.
    if (!value.endsWith(QStringLiteral("\r\n"))) text += QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
  }
  return text;
}

QString TExceptionReport::ScreenshotFileName() {
  return GetAppDataDir(QStringLiteral("Corvalen")) + QStringLiteral("screenshot.jpg");
}
