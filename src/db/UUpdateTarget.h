#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDBDictionary;

// What a select statement reads, as far as writing its rows back needs: the
// one table named after FROM and, for each item of the select list, the
// table column it shows ("" for an expression, "*" for all columns).
// Anything that makes the rows other than the table's own rows (a join, a
// subquery, grouping, DISTINCT, UNION, a second statement, a common table
// expression) leaves Table empty and says why in Reason. Comments, outer
// parentheses and a WITH clause before the select do not change what it reads.
struct TSelectSource {
  QString Schema;  // empty: the user's default schema
  QString Table;
  QStringList Items;  // per select item: the column name, "" or "*"
  QString Reason;     // why the rows cannot be written back; empty when Table is set
};
TSelectSource ParseSelectSource(const QString& sql);

// The table a result's rows are written to and how its columns map onto
// the table's. Found before the statement runs (FindUpdateTarget, catalog
// queries on a free connection) and completed with the result's columns
// (MapColumns). Reason is empty exactly when rows can be written.
struct TUpdateTarget {
  QString Schema;
  QString Table;
  QStringList TableColumns;          // in table order, catalog spelling
  QList<QStringList> KeyCandidates;  // primary key first, then unique indexes
  QStringList Items;                 // of the select list (TSelectSource)
  QStringList ColumnMap;             // per result column: the table column, "" when not writable
  QStringList KeyColumns;            // the chosen key, all shown in the result
  QList<int> KeyResultColumns;       // their result columns
  QString Reason;

  bool Editable() const { return Reason.isEmpty(); }
  // "dbo.Documents" or "Documents" as the user reads it.
  QString DisplayName() const;
  // Matches the result's columns to the table and chooses the key; sets
  // Reason when the result does not show every column of any key.
  void MapColumns(const QStringList& resultColumns);
};

// The table and key candidates of a select statement from the catalog. A
// statement that is not a single-table select, a table the catalog does not
// know, or one without primary key or unique index gives a Reason.
TUpdateTarget FindUpdateTarget(const QString& sql, TDBDictionary& dictionary);
