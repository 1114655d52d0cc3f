/*
 * Drives a record-by-record run through virtual steps. Convert calls Prepare, Start, RunLoop and
 * Finish in that order, then Close. If any step throws, Close still runs before the error is
 * rethrown. Start resets the stop flag and the per-run log counter and asks the subclass for a
 * total. The loop then converts each record and refreshes the status counters. Errors and notes go
 * to the global logger as well as to the status object.
 */
#include "transfer/UIterativeConverter.h"

#include "base/UException.h"
#include "base/ULogger.h"

TIterativeConverter::TIterativeConverter() : FStatus(std::make_unique<TConvertStatus>()) {}

TIterativeConverter::~TIterativeConverter() { Stop(); }

bool TIterativeConverter::Convert() {
  try {
    Prepare();
    Start();
    RunLoop();
    Finish();
  } catch (...) {
    // Close must run, but the error that ended the run is the one the
    // caller needs to see; a second failure while closing is only logged.
    try {
      Close();
    } catch (const std::exception& closeError) {
      TLog::GetGlobalLogger()->Error(ErrorMessage(closeError));
    } catch (...) {
      TLog::GetGlobalLogger()->Error(QStringLiteral("Unknown error while closing a conversion"));
    }
    throw;
  }
  Close();
  return true;
}

void TIterativeConverter::Stop() { Stopped = true; }

void TIterativeConverter::Start() {
  Stopped = false;
  LoggedErrorCount = 0;
  CalcTotal();
  FStatus->Start();
}

void TIterativeConverter::RunLoop() {
  // ShouldStop is checked after HasNext, so a stop request takes effect before the next record,
  // never in the middle of one.
  while (HasNext() && !ShouldStop()) {
    ConvertOneRecord();
    DoAfterConvertSome();
    Next();
  }
  AfterLoop();
}

void TIterativeConverter::Finish() {
  if (!Stopped) FStatus->AdjustTotal();
  FStatus->Finish();
}

bool TIterativeConverter::IsTotalUnknown() { return FStatus->Total == -1; }

bool TIterativeConverter::ShouldStop() {
  if (Stopped) return true;
  // Record numbers are one-based. With a known Total of 10, the loop ends before record 11 even if
  // more rows remain.
  return !IsTotalUnknown() && GetRecordNo() > FStatus->Total;
}

void TIterativeConverter::DoAfterConvertSome() {
  // For example, record 8 with 2 errors and 1 skipped gives 5 converted. A negative result is
  // clamped to 0.
  const std::int32_t converted = GetRecordNo() - FStatus->ErrorCount - FStatus->Skipped;
  FStatus->Converted = converted < 0 ? 0 : converted;
  FStatus->DoProgress();
}

void TIterativeConverter::HandleError(const QString& description, const std::exception& error) {
  HandleError(description, ErrorMessage(error));
}

void TIterativeConverter::HandleError(const QString& description, const QString& errorMessage) {
  FStatus->LastError = description + QStringLiteral("\r\n") + errorMessage;
  FStatus->DoError();
  // Every error updates the status. Only the first MaxLoggedErrors (5) of a run are written to the
  // log.
  if (LoggedErrorCount < MaxLoggedErrors) {
    TLog::GetGlobalLogger()->Error(errorMessage);
    ++LoggedErrorCount;
  }
}

void TIterativeConverter::Note(const QString& text) {
  TLog::GetGlobalLogger()->Info(text);
  FStatus->DoNote(text);
}

void TIterativeConverter::Detail(const QString& text) {
  TLog::GetGlobalLogger()->Info(text);
  FStatus->DoDetail(text);
}
