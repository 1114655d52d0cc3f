#include "tasks/USessionExecutor.h"

#include "base/UException.h"
#include "base/UExceptionStat.h"
#include "base/ULogger.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/ULobConverter.h"

bool TSessionExecutor::RunConverter(TLobConverter& converter, const QString& logPrefix, const QString& reportMessage) {
  // Whatever way the run ends, a graphical run shows the errors it logged.
  struct TReport {
    const QString& Message;
    const std::function<void(const QString&)>& Report;
    ~TReport() {
      if (Report)
        Report(Message);
      else
        TExceptionStat::ReportIfErrors(Message);
    }
  } report{reportMessage, ErrorReport};

  if (!Outputer) throw EInvalidCast();
  Outputer->SetStatus(converter.Status());
  Outputer->Bind();
  try {
    converter.Convert();
    return true;
  } catch (const std::exception& e) {
    // Not only our own errors: a failed allocation or a broken invariant in
    // a library ends this run with its text, not the whole program.
    const QString message = ErrorMessage(e);
    Outputer->WriteLine(message);
    TLog::GetGlobalLogger()->Error(logPrefix + message);
    return false;
  }
}
