/*
 * Keeps at most one error-level memory appender on the global logger, from Start to Stop; repeated
 * Start or Stop calls do nothing.
 */
#include "base/UExceptionStat.h"

#include "base/ULogger.h"

#include <memory>

namespace {

std::unique_ptr<TMemoryLogAppender>& StatLog() {
  static std::unique_ptr<TMemoryLogAppender> log;
  return log;
}

}  // namespace

void TExceptionStat::Start() {
  if (StatLog()) return;
  StatLog() = std::make_unique<TMemoryLogAppender>();
  StatLog()->SetErrorLevel();
  StatLog()->SetMaxSize(1024);
  TLog::GetGlobalLogger()->AddAppender(StatLog().get());
}

void TExceptionStat::Stop() {
  if (!StatLog()) return;
  // The appender is removed from the logger before it is destroyed, so the logger never holds a
  // pointer to a freed appender.
  TLog::GetGlobalLogger()->RemoveAppender(StatLog().get());
  StatLog().reset();
}

bool TExceptionStat::IsStarted() { return StatLog() != nullptr; }

bool TExceptionStat::HasErrors() { return StatLog() && !StatLog()->GetText().isEmpty(); }

void TExceptionStat::Clear() {
  if (StatLog()) StatLog()->Clear();
}

void TExceptionStat::ReportIfErrors(const QString& message) {
  if (!HasErrors()) return;
  if (ShowReport) ShowReport(message);
  Clear();
}
