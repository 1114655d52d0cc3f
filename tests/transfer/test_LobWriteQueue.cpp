// The writer thread's queue on its own: the bound on the bytes in flight,
// the order of the writes and of the failures, and what the end writes.

#include "base/UException.h"
#include "transfer/ULobWriteQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TLobFileJob Job(std::int32_t serial, qint64 size) {
  return TLobFileJob{serial, QStringLiteral("/f"), QStringLiteral("/f/%1").arg(serial), QByteArray(size, 'x')};
}

// Records what the writer thread saw; slow, so that the queue fills.
struct Recorder {
  std::mutex Lock;
  std::vector<std::int32_t> Written;
  qint64 MaxQueuedBytes = 0;
  std::set<std::int32_t> Failing;
  std::chrono::microseconds Delay{0};

  TLobWriteQueue::TWrite Write() {
    return [this](const TLobFileJob& job) {
      std::this_thread::sleep_for(Delay);
      std::lock_guard lock(Lock);
      Written.push_back(job.Serial);
      if (Failing.count(job.Serial)) throw EInOutError(QStringLiteral("cannot write %1").arg(job.Serial));
    };
  }
};

struct BoundCase {
  const char* Label;
  qint64 Bound;
  std::vector<qint64> Sizes;
};

class LobWriteQueueBound : public ::testing::TestWithParam<BoundCase> {};

// A slow writer and a fast reader: the queue fills up to its bound and no
// further, and the files are written in the order they came.
TEST_P(LobWriteQueueBound, BytesInFlightStayWithinTheBoundAndOrderIsKept) {
  const BoundCase& c = GetParam();
  Recorder recorder;
  recorder.Delay = 2ms;
  std::vector<std::int32_t> pushed;
  qint64 peak = 0;
  {
    TLobWriteQueue queue(recorder.Write(), c.Bound);
    for (size_t i = 0; i < c.Sizes.size(); ++i) {
      queue.Push(Job(std::int32_t(i + 1), c.Sizes[i]));
      pushed.push_back(std::int32_t(i + 1));
    }
    queue.Drain();
    peak = queue.PeakBytes();
    EXPECT_TRUE(queue.TakeFailures().empty());
  }
  EXPECT_EQ(recorder.Written, pushed);
  qint64 largest = 0;
  for (qint64 s : c.Sizes) largest = std::max(largest, s);
  EXPECT_LE(peak, std::max(c.Bound, largest));
  // The reader ran ahead of the slow writer: the queue filled to within one
  // value of its bound.
  EXPECT_GE(peak, std::max<qint64>(c.Bound - largest, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, LobWriteQueueBound,
                         ::testing::Values(BoundCase{"EqualValues", 1000, std::vector<qint64>(40, 100)},
                                           BoundCase{"ValuesThatDoNotDivideTheBound", 1000,
                                                     std::vector<qint64>(40, 300)},
                                           BoundCase{"MixedSizes", 1000, {900, 50, 50, 800, 200, 999, 1, 1, 1, 500}},
                                           BoundCase{"ValueLargerThanTheBoundGoesAlone", 100, {60, 60, 250, 60, 60}},
                                           BoundCase{"EmptyValues", 10, {0, 0, 10, 0, 10, 0, 5, 5}}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST(LobWriteQueue, PushWaitsForRoomUntilAJobIsWritten) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> written{0};
  TLobWriteQueue queue(
      [&](const TLobFileJob&) {
        gate.wait();
        ++written;
      },
      100);
  queue.Push(Job(1, 60));
  queue.Push(Job(2, 40));
  auto third = std::async(std::launch::async, [&] { queue.Push(Job(3, 1)); });
  // The writer holds job 1: 100 bytes are in flight and one more does not fit.
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(third.wait_for(10s), std::future_status::ready);
  queue.Drain();
  EXPECT_EQ(written.load(), 3);
  EXPECT_EQ(queue.PeakBytes(), 100);
}

// Failures keep their serials and the order of the jobs, whichever jobs
// fail; each is handed out once.
TEST(LobWriteQueue, FailuresComeInPushOrderOnce) {
  const std::vector<std::set<std::int32_t>> patterns{{1}, {20}, {3, 4, 5}, {2, 9, 10, 17, 20}, {}};
  for (const auto& failing : patterns) {
    Recorder recorder;
    recorder.Failing = failing;
    recorder.Delay = 200us;
    TLobWriteQueue queue(recorder.Write(), 50);
    std::vector<TLobFileFailure> failures;
    for (std::int32_t serial = 1; serial <= 20; ++serial) {
      queue.Push(Job(serial, 10));
      for (auto& f : queue.TakeFailures()) failures.push_back(f);
    }
    queue.Drain();
    for (auto& f : queue.TakeFailures()) failures.push_back(f);
    EXPECT_TRUE(queue.TakeFailures().empty());
    std::vector<std::int32_t> serials;
    for (const auto& f : failures) {
      serials.push_back(f.Serial);
      EXPECT_EQ(f.Message, QStringLiteral("cannot write %1").arg(f.Serial));
    }
    EXPECT_EQ(serials, std::vector<std::int32_t>(failing.begin(), failing.end()));
  }
}

// The writer sleeps until enough has gathered; whoever waits for it wakes
// it, so a few small jobs are still written when the converter drains the
// queue, and a job that needs the whole queue does not wait forever behind
// a sleeping writer.
struct WakeCase {
  const char* Label;
  qint64 Bound;
  std::vector<qint64> Sizes;
  bool Drain;
};

class LobWriteQueueWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(LobWriteQueueWake, WaitingForTheWriterWakesIt) {
  const WakeCase& c = GetParam();
  Recorder recorder;
  TLobWriteQueue queue(recorder.Write(), c.Bound);
  auto run = std::async(std::launch::async, [&] {
    for (size_t i = 0; i < c.Sizes.size(); ++i) queue.Push(Job(std::int32_t(i + 1), c.Sizes[i]));
    if (c.Drain) queue.Drain();
  });
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready) << "the writer was never woken";
  if (!c.Drain) queue.Drain();
  std::lock_guard lock(recorder.Lock);
  EXPECT_EQ(recorder.Written.size(), c.Sizes.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, LobWriteQueueWake,
                         ::testing::Values(WakeCase{"FewSmallJobsThenDrain", 1 << 20, {10, 20, 30}, true},
                                           WakeCase{"OneEmptyJobThenDrain", 1 << 20, {0}, true},
                                           WakeCase{"SmallJobThenOneLargerThanTheBound", 100, {20, 200}, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST(LobWriteQueue, EndWritesWhatIsQueued) {
  Recorder recorder;
  recorder.Delay = 1ms;
  {
    TLobWriteQueue queue(recorder.Write(), 1000);
    for (std::int32_t serial = 1; serial <= 10; ++serial) queue.Push(Job(serial, 10));
  }
  EXPECT_EQ(recorder.Written, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
