#pragma once

#include "db/UFieldType.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class TDAConnection;
class TDBDictionary;
class TDBHelper;

// What a select statement reads, as far as writing its rows back needs: the
// one table named after FROM and, for each item of the select list, the
// table column it shows ("" for an expression, "*" for all columns).
// Anything that makes the rows other than the table's own rows (a join, a
// subquery, grouping, DISTINCT, UNION, a second statement) leaves Table
// empty and says why in Reason.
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

// The Windows code page of a SQL Server collation's 8-bit text: 65001 for the
// UTF-8 collations, 1252 for the Latin1_General ones (the usual default),
// 0 when this program does not know it (then nothing is checked).
int CodePageOfCollation(const QString& collation);

// Writes rows of a result back to their table, one statement per row, by
// the key's values as they were read (not as edited). Values always go as
// parameters; names are quoted by the dialect helper of the connection's
// provider. A statement that finds no row (another session changed or
// deleted it) fails like a database error.
class TRowWriter {
public:
  TRowWriter(TDAConnection* connection, TUpdateTarget target, QList<TFieldType> fieldTypes);
  ~TRowWriter();

  const TUpdateTarget& Target() const { return FTarget; }

  QString UpdateSql(const QVariantList& original, const QList<int>& changed) const;
  QString InsertSql(const QList<int>& assigned) const;
  QString DeleteSql(const QVariantList& original) const;

  // LOB columns take their value as bytes in the column's storage form (see
  // TFieldDataLink) and are sent in chunks, whatever their size.
  void Update(const QVariantList& original, const QVariantList& values, const QList<int>& changed);
  // Returns the identity value the server gave the new row (null when the
  // key was given or the table has none).
  QVariant Insert(const QVariantList& values, const QList<int>& assigned);
  void Delete(const QVariantList& original);
  // The value of one result column of the row found by its key as read; a
  // NULL gives a null QByteArray. The grid never holds LOBs: they are read
  // here when a field editor opens one.
  QByteArray ReadValue(const QVariantList& original, int column);

private:
  QString TableName() const;
  // The server stores a varchar or char value in its column's code page and
  // puts '?' for a character it lacks: such characters are named, and the
  // row is not written, before that can happen.
  void CheckCodePages(const QVariantList& values, const QList<int>& columns);
  QString KeyCondition(const QVariantList& original) const;
  void EnsureOpen();

  TDAConnection* FConnection;
  TUpdateTarget FTarget;
  QList<TFieldType> FFieldTypes;
  std::unique_ptr<TDBHelper> FHelper;
  // Table column -> collation, read once; empty when the catalog would not say.
  QHash<QString, QString> FCollations;
  bool FCollationsRead = false;
};
