/*
 * Reads SQL Server's catalog for the dictionary. Each public method builds a fresh query with
 * NewQuery, sets its SQL and reads rows until Eof. GetTableInfo fills a TTableInfo in three steps
 * on one query object: columns from INFORMATION_SCHEMA.COLUMNS, then LoadIndexes, then identity
 * columns from the sys views. It falls back to GetGenericTableInfo when GetServerVersion reports
 * 2000. Schema and table names reach the catalog only through the :schema and :table parameters
 * that SetNames fills.
 */
#include "db/UMsSqlDBDictionary.h"

#include "base/ULogger.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"

namespace {

// Opens the query and collects the named field of every row, in row order; an empty result gives
// an empty list. The query is not closed here.
QStringList Column(TDAQuery& query, const QString& name) {
  QStringList values;
  query.Open();
  while (!query.Eof()) {
    values << query.FieldByName(name).AsString();
    query.Next();
  }
  return values;
}

// Catalog queries take the names as parameters: a name holding a quote is
// looked up as it is instead of breaking (or changing) the statement.
void SetNames(TDAQuery& query, const QString& schema, const QString& table) {
  query.ParamByName(QStringLiteral("schema")).SetAsString(schema);
  query.ParamByName(QStringLiteral("table")).SetAsString(table);
}

}  // namespace

QStringList TMsSqlDBDictionary::GetDatabases() {
  auto query = NewQuery();
  query->SetSQL(QStringLiteral("SELECT name AS DATABASENAME FROM master.dbo.sysdatabases"));
  return Column(*query, QStringLiteral("DATABASENAME"));
}

QStringList TMsSqlDBDictionary::GetSchemas() {
  auto query = NewQuery();
  // Schema names starting with "db_" are left out, whatever follows the prefix.
  query->SetSQL(QStringLiteral("select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where left(schema_name,3)<>'db_'"));
  return Column(*query, QStringLiteral("SCHEMA_NAME"));
}

// Takes the text after the product name up to the first "-", trims it with TrimName and reads it
// as an integer. "Microsoft SQL Server 2000 - 8.00..." leaves " 2000 " and gives 2000. "Microsoft
// SQL Server 2019 (RTM) - 15.0" leaves "2019 (RTM)", which does not parse, so it gives 0. A text
// without the product name also gives 0.
int TMsSqlDBDictionary::ParseServerVersion(const QString& versionText) {
  static const QString product = QStringLiteral("Microsoft SQL Server");
  const qsizetype at = versionText.indexOf(product);
  if (at < 0) return 0;
  QString rest = versionText.mid(at + product.size());
  const qsizetype dash = rest.indexOf(QLatin1Char('-'));
  if (dash >= 0) rest = rest.left(dash);
  bool ok = false;
  const int year = TDBHelper::TrimName(rest).toInt(&ok);
  return ok ? year : 0;
}

int TMsSqlDBDictionary::GetServerVersion() {
  auto query = NewQuery();
  query->SetSQL(QStringLiteral("select @@version"));
  query->Open();
  // An empty result set gives empty text, which ParseServerVersion turns into 0.
  const QString text = query->Eof() ? QString() : query->AsString(0);
  query->Close();
  return ParseServerVersion(text);
}

TNameValueList TMsSqlDBDictionary::GetFieldTypes(const QString& schema, const QString& table) {
  auto query = NewQuery();
  query->SetSQL(QStringLiteral(
      "SELECT COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, CHARACTER_MAXIMUM_LENGTH "
      "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=:schema and TABLE_NAME =:table ORDER BY ORDINAL_POSITION"));
  SetNames(*query, schema, table);
  query->Open();
  TNameValueList types;
  while (!query->Eof()) {
    types.SetValue(query->FieldByName(QStringLiteral("COLUMN_NAME")).AsString(),
                   CatalogTypeText(query->FieldByName(QStringLiteral("DATA_TYPE")).AsString(),
                                   query->FieldByName(QStringLiteral("NUMERIC_PRECISION")).AsString(),
                                   query->FieldByName(QStringLiteral("NUMERIC_SCALE")).AsString(),
                                   query->FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH")).AsString()));
    query->Next();
  }
  return types;
}

std::unique_ptr<TTableInfo> TMsSqlDBDictionary::GetTableInfo(const QString& schema, const QString& table) {
  TLog::GetGlobalLogger()->Info(QStringLiteral("TMsSqlDBDictionary.GetTableInfo: ") + schema + QLatin1Char('.') +
                                table);
  // SQL Server 2000 has no sys catalog views.
  if (GetServerVersion() == 2000) return GetGenericTableInfo(schema, table);

  auto info = std::make_unique<TTableInfo>();
  info->SchemaName = schema;
  info->TableName = table;

  auto query = NewQuery();
  query->SetSQL(QStringLiteral(
      "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE, "
      "CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=:schema and TABLE_NAME =:table "
      "ORDER BY ORDINAL_POSITION"));
  SetNames(*query, schema, table);
  query->Open();
  while (!query->Eof()) {
    const QString column = query->FieldByName(QStringLiteral("COLUMN_NAME")).AsString();
    info->FieldNames << column;
    info->FieldTypes.SetValue(
        column, CatalogTypeText(query->FieldByName(QStringLiteral("DATA_TYPE")).AsString(),
                                query->FieldByName(QStringLiteral("NUMERIC_PRECISION")).AsString(),
                                query->FieldByName(QStringLiteral("NUMERIC_SCALE")).AsString(),
                                query->FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH")).AsString(), true));
    // IS_NULLABLE is compared with "NO" exactly; any other text marks the column as nullable.
    info->NotNulls.SetValue(column,
                            query->FieldByName(QStringLiteral("IS_NULLABLE")).AsString() == QLatin1String("NO"));
    info->DefaultValues.SetValue(column, query->FieldByName(QStringLiteral("COLUMN_DEFAULT")).AsString());
    query->Next();
  }
  // The same query object is closed and reused; the names are set again after the new SQL for the
  // identity lookup.
  query->Close();

  // Runs between the column pass and the identity pass, on the info filled so far.
  LoadIndexes(schema, table, *info);

  query->SetSQL(QStringLiteral(
      "select c.name as column_name from sys.objects o inner join sys.columns c on o.object_id = c.object_id "
      "join sys.schemas s on s.schema_id = o.schema_id where c.is_identity = 1 and s.name=:schema and o.name=:table"));
  SetNames(*query, schema, table);
  query->Open();
  while (!query->Eof()) {
    // Only identity columns get an entry, each set to true; other columns have no AutoIncrements
    // entry at all.
    info->AutoIncrements.SetValue(query->FieldByName(QStringLiteral("column_name")).AsString(), true);
    query->Next();
  }
  return info;
}
