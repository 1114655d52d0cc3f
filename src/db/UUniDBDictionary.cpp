/*
 * Builds a display name for the connection from its parts, and lists a schema's tables or views in
 * the current database. Both lists come from one INFORMATION_SCHEMA query, run on a query object
 * from NewQuery and read row by row.
 */
#include "db/UUniDBDictionary.h"

#include "db/UDAConnection.h"
#include "db/UDAQuery.h"

// Every part brings its own separator, and a trailing ':' is chopped at the end. With user "sa",
// server "srv", port 1433 and database "Sales" this gives "sa@srv:1433:Sales". With port 0 and no
// database, "srv:" becomes "sa@srv".
QString TUniDBDictionary::GetConnectionName() const {
  const TDAConnection* c = Connection();
  if (!c) return {};
  QString name;
  if (!c->Username().isEmpty()) name += c->Username() + QLatin1Char('@');
  if (!c->Server().isEmpty()) name += c->Server() + QLatin1Char(':');
  if (c->Port() > 0) name += QString::number(c->Port()) + QLatin1Char(':');
  if (!c->Database().isEmpty()) name += c->Database();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name;
}

QStringList TUniDBDictionary::GetTables(const QString& schema) {
  return GetObjectNames(schema, QStringLiteral("TABLE"));
}

QStringList TUniDBDictionary::GetViews(const QString& schema) { return GetObjectNames(schema, QStringLiteral("VIEW")); }

// Returns an empty list when the schema has no object of the type. Rows come sorted by name.
QStringList TUniDBDictionary::GetObjectNames(const QString& schema, const QString& objectType) {
  QStringList names;
  auto query = NewQuery();
  query->SetSQL(QStringLiteral(
      "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_CATALOG=:catalog AND TABLE_SCHEMA=:schema "
      "AND TABLE_TYPE=:type ORDER BY TABLE_NAME"));
  query->ParamByName(QStringLiteral("catalog")).SetAsString(Connection()->CurrentDatabase());
  query->ParamByName(QStringLiteral("schema")).SetAsString(NormalizeName(schema));
  // INFORMATION_SCHEMA reports tables as "BASE TABLE", so "TABLE" in any case is translated. Any
  // other type is only upper-cased, so "view" becomes "VIEW".
  query->ParamByName(QStringLiteral("type"))
      .SetAsString(objectType.compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0 ? QStringLiteral("BASE TABLE")
                                                                                        : objectType.toUpper());
  query->Open();
  while (!query->Eof()) {
    names << query->AsString(0);
    query->Next();
  }
  return names;
}
