#pragma once

#include "db/UTableInfo.h"

#include <QList>
#include <QString>

// One column: the one TTableCreator::Build is writing, or one of a design.
class TFieldInfo {
public:
  QString Name;
  QString DataType;
  bool NotNull = false;
  bool PrimaryKey = false;
  bool AutoIncrement = false;
  QString DefaultValue;
};

// One column of a table being designed, as the user enters it.
struct TColumnDesign : TFieldInfo {
  // The type the column was proposed with: "Auto Detect" goes back to it
  // even after the name or the type is changed.
  QString DetectedType;
};

// One index of a table being designed.
struct TIndexDesign {
  QString Name;
  QString Columns;  // key columns joined by ","
  bool Unique = false;
};

// The fields of a column and of an index, in the order the designer shows them.
enum TColumnField { cfName, cfType, cfDefault, cfNotNull, cfPrimaryKey, cfAutoIncrement, cfColumnFieldCount };
enum TIndexField { ifName, ifColumns, ifType, ifIndexFieldCount };

// What a check of a design found first: where it is and what to tell the user.
struct TDesignFault {
  enum class TPart { None, TableName, Columns, Indexes };
  TPart Part = TPart::None;
  int Row = -1;    // -1: the list as a whole
  int Field = -1;  // TColumnField or TIndexField
  QString Message;

  explicit operator bool() const { return Part != TPart::None; }
};

// A table as the designer edits it: rows in the user's order, names as
// typed. Duplicate names are kept here (TTableInfo, keyed by name, would
// merge them) so that a check can point at the second one.
struct TTableDesign {
  QString SchemaName;
  QString TableName;
  QList<TColumnDesign> Columns;
  QList<TIndexDesign> Indexes;

  // Names and types trimmed, as the creator builds them.
  TTableInfo ToTableInfo() const;
};
