#include "transfer/ULobExporter.h"

#include "base/UException.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UDBHelper.h"
#include "db/UFieldType.h"
#include "db/UTableInfo.h"
#include "base/ULogger.h"
#include "session/ULobExportSession.h"
#include "session/UTaskProblems.h"
#include "transfer/ULobPieceReader.h"
#include "transfer/ULobTransferHelper.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString SaveSuffix = QStringLiteral(". On Save LOB to file.");

// Removes the temporary file of a record that did not reach its rename.
struct TDiscardGuard {
  TLobFileWriter& Writer;
  ~TDiscardGuard() { Writer.Discard(); }
};

// Runs a file step; its failure becomes "<message>. On Save LOB to file.".
template <typename F>
void SaveStep(F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    throw EInOutError(ErrorMessage(e) + SaveSuffix);
  }
}

// Keeps a value in memory up to a limit; a larger one goes, from the first
// byte on, into the sink that the spill function opens.
class TValueBuffer : public TLobSink {
public:
  TValueBuffer(qint64 limit, std::function<TLobSink&()> spill) : FLimit(limit), FSpill(std::move(spill)) {}
  void Write(const char* data, qint64 size) override {
    if (!FTarget && FData.size() + size <= FLimit) {
      FData.append(data, size);
      return;
    }
    if (!FTarget) {
      FTarget = &FSpill();
      const QByteArray head = std::exchange(FData, QByteArray());
      FTarget->Write(head.constData(), head.size());
    }
    FTarget->Write(data, size);
  }
  bool Spilled() const { return FTarget != nullptr; }
  qint64 Size() const { return FData.size(); }
  QByteArray Take() { return std::exchange(FData, QByteArray()); }

private:
  const qint64 FLimit;
  std::function<TLobSink&()> FSpill;
  TLobSink* FTarget = nullptr;
  QByteArray FData;
};

// Hashes what passes on to the file (when asked to).
class THashingSink : public TLobSink {
public:
  THashingSink(TLobSink& target, bool hash) : FTarget(target), FHash(QCryptographicHash::Sha256), FOn(hash) {}
  void Write(const char* data, qint64 size) override {
    FTarget.Write(data, size);
    if (FOn) FHash.addData(QByteArrayView(data, size));
  }
  QByteArray Hex() { return FOn ? FHash.result().toHex() : QByteArray(); }
  void Reset() { FHash.reset(); }

private:
  TLobSink& FTarget;
  QCryptographicHash FHash;
  bool FOn;
};

QByteArray Sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

}  // namespace

void ForceFolders(const QString& path) {
  const QStringList parts = path.trimmed().split(QLatin1Char('/'));
  QString prefix;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    prefix = i == 0 ? parts[0] : prefix + QLatin1Char('/') + parts[i];
    if (prefix.isEmpty() || QFileInfo(prefix).isDir()) continue;
    QDir().mkdir(prefix);  // a level that cannot be made shows when the file is written
  }
}

bool IsInsideFolder(const QString& path, const QString& folder) {
  const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  return full.startsWith(prefix);
}

TLobExporter::TLobExporter(TDAConnection* connection, TDBDictionary* dictionary)
    : TLobQueryConverter(connection, dictionary) {}

TLobExporter::~TLobExporter() = default;

QString TLobExporter::CleanName(const QString& name) {
  QString n = name;
  n.remove(QLatin1Char('\n'));
  n.remove(QLatin1Char('\r'));
  n.remove(QLatin1Char('"'));
  n.replace(QLatin1Char('?'), QLatin1Char('_'));
  n.replace(QLatin1Char(':'), QLatin1Char('_'));
  n.replace(QLatin1Char('\\'), QLatin1Char('_'));
  n.replace(QLatin1Char('/'), QLatin1Char('_'));
  return n;
}

QString TLobExporter::CleanExt(const QString& ext) {
  QString x = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
  x.remove(QLatin1Char('\\'));
  x.replace(QLatin1Char('/'), QLatin1Char('.'));
  return x;
}

QString TLobExporter::SerialFolderName(std::int64_t serial, std::int64_t count) {
  const std::int64_t low = ((serial - 1) / count) * count;
  return QString::number(low + 1) + QLatin1Char('-') + QString::number(low + count);
}

