#pragma once

#include "tasks/UBatchOptions.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QUrl;
class TDBLogonOption;

// "Create Batch File": the task file, log file and script names, the logon
// that goes into the task file (password masked), and the writing of both.
class TBatchFileCreateDlg : public QDialog {
  Q_OBJECT
public:
  explicit TBatchFileCreateDlg(QWidget* parent);
  ~TBatchFileCreateDlg() override;

  // Fills the logon labels, shows the dialog modally; true when files were
  // created.
  virtual bool Execute() = 0;
  // "task" (any case) names the first box "Task File"; other words change
  // nothing. The script passes the file as the parameter task either way.
  void SetKind(const QString& kind);
  // The task file, with the log file and script named after it.
  void SetSessionFile(const QString& path);

  TBatchOptions* Options() const { return FOptions.get(); }
  bool Done = false;

  // Opens the new script in the desktop's text editor; tests replace it.
  static inline std::function<bool(const QUrl&)> ShowFileHook;

protected:
  explicit TBatchFileCreateDlg(QWidget* parent, std::unique_ptr<TBatchOptions> options);
  // The boxes into the options, Validate (message on failure), write.
  bool Apply();

  std::unique_ptr<TBatchOptions> FOptions;
  QLabel* SessionFileLabel = nullptr;
  QLineEdit* SessionFileEdit = nullptr;
  QLineEdit* LogFileEdit = nullptr;
  QLineEdit* BatchFileEdit = nullptr;
  // Task files to run after the task, separated by ";" (may be absent).
  QLineEdit* ThenTasksEdit = nullptr;
};

class TLogonBatchFileCreateDlg : public TBatchFileCreateDlg {
  Q_OBJECT
public:
  explicit TLogonBatchFileCreateDlg(QWidget* parent);

  bool Execute() override;
  TLogonBatchOptions* LogonOptions() const { return static_cast<TLogonBatchOptions*>(FOptions.get()); }

  QLabel* lblSourceDBType;
  QLabel* lblSourceDBOptionString;
  QLabel* lblDestDBType;
  QLabel* lblDestDBOptionString;
  QLabel* lblSessionFile;
  QLineEdit* edtSessionFile;
  QLineEdit* edtLogFile;
  QLineEdit* edtBatchFile;
  // "Then Run": task files the script runs next, each when the one before
  // succeeded (a migration's export, then its import by manifest).
  QLineEdit* edtThenTasks;
  QPushButton* btnOK;
  QPushButton* btnScheduleTask;
  QPushButton* btnCancel;

private:
  void btnOKClick();
  // Writes the files, then the new-task wizard for the script and the task list.
  void btnScheduleTaskClick();
  QWidget* FilePicker(QLineEdit* edit, const QString& filter, const QString& suffix);
};

// Makes the batch file dialog for the program's logon.
class TBatchFileCreator {
public:
  virtual ~TBatchFileCreator() = default;
  virtual std::unique_ptr<TBatchFileCreateDlg> CreateDialog(QWidget* parent) = 0;
  // The dialog with empty boxes; true when files were created.
  bool ShowDialog(QWidget* parent);
  // The dialog for a saved task file.
  bool ShowDialogFor(const QString& sessionFile, QWidget* parent);
};

class TLogonBatchFileCreator : public TBatchFileCreator {
public:
  QString Kind = QStringLiteral("task");
  TDBLogonOption* SourceLogonOption = nullptr;  // not owned
  TDBLogonOption* TargetLogonOption = nullptr;  // not owned

  std::unique_ptr<TBatchFileCreateDlg> CreateDialog(QWidget* parent) override;
};
