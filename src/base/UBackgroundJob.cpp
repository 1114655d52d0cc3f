/*
 * Runs jobs on one worker thread per TBackgroundJob, started by the first Start, where the newest
 * request wins. The owner and its thread share a TShared block under one mutex. Start replaces the
 * pending request and cancels the running one, Loop takes requests from it, and progress and
 * outcomes come back as queued calls that are dropped unless their ticket is the newest. A
 * process-wide count of live threads lets aboutToQuit wait for threads that destructors detached.
 */
#include "base/UBackgroundJob.h"

#include "base/UException.h"

#include <QCoreApplication>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Threads of jobs, detached ones among them: the program waits for them when
// it quits, as they may use what its teardown frees.
struct TLiveThreads {
  std::mutex Lock;
  std::condition_variable Ended;
  int Count = 0;
};
TLiveThreads& LiveThreads() {
  static TLiveThreads* live = new TLiveThreads;  // outlives every thread
  return *live;
}

void WaitForDetachedThreads() {
  TLiveThreads& live = LiveThreads();
  std::unique_lock lock(live.Lock);
  // Blocks the quitting thread until every thread Start counted has left Loop; work that never
  // checks cancellation holds the quit up until it ends.
  live.Ended.wait(lock, [&] { return live.Count == 0; });
}

}  // namespace

struct TBackgroundJob::TShared {
  std::mutex Lock;  // guards all below, and posting to Owner
  std::condition_variable Wake;
  std::condition_variable Idle;
  std::shared_ptr<TRequest> Pending;
  std::shared_ptr<TRequest> Running;
  bool Quit = false;
  TBackgroundJob* Owner = nullptr;  // nothing is posted once it is gone
  QByteArray ThreadName;
};

struct TJobContext::TState {
  std::shared_ptr<TBackgroundJob::TShared> Shared;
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

// Runs under the same lock Cancel uses. When cancellation has already happened, the hook runs at
// once on the calling thread and is not stored; otherwise it replaces any earlier hook until the
// returned scope ends.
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
  // Progress after cancellation is dropped. Otherwise the update is queued only while the owner
  // exists, and the ticket is checked again on the owner's thread, so updates of a superseded job
  // never reach Progressed.
  if (FState->Cancelled) return;
  const quint64 ticket = FTicket;
  TBackgroundJob::TShared& shared = *FState->Shared;
  std::lock_guard lock(shared.Lock);
  if (TBackgroundJob* owner = shared.Owner)
    QMetaObject::invokeMethod(
        owner,
        [owner, ticket, done, total, text] {
          if (ticket == owner->NewestTicket()) emit owner->Progressed(ticket, done, total, text);
        },
        Qt::QueuedConnection);
}

TBackgroundJob::TBackgroundJob(QObject* parent, TJobEnd end)
    : QObject(parent), FShared(std::make_shared<TShared>()), FEnd(end) {
  static const int registered = qRegisterMetaType<TJobOutcome>();
  (void)registered;
  FShared->Owner = this;
  static std::once_flag quitHook;
  if (QCoreApplication* app = QCoreApplication::instance())
    std::call_once(quitHook, [app] { QObject::connect(app, &QCoreApplication::aboutToQuit, &WaitForDetachedThreads); });
}

TBackgroundJob::~TBackgroundJob() {
  {
    std::lock_guard lock(FShared->Lock);
    FShared->Quit = true;
    // Clearing Owner under the lock stops both progress and outcome posting, so no new queued call
    // names this object once it is gone.
    FShared->Owner = nullptr;
    if (FShared->Pending) FShared->Pending->State->Cancel();
    if (FShared->Running) FShared->Running->State->Cancel();
    FShared->Pending.reset();
  }
  FShared->Wake.notify_all();
  if (!FThread.joinable()) return;
  // With detach the destructor returns while the work may still run; the thread sees Quit after
  // its current request, leaves, and the live count keeps aboutToQuit waiting for it.
  if (FEnd == TJobEnd::Wait)
    FThread.join();
  else
    FThread.detach();
}