QString TLobExporter::GetStatement() {
  if (!ExportSession) throw Exception(QStringLiteral("No export task is set"));
  const TLobExportSession& s = *ExportSession;
  if (!s.Query.isEmpty()) return TLobTransferHelper::WithoutTrailingSemicolon(s.Query);
  TDBDictionary* dictionary = Dictionary();
  QStringList names;
  if (s.NameType == TExportFileName::FromField) names << dictionary->QuoteName(s.NameField);
  if (s.ExtType == TExportFileExt::FromField) names << dictionary->QuoteName(s.ExtField);
  if (s.SubFolderCreateType == TSubFolderMode::PerValue) names << dictionary->QuoteName(s.SubField);
  QString sql;
  if (!ManifestOn() && !FPieceMode) {
    sql = QStringLiteral("select ") + QStringList(QStringList{dictionary->QuoteName(s.LobField)} + names).join(',');
  } else {
    // Keys and names first: they are known before the value is read, so a
    // resumed run skips a row without reading its value, and a value read
    // in pieces goes to its own folder.
    QStringList columns;
    for (const QString& key : FKeyColumns) columns << dictionary->QuoteName(key);
    columns += names;
    // A key that is also the name column is read once.
    columns.removeDuplicates();
    // The column itself, never an expression over it: an engine may give an
    // expression another type than the column's and change the value's bytes
    // on the way. Large values are cut by the session's read limit instead.
    columns << dictionary->QuoteName(s.LobField);
    sql = QStringLiteral("select ") + columns.join(QLatin1Char(','));
  }
  sql += QStringLiteral(" from ") + dictionary->GetQualifiedName(s.Schema, s.Table);
  sql += TLobTransferHelper::FilterClause(s.Where, true);
  return TLobTransferHelper::WithoutTrailingSemicolon(sql);
}

void TLobExporter::Prepare() {
  if (!ExportSession) throw Exception(QStringLiteral("No export task is set"));
  TTaskProblems::Refuse(*ExportSession);
  SetSession(ExportSession);
  SaveRecentSession();
  NameDataField = ExtDataField = SubDataField = nullptr;
  FCheckedFolder.clear();
  FRootForced = false;
  FRecentFiles.clear();
  FRecentNext = 0;
  FWriter.StartRun();
  FQueue.reset();
  FQueuePeak = 0;
  FOutcomes.clear();
  FKeyFields.clear();
  FEarlier.reset();
  FPieces.reset();
  FPieceConnection.reset();
  FLimitNoticed = false;
  FUntrusted.clear();
  FLobTypeName.clear();
  DetermineKeys();
  const TLobExportSession& task = *ExportSession;
  if (task.Resume != TExportResume::Off && QFileInfo::exists(ManifestPath(task)))
    FEarlier = TExportManifest::Load(ManifestPath(task));
  if (ManifestOn()) {
    TManifestSource source;
    if (task.Query.isEmpty()) {
      source.Schema = task.Schema;
      source.Table = task.Table;
    } else {
      source.Query = task.Query;
    }
    source.LobColumn = task.LobField;
    source.KeyColumns = FKeyColumns;
    FManifest.Open(ManifestPath(task), source, task.Resume != TExportResume::Off);
  }

  if (task.Query.isEmpty()) FLobTypeName = DeclaredTypeName(task.Schema, task.Table, task.LobField);
  if (FPieceMode) {
    // Values up to the limit come with their rows, as the column itself;
    // one that reaches it is read on by key in pieces.
    FReadLimit = std::max<qint64>(2, task.PieceBytes & ~qint64(1));
    DataQuery()->Connection()->ExecSQL(Dictionary()->DBHelper()->GetReadLimitSql(FReadLimit));
    FLimitSet = true;
  }
  OpenRows();
  TDAQuery& query = *DataQuery();
  FAnyOrder = query.Connection() && query.Connection()->ReadsColumnsInAnyOrder();

  const TLobExportSession& s = *ExportSession;
  if (s.NameType == TExportFileName::FromField) NameDataField = &query.FieldByName(s.NameField);
  if (s.ExtType == TExportFileExt::FromField) ExtDataField = &query.FieldByName(s.ExtField);
  if (s.SubFolderCreateType == TSubFolderMode::PerValue) SubDataField = &query.FieldByName(s.SubField);
  LobDataField = &query.FieldByName(s.LobField);
  if (!LobDataField->IsLob())
    throw Exception(QStringLiteral("Field %1 is not a LOB field (%2)")
                        .arg(LobDataField->FieldName(), FieldTypeName(LobDataField->DataType())));
  for (const QString& key : FKeyColumns) FKeyFields.push_back(&query.FieldByName(key));
  if (FPieceMode && FLobTypeName.isEmpty()) FLobTypeName = LobDataField->TypeName();
  // A server may stop a text short of the limit rather than split a
  // character: a text this close to it may have been cut too.
  const bool text = ByteFormOf(LobDataField->DataType()) != TByteForm::Binary;
  FCutFrom = std::max<qint64>(1, FReadLimit - (text ? 3 : 0));
  // A table's column as the server sends it must come in the form it is
  // declared with; otherwise no record's bytes can be trusted.
  const TByteForm declared = ByteFormOfSqlServerType(FLobTypeName);
  const TByteForm sent = ByteFormOf(LobDataField->DataType());
  if (!FLobTypeName.isEmpty() && declared != sent)
    FUntrusted = QStringLiteral(
                     "The server sends column \"%1\", declared %2, as %3 (%4): the value's bytes would "
                     "not be the stored ones, so the row is not saved")
                     .arg(s.LobField, FLobTypeName, LobDataField->TypeName(), ByteFormName(sent));
  if (s.Resume != TExportResume::Off && !CanReadNamesBeforeLob())
    throw Exception(QStringLiteral("Resume needs the name, extension and sub-folder columns before the LOB column "
                                   "\"%1\"; put them first in the query")
                        .arg(s.LobField));
}

