#pragma once

#include "session/ULobExportSession.h"  // ManifestFileName

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The manifest of an export: one CSV line (RFC 4180, UTF-8, CR LF) per row
// that says what went where, so that the files can be checked against the
// rows later (verify) and an interrupted run can go on where it stopped
// (resume).
//
//   serial,<key column>...,path,size,sha256,status,description
//   1,42,docs/a.pdf,1234,9f86d0...,ok,
//   2,43,,,,failed,"The name in column ""name"" is NULL: ..."
//
// The header names the key columns: the table's primary key, the name
// column of a query (or of a table without one), or none at all, when the
// serial is all that tells rows apart. The path is relative to the folder
// the manifest lies in, with "/" between folders.
//
// Beside it, "<manifest>-metadata.json" tells where the rows came from
// (table or query, LOB column, key columns) in the layout of a CSV on the
// Web metadata file, so that a later check needs the manifest alone.

// Whether fileName (without folder) is the manifest, its sidecar or the
// sidecar's temporary file while it is saved: files an export writes about
// itself, never a row's file.
bool IsManifestFileName(const QString& fileName);

// Where the rows of a manifest came from.
struct TManifestSource {
  QString Schema;
  QString Table;  // empty for a query
  QString Query;  // empty for a table
  QString LobColumn;
  QStringList KeyColumns;  // empty: rows are known by their serial

  bool operator==(const TManifestSource&) const = default;
  // The sidecar's path for a manifest.
  static QString MetadataPath(const QString& manifestPath);
  void Save(const QString& manifestPath) const;
  // Fails with EInOutError when the sidecar is missing or unreadable.
  static TManifestSource Load(const QString& manifestPath);
};

// One line of a manifest.
struct TManifestEntry {
  std::int64_t Serial = 0;
  QStringList KeyValues;  // one per key column
  QString Path;           // relative, "/" separated; empty for a failed row
  qint64 Size = -1;
  QByteArray Sha256;  // lower-case hex; empty for a failed row
  bool Ok = false;
  QString Description;  // why the row failed

  // The identity of the row across runs: its key values, or its serial
  // when the manifest has no key columns.
  static QString KeyOf(const QStringList& keyValues, std::int64_t serial);
  QString Key() const { return KeyOf(KeyValues, Serial); }
};

// Appends lines to a manifest, each with one write, so that a run killed at
// any moment leaves every finished row's line whole (a line cut by the kill
// itself is dropped when the manifest is read).
class TExportManifestWriter {
public:
  TExportManifestWriter() = default;
  ~TExportManifestWriter();
  TExportManifestWriter(const TExportManifestWriter&) = delete;
  TExportManifestWriter& operator=(const TExportManifestWriter&) = delete;

  // A new manifest (replacing an earlier one) gets the header; with append
  // an existing manifest of the same source is continued. Fails with
  // EInOutError.
  void Open(const QString& path, const TManifestSource& source, bool append);
  void Add(const TManifestEntry& entry);
  void Close();
  bool IsOpen() const { return FFd >= 0; }
  const QString& FileName() const { return FPath; }

  // A CSV field: quoted when it holds a comma, a quote, a line break or
  // blanks at its ends.
  static QString CsvField(const QString& text);

private:
  void WriteText(const QString& text);
  int FFd = -1;
  QString FPath;
  qsizetype FKeyCount = 0;
};

// A manifest as read: the last line of each row wins (a resumed run adds
// lines for the rows it exported again).
class TExportManifest {
public:
  // Fails with EInOutError for a missing file, Exception for a line that is
  // not a manifest line (with its number) or an unsafe path.
  static TExportManifest Load(const QString& path);

  const TManifestSource& Source() const { return FSource; }
  // The folder the paths are relative to.
  const QString& Folder() const { return FFolder; }
  // The rows in the order they first appeared.
  const std::vector<TManifestEntry>& Entries() const { return FEntries; }
  const TManifestEntry* Find(const QString& key) const;

  // A path a manifest may hold: relative, "/" separated, without "." or
  // ".." parts, empty parts, back slashes or NUL.
  static bool IsSafeRelativePath(const QString& path);
  // The full path of a manifest path under folder; empty when it is not
  // safe or (following links) leads out of the folder.
  static QString ResolvePath(const QString& folder, const QString& relative);

private:
  TManifestSource FSource;
  QString FFolder;
  std::vector<TManifestEntry> FEntries;
  QHash<QString, std::size_t> FIndex;
};

// SHA-256 of a file, streamed; empty when it cannot be read.
QByteArray FileSha256Hex(const QString& path);
