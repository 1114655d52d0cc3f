#pragma once

#include "base/UException.h"
#include "transfer/UConvertStatus.h"

#include <QString>

#include <atomic>

#include <cstdint>
#include <exception>
#include <memory>

// An error in a record after which no later record can be trusted (the
// output itself is broken): it ends the run instead of failing the record.
class ERunBroken : public EInOutError {
public:
  using EInOutError::EInOutError;
};

// The record-by-record conversion engine behind every batch LOB operation.
//
// Convert runs Prepare, Start, the loop, Finish and always Close. The loop
// asks HasNext, then ShouldStop, converts one record, updates the counters
// (OnProgress) and steps on with Next.
// A record that fails is counted and described by the concrete converter
// (ErrorCount, HandleError) and the loop goes on, unless the error is an
// ERunBroken; errors that escape a hook end the run and reach the caller
// after Close.
//
// One run at a time, on one thread: the command line's, or a worker of the
// workspace (tasks/TTransferRunner). Stop alone may come from another thread.
class TIterativeConverter {
public:
  TIterativeConverter();
  virtual ~TIterativeConverter();
  TIterativeConverter(const TIterativeConverter&) = delete;
  TIterativeConverter& operator=(const TIterativeConverter&) = delete;

  // Runs one conversion; true when the run ends normally (also after Stop).
  bool Convert();
  // Asks the running conversion to end before its next record; any thread.
  void Stop();
  bool IsStopped() const { return Stopped; }

  TConvertStatus* Status() const { return FStatus.get(); }
  std::int32_t GetLoggedErrorCount() const { return LoggedErrorCount; }

  // Records a failed record: LastError := description, CR LF, the error's
  // message; raises OnError; logs the message on "Global" for the first five
  // errors of a run. The caller increases the status ErrorCount first.
  void HandleError(const QString& description, const std::exception& error);
  void HandleError(const QString& description, const QString& errorMessage);
  // A note of the run as a whole (how values were read, what was left
  // out): on "Global" and in the run's outputs; a detail goes to the log
  // file only.
  void Note(const QString& text);
  void Detail(const QString& text);

  // The most errors of one run written to the log.
  static constexpr std::int32_t MaxLoggedErrors = 5;

protected:
  virtual void Prepare() {}
  virtual void Start();
  virtual void AfterLoop() {}
  virtual void Finish();
  virtual void Close() {}
  virtual bool HasNext() = 0;
  virtual void Next() = 0;
  virtual void ConvertOneRecord() = 0;
  virtual bool IsTotalUnknown();
  // Must set the status Total (-1 when unknown).
  virtual void CalcTotal() = 0;
  // The one-based number of the current record.
  virtual std::int32_t GetRecordNo() = 0;

  // True before a record that must not be converted: a stop was requested,
  // or the record would exceed a known Total.
  bool ShouldStop();
  // After each record: Converted, OnProgress.
  void DoAfterConvertSome();

  std::atomic<bool> Stopped = false;
  std::int32_t LoggedErrorCount = 0;

private:
  void RunLoop();

  std::unique_ptr<TConvertStatus> FStatus;
};
