#pragma once

#include "base/UCmdLineParameter.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBObjectFactory;
class TFileLogAppender;
class TLogAppender;
class TLogger;
class TSessionObjectFactory;

// The headless run: reads name=value parameters, logs on the "cmdline"
// logger into the file named by "logfile" (error lines also to standard
// error), and runs what the parameters ask for (ExecuteCmdLine).
//
//   TLobCmdLineProcessor processor;
//   processor.SetDBObjectFactory(factory);
//   processor.SetSessionObjectFactory(&sessionFactory);
//   processor.Process(arguments.mid(1));  // the parameters, program path left out
//   return processor.ExitCode();
//
// Parameters: the name is the text before the first "=", matched exactly
// but in any case; the value is the rest, trimmed of blanks and control
// characters; the first occurrence of a name counts. The names are the rows
// of TCmdLineParameters. Entries without "=" and unknown names are ignored,
// as scripts may rely on that, but never silently: each gets a warning in
// the log and on standard error, with the known name it is nearest to
// (TCmdLineParameters::IgnoredEntryWarning).
class TCmdLineProcessor {
public:
  // What a headless run tells its caller through the process exit code.
  enum TExitCode : int {
    ecSuccess = 0,        // did its job without errors
    ecFailed = 1,         // could not do its job
    ecRecordsFailed = 2,  // a task ran to its end but some records failed
  };

  TCmdLineProcessor();
  virtual ~TCmdLineProcessor();
  TCmdLineProcessor(const TCmdLineProcessor&) = delete;
  TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

  // The database object factory, not owned (nothing in the base).
  virtual void SetDBObjectFactory(TDBObjectFactory*) {}
  // Not owned.
  void SetSessionObjectFactory(TSessionObjectFactory* factory) { SessionFactory = factory; }

  // The whole run with the given parameters (the program path left out);
  // false when there are none, when ExecuteCmdLine is false or when an
  // error escaped it.
  bool Process(const QStringList& params);
  // True when the logon succeeded, whatever ran afterwards.
  virtual bool ExecuteCmdLine() { return false; }

  // The exit code of the run (valid after Process).
  int ExitCode() const { return FExitCode; }

  // The parameter's value, under its name or else an alias; empty when
  // absent. Only the rows of TCmdLineParameters are read: any other
  // parameter fails with std::logic_error, so that --help, scripts and
  // masking know every name the run reads.
  QString GetParamValue(const TCmdLineParameter& parameter) const;

  const QStringList& GetParams() const { return Params; }
  const QString& GetLogFile() const { return LogFile; }

protected:
  // Records a failure of the run: the exit code becomes at least code
  // (ecFailed outranks ecRecordsFailed).
  void SetExitCode(TExitCode code);

  QStringList Params;
  QString LogFile;
  TSessionObjectFactory* SessionFactory = nullptr;
  TLogger* Logger = nullptr;
  std::unique_ptr<TFileLogAppender> LogAppender;

private:
  void DetachAppenders();
  // Says, for each entry the run ignores, why (log and standard error).
  void WarnIgnoredEntries();
  std::unique_ptr<TLogAppender> FConsoleAppender;
  int FExitCode = ecSuccess;
};
