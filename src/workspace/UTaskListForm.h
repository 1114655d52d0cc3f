#pragma once

#include <QDialog>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCronTab;

// "Task Scheduler (Vellmark Software)": the scheduled tasks of this account
// with their schedule, next and last run, status and creator; new, run,
// delete, properties and refresh.
class TTaskListForm : public QDialog {
  Q_OBJECT
public:
  TTaskListForm(TCronTab& scheduler, QWidget* parent);

  // Reads the scheduler again and fills the list. A crontab that cannot be
  // read is reported and leaves the list empty.
  void Refresh();
  // The wizard for the program, then the list again.
  void ScheduleFile(const QString& programPath);

  QLabel* lblTitle;
  QLabel* lblCronStopped;  // shown while no cron daemon runs
  QTreeWidget* lvTasks;
  QPushButton* btnNewTask;
  QPushButton* btnRun;
  QPushButton* btnDelete;
  QPushButton* btnProperties;
  QPushButton* btnRefresh;
  QPushButton* btnClose;
  QAction* actNewTask;
  QAction* actRun;
  QAction* actDelete;
  QAction* actProperties;
  QAction* actRefresh;
  QMenu* pmTask;
  QMenu* pmList;

private:
  void actNewTaskExecute();
  void actRunExecute();
  void actDeleteExecute();
  void actPropertiesExecute();
  void UpdateActions();
  QStringList SelectedNames() const;
  void FillRow(QTreeWidgetItem* row, const QString& name);

  TCronTab& FScheduler;
};

// The notice "The cron service is not running: …", hidden until a check
// finds no daemon; the task list and the wizard's last page show it.
QLabel* NewCronStoppedLabel(QWidget* parent);
