#pragma once

#include "base/URttiUtil.h"
#include "db/UDAConnection.h"

#include <QString>

#include <memory>

class TDBDictionary;
class TDBHelper;
class TDBLogon;
class TDBLogonOption;
class TTableCreator;
class TUniSqlExecutor;

// Builds the database-specific objects of one database product by name and
// owns the three long-lived objects of the program's connection: the logon
// object (which owns the connection), the metadata dictionary and the SQL
// executor. The application object creates one for "Sql Server".
//
// Role classes are found in the class registry under
// "U" + type word + role + "." + "T" + type word + role, for example
// "UMsSqlDBHelper.TMsSqlDBHelper"; each class registers itself next to its
// definition (see URttiUtil.h). The creators below are templates whose
// default type argument is the role's base, so they compile before the base
// exists and work as soon as its header is included:
//
//   auto options = TDBObjectFactory::CreateDBLogonOption("Sql Server");
class TDBObjectFactory {
public:
  explicit TDBObjectFactory(QString dbType);
  virtual ~TDBObjectFactory();
  TDBObjectFactory(const TDBObjectFactory&) = delete;
  TDBObjectFactory& operator=(const TDBObjectFactory&) = delete;

  virtual QString GetDBType() const { return FDBType; }
  virtual TDBDictionary* GetDictionary() const { return FDictionary.get(); }
  virtual TDBLogon* GetLogon() const { return FLogon.get(); }
  virtual TUniSqlExecutor* GetSqlExecutor() const { return FSqlExecutor.get(); }
  // The connection of the factory: the one its logon object holds.
  TDAConnection* GetConnection() const { return FConnection; }

  // "MsSql" for a text containing "sql server" (letter case ignored); any
  // other text unchanged.
  static QString GetDBTypeWord(const QString& text);
  // The provider name of a type word: "MsSql" -> "SQL Server", else unchanged.
  static QString GetDBTypeDisplayName(const QString& typeWord);
  // "U<word><role>.T<word><role>".
  static QString GetRoleClassName(const QString& typeWord, const QString& role);

  // A new connection with its provider name set from the type text.
  static std::unique_ptr<TDAConnection> CreateConnection(const QString& dbType);
  // A new executor bound to the connection.
  static std::unique_ptr<TUniSqlExecutor> CreateSqlExecutor(TDAConnection* connection);

  // Role objects through the class registry (plain construction).
  template <class T>
  static std::unique_ptr<T> CreateRoleObject(const QString& dbType, const QString& role, const QString& baseName) {
    return TRttiUtil::CreateObject<T>(GetRoleClassName(GetDBTypeWord(dbType), role), baseName);
  }
  template <class T = TDBHelper>
  static std::unique_ptr<T> CreateDBHelper(const QString& dbType) {
    return CreateRoleObject<T>(dbType, QStringLiteral("DBHelper"), QStringLiteral("TDBHelper"));
  }
  template <class T = TDBLogonOption>
  static std::unique_ptr<T> CreateDBLogonOption(const QString& dbType) {
    return CreateRoleObject<T>(dbType, QStringLiteral("DBLogonOption"), QStringLiteral("TDBLogonOption"));
  }
  template <class T = TTableCreator>
  static std::unique_ptr<T> CreateTableCreator(const QString& dbType) {
    return CreateRoleObject<T>(dbType, QStringLiteral("TableCreator"), QStringLiteral("TTableCreator"));
  }
  // The logon object, constructed directly (not through the registry).
  template <class T = TDBLogon>
  static std::unique_ptr<T> CreateDBLogon(const QString& dbType) {
    return std::make_unique<T>(dbType);
  }
  // The dictionary of the connection's provider, bound to the connection.
  template <class T = TDBDictionary>
  static std::unique_ptr<T> CreateDictionary(TDAConnection* connection) {
    auto dictionary = CreateRoleObject<T>(connection->ProviderName(), QStringLiteral("DBDictionary"),
                                          QStringLiteral("TDBDictionary"));
    dictionary->SetConnection(connection);
    return dictionary;
  }

protected:
  QString FDBType;
  // Owned; freed in the order executor, dictionary, logon. Held as
  // shared_ptr so that users of this header need no complete types.
  std::shared_ptr<TDBDictionary> FDictionary;
  std::shared_ptr<TDBLogon> FLogon;
  std::shared_ptr<TUniSqlExecutor> FSqlExecutor;
  TDAConnection* FConnection = nullptr;
};
