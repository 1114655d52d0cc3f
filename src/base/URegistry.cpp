/*
 * Implements a hierarchical, case-insensitive key/value store of string and 32-bit integer values,
 * kept in one JSON file under the user's config folder. Reads take a Snapshot: an immutable tree
 * that is reused while the file's device, inode, size and modification time stay the same. Writes
 * go through Modify, which locks the file, parses its newest contents, applies a change, and saves
 * only when the change reports one. A file that cannot be parsed is renamed aside and treated as
 * an empty store. A TRegistry holds only an open-key path of backslash-separated names, against
 * which relative keys and value names are resolved.
 */
#include "base/URegistry.h"

#include "base/UFileWriteLock.h"
#include "base/ULogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace {

// Written as the file's "format" field and required by Parse; together with FormatVersion it marks
// a file as a store.
const QString FormatName = QStringLiteral("Corvalen settings store");
constexpr int FormatVersion = 1;

// Text is used for rdString and Number for rdInteger; the other field stays at its default.
struct TRegValue {
  QString Name;
  TRegDataType Type = TRegDataType::rdString;
  QString Text;
  std::int32_t Number = 0;
};

// A key, holding its values and subkeys in insertion order. The root is a node with an empty name.
struct TRegNode {
  QString Name;
  std::vector<TRegValue> Values;
  std::vector<TRegNode> Keys;

  TRegNode* FindKey(const QString& name) {
    for (auto& key : Keys)
      if (key.Name.compare(name, Qt::CaseInsensitive) == 0) return &key;
    return nullptr;
  }
  // The const overloads reuse the non-const search and return the result as const, so nothing is
  // changed through it.
  const TRegNode* FindKey(const QString& name) const { return const_cast<TRegNode*>(this)->FindKey(name); }
  TRegValue* FindValue(const QString& name) {
    for (auto& value : Values)
      if (value.Name.compare(name, Qt::CaseInsensitive) == 0) return &value;
    return nullptr;
  }
  const TRegValue* FindValue(const QString& name) const { return const_cast<TRegNode*>(this)->FindValue(name); }
};

// Empty parts are skipped, so leading, trailing or doubled backslashes do not matter: a backslash,
// "A", two backslashes and "B" give the parts "A" and "B".
QStringList SplitPath(const QString& path) {
  QStringList parts;
  for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) parts.append(part);
  return parts;
}

// An empty path resolves to the root. The result is null as soon as any level is missing.
const TRegNode* Walk(const TRegNode& root, const QString& path) {
  const TRegNode* node = &root;
  for (const QString& part : SplitPath(path)) {
    node = node->FindKey(part);
    if (!node) return nullptr;
  }
  return node;
}

// Finds or creates every level of path; sets created when a key was added.
TRegNode* WalkCreate(TRegNode& root, const QString& path, bool& created) {
  TRegNode* node = &root;
  // created is only ever set, never cleared, so callers start it at false.
  for (const QString& part : SplitPath(path)) {
    TRegNode* next = node->FindKey(part);
    if (!next) {
      node->Keys.push_back(TRegNode{part, {}, {}});
      // The address is taken after push_back, which may move earlier siblings.
      next = &node->Keys.back();
      created = true;
    }
    node = next;
  }
  return node;
}

// The path spelled as the store keeps it.
QString CanonicalPath(const TRegNode& root, const QString& path) {
  QStringList spelled;
  const TRegNode* node = &root;
  for (const QString& part : SplitPath(path)) {
    // Once a level is missing, the remaining parts keep the caller's spelling: with a stored
    // "Soft" and the path "soft\New", the result is "Soft\New".
    node = node ? node->FindKey(part) : nullptr;
    spelled.append(node ? node->Name : part);
  }
  return spelled.join(QLatin1Char('\\'));
}

// --- serialisation ---------------------------------------------------------

