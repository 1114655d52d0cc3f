#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

// How a piece of background work ended, delivered on the owner's thread.
struct TJobOutcome {
  enum class TKind { Done, Failed, Cancelled };
  quint64 Ticket = 0;
  TKind Kind = TKind::Done;
  QString Error;  // the exception's message when Failed

  bool Ok() const { return Kind == TKind::Done; }
};

// What the work sees of its request while it runs on the job's thread.
class TJobContext {
public:
  quint64 Ticket() const { return FTicket; }
  // True once the request was cancelled or replaced by a newer one.
  bool Cancelled() const;
  // Makes Cancel reach what the work waits on (a driver's statement, say)
  // for as long as the returned guard lives; a cancel that came before
  // calls the hook at once.
  class TCancelScope {
  public:
    ~TCancelScope();
    TCancelScope(TCancelScope&& other) noexcept;
    TCancelScope(const TCancelScope&) = delete;
    TCancelScope& operator=(const TCancelScope&) = delete;

  private:
    friend class TJobContext;
    explicit TCancelScope(const TJobContext* context) : FContext(context) {}
    const TJobContext* FContext;
  };
  [[nodiscard]] TCancelScope OnCancel(std::function<void()> hook) const;
  // Reports progress; delivered on the owner's thread while the request is
  // the newest (later reports may replace earlier ones that were not yet
  // delivered).
  void Progress(qint64 done, qint64 total, const QString& text = QString()) const;

private:
  friend class TBackgroundJob;
  struct TState;
  std::shared_ptr<TState> FState;
  quint64 FTicket = 0;
};

// What the destructor of a job does with work still running.
enum class TJobEnd {
  Wait,    // cancels it and waits: what the work uses may go with the owner
  Detach,  // cancels it and lets it end alone (it must own all it uses); the
           // program waits for it only when it quits
};

// One piece of long work at a time, on a thread of its own, for an owner
// that must stay responsive: a window, a runner. Every request gets a
// ticket. A new request replaces one still waiting and cancels the running
// one, whose outcome is then stale: an outcome or progress report is
// delivered, on the thread the job lives on, only for the newest ticket.
// An exception the work throws becomes a Failed outcome with its message.
//
//   TBackgroundJob job;
//   job.Start([state](const TJobContext& context) { state->Rows = Read(context); },
//             [this, state](const TJobOutcome& outcome) { Show(state, outcome); });
//
// The destructor cancels what runs and waits for it; nothing is delivered
// after it. No nested event loop is involved anywhere.
class TBackgroundJob : public QObject {
  Q_OBJECT
public:
  using TWork = std::function<void(const TJobContext& context)>;
  using TDone = std::function<void(const TJobOutcome& outcome)>;

  explicit TBackgroundJob(QObject* parent = nullptr, TJobEnd end = TJobEnd::Wait);
  ~TBackgroundJob() override;

  // Queues the work (done, when given, is called with its outcome before
  // Finished) and returns its ticket.
  quint64 Start(TWork work, TDone done = {});
  // Cancels the newest request: a waiting one never runs, a running one
  // sees Cancelled() and its cancel hook; its outcome still comes, as
  // Cancelled unless the work ended otherwise.
  void Cancel();
  // Cancels the newest request and drops its outcome: nothing is delivered
  // for it, and the job is no longer busy.
  void Forget();
  // True from Start until the newest request's outcome was delivered.
  bool Busy() const { return FBusy; }
  quint64 NewestTicket() const { return FNewest; }
  // Blocks until the job's thread is idle, then delivers what is queued for
  // this object: for a window that must go now, and for tests.
  void Wait();
  // Blocks until the job's thread is idle; what it queued stays queued.
  void WaitIdle();
  // Names the job's thread (shown by debuggers and in thread dumps).
  void SetThreadName(const QString& name) { FThreadName = name; }

signals:
  void Finished(const TJobOutcome& outcome);
  void Progressed(quint64 ticket, qint64 done, qint64 total, const QString& text);

private:
  friend class TJobContext;
  struct TRequest;
  struct TShared;
  static void Loop(const std::shared_ptr<TShared>& shared);
  void Deliver(const TJobOutcome& outcome, const TDone& done);

  // What the job's thread shares with the job; a detached thread keeps it.
  std::shared_ptr<TShared> FShared;
  TJobEnd FEnd;
  std::thread FThread;
  QString FThreadName = QStringLiteral("BackgroundJob");
  // Owner's thread only.
  quint64 FNewest = 0;
  bool FBusy = false;
};

Q_DECLARE_METATYPE(TJobOutcome)
