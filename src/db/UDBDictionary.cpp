/*
 * Reads a table's columns and indexes from catalog views through parameterized queries and fills
 * the name-value lists of a TTableInfo. SetConnection must come before any quoting or qualifying
 * call, because it creates FDBHelper, which those calls use. Subclasses can change the lookup
 * through the virtual LoadColumns, LoadIndexes, LoadOtherInfo and NormalizeName, which the
 * table-info and unique-column methods call.
 */
#include "db/UDBDictionary.h"

#include "db/UDBObjectFactory.h"
#include "base/ULogger.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"

namespace {

const char* const ColumnsSql =
    "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE, "
    "CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=:schema and TABLE_NAME =:table "
    "ORDER BY ORDINAL_POSITION";

// Included columns are left out, and rows are ordered by index and key position, so LoadIndexes
// joins each index's columns in key order.
const char* const IndexesSql =
    "select i.is_unique,i.is_primary_key, i.name as IndexName, o.name as TableName,  co.[name] as ColumnName "
    "from sys.indexes i  join sys.objects o on i.object_id = o.object_id "
    "join sys.schemas s on s.schema_id = o.schema_id "
    "join sys.index_columns ic on ic.object_id = i.object_id  and ic.index_id = i.index_id "
    "join sys.columns co on co.object_id = i.object_id  and co.column_id = ic.column_id "
    "where ic.is_included_column = 0 and s.name=:schema and o.name=:table "
    "order by i.index_id, ic.key_ordinal";

}  // namespace

// Examples: ("decimal","18","2","") gives "decimal(18,2)", ("nvarchar","","","-1") gives
// "nvarchar(MAX)", ("nchar","","","10") gives "nchar(10)" and "int" stays "int". The type is
// lower-cased first, so the result is lower case.
QString CatalogTypeText(const QString& dataType, const QString& precision, const QString& scale,
                        const QString& maxLength, bool decimalByContains) {
  const QString t = dataType.toLower();
  // With decimalByContains, a type such as "unsigned decimal" also takes precision and scale;
  // without it, only an exact "decimal" or "numeric" does.
  const bool isDecimal = decimalByContains
                             ? (t.contains(QLatin1String("decimal")) || t.contains(QLatin1String("numeric")))
                             : (t == QLatin1String("decimal") || t == QLatin1String("numeric"));
  if (isDecimal) return t + QLatin1Char('(') + precision + QLatin1Char(',') + scale + QLatin1Char(')');
  static const QStringList varying = {"varchar", "nvarchar", "varbinary", "varchar2", "nvarchar2", "vargraphic"};
  if (varying.contains(t)) {
    // The catalog reports a (max) length as -1, and blanks around it are ignored.
    const QString l = maxLength.trimmed() == QLatin1String("-1") ? QStringLiteral("MAX") : maxLength;
    return t + QLatin1Char('(') + l + QLatin1Char(')');
  }
  if (t == QLatin1String("char") || t == QLatin1String("nchar"))
    return t + QLatin1Char('(') + maxLength + QLatin1Char(')');
  return t;
}

TDBDictionary::TDBDictionary() = default;
TDBDictionary::~TDBDictionary() = default;

void TDBDictionary::SetConnection(TDAConnection* connection) {
  FConnection = connection;
  // The helper is recreated on each call; with no connection the provider name is empty.
  FDBHelper = CreateDBHelper(GetProviderName());
}

std::unique_ptr<TDBHelper> TDBDictionary::CreateDBHelper(const QString& providerName) const {
  return TDBObjectFactory::CreateDBHelper(providerName);
}

QString TDBDictionary::GetProviderName() const { return FConnection ? FConnection->ProviderName() : QString(); }

bool TDBDictionary::HasSchemas() const {
  // The provider name is lower-cased before the lookup, so "SQLite" also has no schemas.
  static const QStringList withoutSchemas = {QStringLiteral("access"), QStringLiteral("sqlite"), QStringLiteral("dbf")};
  return !withoutSchemas.contains(GetProviderName().toLower());
}

QString TDBDictionary::GetDatabaseName() const { return FConnection ? FConnection->CurrentDatabase() : QString(); }

// FDBHelper is set only by SetConnection.
QString TDBDictionary::QuoteName(const QString& name) const { return FDBHelper->QuoteName(name); }

QString TDBDictionary::GetQualifiedName(const QString& schema, const QString& name) const {
  return FDBHelper->GetQualifiedName(schema, name);
}

QString TDBDictionary::GetSelectAllSql(const QString& schema, const QString& table) const {
  return QStringLiteral("select * from ") + GetQualifiedName(schema, table);
}

QString TDBDictionary::GetDropTableSql(const QString& schema, const QString& table) const {
  return QStringLiteral("drop table ") + GetQualifiedName(schema, table);
}

std::unique_ptr<TDAQuery> TDBDictionary::NewQuery() const { return std::make_unique<TDAQuery>(FConnection); }

qint64 TDBDictionary::GetRecordCount(const QString& sql) const {
  TDAQuery query(FConnection);
  query.SetParamCheck(false);  // the text goes to the server as written
  query.SetSQL(sql);
  // A text the server refuses to count gives 0; every other failure of CountRows propagates.
  return query.CountRows().value_or(0);
}

