#include "tasks/UBatchOptions.h"

#include "base/UException.h"
#include "db/UDBLogonOption.h"
#include "tasks/UCmdLineParameters.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool TBatchOptions::Validate() {
  if (SessionFile.isEmpty())
    ErrorMessage = QStringLiteral("Please enter sessoin file name.");
  else if (LogFile.isEmpty())
    ErrorMessage = QStringLiteral("Please enter log file name.");
  else if (BatchFile.isEmpty())
    ErrorMessage = QStringLiteral("Please enter batch file name.");
  else
    return true;
  return false;
}

QString TBatchOptions::ShellQuote(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString TBatchOptions::ProgramPath() {
  if (!HeadlessProgram.isEmpty()) return HeadlessProgram;
  return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
}

QString TBatchOptions::ScriptText(const QString& programPath) const {
  // exec: the script's exit status is the program's, and no shell stays
  // behind a scheduled run.
  return QStringLiteral("#!/bin/sh\nexec ") + ShellQuote(programPath) + QLatin1Char(' ') +
         ShellQuote(TCmdLineParameters::Entry(TCmdLineParameters::Task, SessionFile)) + QLatin1Char(' ') +
         ShellQuote(TCmdLineParameters::Entry(TCmdLineParameters::LogFile, LogFile)) + QLatin1Char('\n');
}

void TBatchOptions::SaveBatchFile() {
  QSaveFile file(BatchFile);
  const QByteArray bytes = ScriptText(ProgramPath()).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EInOutError(QStringLiteral("Unable to write to ") + BatchFile + QStringLiteral(": ") + file.errorString());
  QFile::setPermissions(BatchFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TLogonBatchOptions::Validate() {
  for (TDBLogonOption* option : {SourceLogonOption, TargetLogonOption}) {
    if (option && !option->Validate()) {
      ErrorMessage = option->ErrorMessage;
      return false;
    }
  }
  return TBatchOptions::Validate();
}

void TLogonBatchOptions::SaveBatchFile() {
  if (SourceLogonOption) SourceLogonOption->SaveToIni(SessionFile, QStringLiteral("SourceDB"));
  if (TargetLogonOption) TargetLogonOption->SaveToIni(SessionFile, QStringLiteral("TargetDB"));
  // The sections hold the (encrypted) password: the owner's file alone.
  if (QFile::exists(SessionFile)) QFile::setPermissions(SessionFile, QFile::ReadOwner | QFile::WriteOwner);
  TBatchOptions::SaveBatchFile();
}
