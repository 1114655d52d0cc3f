/*
 * The "Import Lob" dialog loads files into a LOB column of a chosen table, either by inserting
 * rows or by updating them. The files come from a folder, optionally recursive and filtered by
 * extension, with their names stored in one column and optionally their folder in another. Or they
 * come from an export's manifest, with a key map. The manifest check box switches which of these
 * two control sets is enabled. As in the export dialog, FillSession and LoadControls mirror an
 * owned TLobImportSession, Validate fills it first, and Import starts the executor built in the
 * constructor.
 */
#include "workspace/ULobImportForm.h"

#include "db/UDBObjectFactory.h"
#include "db/UFieldTypesInfo.h"
#include "session/ULobImportSession.h"
#include "session/UTaskProblems.h"
#include "tasks/ULobImportSessionExecutor.h"
#include "transfer/UExportManifest.h"
#include "transfer/ULobImporter.h"
#include "transfer/ULobObjectFactory.h"
#include "workspace/UProgressConvertOutputer.h"
#include "workspace/USessionManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// lobFactory may be null; the importer then comes from an MS SQL LOB factory.
TLobImportForm::TLobImportForm(TDBObjectFactory& factory, const TLobObjectFactory* lobFactory,
                               TSessionManager* sessions, QWidget* parent)
    : TLobTransferForm(factory, parent), FSessions(sessions), FSession(std::make_unique<TLobImportSession>()) {
  setObjectName(QStringLiteral("LobImportForm"));
  setWindowTitle(QStringLiteral("Import Lob"));

  auto* lblLob = new QLabel(QStringLiteral("Lob Field: "), this);
  cbLobField = NewList(this, "cbLobField");
  auto* lblLoad = new QLabel(QStringLiteral("Load From: "), this);
  edtLoadFolder = new QLineEdit(NoFolderText(), this);
  edtLoadFolder->setObjectName(QStringLiteral("edtLoadFolder"));
  QWidget* loadRow = CreatePicker(edtLoadFolder, &edtLoadFolderBrowse);
  chkIncludeSubFolder = NewCheck(this, "chkIncludeSubFolder", QStringLiteral("Recursive Folders"));
  auto* lblName = new QLabel(QStringLiteral("Filename Field:"), this);
  cbNameField = NewList(this, "cbNameField");
  chkIncludeNameExt = NewCheck(this, "chkIncludeNameExt", QStringLiteral("Include File Extension"));
  chkFolderField = NewCheck(this, "chkFolderField", QStringLiteral("Folder Field: "));
  cbbFolderField = NewList(this, "cbbFolderField");
  cbbFolderField->setToolTip(QStringLiteral("Enable it will save the folder location to a field"));
  // The folder field stays disabled until its check box is ticked, and also in manifest mode (see
  // chkFolderFieldClick).
  cbbFolderField->setEnabled(false);

  rgImportType = new QGroupBox(QStringLiteral("Import Type"), this);
  rgImportType->setObjectName(QStringLiteral("rgImportType"));
  FTypeGroup = new QButtonGroup(this);
  // The ids 0 and 1 are cast to TImportMode by FillSession and looked up by LoadControls.
  rbInsert = AddRadio(FTypeGroup, rgImportType, "rbInsert", QStringLiteral("Insert"), 0);
  rbUpdate = AddRadio(FTypeGroup, rgImportType, "rbUpdate", QStringLiteral("Update"), 1);
  auto* typeRow = new QHBoxLayout(rgImportType);
  typeRow->addWidget(rbInsert, 1);
  typeRow->addWidget(rbUpdate, 1);
  rbInsert->setChecked(true);

  rgExt = new QGroupBox(QStringLiteral("File Extension:"), this);
  rgExt->setObjectName(QStringLiteral("rgExt"));
  FExtGroup = new QButtonGroup(this);
  // The ids 0 and 1 are cast to TImportFiles. FillSession compares them with All, and LoadControls
  // enables the edit for WithExt.
  rbExtAll = AddRadio(FExtGroup, rgExt, "rbExtAll", QStringLiteral("All"), 0);
  rbExtCustom = AddRadio(FExtGroup, rgExt, "rbExtCustom", QStringLiteral("Custom"), 1);
  edtExt = new QLineEdit(QStringLiteral("dat"), rgExt);
  edtExt->setObjectName(QStringLiteral("edtExt"));
  auto* extRow = new QHBoxLayout(rgExt);
  extRow->addWidget(rbExtAll);
  extRow->addWidget(rbExtCustom);
  extRow->addWidget(edtExt, 1);
  rbExtAll->setChecked(true);

  chkManifest = NewCheck(this, "chkManifest", QStringLiteral("Import by Manifest:"));
  chkManifest->setToolTip(
      QStringLiteral("Import the files an export's manifest lists, each into the row its key "
                     "values name"));
  edtManifest = new QLineEdit(this);
  edtManifest->setObjectName(QStringLiteral("edtManifest"));
  // The edit starts empty, and the placeholder shows ManifestFileName.
  edtManifest->setPlaceholderText(ManifestFileName);
  QWidget* manifestRow = CreatePicker(edtManifest, &edtManifestBrowse);
  auto* lblKeyMap = new QLabel(QStringLiteral("Key Map:"), this);
  edtKeyMap = new QLineEdit(this);
  edtKeyMap->setObjectName(QStringLiteral("edtKeyMap"));
  edtKeyMap->setPlaceholderText(QStringLiteral("id:doc_id,... where the target names the key columns otherwise"));

  btnImport = new QPushButton(QStringLiteral("Import"), this);
  btnImport->setObjectName(QStringLiteral("btnImport"));
  btnSave = new QPushButton(QStringLiteral("Save Task"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setAutoDefault(false);
  CreateOutputTabs(QStringLiteral("Log"));

  // The same three-column grid as the export dialog: labels in column 0, controls in columns 1 and
  // 2.
  auto* form = new QGridLayout;
  int row = 0;
  form->addWidget(lblSchema, row, 0);
  form->addWidget(cbbSchema, row++, 1, 1, 2);
  form->addWidget(lblTable, row, 0);
  form->addWidget(cbTable, row++, 1, 1, 2);
  form->addWidget(lblLob, row, 0);
  form->addWidget(cbLobField, row++, 1, 1, 2);
  form->addWidget(lblLoad, row, 0);
  form->addWidget(loadRow, row++, 1, 1, 2);
  form->addWidget(chkIncludeSubFolder, row++, 1, 1, 2);
  form->addWidget(lblName, row, 0);
  form->addWidget(cbNameField, row, 1);
  form->addWidget(chkIncludeNameExt, row++, 2);
  form->addWidget(chkFolderField, row, 0);
  form->addWidget(cbbFolderField, row++, 1);
  form->addWidget(rgImportType, row++, 0, 1, 3);
  form->addWidget(rgExt, row++, 0, 1, 3);
  form->addWidget(chkManifest, row, 0);
  form->addWidget(manifestRow, row++, 1, 1, 2);
  form->addWidget(lblKeyMap, row, 0);
  form->addWidget(edtKeyMap, row++, 1, 1, 2);
  form->setColumnStretch(1, 1);
  LayOutWindow(form, {btnImport, btnStop, btnSave}, 500, 580);

  // fallback lives only until the constructor returns, so lobs is used just to create the importer
  // here.
  TMsSqlLobObjectFactory fallback;
  const TLobObjectFactory& lobs = lobFactory ? *lobFactory : fallback;
  FExecutor = std::make_unique<TLobImportSessionExecutor>(lobs.CreateImporter(RunConnection()));
  // A run from the dialog keeps its task as the recent import task.
  FExecutor->GetConverter()->SetInteractive(true);
  SetTask(FSessions, FSession.get(), FExecutor.get());

  // Sets the enabled states for the defaults, with All and no manifest; the signals connected
  // below fire only on user clicks.
  rgExtClick();
  chkManifestClick();
  connect(chkManifest, &QCheckBox::clicked, this, [this] { chkManifestClick(); });
  // Starts the dialog at the edit's current text. A cancelled dialog returns an empty name and
  // leaves the edit unchanged.
  connect(edtManifestBrowse, &QToolButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Manifest"), edtManifest->text(),
                                                      QStringLiteral("Manifest (*.csv);;All files (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!file.isEmpty()) edtManifest->setText(file);
  });
  connect(FExtGroup, &QButtonGroup::idClicked, this, [this] { rgExtClick(); });
  connect(chkFolderField, &QCheckBox::clicked, this, [this] { chkFolderFieldClick(); });
  connect(btnImport, &QPushButton::clicked, this, &TLobImportForm::btnImportClick);
  connect(btnSave, &QPushButton::clicked, this, &TLobTransferForm::btnSaveClick);
  ConnectFolderPicker(edtLoadFolder, edtLoadFolderBrowse);
}

// Runs before the unique_ptr members are destroyed, so EndRunner still finds the executor and the
// session.
TLobImportForm::~TLobImportForm() { EndRunner(); }

void TLobImportForm::rgExtClick() { edtExt->setEnabled(rbExtCustom->isChecked()); }

// The folder field is enabled only when its box is ticked and no manifest is used.
void TLobImportForm::chkFolderFieldClick() {
  cbbFolderField->setEnabled(chkFolderField->isChecked() && !chkManifest->isChecked());
}

// In manifest mode the folder source, the filename and folder fields and the extension box are
// disabled, and the manifest and key map are enabled. The folder field rule is then applied again.
// edtExt keeps its own enabled flag inside the disabled rgExt box, so it is resynced only when
// folder mode returns.
void TLobImportForm::chkManifestClick() {
  const bool manifest = chkManifest->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{edtLoadFolder, edtLoadFolderBrowse, chkIncludeSubFolder,
                                                    cbNameField, chkIncludeNameExt, chkFolderField, rgExt})
    w->setEnabled(!manifest);
  edtManifest->setEnabled(manifest);
  edtManifestBrowse->setEnabled(manifest);
  edtKeyMap->setEnabled(manifest);
  chkFolderFieldClick();
  if (!manifest) rgExtClick();
}

// Clears the LOB list before the base form reloads the tables, so no column of the previous schema
// stays selected.
void TLobImportForm::cbbSchemaChange() {
  cbLobField->clear();
  TLobTransferForm::cbbSchemaChange();
}

// A blank table name leaves the lists as they are. The folder field's choice survives the reload:
// for example "path", found at index 2 of the new list, is selected again, and a name that is no
// longer there gives index -1, an empty selection.
void TLobImportForm::cbTableChange() {
  if (cbTable->currentText().trimmed().isEmpty()) return;
  TTableFieldTypesInfo fields;
  fields.SetFactory(&FFactory);
  fields.Load(cbbSchema->currentText(), cbTable->currentText());
  FillList(cbLobField, fields.LobFieldNames);
  FillList(cbNameField, fields.OtherFieldNames);
  const QString folderField = cbbFolderField->currentText();
  cbbFolderField->clear();
  cbbFolderField->addItems(fields.OtherFieldNames);
  cbbFolderField->setCurrentIndex(fields.OtherFieldNames.indexOf(folderField));
}

// Whether the manifest path or the folder path is checked follows the check box.
bool TLobImportForm::Validate() {
  FillSession();
  TTaskCheck check;
  check.ByManifest = chkManifest->isChecked();
  return ShowProblems(TTaskProblems::Of(*FSession, check), {{"LobField", cbLobField},
                                                            {"ImportType", rgImportType},
                                                            {"Manifest", edtManifest},
                                                            {"KeyMap", edtKeyMap},
                                                            {"NameField", cbNameField},
                                                            {"FolderField", cbbFolderField},
                                                            {"Ext", edtExt},
                                                            {"LoadFolder", edtLoadFolder}});
}

// Fields that the chosen mode does not use are stored empty: the folder field when its box is off,
// the extension under All, and the manifest and key map, trimmed, outside manifest mode.
void TLobImportForm::FillSession() {
  TLobImportSession& s = *FSession;
  s.Schema = cbbSchema->currentText();
  s.Table = cbTable->currentText();
  s.LobField = cbLobField->currentText();
  s.LoadFolder = FolderOf(edtLoadFolder);
  s.IncludeSubFolder = chkIncludeSubFolder->isChecked();
  s.NameField = cbNameField->currentText();
  s.HasFolderField = chkFolderField->isChecked();
  s.FolderField = s.HasFolderField ? cbbFolderField->currentText() : QString();
  s.IncludeNameExt = chkIncludeNameExt->isChecked();
  s.ImportType = static_cast<TImportMode>(FTypeGroup->checkedId());
  s.ExtType = static_cast<TImportFiles>(FExtGroup->checkedId());
  s.Ext = s.ExtType == TImportFiles::All ? QString() : edtExt->text();
  s.Manifest = chkManifest->isChecked() ? edtManifest->text().trimmed() : QString();
  s.KeyMap = chkManifest->isChecked() ? edtKeyMap->text().trimmed() : QString();
}

// The schema and then the table are selected first, since each reloads the lists that the saved
// column names are looked up in. setChecked emits no clicked signal, so chkManifestClick at the
// end derives every enabled state from the loaded values.
void TLobImportForm::LoadControls() {
  const TLobImportSession& s = *FSession;
  SelectText(cbbSchema, s.Schema);
  if (!cbbSchema->currentText().isEmpty()) cbbSchemaChange();
  SelectText(cbTable, s.Table);
  if (!cbTable->currentText().isEmpty()) cbTableChange();
  SelectText(cbLobField, s.LobField);
  SelectText(cbNameField, s.NameField);
  SelectText(cbbFolderField, s.FolderField);
  edtLoadFolder->setText(s.LoadFolder.isEmpty() ? NoFolderText() : s.LoadFolder);
  if (QAbstractButton* b = FExtGroup->button(static_cast<int>(s.ExtType))) b->setChecked(true);
  edtExt->setEnabled(s.ExtType == TImportFiles::WithExt);
  edtExt->setText(s.Ext);
  if (QAbstractButton* b = FTypeGroup->button(static_cast<int>(s.ImportType))) b->setChecked(true);
  chkIncludeSubFolder->setChecked(s.IncludeSubFolder);
  chkIncludeNameExt->setChecked(s.IncludeNameExt);
  chkFolderField->setChecked(s.HasFolderField);
  chkManifest->setChecked(s.ByManifest());
  edtManifest->setText(s.Manifest);
  edtKeyMap->setText(s.KeyMap);
  chkManifestClick();
}

// Does nothing while a run is going or when validation reports a problem; the output is reset
// before each run.
void TLobImportForm::btnImportClick() {
  if (IsRunning() || !Validate()) return;
  FOutputer->Reset();
  // Only the browse button of the chosen source comes back after the run.
  StartRun({btnImport, btnSave, chkManifest, chkManifest->isChecked() ? edtManifestBrowse : edtLoadFolderBrowse},
           *FExecutor);
}
