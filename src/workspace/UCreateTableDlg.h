#pragma once

#include "db/UTableInfo.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QsciScintilla;
class TDBDictionary;
class TTableCreator;
class TTableCreateExecuteForm;

// Designs a new table (schema, name, columns with type, default and the
// not-null, primary-key and identity flags, indexes), previews its SQL and
// creates it through the review window; in view-only mode it shows the
// structure of an existing table. All SQL and name rules are the creator's.
class TCreateTableDlg : public QDialog {
  Q_OBJECT
public:
  // Columns of grdColumns and grdIndexes.
  enum TColumnsColumn { ccName, ccType, ccDefault, ccNotNull, ccPrimaryKey, ccAutoIncrement, ccCount };
  enum TIndexesColumn { icName, icColumns, icType, icCount };

  explicit TCreateTableDlg(QWidget* parent = nullptr);
  ~TCreateTableDlg() override;

  void SetViewOnly();
  bool ViewOnly() const { return FViewOnly; }
  // Not owned; may be reset to null when its owner frees it.
  void SetCreator(TTableCreator* creator);
  void SetDictionary(TDBDictionary* dictionary);
  void SetTableName(const QString& name);
  QString GetTableName() const;
  // Column -> suggested type; not owned.
  void SetFieldList(const TNameValueList* list) { FFieldList = list; }
  void FillFromFieldList();
  void LoadTableInfo(const TTableInfo& info);
  void CollectTableInfo(TTableInfo& info) const;
  bool Validate();
  void PreviewSql();
  void ShowForm();
  QString ExecuteCreate();
  bool Created() const { return FCreated; }
  const TNameValueList& AutoTypes() const { return FAutoTypes; }
  TTableCreateExecuteForm* ExecuteForm() const { return FExecuteForm; }

  // Cell texts and checks as the user sees them.
  QString CellText(QTableWidget* grid, int row, int column) const;
  bool CellChecked(int row, int column) const;

  QLabel* lblSchema = nullptr;
  QComboBox* cbbSchema = nullptr;
  QLabel* lbl1 = nullptr;
  QLineEdit* edtTableName = nullptr;
  QLabel* lblFieldTypeMode = nullptr;
  QComboBox* cbbFieldTypeMode = nullptr;
  QStackedWidget* pnlStack = nullptr;
  QWidget* pnlDesign = nullptr;
  QWidget* pnlSql = nullptr;
  QsciScintilla* edtSqlView = nullptr;
  QTabWidget* pcTable = nullptr;
  QTableWidget* grdColumns = nullptr;
  QTableWidget* grdIndexes = nullptr;
  QToolButton* btnInsertColumn = nullptr;
  QToolButton* btnDeleteColumn = nullptr;
  QToolButton* btnInsertIndex = nullptr;
  QToolButton* btnDeleteIndex = nullptr;
  QToolButton* btnChangeView = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

private:
  QString MakeUniqueName(const QString& name) const;
  // Adds a column row after `after` (-1: at the end).
  void AddColumnRow(int at, const QString& name, const QString& type, const QString& defaultValue, bool notNull,
                    bool primaryKey, bool autoIncrement);
  void AddIndexRow(int at, const QString& name, const QString& columns, const QString& type);
  void ClearGrids();
  // Moves to the page and cell of a failed check and shows its message.
  bool Fail(QWidget* focus, const QString& message);
  bool FailAt(QTableWidget* grid, int row, int column, const QString& message);
  void InsertRow(QTableWidget* grid);
  void DeleteRow(QTableWidget* grid, const QString& what);

  void cbbFieldTypeModeChange();
  void grdColumnsItemChanged(int row, int column);
  void btnInsertColumnClick();
  void btnDeleteColumnClick();
  void btnInsertIndexClick();
  void btnDeleteIndexClick();
  void OKBtnClick();
  void CancelBtnClick();

  TTableCreator* FCreator = nullptr;
  const TNameValueList* FFieldList = nullptr;
  TNameValueList FAutoTypes;
  TTableCreateExecuteForm* FExecuteForm = nullptr;
  bool FViewOnly = false;
  bool FCreated = false;
  bool FFilling = false;
};
