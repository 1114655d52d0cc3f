/*
 * Collects a task file, a log file, a script path and optional follow-on task files in a modal
 * dialog, then hands them to a batch-options object that validates and writes the script.
 * TLogonBatchFileCreator builds the logon variant and copies its source and target logon options
 * and its kind into the dialog's options. ShowDialog or ShowDialogFor then optionally prefills the
 * names and calls Execute, which fills the logon panels, runs the dialog and returns Done. OK and
 * "Create & Schedule Task" both go through Apply; OK then opens the script, while scheduling opens
 * a task list on a crontab. The base class's edit pointers stay null until a subclass constructor
 * assigns them, and SetSessionFile and Apply depend on them.
 */
#include "workspace/UBatchFileCreator.h"

#include "tasks/UCronTab.h"
#include "workspace/UTaskListForm.h"

#include "db/UDBLogonOption.h"
#include "workspace/UScreenScale.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Example: "/data/run.v2/job.elt" with ".log" gives name "job.elt" and dot 3, so the result is
// "/data/run.v2/job.log". "job" with no dot becomes "job.log". Because the test is dot > 0,
// ".profile" keeps its whole name and becomes ".profile.log".
QString WithExt(const QString& path, const QString& ext) {
  // Only the name's last extension goes; a folder named like a task stays.
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return path.left(path.size() - name.size()) + (dot > 0 ? name.left(dot) : name) + ext;
}

}  // namespace

// Uses plain TBatchOptions and builds no widgets, so every edit pointer stays null.
TBatchFileCreateDlg::TBatchFileCreateDlg(QWidget* parent)
    : TBatchFileCreateDlg(parent, std::make_unique<TBatchOptions>()) {}

