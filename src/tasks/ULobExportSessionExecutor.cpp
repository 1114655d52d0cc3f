#include "tasks/ULobExportSessionExecutor.h"

#include "app/ULobObjectFactory.h"
#include "tasks/ULobExportSession.h"
#include "transfer/ULobExporter.h"

TLobExportSessionExecutor::TLobExportSessionExecutor() : Converter(TLobObjectFactory::CreateExporter()) {}

TLobExportSessionExecutor::~TLobExportSessionExecutor() = default;

bool TLobExportSessionExecutor::Execute() {
  auto* task = dynamic_cast<TLobExportSession*>(Session);
  if (!task) throw EInvalidCast();
  Converter->ExportSession = task;
  return RunConverter(*Converter, QStringLiteral("In TLobExportSessionExecutor.Execute, "),
                      QStringLiteral("Lob Export Has Exception."));
}

void TLobExportSessionExecutor::Stop() { Converter->Stop(); }

TConvertStatus* TLobExportSessionExecutor::GetStatus() const { return Converter->Status(); }
