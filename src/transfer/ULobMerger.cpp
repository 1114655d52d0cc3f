#include "transfer/ULobMerger.h"

#include "base/UException.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "transfer/ULobFileWriter.h"
#include "transfer/ULobTransferHelper.h"

TLobMerger::TLobMerger(TDAConnection* connection, TDBDictionary* dictionary)
    : TLobQueryConverter(connection, dictionary) {}

TLobMerger::~TLobMerger() = default;

QString TLobMerger::GetStatement() {
  TDBDictionary* dictionary = Dictionary();
  return QStringLiteral("select ") + dictionary->QuoteName(LobField) + QStringLiteral(" from ") +
         dictionary->GetQualifiedName(Schema, Table) + TLobTransferHelper::FilterClause(Where, false);
}

void TLobMerger::Prepare() {
  OpenRows();
  LobDataField = &DataQuery()->FieldByName(LobField);

  OutputFile = std::make_unique<QSaveFile>(FileName);
  // Never write into the old file directly, even where a temporary file
  // cannot be made: then the run fails and the old file stays.
  OutputFile->setDirectWriteFallback(false);
  if (!OutputFile->open(QIODevice::WriteOnly))
    throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(FileName, OutputFile->errorString()));
}

void TLobMerger::ConvertCurrentRow() {
  if (LobDataField->IsNull()) return;
  if (!LobDataField->IsLob()) throw Exception(QStringLiteral("Invalid class typecast"));
  const qint64 start = OutputFile->pos();
  try {
    TAppendingLobSink sink(*OutputFile);
    LobDataField->SaveToSink(sink);
    sink.Write("\r\n", 2);
  } catch (...) {
    // Cut the row's partial bytes off, so the rows after it follow the last
    // complete one. If even that fails the file cannot be trusted and the
    // run ends without replacing the old one.
    if (!OutputFile->seek(start) || !OutputFile->resize(start))
      throw ERunBroken(QStringLiteral("Cannot write file \"%1\": %2").arg(FileName, OutputFile->errorString()));
    throw;
  }
}

void TLobMerger::AfterLoop() {
  // The merged file takes its name only now, complete.
  if (OutputFile && !OutputFile->commit())
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(FileName, OutputFile->errorString()));
}

void TLobMerger::Close() {
  if (OutputFile) {
    if (OutputFile->isOpen()) OutputFile->cancelWriting();
    OutputFile.reset();
  }
  TLobQueryConverter::Close();
}
