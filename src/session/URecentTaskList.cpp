/*
 * Keeps the recent tasks as numbered string values under one settings key. ReadItems reads them in
 * order, and Add reads, reorders and writes the whole list back.
 */
#include "session/URecentTaskList.h"

#include "base/URegistry.h"

#include <QFileInfo>

QStringList TRecentTaskList::ReadItems(const QString& registryKey) {
  QStringList items;
  TRegistry reg;
  // A key that is missing or cannot be opened gives an empty list.
  if (!reg.OpenKeyReadOnly(QLatin1Char('\\') + registryKey)) return items;
  for (int i = 1; i <= MaxItems; ++i) {
    const QString name = QString::number(i);
    // Reading stops at the first missing, non-string or empty value, so entries after a gap are
    // not returned.
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdString) break;
    const QString path = reg.ReadString(name);
    if (path.isEmpty()) break;
    items.append(path);
  }
  return items;
}

QStringList TRecentTaskList::Items() const { return ReadItems(FKey); }

void TRecentTaskList::Add(const QString& path) {
  if (path.isEmpty()) return;
  // Comparing absolute forms makes a relative and an absolute spelling of one file count as the
  // same entry.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList items = ReadItems(FKey);
  items.removeAll(absolute);
  items.prepend(absolute);
  while (items.size() > MaxItems) items.removeLast();

  TRegistry reg;
  if (!reg.OpenKey(QLatin1Char('\\') + FKey, true))
    throw ERegistryException(QStringLiteral("Failed to create key ") + FKey);
  for (int i = 0; i < items.size(); ++i) reg.WriteString(QString::number(i + 1), items[i]);
  // Values past the list's new end are deleted, so readers stop exactly there.
  for (int i = int(items.size()) + 1; i <= MaxItems; ++i) reg.DeleteValue(QString::number(i));
}