// Takes ownership of the options. Subclasses pass their own options type, which is what keeps
// LogonOptions' static_cast valid.
TBatchFileCreateDlg::TBatchFileCreateDlg(QWidget* parent, std::unique_ptr<TBatchOptions> options)
    : QDialog(parent), FOptions(std::move(options)) {
  // Drops the title-bar "?" button.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

TBatchFileCreateDlg::~TBatchFileCreateDlg() = default;

void TBatchFileCreateDlg::SetKind(const QString& kind) {
  // The comparison is made on the lowercased text, so "Task" and "TASK" also match. The label is
  // renamed only when a subclass has created it.
  if (kind.toLower() != QStringLiteral("task")) return;
  if (SessionFileLabel) SessionFileLabel->setText(QStringLiteral("Task File"));
}

// Overwrites whatever the user typed in the log and script boxes. For example, "/x/a.elt" gives
// "/x/a.log" and "/x/a.sh".
void TBatchFileCreateDlg::SetSessionFile(const QString& path) {
  SessionFileEdit->setText(path);
  LogFileEdit->setText(WithExt(path, QStringLiteral(".log")));
  BatchFileEdit->setText(WithExt(path, QStringLiteral(".sh")));
}

bool TBatchFileCreateDlg::Apply() {
  // The boxes are copied first, so Validate sees the current text rather than earlier values.
  FOptions->SessionFile = SessionFileEdit->text();
  FOptions->LogFile = LogFileEdit->text();
  FOptions->BatchFile = BatchFileEdit->text();
  // Cleared on each call, so pressing OK again after a failed validation does not add the same
  // files twice.
  FOptions->ThenTaskFiles.clear();
  if (ThenTasksEdit)
    for (const QString& file : ThenTasksEdit->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!file.trimmed().isEmpty()) FOptions->ThenTaskFiles << file.trimmed();
  // On failure the message is shown, nothing is written and the caller leaves the dialog open.
  if (!FOptions->Validate()) {
    QMessageBox::information(this, windowTitle(), FOptions->ErrorMessage);
    return false;
  }
  FOptions->SaveBatchFile();
  return true;
}

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(QWidget* parent)
    : TBatchFileCreateDlg(parent, std::make_unique<TLogonBatchOptions>()) {
  setObjectName(QStringLiteral("LogonBatchFileCreateDlg"));
  setWindowTitle(QStringLiteral("Create Batch File"));
  // Builds a framed panel holding a bold type label and a wrapped, selectable option label, and
  // returns both labels through the out-parameters. The minimum height of three lines leaves room
  // for long option strings.
  auto panel = [this](const char* name, QLabel** type, QLabel** text) {
    auto* frame = new QFrame(this);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFrameShape(QFrame::StyledPanel);
    *type = new QLabel(frame);
    QFont bold = (*type)->font();
    bold.setBold(true);
    (*type)->setFont(bold);
    *text = new QLabel(frame);
    (*text)->setWordWrap(true);
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (*text)->setMinimumHeight((*text)->fontMetrics().lineSpacing() * 3);
    (*text)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(*type);
    layout->addWidget(*text);
    return frame;
  };
  QFrame* source = panel("pnlSourceDB", &lblSourceDBType, &lblSourceDBOptionString);
  QFrame* dest = panel("pnlDestDB", &lblDestDBType, &lblDestDBOptionString);
  // Set here because the lambda names only the frame.
  lblSourceDBType->setObjectName(QStringLiteral("lblSourceDBType"));
  lblSourceDBOptionString->setObjectName(QStringLiteral("lblSourceDBOptionString"));
  lblDestDBType->setObjectName(QStringLiteral("lblDestDBType"));
  lblDestDBOptionString->setObjectName(QStringLiteral("lblDestDBOptionString"));

  lblSessionFile = new QLabel(QStringLiteral("Session File"), this);
  edtSessionFile = new QLineEdit(this);
  edtSessionFile->setObjectName(QStringLiteral("edtSessionFile"));
  edtLogFile = new QLineEdit(this);
  edtLogFile->setObjectName(QStringLiteral("edtLogFile"));
  edtBatchFile = new QLineEdit(this);
  edtBatchFile->setObjectName(QStringLiteral("edtBatchFile"));
  edtThenTasks = new QLineEdit(this);
  edtThenTasks->setObjectName(QStringLiteral("edtThenTasks"));
  edtThenTasks->setToolTip(
      QStringLiteral("Task files to run next, separated by \";\", each only when the one before "
                     "succeeded; an import by manifest is followed by its verify"));
  // The base-class pointers alias these same widgets, so SetSessionFile, Apply and FilePicker work
  // on them.
  SessionFileLabel = lblSessionFile;
  SessionFileEdit = edtSessionFile;
  LogFileEdit = edtLogFile;
  BatchFileEdit = edtBatchFile;
  ThenTasksEdit = edtThenTasks;

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  // "&&" shows a literal ampersand instead of marking a shortcut letter.
  btnScheduleTask = new QPushButton(QStringLiteral("Create && Schedule Task"), this);
  btnScheduleTask->setObjectName(QStringLiteral("btnScheduleTask"));
  // Qt's own translation context for standard buttons supplies the "Cancel" text.
  btnCancel = new QPushButton(QApplication::translate("QPlatformTheme", "Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* files = new QGridLayout;
  files->addWidget(lblSessionFile, 0, 0);
  // The session row passes an empty default suffix, so the picker appends none there.
  files->addWidget(FilePicker(edtSessionFile, QStringLiteral("Task files (*.elt *.ilt)"), QString()), 0, 1);
  files->addWidget(new QLabel(QStringLiteral("Log File"), this), 1, 0);
  files->addWidget(FilePicker(edtLogFile, QStringLiteral("Log files (*.log)"), QStringLiteral("log")), 1, 1);
  files->addWidget(new QLabel(QStringLiteral("Batch File"), this), 2, 0);
  files->addWidget(FilePicker(edtBatchFile, QStringLiteral("Shell scripts (*.sh)"), QStringLiteral("sh")), 2, 1);
  files->addWidget(new QLabel(QStringLiteral("Then Run"), this), 3, 0);
  files->addWidget(edtThenTasks, 3, 1);
  files->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnScheduleTask);
  buttons->addWidget(btnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(source);
  main->addWidget(dest);
  main->addLayout(files);
  main->addLayout(buttons);
  // 560 is converted by ScreenPixels before being fixed as the width.
  setFixedWidth(ScreenPixels(this, 560));

  connect(btnOK, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::btnOKClick);
  connect(btnScheduleTask, &QPushButton::clicked, this, &TLogonBatchFileCreateDlg::btnScheduleTaskClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // Done is set to false so that Execute reports that no files were created.
    Done = false;
    reject();
  });
}

QWidget* TLogonBatchFileCreateDlg::FilePicker(QLineEdit* edit, const QString& filter, const QString& suffix) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // Reparents the edit into the row so it sits beside its browse button. The browse button's name
  // is derived from the edit's, e.g. "edtLogFileBrowse".
  edit->setParent(row);
  edit->setMinimumWidth(ScreenPixels(this, 360));
  auto* browse = new QToolButton(row);
  browse->setObjectName(edit->objectName() + QStringLiteral("Browse"));
  browse->setText(QStringLiteral("..."));
  layout->addWidget(edit, 1);
  layout->addWidget(browse);
  connect(browse, &QToolButton::clicked, this, [this, edit, filter, suffix] {
    // The dialog starts in the folder of the current text. Save mode with AnyFile accepts names
    // that do not exist yet. The default suffix turns a typed "run" into "run.log" in the log row.
    QFileDialog dialog(this, QString(), QFileInfo(edit->text()).absolutePath(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    if (!edit->text().isEmpty()) dialog.selectFile(edit->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      // A session file chosen here goes through SetSessionFile, so the log and script names follow
      // it.
      if (edit == SessionFileEdit)
        SetSessionFile(dialog.selectedFiles().constFirst());
      else
        edit->setText(dialog.selectedFiles().constFirst());
    }
  });
  return row;
}

bool TLogonBatchFileCreateDlg::Execute() {
  // The type label keeps its text when the option is null or has no type name. The option text is
  // cleared when the option is null.
  auto fill = [](TDBLogonOption* option, const QString& role, QLabel* type, QLabel* text) {
    if (option && !option->GetTypeName().isEmpty()) type->setText(option->GetTypeName() + role);
    text->setText(option ? option->GetCmdLineParams() : QString());
  };
  fill(LogonOptions()->SourceLogonOption, QStringLiteral(" (Source DB)"), lblSourceDBType, lblSourceDBOptionString);
  fill(LogonOptions()->TargetLogonOption, QStringLiteral(" (Target DB)"), lblDestDBType, lblDestDBOptionString);
  // The dialog is sized to its filled labels first, so the centering on the primary screen uses
  // the final size.
  adjustSize();
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  exec();
  // Only the button handlers change Done, so closing the window returns whatever Done already
  // holds.
  return Done;
}

void TLogonBatchFileCreateDlg::btnOKClick() {
  // If Apply fails, the dialog stays open with Done unchanged.
  if (!Apply()) return;
  QMessageBox::information(this, windowTitle(),
                           QStringLiteral("File ") + FOptions->BatchFile + QStringLiteral(" Created."));
  Done = true;
  const QUrl url = QUrl::fromLocalFile(FOptions->BatchFile);
  // When ShowFileHook is set it replaces the desktop open entirely.
  if (ShowFileHook)
    ShowFileHook(url);
  else
    QDesktopServices::openUrl(url);
  accept();
}

void TLogonBatchFileCreateDlg::btnScheduleTaskClick() {
  if (!Apply()) return;
  // The crontab and the task list live only for this call. The task list runs modally before Done
  // is set.
  TCronTab scheduler;
  TTaskListForm tasks(scheduler, this);
  tasks.ScheduleFile(FOptions->BatchFile);
  tasks.exec();
  // Done is set to true whatever happened in the task list, because Apply has already written the
  // files.
  Done = true;
  accept();
}

// The dialog is a temporary and is destroyed as soon as Execute returns.
bool TBatchFileCreator::ShowDialog(QWidget* parent) { return CreateDialog(parent)->Execute(); }

bool TBatchFileCreator::ShowDialogFor(const QString& sessionFile, QWidget* parent) {
  std::unique_ptr<TBatchFileCreateDlg> dialog = CreateDialog(parent);
  // Prefilled before Execute, so the dialog opens with the derived log and script names.
  dialog->SetSessionFile(sessionFile);
  return dialog->Execute();
}

std::unique_ptr<TBatchFileCreateDlg> TLogonBatchFileCreator::CreateDialog(QWidget* parent) {
  auto dialog = std::make_unique<TLogonBatchFileCreateDlg>(parent);
  // Only the pointers are copied, so the logon options must outlive the dialog.
  dialog->LogonOptions()->SourceLogonOption = SourceLogonOption;
  dialog->LogonOptions()->TargetLogonOption = TargetLogonOption;
  dialog->SetKind(Kind);
  return dialog;
}
