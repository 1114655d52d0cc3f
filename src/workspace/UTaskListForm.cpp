/*
 * Builds and drives the task list dialog over one TCronTab held by reference. Each command is a
 * QAction shared by a context menu and a push button; the button triggers its action and copies
 * the action's enabled state whenever it changes. Refresh reloads the crontab and rebuilds every
 * row through FillRow, which looks the task up by name. Rows are identified by the task name
 * stored as UserRole data in the Name column. UpdateActions keys the enabled commands to the
 * selection count, and every command that changes tasks redraws through Refresh or FillRow
 * afterwards.
 */
#include "workspace/UTaskListForm.h"

#include "tasks/UCronDaemon.h"
#include "tasks/UCronTab.h"
#include "workspace/UNewTaskWizard.h"
#include "workspace/UPropsDlg.h"
#include "workspace/UScreenScale.h"

#include <QAction>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order matches the header labels set in the constructor, and Refresh walks ColName to
// ColCreator as one contiguous range.
enum TColumn { ColName, ColSchedule, ColNextRun, ColLastRun, ColStatus, ColCreator };

// An empty optional, a time that does not exist, shows as "Never" rather than as a blank cell.
QString TimeText(const std::optional<QDateTime>& time) {
  return time ? QLocale().toString(*time, QLocale::ShortFormat) : QStringLiteral("Never");
}

}  // namespace

TTaskListForm::TTaskListForm(TCronTab& scheduler, QWidget* parent) : QDialog(parent), FScheduler(scheduler) {
  setWindowTitle(QStringLiteral("Task Scheduler (Vellmark Software)"));
  setObjectName(QStringLiteral("TaskListForm"));
  lblTitle = new QLabel(this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setText(QStringLiteral(" Scheduled tasks on %1").arg(TCronTab::ComputerName()));
  lblTitle->setStyleSheet(
      QStringLiteral("QLabel { background: #3a6ea5; color: white; font-weight: bold; padding: 4px; }"));
  lblCronStopped = NewCronStoppedLabel(this);
  lvTasks = new QTreeWidget(this);
  lvTasks->setObjectName(QStringLiteral("lvTasks"));
  lvTasks->setRootIsDecorated(false);
  lvTasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvTasks->setContextMenuPolicy(Qt::CustomContextMenu);
  lvTasks->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Schedule"), QStringLiteral("Next Run Time"),
                            QStringLiteral("Last Run Time"), QStringLiteral("Status"), QStringLiteral("Creator")});

  auto action = [this](const QString& text, const char* name, void (TTaskListForm::*slot)()) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  actNewTask = action(QStringLiteral("New Task"), "actNewTask", &TTaskListForm::actNewTaskExecute);
  actRun = action(QStringLiteral("Run"), "actRun", &TTaskListForm::actRunExecute);
  actDelete = action(QStringLiteral("Delete"), "actDelete", &TTaskListForm::actDeleteExecute);
  actProperties = action(QStringLiteral("Properties"), "actProperties", &TTaskListForm::actPropertiesExecute);
  actRefresh = action(QStringLiteral("Refresh"), "actRefresh", &TTaskListForm::Refresh);
  pmTask = new QMenu(this);
  pmTask->addActions({actRun, actDelete, actProperties});
  pmList = new QMenu(this);
  pmList->addActions({actNewTask, actRefresh});

  auto button = [this](QAction* a, const char* name) {
    auto* b = new QPushButton(a->text(), this);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, a, &QAction::trigger);
    // Keeps each button's enabled state in step with its action, so UpdateActions only has to
    // touch the actions.
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    return b;
  };
  btnNewTask = button(actNewTask, "btnNewTask");
  btnRun = button(actRun, "btnRun");
  btnDelete = button(actDelete, "btnDelete");
  btnProperties = button(actProperties, "btnProperties");
  btnRefresh = button(actRefresh, "btnRefresh");
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnNewTask, btnRun, btnDelete, btnProperties, btnRefresh}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblTitle);
  layout->addWidget(lblCronStopped);
  layout->addWidget(lvTasks, 1);
  layout->addLayout(buttons);
  resize(ScreenPixels(this, 860), ScreenPixels(this, 380));

  connect(lvTasks, &QTreeWidget::itemSelectionChanged, this, &TTaskListForm::UpdateActions);
  // Double-click opens Properties only when that action is enabled, which means exactly one row is
  // selected.
  connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (actProperties->isEnabled()) actProperties->trigger();
  });
  // Right-click on empty space, or with nothing selected, offers the list menu (new, refresh);
  // with a selection it offers the task menu.
  connect(lvTasks, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    (lvTasks->selectedItems().isEmpty() ? pmList : pmTask)->popup(lvTasks->viewport()->mapToGlobal(at));
  });
  Refresh();
}