bool TLobExporter::ManifestOn() const {
  return ExportSession && (ExportSession->Manifest || ExportSession->Resume != TExportResume::Off);
}

QString TLobExporter::ManifestPath(const TLobExportSession& s) {
  return QDir(s.UnloadFolder).filePath(ManifestFileName);
}

void TLobExporter::DetermineKeys() {
  const TLobExportSession& s = *ExportSession;
  FKeyColumns.clear();
  FKeysFromTable = false;
  FPieceMode = false;
  if (s.Query.isEmpty() && (ManifestOn() || s.PieceBytes > 0)) {
    TTableInfo info;
    Dictionary()->LoadIndexes(s.Schema, s.Table, info);
    FKeyColumns = info.PrimaryKeys.Names();
    FKeysFromTable = !FKeyColumns.isEmpty();
  }
  const TDBHelper* helper = Dictionary()->DBHelper();
  FPieceMode = FKeysFromTable && s.PieceBytes > 0 &&
               !helper->GetLobPieceSql(s.Schema, s.Table, s.LobField, QString(), FKeyColumns).isEmpty() &&
               !helper->GetReadLimitSql(s.PieceBytes).isEmpty();
  if (s.PieceBytes > 0 && !FPieceMode)
    TLog::GetGlobalLogger()->Info(
        QStringLiteral("The export's rows have no key to read large values by (a query, or a table without a primary "
                       "key): each value is read whole"));
  if (!FKeysFromTable) {
    FKeyColumns.clear();
    if (s.NameType == TExportFileName::FromField) FKeyColumns << s.NameField;
  }
}

QStringList TLobExporter::CurrentKeys() const {
  QStringList keys;
  for (const TDAField* f : FKeyFields) keys << f->AsString();
  return keys;
}

QVariantList TLobExporter::CurrentKeyValues() const {
  QVariantList keys;
  for (const TDAField* f : FKeyFields) keys << f->Value();
  return keys;
}

QString TLobExporter::RelativePath(const TTarget& target) const {
  return QDir(ExportSession->UnloadFolder).relativeFilePath(target.Folder + QLatin1Char('/') + target.FileName);
}

void TLobExporter::RecordOutcome(TManifestEntry entry) {
  const std::lock_guard<std::mutex> lock(FOutcomeLock);
  FOutcomes.push_back(std::move(entry));
}

