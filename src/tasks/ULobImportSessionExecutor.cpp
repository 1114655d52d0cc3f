/*
 * Runs an import task with the owned importer; RunConverter binds the output, converts and
 * reports, while Stop and GetStatus pass straight to the importer.
 */
#include "tasks/ULobImportSessionExecutor.h"

#include "base/UException.h"
#include "session/ULobImportSession.h"
#include "transfer/ULobImporter.h"

TLobImportSessionExecutor::TLobImportSessionExecutor(std::unique_ptr<TLobImporter> converter)
    : Converter(std::move(converter)) {}

TLobImportSessionExecutor::~TLobImportSessionExecutor() = default;

bool TLobImportSessionExecutor::Execute() {
  auto* task = dynamic_cast<TLobImportSession*>(Session);
  // Any other kind of session is rejected before the output is bound or anything runs.
  if (!task) throw EInvalidCast();
  Converter->ImportSession = task;
  return RunConverter(*Converter, QStringLiteral("In TLobImportSessionExecutor.Execute, "),
                      QStringLiteral("Lob Import Has Exception."));
}

void TLobImportSessionExecutor::Stop() { Converter->Stop(); }

TConvertStatus* TLobImportSessionExecutor::GetStatus() const { return Converter->Status(); }
