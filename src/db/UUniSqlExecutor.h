#pragma once

#include "db/UDAScript.h"
#include "db/USqlExecutor.h"

class TDAConnection;

// Runs the text through the script runner: batches split at GO lines, run in
// order; the first failure stops the run and raises the server's message.
// Nothing is wrapped in a transaction, so batches before the failing one
// stay applied.
class TUniSqlExecutor : public TSqlExecutor {
public:
  TUniSqlExecutor();
  TDAConnection* Connection() const { return FConnection; }
  void SetConnection(TDAConnection* connection) { FConnection = connection; }
  bool Succeeded() const { return FSucceeded; }
  bool Execute(const QString& sql) override;
  // The script runner, for callers that want the rows of its last result.
  const TDAScript& Script() const { return FScript; }

private:
  TDAScript FScript;
  TDAConnection* FConnection = nullptr;
  bool FSucceeded = false;
};
