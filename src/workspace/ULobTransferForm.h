#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

class QLayout;

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class TDBObjectFactory;
class TFieldTypesInfo;
class TProgressConvertOutputer;
class TDAConnection;
class TIterativeConverter;
class TSessionExecutor;
class TSessionManager;
class TTaskSession;
struct TTaskProblem;
class TTransferRunner;

// What the export, import and merge dialogs share: the schema and table
// lists, the progress and output tabs, the plain validation message, and
// the run of a transfer.
//
// A run goes on a worker thread with a session of its own (TTransferRunner)
// and reports into the progress and output tabs by queued calls; the window
// stays responsive. While it runs, the start button and the other controls
// that would change the run are disabled, Stop ends it after the current
// record, and Escape and the window's close button are refused (the run
// reports into this window).
class TLobTransferForm : public QDialog {
  Q_OBJECT
public:
  TLobTransferForm(TDBObjectFactory& factory, QWidget* parent);
  ~TLobTransferForm() override;

  // Schemas with the default one selected, its tables with the first
  // selected, then what a table change does.
  void InitLists();
  // Selects the schema and the table when the lists hold them (the table list
  // is not reloaded for another schema), then what a table change does.
  void SelectTable(const QString& schema, const QString& table);

  bool IsRunning() const;

  // Selects the entry with that text when there is one; otherwise the
  // selection stays (an editable box takes the text as typed when asked).
  static void SelectText(QComboBox* box, const QString& text, bool typeWhenMissing = false);
  // The items of a list, replaced; the first selected when there is one.
  static void FillList(QComboBox* box, const QStringList& items);

  // The shown-at-start texts of a folder picker before a choice.
  static QString NoFolderText();
  // The folder a picker holds: empty while it shows NoFolderText, so the
  // prompt never reaches a task.
  static QString FolderOf(const QLineEdit* picker);

  // Dialogs with a task (export, import): the task file loaded into the
  // controls; the controls into the task and back.
  void LoadTask(const QString& fileName);
  virtual void FillSession() {}
  virtual void LoadControls() {}
  void btnStopClick();
  void btnSaveClick();

  QComboBox* cbbSchema = nullptr;
  QComboBox* cbTable = nullptr;
  QLabel* lblSchema = nullptr;
  QLabel* lblTable = nullptr;
  QPushButton* btnStop = nullptr;
  QTabWidget* pgcOutput = nullptr;
  QLabel* lblNotify = nullptr;
  QProgressBar* pbSave = nullptr;
  QLabel* lblPercent = nullptr;
  QLabel* lblMessage = nullptr;
  QPlainTextEdit* memOutput = nullptr;

  TProgressConvertOutputer* Outputer() const { return FOutputer.get(); }

protected:
  // Ends a run that is still going (Stop, then waiting for it) while the
  // derived window's executor, which the run uses, still exists: each
  // derived window calls it first in its destructor.
  void EndRunner();
  virtual void cbbSchemaChange();
  virtual void cbTableChange() = 0;
  virtual QStringList TableNames(const QString& schema);

  // The two tabs under the settings; the second is named logTab.
  QTabWidget* CreateOutputTabs(const QString& logTab);
  // The window's layout: the settings, the buttons right-aligned under them,
  // then the output tabs taking the rest; sized at 96 dpi, scaled.
  void LayOutWindow(QLayout* settings, const QList<QPushButton*>& buttons, int width, int height);
  // A line edit with a browse button beside it, in one row.
  QWidget* CreatePicker(QLineEdit* edit, QToolButton** browse);
  // A folder chosen in the toolkit's own dialog (tests drive it), or empty.
  QString ChooseFolder(const QString& current);
  // A file chosen for writing, or empty.
  QString ChooseSaveFile(const QString& current, const QString& filter);

  // Shows a validation failure and moves the focus there; always false.
  bool Invalid(const QString& message, QWidget* focus = nullptr);
  // A task's problems beside their controls (by the task file's key; the
  // table's is known here): each control concerned gets a red frame and the
  // problems' words as its tooltip, the marks of an earlier check go, and the
  // first problem is shown as Invalid shows it. True when there is none.
  using TProblemControls = std::initializer_list<std::pair<const char*, QWidget*>>;
  bool ShowProblems(const QList<TTaskProblem>& problems, TProblemControls controls);

  // Starts the task's executor or the converter on the runner, with Stop
  // enabled and the given controls disabled until the run has ended
  // (AfterRun); a call while a run is in progress does nothing.
  void StartRun(const QList<QWidget*>& idleOnly, TSessionExecutor& executor);
  void StartRun(const QList<QWidget*>& idleOnly, TIterativeConverter& converter);
  // After a run, its last report shown and the controls enabled again.
  virtual void AfterRun() {}
  // The session the converters of this window's runs work on.
  TDAConnection* RunConnection() const;

  // Offers to save a changed task before the window goes (the dialog closes
  // whatever the answer).
  virtual void FormCloseQuery();

  // The task, its executor and who saves it, owned by the dialog of each
  // kind; set once both exist. The executor runs the task into the output
  // tabs.
  void SetTask(TSessionManager* sessions, TTaskSession* session, TSessionExecutor* executor);
  // The browse button puts the folder chosen into the edit.
  void ConnectFolderPicker(QLineEdit* edit, QToolButton* browse);

  // Controls named as the tests and the tour find them.
  static QRadioButton* AddRadio(QButtonGroup* group, QWidget* parent, const char* name, const QString& text, int id);
  static QComboBox* NewList(QWidget* parent, const char* name);
  static QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& text);

  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  int Scaled(int pixels) const;

  TDBObjectFactory& FFactory;
  std::unique_ptr<TProgressConvertOutputer> FOutputer;

private:
  bool BeginRun(const QList<QWidget*>& idleOnly);
  void EndRun();

  TSessionManager* FTaskSessions = nullptr;
  TTaskSession* FTaskSession = nullptr;
  TSessionExecutor* FTaskExecutor = nullptr;
  QList<QWidget*> FIdleOnly;
  QList<QPointer<QWidget>> FMarked;  // controls ShowProblems framed
  // Declared last: destroyed first, so a run still going stops and ends
  // before what it reports into goes.
  std::unique_ptr<TTransferRunner> FRunner;
};
