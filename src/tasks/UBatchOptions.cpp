/*
 * Checks and writes a batch script that runs one or more task files headless. Validate requires
 * the three file names and checks each chained task file. SaveBatchFile writes ScriptText's output
 * for ProgramPath into an executable file that only its owner can use, and the logon subclass
 * first stores its logon sections in the session task file. ScriptText quotes every word with
 * ShellQuote, so paths with blanks or quotes reach the program unchanged.
 */
#include "tasks/UBatchOptions.h"

#include "base/UException.h"
#include "base/UMyIniFile.h"
#include "db/UDBLogonOption.h"
#include "session/ULobImportSession.h"
#include "tasks/UCmdLineParameters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool TBatchOptions::Validate() {
  // The names are checked in this order and only the first missing one is reported; the chained
  // files are looked at only once all three names are set.
  if (SessionFile.isEmpty())
    ErrorMessage = QStringLiteral("Please enter sessoin file name.");
  else if (LogFile.isEmpty())
    ErrorMessage = QStringLiteral("Please enter log file name.");
  else if (BatchFile.isEmpty())
    ErrorMessage = QStringLiteral("Please enter batch file name.");
  else {
    for (const QString& file : ThenTaskFiles) {
      const QString suffix = QFileInfo(file).suffix().toLower();
      // A chained file must be an existing regular file with an elt or ilt suffix, in any case;
      // the first file that fails stops the check.
      if (!QFileInfo(file).isFile() || (suffix != QLatin1String("elt") && suffix != QLatin1String("ilt"))) {
        ErrorMessage = QStringLiteral("The task file %1 to run next does not exist or is no task file.").arg(file);
        return false;
      }
      // A chained task gets no logon entries in the script, so it must already hold a SourceDB
      // section.
      if (!TMyIniFile(file).SectionExists(QStringLiteral("SourceDB"))) {
        ErrorMessage = QStringLiteral(
                           "The task file %1 to run next has no logon: make a batch file for it once, "
                           "logged on to its database.")
                           .arg(file);
        return false;
      }
    }
    return true;
  }
  return false;
}

QString TBatchOptions::ShellQuote(const QString& text) {
  QString quoted = text;
  // Example: it's becomes 'it'\''s': the quote closes, an escaped quote follows and a new quote
  // opens, so sh joins the three pieces into one word.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString TBatchOptions::ProgramPath() {
  if (!HeadlessProgram.isEmpty()) return HeadlessProgram;
  return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
}

QString TBatchOptions::ScriptText(const QString& programPath) const {
  const QString program = ShellQuote(programPath) + QLatin1Char(' ');
  const QString log = QLatin1Char(' ') + ShellQuote(TCmdLineParameters::Entry(TCmdLineParameters::LogFile, LogFile));
  QStringList commands;
  // Each task gets one command, and an ilt task whose section names a manifest gets a second one
  // right after it. Example: a.elt, then b.ilt with Manifest=m.csv, gives task=a.elt, then
  // task=b.ilt, then verify=<b's folder>/m.csv task=b.ilt, each with the same logfile entry.
  for (const QString& file : QStringList{SessionFile} + ThenTaskFiles) {
    commands << program + ShellQuote(TCmdLineParameters::Entry(TCmdLineParameters::Task, file)) + log;
    if (QFileInfo(file).suffix().compare(QLatin1String("ilt"), Qt::CaseInsensitive) != 0) continue;
    // Read without loading the task, which would make it a recent task; a
    // relative manifest path is the task file's folder's, as in the import.
    const QString manifest =
        TMyIniFile(file).ReadString(TLobImportSession::SectionName, QStringLiteral("Manifest"), QString());
    if (manifest.isEmpty()) continue;
    const QString path = QFileInfo(file).absoluteDir().absoluteFilePath(manifest);
    commands << program + ShellQuote(TCmdLineParameters::Entry(TCmdLineParameters::Verify, path)) + QLatin1Char(' ') +
                    ShellQuote(TCmdLineParameters::Entry(TCmdLineParameters::Task, file)) + log;
  }
  // exec: the script's exit status is the last program's, and no shell
  // stays behind a scheduled run; set -e ends it at the first step that
  // fails, with that step's status.
  QString text = QStringLiteral("#!/bin/sh\n");
  // With a single command there is nothing to chain, so set -e is left out; the last command is
  // always written separately below, behind exec.
  if (commands.size() > 1) text += QStringLiteral("set -e\n");
  for (qsizetype i = 0; i + 1 < commands.size(); ++i) text += commands[i] + QLatin1Char('\n');
  return text + QStringLiteral("exec ") + commands.last() + QLatin1Char('\n');
}

void TBatchOptions::SaveBatchFile() {
  // QSaveFile writes to a temporary file and replaces BatchFile only on commit, so a failed write
  // leaves any earlier script as it was.
  QSaveFile file(BatchFile);
  const QByteArray bytes = ScriptText(ProgramPath()).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EInOutError(QStringLiteral("Unable to write to ") + BatchFile + QStringLiteral(": ") + file.errorString());
  // The permissions are set after the commit, on the file that replaced any earlier one; their
  // result is not checked.
  QFile::setPermissions(BatchFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TLogonBatchOptions::Validate() {
  // Null options are skipped, and the first invalid option's message is passed on unchanged before
  // any file name is checked.
  for (TDBLogonOption* option : {SourceLogonOption, TargetLogonOption}) {
    if (option && !option->Validate()) {
      ErrorMessage = option->ErrorMessage;
      return false;
    }
  }
  return TBatchOptions::Validate();
}

void TLogonBatchOptions::SaveBatchFile() {
  // The logon sections go into the task file before the script is written, so they stay stored
  // even if writing the script then throws.
  if (SourceLogonOption) SourceLogonOption->SaveToIni(SessionFile, QStringLiteral("SourceDB"));
  if (TargetLogonOption) TargetLogonOption->SaveToIni(SessionFile, QStringLiteral("TargetDB"));
  // The sections hold the (encrypted) password: the owner's file alone.
  if (QFile::exists(SessionFile)) QFile::setPermissions(SessionFile, QFile::ReadOwner | QFile::WriteOwner);
  TBatchOptions::SaveBatchFile();
}
