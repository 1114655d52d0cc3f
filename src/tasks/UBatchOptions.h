#pragma once

#include <QString>
#include <QStringList>

class TDBLogonOption;

// The three file names of a batch file that runs one task headless, and the
// writing of that file: a POSIX shell script of one command, the program's
// absolute path followed by the entries of the parameters task and logfile
// (named as TCmdLineParameters names them).
//
// A script may chain further task files (a migration: the export from one
// server, then the import by its manifest into another). Each runs only
// when the one before exited with 0, and the script exits with the code of
// the first that did not. An import task that reads a manifest is followed
// by the check of that manifest against the task's target (verify=...
// task=...). Each task file logs on by its own "SourceDB" section.
//
//   TLogonBatchOptions options;
//   options.SessionFile = "/home/ann/orders.elt"; ...
//   if (options.Validate()) options.SaveBatchFile();
class TBatchOptions {
public:
  virtual ~TBatchOptions() = default;

  QString SessionFile;
  QString LogFile;
  QString BatchFile;
  // Task files run after SessionFile, in order.
  QStringList ThenTaskFiles;
  QString ErrorMessage;  // set by a failed Validate

  // The first missing file name (or a chained task file that is missing or
  // has no logon section) sets ErrorMessage and gives false.
  virtual bool Validate();
  // Writes the script (replacing an existing file), executable and readable
  // by its owner only. Failure: EInOutError.
  virtual void SaveBatchFile();

  // The script's text for the program at programPath.
  QString ScriptText(const QString& programPath) const;
  // The program a batch file or scheduled task runs: HeadlessProgram when
  // set, else the running program's absolute path.
  static QString ProgramPath();
  // The headless program, set at the start of a process that is not that
  // program itself (the desktop program): a later run must not open windows.
  static inline QString HeadlessProgram;
  // text as one word for sh, carried exactly: single quotes around it, each
  // single quote inside written as '\''.
  static QString ShellQuote(const QString& text);
};

// Batch options that also store the logon of the run into the task file
// ("SourceDB" and "TargetDB"), where the headless run reads it.
class TLogonBatchOptions : public TBatchOptions {
public:
  TDBLogonOption* SourceLogonOption = nullptr;  // not owned; may be absent
  TDBLogonOption* TargetLogonOption = nullptr;  // not owned; may be absent

  // The logon options first (their own message), then the file names.
  bool Validate() override;
  // The logon sections into the task file (made owner-only), then the script.
  void SaveBatchFile() override;
};
