#pragma once

#include "tasks/UCmdLineProcessor.h"

// The program's command line: logs on from the logon parameters (when any
// logon key of TCmdLineParameters is given, by its exact name or alias) or
// from the task file's "SourceDB" section, then runs the task file of "task"
// or, without one, the SQL script file of "sql".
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

  QString TaskFile;
  QString SqlFile;
  TDBObjectFactory* DBObjectFactory = nullptr;

private:
  bool FLogonReported = false;  // the log already says why the logon failed
};
