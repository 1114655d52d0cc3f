/*
 * Keeps one process-wide table from qualified class name to entry. RegisterEntry fills it,
 * normally from the registration macros during static initialisation. IsRegistered,
 * RegisteredNames and Find read it. CreateAs looks an entry up, checks the requested base and only
 * then constructs. Every access holds the table's mutex.
 */
#include "base/URttiUtil.h"

#include "base/ULogger.h"

#include <map>
#include <mutex>

namespace {

struct TClassTable {
  std::mutex Lock;
  std::map<QString, TRttiUtil::TClassEntry> Entries;  // names compared exactly
};

// A function-local static is built on first use, so registrations run from other units' static
// initialisers never meet an unconstructed table.
TClassTable& Table() {
  static TClassTable table;
  return table;
}

}  // namespace

// A duplicate name keeps the first entry and returns false.
bool TRttiUtil::RegisterEntry(TClassEntry entry) {
  TClassTable& table = Table();
  std::lock_guard guard(table.Lock);
  const QString name = entry.QualifiedName;
  return table.Entries.emplace(name, std::move(entry)).second;
}

bool TRttiUtil::IsRegistered(const QString& qualifiedName) {
  TClassTable& table = Table();
  std::lock_guard guard(table.Lock);
  return table.Entries.count(qualifiedName) != 0;
}

QStringList TRttiUtil::RegisteredNames() {
  TClassTable& table = Table();
  std::lock_guard guard(table.Lock);
  QStringList names;
  for (const auto& [name, entry] : table.Entries) names.append(name);
  return names;
}

const TRttiUtil::TClassEntry& TRttiUtil::Find(const QString& qualifiedName) {
  {
    TClassTable& table = Table();
    std::lock_guard guard(table.Lock);
    const auto it = table.Entries.find(qualifiedName);
    // Entries are never removed, so the reference stays valid.
    if (it != table.Entries.end()) return it->second;
  }
  const QString message = QStringLiteral("Can not find class type: ") + qualifiedName;
  TLog::GetGlobalLogger()->Error(message);
  throw Exception(message);
}

// requested only picks the word in the error text. baseName must match a listed base exactly, and
// the class's own name counts because it is listed first.
void* TRttiUtil::CreateAs(const QString& qualifiedName, const QString& baseName, TConstruction requested) {
  const TClassEntry& entry = Find(qualifiedName);
  const QString kind = requested == TConstruction::Component ? QStringLiteral("TComponent") : QStringLiteral("TObject");
  const QString castError = QStringLiteral("Cast Error: %1 to %2, Real type: %3").arg(kind, baseName, entry.ClassName);
  // A class registered without the requested base is refused before it is
  // built, so no constructor side effect happens for a wrong lookup.
  const TBaseCast* cast = nullptr;
  for (const auto& base : entry.Bases)
    if (base.BaseName == baseName) cast = &base;
  if (!cast || !entry.Create) throw Exception(castError);
  void* object = entry.Create();
  return cast->Cast(object);
}
