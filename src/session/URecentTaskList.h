#pragma once

#include <QString>
#include <QStringList>

// A most-recently-used list of task file paths kept under one key of the
// per-user settings store:
//
//   Software\Vellmark\Corvalen\ExportLobTasks
//     "1" = "/home/ann/tasks/orders.elt"     (most recent)
//     "2" = "/home/ann/tasks/photos.elt"
//     ...                                     (at most "10")
//
// String values named "1" to "10", most recent first, no gaps. Any reader
// (the start dialog) reads the values "1", "2", ... until one is missing.
class TRecentTaskList {
public:
  static constexpr int MaxItems = 10;

  explicit TRecentTaskList(QString registryKey) : FKey(std::move(registryKey)) {}

  const QString& RegistryKey() const { return FKey; }
  // Puts path at the front; a path already listed moves there, and the
  // oldest entry drops out beyond MaxItems. Stored in its absolute form so
  // that the list stays usable from any working directory.
  // A settings store that cannot be written raises ERegistryException.
  void Add(const QString& path);
  // The paths, most recent first.
  QStringList Items() const;

  static QStringList ReadItems(const QString& registryKey);

private:
  QString FKey;
};
