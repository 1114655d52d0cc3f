/*
 * Runs one headless session. Process stores the parameters, reads the log file name, attaches an
 * error-only console appender to the cmdline logger, then checks that the log file opens for
 * appending before attaching the file appender. It then warns about ignored entries and calls
 * ExecuteCmdLine. Every failure ends up in the exit code through SetExitCode, which never lowers
 * it.
 */
#include "tasks/UCmdLineProcessor.h"

#include "base/UException.h"
#include "base/ULogger.h"
#include "tasks/UCmdLineParameters.h"
#include "tasks/UConsoleConvertOutputer.h"

#include <QFile>

#include <stdexcept>

namespace {

const QString CmdLineLoggerName = QStringLiteral("cmdline");

// Error lines of the run on standard error, without the level tag, so that
// whoever started the program sees why it failed without opening the log.
class TConsoleLogAppender : public TLogAppender {
public:
  TConsoleLogAppender() { SetErrorLevel(); }
  void Append(const QString& text) override {
    QString message = text;
    // A log line tagged like [ERROR] followed by a tab loses everything up to that first tab; a
    // line without a tab is shown whole.
    if (message.startsWith(QLatin1Char('['))) {
      const qsizetype tab = message.indexOf(QLatin1Char('\t'));
      if (tab > 0) message.remove(0, tab + 1);
    }
    WriteConsoleError(message);
  }
};

}  // namespace

TCmdLineProcessor::TCmdLineProcessor() = default;

// The appenders are owned here and destroyed with this object, so they are removed from the logger
// first; the logger itself is not owned.
TCmdLineProcessor::~TCmdLineProcessor() { DetachAppenders(); }

void TCmdLineProcessor::DetachAppenders() {
  if (!Logger) return;
  if (LogAppender) Logger->RemoveAppender(LogAppender.get());
  if (FConsoleAppender) Logger->RemoveAppender(FConsoleAppender.get());
}

QString TCmdLineProcessor::GetParamValue(const TCmdLineParameter& parameter) const {
  if (!TCmdLineParameters::IsRow(parameter))
    throw std::logic_error("The parameter \"" + parameter.Name.toStdString() +
                           "\" is read but is not a row of the parameter table");
  return CmdLineValue(Params, parameter);
}

void TCmdLineProcessor::SetExitCode(TExitCode code) {
  // ecFailed always wins, and ecRecordsFailed replaces only success, so the code never goes down:
  // failed followed by records failed stays 1.
  if (code == ecFailed || (code == ecRecordsFailed && FExitCode == ecSuccess)) FExitCode = code;
}

void TCmdLineProcessor::WarnIgnoredEntries() {
  for (qsizetype i = 0; i < Params.size(); ++i) {
    const QString warning = TCmdLineParameters::IgnoredEntryWarning(Params[i], i + 1);
    if (warning.isEmpty()) continue;
    Logger->Warn(warning);
    WriteConsoleError(warning);
  }
}

bool TCmdLineProcessor::Process(const QStringList& params) {
  if (params.isEmpty()) {
    SetExitCode(ecFailed);
    return false;
  }
  // The appenders are detached first so that a second Process call does not leave the previous
  // ones in the logger when their owners are replaced below.
  DetachAppenders();
  Params = params;
  LogFile = GetParamValue(TCmdLineParameters::LogFile);

  Logger = TLog::GetLogger(CmdLineLoggerName);
  FConsoleAppender = std::make_unique<TConsoleLogAppender>();
  Logger->AddAppender(FConsoleAppender.get());
  LogAppender = std::make_unique<TFileLogAppender>(LogFile);
  LogAppender->SetInfoLevel();

  // A run whose report cannot be written must not run unseen: try the log
  // file before anything else happens.
  if (!LogFile.isEmpty()) {
    QFile file(LogFile);
    // Opening for append creates a missing file and keeps an existing file's contents; the QFile
    // closes it again at the end of this block, before the appender uses it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      WriteConsoleError(QStringLiteral("Cannot write the log file \"%1\": %2").arg(LogFile, file.errorString()));
      SetExitCode(ecFailed);
      return false;
    }
  }
  Logger->AddAppender(LogAppender.get());

  try {
    WarnIgnoredEntries();
    const bool result = ExecuteCmdLine();
    if (!result) SetExitCode(ecFailed);
    return result;
  } catch (const std::exception& e) {
    SetExitCode(ecFailed);
    const QString message = ErrorMessage(e);
    // Logging the error can itself throw when the file appender fails; that second error then goes
    // to standard error instead.
    try {
      Logger->Error(message);
    } catch (const std::exception& again) {
      // The log file itself failed; standard error has had the message.
      TLog::GetGlobalLogger()->Debug(message);
      WriteConsoleError(ErrorMessage(again));
    }
    return false;
  }
}
