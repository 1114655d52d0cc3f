#include "transfer/ULobExporter.h"

#include "base/UException.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "session/ULobExportSession.h"
#include "transfer/ULobTransferHelper.h"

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
  QByteArray Take() { return std::exchange(FData, QByteArray()); }

private:
  const qint64 FLimit;
  std::function<TLobSink&()> FSpill;
  TLobSink* FTarget = nullptr;
  QByteArray FData;
};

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
  QString sql = QStringLiteral("select ") + dictionary->QuoteName(s.LobField);
  if (s.NameType == TExportFileName::FromField) sql += QLatin1Char(',') + dictionary->QuoteName(s.NameField);
  if (s.ExtType == TExportFileExt::FromField) sql += QLatin1Char(',') + dictionary->QuoteName(s.ExtField);
  if (s.SubFolderCreateType == TSubFolderMode::PerValue) sql += QLatin1Char(',') + dictionary->QuoteName(s.SubField);
  sql += QStringLiteral(" from ") + dictionary->GetQualifiedName(s.Schema, s.Table);
  sql += TLobTransferHelper::FilterClause(s.Where, true);
  return TLobTransferHelper::WithoutTrailingSemicolon(sql);
}

void TLobExporter::Prepare() {
  if (!ExportSession) throw Exception(QStringLiteral("No export task is set"));
  SetSession(ExportSession);
  SaveRecentSession();
  NameDataField = ExtDataField = SubDataField = nullptr;
  FCheckedFolder.clear();
  FRootForced = false;
  FRecentFiles.clear();
  FRecentNext = 0;
  CheckModes(*ExportSession);
  FWriter.StartRun();
  FQueue.reset();
  FQueuePeak = 0;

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
}

void TLobExporter::CheckModes(const TLobExportSession& s) {
  // A task file keeps a mode number it does not know; such a task names no
  // column to read the file name or extension from, so it cannot run.
  if (s.NameType != TExportFileName::FromField && s.NameType != TExportFileName::Serial)
    throw Exception(QStringLiteral("The task's file name mode %1 is not known (0 from a column, 1 serial numbers)")
                        .arg(int(s.NameType)));
  if (s.ExtType != TExportFileExt::FromField && s.ExtType != TExportFileExt::Fixed)
    throw Exception(QStringLiteral("The task's file extension mode %1 is not known (0 from a column, 1 fixed)")
                        .arg(int(s.ExtType)));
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
  FWriter.Discard();
  FWriter.EndRun();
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
  } catch (...) {
    ReportQueuedFailures(true);
    throw;
  }
  ReportQueuedFailures(false);
}

void TLobExporter::AfterLoop() {
  ReportQueuedFailures(true);
  // The loop counted the rows handed to the writer as converted.
  Status()->Converted = std::max(0, RecNo - Status()->ErrorCount);
}

void TLobExporter::ReportQueuedFailures(bool wait) {
  if (!FQueue) return;
  if (wait) FQueue->Drain();
  for (const TLobFileFailure& failure : FQueue->TakeFailures()) {
    ++Status()->ErrorCount;
    HandleError(QStringLiteral("Serial: ") + QString::number(failure.Serial), failure.Message);
  }
}

void TLobExporter::WriteQueuedFile(const TLobFileJob& job) {
  if (BeforeQueuedWrite) BeforeQueuedWrite(job.Serial);
  TDiscardGuard guard{FWriter};
  SaveStep([&] {
    FWriter.Begin(job.Folder);
    FWriter.Write(job.Data.constData(), job.Data.size());
  });
  CommitFile(job.Target, job.Serial);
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
      if (s.SubCount < 1)
        throw Exception(QStringLiteral("Files per sub-folder must be at least 1, not %1").arg(s.SubCount));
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
  // Most values are small and their length known before the read: read
  // straight into the array that goes to the writer.
  std::optional<QByteArray> whole;
  SaveStep([&] { whole = LobDataField->ReadLobUpTo(InlineValueBytes); });
  if (whole) {
    if (!namesFirst) target = GetTarget();
    QueueFile(serial, target, std::move(*whole));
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
    return FWriter;
  });
  SaveStep([&] { LobDataField->SaveToSink(value); });
  if (!namesFirst) target = GetTarget();
  const QString path = target.Folder + QLatin1Char('/') + target.FileName;
  if (value.Spilled()) {
    CommitFile(path, serial);
    return;
  }
  QueueFile(serial, target, value.Take());
}

void TLobExporter::QueueFile(std::int32_t serial, const TTarget& target, QByteArray data) {
  if (!FQueue)
    FQueue =
        std::make_unique<TLobWriteQueue>([this](const TLobFileJob& job) { WriteQueuedFile(job); }, WriteQueueBytes);
  FQueue->Push(TLobFileJob{serial, target.Folder, target.Folder + QLatin1Char('/') + target.FileName, std::move(data)});
}
