#pragma once

#include <QString>

class QWidget;
class TDBObjectFactory;

// "Create Table" of the object tree: wires the factory's dictionary and SQL
// executor, a new table creator of the factory's database type and the
// create-table command together for one run of the dialog.
class TNewTableCreator {
public:
  explicit TNewTableCreator(TDBObjectFactory& factory, QWidget* parent = nullptr)
      : FFactory(factory), FParent(parent) {}
  // True when a table was created; TableName then holds its name as typed.
  bool Execute();
  QString TableName() const { return FTableName; }

private:
  TDBObjectFactory& FFactory;
  QWidget* FParent;
  QString FTableName;
};
