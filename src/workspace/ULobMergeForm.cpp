/*
 * Builds the merge dialog on the shared transfer form: schema, table, LOB column, a where clause
 * and a target file, laid out above the output tabs. Choosing a table refills the LOB column list
 * from that table's field types. Save checks the three required values, creates a fresh merger on
 * the runner's connection, passes it the controls' values and starts the run. When the run ends,
 * AfterRun frees the merger, so Merger is null between runs.
 */
#include "workspace/ULobMergeForm.h"

#include "db/UDBObjectFactory.h"
#include "db/UFieldTypesInfo.h"
#include "transfer/ULobMerger.h"
#include "workspace/UProgressConvertOutputer.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TLobMergeForm::TLobMergeForm(TDBObjectFactory& factory, QWidget* parent) : TLobTransferForm(factory, parent) {
  setObjectName(QStringLiteral("LobMergeForm"));
  setWindowTitle(QStringLiteral("Merge LOBs to a file"));
  // A table or column the lists do not offer can be typed.
  cbTable->setEditable(true);
  cbTable->setInsertPolicy(QComboBox::NoInsert);
  auto* lblLob = new QLabel(QStringLiteral("Lob Field: "), this);
  cbLobField = new QComboBox(this);
  cbLobField->setObjectName(QStringLiteral("cbLobField"));
  cbLobField->setEditable(true);
  cbLobField->setInsertPolicy(QComboBox::NoInsert);
  auto* lblWhere = new QLabel(QStringLiteral("Where clause:"), this);
  memWhere = new QPlainTextEdit(this);
  memWhere->setObjectName(QStringLiteral("memWhere"));
  memWhere->setToolTip(QStringLiteral("For example: where rownum<=100, \r\nor: where filetype='pdf'"));
  memWhere->setFixedHeight(Scaled(52));
  memWhere->setTabChangesFocus(true);
  auto* lblFile = new QLabel(QStringLiteral("Save to file: "), this);
  edtSaveFile = new QLineEdit(this);
  edtSaveFile->setObjectName(QStringLiteral("edtSaveFile"));
  QWidget* fileRow = CreatePicker(edtSaveFile, &edtSaveFileBrowse);
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  CreateOutputTabs(QStringLiteral("Output"));

  auto* form = new QGridLayout;
  int row = 0;
  form->addWidget(lblSchema, row, 0);
  form->addWidget(cbbSchema, row++, 1);
  form->addWidget(lblTable, row, 0);
  form->addWidget(cbTable, row++, 1);
  form->addWidget(lblLob, row, 0);
  form->addWidget(cbLobField, row++, 1);
  form->addWidget(lblWhere, row, 0, Qt::AlignTop);
  form->addWidget(memWhere, row++, 1);
  form->addWidget(lblFile, row, 0);
  form->addWidget(fileRow, row++, 1);
  form->setColumnStretch(1, 1);
  LayOutWindow(form, {btnSave, btnStop}, 460, 420);

  connect(btnSave, &QPushButton::clicked, this, &TLobMergeForm::btnSaveClick);
  connect(edtSaveFileBrowse, &QToolButton::clicked, this, [this] {
    const QString file = ChooseSaveFile(edtSaveFile->text(), QString());
    if (!file.isEmpty()) edtSaveFile->setText(file);
  });
}

// EndRunner comes first so that a run still going stops while FMerger, which it uses, still
// exists; FMerger is destroyed before the base class frees the runner.
TLobMergeForm::~TLobMergeForm() { EndRunner(); }

void TLobMergeForm::cbTableChange() {
  // An empty table text loads no fields and leaves the LOB list as it was.
  if (cbTable->currentText().isEmpty()) return;
  TTableFieldTypesInfo fields;
  fields.SetFactory(&FFactory);
  fields.Load(cbbSchema->currentText(), cbTable->currentText());
  // FillList selects the first LOB column, or none when the table has no LOB column.
  FillList(cbLobField, fields.LobFieldNames);
}

bool TLobMergeForm::Validate() {
  // Checks go in order (table, LOB field, file), and only the first missing value is reported and
  // focused.
  if (cbTable->currentText().isEmpty()) return Invalid(QStringLiteral("select a table"), cbTable);
  if (cbLobField->currentText().isEmpty()) return Invalid(QStringLiteral("select a lob field"), cbLobField);
  if (edtSaveFile->text().isEmpty()) return Invalid(QStringLiteral("select a file"), edtSaveFile);
  return true;
}

void TLobMergeForm::btnSaveClick() {
  // A click during a run, or on an invalid form, starts nothing.
  if (IsRunning() || !Validate()) return;
  // RunConnection is the runner's own session, so the merger reads on the worker's connection and
  // not the window's.
  FMerger = std::make_unique<TLobMerger>(RunConnection());
  FMerger->SetSchema(cbbSchema->currentText());
  FMerger->SetTable(cbTable->currentText());
  FMerger->SetWhere(memWhere->toPlainText());
  FMerger->SetLobField(cbLobField->currentText());
  FMerger->SetFileName(edtSaveFile->text());
  // Save and the browse button stay disabled until the run ends. The merger already got the other
  // fields' values, so later edits to them do not reach this run.
  StartRun({btnSave, edtSaveFileBrowse}, *FMerger);
}

// Reached through EndRun whenever a run ends, including a start the runner refused.
void TLobMergeForm::AfterRun() { FMerger.reset(); }
