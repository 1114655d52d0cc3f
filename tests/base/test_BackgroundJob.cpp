// The background job: outcomes on the owner's thread, the newest request
// winning (a waiting one never runs, a running one is cancelled and its
// outcome dropped as stale), cancel reaching a hook, an exception becoming a
// failed outcome, progress of the newest request only, and a destructor that
// waits without delivering.

#include "base/UBackgroundJob.h"
#include "base/UException.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

class BackgroundJob : public ::testing::Test {
protected:
  // Outcomes are delivered by queued calls, which need an application object. One is made per
  // process and kept. argc and argv are static because the application keeps references to them.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_BackgroundJob";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  // Delivers queued calls until the predicate holds (or 10 s pass).
  template <class F>
  static bool Until(F&& done) {
    // processEvents runs the queued deliveries. done is tested once more after the loop, so a
    // delivery made in the last pass still counts.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

TEST_F(BackgroundJob, RunsOffTheOwnersThreadAndDeliversOnIt) {
  TBackgroundJob job;
  // Atomic because the worker thread writes it while the test thread reads it.
  std::atomic<QThread*> workedOn = nullptr;
  QThread* deliveredOn = nullptr;
  std::vector<TJobOutcome> finished;
  QObject::connect(&job, &TBackgroundJob::Finished, [&](const TJobOutcome& o) { finished.push_back(o); });
  // The first callable runs on the worker thread and the second receives the outcome; the ticket
  // identifies this request.
  const quint64 ticket = job.Start([&](const TJobContext&) { workedOn = QThread::currentThread(); },
                                   [&](const TJobOutcome&) { deliveredOn = QThread::currentThread(); });
  // Busy right after Start, before any event is processed.
  EXPECT_TRUE(job.Busy());
  ASSERT_TRUE(Until([&] { return !finished.empty(); }));
  EXPECT_NE(workedOn.load(), QThread::currentThread());
  EXPECT_EQ(deliveredOn, QThread::currentThread());
  EXPECT_EQ(finished[0].Ticket, ticket);
  EXPECT_TRUE(finished[0].Ok());
  EXPECT_FALSE(job.Busy());
}

TEST_F(BackgroundJob, AnExceptionBecomesAFailedOutcomeWithItsMessage) {
  TBackgroundJob job;
  std::optional<TJobOutcome> outcome;
  // The message of the thrown Exception becomes the outcome's Error.
  job.Start([](const TJobContext&) { throw Exception(QStringLiteral("The table is gone")); },
            [&](const TJobOutcome& o) { outcome = o; });
  ASSERT_TRUE(Until([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->Kind, TJobOutcome::TKind::Failed);
  EXPECT_EQ(outcome->Error, QStringLiteral("The table is gone"));
}

// A new request replaces the waiting one and cancels the running one; only
// the newest's outcome arrives.
TEST_F(BackgroundJob, TheNewestRequestWinsAndStaleOutcomesAreDropped) {
  TBackgroundJob job;
  std::promise<void> firstRunning;
  std::atomic<bool> firstSawCancel = false, secondRan = false, thirdRan = false;
  std::vector<quint64> delivered;
  QObject::connect(&job, &TBackgroundJob::Finished, [&](const TJobOutcome& o) { delivered.push_back(o.Ticket); });
  job.Start([&](const TJobContext& context) {
    // Tells the test that the first request is running, so that the next two Starts meet a running
    // request, not a waiting one.
    firstRunning.set_value();
    while (!context.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    firstSawCancel = true;
  });
  firstRunning.get_future().wait();
  // Queued behind the running first request, then replaced by the third before it gets a turn.
  job.Start([&](const TJobContext&) { secondRan = true; });
  const quint64 third = job.Start([&](const TJobContext&) { thirdRan = true; });
  job.Wait();
  EXPECT_TRUE(firstSawCancel);
  EXPECT_FALSE(secondRan) << "a request that waited behind a newer one ran";
  EXPECT_TRUE(thirdRan);
  // Only the third ticket arrives: the first was cancelled and dropped as stale, and the second
  // never ran.
  EXPECT_EQ(delivered, std::vector<quint64>{third});
  EXPECT_FALSE(job.Busy());
}

TEST_F(BackgroundJob, CancelReachesTheHookOfWhatRunsAndEndsAsCancelled) {
  TBackgroundJob job;
  std::promise<void> running;
  std::atomic<bool> released = false;
  std::optional<TJobOutcome> outcome;
  job.Start(
      [&](const TJobContext& context) {
        // The hook stays registered while scope lives; Cancel calls it, and here that releases the
        // loop below.
        const auto scope = context.OnCancel([&] { released = true; });
        running.set_value();
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The work ends with an exception, but because Cancel came first the outcome is Cancelled,
        // not Failed, and it keeps the message.
        throw Exception(QStringLiteral("Operation cancelled"));
      },
      [&](const TJobOutcome& o) { outcome = o; });
  running.get_future().wait();
  job.Cancel();
  ASSERT_TRUE(Until([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->Kind, TJobOutcome::TKind::Cancelled);
  EXPECT_EQ(outcome->Error, QStringLiteral("Operation cancelled"));
}

TEST_F(BackgroundJob, ACancelBeforeTheHookIsSetCallsItAtOnce) {
  TBackgroundJob job;
  std::atomic<bool> hookCalled = false;
  std::promise<void> running, go;
  auto released = go.get_future().share();
  std::optional<TJobOutcome> outcome;
  job.Start(
      [&](const TJobContext& context) {
        running.set_value();
        // The work waits until Cancel has been made, so OnCancel is set on an already cancelled
        // context.
        released.wait();
        const auto scope = context.OnCancel([&] { hookCalled = true; });
      },
      [&](const TJobOutcome& o) { outcome = o; });
  running.get_future().wait();
  job.Cancel();
  go.set_value();
  ASSERT_TRUE(Until([&] { return outcome.has_value(); }));
  // The hook ran when it was set, because the cancel had already happened.
  EXPECT_TRUE(hookCalled);
}

TEST_F(BackgroundJob, ProgressOfTheNewestRequestOnly) {
  TBackgroundJob job;
  std::vector<std::pair<quint64, qint64>> reports;
  QObject::connect(&job, &TBackgroundJob::Progressed,
                   [&](quint64 ticket, qint64 done, qint64, const QString&) { reports.emplace_back(ticket, done); });
  const quint64 first = job.Start([](const TJobContext& context) { context.Progress(1, 2); });
  job.Wait();
  const quint64 second = job.Start([](const TJobContext& context) { context.Progress(2, 2, QStringLiteral("x")); });
  job.Wait();
  // Each report arrives with the ticket of its own request, in the order made.
  EXPECT_EQ(reports, (std::vector<std::pair<quint64, qint64>>{{first, 1}, {second, 2}}));
  // A report of a request that a newer one replaced is not delivered.
  std::promise<void> reported;
  job.Start([&](const TJobContext& context) {
    // This report is made while the request is still the newest, yet it is not delivered once a
    // newer Start replaces the request.
    context.Progress(7, 9);
    reported.set_value();
  });
  reported.get_future().wait();
  job.Start([](const TJobContext&) {});
  job.Wait();
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(BackgroundJob, DestroyingTheJobCancelsAndWaitsWithoutDelivering) {
  std::atomic<bool> ended = false;
  bool delivered = false;
  std::promise<void> running;
  {
    // Built without a detach setting: its destructor cancels the work and waits for it.
    TBackgroundJob job;
    job.Start(
        [&](const TJobContext& context) {
          running.set_value();
          while (!context.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          ended = true;
        },
        [&](const TJobOutcome&) { delivered = true; });
    running.get_future().wait();
  }
  // The work has ended by the time the scope is left, so the destructor waited.
  EXPECT_TRUE(ended);
  // Any outcome still queued would arrive here; none does.
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST_F(BackgroundJob, ForgetDropsTheOutcomeOfWhatRuns) {
  TBackgroundJob job;
  bool delivered = false;
  std::promise<void> running;
  std::atomic<bool> release = false;
  job.Start(
      [&](const TJobContext&) {
        running.set_value();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&](const TJobOutcome&) { delivered = true; });
  running.get_future().wait();
  // Forget drops the outcome without cancelling; the work keeps looping until it is released.
  job.Forget();
  // No longer Busy, although the work still runs.
  EXPECT_FALSE(job.Busy());
  release = true;
  // Wait still waits for the forgotten work to end.
  job.Wait();
  EXPECT_FALSE(delivered);
}

// A detached job's owner goes at once; the work ends alone and delivers
// nothing.
TEST_F(BackgroundJob, ADetachedJobLetsItsOwnerGoWhileTheWorkEnds) {
  // Shared ownership keeps these flags alive for the detached work even if it outlives the scope.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  bool delivered = false;
  std::promise<void> running;
  {
    // Detach: the destructor neither waits for the work nor delivers its outcome.
    TBackgroundJob job(nullptr, TJobEnd::Detach);
    job.Start(
        [&running, ended, release](const TJobContext&) {
          running.set_value();
          while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          *ended = true;
        },
        [&](const TJobOutcome&) { delivered = true; });
    running.get_future().wait();
  }
  // The work is still held in its loop, so the owner went without waiting.
  EXPECT_FALSE(*ended) << "the owner waited for detached work";
  *release = true;
  // Once released, the work ends on its own thread.
  ASSERT_TRUE(Until([&] { return ended->load(); }));
  QCoreApplication::processEvents();
  // Even after events are processed, the detached work delivers nothing.
  EXPECT_FALSE(delivered);
}

}  // namespace