QJsonObject NodeToJson(const TRegNode& node) {
  // Each value carries a "type" of "integer" or "string", and subkeys are written by recursion.
  QJsonObject object;
  object.insert(QStringLiteral("name"), node.Name);
  QJsonArray values;
  for (const auto& value : node.Values) {
    QJsonObject v;
    v.insert(QStringLiteral("name"), value.Name);
    if (value.Type == TRegDataType::rdInteger) {
      v.insert(QStringLiteral("type"), QStringLiteral("integer"));
      v.insert(QStringLiteral("data"), value.Number);
    } else {
      v.insert(QStringLiteral("type"), QStringLiteral("string"));
      v.insert(QStringLiteral("data"), value.Text);
    }
    values.append(v);
  }
  object.insert(QStringLiteral("values"), values);
  QJsonArray keys;
  for (const auto& key : node.Keys) keys.append(NodeToJson(key));
  object.insert(QStringLiteral("keys"), keys);
  return object;
}

QByteArray Serialize(const TRegNode& root) {
  QJsonObject top;
  top.insert(QStringLiteral("format"), FormatName);
  top.insert(QStringLiteral("version"), FormatVersion);
  top.insert(QStringLiteral("root"), NodeToJson(root));
  return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// One malformed entry rejects the whole tree; nothing is skipped. Nesting deeper than 64 levels
// fails, which bounds the recursion.
bool JsonToNode(const QJsonValue& json, TRegNode& node, int depth) {
  if (!json.isObject() || depth > 64) return false;
  const QJsonObject object = json.toObject();
  node.Name = object.value(QStringLiteral("name")).toString();
  const QJsonValue values = object.value(QStringLiteral("values"));
  const QJsonValue keys = object.value(QStringLiteral("keys"));
  if (!values.isArray() || !keys.isArray()) return false;
  for (const QJsonValue& item : values.toArray()) {
    if (!item.isObject()) return false;
    const QJsonObject v = item.toObject();
    const QJsonValue name = v.value(QStringLiteral("name"));
    const QString type = v.value(QStringLiteral("type")).toString();
    const QJsonValue data = v.value(QStringLiteral("data"));
    if (!name.isString()) return false;
    TRegValue value;
    value.Name = name.toString();
    if (type == QLatin1String("string") && data.isString()) {
      value.Type = TRegDataType::rdString;
      value.Text = data.toString();
    } else if (type == QLatin1String("integer") && data.isDouble()) {
      const double number = data.toDouble();
      // Integers must be whole and fit in int32, so 1.5, 3e9 or -3e9 make the file fail.
      if (number != static_cast<double>(static_cast<std::int64_t>(number)) || number < INT32_MIN || number > INT32_MAX)
        return false;
      value.Type = TRegDataType::rdInteger;
      value.Number = static_cast<std::int32_t>(number);
    } else {
      return false;
    }
    node.Values.push_back(std::move(value));
  }
  for (const QJsonValue& item : keys.toArray()) {
    TRegNode child;
    // A subkey must have a name; the root's own name is read but not checked.
    if (!JsonToNode(item, child, depth + 1) || child.Name.isEmpty()) return false;
    node.Keys.push_back(std::move(child));
  }
  return true;
}

// Empty contents are an empty store (a freshly locked, new file).
bool Parse(const QByteArray& bytes, TRegNode& root, QString& error) {
  // root is cleared first, so a failure never leaves the caller's old data behind.
  root = TRegNode{};
  if (bytes.trimmed().isEmpty()) return true;
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
  if (document.isNull()) {
    error = parseError.errorString();
    return false;
  }
  const QJsonObject top = document.object();
  if (top.value(QStringLiteral("format")).toString() != FormatName) {
    error = QStringLiteral("not a settings store");
    return false;
  }
  // A missing version reads as 0 and is rejected like any other.
  if (top.value(QStringLiteral("version")).toInt() != FormatVersion) {
    error = QStringLiteral("unknown version");
    return false;
  }
  if (!JsonToNode(top.value(QStringLiteral("root")), root, 0)) {
    // Cleared again because JsonToNode may already have filled part of the tree.
    root = TRegNode{};
    error = QStringLiteral("malformed contents");
    return false;
  }
  return true;
}

// --- the store file --------------------------------------------------------

struct TSignature {
  // Any difference in these fields invalidates the cache, including a new inode after the file is
  // replaced.
  dev_t Dev = 0;
  ino_t Ino = 0;
  off_t Size = 0;
  long MTimeSec = 0;
  long MTimeNsec = 0;
  bool operator==(const TSignature&) const = default;
};

struct TStoreCache {
  std::mutex Lock;
  QString FileName;
  TSignature Signature;
  // Root is shared as const with callers, so a refresh only swaps this pointer and leaves the
  // trees callers still hold intact.
  std::shared_ptr<const TRegNode> Root;
};

TStoreCache& Cache() {
  static TStoreCache cache;
  return cache;
}

bool StatFile(const QString& fileName, TSignature& signature) {
  struct stat st {};
  // Fails when stat fails, as for a missing file. The nanosecond part of the mtime catches
  // rewrites within the same second.
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0) return false;
  signature = {st.st_dev, st.st_ino, st.st_size, static_cast<long>(st.st_mtim.tv_sec),
               static_cast<long>(st.st_mtim.tv_nsec)};
  return true;
}

