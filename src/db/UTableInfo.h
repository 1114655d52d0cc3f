#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// An ordered name=value list: names compared without regard to letter case,
// a missing name reads as an empty value, and assigning an empty value
// removes the name.
class TNameValueList {
public:
  QString Value(const QString& name) const;
  void SetValue(const QString& name, const QString& value);
  bool Contains(const QString& name) const { return IndexOfName(name) >= 0; }
  int IndexOfName(const QString& name) const;
  int Count() const { return int(FItems.size()); }
  QString Name(int index) const { return FItems.at(index).first; }
  QString ValueFromIndex(int index) const { return FItems.at(index).second; }
  QStringList Names() const;
  void Clear() { FItems.clear(); }
  bool IsEmpty() const { return FItems.isEmpty(); }
  bool operator==(const TNameValueList& other) const { return FItems == other.FItems; }

private:
  QList<QPair<QString, QString>> FItems;
};

// The description of one table: produced by the dictionary and the
// table-design dialog, consumed by the table creator. Booleans are "-1"/"0".
class TTableInfo {
public:
  QString SchemaName;
  QString TableName;
  QStringList FieldNames;         // in the order the server returned them
  TNameValueList FieldTypes;      // column -> nvarchar(50), decimal(18,2), varbinary(MAX), int
  TNameValueList NotNulls;        // column -> "-1" when NULL is not accepted, else "0"
  TNameValueList PrimaryKeys;     // column -> "-1" for each primary-key column
  TNameValueList AutoIncrements;  // column -> "-1" for each identity column
  TNameValueList DefaultValues;   // column -> default expression as the server gives it
  TNameValueList IndexColumns;    // index -> key columns joined by "," (primary key excluded)
  TNameValueList IndexTypes;      // index -> "UNIQUE" or "NON_UNIQUE"
};
