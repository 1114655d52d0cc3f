#pragma once

#include "db/UTableInfo.h"

#include <QString>
#include <QStringList>

// Column types of the neutral field kinds ("integer", "blob", "memo", ...),
// one name=value list per database kind. Only the SQL Server list is filled:
// the program talks to no other kind.
class TFieldKindTypeMap {
public:
  TFieldKindTypeMap();
  TNameValueList MsSql;
  // The type of a kind for SQL Server; empty for an unknown kind.
  QString MsSqlType(const QString& kind) const { return MsSql.Value(kind); }
};

// What a caller hands to the create-table command: a proposed table name and
// the columns, either with their types or as bare names.
class TTableCreateHelper {
public:
  QString TableName;
  TNameValueList FieldTypes;  // column -> type
  QStringList FieldNames;     // bare column names
  TFieldKindTypeMap TypeMap;
};