// Keeps a store that cannot be parsed for inspection instead of discarding
// it; the caller holds the write lock on it.
void SetCorruptAside(const QString& fileName, const QString& error) {
  // The suffix carries the current time to the millisecond, so repeated corruptions get distinct
  // names.
  const QString aside = fileName + QStringLiteral(".corrupt-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmsszzz"));
  const bool moved = QFile::rename(fileName, aside);
  const QString message =
      moved
          ? QStringLiteral("Settings store \"%1\" is corrupt (%2); kept as \"%3\", starting with an empty store.")
                .arg(fileName, error, aside)
          : QStringLiteral("Settings store \"%1\" is corrupt (%2) and could not be moved aside.").arg(fileName, error);
  qWarning("%s", qPrintable(message));
  // Logging can throw, for example from a file appender that cannot write, so that exception is
  // caught here.
  try {
    TLog::GetGlobalLogger()->Error(message);
  } catch (const Exception&) {
    // The warning above already reported it.
  }
}

void EnsureStoreFolder(const QString& fileName) {
  const QString dir = QFileInfo(fileName).absolutePath();
  // mkpath also creates missing parents, and a failure is raised as ERegistryException.
  if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
    throw ERegistryException(QStringLiteral("Cannot create \"%1\"").arg(dir));
}

// Runs change on the newest store contents under the write lock and saves
// the result when change reports a modification.
void Modify(const std::function<bool(TRegNode&)>& change) {
  const QString fileName = TRegistry::StoreFileName();
  EnsureStoreFolder(fileName);
  // A store file created here gets mode 0600.
  TFileWriteLock lock(fileName, 0600);
  TRegNode root;
  QString error;
  // On a parse failure the file is moved aside and root stays empty, so change works on an empty
  // store.
  if (!Parse(lock.ReadAll(), root, error)) SetCorruptAside(fileName, error);
  if (change(root)) lock.Replace(Serialize(root));
}

std::shared_ptr<const TRegNode> Snapshot() {
  const QString fileName = TRegistry::StoreFileName();
  TStoreCache& cache = Cache();
  // The cache lock is held across stat, read and parse, so threads of this process parse each file
  // version at most once.
  std::unique_lock guard(cache.Lock);
  TSignature signature;
  // A missing or unreadable file yields a fresh empty tree, which is not cached.
  if (!StatFile(fileName, signature)) return std::make_shared<const TRegNode>();
  if (cache.Root && cache.FileName == fileName && cache.Signature == signature) return cache.Root;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::make_shared<const TRegNode>();
  const QByteArray bytes = file.readAll();
  file.close();
  auto root = std::make_shared<TRegNode>();
  QString error;
  if (!Parse(bytes, *root, error)) {
    // Released before Modify, which may wait on the file lock.
    guard.unlock();
    // Take the write lock so that only one process moves the file aside;
    // Modify re-reads and does nothing when someone else has fixed it.
    try {
      Modify([](TRegNode&) { return false; });
    } catch (const Exception&) {}
    // An empty tree is returned whatever Modify did.
    return std::make_shared<const TRegNode>();
  }
  cache.FileName = fileName;
  cache.Signature = signature;
  cache.Root = root;
  return root;
}

}  // namespace

