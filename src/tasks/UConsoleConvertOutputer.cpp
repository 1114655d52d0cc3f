/*
 * Shows a headless conversion's progress and messages on standard error. WriteConsoleError prints
 * each message as one line, first erasing a progress line if one is shown. TConsoleConvertOutputer
 * logs like its base and repeats its lines on standard error. When standard error is a terminal,
 * it also redraws a one-line count at most once every RedrawIntervalMs during the run.
 */
#include "tasks/UConsoleConvertOutputer.h"

#include "transfer/UProgressMonitor.h"

#include <cstdio>

#include <unistd.h>

namespace {

// Whether a progress line is on display (standard error is process-wide).
bool ProgressOnScreen = false;

void EraseProgress() {
  if (!ProgressOnScreen) return;
  // A carriage return followed by the terminal's erase-to-end-of-line sequence clears the progress
  // line in place.
  std::fputs("\r\x1b[K", stderr);
  ProgressOnScreen = false;
}

constexpr double RedrawIntervalMs = 200;

}  // namespace

bool StdErrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void WriteConsoleError(const QString& text) {
  QString line = text;
  // "\r\n" is replaced first, so a two-character line break becomes one blank rather than two.
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  EraseProgress();
  std::fputs(("corvalen: " + line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

TConsoleConvertOutputer::TConsoleConvertOutputer() : FShowProgress(StdErrIsTerminal()) {}

QString TConsoleConvertOutputer::ProgressText(const TConvertStatus& status) {
  // Example: 90 converted and 10 failed out of 400 gives 100 / 400 records, then the elapsed time,
  // the remaining time and failed 10. A negative Total drops the "/ total" part, and a Total of
  // zero skips the estimate.
  const std::int32_t count = status.Converted + status.ErrorCount;
  const double elapsed = status.GetElapsed();
  QString text = QString::number(count);
  if (status.Total >= 0) text += QStringLiteral(" / ") + QString::number(status.Total);
  text += QStringLiteral(" records  elapsed ") + FormatElapsed(elapsed, false);
  if (status.Total > 0)
    text += QStringLiteral("  remaining ") + FormatElapsed(EstimateRemaining(elapsed, count, status.Total), false);
  if (status.ErrorCount > 0) text += QStringLiteral("  failed ") + QString::number(status.ErrorCount);
  return text;
}

void TConsoleConvertOutputer::WriteLine(const QString& text) {
  TLogConvertOutputer::WriteLine(text);
  // While DoFinish writes its summary, lines go to the log only.
  if (!FInSummary) WriteConsoleError(text);
}

void TConsoleConvertOutputer::DoStart(TConvertStatus* sender) {
  TLogConvertOutputer::DoStart(sender);
  FLastDraw = -1;
  DrawProgress(sender, true);
}

void TConsoleConvertOutputer::DoProgress(TConvertStatus* sender) {
  TLogConvertOutputer::DoProgress(sender);
  DrawProgress(sender, false);
}

void TConsoleConvertOutputer::DoFinish(TConvertStatus* sender) {
  DrawProgress(sender, true);
  if (ProgressOnScreen) {
    // Leave the final count on screen.
    std::fputs("\n", stderr);
    std::fflush(stderr);
    ProgressOnScreen = false;
  }
  FInSummary = true;
  // The guard clears FInSummary even when the base DoFinish throws, so later lines reach the
  // console again.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FInSummary};
  TLogConvertOutputer::DoFinish(sender);
}

void TConsoleConvertOutputer::DrawProgress(TConvertStatus* sender, bool force) {
  if (!FShowProgress || !sender) return;
  const double now = TickCount();
  // An FLastDraw of -1 means nothing has been drawn yet; the forced draws at start and finish
  // ignore the interval.
  if (!force && FLastDraw >= 0 && now - FLastDraw < RedrawIntervalMs) return;
  FLastDraw = now;
  std::fputs(("\r\x1b[K" + ProgressText(*sender)).toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  ProgressOnScreen = true;
}
