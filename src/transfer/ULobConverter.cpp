#include "transfer/ULobConverter.h"

#include "base/UException.h"
#include "base/ULogger.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UMsSqlDBDictionary.h"
#include "session/UTaskSession.h"

#include <QFile>

namespace {

// The whole text of a file we wrote (UTF-8), for the debug log.
QString ReadTextFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

TLobConverter::TLobConverter(TDAConnection* connection, TDBDictionary* dictionary)
    : FDataQuery(std::make_unique<TDAQuery>(connection)), FDictionary(dictionary) {}

TLobConverter::~TLobConverter() = default;

QString TLobConverter::RecentSessionFileName(const QString& fileExt) {
  return GetAppDataDir(QStringLiteral("Corvalen")) + QStringLiteral("recent.") + fileExt;
}

TDBDictionary* TLobConverter::Dictionary() {
  if (FDictionary) return FDictionary;
  TDAConnection* connection = FDataQuery->Connection();
  if (FOwnDictionary && FOwnDictionary->Connection() == connection) return FOwnDictionary.get();
  try {
    FOwnDictionary = TDBObjectFactory::CreateDictionary(connection);
  } catch (const Exception&) {
    // No dictionary registered for the provider: the program's own kind.
    FOwnDictionary = std::make_unique<TMsSqlDBDictionary>();
    FOwnDictionary->SetConnection(connection);
  }
  return FOwnDictionary.get();
}

void TLobConverter::SaveRecentSession() {
  if (!FSession || !FInteractive) return;
  TLogger* log = TLog::GetGlobalLogger();
  log->Debug(QStringLiteral("Session Desc: ") + FSession->GetName());
  // Saving also makes the session refer to the recent file and lists that
  // file among the recent tasks.
  const QString fileName = RecentSessionFileName(FSession->FileExt);
  FSession->SaveToFile(fileName);
  log->Debug(ReadTextFile(fileName));
}
