/*
 * Implements the shared base of the LOB dialogs. It builds the schema and table lists and the two
 * output tabs, wires the tabs to a progress outputer, and drives runs through a transfer runner. A
 * run goes through BeginRun (the idle-only controls are disabled, Stop is enabled, the runner
 * takes the factory's session) and then the runner's Start. The runner's Finished signal, or a
 * refused start, leads to EndRun, which restores the controls and calls the derived AfterRun. Task
 * dialogs register their session, executor and manager with SetTask; save and close then fill the
 * session from the controls and hand it to that manager.
 */
#include "workspace/ULobTransferForm.h"

#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "session/UTaskProblems.h"
#include "session/UTaskSession.h"
#include "workspace/UProgressConvertOutputer.h"

#include "tasks/USessionExecutor.h"
#include "tasks/UTransferRunner.h"
#include "workspace/USessionManager.h"
#include "workspace/UScreenScale.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TLobTransferForm::TLobTransferForm(TDBObjectFactory& factory, QWidget* parent)
    : QDialog(parent), FFactory(factory), FOutputer(std::make_unique<TProgressConvertOutputer>()),
      FRunner(std::make_unique<TTransferRunner>()) {
  // EndRun on Finished is the only way a started run gets its controls back. Because this window
  // is the context object, the lambda runs on the window's thread even when the signal comes from
  // the worker.
  connect(FRunner.get(), &TTransferRunner::Finished, this, [this] { EndRun(); });
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowIcon(QApplication::windowIcon());
  lblSchema = new QLabel(QStringLiteral("Schema"), this);
  cbbSchema = new QComboBox(this);
  cbbSchema->setObjectName(QStringLiteral("cbbSchema"));
  lblTable = new QLabel(QStringLiteral("Table: "), this);
  cbTable = new QComboBox(this);
  cbTable->setObjectName(QStringLiteral("cbTable"));
  btnStop = new QPushButton(QStringLiteral("Stop"), this);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  btnStop->setEnabled(false);
  btnStop->setAutoDefault(false);
  connect(btnStop, &QPushButton::clicked, this, &TLobTransferForm::btnStopClick);
  // A user choice, not a programmatic fill, runs the handlers: the fills go
  // through the handlers themselves.
  connect(cbbSchema, &QComboBox::activated, this, [this] { cbbSchemaChange(); });
  connect(cbTable, &QComboBox::activated, this, [this] { cbTableChange(); });
}

TLobTransferForm::~TLobTransferForm() = default;

void TLobTransferForm::EndRunner() { FRunner.reset(); }

// False between runs and also after EndRunner has freed the runner.
bool TLobTransferForm::IsRunning() const { return FRunner && FRunner->IsRunning(); }

// Dereferences FRunner without a check, so it must only be called while the runner exists, that
// is, before EndRunner.
TDAConnection* TLobTransferForm::RunConnection() const { return FRunner->Connection(); }

int TLobTransferForm::Scaled(int pixels) const { return ScreenPixels(this, pixels); }

// The prompt a folder edit shows before a choice; FolderOf and ChooseFolder compare against it.
QString TLobTransferForm::NoFolderText() { return QStringLiteral("select a directory"); }

QString TLobTransferForm::FolderOf(const QLineEdit* picker) {
  const QString text = picker->text();
  // For example, the text "select a directory" gives an empty string, and any other text is
  // returned as it stands.
  return text == NoFolderText() ? QString() : text;
}

