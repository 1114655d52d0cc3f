#pragma once

#include "db/UDBHelper.h"
#include "db/UTableInfo.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDAConnection;
class TDAQuery;

// Answers the program's questions about the database's structure (schemas,
// tables, views, columns, keys, indexes, identity columns, defaults), quotes
// and qualifies names, and builds two small SQL texts. Catalog queries take
// schema and table names as parameters, so any name (quotes included) is
// looked up as it is.
class TDBDictionary {
public:
  TDBDictionary();
  virtual ~TDBDictionary();
  virtual QString ClassName() const { return QStringLiteral("TDBDictionary"); }

  // Stores the connection and creates the dialect helper for its provider.
  void SetConnection(TDAConnection* connection);
  TDAConnection* Connection() const { return FConnection; }
  TDBHelper* DBHelper() const { return FDBHelper.get(); }

  QString CurrentSchema;  // the schema chosen in the object tree
  QString CurrentObject;  // the table selected there, empty when none

  QString GetProviderName() const;
  // False for the file databases that have no schemas (Access, SQLite, dBase);
  // the schema controls of the object tree are shown only when true.
  bool HasSchemas() const;
  QString GetDatabaseName() const;
  QString QuoteName(const QString& name) const;
  QString GetQualifiedName(const QString& schema, const QString& name) const;
  QString GetSelectAllSql(const QString& schema, const QString& table) const;
  // Rows of the text, counted by the server; 0 when the server refuses to
  // count it (TDAQuery::CountRows), while a lost connection is thrown.
  qint64 GetRecordCount(const QString& sql) const;

  virtual void LoadColumns(const QString& schema, const QString& table, TTableInfo& info);        // 0
  virtual void LoadIndexes(const QString& schema, const QString& table, TTableInfo& info);        // 1
  virtual void LoadOtherInfo(const QString&, const QString&, TTableInfo&) {}                      // 2
  virtual QString NormalizeName(const QString& name) const { return name; }                       // 3
  virtual QString GetConnectionName() const = 0;                                                  // 4
  virtual QStringList GetSchemas() = 0;                                                           // 5
  virtual QString GetDefaultSchema() const = 0;                                                   // 6
  virtual QStringList GetTables(const QString& schema) = 0;                                       // 7
  virtual QStringList GetViews(const QString& schema) = 0;                                        // 8
  virtual TNameValueList GetFieldTypes(const QString& schema, const QString& table);              // 9
  virtual std::unique_ptr<TTableInfo> GetTableInfo(const QString& schema, const QString& table);  // 10
  virtual QStringList GetUniqueColumns(const QString& schema, const QString& table);              // 11
  virtual QString GetDropTableSql(const QString& schema, const QString& table) const;             // 12

  // A new query on the connection, owned by the caller.
  std::unique_ptr<TDAQuery> NewQuery() const;

protected:
  // Creates the helper for a provider name through the class registry.
  virtual std::unique_ptr<TDBHelper> CreateDBHelper(const QString& providerName) const;
  // The generic table description: columns, indexes and other information,
  // without primary keys or identity columns.
  std::unique_ptr<TTableInfo> GetGenericTableInfo(const QString& schema, const QString& table);

private:
  TDAConnection* FConnection = nullptr;
  std::unique_ptr<TDBHelper> FDBHelper;
};

// Type text of a column from its catalog data: decimal(18,2), varchar(MAX),
// nchar(10), int. decimalByContains: the decimal rule applies whenever the
// type contains "decimal" or "numeric" (not only when it equals them).
QString CatalogTypeText(const QString& dataType, const QString& precision, const QString& scale,
                        const QString& maxLength, bool decimalByContains = false);
