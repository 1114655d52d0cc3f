#pragma once

#include "workspace/ULobTransferForm.h"

class QButtonGroup;
class QGroupBox;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QsciScintilla;
class TFieldTypesInfo;
class TLobExportSession;
class TLobExportSessionExecutor;
class TSessionManager;

// "Export Lob": the LOBs of a table (with a filter) or of a query to one
// file per row. The dialog mirrors its controls in one export task, runs it
// through an export executor into its progress output and saves it as a
// task file through the session manager (which may be absent: then nothing
// is offered for saving).
class TLobExportForm : public TLobTransferForm {
  Q_OBJECT
public:
  TLobExportForm(TDBObjectFactory& factory, TSessionManager* sessions, QWidget* parent);
  ~TLobExportForm() override;

  // The task file's settings into the controls.

  TLobExportSession* Session() const { return FSession.get(); }
  TLobExportSessionExecutor* Executor() const { return FExecutor.get(); }

  // The editor's text without surrounding blanks and control characters and
  // without one trailing ";".
  QString QueryText() const;

  void FillSession() override;
  void LoadControls() override;
  // The controls into the task, then its problems (TTaskProblems) marked
  // beside their controls, the first shown with the focus there; false when
  // there is one.
  bool Validate();

  void rgFromTypeClick();
  void btnShowLobClick();
  void btnExportClick();

  QGroupBox* rgFromType;
  QRadioButton* rbTable;
  QRadioButton* rbQuery;
  QLabel* lblWhere;
  QPlainTextEdit* memWhere;
  QLabel* lblQuery;
  QsciScintilla* edtQuery;
  QComboBox* cbLobField;
  QPushButton* btnShowLob;
  QGroupBox* rgName;
  QRadioButton* rbNameByField;
  QRadioButton* rbNameBySerial;
  QComboBox* cbNameField;
  QGroupBox* rgExt;
  QRadioButton* rbExtByField;
  QRadioButton* rbExtCustom;
  QComboBox* cbExtField;
  QLineEdit* edtExt;
  QLineEdit* deSaveTo;
  QToolButton* deSaveToBrowse;
  QGroupBox* rgSubFolders;
  QRadioButton* rbSubNone;
  QRadioButton* rbSubPer;
  QRadioButton* rbSubByField;
  QSpinBox* seSubCount;
  QComboBox* cbSubFolderField;
  // A manifest beside the files, and whether a run skips the rows an
  // earlier run's manifest lists as exported.
  QCheckBox* cbManifest;
  QComboBox* cbResume;
  QPushButton* btnExport;
  QPushButton* btnSave;

protected:
  void cbbSchemaChange() override;
  void cbTableChange() override;
  QStringList TableNames(const QString& schema) override;

private:
  bool IsQueryMode() const;
  void ApplyMode(bool query);
  void FillColumnLists(const TFieldTypesInfo& fields);
  void ClearColumnLists();
  void LoadQueryColumns(const QString& sql);
  void rgExtClick();

  TSessionManager* FSessions;
  std::unique_ptr<TLobExportSession> FSession;
  std::unique_ptr<TLobExportSessionExecutor> FExecutor;
  QButtonGroup* FFromGroup;
  QButtonGroup* FNameGroup;
  QButtonGroup* FExtGroup;
  QButtonGroup* FSubGroup;
};
