#pragma once

#include "db/UFieldType.h"
#include "transfer/ULobConverter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDAParam;
class TDAQuery;
class TDBDictionary;
class TDateFormatParser;
class TExportManifest;
class TExportManifestWriter;
class TFileReadAhead;
struct TManifestEntry;
class TFolderScanner;
class TLobImportSession;

// Loads the files of a folder into a LOB column, one file per row: inserts
// a row whose name column holds the file's name, or updates the LOB of the
// row whose name column equals it; optionally stores each file's folder in
// a second column. Each file goes in chunks from the disk to the driver,
// with its bytes unchanged. A file that is not stored fails its record: a
// name the name column cannot take (not a number, not a date), an update
// that finds no row.
//
// A task with a manifest imports instead the files an export listed, each
// into the row its key values name (key columns mapped by the task's
// KeyMap). A file is stored only when it still has the size and SHA-256 its
// line names, computed from the bytes that go to the server; anything else
// fails its record. Beside the manifest the run writes corvalen-import.csv,
// a manifest of the target: each row's key there, its file and whether it
// was stored, so that verify can check the target by it.
//
// An insert import sends the files it read whole in batches, one statement
// for many rows (the task's BatchRows and BatchBytes), so that a distant
// server costs a round trip per batch rather than per file. A batch the
// server refuses goes again file by file: each file's record, its line in
// the import manifest and the counts are what they would be on its own.
//
//   TMsSqlLobImporter importer(connection);
//   importer.ImportSession = &task;        // not owned
//   importer.Convert();
class TLobImporter : public TLobConverter {
public:
  explicit TLobImporter(TDAConnection* connection = nullptr, TDBDictionary* dictionary = nullptr);
  ~TLobImporter() override;

  TLobImportSession* ImportSession = nullptr;

  // Not owned; by default the program's dictionary.

  // The insert or update statement of the task (":name" parameters).
  QString GetStatement();
  // "select <lob>,<name> from <table> where 1=0".
  QString GetTypeProbeStatement();

  // The name value of a file name: without its extension when the column
  // is numeric or the task drops extensions (everything from the first
  // "."), else the whole name.
  static QString NameValue(const QString& fileName, bool numericColumn, bool includeNameExt);
  static bool IsNumericType(TFieldType type);
  static bool IsDateTimeType(TFieldType type);

  // The name of the manifest an import by manifest writes beside the one it
  // reads.
  static inline const QString ImportManifestFileName = QStringLiteral("corvalen-import.csv");
  // The columns that name a file's row: the target's key columns when the
  // task reads a manifest, else the name column. Known after Prepare.
  QStringList RowKeyColumns() const;
  // The import manifest of the last run (empty when it read no manifest).
  const QString& ImportManifestPath() const { return FImportManifestPath; }

  // Files up to this size are read whole by a second thread while the file
  // before them goes to the database; larger ones go in chunks.
  static constexpr qint64 DefaultReadAheadBytes = 4 * 1024 * 1024;
  qint64 ReadAheadBytes = DefaultReadAheadBytes;

  // Rows stored per transaction: one commit for many rows spares the server
  // most of its per-commit work. A record that fails is still counted on
  // its own and the others are stored: a failure that takes the
  // transaction with it has the group's earlier files stored again one by
  // one. A run that ends early commits what it stored; a killed run leaves
  // only whole rows, those of the last group not committed missing. 1
  // stores each row on its own.
  static constexpr int DefaultRowsPerCommit = 100;
  int RowsPerCommit = DefaultRowsPerCommit;
  // SQL Server takes at most 2,100 parameters and 1,000 rows of values in
  // one statement; a batch stays below both.
  static constexpr int MaxBatchParams = 2000;
  static constexpr int MaxBatchRows = 1000;
  // The statement that inserts rows rows at once (":r<row>c<column>"
  // parameters, the LOB last in each row).
  virtual QString GetBatchStatement(int rows);
  // True when the last run sent its files in batches.
  bool Batched() const { return FBatching; }
  // The statement that appends a piece to the row named by the file
  // (":piece", ":k0"); empty when files go whole: the column's type takes no
  // appends, the name column does not tell rows apart, or the task's
  // PieceBytes is 0. Set by Prepare.
  QString AppendStatement;
  // True when the last run stored some file in pieces.
  bool StoredInPieces() const { return FStoredInPieces; }
  // Called before each file's statement runs or the file joins its batch
  // (lets a test break the transaction in the middle of a group).
  std::function<void(const QString& path)> BeforeStore;
  // Called before each piece of a file stored in pieces (lets a test fail
  // a file half-way).
  std::function<void(const QString& path, qint64 offset)> BeforePiece;

  TFieldType LobFieldType = TFieldType::ftUnknown;
  TFieldType NameFieldType = TFieldType::ftUnknown;
  // The layout of the first file name read as a date; tried first for the
  // others.
  QString DateLayout;

  // The text that marks a value too long for its column in the error
  // description.
  static inline const QString TruncationHint = QStringLiteral("The LOB file size is big then LOB Max Column Size.");

protected:
  void Prepare() override;
  void Start() override;
  void Close() override;
  bool HasNext() override;
  void Next() override;
  void ConvertOneRecord() override;
  void CalcTotal() override;