// Reads the names from the UserRole data rather than the display text, in list order, top to
// bottom.
QStringList TTaskListForm::SelectedNames() const {
  QStringList names;
  for (int i = 0; i < lvTasks->topLevelItemCount(); ++i)
    if (lvTasks->topLevelItem(i)->isSelected())
      names.append(lvTasks->topLevelItem(i)->data(ColName, Qt::UserRole).toString());
  return names;
}

// Properties edits one task, so it needs exactly one selected row; Run and Delete work on any
// non-empty selection.
void TTaskListForm::UpdateActions() {
  const int selected = int(lvTasks->selectedItems().size());
  actProperties->setEnabled(selected == 1);
  actRun->setEnabled(selected >= 1);
  actDelete->setEnabled(selected >= 1);
}

// Leaves the row untouched when no task has that name. The next run time and the status are both
// computed against the same now.
void TTaskListForm::FillRow(QTreeWidgetItem* row, const QString& name) {
  const TScheduledTask* task = FScheduler.Find(name);
  if (!task) return;
  const QDateTime now = QDateTime::currentDateTime();
  const TTaskRunState state = FScheduler.RunState(name);
  row->setText(ColName, task->Name);
  row->setData(ColName, Qt::UserRole, task->Name);
  row->setIcon(ColName, QFileIconProvider().icon(QFileInfo(task->Application)));
  row->setText(ColSchedule, task->ScheduleText());
  row->setText(ColNextRun, TimeText(task->NextRunAfter(now)));
  row->setText(ColLastRun, TimeText(state.Started));
  row->setText(ColStatus, TaskStatusText(int(TaskStatus(*task, state, now))));
  row->setText(ColCreator, task->Creator);
}

void TTaskListForm::Refresh() {
  // The crontab alone starts nothing: a daemon stopped since the list opened
  // (or started since) shows on the next Refresh.
  lblCronStopped->setVisible(!TCronDaemon::Running());
  // The list is cleared before loading, so a crontab that cannot be read leaves it empty after the
  // error box.
  lvTasks->clear();
  try {
    FScheduler.Load();
  } catch (const ECronTab& e) {
    QMessageBox::critical(this, windowTitle(), e.Message());
  }
  if (FScheduler.Loaded())
    for (const TScheduledTask& task : FScheduler.Tasks()) FillRow(new QTreeWidgetItem(lvTasks), task.Name);
  for (int c = ColName; c <= ColCreator; ++c) lvTasks->resizeColumnToContents(c);
  UpdateActions();
}

// The wizard's result is not checked; the list is reloaded either way.
void TTaskListForm::ScheduleFile(const QString& programPath) {
  TNewTaskWizard wizard(FScheduler, this, programPath);
  wizard.Execute();
  Refresh();
}

void TTaskListForm::actNewTaskExecute() { ScheduleFile(QString()); }

// An exception ends the loop, so the selected tasks after the one that failed are not run; the
// list is refreshed regardless.
void TTaskListForm::actRunExecute() {
  try {
    for (const QString& name : SelectedNames()) FScheduler.Run(name);
  } catch (const ECronTab& e) {
    QMessageBox::critical(this, windowTitle(), e.Message());
  }
  Refresh();
}

void TTaskListForm::actDeleteExecute() {
  if (QMessageBox::question(this, windowTitle(),
                            QStringLiteral("Are you sure you want to delete the selected task(s)?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  QStringList names = SelectedNames();
  for (auto name = names.crbegin(); name != names.crend(); ++name) {
    // A task that cannot be deleted is skipped; the others still go.
    try {
      // Saves after each removal. If Remove or Save fails, the crontab is reloaded so the next
      // name is removed from what is really on disk; a failed reload is ignored here and Refresh
      // below reports it.
      if (FScheduler.Remove(*name)) FScheduler.Save();
    } catch (const ECronTab&) {
      try {
        FScheduler.Load();
      } catch (const ECronTab&) {}
    }
  }
  Refresh();
}

void TTaskListForm::actPropertiesExecute() {
  const QStringList names = SelectedNames();
  if (names.size() != 1) return;
  const TScheduledTask* task = FScheduler.Find(names.constFirst());
  if (!task) return;
  TPropsDlg dialog(FScheduler, *task, this);
  // On OK only the selected row is redrawn from the edited task; on Cancel the whole list is
  // reloaded.
  if (dialog.Execute()) {
    FillRow(lvTasks->selectedItems().constFirst(), names.constFirst());
  } else {
    Refresh();
  }
}

// The label starts hidden; Refresh shows it whenever TCronDaemon::Running reports no daemon.
QLabel* NewCronStoppedLabel(QWidget* parent) {
  auto* label = new QLabel(TCronDaemon::NotRunningText(), parent);
  label->setObjectName(QStringLiteral("lblCronStopped"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("QLabel { color: #a00000; padding: 4px; }"));
  label->hide();
  return label;
}
