/*
 * A tabbed dialog edits a working copy of one scheduled task and writes it into the scheduler only
 * when OK passes its checks. The constructor fills the Task, Schedule, Settings and Custom tabs
 * from the task and from the scheduler's run state for its name. The trigger list and the trigger
 * panel share FTask: KeepTrigger copies the panel back into the entry at FShownTrigger before the
 * selection moves, and again in Task. btnOKClick builds the result through Task, checks every
 * trigger, then calls Put before Save and accepts only if neither throws ECronTab.
 */
#include "workspace/UPropsDlg.h"

#include "tasks/UCronTab.h"
#include "workspace/UScreenScale.h"
#include "workspace/UTriggerPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// An absent time gives "Never"; otherwise the locale's short time, a comma, then the locale's long
// date.
QString TPropsDlg::RunTimeText(const std::optional<QDateTime>& time) {
  if (!time) return QStringLiteral("Never");
  const QLocale locale;
  return locale.toString(time->time(), QLocale::ShortFormat) + QStringLiteral(", ") +
         locale.toString(time->date(), QLocale::LongFormat);
}

TPropsDlg::TPropsDlg(TCronTab& scheduler, const TScheduledTask& task, QWidget* parent)
    : QDialog(parent), FScheduler(scheduler), FTask(task) {
  setWindowTitle(task.Name + QStringLiteral(" Properties"));
  setObjectName(QStringLiteral("PropsDlg"));
  auto line = [this](const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
  };
  pgcProps = new QTabWidget(this);
  pgcProps->setObjectName(QStringLiteral("pgcProps"));

  // Task.
  auto* taskTab = new QWidget(pgcProps);
  edtTaskName = line("edtTaskName", task.Name);
  edtTaskName->setReadOnly(true);
  edtApplication = line("edtApplication", task.Application);
  // Closed to typing, but the Browse button still sets it through setText, so the program can only
  // be changed by picking an existing file.
  edtApplication->setReadOnly(true);
  btnBrowse = new QPushButton(QStringLiteral("&Browse..."), taskTab);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  edtParameters = line("edtParameters", task.Parameters);
  edtWorkingFolder = line("edtWorkingFolder", task.WorkingFolder);
  edtCreator = line("edtCreator", task.Creator);
  auto* app = new QHBoxLayout;
  app->addWidget(edtApplication, 1);
  app->addWidget(btnBrowse);
  auto* taskForm = new QFormLayout(taskTab);
  taskForm->addRow(QStringLiteral("Name:"), edtTaskName);
  taskForm->addRow(QStringLiteral("Run:"), app);
  taskForm->addRow(QStringLiteral("Parameters:"), edtParameters);
  taskForm->addRow(QStringLiteral("Start in:"), edtWorkingFolder);
  taskForm->addRow(QStringLiteral("Creator:"), edtCreator);
  // A task with no account of its own shows the current user's name; the label is display only and
  // Task never reads it back.
  taskForm->addRow(QStringLiteral("Run as:"), new QLabel(task.Account.isEmpty() ? TCronTab::UserName() : task.Account));
  pgcProps->addTab(taskTab, QStringLiteral("Task"));

  // Schedule.
  auto* scheduleTab = new QWidget(pgcProps);
  const TTaskRunState state = scheduler.RunState(task.Name);
  lblLastRun = new QLabel(RunTimeText(state.Started), scheduleTab);
  lblLastRun->setObjectName(QStringLiteral("lblLastRun"));
  // The last run comes from the scheduler's record, while the next run is computed from the task's
  // own triggers, counting from now.
  lblNextRun = new QLabel(RunTimeText(task.NextRunAfter(QDateTime::currentDateTime())), scheduleTab);
  lblNextRun->setObjectName(QStringLiteral("lblNextRun"));
  lstTriggers = new QListWidget(scheduleTab);
  lstTriggers->setObjectName(QStringLiteral("lstTriggers"));
  // Rows follow the order of task.Triggers, so a row number indexes FTask.Triggers directly.
  for (const TTaskTrigger& trigger : task.Triggers) lstTriggers->addItem(trigger.ScheduleText());
  lstTriggers->setMaximumHeight(ScreenPixels(this, 80));
  pnlTrigger = new TTriggerPanel(scheduleTab);
  pnlTrigger->setObjectName(QStringLiteral("pnlTrigger"));
  auto* times = new QFormLayout;
  times->addRow(QStringLiteral("Last Run Time:"), lblLastRun);
  times->addRow(QStringLiteral("Next Run Time:"), lblNextRun);
  auto* scheduleLayout = new QVBoxLayout(scheduleTab);
  scheduleLayout->addLayout(times);
  scheduleLayout->addWidget(lstTriggers);
  scheduleLayout->addWidget(pnlTrigger, 1);
  pgcProps->addTab(scheduleTab, QStringLiteral("Schedule"));

  // Settings: the one setting a crontab line has is whether it is commented out.
  auto* settingsTab = new QWidget(pgcProps);
  chkDisabled = new QCheckBox(QStringLiteral("Disabled"), settingsTab);
  chkDisabled->setObjectName(QStringLiteral("chkDisabled"));
  chkDisabled->setChecked(task.Disabled);
  auto* settingsLayout = new QVBoxLayout(settingsTab);
  settingsLayout->addWidget(chkDisabled);
  settingsLayout->addStretch(1);
  pgcProps->addTab(settingsTab, QStringLiteral("Settings"));

  // Custom.
  auto* customTab = new QWidget(pgcProps);
  memComments = new QPlainTextEdit(task.Comment, customTab);
  memComments->setObjectName(QStringLiteral("memComments"));
  auto* customLayout = new QVBoxLayout(customTab);
  customLayout->addWidget(new QLabel(QStringLiteral("Comments:"), customTab));
  customLayout->addWidget(memComments, 1);
  pgcProps->addTab(customTab, QStringLiteral("Custom"));

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QApplication::translate("QPlatformTheme", "Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pgcProps, 1);
  layout->addLayout(buttons);
  resize(ScreenPixels(this, 500), ScreenPixels(this, 520));

  // When the row changes the panel still holds the previous trigger, so it is saved into FTask
  // before FShownTrigger moves on; row -1 saves and then shows nothing.
  connect(lstTriggers, &QListWidget::currentRowChanged, this, [this](int row) {
    KeepTrigger();
    FShownTrigger = row;
    if (row >= 0 && row < FTask.Triggers.size()) pnlTrigger->SetTrigger(FTask.Triggers.at(row));
  });
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, QString(), QFileInfo(edtApplication->text()).absolutePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      edtApplication->setText(dialog.selectedFiles().constFirst());
  });
  connect(btnOK, &QPushButton::clicked, this, &TPropsDlg::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The connection above must already exist: selecting row 0 fires it with FShownTrigger still -1,
  // so the first trigger is loaded and nothing is written back.
  lstTriggers->setCurrentRow(task.Triggers.isEmpty() ? -1 : 0);
  pnlTrigger->setEnabled(!task.Triggers.isEmpty());
}

