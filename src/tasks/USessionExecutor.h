#pragma once

#include "base/UException.h"

#include <QString>

#include <functional>

class TConvertOutputer;
class TConvertStatus;
class TLobConverter;
class TTaskSession;

// A task of the wrong kind given to an executor (or no output given).
class EInvalidCast : public Exception {
public:
  EInvalidCast() : Exception(QStringLiteral("Invalid class typecast")) {}
};

// Runs one task with the converter of its kind and reports the outcome
// through an output. Reusable: every Execute binds the output again and runs
// the converter anew with the task's settings as they are at that moment.
//
//   TLobExportSessionExecutor executor;
//   executor.SetSession(&task);        // not owned
//   executor.SetOutputer(&output);     // not owned
//   bool ranToEnd = executor.Execute();
//   int failed = executor.GetStatus()->ErrorCount;
class TSessionExecutor {
public:
  virtual ~TSessionExecutor() = default;
  TSessionExecutor(const TSessionExecutor&) = delete;
  TSessionExecutor& operator=(const TSessionExecutor&) = delete;

  virtual void SetSession(TTaskSession* session) { Session = session; }
  // Runs the task to its end: true when the conversion ended normally or was
  // stopped, false when an error ended it (the error is written to the
  // output and logged on "Global"). Failed records do not make it false; they
  // are counted in GetStatus(). A task of the wrong kind raises
  // EInvalidCast before anything runs.
  virtual bool Execute() = 0;
  // Asks a running Execute to stop after the current record.
  virtual void Stop() = 0;
  void SetOutputer(TConvertOutputer* outputer) { Outputer = outputer; }
  // How the end of a run shows the errors it logged; unset:
  // TExceptionStat::ReportIfErrors on the running thread. A run on a worker
  // thread hands it to the window's thread (TTransferRunner).
  void SetErrorReport(std::function<void(const QString& message)> report) { ErrorReport = std::move(report); }

  // The converter's counts of the last (or running) run.
  virtual TConvertStatus* GetStatus() const = 0;

  TTaskSession* GetSession() const { return Session; }
  TConvertOutputer* GetOutputer() const { return Outputer; }

protected:
  TSessionExecutor() = default;
  // The common run: converter prepared by the caller, output bound, Convert,
  // errors written and logged with logPrefix, then the exception statistics
  // asked to report with reportMessage.
  bool RunConverter(TLobConverter& converter, const QString& logPrefix, const QString& reportMessage);

  TTaskSession* Session = nullptr;
  TConvertOutputer* Outputer = nullptr;
  std::function<void(const QString&)> ErrorReport;
};
