#include "tasks/ULobCmdLineProcessor.h"
#include "tasks/UBatchOptions.h"
#include "tasks/UCmdLineParameters.h"
#include "base/UExceptionReport.h"
#include "session/ULobExportSession.h"
#include "tasks/ULobExportSessionExecutor.h"
#include "session/ULobImportSession.h"
#include "tasks/ULobImportSessionExecutor.h"
#include "tasks/UConsoleConvertOutputer.h"
#include "tasks/USessionObjectFactory.h"

#include "base/UExceptionStat.h"
#include "db/UDAQuery.h"
#include "db/UDBObjectFactory.h"
#include "transfer/ULobExporter.h"
#include "transfer/ULobObjectFactory.h"
#include "transfer/UMsSqlLobImporter.h"
#include "base/ULogger.h"
#include "transfer/UConvertStatus.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

TEST(CmdLineParams, NamesValuesAndFirstOccurrence) {
  TLobCmdLineProcessor processor;
  // Process without a database factory: nothing can log on, but the
  // parameters are read.
  processor.Process({"noequals", "Task= \t/a/b.elt \r\n", "task=/second.elt", "LOGFILE=", "log file=x", "sql=a=b.sql",
                     "=orphan", "Server=db1"});
  const struct {
    const char* Name;
    const char* Value;
  } cases[] = {
      {"task", "/a/b.elt"},                    // case-insensitive, trimmed of blanks and control characters, first wins
      {"TASK", "/a/b.elt"}, {"logfile", ""},   // present but empty
      {"log file", "x"},                       // blanks inside a name are part of it
      {"sql", "a=b.sql"},                      // the value is everything after the first "="
      {"", "orphan"},       {"noequals", ""},  // an entry without "=" has no name
      {"database", ""},     {"server", "db1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CmdLineValue(processor.GetParams(), c.Name), QString(c.Value)) << c.Name;
  EXPECT_EQ(processor.GetLogFile(), "");
  EXPECT_EQ(processor.GetParamValue(TCmdLineParameters::Task), QStringLiteral("/a/b.elt"));
}

TEST(CmdLineParams, OnlyTheExactNameOfALogonKeyAsksForACommandLineLogon) {
  const struct {
    const char* Param;
    bool Logon;
  } cases[] = {
      {"mssql_server=db1", true},
      {"SERVER=db1", true},
      {"database=docs", true},
      {"mssql_port=1500", true},
      {"auth=server", true},
      {"Password=pw", true},
      // Names that merely contain a logon key's name are not logon keys.
      {"sqlserver=db1", false},
      {"server2=db1", false},
      {"database_file=x", false},
      {"mssql_server", false},
      {"task=a.elt", false},
      {"logfile=server.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TCmdLineParameters::HasLogonKey({c.Param}), c.Logon) << c.Param;
  EXPECT_TRUE(TCmdLineParameters::HasLogonKey({"task=a.elt", "mssql_database=docs"}));
}

TEST(CmdLineParams, AliasesCountWhenTheNameIsMissingOrBlank) {
  const TCmdLineParameter& server = *TCmdLineParameters::Find(QStringLiteral("server"));
  EXPECT_EQ(server.Name, QStringLiteral("mssql_server"));
  EXPECT_EQ(CmdLineValue({"server=alias", "mssql_server=name"}, server), QStringLiteral("name"));
  EXPECT_EQ(CmdLineValue({"mssql_server= ", "Server= alias "}, server), QStringLiteral("alias"));
  EXPECT_EQ(CmdLineValue({"servers=x"}, server), QString());
  EXPECT_EQ(TCmdLineParameters::Find(QStringLiteral("servers")), nullptr);
}

TEST(CmdLineParams, HelpListsEveryRowWithItsAliases) {
  const QString help = TCmdLineParameters::Help(QStringLiteral("corvalen"));
  EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: corvalen [name=value ...]\n")));
  const QStringList lines = help.split(QLatin1Char('\n'));
  for (const TCmdLineParameter& row : TCmdLineParameters::All()) {
    SCOPED_TRACE(row.Name.toStdString());
    const QString start = QStringLiteral("  ") + row.Name + QLatin1Char('=') + row.Placeholder + QLatin1Char(' ');
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    ASSERT_NE(line, lines.end());
    for (const QString& alias : row.Aliases)
      EXPECT_TRUE(line->contains(alias + QLatin1Char('='))) << alias.toStdString();
    // A help text of several lines goes on under its first line.
    const QStringList helpLines = row.Help.split(QLatin1Char('\n'));
    EXPECT_TRUE(line->endsWith(QLatin1Char(' ') + helpLines.first()));
    for (qsizetype i = 1; i < helpLines.size(); ++i) {
      const QString& next = *(line + i);
      EXPECT_EQ(next.trimmed(), helpLines[i]);
      EXPECT_EQ(next.indexOf(helpLines[i]), line->indexOf(helpLines.first()));
    }
  }
}

// The constants the run reads by are taken from the header itself: each
// must be a reference to its own row of the table, named after it, and
// listed by --help. A constant declared another way, or one this test's
// list lacks, fails here; one without a row stops every program at start.
TEST(CmdLineParams, EveryConstantTheRunReadsByIsARowOfTheTable) {
  QFile header(QStringLiteral(CORVALEN_SOURCE_DIR "/src/tasks/UCmdLineParameters.h"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(header.readAll());
  const QRegularExpression declaration(QStringLiteral(R"(static\s+const\s+TCmdLineParameter\s*(&?)\s*(\w+)\s*;)"));
  QStringList declared;
  for (auto it = declaration.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    EXPECT_EQ(match.captured(1), QStringLiteral("&")) << match.captured(2).toStdString() << " is a copy, not its row";
    declared << match.captured(2);
  }
  using P = TCmdLineParameters;
  const std::vector<const TCmdLineParameter*> constants = {
      &P::Task,       &P::Sql,       &P::LogFile,    &P::Verify,       &P::Manifest, &P::Resume,
      &P::PieceBytes, &P::BatchRows, &P::BatchBytes, &P::FromManifest, &P::KeyMap,   &P::Table};
  ASSERT_EQ(declared.size(), qsizetype(constants.size())) << declared.join(QLatin1Char(' ')).toStdString();
  const QString help = P::Help(QStringLiteral("corvalen"));
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const TCmdLineParameter& row = *constants[i];
    SCOPED_TRACE(declared[qsizetype(i)].toStdString());
    EXPECT_TRUE(P::IsRow(row));
    EXPECT_EQ(P::Find(declared[qsizetype(i)]), &row);
    EXPECT_TRUE(
        help.contains(QStringLiteral("\n  ") + row.Name + QLatin1Char('=') + row.Placeholder + QLatin1Char(' ')));
  }
  // The rows --help once left out.
  for (const char* name : {"verify", "manifest", "resume", "piecebytes"}) EXPECT_NE(P::Find(name), nullptr) << name;

  // A parameter that is not a row of the table cannot be read.
  TLobCmdLineProcessor processor;
  processor.Process({"stray=1"});
  const TCmdLineParameter stray{"stray", {}, "N", "not in the table"};
  EXPECT_THROW(processor.GetParamValue(stray), std::logic_error);
  const TCmdLineParameter copy = P::Task;
  EXPECT_THROW(processor.GetParamValue(copy), std::logic_error);
}

// Names and aliases tell the rows apart, in any case; the nearest-name
// hint relies on it.
TEST(CmdLineParams, NamesAndAliasesAreUnique) {
  QStringList seen;
  for (const TCmdLineParameter& row : TCmdLineParameters::All())
    for (const QString& name : QStringList(row.Name) + row.Aliases) {
      EXPECT_FALSE(seen.contains(name, Qt::CaseInsensitive)) << name.toStdString();
      EXPECT_EQ(TCmdLineParameters::Find(name.toUpper()), &row) << name.toStdString();
      seen << name;
    }
}

namespace {

// Standard error of this process, caught in a file while it lives.
class TStdErrCapture {
public:
  TStdErrCapture() : FPath(FDir.filePath(QStringLiteral("stderr"))) {
    std::fflush(stderr);
    FSaved = ::dup(STDERR_FILENO);
    std::FILE* file = std::fopen(QFile::encodeName(FPath).constData(), "w");
    ::dup2(::fileno(file), STDERR_FILENO);
    std::fclose(file);
  }
  ~TStdErrCapture() { Restore(); }
  QString Text() {
    Restore();
    QFile file(FPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }

private:
  void Restore() {
    if (FSaved < 0) return;
    std::fflush(stderr);
    ::dup2(FSaved, STDERR_FILENO);
    ::close(FSaved);
    FSaved = -1;
  }
  QTemporaryDir FDir;
  QString FPath;
  int FSaved = -1;
};

}  // namespace

// Each line is run as the only parameter besides the log file: what it
// sets is read, and what the run ignores is said in the log (a warning)
// and on standard error, word for word. The run goes on either way.
TEST(CmdLineParams, IgnoredEntriesAreNamedInTheLogAndOnStandardError) {
  const struct {
    const char* Line;
    const char* Reads;  // the parameter the line sets, or nullptr
    const char* Value;
    const char* Said;  // empty: nothing
  } cases[] = {
      {"task=/t/a.elt", "task", "/t/a.elt", ""},
      {"TASK=/t/a.elt", "task", "/t/a.elt", ""},
      {"server=db1", "mssql_server", "db1", ""},
      {"MsSql_Server=db1", "mssql_server", "db1", ""},
      {"ReSuMe=yes", "resume", "yes", ""},
      {"Trust_Cert=yes", "mssql_trust_server_certificate", "yes", ""},
      {"resme=yes", "resume", "", "unknown parameter resme is ignored; did you mean resume?"},
      {"manfest=yes", "manifest", "", "unknown parameter manfest is ignored; did you mean manifest?"},
      {"RESUEM=thorough", "resume", "", "unknown parameter RESUEM is ignored; did you mean resume?"},
      {"sever=db1", "mssql_server", "", "unknown parameter sever is ignored; did you mean server?"},
      {"mssql_pasword=pw", "mssql_password", "",
       "unknown parameter mssql_pasword is ignored; did you mean mssql_password?"},
      {"piecebyte=0", "piecebytes", "", "unknown parameter piecebyte is ignored; did you mean piecebytes?"},
      {"xyz=1", nullptr, "", "unknown parameter xyz is ignored"},
      {"sqlserver=db1", "mssql_server", "", "unknown parameter sqlserver is ignored"},
      {"resume", "resume", "", "parameter resume has no \"=\" and is ignored; give resume=no|yes|thorough"},
      {"manifst", "manifest", "", "parameter manifst has no \"=\" and is ignored; did you mean manifest=yes|no?"},
      {"hunter2", nullptr, "", "parameter number 1 has no \"=\" and is ignored"},
      {"=secret", nullptr, "", "parameter number 1 has no name and is ignored"},
      {" ", nullptr, "", ""},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const QString log = dir.filePath(QStringLiteral("%1.log").arg(&c - cases));
    TStdErrCapture capture;
    TLobCmdLineProcessor processor;
    processor.Process({QString::fromUtf8(c.Line), "logfile=" + log});
    const QString errors = capture.Text();
    if (c.Reads) {
      const TCmdLineParameter* row = TCmdLineParameters::Find(QString::fromUtf8(c.Reads));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(processor.GetParamValue(*row), QString::fromUtf8(c.Value));
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString logText = QString::fromLocal8Bit(file.readAll());
    const QString said = QString::fromUtf8(c.Said);
    if (said.isEmpty()) {
      EXPECT_FALSE(logText.contains(QStringLiteral("[warn]"))) << logText.toStdString();
      EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    } else {
      EXPECT_TRUE(logText.contains(QStringLiteral("[warn]\t") + said + QStringLiteral("\r\n")))
          << logText.toStdString();
      EXPECT_EQ(errors, QStringLiteral("corvalen: ") + said + QLatin1Char('\n'));
    }
    // Text that may be a value cut off from its name is never repeated.
    for (const char* value : {"secret", "hunter2"}) {
      EXPECT_FALSE(errors.contains(QLatin1String(value))) << value;
      EXPECT_FALSE(logText.contains(QLatin1String(value))) << value;
    }
  }
}

TEST(CmdLineParams, SecretValuesAreMaskedInReportsAndNothingElse) {
  TCmdLineParameters::RegisterSecrets();
  for (const TCmdLineParameter& row : TCmdLineParameters::All()) {
    for (const QString& name : QStringList(row.Name) + row.Aliases) {
      const QString text = QStringLiteral("corvalen task=a.elt ") + name + QStringLiteral("=v4lue");
      const QString masked = TExceptionReport::MaskPasswords(text);
      EXPECT_EQ(masked.contains(QLatin1String("v4lue")), !row.Secret) << name.toStdString();
    }
  }
  EXPECT_TRUE(TCmdLineParameters::SecretNames().contains(QStringLiteral("mssql_password")));
}

TEST(CmdLineParams, BatchScriptsPassTheTableNames) {
  TBatchOptions options;
  options.SessionFile = QStringLiteral("/t/a b.elt");
  options.LogFile = QStringLiteral("/t/a.log");
  const QString script = options.ScriptText(QStringLiteral("/usr/bin/corvalen"));
  EXPECT_EQ(script, QStringLiteral("#!/bin/sh\nexec '/usr/bin/corvalen' '") + TCmdLineParameters::Task.Name +
                        QStringLiteral("=/t/a b.elt' '") + TCmdLineParameters::LogFile.Name +
                        QStringLiteral("=/t/a.log'\n"));
  // What a script writes, the run reads back.
  const QStringList params = {TCmdLineParameters::Entry(TCmdLineParameters::Task, options.SessionFile),
                              TCmdLineParameters::Entry(TCmdLineParameters::LogFile, options.LogFile)};
  EXPECT_EQ(CmdLineValue(params, TCmdLineParameters::Task), options.SessionFile);
  EXPECT_EQ(CmdLineValue(params, TCmdLineParameters::LogFile), options.LogFile);
}

// A chain: each task line runs when the one before exited with 0 (set -e),
// the last with exec; an import task that reads a manifest is followed by
// its verify, the manifest's relative path read from the task's folder.
TEST(CmdLineParams, ChainedScriptsStopAtTheFirstFailureAndVerifyAnImportByManifest) {
  QTemporaryDir dir;
  const QString exportTask = dir.filePath("a.elt");
  const QString importTask = dir.filePath("b.ilt");
  const QString plainImport = dir.filePath("c.ilt");
  {
    TLobExportSession task;
    task.SaveToFile(exportTask);
    TLobImportSession import;
    import.Manifest = "out/corvalen-manifest.csv";
    import.SaveToFile(importTask);
    TLobImportSession plain;
    plain.SaveToFile(plainImport);
  }
  TBatchOptions options;
  options.SessionFile = exportTask;
  options.ThenTaskFiles = {importTask, plainImport};
  options.LogFile = dir.filePath("m.log");
  options.BatchFile = dir.filePath("m.sh");
  const QString p = "'/usr/bin/corvalen' ";
  const QString log = " 'logfile=" + options.LogFile + "'\n";
  EXPECT_EQ(options.ScriptText("/usr/bin/corvalen"),
            "#!/bin/sh\nset -e\n" + p + "'task=" + exportTask + "'" + log + p + "'task=" + importTask + "'" + log + p +
                "'verify=" + dir.filePath("out/corvalen-manifest.csv") + "' 'task=" + importTask + "'" + log + "exec " +
                p + "'task=" + plainImport + "'" + log);

  // Each task run next logs on by its own section.
  EXPECT_FALSE(options.Validate());
  EXPECT_EQ(options.ErrorMessage, "The task file " + importTask +
                                      " to run next has no logon: make a batch file for it once, logged on to its "
                                      "database.");
  options.ThenTaskFiles = {dir.filePath("missing.ilt")};
  EXPECT_FALSE(options.Validate());
  EXPECT_TRUE(options.ErrorMessage.contains("does not exist")) << options.ErrorMessage.toStdString();
}

TEST(CmdLineParams, ARunThatCannotLogOnFailsWithExitCodeOne) {
  QTemporaryDir dir;
  const QString log = dir.filePath("run.log");
  {
    TLobCmdLineProcessor processor;
    EXPECT_FALSE(processor.Process({"task=" + dir.filePath("t.elt"), "logfile=" + log}));
    EXPECT_EQ(processor.ExitCode(), TCmdLineProcessor::ecFailed);
    EXPECT_EQ(processor.GetTaskFile(), dir.filePath("t.elt"));
  }
  // The log file was opened for the run; no database factory means no logon
  // attempt and no message.
  EXPECT_TRUE(QFile::exists(log));
  TLobCmdLineProcessor none;
  EXPECT_FALSE(none.Process({}));
  EXPECT_EQ(none.ExitCode(), TCmdLineProcessor::ecFailed);
}

TEST(CmdLineParams, TheProcessorDetachesItsAppendersFromCmdline) {
  QTemporaryDir dir;
  const QString log = dir.filePath("a.log");
  {
    TLobCmdLineProcessor processor;
    processor.Process({"logfile=" + log});
    TLog::GetLogger("cmdline")->Info("during");
  }
  TLog::GetLogger("cmdline")->Info("after");
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("[info]\tduring"));
  EXPECT_FALSE(text.contains("after"));
}

TEST(SessionFactory, ChoosesByTheCaseSensitiveExtension) {
  const struct {
    const char* Path;
    const char* Ext;
    bool TaskFile;
  } cases[] = {
      {"/t/orders.elt", ".elt", true},  {"orders.ilt", ".ilt", true}, {"/t/ORDERS.ELT", ".ELT", false},
      {"/t/orders.txt", ".txt", false}, {"/t.elt/orders", "", false}, {"C:\\x.elt\\orders", "", false},
      {"c:orders.elt", ".elt", true},   {"orders", "", false},        {"/t/orders.elt.bak", ".bak", false},
  };
  TMirelleSessionObjectFactory factory;
  for (const auto& c : cases) {
    EXPECT_EQ(TSessionObjectFactory::GetFileExt(c.Path), QString(c.Ext)) << c.Path;
    EXPECT_EQ(factory.IsTaskFile(c.Path), c.TaskFile) << c.Path;
  }
  EXPECT_EQ(factory.CreateExecutor("/t/orders.txt"), nullptr);
  EXPECT_EQ(factory.CreateExecutor("/t/orders.ELT"), nullptr);
  EXPECT_NE(dynamic_cast<TLobExportSessionExecutor*>(factory.CreateExecutor("a.elt").get()), nullptr);
  EXPECT_NE(dynamic_cast<TLobImportSessionExecutor*>(factory.CreateExecutor("a.ilt").get()), nullptr);
}

TEST(SessionFactory, CreatesLoadedTasksAndLogOutputs) {
  QTemporaryDir dir;
  TLobExportSession saved;
  saved.Table = "Orders";
  saved.SaveToFile(dir.filePath("o.elt"));

  TMirelleSessionObjectFactory factory;
  const auto session = factory.CreateSession(dir.filePath("o.elt"));
  auto* exportTask = dynamic_cast<TLobExportSession*>(session.get());
  ASSERT_NE(exportTask, nullptr);
  EXPECT_EQ(exportTask->Table, "Orders");
  EXPECT_EQ(exportTask->FileName, dir.filePath("o.elt"));
  EXPECT_NE(dynamic_cast<TLobImportSession*>(factory.CreateSession(dir.filePath("none.ilt")).get()), nullptr);

  const auto outputer = factory.CreateOutputer(dir.filePath("o.elt"), dir.filePath("run.log"));
  ASSERT_NE(dynamic_cast<TLogConvertOutputer*>(outputer.get()), nullptr);
  EXPECT_EQ(outputer->GetFileName(), dir.filePath("run.log"));
}

// Executors run on the connection and dictionary they are given, and the
// importer is the LOB factory's kind.
TEST(SessionFactory, ExecutorsWorkOnTheFactoriesConnectionAndDictionary) {
  TDBObjectFactory dbFactory(QStringLiteral("Sql Server"));
  TMsSqlLobObjectFactory lobFactory;
  TMirelleSessionObjectFactory factory(&dbFactory, &lobFactory);

  const auto exporter = factory.CreateExecutor("a.elt");
  auto* exportExecutor = dynamic_cast<TLobExportSessionExecutor*>(exporter.get());
  ASSERT_NE(exportExecutor, nullptr);
  EXPECT_EQ(exportExecutor->GetConverter()->DataQuery()->Connection(), dbFactory.GetConnection());
  EXPECT_EQ(exportExecutor->GetConverter()->Dictionary(), dbFactory.GetDictionary());

  const auto importer = factory.CreateExecutor("a.ilt");
  auto* importExecutor = dynamic_cast<TLobImportSessionExecutor*>(importer.get());
  ASSERT_NE(importExecutor, nullptr);
  EXPECT_NE(dynamic_cast<TMsSqlLobImporter*>(importExecutor->GetConverter()), nullptr);
  EXPECT_EQ(importExecutor->GetConverter()->DataQuery()->Connection(), dbFactory.GetConnection());
  EXPECT_EQ(importExecutor->GetConverter()->Dictionary(), dbFactory.GetDictionary());

  EXPECT_EQ(factory.CreateExecutor("a.sql"), nullptr);
}

// A task of the other kind is refused before anything runs.
TEST(SessionExecutor, RefusesATaskOfTheOtherKind) {
  TLobImportSession importTask;
  TLobExportSession exportTask;
  TConsoleConvertOutputer output;
  TLobExportSessionExecutor exporter(TLobObjectFactory::CreateExporter(nullptr));
  exporter.SetOutputer(&output);
  exporter.SetSession(&importTask);
  EXPECT_THROW(exporter.Execute(), EInvalidCast);
  TLobImportSessionExecutor importer(TMsSqlLobObjectFactory().CreateImporter(nullptr));
  importer.SetOutputer(&output);
  importer.SetSession(&exportTask);
  EXPECT_THROW(importer.Execute(), EInvalidCast);
  importer.SetSession(nullptr);
  EXPECT_THROW(importer.Execute(), EInvalidCast);
}

namespace {

// An exporter whose preparation fails with the given error, before any
// database work.
class TFailingExporter : public TLobExporter {
public:
  explicit TFailingExporter(std::function<void()> fail) : FFail(std::move(fail)) {}

protected:
  void Prepare() override { FFail(); }

private:
  std::function<void()> FFail;
};

class TLineRecorder : public TLogConvertOutputer {
public:
  void WriteLine(const QString& text) override { Lines.append(text); }
  QStringList Lines;
};

class SessionExecutorErrors : public ::testing::Test {
protected:
  void SetUp() override { TLog::GetGlobalLogger()->AddAppender(&GlobalLog); }
  void TearDown() override { TLog::GetGlobalLogger()->RemoveAppender(&GlobalLog); }
  TMemoryLogAppender GlobalLog;
};

}  // namespace

// Whatever kind of error ends a run, Execute returns false with the error's
// text on the output and in the log instead of letting it escape.
TEST_F(SessionExecutorErrors, AnyStandardErrorEndsTheRunWithItsMessage) {
  const struct {
    const char* Name;
    std::function<void()> Fail;
    const char* Message;
  } cases[] = {
      {"own error", [] { throw EInOutError("disk gone"); }, "disk gone"},
      {"allocation", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"logic error", [] { throw std::logic_error("broken invariant"); }, "broken invariant"},
  };
  for (const auto& c : cases) {
    GlobalLog.Clear();
    TLobExportSession task;
    TLineRecorder output;
    TLobExportSessionExecutor executor(std::make_unique<TFailingExporter>(c.Fail));
    executor.SetSession(&task);
    executor.SetOutputer(&output);
    bool ran = true;
    EXPECT_NO_THROW(ran = executor.Execute()) << c.Name;
    EXPECT_FALSE(ran) << c.Name;
    ASSERT_EQ(output.Lines.size(), 1) << c.Name;
    EXPECT_EQ(output.Lines[0], c.Message) << c.Name;
    EXPECT_TRUE(GlobalLog.GetText().contains(QString("In TLobExportSessionExecutor.Execute, ") + c.Message)) << c.Name;
  }
}

TEST(ConsoleOutput, ProgressTextShowsCountTotalAndTimes) {
  TConvertStatus status;
  status.Total = 5000;
  status.Start();
  status.Converted = 1190;
  status.ErrorCount = 10;
  const QString text = TConsoleConvertOutputer::ProgressText(status);
  EXPECT_TRUE(text.startsWith("1200 / 5000 records  elapsed 00:00:")) << text.toStdString();
  EXPECT_TRUE(text.contains("  remaining ")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("  failed 10")) << text.toStdString();
  status.Total = -1;
  status.ErrorCount = 0;
  EXPECT_FALSE(TConsoleConvertOutputer::ProgressText(status).contains("remaining"));
  EXPECT_TRUE(TConsoleConvertOutputer::ProgressText(status).startsWith("1190 records  elapsed "));
}

// The statistics and their report hook are process-wide: TearDown stops
// the one and empties the other, however the test ended.
class ExceptionStat : public ::testing::Test {
protected:
  void SetUp() override {
    State.OnRestore([] { TExceptionStat::Stop(); });
    State.Set(TExceptionStat::ShowReport, [this](const QString& message) { Shown.append(message); });
  }
  void TearDown() override { State.Restore(); }
  ProcessState State;
  QStringList Shown;
};

// The end of a task run asks the exception statistics to report: only
// while they run (the graphical workspace) and only after an error line.
TEST_F(ExceptionStat, ReportsOnlyLoggedErrorsWhileStarted) {
  TLog::GetGlobalLogger()->Error("before start");
  TExceptionStat::ReportIfErrors("Lob Export Has Exception.");
  EXPECT_TRUE(Shown.isEmpty());  // a headless run has no statistics

  TExceptionStat::Start();
  TLog::GetGlobalLogger()->Info("not an error");
  TExceptionStat::ReportIfErrors("Lob Export Has Exception.");
  EXPECT_TRUE(Shown.isEmpty());

  TLog::GetGlobalLogger()->Error("Serial: 3");
  EXPECT_TRUE(TExceptionStat::HasErrors());
  TExceptionStat::ReportIfErrors("Lob Import Has Exception.");
  EXPECT_EQ(Shown, QStringList{"Lob Import Has Exception."});
  EXPECT_FALSE(TExceptionStat::HasErrors());  // cleared by the report
  TExceptionStat::ReportIfErrors("Lob Import Has Exception.");
  EXPECT_EQ(Shown.size(), 1);

  TExceptionStat::Stop();
  TLog::GetGlobalLogger()->Error("after stop");
  EXPECT_FALSE(TExceptionStat::HasErrors());
}
