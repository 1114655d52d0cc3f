#include "db/UDBObjectFactory.h"

#include "db/UDBLogon.h"
#include "db/UMsSqlDBDictionary.h"
#include "db/UMsSqlDBHelper.h"
#include "db/UUniSqlExecutor.h"

// The SQL Server roles of the data-access layer that are found by name.
CORVALEN_REGISTER_CLASS(UMsSqlDBDictionary, TMsSqlDBDictionary, TDBDictionary);
CORVALEN_REGISTER_CLASS(UMsSqlDBHelper, TMsSqlDBHelper, TDBHelper);

TDBObjectFactory::TDBObjectFactory(QString dbType) : FDBType(std::move(dbType)) {
  // The logon object owns the connection; dictionary and executor are
  // bound to that connection.
  FLogon = CreateDBLogon(FDBType);
  FConnection = FLogon->GetConnection();
  FDictionary = CreateDictionary(FConnection);
  FSqlExecutor = CreateSqlExecutor(FConnection);
}

TDBObjectFactory::~TDBObjectFactory() {
  FSqlExecutor.reset();
  FDictionary.reset();
  FLogon.reset();
}

// The program knows SQL Server only; any other text names a role class that
// is not registered, so its lookup fails with the built name.
QString TDBObjectFactory::GetDBTypeWord(const QString& text) {
  if (text.contains(QLatin1String("sql server"), Qt::CaseInsensitive)) return QStringLiteral("MsSql");
  return text;
}

QString TDBObjectFactory::GetDBTypeDisplayName(const QString& typeWord) {
  if (typeWord == QLatin1String("MsSql")) return QStringLiteral("SQL Server");
  return typeWord;
}

QString TDBObjectFactory::GetRoleClassName(const QString& typeWord, const QString& role) {
  return QLatin1Char('U') + typeWord + role + QLatin1Char('.') + QLatin1Char('T') + typeWord + role;
}

std::unique_ptr<TDAConnection> TDBObjectFactory::CreateConnection(const QString& dbType) {
  auto connection = std::make_unique<TDAConnection>();
  connection->SetProviderName(GetDBTypeDisplayName(GetDBTypeWord(dbType)));
  return connection;
}

std::unique_ptr<TUniSqlExecutor> TDBObjectFactory::CreateSqlExecutor(TDAConnection* connection) {
  auto executor = std::make_unique<TUniSqlExecutor>();
  executor->SetConnection(connection);
  return executor;
}
