#include "tasks/ULobCmdLineProcessor.h"

#include "base/UTextRule.h"
#include "db/UDBObjectFactory.h"
#include "base/UException.h"
#include "base/ULogger.h"
#include "base/UMyIniFile.h"
#include "db/UDBLogon.h"
#include "db/UUniSqlExecutor.h"
#include "tasks/UCmdLineParameters.h"
#include "tasks/UConsoleConvertOutputer.h"
#include "tasks/USessionExecutor.h"
#include "tasks/USessionObjectFactory.h"
#include "session/UTaskSession.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/UConvertStatus.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString SourceDBSection = QStringLiteral("SourceDB");

// Every line followed by CR LF.
QString LinesText(const QString& text) {
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QString result;
  for (const QString& line : lines) result += line + QStringLiteral("\r\n");
  return result;
}

}  // namespace

bool TLobCmdLineProcessor::ExecuteCmdLine() {
  TaskFile = GetParamValue(TCmdLineParameters::Task);
  const bool logged = LogonSourceDB();
  // The log has its say about a failed logon; a logon that merely did not
  // connect leaves it silent, so at least the terminal learns why nothing ran.
  if (!logged && DBObjectFactory && DBObjectFactory->GetLogon() && !DBObjectFactory->GetLogon()->IsConnected() &&
      !FLogonReported)
    WriteConsoleError(QStringLiteral("The logon did not succeed; nothing was run."));
  if (logged) {
    if (!TaskFile.isEmpty()) {
      RunTask();
    } else {
      SqlFile = GetParamValue(TCmdLineParameters::Sql);
      if (!SqlFile.isEmpty()) RunSqlFile();
    }
  }
  return logged;
}

bool TLobCmdLineProcessor::LogonSourceDB() {
  if (!DBObjectFactory || !DBObjectFactory->GetLogon()) return false;
  try {
    if (TCmdLineParameters::HasLogonKey(Params)) return DBObjectFactory->GetLogon()->LogonFromCmdLine(Params);
    if (!TaskFile.isEmpty()) {
      const QString path = QFileInfo(TaskFile).absoluteFilePath();
      if (TMyIniFile(path).SectionExists(SourceDBSection))
        return DBObjectFactory->GetLogon()->LogonFromIni(path, SourceDBSection);
    }
    FLogonReported = true;
    Logger->Error(QStringLiteral("Can not logon Source DB, no cmd params, no ini values."));
    return false;
  } catch (const std::exception& e) {
    FLogonReported = true;
    Logger->Error(QStringLiteral("Exception on logon."));
    Logger->Error(ErrorMessage(e));
    return false;
  }
}

void TLobCmdLineProcessor::RunTask() {
  if (!QFileInfo(TaskFile).isFile()) {
    Logger->Error(QStringLiteral("task file: ") + TaskFile + QStringLiteral(" not exists."));
    SetExitCode(ecFailed);
    return;
  }
  Logger->Info(TaskFile);
  if (!SessionFactory || !SessionFactory->IsTaskFile(TaskFile)) {
    Logger->Error(QStringLiteral("invalid task file."));
    SetExitCode(ecFailed);
    return;
  }
  try {
    const std::unique_ptr<TTaskSession> session = SessionFactory->CreateSession(TaskFile);
    const std::unique_ptr<TConvertOutputer> outputer = SessionFactory->CreateOutputer(TaskFile, LogFile);
    const std::unique_ptr<TSessionExecutor> executor = SessionFactory->CreateExecutor(TaskFile);
    if (!executor) throw Exception(QStringLiteral("No executor for the task file ") + TaskFile);
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    if (!executor->Execute())
      SetExitCode(ecFailed);
    else if (executor->GetStatus() && executor->GetStatus()->ErrorCount > 0)
      SetExitCode(ecRecordsFailed);
  } catch (const std::exception& e) {
    SetExitCode(ecFailed);
    Logger->Error(QStringLiteral("Exception on Execute Task."));
    Logger->Error(ErrorMessage(e));
  }
}

void TLobCmdLineProcessor::RunSqlFile() {
  Logger->Info(QStringLiteral("start execute sql."));
  {
    const std::unique_ptr<TUniSqlExecutor> executor =
        TDBObjectFactory::CreateSqlExecutor(DBObjectFactory->GetConnection());
    try {
      QFile file(SqlFile);
      if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(SqlFile, file.errorString()));
      const QString text = DecodeText(file.readAll()).Text;
      Logger->Info(LinesText(text));
      if (!executor->Execute(text)) {
        SetExitCode(ecFailed);
        Logger->Error(QStringLiteral("Exception on execute sql: ") + QStringLiteral("the script did not complete."));
      }
    } catch (const std::exception& e) {
      SetExitCode(ecFailed);
      Logger->Error(QStringLiteral("Exception on execute sql: ") + ErrorMessage(e));
    }
  }
  Logger->Info(QStringLiteral("end execute sql."));
}
