#pragma once

#include <QString>

#include <cstdint>

// "hh:mm:ss.zzz" (with milliseconds) or "hh:mm:ss" of a duration in
// milliseconds. Hours are not wrapped at 24; without milliseconds the seconds
// are rounded (ties to even), so 59,500 ms reads 00:00:60.
QString FormatElapsed(double milliseconds, bool withMilliseconds);

// Milliseconds still to go when count of total records took elapsed
// milliseconds; 0 when nothing is done yet or the total is unknown.
double EstimateRemaining(double elapsed, std::int32_t count, std::int32_t total);

// How many records pass between two progress updates for an expected total:
// 1 below 100, 10 below 1,000, 100 below 10,000, otherwise 1 % of the total
// rounded up, never more than maxStep (a cap of 0 or less means no cap).
std::int32_t ProgressStepFor(std::int32_t total, std::int32_t maxStep);

// The display side of a conversion's progress: throttled updates, percentage,
// elapsed and remaining time. Descendants draw it on a particular surface.
class TProgressMonitor {
public:
  virtual ~TProgressMonitor() = default;

  double StartTime = 0;                          // TickCount() at the run's start
  std::int32_t Step = 1;                         // updates only for multiples of Step
  QString UnitName = QStringLiteral("records");  // what is counted

  virtual void SetMax(std::int32_t total) = 0;
  virtual void Progress(std::int32_t count) = 0;
  virtual void Complete(std::int32_t count) = 0;
  virtual void Reset() = 0;
  virtual void SetNotice(const QString& text) = 0;
  virtual void SetStatusText(const QString& text) = 0;

  // Step := value, or 1 for 0.
  void SetStep(std::int32_t value) { Step = value == 0 ? 1 : value; }
};
