#include "db/UTableInfo.h"

namespace {
// The entry spelled exactly as the name first, else one differing only in
// letter case.
template <class TItems>
int FindName(const TItems& items, const QString& name, bool exactOnly) {
  for (qsizetype i = 0; i < items.size(); ++i)
    if (items[i].first == name) return int(i);
  if (exactOnly) return -1;
  for (qsizetype i = 0; i < items.size(); ++i)
    if (items[i].first.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}
}  // namespace

int TNameValueList::IndexOfName(const QString& name) const { return FindName(FItems, name, false); }

QString TNameValueList::Value(const QString& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? QString() : FItems[i].second;
}

// A name differing from an entry only in letter case gets an entry of its
// own: a designed table may hold "ID" and "id", each with its own type until
// the creator makes their names unique.
void TNameValueList::SetValue(const QString& name, const QString& value) {
  if (value.isEmpty()) {
    const int i = IndexOfName(name);
    if (i >= 0) FItems.removeAt(i);
    return;
  }
  const int i = FindName(FItems, name, true);
  if (i >= 0) {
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

int TNameFlagList::IndexOfName(const QString& name) const { return FindName(FItems, name, false); }

bool TNameFlagList::Value(const QString& name) const {
  const int i = IndexOfName(name);
  return i >= 0 && FItems[i].second;
}

void TNameFlagList::SetValue(const QString& name, bool value) {
  const int i = FindName(FItems, name, true);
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
