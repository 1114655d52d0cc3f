#pragma once

#include "tasks/UScheduledTask.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TCronTab;
class TTriggerPanel;

// The properties of one scheduled task ("<name> Properties"): program,
// schedule, the disabled setting and the comment. Read when it opens,
// written into the scheduler only on OK.
class TPropsDlg : public QDialog {
  Q_OBJECT
public:
  TPropsDlg(TCronTab& scheduler, const TScheduledTask& task, QWidget* parent);

  // True when the changes were saved.
  bool Execute();
  // The task as the tabs give it now.
  TScheduledTask Task();

  // "tt, dddddd": the local time and the long date, or "Never".
  static QString RunTimeText(const std::optional<QDateTime>& time);

  QTabWidget* pgcProps;
  QLineEdit* edtTaskName;
  QLineEdit* edtApplication;
  QPushButton* btnBrowse;
  QLineEdit* edtParameters;
  QLineEdit* edtWorkingFolder;
  QLineEdit* edtCreator;
  QLabel* lblLastRun;
  QLabel* lblNextRun;
  QListWidget* lstTriggers;
  TTriggerPanel* pnlTrigger;
  QCheckBox* chkDisabled;
  QPlainTextEdit* memComments;
  QPushButton* btnOK;
  QPushButton* btnCancel;

private:
  void btnOKClick();
  void KeepTrigger();

  TCronTab& FScheduler;
  TScheduledTask FTask;
  int FShownTrigger = -1;
};
