#include "transfer/UProgressMonitor.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half to even, as the elapsed-time texts have always done.
int RoundInt(double value) { return int(std::nearbyint(value)); }

}  // namespace

QString FormatElapsed(double milliseconds, bool withMilliseconds) {
  double d = milliseconds;
  double hours = 0;
  if (d >= 3600000.0) {
    hours = std::floor(d / 3600000.0);
    d -= hours * 3600000.0;
  }
  double minutes = 0;
  if (d >= 60000.0) {
    minutes = std::floor(d / 60000.0);
    d -= minutes * 60000.0;
  }
  if (withMilliseconds) {
    const double seconds = std::floor(d / 1000.0);
    d -= seconds * 1000.0;
    return QString::asprintf("%.2d:%.2d:%.2d.%.3d", RoundInt(hours), RoundInt(minutes), RoundInt(seconds), RoundInt(d));
  }
  return QString::asprintf("%.2d:%.2d:%.2d", RoundInt(hours), RoundInt(minutes), RoundInt(d / 1000.0));
}

double EstimateRemaining(double elapsed, std::int32_t count, std::int32_t total) {
  if (count == 0 || total <= 0) return 0;
  // Past the expected total (an estimate that was too low) nothing is left
  // to wait for; a negative time would only print as nonsense.
  return std::max(0.0, elapsed / (double(count) / double(total)) - elapsed);
}

std::int32_t ProgressStepFor(std::int32_t total, std::int32_t maxStep) {
  std::int64_t step;
  if (total < 100)
    step = 1;
  else if (total < 1000)
    step = 10;
  else if (total < 10000)
    step = 100;
  else
    step = (std::int64_t(total) + 99) / 100;
  if (maxStep > 0 && step > maxStep) step = maxStep;
  return std::int32_t(step);
}
