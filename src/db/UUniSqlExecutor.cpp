/*
 * Logs each text at debug level and hands it to the script runner on the current connection. The
 * error handler below and the catch in Execute both clear FSucceeded, so a failed batch ends the
 * run.
 */
#include "db/UUniSqlExecutor.h"

#include "base/ULogger.h"
#include "db/UDAConnection.h"

TUniSqlExecutor::TUniSqlExecutor() {
  FScript.SetOnError([this](TDAScript&, const EDatabaseError&, const QString&, TErrorAction& action) {
    FSucceeded = false;
    action = TErrorAction::eaFail;  // stop; the error reaches our caller with the server's message
  });
}

bool TUniSqlExecutor::Execute(const QString& sql) {
  TLog::GetGlobalLogger()->Debug(sql);
  // Reset on each call, so a failure of an earlier run does not carry over.
  FSucceeded = true;
  FScript.SetConnection(FConnection);
  FScript.SetSQL(sql);
  try {
    FScript.Execute();
  } catch (const EDatabaseError& error) {
    FSucceeded = false;
    // Raises a new error whose message is the driver's message, keeping the SQL state and native
    // error code.
    throw EDatabaseError(error.DriverMessage(), error.SqlState(), error.NativeError(), error.DriverMessage());
  }
  return FSucceeded;
}
