/*
 * The "Export Lob" dialog writes one file per row of a table (views included, with an optional
 * where clause) or of a free query, taking the file's bytes from a chosen LOB column. Choosing the
 * source or table refills the column lists from field type information, loaded from the dictionary
 * for a table or from the query's columns. FillSession copies every control into the owned
 * TLobExportSession, and LoadControls copies it back. Validate always fills the session before
 * checking it. Export validates, then starts the executor that the constructor handed to the base
 * form together with the session through SetTask.
 */
#include "workspace/ULobExportForm.h"
#include "workspace/USqlEditor.h"

#include "base/UAppSettings.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UFieldTypesInfo.h"
#include "db/UQueryRunner.h"
#include "session/ULobExportSession.h"
#include "session/UTaskProblems.h"
#include "tasks/ULobExportSessionExecutor.h"
#include "transfer/ULobExporter.h"
#include "transfer/ULobObjectFactory.h"
#include "workspace/UProgressConvertOutputer.h"
#include "workspace/USessionManager.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Turns each CR LF pair into one blank so that a clause of several lines is stored as one line; a
// lone LF is left alone, which is why the callers first turn LF into CR LF. Example: "where
// a=1\r\nand b=2" becomes "where a=1 and b=2".
QString JoinLines(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")); }

}  // namespace