QTabWidget* TLobTransferForm::CreateOutputTabs(const QString& logTab) {
  pgcOutput = new QTabWidget(this);
  pgcOutput->setObjectName(QStringLiteral("pgcOutput"));
  auto* progress = new QWidget(pgcOutput);
  progress->setObjectName(QStringLiteral("tsProgress"));
  lblNotify = new QLabel(progress);
  lblNotify->setObjectName(QStringLiteral("lblNotify"));
  pbSave = new QProgressBar(progress);
  pbSave->setObjectName(QStringLiteral("pbSave"));
  pbSave->setTextVisible(false);
  lblPercent = new QLabel(progress);
  lblPercent->setObjectName(QStringLiteral("lblPercent"));
  // Keeps room for the percentage text beside the bar.
  lblPercent->setMinimumWidth(Scaled(48));
  lblMessage = new QLabel(progress);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setWordWrap(true);
  auto* barRow = new QHBoxLayout;
  barRow->addWidget(pbSave, 1);
  barRow->addWidget(lblPercent);
  auto* column = new QVBoxLayout(progress);
  column->addWidget(lblNotify);
  column->addLayout(barRow);
  column->addWidget(lblMessage);
  column->addStretch(1);
  memOutput = new QPlainTextEdit(pgcOutput);
  memOutput->setObjectName(QStringLiteral("memOutput"));
  memOutput->setReadOnly(true);
  memOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
  pgcOutput->addTab(progress, QStringLiteral("Progress"));
  pgcOutput->addTab(memOutput, logTab);
  pgcOutput->setMinimumHeight(Scaled(110));
  // The outputer writes into these five controls, so CreateOutputTabs must come before any run;
  // LayOutWindow also expects pgcOutput to be set.
  FOutputer->SetControls(pbSave, lblMessage, lblNotify, lblPercent, memOutput);
  return pgcOutput;
}

QWidget* TLobTransferForm::CreatePicker(QLineEdit* edit, QToolButton** browse) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(Scaled(2));
  edit->setParent(row);
  auto* button = new QToolButton(row);
  // The button's name comes from the edit's name (edtSaveFile gives edtSaveFileBrowse), so the
  // edit must be named before this call.
  button->setObjectName(edit->objectName() + QStringLiteral("Browse"));
  button->setText(QStringLiteral("..."));
  button->setToolTip(QStringLiteral("Browse"));
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  *browse = button;
  return row;
}

QString TLobTransferForm::ChooseFolder(const QString& current) {
  QFileDialog dialog(this, QStringLiteral("Select a directory"));
  // The same dialog on every desktop, and one that tests can drive.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // When the edit shows the prompt or a path that is not an existing folder, the dialog opens at
  // its default directory.
  if (current != NoFolderText() && QFileInfo(current).isDir()) dialog.setDirectory(current);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Cancel or an empty choice gives an empty string, which callers treat as no change. A chosen
  // folder comes back with the platform's separators.
  return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

QString TLobTransferForm::ChooseSaveFile(const QString& current, const QString& filter) {
  QFileDialog dialog(this, QStringLiteral("Save to file"), QString(), filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!current.isEmpty()) dialog.selectFile(current);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Returned as the dialog gives it, with no separator conversion as ChooseFolder does.
  return dialog.selectedFiles().constFirst();
}

bool TLobTransferForm::Invalid(const QString& message, QWidget* focus) {
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), message, QMessageBox::Ok, this);
  box.exec();
  // A disabled or hidden control does not take the focus.
  if (focus && focus->isEnabled() && focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
  return false;
}

bool TLobTransferForm::ShowProblems(const QList<TTaskProblem>& problems, TProblemControls controlList) {
  // The table key is built in; the caller's pairs are added to it, and a repeated key replaces the
  // earlier control.
  QHash<QString, QWidget*> controls{{QStringLiteral("Table"), cbTable}};
  for (const auto& [field, control] : controlList) controls.insert(QString::fromLatin1(field), control);
  // A control's own tooltip, kept while a problem's words stand in front.
  static const char* const OwnToolTip = "corvalenOwnToolTip";
  // The previous call's marks are undone first: the style sheet is cleared and the saved tooltip
  // restored. QPointer entries for controls deleted since then are null and skipped.
  for (QWidget* control : std::as_const(FMarked)) {
    if (!control) continue;
    control->setStyleSheet(QString());
    control->setToolTip(control->property(OwnToolTip).toString());
  }
  FMarked.clear();
  QList<QWidget*> marked;
  QHash<QWidget*, QStringList> texts;
  // Problems are grouped per control in first-seen order, and a field with no control is not
  // marked. Example: problems on Table, Folder and Table, with only Table mapped, mark cbTable
  // once with two lines of text.
  for (const TTaskProblem& problem : problems) {
    QWidget* control = controls.value(problem.Field);
    if (!control) continue;
    if (!texts.contains(control)) marked << control;
    texts[control] << problem.Text;
  }
  for (QWidget* control : marked) {
    const QString own = control->toolTip();
    // The tooltip from before marking is kept in a dynamic property so the next call can restore
    // it.
    control->setProperty(OwnToolTip, own);
    // The ID selector matches this object's name, so the red frame applies to this control and not
    // to widgets inside it.
    control->setStyleSheet(QStringLiteral("#%1 { border: 1px solid #c62828; }").arg(control->objectName()));
    const QString words = texts.value(control).join(QLatin1Char('\n'));
    // The problem words come first, then a blank line and the control's own tooltip when it has
    // one.
    control->setToolTip(own.isEmpty() ? words : words + QStringLiteral("\n\n") + own);
    FMarked << control;
  }
  if (problems.isEmpty()) return true;
  // Only the first problem goes into the message box. When its field has no control, the focus
  // pointer is null and the focus does not move.
  return Invalid(problems.front().Text, controls.value(problems.front().Field));
}

