#pragma once

#include "db/UTableCreator.h"
#include "db/UTableDesign.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QToolButton;
class QsciScintilla;
class TDBDictionary;
class TTableCreator;
class TTableDesignModel;
class TTableCreateExecuteForm;

// Designs a new table (schema, name, columns with type, default and the
// not-null, primary-key and identity flags, indexes), previews its SQL and
// creates it through the review window; in view-only mode it shows the
// structure of an existing table. The dialog shows a design model; the
// design, its checks and all SQL and name rules are the model's and the
// creator's.
class TCreateTableDlg : public QDialog {
  Q_OBJECT
public:
  // Columns of grdColumns and grdIndexes.
  enum TColumnsColumn {
    ccName = cfName,
    ccType = cfType,
    ccDefault = cfDefault,
    ccNotNull = cfNotNull,
    ccPrimaryKey = cfPrimaryKey,
    ccAutoIncrement = cfAutoIncrement,
    ccCount = cfColumnFieldCount
  };
  enum TIndexesColumn { icName = ifName, icColumns = ifColumns, icType = ifType, icCount = ifIndexFieldCount };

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
  TTableDesignModel* Design() const { return FDesign; }
  // Shows the design's first fault, if any, where it is.
  bool Validate();
  void PreviewSql();
  void ShowForm();
  TTableCreateResult ExecuteCreate();
  bool Created() const { return FCreated; }
  TTableCreateExecuteForm* ExecuteForm() const { return FExecuteForm; }

  // Cell texts and checks as the user sees them.
  QString CellText(QTableView* grid, int row, int column) const;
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
  QTableView* grdColumns = nullptr;
  QTableView* grdIndexes = nullptr;
  QToolButton* btnInsertColumn = nullptr;
  QToolButton* btnDeleteColumn = nullptr;
  QToolButton* btnInsertIndex = nullptr;
  QToolButton* btnDeleteIndex = nullptr;
  QToolButton* btnChangeView = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

private:
  // Moves to the page and cell of a failed check and shows its message.
  bool Fail(QWidget* focus, const QString& message);
  bool FailAt(QTableView* grid, int row, int column, const QString& message);
  void InsertRow(QTableView* grid);
  void DeleteRow(QTableView* grid, const QString& what);
  // The type boxes stay open in every row, as a grid of combo boxes does.
  void OpenTypeEditors(QTableView* grid, int column, int first, int last);

  void cbbFieldTypeModeChange();
  void btnInsertColumnClick();
  void btnDeleteColumnClick();
  void btnInsertIndexClick();
  void btnDeleteIndexClick();
  void OKBtnClick();
  void CancelBtnClick();

  TTableCreator* FCreator = nullptr;
  TTableDesignModel* FDesign = nullptr;
  const TNameValueList* FFieldList = nullptr;
  TTableCreateExecuteForm* FExecuteForm = nullptr;
  bool FViewOnly = false;
  bool FCreated = false;
};
