#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One value on its way to its file: read from the database, not yet in place.
struct TLobFileJob {
  std::int32_t Serial = 0;  // the record's serial, for its error description
  QString Folder;           // folder of the file (exists, or is created by the write)
  QString Target;           // full path of the file
  QByteArray Data;
  QStringList Keys;  // the row's key values, for its manifest line
};

// A job whose write failed, with the error's message.
struct TLobFileFailure {
  std::int32_t Serial = 0;
  QString Message;
};

// Writes files on a thread of its own, so that the per-file work of the
// file system (create, write, close, rename) overlaps the reading of the
// next rows. Jobs are written one at a time in the order they were pushed;
// a failed job is kept with its serial, and failures are handed out in that
// same order, so they can be reported as if each file were written in turn.
//
// The bytes of the jobs pushed and not yet written (the one being written
// included) never exceed the bound given to the constructor: Push waits
// for room. A job larger than the bound waits until the queue is empty and
// then goes alone.
//
// The writer is woken when enough has gathered for it (WakeBytes or
// WakeJobs), or when the other thread waits for it (Drain, a full queue,
// the end), not for each file: a wake-up per small file costs the two
// threads more than writing the file does.
//
// Push, Drain, TakeFailures and the counters belong to one thread (the
// converter's); the write function runs on the writer thread only, and
// never at the same time as code that follows a Drain on the other thread.
class TLobWriteQueue {
public:
  // Writes one job; an exception fails that job only.
  using TWrite = std::function<void(const TLobFileJob&)>;

  TLobWriteQueue(TWrite write, qint64 maxBytes);
  // Writes what is still queued, then ends the thread.
  ~TLobWriteQueue();
  TLobWriteQueue(const TLobWriteQueue&) = delete;
  TLobWriteQueue& operator=(const TLobWriteQueue&) = delete;

  // Queues a job, waiting while its bytes would exceed the bound.
  void Push(TLobFileJob job);
  // Waits until every job pushed so far is written (or has failed).
  void Drain();
  // The failures of the jobs finished so far, in push order; they are
  // handed out once.
  std::vector<TLobFileFailure> TakeFailures();

  qint64 MaxBytes() const { return FMaxBytes; }
  // What wakes a sleeping writer: this many bytes waiting, or this many
  // jobs.
  qint64 WakeBytes() const { return FWakeBytes; }
  static constexpr std::size_t WakeJobs = 64;
  // The most bytes that were ever in flight at one time.
  qint64 PeakBytes() const;

private:
  void Run();
  bool HalfEmpty() const { return FInFlight * 2 <= FMaxBytes; }
  // Under FLock: wakes the writer if it sleeps with work queued.
  void WakeWriter();

  TWrite FWrite;
  const qint64 FMaxBytes;
  const qint64 FWakeBytes;
  mutable std::mutex FLock;
  std::condition_variable FWork;  // a job came, or the end
  std::condition_variable FRoom;  // a job is done
  std::deque<TLobFileJob> FJobs;
  std::vector<TLobFileFailure> FFailures;
  qint64 FInFlight = 0;
  qint64 FPeak = 0;
  std::int64_t FPushed = 0;
  std::int64_t FDone = 0;
  bool FEnd = false;
  bool FWriterAsleep = false;
  int FWaiters = 0;  // threads waiting for a job to be done
  // Set with the first failure not yet taken: the converter asks after
  // every row, and most runs have none.
  std::atomic<bool> FHasFailures{false};
  std::thread FThread;
};
