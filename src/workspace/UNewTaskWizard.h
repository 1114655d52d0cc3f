#pragma once

#include "tasks/UScheduledTask.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class TCronTab;
class TTriggerPanel;

// "Scheduled task wizard": builds one task with one trigger, page by page
// (program, name and kind, trigger details, account, summary), and saves it
// into the scheduler.
class TNewTaskWizard : public QDialog {
  Q_OBJECT
public:
  enum TPage { PageProgram, PageName, PageDetails, PageAccount, PageFinish };

  // programPath empty: this program's own executable.
  TNewTaskWizard(TCronTab& scheduler, QWidget* parent, const QString& programPath = QString());

  // True when the wizard ended with "Finish".
  bool Execute();
  int Page() const;

  QLineEdit* edtProgram;
  QPushButton* btnBrowse;
  QLineEdit* edtParameters;
  QLineEdit* edtWorkingFolder;
  QLineEdit* edtComment;
  QLineEdit* edtCreator;
  QLineEdit* edtTaskName;
  QListWidget* lstKind;
  TTriggerPanel* pnlTrigger;
  QLineEdit* edtAccount;
  QPushButton* btnAccount;
  QLabel* lblSummary;
  QLabel* lblCronStopped;  // on the summary page while no cron daemon runs
  QPushButton* btnBack;
  QPushButton* btnNext;
  QPushButton* btnCancel;

  // The kinds of the "Perform this task" list, in its order.
  static const QList<TTriggerKind>& Kinds();

private:
  void btnNextClick();
  void btnBackClick();
  void ShowPage(int page);
  void UpdateButtons();
  bool SaveTask();

  TCronTab& FScheduler;
  QStackedWidget* FPages;
  QLabel* FTitle;
  TScheduledTask FTask;
  bool FHasTask = false;
  bool FSaved = false;
};
