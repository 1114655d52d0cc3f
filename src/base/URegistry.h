#pragma once

#include "base/UException.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The per-user settings store: the program's stand-in for the current
// user's registry hive. Same key paths ("Software\Vellmark\Corvalen", ...),
// same value names, keys and value names compared case-insensitively, values
// typed as string or 32-bit integer.
//
// The whole store is one JSON file, $XDG_CONFIG_HOME/Corvalen/registry.json
// (default ~/.config/...). Every write locks the file, re-reads it, applies
// the change and replaces the file atomically, so concurrent processes lose
// no value and a crash never leaves a truncated store. A store that cannot
// be parsed is renamed aside (registry.json.corrupt-<time>), reported on the
// "Global" logger at error level and on stderr, and the store starts empty.
//
//   TRegistry reg;
//   if (reg.OpenKey("Software\\Vellmark\\SqlServerList\\db1", true)) {
//     reg.WriteInteger("Save Password", 1);
//     QString server = reg.ReadString("Server");
//   }
//
// Paths use "\" as separator. A path starting with "\" is absolute; any
// other path is relative to the open key (or the root when none is open).

enum class TRegDataType { rdUnknown, rdString, rdInteger };

class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

class TRegistry {
public:
  TRegistry() = default;
  // The file that holds the store.
  static QString StoreFileName();

  // Opens (and with canCreate creates) the key; false when it does not exist
  // or cannot be created. The opened key becomes the current key.
  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key) { return OpenKey(key, false); }
  void CloseKey();
  bool HasCurrentKey() const { return FOpen; }
  // Canonical path of the current key ("" for the root), spelled as stored.
  QString CurrentPath() const { return FPath; }

  bool KeyExists(const QString& key) const;
  // Removes the key with all its subkeys and values.
  bool DeleteKey(const QString& key);

  // Operations on values of the current key (the root when none is open).
  bool ValueExists(const QString& name) const;
  TRegDataType GetDataType(const QString& name) const;
  bool DeleteValue(const QString& name);
  // A missing value reads as "". An integer value raises
  // ERegistryException "Invalid data type for '<name>'".
  QString ReadString(const QString& name) const;
  // A missing value raises "Failed to get data for '<name>'"; a string value
  // "Invalid data type for '<name>'".
  std::int32_t ReadInteger(const QString& name) const;
  bool ReadBool(const QString& name) const { return ReadInteger(name) != 0; }
  // Writes create the current key when it vanished meanwhile. A store that
  // cannot be written raises ERegistryException "Failed to set data for '<name>'".
  void WriteString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, std::int32_t value);
  void WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

  // Subkey names of the current key, sorted case-insensitively.
  QStringList GetKeyNames() const;
  // Value names of the current key in the order they were first written.
  QStringList GetValueNames() const;

private:
  QString Resolve(const QString& key) const;
  QString FPath;
  bool FOpen = false;
};

// Reads a string value under the current user, creating the key and, when
// missing, the value (empty). "" when the key cannot be opened or created.
QString ReadRegString(const QString& key, const QString& name);
// Writes a string value under the current user, creating the key; does
// nothing when the key cannot be opened or created.
void WriteRegString(const QString& key, const QString& name, const QString& value);