void TLobExporter::FlushOutcomes() {
  std::vector<TManifestEntry> outcomes;
  {
    const std::lock_guard<std::mutex> lock(FOutcomeLock);
    outcomes.swap(FOutcomes);
  }
  for (const TManifestEntry& entry : outcomes) AddManifestLine(entry);
}

void TLobExporter::AddManifestLine(const TManifestEntry& entry) {
  if (!FManifest.IsOpen()) return;
  FManifest.Add(entry);
  if (AfterManifestLine) AfterManifestLine(entry.Serial);
}

void TLobExporter::Close() {
  // A run that ends early still puts in place the values already read, and
  // counts those that fail.
  if (FQueue) {
    try {
      ReportQueuedFailures(true);
    } catch (...) {
      FQueuePeak = FQueue->PeakBytes();
      FQueue.reset();
      throw;
    }
    FQueuePeak = FQueue->PeakBytes();
    FQueue.reset();
  }
  FlushOutcomes();
  FManifest.Close();
  FPieces.reset();
  FPieceConnection.reset();
  FKeyFields.clear();
  FWriter.Discard();
  FWriter.EndRun();
  if (FLimitSet) {
    FLimitSet = false;
    // The session goes on serving others whole values; a connection
    // broken under the run has nothing left to restore.
    try {
      if (DataQuery()->Active()) DataQuery()->Close();
      DataQuery()->Connection()->ExecSQL(Dictionary()->DBHelper()->GetReadLimitSql(0));
    } catch (const std::exception&) {}
  }
  FRecentFiles.clear();
  FRecentNext = 0;
  TLobQueryConverter::Close();
  NameDataField = ExtDataField = SubDataField = nullptr;
}

void TLobExporter::ConvertCurrentRow() {
  // Files of earlier rows that failed are told before this row's own
  // failure, so the descriptions come in row order.
  try {
    SaveCurrentRow();
  } catch (const ERunBroken&) {
    ReportQueuedFailures(true);
    throw;
  } catch (const std::exception& e) {
    ReportQueuedFailures(true);
    if (FManifest.IsOpen()) {
      TManifestEntry entry;
      entry.Serial = GetRecordNo();
      try {
        entry.KeyValues = CurrentKeys();
      } catch (const std::exception&) {
        // A key column the driver has passed: the line goes without it.
      }
      entry.Description = ErrorMessage(e);
      AddManifestLine(entry);
    }
    throw;
  }
  ReportQueuedFailures(false);
}

void TLobExporter::AfterLoop() {
  ReportQueuedFailures(true);
  // The loop counted the rows handed to the writer as converted.
  Status()->Converted = std::max(0, RecNo - Status()->ErrorCount - Status()->Skipped);
}

void TLobExporter::ReportQueuedFailures(bool wait) {
  if (!FQueue) return;
  if (wait) FQueue->Drain();
  FlushOutcomes();
  for (const TLobFileFailure& failure : FQueue->TakeFailures()) {
    ++Status()->ErrorCount;
    HandleError(QStringLiteral("Serial: ") + QString::number(failure.Serial), failure.Message);
  }
}

void TLobExporter::WriteQueuedFile(const TLobFileJob& job) {
  TManifestEntry entry;
  entry.Serial = job.Serial;
  entry.KeyValues = job.Keys;
  try {
    if (BeforeQueuedWrite) BeforeQueuedWrite(job.Serial);
    TDiscardGuard guard{FWriter};
    SaveStep([&] {
      FWriter.Begin(job.Folder);
      FWriter.Write(job.Data.constData(), job.Data.size());
    });
    CommitFile(job.Target, job.Serial);
  } catch (const std::exception& e) {
    if (FManifest.IsOpen()) {
      entry.Description = ErrorMessage(e);
      RecordOutcome(std::move(entry));
    }
    throw;
  }
  if (!FManifest.IsOpen()) return;
  entry.Ok = true;
  entry.Path = QDir(ExportSession->UnloadFolder).relativeFilePath(job.Target);
  entry.Size = job.Data.size();
  entry.Sha256 = Sha256Hex(job.Data);
  RecordOutcome(std::move(entry));
}

