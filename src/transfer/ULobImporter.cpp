/*
 * Imports files into the LOB column of one table, one row per file, by insert or by update. The
 * files come either from a scanned folder, where the file name gives the row's name, or from an
 * export manifest, whose entries give key values, size and SHA-256. Prepare probes column types,
 * loads the manifest and works out the append statement; Start fixes the statement, the batching
 * rules, read-ahead and the item cursor. ConvertOneRecord then handles each item through
 * ImportFile or ImportEntry, which either queue the row for a multi-row insert, execute it
 * directly, or store it in pieces through appends. With RowsPerCommit above 1, rows are grouped
 * into one transaction, and a group whose transaction is lost is stored again row by row. Close
 * sends waiting rows and commits before it releases everything.
 */
#include "transfer/ULobImporter.h"

#include "base/UException.h"
#include "db/UDAConnection.h"
#include "db/UDAError.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UDBHelper.h"
#include "db/UTableInfo.h"
#include "base/ULogger.h"
#include "session/UKeyMap.h"
#include "session/ULobImportSession.h"
#include "session/UTaskProblems.h"
#include "transfer/UDateFormatParser.h"
#include "transfer/UExportManifest.h"
#include "transfer/UFileReadAhead.h"
#include "transfer/UFolderScanner.h"
#include "transfer/ULobTransferHelper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

// Characters the query's ":name" parameter syntax accepts in a name.
bool IsPlainName(const QString& name) {
  // An empty name cannot follow the colon, so it takes one of ParamName's fixed names.
  if (name.isEmpty()) return false;
  // Letters, digits and _ @ # $ pass; for example "Doc Id" fails on its blank and "Doc_Id" passes.
  for (const QChar c : name)
    if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('@') && c != QLatin1Char('#') &&
        c != QLatin1Char('$'))
      return false;
  return true;
}

}  // namespace

// Only a database error whose SQLSTATE is 22001, the standard class for string data that would be
// cut off, counts; FailRecord then adds TruncationHint to the description.
bool IsTruncationError(const std::exception& error) {
  const auto* db = dynamic_cast<const EDatabaseError*>(&error);
  return db && db->SqlState() == QLatin1String("22001");
}

namespace {

// A window of a file, read chunk by chunk: one piece of a large file.
class TFileRangeSource : public TLobSource {
public:
  // The source covers bytes [offset, offset + size); a file that cannot be opened or sought fails
  // here, before any byte is sent.
  TFileRangeSource(const QString& path, qint64 offset, qint64 size) : FFile(path), FOffset(offset), FSize(size) {
    if (!FFile.open(QIODevice::ReadOnly) || !FFile.seek(offset))
      throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, FFile.errorString()));
  }
  qint64 Size() const override { return FSize; }
  qint64 Read(char* buffer, qint64 maxSize) override {
    // Reads never go past the window: with FSize 100, FRead 60 and maxSize 64, at most 40 bytes
    // are asked for. Once FRead reaches FSize the request is 0 bytes, the read returns 0 and the
    // check below lets it through as the end.
    const qint64 n = FFile.read(buffer, std::min(maxSize, FSize - FRead));
    if (n < 0)
      throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(FFile.fileName(), FFile.errorString()));
    // A file cut shorter since its size was taken must not pass as whole.
    if (n == 0 && FRead < FSize)
      throw EInOutError(
          QStringLiteral("The file \"%1\" ended early: it changed while it was read").arg(FFile.fileName()));
    FRead += n;
    return n;
  }
  // Goes back to the window's start, not the file's, so a second pass yields the same bytes.
  void Rewind() override {
    FFile.seek(FOffset);
    FRead = 0;
  }

private:
  QFile FFile;
  qint64 FOffset;
  qint64 FSize;
  qint64 FRead = 0;
};

// Hashes the bytes of a source as they go to the server. A source may be
// rewound and read again: each byte is hashed once, on its first pass.
class THashingSource : public TLobSource {
public:
  // hash and hashed belong to the caller and must outlive this source; StoreChecked and
  // StoreInPieces read them after Execute.
  THashingSource(std::unique_ptr<TLobSource> inner, QCryptographicHash& hash, qint64& hashed)
      : FInner(std::move(inner)), FHash(hash), FHashed(hashed) {}
  qint64 Size() const override { return FInner->Size(); }
  qint64 Read(char* buffer, qint64 maxSize) override {
    const qint64 n = FInner->Read(buffer, maxSize);
    // FSeen is the farthest position already hashed, and only bytes beyond it are new. For
    // example, after a first pass over 0..100 and a rewind, a read of 0..64 hashes nothing, and a
    // read of 64..128 hashes its last 28 bytes, starting at buffer + 36.
    if (n > 0 && FPos + n > FSeen) {
      const qint64 fresh = FPos + n - FSeen;
      FHash.addData(QByteArrayView(buffer + (n - fresh), fresh));
      FHashed += fresh;
      FSeen += fresh;
    }
    if (n > 0) FPos += n;
    return n;
  }
  void Rewind() override {
    FInner->Rewind();
    FPos = 0;
  }

private:
  std::unique_ptr<TLobSource> FInner;
  QCryptographicHash& FHash;
  qint64& FHashed;
  qint64 FPos = 0;
  qint64 FSeen = 0;
};

// Lowercase hex, compared as text with the manifest's Sha256 in Mismatch.
QByteArray Sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Why the bytes sent for a file are not the ones its manifest line names;
// empty when they are.
QString Mismatch(const TManifestEntry& entry, qint64 size, const QByteArray& sha) {
  // Size is checked before the hash, so a file of the wrong size is reported by its size alone.
  // ImportEntry relies on this when it passes the manifest's own hash to check only the size.
  if (size != entry.Size)
    return QStringLiteral("The file \"%1\" has %2 bytes, the manifest says %3: it is not stored")
        .arg(entry.Path)
        .arg(size)
        .arg(entry.Size);
  if (sha != entry.Sha256)
    return QStringLiteral(
               "The file \"%1\" does not have the manifest's SHA-256 (it changed since the export): it "
               "is not stored")
        .arg(entry.Path);
  return {};
}

}  // namespace

TLobImporter::TLobImporter(TDAConnection* connection, TDBDictionary* dictionary)
    : TLobConverter(connection, dictionary) {}

TLobImporter::~TLobImporter() = default;

// Floating, currency and BCD types count as numeric here; ImportEntry narrows the list further to
// whole-number types before it binds a key as an integer.
bool TLobImporter::IsNumericType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftByte:
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftSingle:
    case ftFloat:
    case ftCurrency:
    case ftFMTBcd: return true;
    default: return false;
  }
}

