#include "tasks/UTransferRunner.h"

#include "base/UException.h"
#include "base/UExceptionStat.h"
#include "base/ULogger.h"
#include "db/UDAConnection.h"
#include "tasks/USessionExecutor.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/UIterativeConverter.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// The counters and texts of a status at one moment, without its events.
struct TStatusCopy {
  TConvertStatus Status;
  double TakenAt = 0;

  explicit TStatusCopy(const TConvertStatus& from) : TakenAt(TickCount()) {
    Status.Total = from.Total;
    Status.Converted = from.Converted;
    Status.ErrorCount = from.ErrorCount;
    Status.Skipped = from.Skipped;
    Status.StartTime = from.StartTime;
    Status.EndTime = from.EndTime;
    Status.LastError = from.LastError;
  }
  // The status as the receiving thread reads it: the elapsed time it shows
  // is the time at which the worker took the copy.
  TConvertStatus* Delivered() {
    const double delay = TickCount() - TakenAt;
    Status.StartTime += delay;
    TakenAt += delay;
    return &Status;
  }
};

// The outputer the worker's run reports to: each report is handed to the
// window's outputer on the runner's thread. Progress is coalesced, so a fast
// run never floods that thread: at most one progress report waits there, and
// it shows the latest count when it is delivered.
class TRelayOutputer : public TConvertOutputer, public std::enable_shared_from_this<TRelayOutputer> {
public:
  TRelayOutputer(QObject* receiver, TConvertOutputer* target, std::function<void()> beforeStart)
      : FReceiver(receiver), FTarget(target), FBeforeStart(std::move(beforeStart)) {}

  void DoStart(TConvertStatus* sender) override {
    // A Stop that came before the converter reset its flag still counts.
    if (FBeforeStart) FBeforeStart();
    PostStatus(sender, &TConvertOutputer::DoStart);
  }
  void DoError(TConvertStatus* sender) override { PostStatus(sender, &TConvertOutputer::DoError); }
  void DoFinish(TConvertStatus* sender) override { PostStatus(sender, &TConvertOutputer::DoFinish); }
  void DoProgress(TConvertStatus* sender) override {
    {
      const std::lock_guard lock(FLatestLock);
      FLatest = std::make_shared<TStatusCopy>(*sender);
    }
    if (FProgressPending.exchange(true)) return;
    Post([self = shared_from_this()] {
      // Cleared before the read: a count stored after it queues its own
      // report instead of being lost behind this one.
      self->FProgressPending = false;
      std::shared_ptr<TStatusCopy> latest;
      {
        const std::lock_guard lock(self->FLatestLock);
        latest = self->FLatest;
      }
      self->FTarget->DoProgress(latest->Delivered());
    });
  }
  void WriteLine(const QString& text) override {
    Post([target = FTarget, text] { target->WriteLine(text); });
  }
  void DoDetail(TConvertStatus*, const QString& text) override {
    Post([target = FTarget, text] { target->DoDetail(nullptr, text); });
  }

private:
  void PostStatus(TConvertStatus* sender, void (TConvertOutputer::*report)(TConvertStatus*)) {
    Post([target = FTarget, copy = std::make_shared<TStatusCopy>(*sender), report] {
      (target->*report)(copy->Delivered());
    });
  }
  void Post(std::function<void()> report) {
    QMetaObject::invokeMethod(
        FReceiver,
        [report = std::move(report)] {
          try {
            report();
          } catch (const std::exception& e) {
            // The display failed (a log file that cannot be written): the
            // run goes on, the log has the reason.
            TLog::GetGlobalLogger()->Error(ErrorMessage(e));
          }
        },
        Qt::QueuedConnection);
  }

  QObject* FReceiver;
  TConvertOutputer* FTarget;
  std::function<void()> FBeforeStart;
  std::mutex FLatestLock;
  std::shared_ptr<TStatusCopy> FLatest;
  std::atomic<bool> FProgressPending = false;
};

}  // namespace

TTransferRunner::TTransferRunner(QObject* parent) : QObject(parent), FConnection(std::make_unique<TDAConnection>()) {}

TTransferRunner::~TTransferRunner() {
  if (FRunning) {
    Stop();
    FRunning = false;  // the queued end finds no run and reports nothing
    FJob.Wait();
    if (FRestore) FRestore();
  }
  FConnection->Close();
}

void TTransferRunner::UseSessionOf(const TDAConnection& source) {
  FSessionWanted = true;
  if (!FConnection->Connected()) FConnection->AssignSettings(source);
}

bool TTransferRunner::Start(TSessionExecutor& executor, TConvertOutputer& outputer) {
  TConvertOutputer* own = executor.GetOutputer();
  // The end of a task run may open the exception report: a window, so on
  // the runner's thread.
  executor.SetErrorReport([this](const QString& message) {
    QMetaObject::invokeMethod(
        this, [message] { TExceptionStat::ReportIfErrors(message); }, Qt::QueuedConnection);
  });
  const bool started = StartJob(
      outputer,
      [&executor](TConvertOutputer& relay) {
        executor.SetOutputer(&relay);
        return executor.Execute();
      },
      [&executor] { executor.Stop(); },
      [&executor, own] {
        executor.SetOutputer(own);
        executor.SetErrorReport({});
      });
  if (!started) executor.SetErrorReport({});
  return started;
}

bool TTransferRunner::Start(TIterativeConverter& converter, TConvertOutputer& outputer) {
  return StartJob(
      outputer,
      [&converter](TConvertOutputer& relay) {
        relay.SetStatus(converter.Status());
        relay.Bind();
        return converter.Convert();
      },
      [&converter] { converter.Stop(); }, {});
}

bool TTransferRunner::StartJob(TConvertOutputer& outputer, TJob job, std::function<void()> stop,
                               std::function<void()> restore) {
  if (FRunning) return false;
  FRunning = true;
  FStop = std::move(stop);
  FRestore = std::move(restore);
  FStopRequested = std::make_shared<std::atomic<bool>>(false);
  auto relay = std::make_shared<TRelayOutputer>(this, &outputer, [requested = FStopRequested, stop = FStop] {
    if (*requested) stop();
  });
  TDAConnection* connection = FSessionWanted ? FConnection.get() : nullptr;
  auto ok = std::make_shared<bool>(false);
  // The outcome is queued after every report of the run.
  FJob.Start(
      [job = std::move(job), relay, connection, ok](const TJobContext&) {
        try {
          if (connection && !connection->Connected()) connection->Open();
          *ok = job(*relay);
        } catch (const std::exception& e) {
          const QString message = ErrorMessage(e);
          relay->WriteLine(message);
          TLog::GetGlobalLogger()->Error(message);
        }
      },
      [this, ok](const TJobOutcome& outcome) { EndRun(outcome.Ok() && *ok); });
  return true;
}

void TTransferRunner::Stop() {
  if (!FRunning) return;
  *FStopRequested = true;
  if (FStop) FStop();
}

void TTransferRunner::Wait() {
  if (!FRunning) return;
  FJob.WaitIdle();
  // The relay's last reports, queued for this object, come before the end.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  QCoreApplication::sendPostedEvents(&FJob, QEvent::MetaCall);
}

void TTransferRunner::EndRun(bool ok) {
  if (!FRunning) return;
  FRunning = false;
  if (FRestore) FRestore();
  FRestore = {};
  FStop = {};
  emit Finished(ok);
}
