/*
 * Runs the program's command-line work on a source database: a manifest check, a task file, or an
 * SQL script. The database is logged on from command-line keys or from a task file's SourceDB
 * section. ExecuteCmdLine chooses: verify first, otherwise logon and then RunTask or RunSqlFile.
 * RunTask builds the session from the factory, applies overrides through ApplyExportParams,
 * refuses tasks with problems and runs an executor with an outputer. Failures reach the exit code
 * through SetExitCode and the Logger; FLogonReported records whether a logon failure was already
 * logged.
 */
#include "tasks/ULobCmdLineProcessor.h"

#include "base/UTextRule.h"
#include "db/UConnectionSecurity.h"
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
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "session/UTaskProblems.h"
#include "session/UTaskSession.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/UConvertStatus.h"
#include "transfer/UManifestVerifier.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

const QString SourceDBSection = QStringLiteral("SourceDB");

// Every line followed by CR LF.
QString LinesText(const QString& text) {
  // Splits on CR LF, CR or LF. "a\nb\r\n" gives "a", "b" and a trailing empty part; dropping that
  // part makes the result "a\r\nb\r\n", with no extra blank line.
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QString result;
  for (const QString& line : lines) result += line + QStringLiteral("\r\n");
  return result;
}

void PrintLine(const QString& text) {
  // Flushes after each line so results on standard output keep their order with messages on
  // standard error.
  std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
  std::fflush(stdout);
}

}  // namespace

bool TLobCmdLineProcessor::ExecuteCmdLine() {
  TaskFile = GetParamValue(TCmdLineParameters::Task);
  // Verify runs before any logon; RunVerify logs on by itself, and only when it needs the
  // database.
  VerifyFile = GetParamValue(TCmdLineParameters::Verify);
  // With a task, verify checks the target of that import task.
  if (!VerifyFile.isEmpty()) return RunVerify();
  const bool logged = LogonSourceDB();
  // The log has its say about a failed logon; a logon that merely did not
  // connect leaves it silent, so at least the terminal learns why nothing ran.
  if (!logged && DBObjectFactory && DBObjectFactory->GetLogon() && !DBObjectFactory->GetLogon()->IsConnected() &&
      !FLogonReported)
    WriteConsoleError(QStringLiteral("The logon did not succeed; nothing was run."));
  // A task file wins over an SQL file. With neither, a successful logon is all that happens.
  if (logged) {
    if (!TaskFile.isEmpty()) {
      RunTask();
    } else {
      SqlFile = GetParamValue(TCmdLineParameters::Sql);
      if (!SqlFile.isEmpty()) RunSqlFile();
    }
  }
  // The return value is the logon's outcome; a task or script that fails reports through the exit
  // code instead.
  return logged;
}

// Command-line logon keys take precedence over a SourceDB section in the task file. Each path that
// logs a reason sets FLogonReported. A plain false from the logon methods does not set it, which
// is why ExecuteCmdLine adds its own console line.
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
  // Each check that fails logs the reason and sets ecFailed, then returns without throwing.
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
    // The pointers are destroyed in reverse order, so the executor goes before the outputer and
    // session it points at, on a throw as well.
    const std::unique_ptr<TTaskSession> session = SessionFactory->CreateSession(TaskFile);
    if (!ApplyExportParams(*session)) {
      SetExitCode(ecFailed);
      return;
    }
    // A task that cannot run is refused before it starts, each problem on a
    // line of its own.
    const QList<TTaskProblem> problems = TTaskProblems::Of(*session);
    if (!problems.isEmpty()) {
      for (const TTaskProblem& problem : problems) Logger->Error(problem.Line());
      SetExitCode(ecFailed);
      return;
    }
    const std::unique_ptr<TConvertOutputer> outputer = SessionFactory->CreateOutputer(TaskFile, LogFile);
    const std::unique_ptr<TSessionExecutor> executor = SessionFactory->CreateExecutor(TaskFile);
    if (!executor) throw Exception(QStringLiteral("No executor for the task file ") + TaskFile);
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    // A failed run gives ecFailed. A run that finished but counted failed records gives
    // ecRecordsFailed.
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
    // DBObjectFactory is used unchecked because ExecuteCmdLine calls this only after LogonSourceDB
    // succeeded, and that needs the factory.
    const std::unique_ptr<TUniSqlExecutor> executor =
        TDBObjectFactory::CreateSqlExecutor(DBObjectFactory->GetConnection());
    try {
      QFile file(SqlFile);
      if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(SqlFile, file.errorString()));
      // DecodeText chooses the text's encoding from the raw bytes. The script is logged with CR LF
      // line ends before it runs.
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

