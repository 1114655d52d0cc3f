#pragma once

#include "tasks/UCmdLineProcessor.h"

// The program's command line: logs on from the logon parameters (when any
// logon key of TCmdLineParameters is given, by its exact name or alias) or
// from the task file's "SourceDB" section, then runs the task file of "task"
// or, without one, the SQL script file of "sql".
// "manifest", "resume" and "piecebytes" override an export task's settings
// of those names.
//
// "verify" (without "task") checks an export against its manifest: the
// files always, the rows too when logon parameters are given. It prints the
// differences and a summary on standard output (and into the log) and exits
// with 0 when everything matches, 2 when something differs. With "table"
// (and "keymap" where the names differ) the rows are checked in that table
// instead of the manifest's; with "task" naming an import task, in that
// task's target, logged on from its "SourceDB" section.
// "frommanifest" and "keymap" make an import task import by a manifest.
class TLobCmdLineProcessor : public TCmdLineProcessor {
public:
  void SetDBObjectFactory(TDBObjectFactory* factory) override { DBObjectFactory = factory; }
  bool ExecuteCmdLine() override;

  const QString& GetTaskFile() const { return TaskFile; }
  const QString& GetSqlFile() const { return SqlFile; }

protected:
  bool LogonSourceDB();
  void RunTask();
  void RunSqlFile();
  // Applies "manifest", "resume" and "piecebytes" to an export task; false
  // (the run's error logged) for a value that is not one of theirs.
  bool ApplyExportParams(class TTaskSession& session);
  bool RunVerify();

  QString TaskFile;
  QString SqlFile;
  QString VerifyFile;
  TDBObjectFactory* DBObjectFactory = nullptr;

private:
  bool FLogonReported = false;  // the log already says why the logon failed
};
