#pragma once

#include "base/UBackgroundJob.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TConvertOutputer;
class TDAConnection;
class TIterativeConverter;
class TSessionExecutor;

// Runs a transfer (an export or import task, a merge) as a background job with
// a database session of its own, the way the query window runs a statement:
// the window stays responsive without pumping events, and the run reports to
// the window's outputer by queued calls on the thread this object lives on.
// The converters of a window's runs work on Connection(), which takes the
// program connection's settings (UseSessionOf) and is opened on the worker at
// the first run; their dictionary is their own, over that connection.
//
//   TTransferRunner runner;
//   auto executor = std::make_unique<TLobExportSessionExecutor>(
//       TLobObjectFactory::CreateExporter(runner.Connection()));
//   connect(&runner, &TTransferRunner::Finished, window, [](bool ok) { ... });
//   runner.UseSessionOf(*factory.GetConnection());
//   runner.Start(*executor, outputer);
//   ...
//   runner.Stop();  // the run ends after its current record
//
// What Start is given (executor or converter, outputer) must stay until
// Finished has been emitted, and nothing but Stop may touch the executor or
// converter in between. Progress reports are coalesced: the outputer sees the
// latest count whenever its thread is free, every error line and the start
// and end of the run in order, then Finished.
class TTransferRunner : public QObject {
  Q_OBJECT
public:
  explicit TTransferRunner(QObject* parent = nullptr);
  // Stops a run, waits for the worker and closes the session; reports still
  // queued are dropped.
  ~TTransferRunner() override;

  // The run's session; its statements run on the worker only.
  TDAConnection* Connection() const { return FConnection.get(); }
  // The session takes source's settings unless it is open already.
  void UseSessionOf(const TDAConnection& source);

  // Runs the task's executor; false, with nothing started, while a run is in
  // progress. The executor's outputer and error report are the runner's
  // during the run and are given back before Finished.
  bool Start(TSessionExecutor& executor, TConvertOutputer& outputer);
  // Runs the converter with the outputer bound to its status (a merge has
  // no task); an error that ends the run goes to the outputer and the log.
  bool Start(TIterativeConverter& converter, TConvertOutputer& outputer);
  // Asks the run to end after its current record (also before it started).
  void Stop();
  bool IsRunning() const { return FRunning; }
  // Blocks until the run has ended, then delivers its last reports and
  // Finished; for a window that must go now.
  void Wait();

signals:
  // After the run's last report; ok is false when an error ended the run.
  void Finished(bool ok);

private:
  using TJob = std::function<bool(TConvertOutputer& relay)>;
  bool StartJob(TConvertOutputer& outputer, TJob job, std::function<void()> stop, std::function<void()> restore);
  void EndRun(bool ok);

  std::unique_ptr<TDAConnection> FConnection;
  bool FSessionWanted = false;
  TBackgroundJob FJob;
  bool FRunning = false;
  std::function<void()> FStop;
  std::function<void()> FRestore;
  std::shared_ptr<std::atomic<bool>> FStopRequested;
};