QString TRegistry::StoreFileName() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return QDir::cleanPath(base) + QStringLiteral("/Corvalen/registry.json");
}

QString TRegistry::Resolve(const QString& key) const {
  // A leading backslash makes key absolute; otherwise it is joined to the open key, so with FPath
  // "A", "B" resolves to "A\B". With no open key, the key is used as given, which walks from the
  // root.
  if (key.startsWith(QLatin1Char('\\')) || !FOpen || FPath.isEmpty()) return key;
  return FPath + QLatin1Char('\\') + key;
}

// With canCreate, the missing levels are added and saved first; then a fresh snapshot must contain
// the path. Any Exception, a failed write included, gives false and keeps the previous open key.
bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  const QString path = Resolve(key);
  try {
    if (canCreate) {
      Modify([&](TRegNode& root) {
        bool created = false;
        WalkCreate(root, path, created);
        return created;
      });
    }
    const auto root = Snapshot();
    if (!Walk(*root, path)) return false;
    // The store's spelling is kept, so later lookups and messages use it.
    FPath = CanonicalPath(*root, path);
    FOpen = true;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TRegistry::CloseKey() {
  FPath.clear();
  FOpen = false;
}

bool TRegistry::KeyExists(const QString& key) const {
  const auto root = Snapshot();
  return Walk(*root, Resolve(key)) != nullptr;
}

bool TRegistry::DeleteKey(const QString& key) {
  // An empty path, meaning the root itself, is refused.
  const QStringList parts = SplitPath(Resolve(key));
  if (parts.isEmpty()) return false;
  // Set inside the change because Modify itself returns nothing; the last level is removed
  // together with its whole subtree.
  bool deleted = false;
  try {
    Modify([&](TRegNode& root) {
      TRegNode* parent = &root;
      for (qsizetype i = 0; i + 1 < parts.size() && parent; ++i) parent = parent->FindKey(parts[i]);
      if (!parent) return false;
      auto it = std::find_if(parent->Keys.begin(), parent->Keys.end(), [&](const TRegNode& node) {
        return node.Name.compare(parts.last(), Qt::CaseInsensitive) == 0;
      });
      if (it == parent->Keys.end()) return false;
      parent->Keys.erase(it);
      deleted = true;
      return true;
    });
  } catch (const Exception&) {
    return false;
  }
  return deleted;
}

bool TRegistry::ValueExists(const QString& name) const { return GetDataType(name) != TRegDataType::rdUnknown; }

TRegDataType TRegistry::GetDataType(const QString& name) const {
  const auto root = Snapshot();
  // FPath is used directly, so after CloseKey values are looked up on the root.
  const TRegNode* node = Walk(*root, FPath);
  const TRegValue* value = node ? node->FindValue(name) : nullptr;
  return value ? value->Type : TRegDataType::rdUnknown;
}

bool TRegistry::DeleteValue(const QString& name) {
  bool deleted = false;
  try {
    Modify([&](TRegNode& root) {
      TRegNode* node = const_cast<TRegNode*>(Walk(root, FPath));
      if (!node) return false;
      auto it = std::find_if(node->Values.begin(), node->Values.end(), [&](const TRegValue& value) {
        return value.Name.compare(name, Qt::CaseInsensitive) == 0;
      });
      if (it == node->Values.end()) return false;
      node->Values.erase(it);
      deleted = true;
      return true;
    });
  } catch (const Exception&) {
    return false;
  }
  return deleted;
}

QString TRegistry::ReadString(const QString& name) const {
  const auto root = Snapshot();
  const TRegNode* node = Walk(*root, FPath);
  const TRegValue* value = node ? node->FindValue(name) : nullptr;
  // A missing value reads as an empty string, but a value of another type raises.
  if (!value) return QString();
  if (value->Type != TRegDataType::rdString)
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
  return value->Text;
}

std::int32_t TRegistry::ReadInteger(const QString& name) const {
  const auto root = Snapshot();
  const TRegNode* node = Walk(*root, FPath);
  const TRegValue* value = node ? node->FindValue(name) : nullptr;
  // Unlike ReadString, a missing value also raises.
  if (!value) throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
  if (value->Type != TRegDataType::rdInteger)
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
  return value->Number;
}

namespace {

void WriteValue(const QString& path, const QString& name, const TRegValue& newValue) {
  try {
    Modify([&](TRegNode& root) {
      bool created = false;
      TRegNode* node = WalkCreate(root, path, created);
      if (TRegValue* value = node->FindValue(name)) {
        // Returning created still saves an unchanged value when its key path was just added.
        if (value->Type == newValue.Type && value->Text == newValue.Text && value->Number == newValue.Number)
          return created;
        // The value keeps its original spelling and position.
        value->Type = newValue.Type;
        value->Text = newValue.Text;
        value->Number = newValue.Number;
      } else {
        // A new value goes to the end of its key's list.
        node->Values.push_back(newValue);
      }
      return true;
    });
  } catch (const ERegistryException&) {
    // Registry errors pass through unchanged; any other Exception, such as a failed file write, is
    // wrapped with the value name.
    throw;
  } catch (const Exception& e) {
    throw ERegistryException(QStringLiteral("Failed to set data for '%1': %2").arg(name, e.Message()));
  }
}

}  // namespace

void TRegistry::WriteString(const QString& name, const QString& value) {
  WriteValue(FPath, name, TRegValue{name, TRegDataType::rdString, value, 0});
}

void TRegistry::WriteInteger(const QString& name, std::int32_t value) {
  WriteValue(FPath, name, TRegValue{name, TRegDataType::rdInteger, QString(), value});
}

QStringList TRegistry::GetKeyNames() const {
  const auto root = Snapshot();
  const TRegNode* node = Walk(*root, FPath);
  QStringList names;
  if (!node) return names;
  for (const auto& key : node->Keys) names.append(key.Name);
  // Ordered case-insensitively; stable_sort keeps names that compare equal in store order.
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

QStringList TRegistry::GetValueNames() const {
  const auto root = Snapshot();
  const TRegNode* node = Walk(*root, FPath);
  QStringList names;
  // Values are listed in store order, unsorted.
  if (node)
    for (const auto& value : node->Values) names.append(value.Name);
  return names;
}

// key is taken from the root. A missing value is created there as an empty string, and a value of
// another type reads as empty. Any Exception gives an empty string, so the call does not throw.
QString ReadRegString(const QString& key, const QString& name) {
  try {
    // Usual case first: key and value exist, no write needed.
    const auto root = Snapshot();
    if (const TRegNode* node = Walk(*root, key))
      if (const TRegValue* value = node->FindValue(name))
        return value->Type == TRegDataType::rdString ? value->Text : QString();
    // Create the key and the empty value in one locked step, so a value
    // written meanwhile by another process is read, not overwritten.
    QString result;
    Modify([&](TRegNode& store) {
      bool created = false;
      TRegNode* node = WalkCreate(store, key, created);
      if (const TRegValue* value = node->FindValue(name)) {
        if (value->Type == TRegDataType::rdString) result = value->Text;
        return created;
      }
      node->Values.push_back(TRegValue{name, TRegDataType::rdString, QString(), 0});
      return true;
    });
    return result;
  } catch (const Exception&) {
    return QString();
  }
}

void WriteRegString(const QString& key, const QString& name, const QString& value) {
  TRegistry registry;
  // The leading backslash makes key absolute regardless of any open key, and the key is created
  // when missing. Failures are silent.
  if (!registry.OpenKey(QLatin1Char('\\') + key, true)) return;
  try {
    registry.WriteString(name, value);
  } catch (const Exception&) {}
}