void TDBDictionary::LoadColumns(const QString& schema, const QString& table, TTableInfo& info) {
  auto query = NewQuery();
  query->SetSQL(QString::fromLatin1(ColumnsSql));
  // Names pass through NormalizeName before binding; the base version returns them unchanged.
  query->ParamByName(QStringLiteral("schema")).SetAsString(NormalizeName(schema));
  query->ParamByName(QStringLiteral("table")).SetAsString(NormalizeName(table));
  query->Open();
  while (!query->Eof()) {
    const QString column = query->FieldByName(QStringLiteral("COLUMN_NAME")).AsString();
    info.FieldNames << column;
    info.FieldTypes.SetValue(
        column, CatalogTypeText(query->FieldByName(QStringLiteral("DATA_TYPE")).AsString(),
                                query->FieldByName(QStringLiteral("NUMERIC_PRECISION")).AsString(),
                                query->FieldByName(QStringLiteral("NUMERIC_SCALE")).AsString(),
                                query->FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH")).AsString()));
    // Only an exact "NO" marks a column NOT NULL; any other text, or an empty one, counts as
    // nullable.
    info.NotNulls.SetValue(column, query->FieldByName(QStringLiteral("IS_NULLABLE")).AsString() == QLatin1String("NO"));
    info.DefaultValues.SetValue(column, query->FieldByName(QStringLiteral("COLUMN_DEFAULT")).AsString());
    query->Next();
  }
}

void TDBDictionary::LoadIndexes(const QString& schema, const QString& table, TTableInfo& info) {
  auto query = NewQuery();
  query->SetSQL(QString::fromLatin1(IndexesSql));
  query->ParamByName(QStringLiteral("schema")).SetAsString(NormalizeName(schema));
  query->ParamByName(QStringLiteral("table")).SetAsString(NormalizeName(table));
  query->Open();
  while (!query->Eof()) {
    // The flags are read through Value().toBool().
    const bool isPrimary = query->FieldByName(QStringLiteral("is_primary_key")).Value().toBool();
    const bool isUnique = query->FieldByName(QStringLiteral("is_unique")).Value().toBool();
    const QString index = query->FieldByName(QStringLiteral("IndexName")).AsString();
    const QString column = query->FieldByName(QStringLiteral("ColumnName")).AsString();
    // Primary-key columns are recorded only in PrimaryKeys, so their index never reaches
    // IndexColumns or IndexTypes.
    if (isPrimary) {
      info.PrimaryKeys.SetValue(column, true);
    } else {
      const QString columns = info.IndexColumns.Value(index);
      // An index IX over A then B gives two rows and ends as "A,B"; IndexTypes gets the same value
      // for each row.
      info.IndexColumns.SetValue(index, columns.isEmpty() ? column : columns + QLatin1Char(',') + column);
      info.IndexTypes.SetValue(index, isUnique ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE"));
    }
    query->Next();
  }
}

TNameValueList TDBDictionary::GetFieldTypes(const QString& schema, const QString& table) {
  TLog::GetGlobalLogger()->Info(QStringLiteral("TDBDictionary.GetDBFieldTypes: ") + schema + QLatin1Char('.') + table);
  TTableInfo info;
  LoadColumns(schema, table, info);
  // Only the type list is returned; the nullability and default lists are dropped.
  return info.FieldTypes;
}

std::unique_ptr<TTableInfo> TDBDictionary::GetGenericTableInfo(const QString& schema, const QString& table) {
  TLog::GetGlobalLogger()->Info(QStringLiteral("TDBDictionary.GetTableInfo: ") + schema + QLatin1Char('.') + table);
  auto info = std::make_unique<TTableInfo>();
  info->SchemaName = schema;
  info->TableName = table;
  LoadColumns(schema, table, *info);
  // Indexes are loaded into a scratch TTableInfo, so the PrimaryKeys that LoadIndexes fills never
  // reach the result.
  TTableInfo indexes;
  LoadIndexes(schema, table, indexes);
  // The generic path knows no primary keys.
  info->IndexColumns = indexes.IndexColumns;
  info->IndexTypes = indexes.IndexTypes;
  // LoadOtherInfo runs last, so it sees the columns and indexes already loaded; the base version
  // does nothing.
  LoadOtherInfo(schema, table, *info);
  return info;
}

std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const QString& schema, const QString& table) {
  return GetGenericTableInfo(schema, table);
}

QStringList TDBDictionary::GetUniqueColumns(const QString& schema, const QString& table) {
  TTableInfo info;
  LoadIndexes(schema, table, info);
  QStringList columns;
  // Only unique indexes with one column are kept: "A" is added and "A,B" is skipped. Primary keys
  // are never among them, because LoadIndexes leaves them out of IndexTypes.
  for (int i = 0; i < info.IndexTypes.Count(); ++i) {
    if (info.IndexTypes.ValueFromIndex(i) != QLatin1String("UNIQUE")) continue;
    const QString cols = info.IndexColumns.Value(info.IndexTypes.Name(i));
    if (!cols.contains(QLatin1Char(','))) columns << cols;
  }
  return columns;
}