bool TLobImporter::IsDateTimeType(TFieldType type) {
  using enum TFieldType;
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStampOffset;
}

// Cuts at the first dot. For "123.tar.gz", a numeric column gets "123"; a text column with
// includeNameExt gets "123.tar.gz", and without it "123". A name with no dot is returned
// unchanged.
QString TLobImporter::NameValue(const QString& fileName, bool numericColumn, bool includeNameExt) {
  const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
  if (dot < 0) return fileName;
  if (!numericColumn && includeNameExt) return fileName;
  return fileName.left(dot);
}

QString TLobImporter::QualifiedTable() {
  return Dictionary()->GetQualifiedName(ImportSession->Schema, ImportSession->Table);
}

// The folder column is left out in manifest mode, and also when it is the name column, which would
// otherwise be assigned twice in one statement.
bool TLobImporter::UsesFolderField() const {
  return !ImportSession->ByManifest() && !ImportSession->FolderField.isEmpty() &&
         ImportSession->FolderField != ImportSession->NameField;
}

// These are the columns that pick the row an append reaches: the mapped target keys from a
// manifest, else the name column alone.
QStringList TLobImporter::RowKeyColumns() const {
  if (ImportSession && ImportSession->ByManifest()) return FTargetKeys;
  return ImportSession ? QStringList{ImportSession->NameField} : QStringList();
}

// Parameters are named after their columns. A column name that the
// parameter syntax cannot carry (blanks, brackets, quotes) gets a fixed
// name instead, so no column name can change the statement's text beyond
// its quoted identifier.
QString TLobImporter::ParamName(const QString& column) const {
  // Plain names pass through, so the parameter reads like its column, for example ":Id".
  if (IsPlainName(column)) return column;
  const TLobImportSession& s = *ImportSession;
  if (column == s.LobField) return QStringLiteral("LobValue");
  if (column == s.NameField) return QStringLiteral("NameValue");
  // Any column other than the LOB and the name column falls here, which in folder mode is the
  // folder column.
  return QStringLiteral("FolderValue");
}

// Builds one of four statements: insert or update, by manifest keys or by file name. With two
// manifest keys A and B and LOB column L, the insert reads "insert into T (A,B,L) values
// (:k0,:k1,:LobValue)". ImportEntry binds the keys as k0, k1, … by name.
QString TLobImporter::GetStatement() {
  if (!ImportSession) throw Exception(QStringLiteral("No import task is set"));
  const TLobImportSession& s = *ImportSession;
  TDBDictionary* d = Dictionary();
  const QString table = QualifiedTable();
  const bool folder = UsesFolderField();
  if (s.ByManifest()) {
    // Fixed parameter names: a key column named like the LOB's parameter
    // cannot take its place.
    if (s.ImportType == TImportMode::Insert) {
      QStringList columns, params;
      for (qsizetype i = 0; i < FTargetKeys.size(); ++i) {
        columns << d->QuoteName(FTargetKeys[i]);
        params << QStringLiteral(":k") + QString::number(i);
      }
      return QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
             QLatin1Char(',') + d->QuoteName(s.LobField) + QStringLiteral(") values (") +
             params.join(QLatin1Char(',')) + QStringLiteral(",:LobValue)");
    }
    return QStringLiteral("update ") + table + QStringLiteral(" set ") + d->QuoteName(s.LobField) +
           QStringLiteral(" = :LobValue") + d->DBHelper()->GetKeyWhere(FTargetKeys);
  }
  // Folder-mode insert: the name, the LOB and optionally the folder, each bound under ParamName.
  if (s.ImportType == TImportMode::Insert) {
    QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + d->QuoteName(s.NameField) +
                  QLatin1Char(',') + d->QuoteName(s.LobField);
    if (folder) sql += QLatin1Char(',') + d->QuoteName(s.FolderField);
    sql += QStringLiteral(") values (:") + ParamName(s.NameField) + QStringLiteral(",:") + ParamName(s.LobField);
    if (folder) sql += QStringLiteral(",:") + ParamName(s.FolderField);
    return sql + QLatin1Char(')');
  }
  // Folder-mode update: the row is picked by the name column alone.
  QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ") + d->QuoteName(s.LobField) +
                QStringLiteral(" = :") + ParamName(s.LobField);
  if (folder) sql += QLatin1Char(',') + d->QuoteName(s.FolderField) + QStringLiteral(" = :") + ParamName(s.FolderField);
  return sql + QStringLiteral(" where ") + d->QuoteName(s.NameField) + QStringLiteral(" = :") + ParamName(s.NameField);
}