bool TLobExporter::CanReadNamesBeforeLob() const {
  if (FAnyOrder) return true;
  const int lob = LobDataField->Index();
  for (const TDAField* f : {NameDataField, ExtDataField, SubDataField})
    if (f && f->Index() > lob) return false;
  return true;
}

TLobExporter::TTarget TLobExporter::GetTarget() {
  const TLobExportSession& s = *ExportSession;
  const qint64 serial = GetRecordNo();
  const QString root = s.UnloadFolder;

  const QString name = s.NameType == TExportFileName::Serial ? QString::number(serial) : NameDataField->AsString();
  const QString ext = s.ExtType == TExportFileExt::Fixed ? s.Ext : ExtDataField->AsString();
  // Without a name the file would be ".<ext>": hidden, and shared by every
  // row without one.
  if (s.NameType != TExportFileName::Serial && NameDataField->IsNull())
    throw Exception(QStringLiteral("The name in column \"%1\" is NULL: the row has no file name").arg(s.NameField));
  if (CleanName(name).isEmpty())
    throw Exception(QStringLiteral("The name \"%1\" in column \"%2\" is empty once cleaned: the row has no file name")
                        .arg(name, s.NameField));

  TTarget target;
  switch (s.SubFolderCreateType) {
    case TSubFolderMode::PerCount: {
      target.Folder = root + QLatin1Char('/') + SerialFolderName(serial, s.SubCount);
      break;
    }
    case TSubFolderMode::PerValue: {
      // "\" separates nested sub-folders; "/" is an ordinary character of
      // the value.
      const QString value = SubDataField->AsString();
      QString sub = value;
      sub.replace(QLatin1Char('/'), QLatin1Char('_'));
      sub.replace(QLatin1Char('\\'), QLatin1Char('/'));
      if (sub.split(QLatin1Char('/')).contains(QStringLiteral("..")) || sub.contains(QChar(0)))
        throw Exception(
            QStringLiteral("The sub-folder \"%1\" would place the file outside the folder \"%2\"").arg(value, root));
      target.Folder = root + QLatin1Char('/') + sub;
      break;
    }
    case TSubFolderMode::None:
    default: target.Folder = root; break;
  }

  target.FileName = CleanName(name) + QLatin1Char('.') + CleanExt(ext);
  // The cleaned name and extension hold no "/": the file is one entry of
  // target.Folder unless it is "." or "..". Whether that folder lies inside
  // the task's folder then depends on the folder alone, so it is checked
  // (and the folder created) only when it differs from the last row's.
  const bool singleEntry = target.FileName != QLatin1String(".") && target.FileName != QLatin1String("..") &&
                           !target.FileName.contains(QChar(0)) && !target.FileName.contains(QLatin1Char('/'));
  const bool checked = singleEntry && target.Folder == FCheckedFolder;
  if (!singleEntry || (!checked && !IsInsideFolder(target.Folder + QLatin1Char('/') + target.FileName, root)))
    throw Exception(QStringLiteral("The name \"%1\" with the extension \"%2\" would place the file outside the "
                                   "folder \"%3\"")
                        .arg(name, ext, root));
  if (!checked) {
    if (s.SubFolderCreateType != TSubFolderMode::None) ForceFolders(target.Folder);
    FCheckedFolder = target.Folder;
  }
  // A row named like the manifest would put its bytes where the run's own
  // record of what went where is being written.
  if (FManifest.IsOpen() && target.Folder == root &&
      (target.FileName == ManifestFileName ||
       target.FileName == QFileInfo(TManifestSource::MetadataPath(ManifestFileName)).fileName()))
    throw Exception(
        QStringLiteral("The file \"%1\" is the export's manifest: this row is not saved").arg(target.FileName));
  return target;
}

