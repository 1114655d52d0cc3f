/*
 * Parses, looks up and writes back a source-to-target column map, which it keeps as an ordered
 * list of pairs. Parse checks each comma-separated part as it reads it. Target compares names
 * without regard to case and returns the source name when no pair matches. Text joins the pairs in
 * the order they were read.
 */
#include "session/UKeyMap.h"

#include "base/UException.h"

TKeyMap TKeyMap::Parse(const QString& text) {
  TKeyMap map;
  // Empty parts and all-blank parts are skipped, so "id:doc_id,,rev:rev_no," gives two pairs.
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (part.trimmed().isEmpty()) continue;
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    const QString source = colon < 0 ? QString() : part.left(colon).trimmed();
    const QString target = colon < 0 ? QString() : part.mid(colon + 1).trimmed();
    // A part with a second colon, such as "a:b:c", is refused, because its target would hold ':'.
    if (colon < 0 || source.isEmpty() || target.isEmpty() || target.contains(QLatin1Char(':')))
      throw Exception(
          QStringLiteral("The key map part \"%1\" is not source:target (for example id:doc_id)").arg(part.trimmed()));
    // Duplicates are compared without regard to case, so "ID:x,id:y" fails on its second part.
    for (const auto& pair : map.FPairs)
      if (pair.first.compare(source, Qt::CaseInsensitive) == 0)
        throw Exception(QStringLiteral("The key map names the column \"%1\" twice").arg(source));
    map.FPairs.append({source, target});
  }
  return map;
}

QString TKeyMap::Target(const QString& source) const {
  for (const auto& pair : FPairs)
    if (pair.first.compare(source, Qt::CaseInsensitive) == 0) return pair.second;
  return source;
}

QStringList TKeyMap::Targets(const QStringList& sources) const {
  QStringList targets;
  for (const QString& source : sources) targets << Target(source);
  return targets;
}

void TKeyMap::CheckSources(const QStringList& columns) const {
  for (const auto& pair : FPairs)
    if (!columns.contains(pair.first, Qt::CaseInsensitive))
      throw Exception(QStringLiteral("The key map names the column \"%1\", which is not among the manifest's "
                                     "columns (%2)")
                          .arg(pair.first, columns.join(QStringLiteral(", "))));
}

QString TKeyMap::Text() const {
  QStringList parts;
  for (const auto& pair : FPairs) parts << pair.first + QLatin1Char(':') + pair.second;
  return parts.join(QLatin1Char(','));
}