// Builds one values tuple per row, with parameters named r<row>c<column>. With 2 rows and 3
// columns it gives (:r0c0,:r0c1,:r0c2),(:r1c0,:r1c1,:r1c2). ExecuteRows binds them by position in
// this same order.
QString TLobImporter::GetBatchStatement(int rows) {
  QStringList values;
  for (int r = 0; r < rows; ++r) {
    QStringList params;
    for (qsizetype c = 0; c < FBatchColumns.size(); ++c) params << QStringLiteral(":r%1c%2").arg(r).arg(c);
    values << QLatin1Char('(') + params.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  return QStringLiteral("insert into ") + QualifiedTable() + QStringLiteral(" (") +
         FBatchColumns.join(QLatin1Char(',')) + QStringLiteral(") values ") + values.join(QLatin1Char(','));
}

// Resets all batch state for the run. Batching is on only for inserts with BatchRows above 1 and
// read-ahead enabled, because a queued row carries the file's whole content in memory.
void TLobImporter::StartBatches() {
  const TLobImportSession& s = *ImportSession;
  TDBDictionary* d = Dictionary();
  FBatch.clear();
  FBatchBytes = 0;
  FBatchQuery.reset();
  FBatchQueryRows = 0;
  FBatchProven = false;
  FBatchColumns.clear();
  FBatching = false;
  QString why;
  if (s.ImportType != TImportMode::Insert)
    why = QStringLiteral("an update import");
  else if (s.BatchRows <= 1)
    why = QStringLiteral("BatchRows is 1");
  else if (ReadAheadBytes <= 0)
    why = QStringLiteral("no file is read whole");
  if (why.isEmpty()) {
    if (s.ByManifest()) {
      for (const QString& key : FTargetKeys) FBatchColumns << d->QuoteName(key);
    } else {
      FBatchColumns << d->QuoteName(s.NameField);
      if (UsesFolderField()) FBatchColumns << d->QuoteName(s.FolderField);
    }
    // The LOB column comes last; ExecuteRows binds the last parameter of each tuple as the LOB.
    FBatchColumns << d->QuoteName(s.LobField);
    // Takes the smallest of three caps so the statement stays within the parameter cap. For
    // instance, a cap of 300 parameters with 3 columns allows at most 100 rows, even when
    // BatchRows asks for more.
    FBatchRows = std::min({s.BatchRows, MaxBatchRows, MaxBatchParams / int(FBatchColumns.size())});
    FBatching = true;
  }
  // The size quoted is the largest file that can still join a batch: anything not read ahead goes
  // alone, and with appends on, anything above PieceBytes goes alone too, as JoinsBatch decides.
  const QString note =
      FBatching ? QStringLiteral(
                      "Files go in batches, one insert statement for up to %1 files and %2 bytes; a file "
                      "larger than %3 bytes goes on its own")
                      .arg(FBatchRows)
                      .arg(s.BatchBytes)
                      .arg(std::min(ReadAheadBytes, AppendStatement.isEmpty() ? ReadAheadBytes : s.PieceBytes))
                : QStringLiteral("Files go one statement each: %1").arg(why);
  Detail(note);
}

// "where 1=0" returns no rows but still describes the columns: the LOB column first, then the name
// column or the target keys in their order, as Prepare reads them.
QString TLobImporter::GetTypeProbeStatement() {
  if (!ImportSession) throw Exception(QStringLiteral("No import task is set"));
  TDBDictionary* d = Dictionary();
  QStringList columns{d->QuoteName(ImportSession->LobField)};
  for (const QString& column : ImportSession->ByManifest() ? FTargetKeys : QStringList{ImportSession->NameField})
    columns << d->QuoteName(column);
  return QStringLiteral("select ") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ") + QualifiedTable() +
         QStringLiteral(" where 1=0");
}

// The manifest must be loaded before the probe, because the probe statement lists FTargetKeys.
void TLobImporter::Prepare() {
  if (!ImportSession) throw Exception(QStringLiteral("No import task is set"));
  TTaskProblems::Refuse(*ImportSession);
  SetSession(ImportSession);
  SaveRecentSession();
  RecNo = 0;
  Scanner = std::make_unique<TFolderScanner>();
  Dictionary();
  DateParser = std::make_unique<TDateFormatParser>();
  FManifest.reset();
  FTargetKeys.clear();
  FKeyTypes.clear();
  FImportManifestPath.clear();
  if (ImportSession->ByManifest()) LoadManifest();

  TDAQuery& query = *DataQuery();
  query.Close();
  query.SetParamCheck(false);
  query.SetSQL(GetTypeProbeStatement());
  query.Open();
  LobFieldType = query.Field(0).DataType();
  // In manifest mode field 1 is the first target key, so NameFieldType is that key's type.
  NameFieldType = query.Field(1).DataType();
  // FKeyTypes starts at field 1, so FKeyTypes[i] lines up with FTargetKeys[i].
  for (int i = 1; i < query.FieldCount(); ++i) FKeyTypes.push_back(query.Field(i).DataType());
  const QString lobType = query.Field(0).TypeName();
  query.Close();
  DateLayout.clear();
  FStoredInPieces = false;
  FAppendProven = false;
  FAppendQuery.reset();
  AppendStatement.clear();
  // Appends are tried only when PieceBytes is positive. An empty AppendStatement, from here or
  // from GetAppendStatement, means every file goes whole.
  if (ImportSession->PieceBytes > 0) {
    FLobTypeName = lobType;
    AppendStatement = GetAppendStatement();
  }
}

// An append must reach a single row. The keys qualify when they are exactly the primary key's
// columns, compared case-insensitively, or when a single key column is unique on its own. For
// example, keys {id} against primary key {ID} qualify, while keys {a} against primary key {a,b}
// qualify only if a is unique. Otherwise the result is empty and the reason is logged.
QString TLobImporter::GetAppendStatement() {
  const TLobImportSession& s = *ImportSession;
  // Appends by the name (or the manifest's key) must reach one row only.
  const QStringList keys = RowKeyColumns();
  TTableInfo info;
  Dictionary()->LoadIndexes(s.Schema, s.Table, info);
  const QStringList primary = info.PrimaryKeys.Names();
  bool unique = primary.size() == keys.size() && !keys.isEmpty();
  for (const QString& key : keys) unique = unique && primary.contains(key, Qt::CaseInsensitive);
  unique = unique || (keys.size() == 1 &&
                      Dictionary()->GetUniqueColumns(s.Schema, s.Table).contains(keys.front(), Qt::CaseInsensitive));
  const QString sql =
      unique ? Dictionary()->DBHelper()->GetLobAppendSql(s.Schema, s.Table, s.LobField, FLobTypeName, keys) : QString();
  if (sql.isEmpty())
    TLog::GetGlobalLogger()->Info(
        QStringLiteral("Files go to column \"%1\" whole: %2")
            .arg(s.LobField,
                 unique ? QStringLiteral("its type (%1) takes no appends").arg(FLobTypeName)
                 : s.ByManifest()
                     ? QStringLiteral("the key columns (%1) are not a key of the table")
                           .arg(keys.join(QStringLiteral(", ")))
                     : QStringLiteral("the name column \"%1\" is not a key of the table").arg(s.NameField)));
  return sql;
}

void TLobImporter::LoadManifest() {
  const TLobImportSession& s = *ImportSession;
  FManifest = std::make_unique<TExportManifest>(TExportManifest::Load(s.ManifestPath()));
  const TManifestSource& source = FManifest->Source();
  // Without key columns no entry can name a target row, so the import is refused before any file
  // is read.
  if (source.KeyColumns.isEmpty())
    throw Exception(QStringLiteral("The manifest \"%1\" knows its rows by serial number only: it names no row of a "
                                   "table to import into")
                        .arg(s.Manifest));
  const TKeyMap map = TKeyMap::Parse(s.KeyMap);
  // The LOB column may be named too (verify reads the map the same way);
  // here the task's LOB column is filled.
  map.CheckSources(source.KeyColumns + QStringList{source.LobColumn});
  FTargetKeys = map.Targets(source.KeyColumns);
}

const TManifestEntry& TLobImporter::EntryOf(const QString& item) const {
  // In manifest mode an item is the entry's index written in decimal ("0", "1", …). Start and Next
  // only produce indices below the number of entries.
  return FManifest->Entries()[size_t(item.toLongLong())];
}

// In folder mode the item is already the path. Otherwise the result is empty for an entry the
// export marked as failed, or when ResolvePath yields nothing, which ImportEntry reports as a path
// leading out of the folder.
QString TLobImporter::FileOf(const QString& item) const {
  if (!FManifest) return item;
  const TManifestEntry& entry = EntryOf(item);
  return entry.Ok ? TExportManifest::ResolvePath(FManifest->Folder(), entry.Path) : QString();
}

QString TLobImporter::RowText(const TManifestEntry& entry, bool targetNames) const {
  const QStringList& names = targetNames ? FTargetKeys : FManifest->Source().KeyColumns;
  QStringList parts;
  // Pairs names with values up to the shorter list, giving for example "id = 7, part = 2".
  for (qsizetype i = 0; i < names.size() && i < entry.KeyValues.size(); ++i)
    parts << names[i] + QStringLiteral(" = ") + entry.KeyValues[i];
  return parts.join(QStringLiteral(", "));
}

// Writes the import log line, which is the export's entry with its outcome. A failure gets Size
// -1, an empty hash and the message as its description. Nothing is written in folder mode or when
// no log is open.
void TLobImporter::Reported(const QString& item, const QString& failure) {
  if (!FImportLog || !FManifest) return;
  TManifestEntry line = EntryOf(item);
  line.Ok = failure.isEmpty();
  line.Description = failure;
  if (!line.Ok) {
    line.Size = -1;
    line.Sha256.clear();
  }
  FImportLog->Add(line);
}

void TLobImporter::Start() {
  const TLobImportSession& s = *ImportSession;
  TDAQuery& query = *DataQuery();
  query.SetParamCheck(true);
  query.SetSQL(GetStatement());
  StartBatches();

  // Read-ahead stays off when ReadAheadBytes is 0 or less; every file is then streamed from disk,
  // and StartBatches leaves batching off.
  FReadAhead = ReadAheadBytes > 0 ? std::make_unique<TFileReadAhead>(ReadAheadBytes) : nullptr;
  // In manifest mode the items are entry indices. The first two are prepared and the first file is
  // requested, unless its entry failed or its path does not resolve.
  if (FManifest) {
    const qsizetype count = qsizetype(FManifest->Entries().size());
    FHasFile = count > 0;
    FPath = QStringLiteral("0");
    FHasNextFile = count > 1;
    FNextPath = QStringLiteral("1");
    if (FReadAhead && FHasFile && !FileOf(FPath).isEmpty()) FReadAhead->Request(FileOf(FPath));
    // The target's manifest, replaced by each run: what went where.
    FImportManifestPath = QDir(FManifest->Folder()).filePath(ImportManifestFileName);
    FImportLog = std::make_unique<TExportManifestWriter>();
    TManifestSource target;
    target.Schema = s.Schema;
    target.Table = s.Table;
    target.LobColumn = s.LobField;
    target.KeyColumns = FTargetKeys;
    FImportLog->Open(FImportManifestPath, target, false);
    TLog::GetGlobalLogger()->Info(QStringLiteral("Importing the %1 rows the manifest \"%2\" lists; what went where "
                                                 "is written to \"%3\"")
                                      .arg(count)
                                      .arg(s.Manifest, FImportManifestPath));
    TLobConverter::Start();
    return;
  }

  QString ext = s.Ext;
  // ".pdf" and "pdf" both give the mask "*.pdf"; an empty extension gives "*.*".
  if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  Scanner->SetMask(ext.isEmpty() ? QStringLiteral("*.*") : QStringLiteral("*.") + ext);
  Scanner->Clear();
  Scanner->SetFolder(s.LoadFolder + QLatin1Char('/'));
  Scanner->SetRecursive(s.IncludeSubFolder);
  // Counts the files for the progress total, then reads them one at a time
  // so that memory does not grow with the number of files.
  Scanner->Scan();
  if (Scanner->SkippedCount() > 0) {
    QString names = Scanner->SkippedFiles().join(QStringLiteral(", "));
    if (Scanner->SkippedCount() > Scanner->SkippedFiles().size())
      names += QStringLiteral(" and %1 more").arg(Scanner->SkippedCount() - Scanner->SkippedFiles().size());
    const QString note = QStringLiteral("%1 %2 an export wrote about itself %3 not imported: %4")
                             .arg(Scanner->SkippedCount())
                             .arg(Scanner->SkippedCount() == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                  Scanner->SkippedCount() == 1 ? QStringLiteral("is") : QStringLiteral("are"), names);
    Note(note);
  }
  // One item of lookahead: FPath is the file being stored and FNextPath the one after, so
  // ImportFile can request the next read while it stores the current file.
  FHasFile = Scanner->NextFile(FPath);
  FHasNextFile = FHasFile && Scanner->NextFile(FNextPath);
  if (FReadAhead && FHasFile) FReadAhead->Request(FPath);

  TLobConverter::Start();
}

void TLobImporter::CalcTotal() {
  // In folder mode this is the scanner's count of files taken by Scan.
  Status()->Total = FManifest ? int(FManifest->Entries().size()) : Scanner ? Scanner->Count : 0;
}

// Scanner is created in Prepare in both modes, so this holds for manifest runs as well.
bool TLobImporter::HasNext() { return Scanner && FHasFile; }

// In manifest mode this moves to the next index. With 3 entries, starting from "0": the first call
// gives FPath "1" with a next file "2", the second gives "2" with no next file, and the third ends
// the loop.
void TLobImporter::Next() {
  ++RecNo;
  FHasFile = FHasNextFile;
  if (FHasFile) FPath = FNextPath;
  if (FManifest) {
    const qint64 next = FPath.toLongLong() + 1;
    FNextPath = QString::number(next);
    FHasNextFile = FHasFile && next < qint64(FManifest->Entries().size());
    return;
  }
  FHasNextFile = FHasFile && Scanner && Scanner->NextFile(FNextPath);
}

// Errors are logged rather than thrown, so Close goes on to commit and release the rest.
void TLobImporter::SendWaitingRows() {
  if (FBatch.empty()) return;
  try {
    FlushBatch();
  } catch (const std::exception& e) {
    // The run is ending with an error of its own; the rows not sent are
    // not counted as stored.
    TLog::GetGlobalLogger()->Error(ErrorMessage(e));
  }
}

// Rows are flushed before the commit so that queued rows of an open group are part of it. A commit
// error is kept and rethrown only after everything is released.
void TLobImporter::Close() {
  // A run ended by an error keeps the rows it stored, as it would have
  // with a commit per row.
  SendWaitingRows();
  FBatch.clear();
  FBatchQuery.reset();
  std::exception_ptr commitError;
  if (FInGroup) {
    try {
      CommitGroup();
    } catch (...) {
      commitError = std::current_exception();
    }
  }
  FReadAhead.reset();
  FHasNextFile = false;
  FNextPath.clear();
  DateParser.reset();
  Scanner.reset();
  FHasFile = false;
  FPath.clear();
  // Let go of the last file read into the LOB parameter.
  TDAQuery& query = *DataQuery();
  // Nulling the parameters drops the LOB sources they hold, together with any file content or open
  // file.
  for (int i = 0; i < query.ParamCount(); ++i) query.Param(i).SetNull();
  query.Close();
  FAppendQuery.reset();
  FImportLog.reset();
  FManifest.reset();
  if (commitError) std::rethrow_exception(commitError);
}

// A broken run always propagates. Any other error either means the group's transaction was lost,
// in which case the earlier rows were just stored again and this file is retried outside it, or
// fails this file alone. In both cases the waiting batch is flushed first.
void TLobImporter::ConvertOneRecord() {
  const QString path = FPath;
  bool queued = false;
  try {
    if (RowsPerCommit > 1 && !FInGroup) BeginGroup();
    queued = ImportFile(path, true);
  } catch (const ERunBroken&) {
    throw;
  } catch (const std::exception& e) {
    if (StoreLostGroupAgain(e)) {
      // The waiting rows were never sent: they go now, outside the lost
      // transaction.
      FlushBatch();
      try {
        ImportFile(path);
      } catch (const ERunBroken&) {
        throw;
      } catch (const std::exception& again) {
        FailRecord(path, again);
        return;
      }
      Reported(path);
      return;
    }
    // The files before this one are told first, in file order.
    FlushBatch();
    FailRecord(path, e);
    return;
  }
  // A queued row is reported once its batch is sent, which happens here when BatchFull says so or
  // later in FlushBatch.
  if (queued) {
    if (BatchFull()) FlushBatch();
    return;
  }
  // A row of an open transaction is reported when it is committed.
  if (!FInGroup) return Reported(path);
  FGroupPaths << path;
  if (FGroupPaths.size() >= RowsPerCommit) CommitOrStoreAgain();
}

// The paths are copied first because CommitGroup empties FGroupPaths before it executes the
// commit. If the commit fails, FInGroup is already false, so StoreGroupAgain stores each file
// outside any transaction.
void TLobImporter::CommitOrStoreAgain() {
  const QStringList stored = FGroupPaths;
  try {
    CommitGroup();
  } catch (const ERunBroken&) {
    throw;
  } catch (const std::exception&) {
    // Not committed: the group's files are stored again one by one, and
    // those that cannot be are counted.
    StoreGroupAgain(stored);
  }
}

// In manifest mode the file is named by serial, target key values and path rather than by the
// item's index.
void TLobImporter::FailRecord(const QString& path, const std::exception& error) {
  ++Status()->ErrorCount;
  Reported(path, ErrorMessage(error));
  QString description = path;
  if (FManifest) {
    const TManifestEntry& entry = EntryOf(path);
    description = QStringLiteral("Serial: ") + QString::number(entry.Serial) + QStringLiteral(", ") +
                  RowText(entry, true) +
                  (entry.Path.isEmpty() ? QString() : QStringLiteral(" (") + entry.Path + QLatin1Char(')'));
  }
  if (IsTruncationError(error)) description += QStringLiteral("\r\n") + TruncationHint + QStringLiteral("\r\n");
  HandleError(description, error);
}

// The transaction statements are Transact-SQL, as are @@TRANCOUNT and SAVE TRANSACTION used below.
void TLobImporter::BeginGroup() {
  DataQuery()->Connection()->ExecSQL(QStringLiteral("BEGIN TRANSACTION"));
  FInGroup = true;
  FGroupPaths.clear();
}

void TLobImporter::CommitGroup() {
  FInGroup = false;
  // The state is cleared before the statement runs, so a failing commit leaves no open group
  // behind; callers that need the paths copy them first.
  const QStringList stored = std::exchange(FGroupPaths, QStringList());
  DataQuery()->Connection()->ExecSQL(QStringLiteral("IF @@TRANCOUNT > 0 COMMIT TRANSACTION"));
  for (const QString& item : stored) Reported(item);
}

// A count of 0, or no answer at all, means the transaction is gone. FInGroup is then cleared so
// later rows are not counted as part of it.
bool TLobImporter::GroupLost() {
  bool lost = true;
  try {
    TDAQuery probe(DataQuery()->Connection());
    probe.SetParamCheck(false);
    probe.SetSQL(QStringLiteral("select @@TRANCOUNT"));
    probe.Open();
    lost = probe.AsString(0).trimmed().toInt() == 0;
    probe.Close();
  } catch (const std::exception&) {
    // No answer: the connection is gone, and the open transaction with it.
  }
  if (lost) FInGroup = false;
  return lost;
}

// Each file is stored and reported on its own. A file that fails is counted and reported without
// stopping the others; only a broken run stops the loop.
void TLobImporter::StoreGroupAgain(const QStringList& paths) {
  for (const QString& path : paths) {
    try {
      ImportFile(path);
    } catch (const ERunBroken&) {
      throw;
    } catch (const std::exception& e) {
      FailRecord(path, e);
      continue;
    }
    Reported(path);
  }
}

void TLobImporter::AfterLoop() {
  FlushBatch();
  // The commit of the last group may still fail, and its files are then stored again one by one.
  if (FInGroup) CommitOrStoreAgain();
  // The loop counted rows waiting for their batch or commit as converted.
  Status()->Converted = std::max(0, RecNo - Status()->ErrorCount - Status()->Skipped);
}

// Returns whether the file joins the batch. A file not read ahead, or one above PieceBytes while
// appends are on, goes alone, after the waiting rows are sent. A file that would push the batch
// past BatchBytes sends the batch first: with BatchBytes 1000, a batch of 900 and a file of 200,
// the 900 go now and the file starts a new batch.
bool TLobImporter::JoinsBatch(const std::optional<QByteArray>& content, qint64 size, bool mayQueue) {
  if (!mayQueue || !FBatching) return false;
  if (!content || (!AppendStatement.isEmpty() && size > ImportSession->PieceBytes)) {
    // A file that goes on its own is told after the files before it.
    FlushBatch();
    return false;
  }
  if (!FBatch.empty() && FBatchBytes + content->size() > ImportSession->BatchBytes) FlushBatch();
  return true;
}

void TLobImporter::QueueRow(TBatchRow row) {
  FBatchBytes += row.Content.size();
  FBatch.push_back(std::move(row));
}

// The third test makes a group commit fall at RowsPerCommit. For example, with RowsPerCommit 50,
// 45 rows in the group and 5 waiting, the batch counts as full.
bool TLobImporter::BatchFull() const {
  const qsizetype rows = qsizetype(FBatch.size());
  return rows >= FBatchRows || FBatchBytes >= ImportSession->BatchBytes ||
         (RowsPerCommit > 1 && FInGroup && rows + FGroupPaths.size() >= RowsPerCommit);
}

// One query object is reused, and its SQL is re-set only when the row count changes, for example
// for a smaller last batch. Row r, column c binds parameter r*columns + c. The parameters are
// nulled afterwards, on success and on failure alike, so no file content stays held.
void TLobImporter::ExecuteRows(const TBatchRow* rows, size_t count) {
  if (!FBatchQuery) FBatchQuery = std::make_unique<TDAQuery>(DataQuery()->Connection());
  if (FBatchQueryRows != int(count)) {
    FBatchQuery->SetSQL(GetBatchStatement(int(count)));
    FBatchQueryRows = int(count);
  }
  TDAQuery& q = *FBatchQuery;
  const int columns = int(FBatchColumns.size());
  auto release = [&] {
    for (int i = 0; i < q.ParamCount(); ++i) q.Param(i).SetNull();
  };
  try {
    for (size_t r = 0; r < count; ++r) {
      const int base = int(r) * columns;
      for (int c = 0; c + 1 < columns; ++c) rows[r].Values[size_t(c)](q.Param(base + c));
      q.Param(base + columns - 1).SetLob(std::make_unique<TByteArrayLobSource>(rows[r].Content), LobFieldType);
    }
    q.Execute();
  } catch (...) {
    release();
    throw;
  }
  release();
}

bool TLobImporter::StoreLostGroupAgain(const std::exception& error) {
  // Only a database error can have ended the transaction.
  if (!FInGroup || !dynamic_cast<const EDatabaseError*>(&error) || !GroupLost()) return false;
  StoreGroupAgain(FGroupPaths);
  FGroupPaths.clear();
  return true;
}

// A single row is sent alone, without the multi-row form. If the batch statement fails, none of
// its rows is stored, so each one is retried alone.
void TLobImporter::FlushBatch() {
  if (FBatch.empty()) return;
  const std::vector<TBatchRow> rows = std::exchange(FBatch, {});
  FBatchBytes = 0;
  if (rows.size() == 1) {
    StoreRowAlone(rows.front());
  } else {
    try {
      ExecuteRows(rows.data(), rows.size());
      FBatchProven = true;
      for (const TBatchRow& row : rows) Stored(row.Item);
    } catch (const ERunBroken&) {
      throw;
    } catch (const std::exception& e) {
      // One statement: none of its rows is stored. Each goes once more on
      // its own, so a failing file is named with the server's reason.
      StoreLostGroupAgain(e);
      const int errors = Status()->ErrorCount;
      for (const TBatchRow& row : rows) StoreRowAlone(row);
      // Every row stores alone: the server takes no batch of this form, and
      // the files go one by one from now on.
      if (!FBatchProven && Status()->ErrorCount == errors) {
        FBatching = false;
        const QString note =
            QStringLiteral("The server refused a batch of %1 files (%2): files go one statement each from now on")
                .arg(rows.size())
                .arg(ErrorMessage(e));
        Note(note);
      }
    }
  }
  // Sending the rows may have filled the group, so it is committed here.
  if (FInGroup && FGroupPaths.size() >= RowsPerCommit) CommitOrStoreAgain();
}

void TLobImporter::StoreRowAlone(const TBatchRow& row) {
  try {
    ExecuteRows(&row, 1);
  } catch (const ERunBroken&) {
    throw;
  } catch (const std::exception& e) {
    // The row fails alone unless a database error inside a group lost its transaction. In that
    // case the group's earlier rows are stored again and this row gets one more try.
    if (!(FInGroup && dynamic_cast<const EDatabaseError*>(&e) && GroupLost())) return FailRecord(row.Item, e);
    // The transaction went with the error: its earlier rows go again, and
    // this one once more outside it.
    StoreGroupAgain(FGroupPaths);
    FGroupPaths.clear();
    try {
      ExecuteRows(&row, 1);
    } catch (const ERunBroken&) {
      throw;
    } catch (const std::exception& again) {
      return FailRecord(row.Item, again);
    }
  }
  Stored(row.Item);
}

// Inside a group a row is reported only once its commit succeeds.
void TLobImporter::Stored(const QString& item) {
  if (FInGroup)
    FGroupPaths << item;
  else
    Reported(item);
}

bool TLobImporter::ImportFile(const QString& path, bool mayQueue) {
  if (FManifest) {
    return ImportEntry(path, mayQueue);
  }
  const TLobImportSession& s = *ImportSession;
  TDAQuery& query = *DataQuery();
  // This file was read while the one before was stored; the next one is
  // read now, while this one is.
  std::optional<QByteArray> content = FReadAhead ? FReadAhead->Take(path) : std::nullopt;
  if (FReadAhead && FHasNextFile) FReadAhead->Request(FNextPath);
  const QFileInfo info(path);
  // The size comes from the content when the file was read, otherwise from the file itself.
  const bool queue = JoinsBatch(content, content ? content->size() : info.size(), mayQueue);
  const bool numeric = IsNumericType(NameFieldType);
  QString value = NameValue(info.fileName(), numeric, s.IncludeNameExt);

  qint64 number = 0;
  if (numeric) {
    // Underscores may group digits: "1_000.dat" in a numeric column gives 1000. Text that is not a
    // number fails the file.
    value.remove(QLatin1Char('_'));
    bool ok = false;
    number = value.toLongLong(&ok);
    if (!ok)
      throw Exception(QLatin1Char('"') + value + QStringLiteral("\" can not insert to field \"") + s.NameField +
                      QLatin1Char('"'));
  }
  const bool dateName = IsDateTimeType(NameFieldType);
  const QDateTime date = dateName ? ReadDate(value, path) : QDateTime();
  // The name goes to the insert or update and, for a file in pieces, to
  // each append.
  auto bindName = [numeric, dateName, number, date, value](TDAParam& p) {
    if (numeric)
      p.SetAsInteger(number);
    else if (dateName)
      p.SetAsDateTime(date);
    else
      p.SetAsString(value);
  };
  bindName(query.ParamByName(ParamName(s.NameField)));
  if (UsesFolderField()) query.ParamByName(ParamName(s.FolderField)).SetAsString(info.path());
  // The hook runs before the file is queued or sent.
  if (BeforeStore) BeforeStore(path);
  if (queue) {
    TBatchRow row;
    row.Item = path;
    row.Values.push_back(bindName);
    if (UsesFolderField()) row.Values.push_back([folder = info.path()](TDAParam& p) { p.SetAsString(folder); });
    row.Content = std::move(*content);
    QueueRow(std::move(row));
    return true;
  }
  TDAParam& lob = query.ParamByName(ParamName(s.LobField));
  // When the server refuses appends, StoreInPieces returns false, appends are off from then on,
  // and the file goes whole below. The append statement takes the name as k0.
  if (!AppendStatement.isEmpty() && info.size() > s.PieceBytes) {
    const QString missed = QStringLiteral("No row has the name of the file \"%1\" in field \"%2\": it updated nothing")
                               .arg(path, s.NameField);
    if (StoreInPieces(
            path, info.size(), [&](TDAQuery& q) { bindName(q.ParamByName(QStringLiteral("k0"))); }, missed))
      return false;
  }
  // A file not read ahead (too large, or unreadable) is read here in
  // chunks; that read tells why it fails.
  if (content)
    lob.SetLob(std::make_unique<TByteArrayLobSource>(std::move(*content)), LobFieldType);
  else
    lob.LoadFromFile(path, LobFieldType);
  // The update check below relies on the affected count; -1 passes it.
  const qint64 affected = query.Execute();
  // An update that finds no row stores nothing; -1 means the server did not
  // say (NOCOUNT), which is no proof of a miss.
  if (s.ImportType == TImportMode::Update && affected == 0)
    throw Exception(QStringLiteral("No row has \"%1\" in field \"%2\": the file \"%3\" updated nothing")
                        .arg(value, s.NameField, path));
  return false;
}

// The entry's outcome, its path, the file's presence and its size are all checked before any byte
// is sent. The hash is checked either on the content read ahead or while the file is streamed.
bool TLobImporter::ImportEntry(const QString& item, bool mayQueue) {
  const TLobImportSession& s = *ImportSession;
  TDAQuery& query = *DataQuery();
  const TManifestEntry& entry = EntryOf(item);
  const QString file = FileOf(item);
  std::optional<QByteArray> content = FReadAhead && !file.isEmpty() ? FReadAhead->Take(file) : std::nullopt;
  if (FReadAhead && FHasNextFile) {
    const QString next = FileOf(FNextPath);
    if (!next.isEmpty()) FReadAhead->Request(next);
  }
  if (!entry.Ok) throw Exception(QStringLiteral("The export did not write this row's file: ") + entry.Description);
  if (file.isEmpty())
    throw Exception(QStringLiteral("The path \"%1\" leads out of the manifest's folder").arg(entry.Path));
  const QFileInfo info(file);
  if (!info.isFile()) throw Exception(QStringLiteral("The file \"%1\" is missing").arg(entry.Path));
  // A file of another size is not read at all.
  const QString sizeProblem = Mismatch(entry, info.size(), entry.Sha256);
  if (!sizeProblem.isEmpty()) throw Exception(sizeProblem);
  const bool queue = JoinsBatch(content, info.size(), mayQueue);

  // The key values are text in the manifest; a numeric column gets a number.
  std::vector<std::function<void(TDAParam&)>> keys;
  for (qsizetype i = 0; i < FTargetKeys.size(); ++i) {
    const QString value = i < entry.KeyValues.size() ? entry.KeyValues[i] : QString();
    const TFieldType type = size_t(i) < FKeyTypes.size() ? FKeyTypes[size_t(i)] : TFieldType::ftUnknown;
    bool ok = false;
    // Only whole-number key columns bind an integer: "0042" gives 42, and "4.5" fails the file.
    // Floating, currency and BCD keys are bound as text.
    if (IsNumericType(type) && type != TFieldType::ftSingle && type != TFieldType::ftFloat &&
        type != TFieldType::ftCurrency && type != TFieldType::ftFMTBcd) {
      const qint64 number = value.toLongLong(&ok);
      if (!ok)
        throw Exception(QStringLiteral("The key value \"%1\" is not a whole number, as column \"%2\" wants")
                            .arg(value, FTargetKeys[i]));
      keys.push_back([number](TDAParam& p) { p.SetAsInteger(number); });
    } else {
      keys.push_back([value](TDAParam& p) { p.SetAsString(value); });
    }
  }
  // Captures keys by reference; it is used only within this call, including inside StoreInPieces.
  auto bindKeys = [&](TDAQuery& q) {
    for (size_t i = 0; i < keys.size(); ++i) keys[i](q.ParamByName(QStringLiteral("k") + QString::number(i)));
  };
  if (queue) {
    // Read whole: the bytes checked are the bytes that go with the batch.
    const QString problem = Mismatch(entry, content->size(), Sha256Hex(*content));
    if (!problem.isEmpty()) throw Exception(problem);
    if (BeforeStore) BeforeStore(file);
    TBatchRow row;
    row.Item = item;
    row.Values = std::move(keys);
    row.Content = std::move(*content);
    QueueRow(std::move(row));
    return true;
  }
  bindKeys(query);
  if (BeforeStore) BeforeStore(file);
  const QString missed = QStringLiteral("No row of %1 has %2: the file \"%3\" updated nothing")
                             .arg(QualifiedTable(), RowText(entry, true), entry.Path);
  if (!AppendStatement.isEmpty() && info.size() > s.PieceBytes) {
    if (StoreInPieces(file, info.size(), bindKeys, missed, &entry)) return false;
  }
  TDAParam& lob = query.ParamByName(QStringLiteral("LobValue"));
  // A file not read ahead is streamed and its hash checked only after it was sent.
  if (!content) {
    StoreChecked(query, file, entry);
    return false;
  }
  // Read whole: the bytes checked are the bytes sent.
  const QString problem = Mismatch(entry, content->size(), Sha256Hex(*content));
  if (!problem.isEmpty()) throw Exception(problem);
  lob.SetLob(std::make_unique<TByteArrayLobSource>(std::move(*content)), LobFieldType);
  const qint64 affected = query.Execute();
  if (s.ImportType == TImportMode::Update && affected == 0) throw Exception(missed);
  return false;
}

// Streams exactly entry.Size bytes through the hash, inside a transaction of its own or a
// savepoint of the group's. After Execute, the count and digest of the bytes sent are compared
// with the entry, and a mismatch rolls the row back. TFileRangeSource throws if the file has
// become shorter.
void TLobImporter::StoreChecked(TDAQuery& query, const QString& file, const TManifestEntry& entry) {
  const TLobImportSession& s = *ImportSession;
  TDAConnection& connection = *query.Connection();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  qint64 hashed = 0;
  query.ParamByName(QStringLiteral("LobValue"))
      .SetLob(std::make_unique<THashingSource>(std::make_unique<TFileRangeSource>(file, 0, entry.Size), hash, hashed),
              LobFieldType);
  // The hash is known once the value was sent: the row is its own
  // transaction (or a savepoint of the group's) until it proves right.
  const bool own = !FInGroup;
  connection.ExecSQL(own ? QStringLiteral("BEGIN TRANSACTION") : QStringLiteral("SAVE TRANSACTION corvalen_check"));
  try {
    const qint64 affected = query.Execute();
    // Releases the file before anything can throw.
    query.ParamByName(QStringLiteral("LobValue")).SetNull();
    if (s.ImportType == TImportMode::Update && affected == 0)
      throw Exception(QStringLiteral("No row of %1 has %2: the file \"%3\" updated nothing")
                          .arg(QualifiedTable(), RowText(entry, true), entry.Path));
    const QString problem = Mismatch(entry, hashed, hash.result().toHex());
    if (!problem.isEmpty()) throw Exception(problem);
    if (own) connection.ExecSQL(QStringLiteral("COMMIT TRANSACTION"));
  } catch (...) {
    query.ParamByName(QStringLiteral("LobValue")).SetNull();
    try {
      // Rolling back to the savepoint undoes this row only, so the earlier rows of the group stay.
      connection.ExecSQL(own ? QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION")
                             : QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION corvalen_check"));
    } catch (const std::exception&) {
      // The connection is gone, and the transaction with it.
    }
    throw;
  }
}

// Writes an empty value through the main statement, then appends the file in PieceBytes pieces to
// the row the keys pick. A size of 25 with PieceBytes 10 gives pieces at 0, 10 and 20 of 10, 10
// and 5 bytes. Returns true once stored; returns false after rolling back when the server refused
// the first append, so the caller sends the file whole.
bool TLobImporter::StoreInPieces(const QString& path, qint64 size, const std::function<void(TDAQuery&)>& bindKeys,
                                 const QString& missed, const TManifestEntry* expected) {
  const TLobImportSession& s = *ImportSession;
  TDAQuery& query = *DataQuery();
  TDAConnection& connection = *query.Connection();
  // A failure must leave no half value in a row that gets committed: the
  // row and its pieces are one transaction, or one savepoint of the group's.
  const bool own = !FInGroup;
  connection.ExecSQL(own ? QStringLiteral("BEGIN TRANSACTION") : QStringLiteral("SAVE TRANSACTION corvalen_piece"));
  auto undo = [&] {
    try {
      connection.ExecSQL(own ? QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION")
                             : QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION corvalen_piece"));
    } catch (const std::exception&) {
      // The connection is gone, and the transaction with it.
    }
  };
  qint64 offset = 0;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  qint64 hashed = 0;
  // Matches GetStatement: LobValue in manifest mode, ParamName otherwise.
  const QString lobParam = FManifest ? QStringLiteral("LobValue") : ParamName(s.LobField);
  try {
    // Empty, not NULL: a NULL value takes no appends.
    query.ParamByName(lobParam).SetLob(std::make_unique<TByteArrayLobSource>(QByteArray("")), LobFieldType);
    const qint64 affected = query.Execute();
    if (s.ImportType == TImportMode::Update && affected == 0) throw Exception(missed);
    if (!FAppendQuery) {
      FAppendQuery = std::make_unique<TDAQuery>(&connection);
      FAppendQuery->SetSQL(AppendStatement);
    }
    bindKeys(*FAppendQuery);
    while (offset < size) {
      const qint64 piece = std::min(s.PieceBytes, size - offset);
      if (BeforePiece) BeforePiece(path, offset);
      std::unique_ptr<TLobSource> source = std::make_unique<TFileRangeSource>(path, offset, piece);
      if (expected) source = std::make_unique<THashingSource>(std::move(source), hash, hashed);
      FAppendQuery->ParamByName(QStringLiteral("piece")).SetLob(std::move(source), LobFieldType);
      try {
        FAppendQuery->Execute();
      } catch (const EDatabaseError& e) {
        // The server does not take appends here: files go whole from now on.
        if (!FAppendProven && offset == 0 && connection.Connected()) {
          undo();
          TLog::GetGlobalLogger()->Info(
              QStringLiteral("The server refused to append to column \"%1\" (%2): files go whole")
                  .arg(s.LobField, ErrorMessage(e)));
          AppendStatement.clear();
          FAppendQuery.reset();
          return false;
        }
        throw;
      }
      FAppendProven = true;
      offset += piece;
    }
    // Releases the last piece's file before the commit.
    FAppendQuery->ParamByName(QStringLiteral("piece")).SetNull();
    if (expected) {
      const QString problem = Mismatch(*expected, hashed, hash.result().toHex());
      if (!problem.isEmpty()) throw Exception(problem);
    }
    if (own) connection.ExecSQL(QStringLiteral("COMMIT TRANSACTION"));
  } catch (...) {
    if (FAppendQuery) FAppendQuery->ParamByName(QStringLiteral("piece")).SetNull();
    undo();
    throw;
  }
  FStoredInPieces = true;
  return true;
}

// The first date read fixes the run's layout. A name that fits neither that layout nor a layout
// detected on its own fails the file.
QDateTime TLobImporter::ReadDate(const QString& value, const QString& path) {
  // The run's layout (that of the first date read) comes first, so an
  // ambiguous name reads the way the other names of the folder do; a name
  // in another layout is read by its own.
  if (!DateLayout.isEmpty() && DateParser->Reads(value, DateLayout)) return DateParser->Parse(value, DateLayout);
  const QString layout = DateParser->DetectFormat(value);
  if (!DateParser->Reads(value, layout))
    throw Exception(QStringLiteral("\"%1\" is not a date in any known layout: the file \"%2\" can not insert to field "
                                   "\"%3\"")
                        .arg(value, path, ImportSession->NameField));
  const QDateTime date = DateParser->Parse(value, layout);
  if (DateLayout.isEmpty()) DateLayout = layout;
  return date;
}
