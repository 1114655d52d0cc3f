#include "workspace/ULobImportForm.h"

#include "db/UDBObjectFactory.h"
#include "db/UFieldTypesInfo.h"
#include "session/ULobImportSession.h"
#include "tasks/ULobImportSessionExecutor.h"
#include "transfer/ULobImporter.h"
#include "transfer/ULobObjectFactory.h"
#include "workspace/UProgressConvertOutputer.h"
#include "workspace/USessionManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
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
  cbbFolderField->setEnabled(false);

  rgImportType = new QGroupBox(QStringLiteral("Import Type"), this);
  rgImportType->setObjectName(QStringLiteral("rgImportType"));
  FTypeGroup = new QButtonGroup(this);
  rbInsert = AddRadio(FTypeGroup, rgImportType, "rbInsert", QStringLiteral("Insert"), 0);
  rbUpdate = AddRadio(FTypeGroup, rgImportType, "rbUpdate", QStringLiteral("Update"), 1);
  auto* typeRow = new QHBoxLayout(rgImportType);
  typeRow->addWidget(rbInsert, 1);
  typeRow->addWidget(rbUpdate, 1);
  rbInsert->setChecked(true);

  rgExt = new QGroupBox(QStringLiteral("File Extension:"), this);
  rgExt->setObjectName(QStringLiteral("rgExt"));
  FExtGroup = new QButtonGroup(this);
  rbExtAll = AddRadio(FExtGroup, rgExt, "rbExtAll", QStringLiteral("All"), 0);
  rbExtCustom = AddRadio(FExtGroup, rgExt, "rbExtCustom", QStringLiteral("Custom"), 1);
  edtExt = new QLineEdit(QStringLiteral("dat"), rgExt);
  edtExt->setObjectName(QStringLiteral("edtExt"));
  auto* extRow = new QHBoxLayout(rgExt);
  extRow->addWidget(rbExtAll);
  extRow->addWidget(rbExtCustom);
  extRow->addWidget(edtExt, 1);
  rbExtAll->setChecked(true);

  btnImport = new QPushButton(QStringLiteral("Import"), this);
  btnImport->setObjectName(QStringLiteral("btnImport"));
  btnSave = new QPushButton(QStringLiteral("Save Task"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setAutoDefault(false);
  CreateOutputTabs(QStringLiteral("Log"));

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
  form->setColumnStretch(1, 1);
  LayOutWindow(form, {btnImport, btnStop, btnSave}, 500, 520);

  TMsSqlLobObjectFactory fallback;
  const TLobObjectFactory& lobs = lobFactory ? *lobFactory : fallback;
  FExecutor = std::make_unique<TLobImportSessionExecutor>(lobs.CreateImporter(RunConnection()));
  // A run from the dialog keeps its task as the recent import task.
  FExecutor->GetConverter()->SetInteractive(true);
  SetTask(FSessions, FSession.get(), FExecutor.get());

  rgExtClick();
  connect(FExtGroup, &QButtonGroup::idClicked, this, [this] { rgExtClick(); });
  connect(chkFolderField, &QCheckBox::clicked, this, [this] { chkFolderFieldClick(); });
  connect(btnImport, &QPushButton::clicked, this, &TLobImportForm::btnImportClick);
  connect(btnSave, &QPushButton::clicked, this, &TLobTransferForm::btnSaveClick);
  ConnectFolderPicker(edtLoadFolder, edtLoadFolderBrowse);
}

TLobImportForm::~TLobImportForm() { EndRunner(); }

void TLobImportForm::rgExtClick() { edtExt->setEnabled(rbExtCustom->isChecked()); }

void TLobImportForm::chkFolderFieldClick() { cbbFolderField->setEnabled(chkFolderField->isChecked()); }

void TLobImportForm::cbbSchemaChange() {
  cbLobField->clear();
  TLobTransferForm::cbbSchemaChange();
}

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

bool TLobImportForm::Validate() {
  if (cbTable->currentText().isEmpty()) return Invalid(QStringLiteral("select a table"), cbTable);
  if (cbLobField->currentText().isEmpty()) return Invalid(QStringLiteral("select a lob field"), cbLobField);
  if (cbNameField->currentText().isEmpty()) return Invalid(QStringLiteral("select a field as name"), cbNameField);
  if (chkFolderField->isChecked() && cbbFolderField->currentText().isEmpty())
    return Invalid(QStringLiteral("select a folder field "), cbbFolderField);
  if (rbExtCustom->isChecked() && edtExt->text().isEmpty())
    return Invalid(QStringLiteral("input file extension"), edtExt);
  if (FolderOf(edtLoadFolder).isEmpty()) return Invalid(NoFolderText(), edtLoadFolder);
  return true;
}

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
}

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
  chkFolderFieldClick();
}

void TLobImportForm::btnImportClick() {
  if (IsRunning() || !Validate()) return;
  FOutputer->Reset();
  FillSession();
  StartRun({btnImport, btnSave, edtLoadFolderBrowse}, *FExecutor);
}
