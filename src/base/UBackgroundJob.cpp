#include "base/UBackgroundJob.h"

#include "base/UException.h"

#include <QCoreApplication>

#include <pthread.h>

#include <atomic>

struct TJobContext::TState {
  TBackgroundJob* Job = nullptr;
  std::atomic<bool> Cancelled = false;
  std::mutex Lock;  // guards Hook
  std::function<void()> Hook;

  void Cancel() {
    std::lock_guard lock(Lock);
    Cancelled = true;
    if (Hook) Hook();
  }
};

struct TBackgroundJob::TRequest {
  quint64 Ticket = 0;
  TWork Work;
  TDone Done;
  std::shared_ptr<TJobContext::TState> State;
};

bool TJobContext::Cancelled() const { return FState->Cancelled; }

TJobContext::TCancelScope TJobContext::OnCancel(std::function<void()> hook) const {
  std::lock_guard lock(FState->Lock);
  if (FState->Cancelled) {
    hook();
  } else {
    FState->Hook = std::move(hook);
  }
  return TCancelScope(this);
}

TJobContext::TCancelScope::TCancelScope(TCancelScope&& other) noexcept : FContext(other.FContext) {
  other.FContext = nullptr;
}

TJobContext::TCancelScope::~TCancelScope() {
  if (!FContext) return;
  std::lock_guard lock(FContext->FState->Lock);
  FContext->FState->Hook = nullptr;
}

void TJobContext::Progress(qint64 done, qint64 total, const QString& text) const {
  if (FState->Cancelled) return;
  TBackgroundJob* job = FState->Job;
  const quint64 ticket = FTicket;
  QMetaObject::invokeMethod(
      job,
      [job, ticket, done, total, text] {
        if (ticket == job->NewestTicket()) emit job->Progressed(ticket, done, total, text);
      },
      Qt::QueuedConnection);
}

TBackgroundJob::TBackgroundJob(QObject* parent) : QObject(parent) {
  static const int registered = qRegisterMetaType<TJobOutcome>();
  (void)registered;
}

TBackgroundJob::~TBackgroundJob() {
  {
    std::lock_guard lock(FLock);
    FQuit = true;
    if (FPending) FPending->State->Cancel();
    if (FRunning) FRunning->State->Cancel();
    FPending.reset();
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

quint64 TBackgroundJob::Start(TWork work, TDone done) {
  auto request = std::make_shared<TRequest>();
  request->Ticket = ++FNewest;
  request->Work = std::move(work);
  request->Done = std::move(done);
  request->State = std::make_shared<TJobContext::TState>();
  request->State->Job = this;
  FBusy = true;
  {
    std::lock_guard lock(FLock);
    // The newest request wins: one still waiting never runs, a running one
    // is asked to stop, and their outcomes are stale when they come.
    if (FPending) FPending->State->Cancel();
    if (FRunning) FRunning->State->Cancel();
    FPending = request;
    if (!FThread.joinable()) FThread = std::thread([this] { Loop(); });
  }
  FWake.notify_all();
  return request->Ticket;
}

void TBackgroundJob::Cancel() {
  std::lock_guard lock(FLock);
  if (FPending) FPending->State->Cancel();
  if (FRunning) FRunning->State->Cancel();
}

void TBackgroundJob::Wait() {
  {
    std::unique_lock lock(FLock);
    FIdle.wait(lock, [this] { return !FPending && !FRunning; });
  }
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TBackgroundJob::Loop() {
  pthread_setname_np(pthread_self(), FThreadName.left(15).toLocal8Bit().constData());
  for (;;) {
    std::shared_ptr<TRequest> request;
    {
      std::unique_lock lock(FLock);
      FWake.wait(lock, [this] { return FQuit || FPending; });
      if (FQuit) return;
      request = std::move(FPending);
      FPending.reset();
      FRunning = request;
    }
    TJobContext context;
    context.FState = request->State;
    context.FTicket = request->Ticket;
    TJobOutcome outcome;
    outcome.Ticket = request->Ticket;
    if (context.Cancelled()) {
      outcome.Kind = TJobOutcome::TKind::Cancelled;
    } else {
      try {
        request->Work(context);
      } catch (const std::exception& e) {
        outcome.Kind = context.Cancelled() ? TJobOutcome::TKind::Cancelled : TJobOutcome::TKind::Failed;
        outcome.Error = ErrorMessage(e);
      } catch (...) {
        outcome.Kind = context.Cancelled() ? TJobOutcome::TKind::Cancelled : TJobOutcome::TKind::Failed;
        outcome.Error = QStringLiteral("The work ended with an unknown error");
      }
    }
    // Queued before the job counts as idle, so Wait delivers it.
    QMetaObject::invokeMethod(
        this, [this, outcome, done = std::move(request->Done)] { Deliver(outcome, done); }, Qt::QueuedConnection);
    request.reset();
    {
      std::lock_guard lock(FLock);
      FRunning.reset();
    }
    FIdle.notify_all();
  }
}

void TBackgroundJob::Deliver(const TJobOutcome& outcome, const TDone& done) {
  if (outcome.Ticket != FNewest) return;
  FBusy = false;
  if (done) done(outcome);
  emit Finished(outcome);
}