// Only a valid shown row is written; with -1 the panel's contents are dropped.
void TPropsDlg::KeepTrigger() {
  if (FShownTrigger >= 0 && FShownTrigger < FTask.Triggers.size())
    FTask.Triggers[FShownTrigger] = pnlTrigger->Trigger();
}

// Flushes the shown trigger first, then lays the tab fields over the working copy; name, account
// and triggers come from FTask. Paths and creator are trimmed, while parameters and comment are
// kept as typed.
TScheduledTask TPropsDlg::Task() {
  KeepTrigger();
  TScheduledTask task = FTask;
  task.Application = edtApplication->text().trimmed();
  task.Parameters = edtParameters->text();
  task.WorkingFolder = edtWorkingFolder->text().trimmed();
  task.Creator = edtCreator->text().trimmed();
  task.Disabled = chkDisabled->isChecked();
  task.Comment = memComments->toPlainText();
  return task;
}

// The first trigger with a non-empty Problem switches to the Schedule tab (index 1) and keeps the
// dialog open, so only a task whose triggers all pass is stored.
void TPropsDlg::btnOKClick() {
  const TScheduledTask task = Task();
  for (const TTaskTrigger& trigger : task.Triggers)
    if (const QString problem = trigger.Problem(); !problem.isEmpty()) {
      pgcProps->setCurrentIndex(1);
      QMessageBox::warning(this, windowTitle(), problem);
      return;
    }
  // An ECronTab from Put or Save shows its message and leaves the dialog open, so the user can
  // correct the task or cancel.
  try {
    FScheduler.Put(task);
    FScheduler.Save();
  } catch (const ECronTab& e) {
    QMessageBox::critical(this, windowTitle(), e.Message());
    return;
  }
  accept();
}

// True only after btnOKClick reached accept; Cancel and closing the window give false.
bool TPropsDlg::Execute() { return exec() == QDialog::Accepted; }
