#pragma once

#include <QList>
#include <QString>

class TTaskSession;
class TLobExportSession;
class TLobImportSession;

// One thing that keeps a task from running: the setting it concerns, named
// as the task file names it, and what is wrong, in the words the dialogs
// show beside the control and the headless run logs.
struct TTaskProblem {
  QString Field;  // a key of the task file's section: "Table", "LobField", ...
  QString Text;

  // "Field: Text", the form a log line takes.
  QString Line() const { return Field + QStringLiteral(": ") + Text; }
  bool operator==(const TTaskProblem&) const = default;
};

// What a dialog knows beyond the task it fills.
struct TTaskCheck {
  // The export dialog wants a target folder that exists; a headless run
  // makes the folders its files need.
  bool FolderMustExist = false;
  // "Import by Manifest" is chosen, whether or not a manifest is named yet
  // (the task itself holds the choice only as a named manifest).
  bool ByManifest = false;
};

// The one list of what keeps a task from running, as far as it can be told
// without the server. The export and import dialogs show it beside their
// controls and do not start; the exporter and importer refuse the task
// before any record; the command line refuses the task file. What only the
// server can tell (a table or column that does not exist) and what only a
// manifest's content can tell stay with the run.
//
//   for (const TTaskProblem& p : TTaskProblems::Of(task)) log->Error(p.Line());
//   TTaskProblems::Refuse(task);  // Exception naming them all, one per line
//
// A new check is a rule here and a row of tests/session/test_TaskProblems.
class TTaskProblems {
public:
  // In the order of the dialog's controls: the first is where the focus goes.
  static QList<TTaskProblem> Of(const TLobExportSession& task, const TTaskCheck& check = {});
  static QList<TTaskProblem> Of(const TLobImportSession& task, const TTaskCheck& check = {});
  // By the task's kind.
  static QList<TTaskProblem> Of(const TTaskSession& task);

  // The problems' lines, joined by CR LF.
  static QString Text(const QList<TTaskProblem>& problems);
  // Fails with Exception (Text) when the task has a problem.
  static void Refuse(const TTaskSession& task);
};
