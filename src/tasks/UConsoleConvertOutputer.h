#pragma once

#include "transfer/UConvertOutputer.h"

#include <QString>

// The output of headless task runs: everything the log output writes into
// the command-line log file, and on standard error the lines that report
// failures (failed records, the error that ended a run) plus, when standard
// error is a terminal, a one-line progress (count, total, elapsed,
// remaining) that is redrawn in place. The log file never sees the progress.
class TConsoleConvertOutputer : public TLogConvertOutputer {
public:
  TConsoleConvertOutputer();

  // Appends to the log file, then echoes the line to standard error unless
  // it is the run's summary.
  void WriteLine(const QString& text) override;
  void DoStart(TConvertStatus* sender) override;
  void DoFinish(TConvertStatus* sender) override;
  void DoProgress(TConvertStatus* sender) override;

  // Progress is drawn only on a terminal; a caller may switch it off.
  void SetShowProgress(bool show) { FShowProgress = show; }
  bool GetShowProgress() const { return FShowProgress; }

  // The progress text of a status, for instance
  // "1200 / 5000 records  elapsed 00:00:04  remaining 00:00:12".
  static QString ProgressText(const TConvertStatus& status);

private:
  void DrawProgress(TConvertStatus* sender, bool force);
  bool FShowProgress = false;
  bool FInSummary = false;
  double FLastDraw = -1;
};

// Writes "corvalen: " + text as one line to standard error (line breaks in
// text become blanks), first erasing a progress line that is on display.
void WriteConsoleError(const QString& text);
// True when standard error is a terminal.
bool StdErrIsTerminal();