bool TLobCmdLineProcessor::ApplyExportParams(TTaskSession& session) {
  auto invalid = [&](const QString& name, const QString& value, const QString& expected) {
    Logger->Error(QStringLiteral("The parameter %1=%2 is not valid: %3").arg(name, value, expected));
    return false;
  };
  const QString piece = GetParamValue(TCmdLineParameters::PieceBytes);
  // -1 means the parameter was not given; 0 is accepted and, as the error text says, means no
  // pieces.
  qint64 pieceBytes = -1;
  if (!piece.isEmpty()) {
    bool ok = false;
    pieceBytes = piece.toLongLong(&ok);
    if (!ok || pieceBytes < 0)
      return invalid(TCmdLineParameters::PieceBytes.Name, piece, QStringLiteral("a number of bytes, 0 for none"));
  }
  // An import session takes the piece size, batch limits, manifest and key map. The manifest path
  // is made absolute against the current folder.
  if (auto* import = dynamic_cast<TLobImportSession*>(&session)) {
    if (pieceBytes >= 0) import->PieceBytes = pieceBytes;
    // What the manifest and key map must be is a rule of the task, checked
    // with the task's other settings.
    const QString rows = GetParamValue(TCmdLineParameters::BatchRows);
    if (!rows.isEmpty()) {
      bool ok = false;
      const int n = rows.toInt(&ok);
      if (!ok || n < 1)
        return invalid(TCmdLineParameters::BatchRows.Name, rows, QStringLiteral("a number of files, at least 1"));
      import->BatchRows = n;
    }
    const QString bytes = GetParamValue(TCmdLineParameters::BatchBytes);
    if (!bytes.isEmpty()) {
      bool ok = false;
      const qint64 n = bytes.toLongLong(&ok);
      if (!ok || n < 1)
        return invalid(TCmdLineParameters::BatchBytes.Name, bytes, QStringLiteral("a number of bytes, at least 1"));
      import->BatchBytes = n;
    }
    const QString from = GetParamValue(TCmdLineParameters::FromManifest);
    if (!from.isEmpty()) import->Manifest = QFileInfo(from).absoluteFilePath();
    const QString keyMap = GetParamValue(TCmdLineParameters::KeyMap);
    if (!keyMap.isEmpty()) import->KeyMap = keyMap;
    return true;
  }
  // A session that is neither an import nor an export ignores these parameters and runs as it is.
  auto* task = dynamic_cast<TLobExportSession*>(&session);
  if (!task) return true;
  // An export refuses any import-only parameter instead of ignoring it.
  for (const TCmdLineParameter* importOnly : {&TCmdLineParameters::FromManifest, &TCmdLineParameters::KeyMap,
                                              &TCmdLineParameters::BatchRows, &TCmdLineParameters::BatchBytes})
    if (!GetParamValue(*importOnly).isEmpty())
      return invalid(importOnly->Name, GetParamValue(*importOnly), QStringLiteral("it is for an import task"));
  if (pieceBytes >= 0) task->PieceBytes = pieceBytes;
  const QString manifest = GetParamValue(TCmdLineParameters::Manifest).toLower();
  // The value was lowercased above, so "YES" and "yes" parse alike.
  if (!manifest.isEmpty() && !TConnectionSecurity::ParseBool(manifest, task->Manifest))
    return invalid(TCmdLineParameters::Manifest.Name, manifest, QStringLiteral("yes or no"));
  const QString resume = GetParamValue(TCmdLineParameters::Resume).toLower();
  // no, off or 0 turn resuming off. yes, on, size or 1 resume by file size. thorough or 2 resume
  // by SHA-256, as the error text says.
  if (!resume.isEmpty()) {
    if (resume == QLatin1String("no") || resume == QLatin1String("off") || resume == QLatin1String("0"))
      task->Resume = TExportResume::Off;
    else if (resume == QLatin1String("yes") || resume == QLatin1String("on") || resume == QLatin1String("size") ||
             resume == QLatin1String("1"))
      task->Resume = TExportResume::Size;
    else if (resume == QLatin1String("thorough") || resume == QLatin1String("2"))
      task->Resume = TExportResume::Thorough;
    else
      return invalid(TCmdLineParameters::Resume.Name, resume,
                     QStringLiteral("no, yes (by size) or thorough (by SHA-256)"));
  }
  return true;
}

