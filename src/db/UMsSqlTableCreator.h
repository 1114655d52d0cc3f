#pragma once

#include "db/UTableCreator.h"

// SQL Server: its column types, the DEFAULT and IDENTITY clauses and the
// 128-character limit of column, index and constraint names.
class TMsSqlTableCreator : public TTableCreator {
public:
  TMsSqlTableCreator();

  void CreateDBHelper() override;
  // " DEFAULT '" + the value with its single quotes doubled + "' ".
  QString GetDefaultClause() const override;
  QString GetAutoIncrementClause() const override { return QStringLiteral(" IDENTITY"); }
  void FillDataTypes() override;
  void FillLobTypes() override;
  int MaxFieldNameLength() const override { return 128; }
  bool SupportsAutoIncrement() const override { return true; }
};
