#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <type_traits>

// An ordered name -> value list: a name is looked up exactly as spelled
// first, else without regard to letter case; a missing name reads as an
// empty value (text) or false (flag). Assigning to a name that differs from
// an entry only in letter case adds an entry; assigning an empty text
// removes the name (a flag stays, false).
template <class T>
class TNameList {
public:
  T Value(const QString& name) const {
    const int i = IndexOfName(name);
    return i < 0 ? T() : FItems[i].second;
  }
  void SetValue(const QString& name, const T& value);
  bool Contains(const QString& name) const { return IndexOfName(name) >= 0; }
  int IndexOfName(const QString& name) const { return FindName(name, false); }
  int Count() const { return int(FItems.size()); }
  QString Name(int index) const { return FItems.at(index).first; }
  T ValueFromIndex(int index) const { return FItems.at(index).second; }
  QStringList Names() const {
    QStringList names;
    for (const auto& item : FItems) names << item.first;
    return names;
  }
  void Clear() { FItems.clear(); }
  bool IsEmpty() const { return FItems.isEmpty(); }
  bool operator==(const TNameList& other) const { return FItems == other.FItems; }

private:
  // The entry spelled exactly as the name first, else one differing only in
  // letter case.
  int FindName(const QString& name, bool exactOnly) const {
    for (qsizetype i = 0; i < FItems.size(); ++i)
      if (FItems[i].first == name) return int(i);
    if (exactOnly) return -1;
    for (qsizetype i = 0; i < FItems.size(); ++i)
      if (FItems[i].first.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
  }

  QList<QPair<QString, T>> FItems;
};

// A name differing from an entry only in letter case gets an entry of its
// own: a designed table may hold "ID" and "id", each with its own type until
// the creator makes their names unique.
template <class T>
void TNameList<T>::SetValue(const QString& name, const T& value) {
  if constexpr (std::is_same_v<T, QString>) {
    if (value.isEmpty()) {
      if (const int i = IndexOfName(name); i >= 0) FItems.removeAt(i);
      return;
    }
  }
  if (const int i = FindName(name, true); i >= 0)
    FItems[i].second = value;
  else
    FItems.append({name, value});
}

using TNameValueList = TNameList<QString>;
using TNameFlagList = TNameList<bool>;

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
