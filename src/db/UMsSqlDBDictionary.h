#pragma once

#include "db/UUniDBDictionary.h"

// SQL Server: its own catalog queries for schemas, databases, column types
// and the full table description (keys, indexes, identity, defaults).
class TMsSqlDBDictionary : public TUniDBDictionary {
public:
  QString ClassName() const override { return QStringLiteral("TMsSqlDBDictionary"); }
  QStringList GetSchemas() override;
  QString GetDefaultSchema() const override { return QStringLiteral("dbo"); }
  TNameValueList GetFieldTypes(const QString& schema, const QString& table) override;
  std::unique_ptr<TTableInfo> GetTableInfo(const QString& schema, const QString& table) override;

  // The year in "Microsoft SQL Server 2000 - 8.00..."; 0 when the text has
  // anything else between the name and the "-".
  int GetServerVersion();
  static int ParseServerVersion(const QString& versionText);
  QStringList GetDatabases();
};
