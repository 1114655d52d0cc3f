#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Lists the files of a folder that an import reads: those matching a mask
// such as "*.*" or "*.pdf", optionally in all sub-folders too. A folder's
// files come in name order and before the files of its sub-folders (depth
// first, sub-folders in name order). Files whose name contains "DS_Store"
// (the Finder's folder settings) are never listed, nor are the files an
// export writes about itself (its manifest and the manifest's sidecar, and
// the temporary file of a row cut off by a killed run): an exported folder
// imports as its documents only. Scan tells which it left out.
//
// The scanner never holds the whole list of files: a run may cover millions
// of them. Scan only counts; the files are then read one at a time, and at
// any moment only the listings of the folders on the current path are held.
//
//   TFolderScanner scanner;
//   scanner.SetFolder("/data/in/");
//   scanner.SetMask("*.pdf");
//   scanner.SetRecursive(true);
//   scanner.Scan();                 // scanner.Count: files found
//   QString path;
//   while (scanner.NextFile(path)) Import(path);   // full paths, in order
class TFolderScanner {
public:
  // The folder to list; a missing trailing "/" is added.
  void SetFolder(const QString& folder);
  void SetMask(const QString& mask) { Mask = mask; }
  void SetRecursive(bool recursive) { Recursive = recursive; }
  // Count := 0 and the reading position back to the first file.
  void Clear();
  // Adds the number of files found to Count, storing none of them, and puts
  // the reading position on the first file. A folder that does not exist
  // adds nothing.
  void Scan();
  // The export's own files the last Scan left out: how many, and the
  // first MaxSkippedNames of them, relative to Folder.
  static constexpr qsizetype MaxSkippedNames = 5;
  std::int32_t SkippedCount() const { return FSkippedCount; }
  const QStringList& SkippedFiles() const { return FSkippedFiles; }
  // Puts the reading position on the first file (the folder is listed anew).
  void Rewind();
  // The next file's full path; false when all files were read.
  bool NextFile(QString& path);

  QString Folder;
  QString Mask = QStringLiteral("*.*");
  bool Recursive = false;
  std::int32_t Count = 0;

  // The most folder entries (file and sub-folder names) held at one time
  // since the last Clear: bounded by the listings of the folders on one
  // path, never by the number of files.
  std::size_t PeakHeldEntries() const { return FPeakHeld; }

private:
  // One folder on the current path: its remaining files, then its
  // remaining sub-folders.
  struct TLevel {
    QString Path;       // ends with "/"
    QString Canonical;  // the folder with links resolved
    QStringList Files;
    qsizetype FileIndex = 0;
    QStringList Folders;
    qsizetype FolderIndex = 0;
    bool FoldersListed = false;
  };

  // Enters a folder: false when it does not exist or is already on the
  // current path (a link back up the tree).
  bool Enter(const QString& folder);
  void Leave();
  void NoteHeld();

  // Whether the walk notes the files it leaves out (Scan's own walk).
  bool FNoteSkipped = false;
  std::int32_t FSkippedCount = 0;
  QStringList FSkippedFiles;
  QString FExtension;
  std::vector<TLevel> FLevels;
  bool FStarted = false;
  std::size_t FHeld = 0;
  std::size_t FPeakHeld = 0;
};

// The extension of a mask or file name from its last "." on (".pdf"); ".*"
// for "*.*"; empty when there is no ".".
QString MaskExtension(const QString& mask);
