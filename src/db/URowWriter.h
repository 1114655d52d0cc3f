#pragma once

#include "db/UFieldType.h"
#include "db/UUpdateTarget.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class TDAConnection;
class TDBDictionary;
class TDBHelper;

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
