#include "transfer/UFolderScanner.h"

#include <QDir>
#include <QFileInfo>

QString MaskExtension(const QString& mask) {
  const qsizetype dot = mask.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  return mask.mid(dot);
}

void TFolderScanner::SetFolder(const QString& folder) {
  Folder = folder;
  if (!Folder.endsWith(QLatin1Char('/'))) Folder += QLatin1Char('/');
}

void TFolderScanner::Clear() {
  Count = 0;
  Files.clear();
}

void TFolderScanner::Scan() {
  QSet<QString> visited;
  ScanFolder(Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/'), MaskExtension(Mask), visited);
}

void TFolderScanner::ScanFolder(const QString& folder, const QString& extension, QSet<QString>& visited) {
  const QDir dir(folder);
  if (!dir.exists()) return;
  // A folder reached twice through symbolic links is listed once, so a link
  // that points back up the tree cannot make the scan endless.
  const QString canonical = dir.canonicalPath();
  if (visited.contains(canonical)) return;
  visited.insert(canonical);

  // Hidden and system files count like any other; names are compared as
  // they are (case-sensitively), so "A.PDF" is not a "*.pdf" file.
  const QStringList files =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : files) {
    if (name.contains(QLatin1String("DS_Store"))) continue;
    if (extension != QLatin1String(".*") && MaskExtension(name) != extension) continue;
    Files.append(folder + name);
    ++Count;
  }
  if (!Recursive) return;
  const QStringList folders =
      dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : folders) {
    const QString sub = folder + name + QLatin1Char('/');
    if (QFileInfo(sub).isDir()) ScanFolder(sub, extension, visited);
  }
}