// Returns false only when the task file is unusable or the logon fails. A verify that ran, or
// threw, returns true and reports through the exit code.
bool TLobCmdLineProcessor::RunVerify() {
  TDAConnection* connection = nullptr;
  TDBDictionary* dictionary = nullptr;
  // An import task names the target: its table, LOB column, key map and
  // (without logon parameters) its logon.
  std::unique_ptr<TTaskSession> task;
  const TLobImportSession* import = nullptr;
  if (!TaskFile.isEmpty()) {
    // The short-circuit order matters: a session is created only for an existing task file, and
    // the cast is tried only on a created session.
    if (!QFileInfo(TaskFile).isFile() || !SessionFactory || !SessionFactory->IsTaskFile(TaskFile) ||
        !(task = SessionFactory->CreateSession(TaskFile)) ||
        !(import = dynamic_cast<const TLobImportSession*>(task.get()))) {
      Logger->Error(QStringLiteral("verify with task= needs an import task (.ilt) file: ") + TaskFile);
      SetExitCode(ecFailed);
      return false;
    }
  }
  // Without an import task and without logon keys, the manifest is checked by its files alone, and
  // connection stays null.
  if (import || TCmdLineParameters::HasLogonKey(Params)) {
    if (!LogonSourceDB()) {
      if (!FLogonReported) WriteConsoleError(QStringLiteral("The logon did not succeed; nothing was checked."));
      return false;
    }
    connection = DBObjectFactory->GetConnection();
    dictionary = DBObjectFactory->GetDictionary();
  }
  Logger->Info(QStringLiteral("Verify ") + VerifyFile);
  try {
    TManifestVerifier verifier(QFileInfo(VerifyFile).absoluteFilePath(), connection, dictionary);
    if (import) {
      verifier.TargetSchema = import->Schema;
      verifier.TargetTable = import->Table;
      verifier.TargetLobColumn = import->LobField;
      verifier.KeyMap = import->KeyMap;
    }
    const QString table = GetParamValue(TCmdLineParameters::Table);
    // A table= parameter overrides the task's target. Without an import task, the LOB column is
    // cleared as well.
    if (!table.isEmpty()) {
      TManifestVerifier::SplitTableName(table, verifier.TargetSchema, verifier.TargetTable);
      if (!import) verifier.TargetLobColumn.clear();
    }
    const QString keyMap = GetParamValue(TCmdLineParameters::KeyMap);
    if (!keyMap.isEmpty()) verifier.KeyMap = keyMap;
    // A target checked by its files alone would pass unseen.
    if (!verifier.TargetTable.isEmpty() && !connection)
      throw Exception(QStringLiteral("Checking the rows of table %1 needs a logon to its database: give the logon "
                                     "parameters")
                          .arg(verifier.TargetTable));
    if (!verifier.TargetTable.isEmpty())
      Logger->Info(QStringLiteral("Rows are checked in %1")
                       .arg(verifier.TargetSchema.isEmpty()
                                ? verifier.TargetTable
                                : verifier.TargetSchema + QLatin1Char('.') + verifier.TargetTable));
    // Each difference goes to standard output as one line, its CR LF turned into ": ", and to the
    // log in full.
    verifier.OnDifference = [&](const TManifestDifference& difference) {
      const QString text = difference.Text(verifier.KeyColumns());
      PrintLine(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(": ")));
      Logger->Info(text);
    };
    verifier.OnNote = [&](const QString& text) {
      PrintLine(text);
      Logger->Info(text);
    };
    // same is false when any difference was found, which sets ecRecordsFailed. The unchecked-rows
    // note and the summary are printed in either case.
    const bool same = verifier.Run();
    if (!verifier.RowsNotChecked().isEmpty()) {
      PrintLine(verifier.RowsNotChecked());
      Logger->Info(verifier.RowsNotChecked());
    }
    PrintLine(verifier.Summary());
    Logger->Info(verifier.Summary());
    if (!same) SetExitCode(ecRecordsFailed);
    return true;
  } catch (const std::exception& e) {
    SetExitCode(ecFailed);
    Logger->Error(QStringLiteral("Exception on verify: ") + ErrorMessage(e));
    return true;
  }
}
