#include "tasks/ULobImportSessionExecutor.h"

#include "app/UApp.h"
#include "app/UException.h"
#include "app/ULobObjectFactory.h"
#include "app/UMirelle.h"
#include "tasks/ULobImportSession.h"
#include "transfer/UMsSqlLobImporter.h"

namespace {
// The program's LOB factory chooses the importer of its database product;
// without an application object (tests, tools) the SQL Server one.
std::unique_ptr<TLobImporter> CreateImporter() {
  TMirelle* mirelle = nullptr;
  try {
    mirelle = dynamic_cast<TMirelle*>(TApp::GetInstance());
  } catch (const Exception&) {
  }
  if (mirelle && mirelle->LobObjectFactory()) return mirelle->LobObjectFactory()->CreateImporter();
  return TMsSqlLobObjectFactory().CreateImporter();
}
}  // namespace

TLobImportSessionExecutor::TLobImportSessionExecutor() : Converter(CreateImporter()) {}

TLobImportSessionExecutor::~TLobImportSessionExecutor() = default;

bool TLobImportSessionExecutor::Execute() {
  auto* task = dynamic_cast<TLobImportSession*>(Session);
  if (!task) throw EInvalidCast();
  Converter->ImportSession = task;
  return RunConverter(*Converter, QStringLiteral("In TLobImportSessionExecutor.Execute, "),
                      QStringLiteral("Lob Import Has Exception."));
}

void TLobImportSessionExecutor::Stop() { Converter->Stop(); }

TConvertStatus* TLobImportSessionExecutor::GetStatus() const { return Converter->Status(); }