quint64 TBackgroundJob::Start(TWork work, TDone done) {
  auto request = std::make_shared<TRequest>();
  // Each Start and Forget raises FNewest: after a Start that returns 3, a Forget makes it 4, and
  // Deliver then drops ticket 3's outcome.
  request->Ticket = ++FNewest;
  request->Work = std::move(work);
  request->Done = std::move(done);
  request->State = std::make_shared<TJobContext::TState>();
  request->State->Shared = FShared;
  FBusy = true;
  {
    std::lock_guard lock(FShared->Lock);
    // The newest request wins: one still waiting never runs, a running one
    // is asked to stop, and their outcomes are stale when they come.
    if (FShared->Pending) FShared->Pending->State->Cancel();
    if (FShared->Running) FShared->Running->State->Cancel();
    FShared->Pending = request;
    if (!FThread.joinable()) {
      // Cut to 15 characters, the length Linux allows a thread name besides its terminator.
      FShared->ThreadName = FThreadName.left(15).toLocal8Bit();
      {
        std::lock_guard live(LiveThreads().Lock);
        ++LiveThreads().Count;
      }
      FThread = std::thread([shared = FShared] { Loop(shared); });
    }
  }
  FShared->Wake.notify_all();
  return request->Ticket;
}

void TBackgroundJob::Cancel() {
  std::lock_guard lock(FShared->Lock);
  if (FShared->Pending) FShared->Pending->State->Cancel();
  if (FShared->Running) FShared->Running->State->Cancel();
}

// Raising FNewest makes any outcome still on its way stale, so Deliver drops it and FBusy stays
// false.
void TBackgroundJob::Forget() {
  Cancel();
  ++FNewest;
  FBusy = false;
}

void TBackgroundJob::WaitIdle() {
  std::unique_lock lock(FShared->Lock);
  FShared->Idle.wait(lock, [this] { return !FShared->Pending && !FShared->Running; });
}

void TBackgroundJob::Wait() {
  WaitIdle();
  // Delivers the outcome call that Loop queued before it became idle, so Finished has been emitted
  // for the newest ticket when Wait returns.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TBackgroundJob::Loop(const std::shared_ptr<TShared>& shared) {
  pthread_setname_np(pthread_self(), shared->ThreadName.constData());
  for (;;) {
    std::shared_ptr<TRequest> request;
    {
      std::unique_lock lock(shared->Lock);
      shared->Wake.wait(lock, [&] { return shared->Quit || shared->Pending; });
      if (shared->Quit) break;
      request = std::move(shared->Pending);
      shared->Pending.reset();
      shared->Running = request;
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
        // An error thrown after cancellation counts as Cancelled while keeping its message, so
        // work may stop by throwing once Cancelled is true.
        outcome.Kind = context.Cancelled() ? TJobOutcome::TKind::Cancelled : TJobOutcome::TKind::Failed;
        outcome.Error = ErrorMessage(e);
      } catch (...) {
        outcome.Kind = context.Cancelled() ? TJobOutcome::TKind::Cancelled : TJobOutcome::TKind::Failed;
        outcome.Error = QStringLiteral("The work ended with an unknown error");
      }
    }
    // Queued before the job counts as idle, so Wait delivers it.
    {
      std::lock_guard lock(shared->Lock);
      if (TBackgroundJob* owner = shared->Owner)
        QMetaObject::invokeMethod(
            owner, [owner, outcome, done = std::move(request->Done)] { owner->Deliver(outcome, done); },
            Qt::QueuedConnection);
    }
    request.reset();
    {
      std::lock_guard lock(shared->Lock);
      shared->Running.reset();
    }
    shared->Idle.notify_all();
  }
  TLiveThreads& live = LiveThreads();
  {
    std::lock_guard lock(live.Lock);
    --live.Count;
  }
  live.Ended.notify_all();
}

void TBackgroundJob::Deliver(const TJobOutcome& outcome, const TDone& done) {
  // A superseded or forgotten ticket's outcome is dropped without touching FBusy, which stays as
  // the newer Start or Forget set it.
  if (outcome.Ticket != FNewest) return;
  FBusy = false;
  if (done) done(outcome);
  emit Finished(outcome);
}
