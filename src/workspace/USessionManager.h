#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TBatchFileCreator;
class TTaskSession;

// "Save Session": the task file of a task to save, with the way on to the
// batch file dialog.
class TSessionSaveDlg : public QDialog {
  Q_OBJECT
public:
  explicit TSessionSaveDlg(QWidget* parent);

  bool Execute();
  // The typed name made whole: a bare name (blanks as "_") goes into the
  // documents folder's "Corvalen" folder, a name without extension gets
  // DefaultExt; a file that does not exist yet is created empty to prove it
  // can be. False, with the message shown, when it cannot.
  bool CheckFileName();
  // The documents folder + "/Corvalen".
  static QString SessionFolder();

  QString Filter;
  QString DefaultExt;
  bool Accepted = false;
  bool MakeBatch = false;

  QLabel* lblSessionDesc;
  QLabel* lblSessionFile;
  QLineEdit* edtSessionFile;
  QPushButton* btnSave;
  QPushButton* btnBatch;
  QPushButton* btnCancel;
};

// One question or one save of one task.
class TSessionSaver {
public:
  explicit TSessionSaver(TTaskSession& session, QWidget* parent) : Session(session), FParent(parent) {}
  // Not blank, changed, and the user says yes.
  bool NeedSave();
  bool ConfirmSave();
  void ShowSaveDialog();

  TTaskSession& Session;
  bool MakeBatch = false;

private:
  QWidget* FParent;
};

// Saving the tasks of the export and import dialogs, with the batch file
// dialog for a saved task on request.
class TSessionManager {
public:
  explicit TSessionManager(TBatchFileCreator* batchFileCreator = nullptr) : BatchFileCreator(batchFileCreator) {}
  bool NeedSave(TTaskSession& session, QWidget* parent = nullptr);
  // True when the task's file exists afterwards.
  bool SaveSession(TTaskSession& session, QWidget* parent = nullptr);

  TBatchFileCreator* BatchFileCreator;  // not owned
};
