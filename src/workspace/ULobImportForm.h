#pragma once

#include "workspace/ULobTransferForm.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class TLobImportSession;
class TLobImportSessionExecutor;
class TLobObjectFactory;
class TSessionManager;

// "Import Lob": the files of a folder into a LOB column of a table, as new
// rows or into the rows whose name column matches each file's name; or, with
// "Import by Manifest", the files an export's manifest lists, each into the
// row its key values name. Mirrors
// its controls in one import task, runs it through an import executor into
// its progress output and saves it through the session manager (when there
// is one).
class TLobImportForm : public TLobTransferForm {
  Q_OBJECT
public:
  // The importer comes from lobFactory (the SQL Server one when null).
  TLobImportForm(TDBObjectFactory& factory, const TLobObjectFactory* lobFactory, TSessionManager* sessions,
                 QWidget* parent);
  ~TLobImportForm() override;

  TLobImportSession* Session() const { return FSession.get(); }
  TLobImportSessionExecutor* Executor() const { return FExecutor.get(); }

  void FillSession() override;
  void LoadControls() override;
  // The controls into the task, then its problems (TTaskProblems) marked
  // beside their controls, the first shown with the focus there; false when
  // there is one.
  bool Validate();

  void rgExtClick();
  void chkFolderFieldClick();
  // The folder's controls give way to the manifest's and back.
  void chkManifestClick();
  void btnImportClick();

  QComboBox* cbLobField;
  QLineEdit* edtLoadFolder;
  QToolButton* edtLoadFolderBrowse;
  QCheckBox* chkIncludeSubFolder;
  QComboBox* cbNameField;
  QCheckBox* chkIncludeNameExt;
  QCheckBox* chkFolderField;
  QComboBox* cbbFolderField;
  QGroupBox* rgImportType;
  QRadioButton* rbInsert;
  QRadioButton* rbUpdate;
  QGroupBox* rgExt;
  QRadioButton* rbExtAll;
  QRadioButton* rbExtCustom;
  QLineEdit* edtExt;
  QCheckBox* chkManifest;
  QLineEdit* edtManifest;
  QToolButton* edtManifestBrowse;
  QLineEdit* edtKeyMap;
  QPushButton* btnImport;
  QPushButton* btnSave;

protected:
  void cbbSchemaChange() override;
  void cbTableChange() override;

private:
  TSessionManager* FSessions;
  std::unique_ptr<TLobImportSession> FSession;
  std::unique_ptr<TLobImportSessionExecutor> FExecutor;
  QButtonGroup* FTypeGroup;
  QButtonGroup* FExtGroup;
};
