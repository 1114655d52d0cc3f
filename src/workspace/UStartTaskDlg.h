#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QMenu;
class QPushButton;
class QToolButton;

// What the start dialog calls back on the main window.
class TStartTaskTarget {
public:
  virtual ~TStartTaskTarget() = default;
  virtual void actImportLobExecute() = 0;
  virtual void actExportLobExecute() = 0;
  // Ask for a task file, then load it.
  virtual void actOpenImportTaskExecute() = 0;
  virtual void actOpenExportTaskExecute() = 0;
  // Load the given task file without asking.
  virtual void OpenImportTask(const QString& fileName) = 0;
  virtual void OpenExportTask(const QString& fileName) = 0;
};

// The program's main jobs as links, right after log on; the recent task
// files as they are when the dialog opens. Every command closes the dialog
// after it ran.
class TStartTaskDlg : public QDialog {
  Q_OBJECT
public:
  TStartTaskDlg(TStartTaskTarget& target, QWidget* parent = nullptr);

  QPushButton* alblEditLob;
  QPushButton* alblNewImportLob;
  QPushButton* alblNewExportLob;
  QPushButton* alblLoadImportTask;
  QPushButton* alblLoadExportTask;
  QToolButton* btnImportTasks;
  QToolButton* btnExportTasks;
  QMenu* pmImportTasks;
  QMenu* pmExportTasks;
  QCheckBox* chkNotShow;
  QPushButton* btnClose;

private:
  void FillTaskMenu(QMenu* menu, const QString& registryKey, void (TStartTaskTarget::*open)(const QString&));
  void alblEditLobClick();
  void alblNewImportLobClick();
  void alblNewExportLobClick();
  void alblLoadImportTaskClick();
  void alblLoadExportTaskClick();
  void chkNotShowClick(bool checked);

  TStartTaskTarget& FTarget;
};
