#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class TConvertStatus;

// A status event: a callback bound to the object it reports to, or unset.
using TConvertStatusEvent = std::function<void(TConvertStatus*)>;

// The monotonic millisecond clock of conversion runs and their progress
// display. Only differences between two readings mean anything.
double TickCount();

// Replaces the clock (an unset function restores the monotonic one). Lets a
// caller that needs reproducible times, such as a test of the elapsed-time
// texts, drive the clock itself.
void SetTickCountSource(std::function<double()> source);

// Counters, times and the latest error of one conversion run; its four
// events drive the outputs (log lines, progress bar, labels).
class TConvertStatus {
public:
  TConvertStatusEvent OnStart;
  TConvertStatusEvent OnFinish;
  TConvertStatusEvent OnError;
  TConvertStatusEvent OnProgress;
  // A note about the run as a whole rather than one record (files it leaves
  // out, say): one line for the outputs, as failed records are.
  std::function<void(TConvertStatus*, const QString&)> OnNote;
  // How the run goes about its work (which way rows travel, say): a line
  // for the run's log file, not for the screen or standard error.
  std::function<void(TConvertStatus*, const QString&)> OnDetail;

  std::int32_t Total = 0;       // records the run expects; -1 unknown
  std::int32_t Converted = 0;   // records handled without error
  std::int32_t ErrorCount = 0;  // records that failed
  std::int32_t Skipped = 0;     // records left alone (done by an earlier run)
  double StartTime = 0;         // TickCount() at Start
  double EndTime = 0;           // TickCount() at Finish
  QString LastError;            // record description, CR LF, error message

  // Resets the counters and the last error (not Total), takes the start
  // time and raises OnStart.
  void Start();
  // Takes the end time and raises OnFinish.
  void Finish();
  // Milliseconds since StartTime.
  double GetElapsed() const;
  // A run without errors knows its exact total afterwards: Total := Converted
  // when they differ and ErrorCount is 0.
  void AdjustTotal();

  void DoStart();
  void DoFinish();
  void DoError();
  void DoProgress();
  void DoNote(const QString& text);
  void DoDetail(const QString& text);
};
