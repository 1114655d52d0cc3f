#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Which column of another table holds each key column of a manifest, when a
// migration's target names them differently: the text "id:doc_id,rev:rev_no"
// maps id to doc_id and rev to rev_no; a column not named keeps its name.
// Blanks around names are dropped; a name holding ":" or "," cannot be
// mapped (such a column keeps its name on the target).
//
//   const TKeyMap map = TKeyMap::Parse(task.KeyMap);   // Exception when malformed
//   const QStringList targetKeys = map.Targets(manifest.Source().KeyColumns);
class TKeyMap {
public:
  // Fails with Exception, naming the part, for a pair without ":", an empty
  // name or a column mapped twice.
  static TKeyMap Parse(const QString& text);

  bool IsEmpty() const { return FPairs.isEmpty(); }
  // The target's name of a source column (compared without regard to case).
  QString Target(const QString& source) const;
  QStringList Targets(const QStringList& sources) const;
  // Fails with Exception when a pair names a source column that is none of
  // columns (a misspelt key would otherwise pass unnoticed).
  void CheckSources(const QStringList& columns) const;
  // The compact text form, as Parse reads it.
  QString Text() const;

private:
  QList<QPair<QString, QString>> FPairs;
};