void TLobTransferForm::SelectText(QComboBox* box, const QString& text, bool typeWhenMissing) {
  // Matches only the exact text, case included.
  const int index = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index >= 0)
    box->setCurrentIndex(index);
  else if (typeWhenMissing && box->isEditable())
    box->setEditText(text);
}

void TLobTransferForm::FillList(QComboBox* box, const QStringList& items) {
  box->clear();
  box->addItems(items);
  // Index -1 leaves nothing selected when the list is empty.
  box->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

QStringList TLobTransferForm::TableNames(const QString& schema) {
  TDBDictionary* dictionary = FFactory.GetDictionary();
  // Without a dictionary there are no tables.
  return dictionary ? dictionary->GetTables(schema) : QStringList();
}

void TLobTransferForm::InitLists() {
  TDBDictionary* dictionary = FFactory.GetDictionary();
  // Without a dictionary the lists stay as they are and no table change runs.
  if (!dictionary) return;
  cbbSchema->clear();
  cbbSchema->addItems(dictionary->GetSchemas());
  // When the default schema is absent, the first schema stays selected, because adding items to an
  // empty box selects index 0.
  SelectText(cbbSchema, dictionary->GetDefaultSchema());
  FillList(cbTable, TableNames(cbbSchema->currentText()));
  // Called directly: programmatic fills emit no activated signal, so the handler would not run
  // otherwise.
  cbTableChange();
}

void TLobTransferForm::SelectTable(const QString& schema, const QString& table) {
  // An empty list is left alone, so the call still reaches cbTableChange.
  if (!schema.isEmpty() && cbbSchema->count() > 0) SelectText(cbbSchema, schema);
  if (!table.isEmpty() && cbTable->count() > 0) SelectText(cbTable, table, true);
  cbTableChange();
}

void TLobTransferForm::cbbSchemaChange() {
  // The table name is kept across a schema switch. Example: table T in schema A, switching to
  // schema B, which also has T, keeps T selected; otherwise the first table is selected.
  const QString table = cbTable->currentText();
  cbTable->clear();
  const QStringList tables = TableNames(cbbSchema->currentText());
  cbTable->addItems(tables);
  if (!tables.isEmpty()) {
    const int index = tables.indexOf(table);
    cbTable->setCurrentIndex(index >= 0 ? index : 0);
  }
  cbTableChange();
}

bool TLobTransferForm::BeginRun(const QList<QWidget*>& idleOnly) {
  if (IsRunning()) return false;
  // The runner works on the session of the factory's connection when there is one.
  if (const TDAConnection* connection = FFactory.GetConnection()) FRunner->UseSessionOf(*connection);
  FIdleOnly = idleOnly;
  for (QWidget* w : FIdleOnly) w->setEnabled(false);
  btnStop->setEnabled(true);
  return true;
}

void TLobTransferForm::StartRun(const QList<QWidget*>& idleOnly, TSessionExecutor& executor) {
  // A start the runner refuses goes straight to EndRun, so the controls never stay disabled.
  if (BeginRun(idleOnly) && !FRunner->Start(executor, *FOutputer)) EndRun();
}

void TLobTransferForm::StartRun(const QList<QWidget*>& idleOnly, TIterativeConverter& converter) {
  if (BeginRun(idleOnly) && !FRunner->Start(converter, *FOutputer)) EndRun();
}

void TLobTransferForm::EndRun() {
  btnStop->setEnabled(false);
  for (QWidget* w : FIdleOnly) w->setEnabled(true);
  // Cleared so that a later EndRun cannot re-enable controls from an earlier run.
  FIdleOnly.clear();
  AfterRun();
}

void TLobTransferForm::closeEvent(QCloseEvent* event) {
  // The running conversion reports into this window's controls and uses its
  // objects: the window stays until the run has ended.
  if (IsRunning()) {
    event->ignore();
    QApplication::beep();
    return;
  }
  QDialog::closeEvent(event);
}

void TLobTransferForm::reject() {
  // Escape reaches reject and is refused in the same way as the close button.
  if (IsRunning()) {
    QApplication::beep();
    return;
  }
  // A changed task is offered for saving before the dialog goes.
  FormCloseQuery();
  QDialog::reject();
}

void TLobTransferForm::SetTask(TSessionManager* sessions, TTaskSession* session, TSessionExecutor* executor) {
  FTaskSessions = sessions;
  FTaskSession = session;
  FTaskExecutor = executor;
  // The executor must not be null. It gets the session and this window's outputer, so running the
  // task reports into the tabs.
  executor->SetSession(session);
  executor->SetOutputer(FOutputer.get());
}

void TLobTransferForm::ConnectFolderPicker(QLineEdit* edit, QToolButton* browse) {
  connect(browse, &QToolButton::clicked, this, [this, edit] {
    const QString folder = ChooseFolder(edit->text());
    if (!folder.isEmpty()) edit->setText(folder);
  });
}

void TLobTransferForm::LoadTask(const QString& fileName) {
  // Dialogs without a task ignore LoadTask.
  if (!FTaskSession) return;
  FTaskSession->LoadFromFile(fileName);
  // Copies the loaded values into the controls.
  LoadControls();
}

// Only asks the runner to stop; the controls come back when Finished arrives.
void TLobTransferForm::btnStopClick() { FRunner->Stop(); }

void TLobTransferForm::btnSaveClick() {
  if (IsRunning() || !FTaskSession) return;
  // The controls go into the session first, so the saved file matches what is shown.
  FillSession();
  // Without a manager nothing is written, although the session has still been filled.
  if (FTaskSessions) FTaskSessions->SaveSession(*FTaskSession, this);
}

void TLobTransferForm::FormCloseQuery() {
  if (!FTaskSession) return;
  FillSession();
  // NeedSave, given this window, decides whether SaveSession runs.
  if (FTaskSessions && FTaskSessions->NeedSave(*FTaskSession, this)) FTaskSessions->SaveSession(*FTaskSession, this);
}

QRadioButton* TLobTransferForm::AddRadio(QButtonGroup* group, QWidget* parent, const char* name, const QString& text,
                                         int id) {
  auto* button = new QRadioButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  // The id is what the group reports for the checked button.
  group->addButton(button, id);
  return button;
}

QComboBox* TLobTransferForm::NewList(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // The box's size comes from 16 characters rather than its longest item, so a long table name
  // does not widen the window.
  box->setMinimumContentsLength(16);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return box;
}

QCheckBox* TLobTransferForm::NewCheck(QWidget* parent, const char* name, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

void TLobTransferForm::LayOutWindow(QLayout* settings, const QList<QPushButton*>& buttons, int width, int height) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* button : buttons) row->addWidget(button);
  // Installs the layout on the dialog itself, so each dialog calls this once.
  auto* main = new QVBoxLayout(this);
  main->addLayout(settings);
  main->addLayout(row);
  // Needs pgcOutput from CreateOutputTabs; stretch 1 gives all spare height to the tabs.
  main->addWidget(pgcOutput, 1);
  // Sizes are given at 96 dpi, so the merge dialog's 460 by 420 becomes about 690 by 630 on a 150%
  // screen.
  resize(Scaled(width), Scaled(height));
}
