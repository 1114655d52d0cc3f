/*
 * Holds the clock that times conversion runs, replaceable through SetTickCountSource, and the
 * status's counter resets and event raising. Each event fires only when something is bound to it.
 */
#include "transfer/UConvertStatus.h"

#include <QElapsedTimer>

namespace {

double MonotonicTickCount() {
  QElapsedTimer timer;
  timer.start();
  return double(timer.msecsSinceReference());
}

// A function-local static, empty until SetTickCountSource sets it; TickCount then falls back to
// the monotonic clock.
std::function<double()>& TickSource() {
  static std::function<double()> source;
  return source;
}

void Raise(const TConvertStatusEvent& event, TConvertStatus* status) {
  if (event) event(status);
}

}  // namespace

double TickCount() {
  const auto& source = TickSource();
  return source ? source() : MonotonicTickCount();
}

void SetTickCountSource(std::function<double()> source) { TickSource() = std::move(source); }

void TConvertStatus::Start() {
  Converted = 0;
  ErrorCount = 0;
  Skipped = 0;
  LastError.clear();
  // Counters start at zero, but Total keeps what the converter set, so a progress display can show
  // a share from the first record.
  StartTime = TickCount();
  DoStart();
}

void TConvertStatus::Finish() {
  EndTime = TickCount();
  DoFinish();
}

double TConvertStatus::GetElapsed() const { return TickCount() - StartTime; }

void TConvertStatus::AdjustTotal() {
  // Total -1 (unknown) with Converted 50 and no errors becomes 50; with one error Total stays -1.
  if (Total != Converted && ErrorCount == 0) Total = Converted;
}

void TConvertStatus::DoStart() { Raise(OnStart, this); }
void TConvertStatus::DoFinish() { Raise(OnFinish, this); }
void TConvertStatus::DoError() { Raise(OnError, this); }
void TConvertStatus::DoProgress() { Raise(OnProgress, this); }
void TConvertStatus::DoNote(const QString& text) {
  if (OnNote) OnNote(this, text);
}

void TConvertStatus::DoDetail(const QString& text) {
  if (OnDetail) OnDetail(this, text);
}
