#include "transfer/UFolderScanner.h"

#include "transfer/UExportManifest.h"
#include "transfer/ULobFileWriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
  FSkippedCount = 0;
  FSkippedFiles.clear();
  FLevels.clear();
  FStarted = false;
  FHeld = 0;
  FPeakHeld = 0;
}

void TFolderScanner::Scan() {
  // Counting walks the same way as reading, so the total matches what is
  // read later (unless the folder changes in between).
  Rewind();
  FSkippedCount = 0;
  FSkippedFiles.clear();
  FNoteSkipped = true;
  QString path;
  while (NextFile(path)) ++Count;
  FNoteSkipped = false;
  Rewind();
}

void TFolderScanner::Rewind() {
  FLevels.clear();
  FHeld = 0;
  FStarted = false;
}

void TFolderScanner::NoteHeld() { FPeakHeld = std::max(FPeakHeld, FHeld); }

bool TFolderScanner::Enter(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) return false;
  // A link that points back up to a folder on the current path would make
  // the walk endless; such a folder is not entered again.
  const QString canonical = dir.canonicalPath();
  for (const TLevel& level : FLevels)
    if (level.Canonical == canonical) return false;
  // A link to a folder inside the scanned tree would list that folder's files
  // a second time (they are reached through its real path too): not entered.
  if (!FLevels.empty()) {
    QString own = folder;
    if (own.endsWith(QLatin1Char('/'))) own.chop(1);
    const QString root = FLevels.front().Canonical;
    if (QFileInfo(own).isSymLink() &&
        (canonical == root || canonical.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'))))
      return false;
  }

  TLevel level;
  level.Path = folder;
  level.Canonical = canonical;
  // Hidden and system files count like any other; names are compared as
  // they are (case-sensitively), so "A.PDF" is not a "*.pdf" file.
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& name : names) {
    if (name.contains(QLatin1String("DS_Store"))) continue;
    if (FExtension != QLatin1String(".*") && MaskExtension(name) != FExtension) continue;
    // Only what the mask would have taken is told as left out.
    if (IsManifestFileName(name) || TLobFileWriter::IsTemporaryName(name)) {
      if (FNoteSkipped) {
        ++FSkippedCount;
        const QString& root = FLevels.empty() ? folder : FLevels.front().Path;
        if (FSkippedFiles.size() < MaxSkippedNames) FSkippedFiles.append((folder + name).mid(root.size()));
      }
      continue;
    }
    level.Files.append(name);
  }
  FHeld += static_cast<std::size_t>(level.Files.size());
  NoteHeld();
  FLevels.push_back(std::move(level));
  return true;
}

void TFolderScanner::Leave() {
  const TLevel& level = FLevels.back();
  FHeld -= static_cast<std::size_t>(level.Files.size() + level.Folders.size());
  FLevels.pop_back();
}

bool TFolderScanner::NextFile(QString& path) {
  if (!FStarted) {
    FStarted = true;
    FExtension = MaskExtension(Mask);
    Enter(Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/'));
  }
  while (!FLevels.empty()) {
    TLevel& level = FLevels.back();
    if (level.FileIndex < level.Files.size()) {
      path = level.Path + level.Files.at(level.FileIndex++);
      return true;
    }
    if (!level.Files.isEmpty()) {
      // The files of this folder are done: let their names go before the
      // walk goes deeper.
      FHeld -= static_cast<std::size_t>(level.Files.size());
      level.Files.clear();
      level.FileIndex = 0;
    }
    if (!Recursive) {
      Leave();
      continue;
    }
    if (!level.FoldersListed) {
      level.FoldersListed = true;
      level.Folders =
          QDir(level.Path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
      FHeld += static_cast<std::size_t>(level.Folders.size());
      NoteHeld();
    }
    if (level.FolderIndex < level.Folders.size()) {
      const QString sub = level.Path + level.Folders.at(level.FolderIndex++) + QLatin1Char('/');
      // Enter may grow FLevels; level is not used after it.
      if (QFileInfo(sub).isDir()) Enter(sub);
      continue;
    }
    Leave();
  }
  return false;
}
