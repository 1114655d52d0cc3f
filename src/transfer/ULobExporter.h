#pragma once

#include "transfer/UExportManifest.h"
#include "transfer/ULobQueryConverter.h"
#include "transfer/ULobFileWriter.h"
#include "transfer/ULobWriteQueue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class TDAConnection;
class TDAField;
class TDBDictionary;
class TLobExportSession;
class TLobPieceReader;

// Writes one file per row: runs a SELECT over a table (or the task's own
// query) and saves each row's LOB into a file whose name, extension and
// sub-folder come from other columns, from the row's serial number or from
// fixed settings of the task.
//
// Each file is written completely or not at all (TLobFileWriter), only
// inside the task's folder: a name, extension or sub-folder value that would
// place a file elsewhere fails that record. So does a NULL or empty name, and
// a file name that an earlier row of the same run has already written: the
// earlier file stays. A file left by an earlier run is replaced. The result
// set is read forward only, one row at a time. A value up to
// InlineValueBytes is read whole and handed to a writer thread, which puts
// the files in place in row order while the next rows are read; the bytes
// waiting there stay within WriteQueueBytes. A larger value goes in chunks
// from the driver into its file once the writer has caught up. A file that
// the writer cannot put in place fails its record as if it were written in
// turn: counted, and described under its serial in row order, by the next
// record or at the end of the run, which waits for the writer.
//
// With the task's Manifest (or Resume) on, every row gets a manifest line
// once its file is in place or its record has failed (TExportManifest); a
// generated statement then reads the key columns and the name columns
// before the LOB. Resume skips the rows an earlier run's manifest lists as
// exported, when their file is still there with that size (and SHA-256).
// From a table with a primary key, the run's session stops reading a value
// after about PieceBytes (SET TEXTSIZE), so a row never brings more; a
// value that reaches that limit is read on by the row's key in pieces on a
// second session (TLobPieceReader), each piece straight into the file.
// Every value is read as the column itself: no per-row expression, which
// would cost small values time and could change a value's type (and so its
// bytes) on an engine that types expressions its own way.
//
//   TLobExporter exporter(connection);
//   exporter.ExportSession = &task;        // not owned
//   exporter.Convert();
class TLobExporter : public TLobQueryConverter {
public:
  explicit TLobExporter(TDAConnection* connection = nullptr, TDBDictionary* dictionary = nullptr);
  ~TLobExporter() override;

  TLobExportSession* ExportSession = nullptr;

  // The statement the task asks for: its query without a trailing ";", or a
  // generated SELECT of the LOB, name, extension and sub-folder columns
  // with the filter.
  QString GetStatement() override;

  // Pieces of a file's place, exposed for the dialogs and tests.
  // Name cleaning: line breaks and double quotes removed, ? : \ / become _.
  static QString CleanName(const QString& name);
  // Extension cleaning: one leading "." and every "\" removed, "/" becomes ".".
  static QString CleanExt(const QString& ext);
  // Sub-folder of mode 1: "1-100", "101-200", ... for count 100.
  static QString SerialFolderName(std::int64_t serial, std::int64_t count);
  // The manifest of a task: ManifestFileName in its folder.
  static QString ManifestPath(const TLobExportSession& s);

  // The columns that name a row in the manifest and for pieces: the
  // table's primary key, else the name column, else none (the serial).
  // Known after the run has started.
  const QStringList& KeyColumns() const { return FKeyColumns; }
  // True when the last run read large values by key in pieces.
  bool ReadsInPieces() const { return FPieceMode; }

  // The bound of the bytes waiting for the writer thread, and the largest
  // value handed to it (a larger one is written by the reading thread).
  // That is just below one piece of the driver read: a value in one piece
  // is copied once, a larger one goes to its file from its first piece
  // (gathering megabytes in memory first costs more than the overlap
  // gains).
  static constexpr qint64 DefaultWriteQueueBytes = 16 * 1024 * 1024;
  static constexpr qint64 DefaultInlineValueBytes = 1024 * 1024 - 1;
  qint64 WriteQueueBytes = DefaultWriteQueueBytes;
  qint64 InlineValueBytes = DefaultInlineValueBytes;
  // The most bytes that waited for the writer at one time in the last run.
  qint64 WriteQueuePeakBytes() const { return FQueuePeak; }
  // Called on the writer thread before each file it writes, with the
  // record's serial (lets a test change the disk under a running export).
  std::function<void(std::int32_t serial)> BeforeQueuedWrite;
  // Called after each manifest line is written, with the line's serial
  // (lets a test end a run at a known row).
  std::function<void(std::int64_t serial)> AfterManifestLine;

protected:
  void Prepare() override;
  void Close() override;
  void ConvertCurrentRow() override;
  void AfterLoop() override;

