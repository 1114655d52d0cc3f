/*
 * Fills the SQL Server list with fifteen kind-to-type pairs from a static table. date, time,
 * timestamp and datetime all become datetime, and "unknown" gets the same varchar(255) as
 * "string".
 */
#include "db/UTableCreateHelper.h"

TFieldKindTypeMap::TFieldKindTypeMap() {
  static const char* const msSql[][2] = {
      {"integer", "int"},
      {"largeint", "bigint"},
      {"bytes", "binary"},
      {"boolean", "bit"},
      {"string", "varchar(255)"},
      {"datetime", "datetime"},
      {"date", "datetime"},
      {"time", "datetime"},
      {"float", "float"},
      {"blob", "varbinary(MAX)"},
      {"widestring", "nvarchar(255)"},
      {"memo", "varchar(MAX)"},
      {"unknown", "varchar(255)"},
      {"timestamp", "datetime"},
      {"guid", "uniqueidentifier"},
  };
  for (const auto& entry : msSql) MsSql.SetValue(QString::fromLatin1(entry[0]), QString::fromLatin1(entry[1]));
}