// The session is created in the initializer list because SetTask, at the end of the body, needs
// it. lblSchema, cbbSchema, lblTable, cbTable and btnStop come from TLobTransferForm and are only
// placed here.
TLobExportForm::TLobExportForm(TDBObjectFactory& factory, TSessionManager* sessions, QWidget* parent)
    : TLobTransferForm(factory, parent), FSessions(sessions), FSession(std::make_unique<TLobExportSession>()) {
  setObjectName(QStringLiteral("LobExportForm"));
  setWindowTitle(QStringLiteral("Export Lob"));

  rgFromType = new QGroupBox(QStringLiteral("From"), this);
  rgFromType->setObjectName(QStringLiteral("rgFromType"));
  FFromGroup = new QButtonGroup(this);
  // The ids 0 and 1 are what FillSession casts to TExportSource and what LoadControls looks up, so
  // they must follow that enum's order; the other groups below keep the same rule for their enums.
  rbTable = AddRadio(FFromGroup, rgFromType, "rbTable", QStringLiteral("Table"), 0);
  rbQuery = AddRadio(FFromGroup, rgFromType, "rbQuery", QStringLiteral("Query"), 1);
  auto* fromRow = new QHBoxLayout(rgFromType);
  fromRow->addWidget(rbTable, 1);
  fromRow->addWidget(rbQuery, 1);
  rbTable->setChecked(true);

  lblWhere = new QLabel(QStringLiteral("Where clause:"), this);
  memWhere = new QPlainTextEdit(this);
  memWhere->setObjectName(QStringLiteral("memWhere"));
  memWhere->setToolTip(QStringLiteral("For example: where rownum<=100, \r\nor: where filetype='pdf'"));
  memWhere->setFixedHeight(Scaled(52));
  memWhere->setTabChangesFocus(true);
  lblQuery = new QLabel(QStringLiteral("Query"), this);
  edtQuery = NewSqlEditor(this, "edtQuery");
  edtQuery->setWrapMode(QsciScintilla::WrapWord);
  edtQuery->setMarginWidth(1, 0);
  edtQuery->setMinimumHeight(Scaled(120));

  auto* lblLob = new QLabel(QStringLiteral("Lob Field: "), this);
  cbLobField = NewList(this, "cbLobField");
  btnShowLob = new QPushButton(QStringLiteral("Show Lob Field"), this);
  btnShowLob->setObjectName(QStringLiteral("btnShowLob"));
  btnShowLob->setAutoDefault(false);

  rgName = new QGroupBox(QStringLiteral("File Name:"), this);
  rgName->setObjectName(QStringLiteral("rgName"));
  FNameGroup = new QButtonGroup(this);
  rbNameByField = AddRadio(FNameGroup, rgName, "rbNameByField", QStringLiteral("By Field"), 0);
  rbNameBySerial = AddRadio(FNameGroup, rgName, "rbNameBySerial", QStringLiteral("By Serial"), 1);
  cbNameField = NewList(rgName, "cbNameField");
  auto* nameGrid = new QGridLayout(rgName);
  nameGrid->addWidget(rbNameByField, 0, 0);
  nameGrid->addWidget(cbNameField, 0, 1);
  nameGrid->addWidget(rbNameBySerial, 1, 0);
  nameGrid->addWidget(new QLabel(QStringLiteral("1, 2, 3 ..."), rgName), 1, 1);
  nameGrid->setColumnStretch(1, 1);
  rbNameBySerial->setChecked(true);

  rgExt = new QGroupBox(QStringLiteral("File Extension:"), this);
  rgExt->setObjectName(QStringLiteral("rgExt"));
  FExtGroup = new QButtonGroup(this);
  rbExtByField = AddRadio(FExtGroup, rgExt, "rbExtByField", QStringLiteral("By Field"), 0);
  rbExtCustom = AddRadio(FExtGroup, rgExt, "rbExtCustom", QStringLiteral("Custom"), 1);
  cbExtField = NewList(rgExt, "cbExtField");
  edtExt = new QLineEdit(QStringLiteral("dat"), rgExt);
  edtExt->setObjectName(QStringLiteral("edtExt"));
  auto* extGrid = new QGridLayout(rgExt);
  extGrid->addWidget(rbExtByField, 0, 0);
  extGrid->addWidget(cbExtField, 0, 1);
  extGrid->addWidget(rbExtCustom, 1, 0);
  extGrid->addWidget(edtExt, 1, 1);
  extGrid->setColumnStretch(1, 1);
  rbExtCustom->setChecked(true);

  auto* lblSaveTo = new QLabel(QStringLiteral("Save To: "), this);
  // FillSession reads the folder through FolderOf, and LoadControls puts NoFolderText back when
  // the stored folder is empty.
  deSaveTo = new QLineEdit(NoFolderText(), this);
  deSaveTo->setObjectName(QStringLiteral("deSaveTo"));
  QWidget* saveToRow = CreatePicker(deSaveTo, &deSaveToBrowse);

  rgSubFolders = new QGroupBox(QStringLiteral("Sub Folders:"), this);
  rgSubFolders->setObjectName(QStringLiteral("rgSubFolders"));
  FSubGroup = new QButtonGroup(this);
  rbSubNone = AddRadio(FSubGroup, rgSubFolders, "rbSubNone", QStringLiteral("Do Not Create"), 0);
  rbSubPer = AddRadio(FSubGroup, rgSubFolders, "rbSubPer", QStringLiteral("Create Per"), 1);
  rbSubByField = AddRadio(FSubGroup, rgSubFolders, "rbSubByField", QStringLiteral("Create By Field"), 2);
  seSubCount = new QSpinBox(rgSubFolders);
  seSubCount->setObjectName(QStringLiteral("seSubCount"));
  // Files per sub-folder run from 1 to 10000, with 100 as the default; a stored count outside that
  // range is clamped by QSpinBox::setValue when LoadControls sets it.
  seSubCount->setRange(1, 10000);
  seSubCount->setValue(100);
  cbSubFolderField = NewList(rgSubFolders, "cbSubFolderField");
  auto* perRow = new QHBoxLayout;
  perRow->addWidget(seSubCount);
  perRow->addWidget(new QLabel(QStringLiteral("Files"), rgSubFolders));
  perRow->addStretch(1);
  auto* subGrid = new QGridLayout(rgSubFolders);
  subGrid->addWidget(rbSubNone, 0, 0);
  subGrid->addWidget(rbSubPer, 1, 0);
  subGrid->addLayout(perRow, 1, 1);
  subGrid->addWidget(rbSubByField, 2, 0);
  subGrid->addWidget(cbSubFolderField, 2, 1);
  subGrid->setColumnStretch(1, 1);
  rbSubNone->setChecked(true);

  cbManifest = NewCheck(this, "cbManifest",
                        QStringLiteral("Write a manifest (corvalen-manifest.csv: key, file, size, "
                                       "SHA-256 of each row)"));
  // FillSession casts the current index straight to TExportResume, so the items added below must
  // stay in the enum's order.
  cbResume = NewList(this, "cbResume");
  // In the order of TExportResume.
  cbResume->addItems({QStringLiteral("Export every row"),
                      QStringLiteral("Skip rows the manifest lists whose file has the same size"),
                      QStringLiteral("Skip rows the manifest lists whose file has the same SHA-256")});
  cbResume->setToolTip(
      QStringLiteral("A row changed in the database since the manifest was written is found by "
                     "Verify Manifest, not by resume."));
  auto* lblResume = new QLabel(QStringLiteral("Resume:"), this);
  lblResume->setBuddy(cbResume);

  btnExport = new QPushButton(QStringLiteral("Export"), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  btnSave = new QPushButton(QStringLiteral("Save Task"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setAutoDefault(false);
  CreateOutputTabs(QStringLiteral("Log"));

  // A three-column grid: labels in column 0 and controls spanning columns 1 and 2. row++ sits on
  // the last widget of each grid row, so the Lob row holds cbLobField in column 1 and btnShowLob
  // in column 2.
  auto* form = new QGridLayout;
  int row = 0;
  form->addWidget(rgFromType, row++, 0, 1, 3);
  form->addWidget(lblSchema, row, 0);
  form->addWidget(cbbSchema, row++, 1, 1, 2);
  form->addWidget(lblTable, row, 0);
  form->addWidget(cbTable, row++, 1, 1, 2);
  form->addWidget(lblWhere, row, 0, Qt::AlignTop);
  form->addWidget(memWhere, row++, 1, 1, 2);
  form->addWidget(lblQuery, row, 0, Qt::AlignTop);
  form->addWidget(edtQuery, row++, 1, 1, 2);
  form->addWidget(lblLob, row, 0);
  form->addWidget(cbLobField, row, 1);
  form->addWidget(btnShowLob, row++, 2);
  auto* naming = new QHBoxLayout;
  naming->addWidget(rgName, 1);
  naming->addWidget(rgExt, 1);
  form->addLayout(naming, row++, 0, 1, 3);
  form->addWidget(lblSaveTo, row, 0);
  form->addWidget(saveToRow, row++, 1, 1, 2);
  form->addWidget(rgSubFolders, row++, 0, 1, 3);
  form->addWidget(cbManifest, row++, 0, 1, 3);
  form->addWidget(lblResume, row, 0);
  form->addWidget(cbResume, row++, 1, 1, 2);
  form->setColumnStretch(1, 1);

  LayOutWindow(form, {btnExport, btnStop, btnSave}, 520, 700);

  // The exporter works on RunConnection(). The executor has to exist before SetTask, below,
  // receives it.
  FExecutor = std::make_unique<TLobExportSessionExecutor>(TLobObjectFactory::CreateExporter(RunConnection()));
  // A run from the dialog keeps its task as the recent export task.
  FExecutor->GetConverter()->SetInteractive(true);
  SetTask(FSessions, FSession.get(), FExecutor.get());

  // Sets the starting state directly: table mode shown, and the extension edit enabled to match
  // the default Custom choice. The signals are connected only afterwards.
  ApplyMode(false);
  rgExtClick();
  // idClicked is emitted on a user's click, not on setChecked, so LoadControls has to apply the
  // mode and the extension state itself.
  connect(FFromGroup, &QButtonGroup::idClicked, this, [this] { rgFromTypeClick(); });
  connect(FExtGroup, &QButtonGroup::idClicked, this, [this] { rgExtClick(); });
  connect(btnShowLob, &QPushButton::clicked, this, &TLobExportForm::btnShowLobClick);
  connect(btnExport, &QPushButton::clicked, this, &TLobExportForm::btnExportClick);
  connect(btnSave, &QPushButton::clicked, this, &TLobTransferForm::btnSaveClick);
  ConnectFolderPicker(deSaveTo, deSaveToBrowse);
}

// Runs before the unique_ptr members are destroyed, so EndRunner still finds the executor and the
// session alive.
TLobExportForm::~TLobExportForm() { EndRunner(); }

// With no dictionary, the list holds only the base form's tables.
QStringList TLobExportForm::TableNames(const QString& schema) {
  // Views export as tables do; they follow the tables in the list.
  QStringList names = TLobTransferForm::TableNames(schema);
  if (TDBDictionary* dictionary = FFactory.GetDictionary()) names += dictionary->GetViews(schema);
  return names;
}

bool TLobExportForm::IsQueryMode() const { return rbQuery->isChecked(); }

// Exactly one set is visible: the schema, table and where controls in table mode, or the query
// label and editor in query mode.
void TLobExportForm::ApplyMode(bool query) {
  for (QWidget* w :
       {static_cast<QWidget*>(lblSchema), static_cast<QWidget*>(cbbSchema), static_cast<QWidget*>(lblTable),
        static_cast<QWidget*>(cbTable), static_cast<QWidget*>(lblWhere), static_cast<QWidget*>(memWhere)})
    w->setVisible(!query);
  lblQuery->setVisible(query);
  edtQuery->setVisible(query);
}

// The typed extension counts only under Custom, so the edit is usable only then.
void TLobExportForm::rgExtClick() { edtExt->setEnabled(rbExtCustom->isChecked()); }

void TLobExportForm::ClearColumnLists() {
  for (QComboBox* box : {cbLobField, cbNameField, cbExtField, cbSubFolderField}) box->clear();
}

// The LOB list gets only LOB columns. The name, extension and sub-folder lists get every column
// when TMirelleSettings::UseLobValueAsName is set, and otherwise only the columns in
// OtherFieldNames.
void TLobExportForm::FillColumnLists(const TFieldTypesInfo& fields) {
  FillList(cbLobField, fields.LobFieldNames);
  const QStringList& names = TMirelleSettings::UseLobValueAsName ? fields.FieldNames : fields.OtherFieldNames;
  for (QComboBox* box : {cbExtField, cbNameField, cbSubFolderField}) FillList(box, names);
}

// The query's columns are read over the factory's connection.
void TLobExportForm::LoadQueryColumns(const QString& sql) {
  TQueryFieldTypesInfo fields;
  fields.SetConnection(FFactory.GetConnection());
  fields.Load(sql);
  FillColumnLists(fields);
}

// A blank table name leaves the lists as they are.
void TLobExportForm::cbTableChange() {
  if (cbTable->currentText().trimmed().isEmpty()) return;
  TTableFieldTypesInfo fields;
  fields.SetFactory(&FFactory);
  fields.Load(cbbSchema->currentText(), cbTable->currentText());
  FillColumnLists(fields);
  // A table whose columns offer no name column: the columns of its
  // select-all query instead.
  if (cbNameField->count() == 0 && FFactory.GetDictionary())
    LoadQueryColumns(FFactory.GetDictionary()->GetSelectAllSql(cbbSchema->currentText(), cbTable->currentText()));
}

// Only the LOB list is cleared before the base form handles the new schema, so a LOB column of the
// previous schema's table is not left selected.
void TLobExportForm::cbbSchemaChange() {
  cbLobField->clear();
  TLobTransferForm::cbbSchemaChange();
}

// In query mode the columns are unknown until Show Lob Field loads them, so all four lists are
// emptied; table mode reloads them from the current table.
void TLobExportForm::rgFromTypeClick() {
  if (IsQueryMode()) {
    ApplyMode(true);
    ClearColumnLists();
  } else {
    ApplyMode(false);
    cbTableChange();
  }
}

QString TLobExportForm::QueryText() const { return TQueryRunner::QueryText(edtQuery->text()); }

// A query that is empty after QueryText strips it loads nothing and leaves the lists as they are.
void TLobExportForm::btnShowLobClick() {
  if (IsQueryMode()) {
    const QString sql = QueryText();
    if (!sql.isEmpty()) LoadQueryColumns(sql);
  } else {
    cbTableChange();
  }
}

// The folder must already exist. Each problem key is marked beside its control; NameType and
// NameField both point at cbNameField, and ExtType and ExtField both point at cbExtField.
bool TLobExportForm::Validate() {
  FillSession();
  TTaskCheck check;
  check.FolderMustExist = true;
  return ShowProblems(TTaskProblems::Of(*FSession, check), {{"Query", edtQuery},
                                                            {"LobField", cbLobField},
                                                            {"NameType", cbNameField},
                                                            {"NameField", cbNameField},
                                                            {"ExtType", cbExtField},
                                                            {"ExtField", cbExtField},
                                                            {"UnloadFolder", deSaveTo},
                                                            {"SubField", cbSubFolderField},
                                                            {"SubCount", seSubCount}});
}

void TLobExportForm::FillSession() {
  TLobExportSession& s = *FSession;
  // The constructor checks one button in each exclusive group, so checkedId is one of that group's
  // ids.
  s.FromType = static_cast<TExportSource>(FFromGroup->checkedId());
  s.Schema = cbbSchema->currentText();
  s.Table = cbTable->currentText();
  // The where text and the query both get CR LF line ends before JoinLines, so each ends up as one
  // line. Example: where text "a\nb" becomes "a\r\nb", then "a b".
  s.Where = JoinLines(memWhere->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
  // The editor's lines end as the user's platform has them; both end as one blank.
  s.Query = JoinLines(QueryText()
                          .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                          .replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
  s.LobField = cbLobField->currentText();
  s.NameType = static_cast<TExportFileName>(FNameGroup->checkedId());
  s.NameField = cbNameField->currentText();
  s.ExtType = static_cast<TExportFileExt>(FExtGroup->checkedId());
  s.ExtField = cbExtField->currentText();
  s.Ext = edtExt->text();
  // FolderOf turns the picker's text into the stored folder.
  s.UnloadFolder = FolderOf(deSaveTo);
  // The sub-folder choice is passed on as its raw id (0, 1 or 2).
  s.SetSubFolderCreateType(FSubGroup->checkedId());
  s.SubCount = seSubCount->value();
  s.SubField = cbSubFolderField->currentText();
  s.Manifest = cbManifest->isChecked();
  // currentIndex is -1 for an empty list; std::max turns that into 0, which is "Export every row".
  s.Resume = static_cast<TExportResume>(std::max(0, cbResume->currentIndex()));
}

// The order matters. The source type comes first; in table mode the schema and then the table are
// selected, and each selection reloads the column lists. Only after that can SelectText find the
// saved LOB, name, extension and sub-folder columns.
void TLobExportForm::LoadControls() {
  const TLobExportSession& s = *FSession;
  // button() returns null for an id that is not in the group, such as a stored value past 1, and
  // the current choice then stays.
  if (QAbstractButton* b = FFromGroup->button(static_cast<int>(s.FromType))) b->setChecked(true);
  ApplyMode(IsQueryMode());
  if (IsQueryMode()) {
    ClearColumnLists();
    edtQuery->setText(s.Query);
    if (!s.Query.trimmed().isEmpty()) {
      const QString sql = QueryText();
      if (!sql.isEmpty()) LoadQueryColumns(sql);
    }
  } else {
    SelectText(cbbSchema, s.Schema);
    if (!cbbSchema->currentText().isEmpty()) cbbSchemaChange();
    SelectText(cbTable, s.Table);
    if (!cbTable->currentText().isEmpty()) cbTableChange();
    memWhere->setPlainText(s.Where);
  }
  SelectText(cbLobField, s.LobField);
  if (QAbstractButton* b = FNameGroup->button(static_cast<int>(s.NameType))) b->setChecked(true);
  SelectText(cbNameField, s.NameField);
  if (QAbstractButton* b = FExtGroup->button(static_cast<int>(s.ExtType))) b->setChecked(true);
  SelectText(cbExtField, s.ExtField);
  // setChecked does not emit idClicked, so the extension edit's state is set here from the stored
  // type.
  edtExt->setEnabled(s.ExtType == TExportFileExt::Fixed);
  edtExt->setText(s.Ext);
  deSaveTo->setText(s.UnloadFolder.isEmpty() ? NoFolderText() : s.UnloadFolder);
  if (QAbstractButton* b = FSubGroup->button(static_cast<int>(s.SubFolderCreateType))) b->setChecked(true);
  seSubCount->setValue(s.SubCount);
  SelectText(cbSubFolderField, s.SubField);
  cbManifest->setChecked(s.Manifest);
  const int resume = static_cast<int>(s.Resume);
  // A stored resume value outside the list falls back to the first item. Example: 3 with three
  // items gives 0.
  cbResume->setCurrentIndex(resume >= 0 && resume < cbResume->count() ? resume : 0);
}

// Does nothing while a run is going or when validation reports a problem. StartRun receives the
// Export, Save, Show Lob and browse buttons together with the executor.
void TLobExportForm::btnExportClick() {
  if (IsRunning() || !Validate()) return;
  FOutputer->Reset();
  StartRun({btnExport, btnSave, btnShowLob, deSaveToBrowse}, *FExecutor);
}
