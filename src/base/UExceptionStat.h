#pragma once

#include <QString>

#include <functional>

// Tells whether an error-level message was logged on "Global" since the last
// look, so that the end of a task run in the graphical workspace can open the
// exception report. The statistics exist only while the workspace runs
// (Start ... Stop); in a headless run they do not, and nothing is reported.
class TExceptionStat {
public:
  TExceptionStat() = delete;

  // Creates the statistics log (threshold error) and registers it on "Global".
  static void Start();
  // Removes it from "Global" and destroys it.
  static void Stop();
  static bool IsStarted();
  // True when the statistics log exists and holds a line.
  static bool HasErrors();
  static void Clear();
  // When HasErrors: shows the exception report with the message (through
  // ShowReport), then clears the statistics.
  static void ReportIfErrors(const QString& message);
  // The exception report, attached by the application object.
  static inline std::function<void(const QString&)> ShowReport;
};
