/*
 * Maps a task file's extension to its task, executor and output: ".ilt" gives an import task run
 * by an importer from the LOB factory, ".elt" an export task run by an exporter; both executors
 * work on the database factory's connection and dictionary, and any other extension is refused or
 * yields nothing.
 */
#include "tasks/USessionObjectFactory.h"

#include "base/UException.h"
#include "db/UDBObjectFactory.h"
#include "transfer/ULobExporter.h"
#include "transfer/ULobImporter.h"
#include "transfer/ULobObjectFactory.h"
#include "tasks/UConsoleConvertOutputer.h"
#include "session/ULobExportSession.h"
#include "tasks/ULobExportSessionExecutor.h"
#include "session/ULobImportSession.h"
#include "tasks/ULobImportSessionExecutor.h"

namespace {
const QString ImportExt = QStringLiteral(".ilt");
const QString ExportExt = QStringLiteral(".elt");
}  // namespace

QString TSessionObjectFactory::GetFileExt(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  // A dot before the last separator belongs to a folder, so "dir.v1/file" has no extension while
  // "C:a.elt" gives ".elt".
  const qsizetype separator = std::max(
      {path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':'))});
  return dot > separator ? path.mid(dot) : QString();
}

bool TMirelleSessionObjectFactory::IsTaskFile(const QString& path) const {
  const QString ext = GetFileExt(path);
  return ext == ImportExt || ext == ExportExt;
}

std::unique_ptr<TTaskSession> TMirelleSessionObjectFactory::CreateSession(const QString& path) const {
  const QString ext = GetFileExt(path);
  std::unique_ptr<TTaskSession> session;
  if (ext == ImportExt)
    session = std::make_unique<TLobImportSession>();
  else if (ext == ExportExt)
    session = std::make_unique<TLobExportSession>();
  else
    throw Exception(QStringLiteral("Not a task file: ") + path);
  session->LoadFromFile(path);
  return session;
}

std::unique_ptr<TSessionExecutor> TMirelleSessionObjectFactory::CreateExecutor(const QString& path) const {
  const QString ext = GetFileExt(path);
  // Without a database factory both are null and are passed to the converter as such.
  TDAConnection* connection = FDBFactory ? FDBFactory->GetConnection() : nullptr;
  TDBDictionary* dictionary = FDBFactory ? FDBFactory->GetDictionary() : nullptr;
  if (ext == ImportExt) {
    // The fallback factory lives only in this branch and is used just to create the importer,
    // which the executor then owns.
    const TMsSqlLobObjectFactory sqlServer;
    const TLobObjectFactory& lobFactory = FLobFactory ? *FLobFactory : sqlServer;
    return std::make_unique<TLobImportSessionExecutor>(lobFactory.CreateImporter(connection, dictionary));
  }
  if (ext == ExportExt)
    return std::make_unique<TLobExportSessionExecutor>(TLobObjectFactory::CreateExporter(connection, dictionary));
  return nullptr;
}

// The task path is not used; only the log file reaches the output.
std::unique_ptr<TConvertOutputer> TMirelleSessionObjectFactory::CreateOutputer(const QString&,
                                                                               const QString& logFile) const {
  auto outputer = std::make_unique<TConsoleConvertOutputer>();
  outputer->SetFileName(logFile);
  return outputer;
}
