#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

// Lists the files of a folder that an import reads: those matching a mask
// such as "*.*" or "*.pdf", optionally in all sub-folders too. A folder's
// files come in name order and before the files of its sub-folders (depth
// first, sub-folders in name order). Files whose name contains "DS_Store"
// (the Finder's folder settings) are never listed.
//
//   TFolderScanner scanner;
//   scanner.SetFolder("/data/in/");
//   scanner.SetMask("*.pdf");
//   scanner.SetRecursive(true);
//   scanner.Scan();                 // scanner.Files: full paths
class TFolderScanner {
public:
  // The folder to list; a missing trailing "/" is added.
  void SetFolder(const QString& folder);
  void SetMask(const QString& mask) { Mask = mask; }
  void SetRecursive(bool recursive) { Recursive = recursive; }
  // Count := 0, Files emptied.
  void Clear();
  // Adds the files found to Files. A folder that does not exist adds
  // nothing.
  void Scan();

  QString Folder;
  QString Mask = QStringLiteral("*.*");
  bool Recursive = false;
  std::int32_t Count = 0;
  QStringList Files;

private:
  void ScanFolder(const QString& folder, const QString& extension, QSet<QString>& visited);
};

// The extension of a mask or file name from its last "." on (".pdf"); ".*"
// for "*.*"; empty when there is no ".".
QString MaskExtension(const QString& mask);