  // True when the name, extension and sub-folder values can be read before
  // the LOB: then the file is written in its own folder from the start.
  // Otherwise the LOB is streamed into the task's folder first and the
  // finished file moved into its sub-folder.
  virtual bool CanReadNamesBeforeLob() const;

private:
  struct TTarget {
    QString Folder;    // folder of the file, created when missing
    QString FileName;  // name + "." + extension
  };
  TTarget GetTarget();
  void SaveCurrentRow();
  // True when the manifest of an earlier run lists the row as exported and
  // its file is still as the line says.
  bool ExportedBefore(const TTarget& target, const QStringList& keys);
  // True when a value of size bytes may have been cut by the read limit
  // (and says once when the server ignores the limit).
  bool MayBeCut(qint64 size);
  // A value that reached the read limit, written with the rest read by key
  // in pieces (a text read again from its start).
  void SaveReadOn(std::int32_t serial, const TTarget& target, const QStringList& keys, const QByteArray& head);
  TLobPieceReader& Pieces();
  // The server type of a table's column ("nvarchar"), lower case; empty
  // when the catalog does not list it.
  QString DeclaredTypeName(const QString& schema, const QString& table, const QString& column);
  void DetermineKeys();
  QStringList CurrentKeys() const;
  QVariantList CurrentKeyValues() const;
  QString RelativePath(const TTarget& target) const;
  // Manifest lines: on the writer thread into FOutcomes, on this thread
  // straight into the manifest after those of the queued files.
  void RecordOutcome(TManifestEntry entry);
  void AddManifestLine(const TManifestEntry& entry);
  void FlushOutcomes();
  bool ManifestOn() const;
  // Hands a value read whole to the writer thread.
  void QueueFile(std::int32_t serial, const TTarget& target, QByteArray data, QStringList keys);
  // Moves the finished file to its place; a file of this run already there
  // fails the record and stays.
  void CommitFile(const QString& path, std::int32_t serial);
  // On the writer thread: one value read whole into its file.
  void WriteQueuedFile(const TLobFileJob& job);
  // Waits for the writer (when asked) and counts and describes the records
  // whose files it could not write.
  void ReportQueuedFailures(bool wait);

  TDAField* NameDataField = nullptr;
  TDAField* ExtDataField = nullptr;
  TDAField* SubDataField = nullptr;
  bool FAnyOrder = false;
  TLobFileWriter FWriter;
  // The last folder found inside the task's folder and created: rows
  // usually go to the same folder as the row before, so the containment
  // check and the folder creation run once per folder, not once per file.
  QString FCheckedFolder;
  bool FRootForced = false;  // the task's folder was created (sub-folder modes)
  // The serials of the files written last, only to name the earlier row when
  // a name comes again; bounded, as a run may write millions of files.
  static constexpr std::size_t RecentFilesKept = 1024;
  // A ring, newest at FRecentNext - 1: a file costs one assignment, and
  // the search runs only when a name comes again.
  std::vector<std::pair<QString, std::int32_t>> FRecentFiles;
  std::size_t FRecentNext = 0;
  qint64 FQueuePeak = 0;
  QStringList FKeyColumns;
  bool FKeysFromTable = false;  // the key is the table's primary key
  bool FPieceMode = false;
  // Piece mode: the session's read limit (SET TEXTSIZE), an even number of
  // bytes near PieceBytes; set during the run.
  qint64 FReadLimit = 0;
  qint64 FCutFrom = 0;  // a value this long may have been cut by the limit
  bool FLimitSet = false;
  bool FLimitNoticed = false;
  QString FLobTypeName;  // the LOB column's declared type (table exports)
  QString FUntrusted;    // why no record's bytes can be trusted, or empty
  std::vector<TDAField*> FKeyFields;
  TExportManifestWriter FManifest;
  std::optional<TExportManifest> FEarlier;  // the manifest a resumed run goes on from
  std::mutex FOutcomeLock;
  std::vector<TManifestEntry> FOutcomes;
  std::unique_ptr<TDAConnection> FPieceConnection;
  std::unique_ptr<TLobPieceReader> FPieces;
  // Last: it is gone (its thread ended) before what the thread uses.
  std::unique_ptr<TLobWriteQueue> FQueue;
};

// Creates every missing level of a folder path: the prefixes made of the
// first one, two, three ... parts are created in turn when they are not
// folders yet; a level that cannot be created is skipped (the write into it
// fails later).
void ForceFolders(const QString& path);

// True when path, with "." and ".." parts resolved, lies inside folder.
bool IsInsideFolder(const QString& path, const QString& folder);
