#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// An ordered name=value list: a name is looked up exactly as spelled first,
// else without regard to letter case; a missing name reads as an empty value,
// assigning an empty value removes the name, and assigning to a name that
// differs from an entry only in letter case adds an entry.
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

// An ordered name -> yes/no list, looked up as TNameValueList; a missing name
// reads as false.
class TNameFlagList {
public:
  bool Value(const QString& name) const;
  void SetValue(const QString& name, bool value);
  bool Contains(const QString& name) const { return IndexOfName(name) >= 0; }
  int IndexOfName(const QString& name) const;
  int Count() const { return int(FItems.size()); }
  QStringList Names() const;
  bool IsEmpty() const { return FItems.isEmpty(); }
  bool operator==(const TNameFlagList& other) const { return FItems == other.FItems; }

private:
  QList<QPair<QString, bool>> FItems;
};

// The description of one table: produced by the dictionary and the
// table-design dialog, consumed by the table creator.
class TTableInfo {
public:
  QString SchemaName;
  QString TableName;
  QStringList FieldNames;        // in the order the server returned them
  TNameValueList FieldTypes;     // column -> nvarchar(50), decimal(18,2), varbinary(MAX), int
  TNameFlagList NotNulls;        // every column -> true when NULL is not accepted
  TNameFlagList PrimaryKeys;     // the primary-key columns, each true, in key order
  TNameFlagList AutoIncrements;  // the identity columns, each true
  TNameValueList DefaultValues;  // column -> default expression as the server gives it
  TNameValueList IndexColumns;   // index -> key columns joined by "," (primary key excluded)
  TNameValueList IndexTypes;     // index -> "UNIQUE" or "NON_UNIQUE"
};