void TLobExporter::CommitFile(const QString& path, std::int32_t serial) {
  try {
    FWriter.Commit(path);
  } catch (const ETargetWrittenInRun&) {
    QString by;
    for (std::size_t i = 0; i < FRecentFiles.size() && by.isEmpty(); ++i) {
      const auto& recent = FRecentFiles[(FRecentNext + FRecentFiles.size() - 1 - i) % FRecentFiles.size()];
      if (recent.first == path) by = QStringLiteral(" by serial ") + QString::number(recent.second);
    }
    throw Exception(QStringLiteral("The file \"%1\" was already written%2 in this run; it keeps that value and "
                                   "this row is not saved")
                        .arg(path, by));
  } catch (const std::exception& e) {
    throw EInOutError(ErrorMessage(e) + SaveSuffix);
  }
  if (FRecentFiles.size() < RecentFilesKept) {
    FRecentFiles.emplace_back(path, serial);
  } else {
    FRecentFiles[FRecentNext].first = path;
    FRecentFiles[FRecentNext].second = serial;
  }
  FRecentNext = (FRecentNext + 1) % RecentFilesKept;
}

void TLobExporter::SaveCurrentRow() {
  const TLobExportSession& s = *ExportSession;
  const std::int32_t serial = GetRecordNo();
  // The driver hands out the columns left to right: when the LOB comes
  // first, its target is known only after it was read, and a value too
  // large to keep goes into the task's folder first and is moved after.
  const bool namesFirst = CanReadNamesBeforeLob();
  TTarget target;
  if (namesFirst) target = GetTarget();
  // Keys to the left of the LOB are read at the fetch; others (a query's
  // name column after the LOB) only once the LOB is read.
  QStringList keys;
  if (namesFirst && (FManifest.IsOpen() || FEarlier)) keys = CurrentKeys();
  if (FEarlier && ExportedBefore(target, keys)) {
    ++Status()->Skipped;
    return;
  }
  if (!FUntrusted.isEmpty()) throw Exception(FUntrusted);
  // Most values are small and their length known before the read: read
  // straight into the array that goes to the writer.
  std::optional<QByteArray> whole;
  SaveStep([&] { whole = LobDataField->ReadLobUpTo(InlineValueBytes); });
  if (whole) {
    if (!namesFirst) target = GetTarget();
    if (!namesFirst && FManifest.IsOpen()) keys = CurrentKeys();
    if (MayBeCut(whole->size())) {
      SaveReadOn(serial, target, keys, *whole);
      return;
    }
    QueueFile(serial, target, std::move(*whole), keys);
    return;
  }
  // Only a spilled value has a temporary file of this thread to remove: the
  // file writer is the writer thread's otherwise.
  struct TSpillGuard {
    TLobFileWriter& Writer;
    bool Active = false;
    ~TSpillGuard() {
      if (Active) Writer.Discard();
    }
  } guard{FWriter};
  THashingSink hashing(FWriter, FManifest.IsOpen());
  TValueBuffer value(InlineValueBytes, [&]() -> TLobSink& {
    // The writer must be done with the file writer (and with the files
    // of this run) before this thread takes them over.
    if (FQueue) FQueue->Drain();
    if (!namesFirst && s.SubFolderCreateType != TSubFolderMode::None && !FRootForced) {
      ForceFolders(s.UnloadFolder);
      FRootForced = true;
    }
    guard.Active = true;
    FWriter.Begin(namesFirst ? target.Folder : s.UnloadFolder);
    return hashing;
  });
  SaveStep([&] { LobDataField->SaveToSink(value); });
  if (!namesFirst) target = GetTarget();
  if (!namesFirst && FManifest.IsOpen()) keys = CurrentKeys();
  const QString path = target.Folder + QLatin1Char('/') + target.FileName;
  if (!value.Spilled() && MayBeCut(value.Size())) {
    SaveReadOn(serial, target, keys, value.Take());
    return;
  }
  if (value.Spilled()) {
    if (MayBeCut(FWriter.BytesWritten())) {
      // A binary value goes on after what came with the row; a text comes
      // again from its start, as its characters are counted by the server.
      TLobPieceReader& pieces = Pieces();
      if (pieces.CanReadFrom()) {
        SaveStep([&] { pieces.Read(CurrentKeyValues(), hashing, FWriter.BytesWritten()); });
      } else {
        FWriter.Discard();
        hashing.Reset();
        SaveStep([&] {
          FWriter.Begin(namesFirst ? target.Folder : s.UnloadFolder);
          pieces.Read(CurrentKeyValues(), hashing);
        });
      }
    }
    const qint64 size = FWriter.BytesWritten();
    CommitFile(path, serial);
    FlushOutcomes();
    TManifestEntry entry{serial, keys, RelativePath(target), size, hashing.Hex(), true, {}};
    AddManifestLine(entry);
    return;
  }
  QueueFile(serial, target, value.Take(), keys);
}

