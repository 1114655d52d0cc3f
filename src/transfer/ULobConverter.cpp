#include "transfer/ULobConverter.h"

#include "app/UApp.h"
#include "app/UMirelle.h"
#include "app/ULogger.h"
#include "db/UDAQuery.h"
#include "tasks/UTaskSession.h"

#include "app/UException.h"

#include <QFile>

namespace {

// The whole text of a file we wrote (UTF-8), for the debug log.
QString ReadTextFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// The connection the application's database object factory holds; none
// when the process has no application object (a tool or a test), in which
// case the creator attaches the query to a connection itself.
TDAConnection* ProgramConnection() {
  TMirelle* app = nullptr;
  try {
    app = TMirelle::GetMirelle();
  } catch (const Exception&) {
    return nullptr;
  }
  TDBObjectFactory* factory = app->DBObjectFactory();
  return factory ? factory->GetConnection() : nullptr;
}

}  // namespace

TLobConverter::TLobConverter(TDAConnection* connection)
    : FDataQuery(std::make_unique<TDAQuery>(connection ? connection : ProgramConnection())) {}

TLobConverter::~TLobConverter() = default;

QString TLobConverter::RecentSessionFileName(const QString& fileExt) {
  return GetAppDataDir(QStringLiteral("Corvalen")) + QStringLiteral("recent.") + fileExt;
}

void TLobConverter::SaveRecentSession() {
  if (!FSession || !TApp::IsGUIMode()) return;
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug(QStringLiteral("Session Desc: ") + FSession->GetName());
  // Saving also makes the session refer to the recent file and lists that
  // file among the recent tasks.
  const QString fileName = RecentSessionFileName(FSession->FileExt);
  FSession->SaveToFile(fileName);
  log->Debug(ReadTextFile(fileName));
}