  // The qualified, quoted target table.
  QString QualifiedTable();
  bool UsesFolderField() const;

  std::unique_ptr<TFolderScanner> Scanner;
  std::unique_ptr<TDateFormatParser> DateParser;

  void AfterLoop() override;

  // The append statement for the task, empty when files go whole.
  virtual QString GetAppendStatement();
  // Sends the rows still waiting for their batch; a run that ends with an
  // error calls it before it undoes anything the rows need.
  void SendWaitingRows();

private:
  // One row waiting for its batch: the values of its columns (the LOB's
  // last) and the file read whole.
  struct TBatchRow {
    QString Item;
    std::vector<std::function<void(TDAParam&)>> Values;
    QByteArray Content;
  };

  // A file of the folder by its path, or, reading a manifest, the entry by
  // its index. With mayQueue, a file read whole may wait for its batch
  // instead (true then); otherwise the batch is sent first.
  bool ImportFile(const QString& path, bool mayQueue = false);
  bool ImportEntry(const QString& item, bool mayQueue);
  // Whether a file read whole joins the batch; sends the batch first when
  // its bytes would pass the limit.
  bool JoinsBatch(const std::optional<QByteArray>& content, qint64 size, bool mayQueue);
  void QueueRow(TBatchRow row);
  bool BatchFull() const;
  // Sends the waiting rows as one statement; when the server refuses it,
  // each row once more on its own, so that a failing file is named with
  // the server's reason and the others are stored.
  void FlushBatch();
  void ExecuteRows(const TBatchRow* rows, size_t count);
  // The batch statement's columns and limits for the run, and the note
  // that says which way files go.
  void StartBatches();
  void StoreRowAlone(const TBatchRow& row);
  // A stored file: reported now, or at its group's commit.
  void Stored(const QString& item);
  // The manifest, the target's key columns and the import manifest.
  void LoadManifest();
  const TManifestEntry& EntryOf(const QString& item) const;
  // The file of an item: a path itself, an entry's file in the manifest's
  // folder (empty when its path leads out).
  QString FileOf(const QString& item) const;
  // "Serial: 3, id = 42": the row an entry names.
  QString RowText(const TManifestEntry& entry, bool targetNames) const;
  // The import manifest's line for an item that was stored or failed.
  void Reported(const QString& item, const QString& failure = QString());
  // Stores a file whole, hashing the bytes as they go; a file that turns
  // out to differ from its manifest line is rolled back.
  void StoreChecked(TDAQuery& query, const QString& file, const TManifestEntry& entry);
  // A large file: the row with an empty value, then the file piece by piece
  // appended, all in one transaction (or savepoint of the open one) that a
  // failure rolls back. False when the server refused the first append:
  // nothing of the file is stored and files go whole from then on.
  // Reading a manifest, expected is the file's line: a file whose bytes
  // differ from it is rolled back.
  bool StoreInPieces(const QString& path, qint64 size, const std::function<void(TDAQuery&)>& bindKeys,
                     const QString& missed, const TManifestEntry* expected = nullptr);
  // Counts and describes a file that was not stored.
  void FailRecord(const QString& path, const std::exception& error);
  void BeginGroup();
  void CommitGroup();
  void CommitOrStoreAgain();
  // After a failure inside a group: true when the transaction is gone with
  // the group's earlier rows.
  bool GroupLost();
  // The group's earlier files once more, each on its own.
  void StoreGroupAgain(const QStringList& paths);
  // After error inside a group: when it ended the transaction, stores the
  // group's earlier files again and says true.
  bool StoreLostGroupAgain(const std::exception& error);
  // The date a file name gives; fails for a name that is no date.
  QDateTime ReadDate(const QString& value, const QString& path);
  QString ParamName(const QString& column) const;

  // The file the scanner is on; FHasFile is false once all were read.
  QString FPath;
  bool FHasFile = false;
  // The file after it, read ahead while the current one is stored.
  QString FNextPath;
  bool FHasNextFile = false;
  std::unique_ptr<TFileReadAhead> FReadAhead;
  // The files stored in the open transaction, when one is open.
  bool FInGroup = false;
  QStringList FGroupPaths;
  bool FStoredInPieces = false;
  // Insert imports: the rows waiting for their batch and their bytes.
  bool FBatching = false;
  bool FBatchProven = false;  // a batch of many rows has been stored in this run
  int FBatchRows = 1;
  std::vector<TBatchRow> FBatch;
  qint64 FBatchBytes = 0;
  QStringList FBatchColumns;  // quoted, the LOB's last
  std::unique_ptr<TDAQuery> FBatchQuery;
  int FBatchQueryRows = 0;
  bool FAppendProven = false;  // an append has succeeded in this run
  std::unique_ptr<TDAQuery> FAppendQuery;
  QString FLobTypeName;  // the server's type of the LOB column
  // Reading a manifest: it, the key columns as the target names them and
  // their types, and the import manifest written as rows are stored.
  std::unique_ptr<TExportManifest> FManifest;
  QStringList FTargetKeys;
  std::vector<TFieldType> FKeyTypes;
  std::unique_ptr<TExportManifestWriter> FImportLog;
  QString FImportManifestPath;
};

// True when the error says that a value does not fit its column: SQLSTATE
// 22001 (string or binary data would be truncated).
bool IsTruncationError(const std::exception& error);