bool TLobExporter::ExportedBefore(const TTarget& target, const QStringList& keys) {
  const TManifestEntry* entry = FEarlier->Find(TManifestEntry::KeyOf(keys, GetRecordNo()));
  if (!entry || !entry->Ok || entry->Path != RelativePath(target)) return false;
  const QString path = target.Folder + QLatin1Char('/') + target.FileName;
  const QFileInfo file(path);
  if (!file.isFile() || file.size() != entry->Size) return false;
  return ExportSession->Resume != TExportResume::Thorough || FileSha256Hex(path) == entry->Sha256;
}

bool TLobExporter::MayBeCut(qint64 size) {
  if (!FPieceMode) return false;
  if (size > FReadLimit) {
    // SQL Server does not cut xml by TEXTSIZE: whole xml values are its
    // rule, not a sign of an engine that ignores the limit.
    if (!FLimitNoticed && FLobTypeName != QLatin1String("xml")) {
      FLimitNoticed = true;
      Note(QStringLiteral("The server ignores the read limit of %1 bytes (SET TEXTSIZE): a value of %2 "
                          "bytes came whole with its row, so large values are held whole in memory")
               .arg(FReadLimit)
               .arg(size));
    }
    return false;
  }
  return size >= FCutFrom;
}

TLobPieceReader& TLobExporter::Pieces() {
  if (!FPieces) {
    // The rows stay open on the run's session: the pieces come on a second one.
    const TLobExportSession& s = *ExportSession;
    FPieceConnection = std::make_unique<TDAConnection>();
    FPieceConnection->AssignSettings(*DataQuery()->Connection());
    FPieceConnection->Open();
    FPieces = std::make_unique<TLobPieceReader>(*FPieceConnection, *Dictionary()->DBHelper(), s.Schema, s.Table,
                                                s.LobField, FLobTypeName, FKeyColumns, s.PieceBytes);
    FPieces->OnNote = [this](const QString& text) { Note(text); };
  }
  return *FPieces;
}

void TLobExporter::SaveReadOn(std::int32_t serial, const TTarget& target, const QStringList& keys,
                              const QByteArray& head) {
  // The writer must be done with the file writer before this thread takes it.
  if (FQueue) FQueue->Drain();
  FlushOutcomes();
  TLobPieceReader& pieces = Pieces();
  TDiscardGuard guard{FWriter};
  THashingSink hashing(FWriter, FManifest.IsOpen());
  SaveStep([&] {
    FWriter.Begin(target.Folder);
    if (pieces.CanReadFrom()) {
      hashing.Write(head.constData(), head.size());
      pieces.Read(CurrentKeyValues(), hashing, head.size());
    } else {
      pieces.Read(CurrentKeyValues(), hashing);
    }
  });
  const qint64 size = FWriter.BytesWritten();
  CommitFile(target.Folder + QLatin1Char('/') + target.FileName, serial);
  TManifestEntry entry{serial, keys, RelativePath(target), size, hashing.Hex(), true, {}};
  AddManifestLine(entry);
}

QString TLobExporter::DeclaredTypeName(const QString& schema, const QString& table, const QString& column) {
  // Not found (a table the catalog names otherwise): the rows' own column
  // type is all there is, and the statement will say if the column is
  // missing.
  return BareTypeName(Dictionary()->GetFieldTypes(schema, table).Value(column));
}

void TLobExporter::QueueFile(std::int32_t serial, const TTarget& target, QByteArray data, QStringList keys) {
  if (!FQueue)
    FQueue =
        std::make_unique<TLobWriteQueue>([this](const TLobFileJob& job) { WriteQueuedFile(job); }, WriteQueueBytes);
  FQueue->Push(TLobFileJob{serial, target.Folder, target.Folder + QLatin1Char('/') + target.FileName, std::move(data),
                           std::move(keys)});
}
