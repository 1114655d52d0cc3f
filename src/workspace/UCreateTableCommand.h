#pragma once

#include "db/UTableInfo.h"

#include <QString>

#include <memory>

class QWidget;
class TCreateTableDlg;
class TDBDictionary;
class TTableCreateHelper;
class TTableCreator;

// Runs the create-table dialog for a new table: the proposed name and
// columns come from the helper, the rules from the creator.
class TCreateTableCommand {
public:
  explicit TCreateTableCommand(QWidget* parent = nullptr);
  ~TCreateTableCommand();
  TCreateTableCommand(const TCreateTableCommand&) = delete;
  TCreateTableCommand& operator=(const TCreateTableCommand&) = delete;

  void SetDictionary(TDBDictionary* dictionary) { FDictionary = dictionary; }
  void SetHelper(TTableCreateHelper* helper) { FHelper = helper; }
  // Also hands the creator to the dialog.
  void SetCreator(TTableCreator* creator);
  // Shows the dialog modally; true when the table was created.
  bool Run();
  QString GetTableName() const;
  TCreateTableDlg* Dialog() const { return FDialog.get(); }
  const TNameValueList& FieldList() const { return FFieldList; }

private:
  TNameValueList FFieldList;
  TTableCreateHelper* FHelper = nullptr;
  TTableCreator* FCreator = nullptr;
  std::unique_ptr<TCreateTableDlg> FDialog;
  TDBDictionary* FDictionary = nullptr;
};
