#include "transfer/ULobWriteQueue.h"

#include "base/UException.h"

#include <algorithm>
#include <exception>

namespace {

// A quarter of the bound lets the reader fill the rest while the writer
// works; the cap keeps a large bound from holding files back for long.
constexpr qint64 MaxWakeBytes = 512 * 1024;

}  // namespace

TLobWriteQueue::TLobWriteQueue(TWrite write, qint64 maxBytes)
    : FWrite(std::move(write)), FMaxBytes(maxBytes),
      FWakeBytes(std::max<qint64>(1, std::min(maxBytes / 4, MaxWakeBytes))), FThread([this] { Run(); }) {}

TLobWriteQueue::~TLobWriteQueue() {
  {
    std::lock_guard lock(FLock);
    FEnd = true;
  }
  FWork.notify_all();
  FThread.join();
}

void TLobWriteQueue::Push(TLobFileJob job) {
  const qint64 size = job.Data.size();
  {
    std::unique_lock lock(FLock);
    if (FInFlight != 0 && FInFlight + size > FMaxBytes) {
      // Full: wait until the writer has emptied half of it, so that the two
      // threads do not wake each other for every file.
      WakeWriter();
      ++FWaiters;
      FRoom.wait(lock, [&] { return FInFlight == 0 || (FInFlight + size <= FMaxBytes && HalfEmpty()); });
      --FWaiters;
    }
    FInFlight += size;
    if (FInFlight > FPeak) FPeak = FInFlight;
    ++FPushed;
    FJobs.push_back(std::move(job));
    // A writer that is busy finds the job when it looks again; one that
    // sleeps is woken once enough has gathered.
    if (FInFlight >= FWakeBytes || FJobs.size() >= WakeJobs) WakeWriter();
  }
}

void TLobWriteQueue::WakeWriter() {
  if (!FWriterAsleep || FJobs.empty()) return;
  // Once: the writer empties the queue before it sleeps again.
  FWriterAsleep = false;
  FWork.notify_one();
}

void TLobWriteQueue::Drain() {
  std::unique_lock lock(FLock);
  WakeWriter();
  ++FWaiters;
  FRoom.wait(lock, [&] { return FDone == FPushed; });
  --FWaiters;
}

std::vector<TLobFileFailure> TLobWriteQueue::TakeFailures() {
  if (!FHasFailures.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(FLock);
  FHasFailures.store(false, std::memory_order_relaxed);
  std::vector<TLobFileFailure> failures;
  failures.swap(FFailures);
  return failures;
}

qint64 TLobWriteQueue::PeakBytes() const {
  std::lock_guard lock(FLock);
  return FPeak;
}

void TLobWriteQueue::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FWriterAsleep = true;
    FWork.wait(lock, [&] { return FEnd || !FJobs.empty(); });
    FWriterAsleep = false;
    if (FJobs.empty()) return;  // the end, and nothing left to write
    // The job stays at the front (its bytes counted) until it is written.
    const TLobFileJob& job = FJobs.front();
    lock.unlock();
    QString error;
    bool failed = false;
    try {
      FWrite(job);
    } catch (const std::exception& e) {
      failed = true;
      error = ErrorMessage(e);
    } catch (...) {
      failed = true;
      error = QStringLiteral("Unknown error while writing the file \"%1\"").arg(job.Target);
    }
    lock.lock();
    if (failed) {
      FFailures.push_back({job.Serial, error});
      FHasFailures.store(true, std::memory_order_release);
    }
    FInFlight -= job.Data.size();
    FJobs.pop_front();
    ++FDone;
    if (FWaiters > 0 && (HalfEmpty() || FDone == FPushed)) FRoom.notify_all();
  }
}
