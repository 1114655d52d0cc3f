/*
 * Runs an export task with the owned exporter; RunConverter binds the output, converts and
 * reports, while Stop and GetStatus pass straight to the exporter.
 */
#include "tasks/ULobExportSessionExecutor.h"

#include "session/ULobExportSession.h"
#include "transfer/ULobExporter.h"

TLobExportSessionExecutor::TLobExportSessionExecutor(std::unique_ptr<TLobExporter> converter)
    : Converter(std::move(converter)) {}

TLobExportSessionExecutor::~TLobExportSessionExecutor() = default;

bool TLobExportSessionExecutor::Execute() {
  auto* task = dynamic_cast<TLobExportSession*>(Session);
  if (!task) throw EInvalidCast();
  // Set on every Execute, so each run uses whichever session is current at that moment.
  Converter->ExportSession = task;
  return RunConverter(*Converter, QStringLiteral("In TLobExportSessionExecutor.Execute, "),
                      QStringLiteral("Lob Export Has Exception."));
}

void TLobExportSessionExecutor::Stop() { Converter->Stop(); }

TConvertStatus* TLobExportSessionExecutor::GetStatus() const { return Converter->Status(); }
