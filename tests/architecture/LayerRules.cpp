/*
 * Checks the source tree against a fixed layer order. Violations walks every .h and .cpp file,
 * places each in its top folder, and matches each include line with a regular expression. It then
 * hands the folder, the header name and the bracket style to ReasonAgainstLayers. Quoted includes
 * are ranked by their first path part against Folders. Angle includes are tested against the ODBC
 * header set and the widget header set that WidgetHeaders builds from include folders. Each reason
 * becomes one line of text, so an empty list means the tree keeps its layers.
 */
#include "LayerRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

const QStringList& TLayerRules::Folders() {
  // The order of this list is the layer rank: a lower index is a lower layer, and
  // ReasonAgainstLayers compares these indexes.
  static const QStringList folders = {"base", "db", "session", "transfer", "tasks", "app", "viewers", "workspace"};
  return folders;
}

bool TLayerRules::IsGUIFolder(const QString& folder) {
  return folder == QLatin1String("viewers") || folder == QLatin1String("workspace");
}

QSet<QString> TLayerRules::WidgetHeaders(const QStringList& includeFolders) {
  QSet<QString> headers;
  for (const QString& folder : includeFolders) {
    // The folder's last part names the module, so both the bare header and the "module/header"
    // spelling of an include match.
    const QString module = QFileInfo(folder).fileName();  // QtWidgets, QtPdfWidgets
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
      const QString name = QFileInfo(it.next()).fileName();
      headers.insert(name);
      headers.insert(module + QLatin1Char('/') + name);
    }
    // The module name alone is a header too, as in #include <QtWidgets>.
    headers.insert(module);
  }
  return headers;
}

namespace {

bool IsODBCHeader(const QString& header) {
  static const QSet<QString> names = {"sql.h", "sqlext.h", "sqltypes.h", "sqlucode.h", "odbcinst.h"};
  return names.contains(header);
}

QString ReasonAgainstLayers(const QString& folder, const QString& header, bool quoted,
                            const QSet<QString>& widgetHeaders) {
  const QStringList& folders = TLayerRules::Folders();
  if (quoted) {
    // Only the part before the first slash names the target folder; "db/UDAQuery.h" gives "db",
    // rank 1.
    const qsizetype slash = header.indexOf(QLatin1Char('/'));
    if (slash < 0) return {};  // a file beside this one
    const QString target = header.left(slash);
    const qsizetype targetRank = folders.indexOf(target);
    if (targetRank < 0) return QStringLiteral("includes from an unknown folder \"%1\"").arg(target);
    // Includes of the same folder or a lower one pass; from db (rank 1) to transfer (rank 3) is
    // reported as reaching up.
    if (targetRank > folders.indexOf(folder)) return QStringLiteral("reaches up from %1 to %2").arg(folder, target);
    return {};
  }
  // Reached by angle includes only, since every quoted include returned above.
  if (IsODBCHeader(header) && folder != QLatin1String("db"))
    return QStringLiteral("talks ODBC outside the data-access layer");
  // Qsci headers are matched by prefix because they do not come from the given include folders.
  if (!TLayerRules::IsGUIFolder(folder) && (widgetHeaders.contains(header) || header.startsWith("Qsci/")))
    return QStringLiteral("uses widgets in a core folder");
  return {};
}

}  // namespace

QStringList TLayerRules::Violations(const QString& srcRoot, const QSet<QString>& widgetHeaders) {
  // Capture 1 is the opening bracket or quote and capture 2 the header name; spaces are allowed
  // before and after the #, so "  #  include <X>" counts.
  static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
  QStringList violations;
  QDirIterator it(srcRoot, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext()) files.append(it.next());
  // Sorting by full path gives a fixed report order, which callers can compare exactly.
  files.sort();
  for (const QString& path : files) {
    const QString relative = QDir(srcRoot).relativeFilePath(path);
    // A file directly in srcRoot gets an empty folder, which is not in Folders and so is reported
    // below.
    const QString folder = relative.contains(QLatin1Char('/')) ? relative.section(QLatin1Char('/'), 0, 0) : QString();
    // Only files exactly one level below srcRoot are checked; a file nested deeper is reported as
    // outside as well.
    if (!Folders().contains(folder) || relative.count(QLatin1Char('/')) != 1) {
      violations.append(relative + QStringLiteral(": lies outside the known folders"));
      continue;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      violations.append(relative + QStringLiteral(": cannot be read"));
      continue;
    }
    QTextStream in(&file);
    for (int lineNo = 1; !in.atEnd(); ++lineNo) {
      const QString line = in.readLine();
      const QRegularExpressionMatch m = include.match(line);
      if (!m.hasMatch()) continue;
      const QString reason =
          ReasonAgainstLayers(folder, m.captured(2), m.captured(1) == QLatin1String("\""), widgetHeaders);
      if (!reason.isEmpty())
        violations.append(QStringLiteral("%1:%2: %3 — %4").arg(relative).arg(lineNo).arg(line.trimmed(), reason));
    }
  }
  return violations;
}
