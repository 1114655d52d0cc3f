#include "db/UTableInfo.h"

int TNameValueList::IndexOfName(const QString& name) const {
  for (qsizetype i = 0; i < FItems.size(); ++i)
    if (FItems[i].first.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

QString TNameValueList::Value(const QString& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? QString() : FItems[i].second;
}

void TNameValueList::SetValue(const QString& name, const QString& value) {
  const int i = IndexOfName(name);
  if (value.isEmpty()) {
    if (i >= 0) FItems.removeAt(i);
  } else if (i >= 0) {
    FItems[i].second = value;
  } else {
    FItems.append({name, value});
  }
}

QStringList TNameValueList::Names() const {
  QStringList names;
  for (const auto& item : FItems) names << item.first;
  return names;
}

int TNameFlagList::IndexOfName(const QString& name) const {
  for (qsizetype i = 0; i < FItems.size(); ++i)
    if (FItems[i].first.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

bool TNameFlagList::Value(const QString& name) const {
  const int i = IndexOfName(name);
  return i >= 0 && FItems[i].second;
}

void TNameFlagList::SetValue(const QString& name, bool value) {
  const int i = IndexOfName(name);
  if (i >= 0)
    FItems[i].second = value;
  else
    FItems.append({name, value});
}

QStringList TNameFlagList::Names() const {
  QStringList names;
  for (const auto& item : FItems) names << item.first;
  return names;
}
