// The headless program end to end: the built corvalen executable runs as a
// child process against the project's SQL Server test server, and each test
// checks what a scheduler would see: the exit code, the log file, standard
// error and the data that moved.
#include "TestBlobs.h"
#include "TdsTestServer.h"
#include "TestPrograms.h"

#include "base/UIniFile.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UMsSqlDBLogonOption.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "session/UTaskProblems.h"
#include "tasks/UBatchOptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// Prints a QString quoted and as text in failure messages, so a mismatched QString shows its
// content rather than raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The database the suite creates once on the test server. Every test's tables live in it unless a
// test connects to master or to its own second database. Nothing here drops tables between tests,
// so each test must use table names no other test uses.
const QString Database = QStringLiteral("E2E");

// Gives an empty array when the file cannot be opened, so a file that is not there compares
// unequal to any non-empty expected content instead of stopping the test.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can write into a sub-folder that does not exist yet.
// The ASSERT leaves only this helper on failure; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

// What a child run left behind. ExitCode stays -1 when the run timed out or did not exit normally,
// so no real exit code can be mistaken for it.
struct TRun {
  int ExitCode = -1;
  QString StdOut;
  QString StdErr;
};

// The log file's lines, each without its time stamp.
QStringList LogLines(const QString& logFile) {
  // Splits on CR LF because the program ends each log line with "\r\n". The empty piece after the
  // last line break is skipped, and so is any other empty line.
  QStringList lines;
  const QString text = QString::fromUtf8(ReadAll(logFile));
  // Matches only at the start of a line: a bracketed date with a four-digit year, a time with
  // three-digit milliseconds, then one space. A line without such a prefix is kept whole.
  static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] "));
  for (const QString& line : text.split(QStringLiteral("\r\n"))) {
    if (line.isEmpty()) continue;
    QString rest = line;
    const auto match = stamp.match(rest);
    if (match.hasMatch()) rest.remove(0, match.capturedLength());
    lines.append(rest);
  }
  return lines;
}

// One test server serves the whole suite through the static Server pointer, while each test gets
// its own temporary folder in Dir. The server exists before any test's helpers run and is gone
// only after the last test.
class CmdLine : public ::testing::Test {
protected:
  // Connects to master because the suite's database does not exist yet. The connection is released
  // when the temporary pointer goes out of scope.
  static void SetUpTestSuite() {
    Server = new TdsTestServer();
    auto c = Connect(QStringLiteral("master"));
    c->ExecSQL(QStringLiteral("CREATE DATABASE ") + Database);
  }
  // Deletes the server and clears the pointer, so later use of Server is a null dereference rather
  // than use of freed memory.
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  // Each call opens a new connection, by default to the suite's database, and returns it already
  // open so callers can run SQL at once.
  static std::unique_ptr<TDAConnection> Connect(const QString& database = Database) {
    auto c = std::make_unique<TDAConnection>();
    c->SetServer(QString::fromStdString(Server->host()));
    c->SetPort(Server->port());
    c->SetDatabase(database);
    c->SetUsername(QString::fromStdString(Server->user()));
    c->SetPassword(QString::fromStdString(Server->password()));
    c->Open();
    return c;
  }

  // Returns the first column of the first row as text, or an empty QString when the query yields
  // no row. A fresh connection per call sees what the child process committed.
  static QString Scalar(const QString& sql) {
    auto c = Connect();
    TDAQuery q(c.get());
    q.SetSQL(sql);
    q.Open();
    return q.Eof() ? QString() : q.Field(0).AsString();
  }

  // Logon parameters with the long names.
  static QStringList LogonParams() {
    // The password must stay the last entry: FailureTable and the logon-failure test overwrite
    // last() to make the logon fail.
    return {"mssql_server=" + QString::fromStdString(Server->host()), "mssql_port=" + QString::number(Server->port()),
            "mssql_database=" + Database, "mssql_auth=server",
            // The test server speaks no TLS.
            "mssql_encryption=optional", "mssql_trust_server_certificate=yes",
            "mssql_username=" + QString::fromStdString(Server->user()),
            "mssql_password=" + QString::fromStdString(Server->password())};
  }

  // Adds a "SourceDB" section as the batch-file creation stores it: the
  // password encrypted with the program's pass phrase.
  static void AddSourceDB(const QString& taskFile, const QString& password = {}) {
    // Writes the logon into the task file itself under the section name the program reads. An
    // empty password argument means the server's real one; a test passes another to prove that
    // this section was not used.
    TMsSqlDBLogonOption options;
    options.Server = QString::fromStdString(Server->host());
    options.Port = QString::number(Server->port());
    options.Database = Database;
    options.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
    options.Username = QString::fromStdString(Server->user());
    options.Password = password.isEmpty() ? QString::fromStdString(Server->password()) : password;
    options.SaveToIni(taskFile, QStringLiteral("SourceDB"));
  }

  // Runs the built program with the given parameters, by default in the test's temporary folder,
  // so relative paths in parameters resolve there. The environment defaults to a copy of the test
  // process's own, and a test can pass one with changed variables.
  TRun Run(const QStringList& params, const QString& workDir = {},
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) const {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(CorvalenPath());
    process.setArguments(params);
    process.setWorkingDirectory(workDir.isEmpty() ? Dir.path() : workDir);
    process.start();
    TRun run;
    // Waits up to 120 seconds. A run that does not finish in time is killed and waited for, so no
    // child outlives the test, and the test fails with ExitCode -1.
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "corvalen did not finish";
      return run;
    }
    // A crash is reported as -1 even though exitCode() would still give a number. Output is read
    // only after the process ended, from what QProcess buffered.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.StdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.StdErr = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }

  // Every file a test makes goes under its own temporary folder, removed with the fixture.
  QString Path(const QString& name) const { return Dir.filePath(name); }

  // A table Name nvarchar, Kind varchar, Folder nvarchar, Doc varbinary(max)
  // with count rows of distinct content.
  static void MakeDocTable(const QString& table, int count) {
    // Rows are numbered from 1. Kind is "bin" for odd i and "dat" for even i. Folder is "even"
    // unless i is a multiple of 3, where it is "odd". The document is Blob(i, 1000 + 37 * i); for
    // example, row 2 gets Blob(2, 1074) and goes to a file with the extension "dat".
    auto c = Connect();
    c->ExecSQL("CREATE TABLE " + table +
               " (Id int NOT NULL PRIMARY KEY, Name nvarchar(100), Kind varchar(10), Folder nvarchar(50), "
               "Doc varbinary(max))");
    for (int i = 1; i <= count; ++i) {
      // A new query per row, its parameters bound by name, so no value of one row carries into the
      // next.
      TDAQuery q(c.get());
      q.SetSQL("INSERT INTO " + table + " (Id, Name, Kind, Folder, Doc) VALUES (:Id, :Name, :Kind, :Folder, :Doc)");
      q.ParamByName("Id").SetAsInteger(i);
      q.ParamByName("Name").SetAsString(QString("doc %1").arg(i));
      q.ParamByName("Kind").SetAsString(i % 2 ? "bin" : "dat");
      q.ParamByName("Folder").SetAsString(i % 3 ? "even" : "odd");
      q.ParamByName("Doc").SetAsBytes(Blob(i, 1000 + 37 * i));
      q.ExecSQL();
    }
  }

  // An export task of the table: names from Name, extension from Kind.
  QString MakeExportTask(const QString& file, const QString& table, const QString& folder) const {
    // Row i is exported as "doc i.bin" or "doc i.dat" in the folder, the name taken from Name and
    // the extension from Kind. The task has no logon, so callers add a SourceDB section or pass
    // logon parameters. The folder is created after the task is saved.
    TLobExportSession task;
    task.Schema = "dbo";
    task.Table = table;
    task.LobField = "Doc";
    task.NameType = TExportFileName::FromField;
    task.NameField = "Name";
    task.ExtType = TExportFileExt::FromField;
    task.ExtField = "Kind";
    task.UnloadFolder = folder;
    task.SaveToFile(file);
    QDir().mkpath(folder);
    return file;
  }

  // An inline static member, defined in the class without a definition elsewhere. It is shared by
  // every test of the fixture.
  static inline TdsTestServer* Server = nullptr;
  QTemporaryDir Dir;
};

// The run gets no logon parameters, so its only way to reach the database is the SourceDB section
// that AddSourceDB wrote into the task.
TEST_F(CmdLine, ExportTaskLogsOnFromItsSourceDBSection) {
  MakeDocTable("ExportDocs", 12);
  const QString task = MakeExportTask(Path("docs.elt"), "ExportDocs", Path("out"));
  AddSourceDB(task);
  const QString log = Path("docs.log");

  const TRun run = Run({"task=" + task, "logfile=" + log});
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  EXPECT_TRUE(run.StdErr.isEmpty()) << run.StdErr.toStdString();

  // Each of the twelve rows must be a file with the expected name and exactly its row's bytes; odd
  // rows end in ".bin", even ones in ".dat".
  for (int i = 1; i <= 12; ++i)
    EXPECT_EQ(ReadAll(Path(QString("out/doc %1.%2").arg(i).arg(i % 2 ? "bin" : "dat"))), Blob(i, 1000 + 37 * i)) << i;
  const QStringList lines = LogLines(log);
  ASSERT_GE(lines.size(), 2);
  // The first log line is the task path exactly as given on the command line, and the last one is
  // the summary with the record count.
  EXPECT_EQ(lines.first(), "[info]\t" + task);
  EXPECT_TRUE(lines.last().startsWith("12 records    Elapsed: ")) << lines.last().toStdString();
  // The password is in the task file only in its encrypted form, and the
  // file is readable by its owner only.
  EXPECT_FALSE(ReadAll(task).contains(QByteArray::fromStdString(Server->password())));
  // Neither the group nor others may read the file: masking to those two bits must leave no
  // permission set.
  EXPECT_EQ(QFile::permissions(task) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST_F(CmdLine, ImportTaskWithLogonFromLongParameters) {
  {
    auto c = Connect();
    // Id is an IDENTITY column, so the import supplies only Name and Picture and the server
    // numbers the rows.
    c->ExecSQL("CREATE TABLE Pictures (Id int IDENTITY(1,1) PRIMARY KEY, Name nvarchar(100), Picture varbinary(max))");
  }
  // Five files named pic1.png to pic5.png, each of a different size (5000 bytes times i), so a
  // mixed-up file would not pass the byte comparison.
  for (int i = 1; i <= 5; ++i) WriteAll(Path(QString("in/pic%1.png").arg(i)), Blob(100 + i, 5000 * i));
  TLobImportSession task;
  task.Schema = "dbo";
  task.Table = "Pictures";
  task.LobField = "Picture";
  task.LoadFolder = Path("in");
  task.NameField = "Name";
  // With IncludeNameExt the stored name keeps its extension, which the check below expects as
  // "pic1.png" and so on.
  task.IncludeNameExt = true;
  task.ImportType = TImportMode::Insert;
  task.SaveToFile(Path("pics.ilt"));

  const TRun run = Run(LogonParams() + QStringList{"task=" + Path("pics.ilt"), "logfile=" + Path("pics.log")});
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Pictures"), "5");
  auto c = Connect();
  TDAQuery q(c.get());
  // Single-digit names sort in number order, so row i of the result is file i.
  q.SetSQL("SELECT Name, Picture FROM Pictures ORDER BY Name");
  q.Open();
  for (int i = 1; i <= 5; ++i, q.Next()) {
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("Name").AsString(), QString("pic%1.png").arg(i));
    EXPECT_EQ(q.FieldByName("Picture").AsBytes(), Blob(100 + i, 5000 * i));
  }
  EXPECT_TRUE(LogLines(Path("pics.log")).last().startsWith("5 records")) << ReadAll(Path("pics.log")).toStdString();
}

// Insert imports go in batches unless batchrows=1 asks for a statement per
// file; either way a file the server refuses is named, the others are
// stored, the exit code and the summary tell the same, and the log says
// which way the files went. A batch limit that is no number ends the run
// before it starts.
TEST_F(CmdLine, ImportInBatchesOrFileByFileTellsTheSame) {
  // Thirty files d01.bin to d30.bin. Zero-padding the number keeps name order equal to number
  // order, which the check of the table relies on.
  for (int i = 1; i <= 30; ++i) WriteAll(Path(QString("batch/d%1.bin").arg(i, 2, 10, QChar('0'))), Blob(i, 700 + i));
  struct TCase {
    const char* Label;
    QStringList Params;
    const char* Path;  // what the log says of the way files went
  };
  // Each case gives the extra parameters of the run and the sentence the log must hold about how
  // the files went.
  const std::vector<TCase> cases = {
      {"Batched", {}, "Files go in batches, one insert statement for up to 100 files and 8388608 bytes"},
      {"FileByFile", {"batchrows=1"}, "Files go one statement each: BatchRows is 1"},
      {"SmallBatches", {"batchrows=7", "batchbytes=3000"}, "for up to 7 files and 3000 bytes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // A table per case, since the database keeps every table of earlier cases.
    const QString table = QString("Batch%1").arg(c.Label);
    {
      auto conn = Connect();
      conn->ExecSQL("CREATE TABLE " + table + " (Name nvarchar(20) NOT NULL PRIMARY KEY, Doc varbinary(max))");
      // A row named d17 already holds the key, so inserting d17.bin breaks the primary key. The
      // names are stored without extension, which is what makes "d17" collide. Exactly one file
      // fails in every case.
      conn->ExecSQL("INSERT INTO " + table + " (Name, Doc) VALUES (N'd17', 0x00)");
    }
    TLobImportSession task;
    task.Schema = "dbo";
    task.Table = table;
    task.LobField = "Doc";
    task.LoadFolder = Path("batch");
    task.NameField = "Name";
    task.SaveToFile(Path("batch.ilt"));
    const QString log = Path(QString("%1.log").arg(c.Label));
    const TRun run = Run(LogonParams() + c.Params + QStringList{"task=" + Path("batch.ilt"), "logfile=" + log});
    // Exit code 2 means the run went to its end but some records failed.
    EXPECT_EQ(run.ExitCode, 2) << run.StdErr.toStdString();
    // The refused file is named exactly once on standard error, whether it went in a batch or
    // alone.
    EXPECT_EQ(run.StdErr.count("d17.bin"), 1) << run.StdErr.toStdString();
    EXPECT_TRUE(ReadAll(log).contains(c.Path)) << ReadAll(log).toStdString();
    const QStringList lines = LogLines(log);
    // 29 files stored and one failure: 30 files minus d17.
    EXPECT_TRUE(lines.last().startsWith("29 records    Elapsed: ")) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith("1 rows can not convert.")) << lines.last().toStdString();
    // 30 rows: the 29 imported plus the d17 row that was there before.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + table), "30");
    auto conn = Connect();
    TDAQuery q(conn.get());
    q.SetSQL("SELECT Name, Doc FROM " + table + " ORDER BY Name");
    q.Open();
    for (int i = 1; i <= 30; ++i, q.Next()) {
      ASSERT_FALSE(q.Eof());
      EXPECT_EQ(q.FieldByName("Name").AsString(), QString("d%1").arg(i, 2, 10, QChar('0')));
      // Row d17 keeps its single zero byte; the file did not replace it.
      EXPECT_EQ(q.FieldByName("Doc").AsBytes(), i == 17 ? QByteArray(1, '\0') : Blob(i, 700 + i)) << i;
    }
  }
  // Each invalid limit ends the run with exit code 1. batch.ilt was last saved for the
  // SmallBatches table, so the count after the loop shows that these runs inserted nothing.
  for (const char* bad : {"batchrows=0", "batchrows=many", "batchbytes=-5"}) {
    SCOPED_TRACE(bad);
    const TRun run = Run(LogonParams() + QStringList{bad, "task=" + Path("batch.ilt"), "logfile=" + Path("bad.log")});
    EXPECT_EQ(run.ExitCode, 1) << run.StdErr.toStdString();
    EXPECT_TRUE(ReadAll(Path("bad.log")).contains(QString("The parameter %1 is not valid").arg(bad).toUtf8()))
        << ReadAll(Path("bad.log")).toStdString();
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BatchSmallBatches"), "30");
}

TEST_F(CmdLine, ShortAliasesAndARelativeTaskPath) {
  MakeDocTable("AliasDocs", 3);
  QDir().mkpath(Path("work/tasks"));
  MakeExportTask(Path("work/tasks/rel.elt"), "AliasDocs", Path("aliasout"));
  // The short names stand for the long mssql_ ones; "trust_cert" maps to
  // mssql_trust_server_certificate.
  const QStringList aliases = {"server=" + QString::fromStdString(Server->host()),
                               "port=" + QString::number(Server->port()),
                               "database=" + Database,
                               "auth=server",
                               "username=" + QString::fromStdString(Server->user()),
                               "password=" + QString::fromStdString(Server->password()),
                               "encryption=optional",
                               "trust_cert=yes"};

  // The working folder is "work", so both the relative task path and the relative log file resolve
  // under it.
  const TRun run = Run(aliases + QStringList{"task=tasks/rel.elt", "logfile=rel.log"}, Path("work"));
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  // Row 2 is even, so its file ends in ".dat", and it holds 1000 + 37 * 2 = 1074 bytes.
  EXPECT_EQ(ReadAll(Path("aliasout/doc 2.dat")), Blob(2, 1074));
  // The log records the task path as typed, relative, not resolved.
  EXPECT_EQ(LogLines(Path("work/rel.log")).first(), "[info]\ttasks/rel.elt");
}

// The "SourceDB" section of a task given by a relative path, its header in
// lower case, parameters with upper-case names and quoted blanks.
TEST_F(CmdLine, SourceDBOfARelativeTaskFileWithLowerCaseHeader) {
  MakeDocTable("RelDocs", 2);
  QDir().mkpath(Path("w"));
  MakeExportTask(Path("w/r.elt"), "RelDocs", Path("relout"));
  AddSourceDB(Path("w/r.elt"));
  QByteArray text = ReadAll(Path("w/r.elt"));
  // Only the section header changes case; the keys inside it stay as AddSourceDB wrote them.
  text.replace("[SourceDB]", "[sourcedb]");
  WriteAll(Path("w/r.elt"), text);

  // Upper-case and mixed-case names, and a value with blanks around it that must be trimmed to
  // "r.log".
  const TRun run = Run({"TASK=r.elt", "LogFile=  r.log  "}, Path("w"));
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  // Row 1 is odd, so it is "doc 1.bin" with 1037 bytes.
  EXPECT_EQ(ReadAll(Path("relout/doc 1.bin")), Blob(1, 1037));
  EXPECT_TRUE(QFile::exists(Path("w/r.log")));
}

TEST_F(CmdLine, SqlScriptRunsItsGoBatchesAndIsLogged) {
  // The script has three batches separated by GO lines, the second written in lower case. The
  // literal is split after "\xC3\x9F" because a hex escape swallows every hex digit that follows,
  // and the next character, "e", is one.
  const QByteArray script =
      "CREATE TABLE Scripted (Id int, Note nvarchar(50))\r\n"
      "GO\r\n"
      "INSERT INTO Scripted VALUES (1, N'one')\r\n"
      "INSERT INTO Scripted VALUES (2, N'two')\r\n"
      "go\r\n"
      "UPDATE Scripted SET Note = N'zwei' WHERE Id = 2\r\n"
      // UTF-8 without a mark, read by the same rule as the query window's.
      "INSERT INTO Scripted VALUES (3, N'Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln \xE6\x97\xA5')\r\n";
  WriteAll(Path("s.sql"), script);
  const TRun run = Run(LogonParams() + QStringList{"sql=" + Path("s.sql"), "logfile=" + Path("s.log")});
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  // Three rows from the batches, and the UPDATE in the last batch saw the row the batch before
  // inserted.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Scripted"), "3");
  EXPECT_EQ(Scalar("SELECT Note FROM Scripted WHERE Id = 2"), "zwei");
  EXPECT_EQ(Scalar("SELECT Note FROM Scripted WHERE Id = 3"), QString::fromUtf8("Grüße aus Köln 日"));

  const QString log = QString::fromUtf8(ReadAll(Path("s.log")));
  // The log has a start line, the whole script text as one info entry, and an end line as the very
  // last thing in the file.
  EXPECT_TRUE(log.contains("] [info]\tstart execute sql.\r\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("] [info]\t" + QString::fromUtf8(script))) << log.toStdString();
  EXPECT_TRUE(log.endsWith("] [info]\tend execute sql.\r\n")) << log.toStdString();
}

// A server alone selects the parameter logon, even with a task that has a
// "SourceDB" section; the connection then opens the login's default database.
TEST_F(CmdLine, AServerParameterAloneSelectsTheParameterLogon) {
  {
    // The table lives in master, which this run can only reach by falling back to the login's
    // default database.
    auto c = Connect(QStringLiteral("master"));
    c->ExecSQL("CREATE TABLE MasterDocs (Id int PRIMARY KEY, Doc varbinary(max))");
    c->ExecSQL("INSERT INTO MasterDocs VALUES (1, 0x0102030405)");
  }
  TLobExportSession task;
  task.Table = "MasterDocs";
  task.LobField = "Doc";
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = "bin";
  task.UnloadFolder = Path("srvout");
  task.SaveToFile(Path("srv.elt"));
  QDir().mkpath(task.UnloadFolder);
  // The task's SourceDB section holds a wrong password, so a successful run proves that the
  // parameter logon was used and the section was not.
  AddSourceDB(Path("srv.elt"), "not-the-password");
  // No database parameter at all: only the server, port and credentials.
  const QStringList params = {"Server=" + QString::fromStdString(Server->host()),
                              "port=" + QString::number(Server->port()),
                              "auth=server",
                              "username=" + QString::fromStdString(Server->user()),
                              "password=" + QString::fromStdString(Server->password()),
                              "encryption=optional",
                              "trust_cert=yes"};
  const TRun run = Run(params + QStringList{"task=" + Path("srv.elt"), "logfile=" + Path("srv.log")});
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  // With serial names and the fixed extension "bin", the only row becomes "1.bin".
  EXPECT_EQ(ReadAll(Path("srvout/1.bin")), QByteArray("\x01\x02\x03\x04\x05"));
}

TEST_F(CmdLine, TaskWinsOverSql) {
  MakeDocTable("BothDocs", 1);
  MakeExportTask(Path("both.elt"), "BothDocs", Path("bothout"));
  // The script would create a table; its absence afterwards shows that the script never ran.
  WriteAll(Path("both.sql"), "CREATE TABLE NotCreated (Id int)\r\n");
  const TRun run = Run(LogonParams() + QStringList{"sql=" + Path("both.sql"), "task=" + Path("both.elt"),
                                                   "logfile=" + Path("both.log")});
  // The export ran, and the log shows no trace of the script.
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  EXPECT_TRUE(QFile::exists(Path("bothout/doc 1.bin")));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'NotCreated'"), "0");
  EXPECT_FALSE(ReadAll(Path("both.log")).contains("execute sql"));
}

TEST_F(CmdLine, TwoRunsAppendToOneLog) {
  WriteAll(Path("a.sql"), "SELECT 1\r\n");
  // The same parameters twice, with one log file.
  const QStringList params = LogonParams() + QStringList{"sql=" + Path("a.sql"), "logfile=" + Path("a.log")};
  EXPECT_EQ(Run(params).ExitCode, 0);
  const QByteArray first = ReadAll(Path("a.log"));
  EXPECT_EQ(Run(params).ExitCode, 0);
  const QByteArray both = ReadAll(Path("a.log"));
  // The second run appends: the file after it begins with every byte the first run left.
  EXPECT_TRUE(both.startsWith(first));
  EXPECT_EQ(LogLines(Path("a.log")).count("[info]\tstart execute sql."), 2);
  EXPECT_EQ(LogLines(Path("a.log")).count("[info]\tend execute sql."), 2);
}

// Rows whose sub-folder would lie outside the target folder fail one by one;
// the task still runs to its end, and the exit code tells the caller.
TEST_F(CmdLine, FailedRecordsEndWithExitCodeTwo) {
  // The table has six rows.
  MakeDocTable("PartDocs", 6);
  {
    auto c = Connect();
    // Rows 2 and 5 get ".." as folder, which would place their files outside the target folder.
    c->ExecSQL("UPDATE PartDocs SET Folder = '..' WHERE Id IN (2, 5)");
  }
  TLobExportSession task;
  task.Table = "PartDocs";
  task.LobField = "Doc";
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = "bin";
  task.UnloadFolder = Path("partout");
  QDir().mkpath(task.UnloadFolder);
  // Sub-folders come from the Folder column through SubField.
  task.SetSubFolderCreateType(2);
  task.SubField = "Folder";
  task.SaveToFile(Path("part.elt"));
  AddSourceDB(Path("part.elt"));

  const TRun run = Run({"task=" + Path("part.elt"), "logfile=" + Path("part.log")});
  // Exit code 2: two records failed, and the task still ran to its end.
  EXPECT_EQ(run.ExitCode, 2) << run.StdErr.toStdString();
  const QStringList lines = LogLines(Path("part.log"));
  // Four rows were stored, two could not be converted.
  EXPECT_TRUE(lines.last().startsWith("4 records    Elapsed: ")) << lines.last().toStdString();
  EXPECT_TRUE(lines.last().endsWith("2 rows can not convert.")) << lines.last().toStdString();
  // Each failed record also reaches standard error.
  EXPECT_EQ(run.StdErr.count("Serial: "), 2) << run.StdErr.toStdString();
  // Row 3 is a multiple of 3, so its folder is "odd"; serial naming makes its file "3.bin".
  EXPECT_TRUE(QFile::exists(Path("partout/odd/3.bin")));
}

// An export with manifest=yes, then verify runs: with and without a logon,
// after a row and a file changed, and for a manifest that is not there;
// resume=thorough afterwards skips what is still as exported.
TEST_F(CmdLine, ManifestVerifyAndResumeTellByTheirExitCodes) {
  // Five rows exported with the names from Name and the extensions from Kind, plus a manifest when
  // asked.
  MakeDocTable("ManDocs", 5);
  const QString task = MakeExportTask(Path("man.elt"), "ManDocs", Path("manout"));
  AddSourceDB(task);
  const QString manifest = Path("manout/corvalen-manifest.csv");
  const QString log = Path("man.log");
  // A misspelt name is ignored, so the run goes on without a manifest, but
  // it says so in the log and on standard error.
  const TRun misspelt = Run({"task=" + task, "logfile=" + log, "manfest=yes"});
  // A misspelt parameter does not fail the run; it is ignored with a warning, which is why no
  // manifest appears.
  EXPECT_EQ(misspelt.ExitCode, 0) << misspelt.StdErr.toStdString();
  const QString said = QStringLiteral("unknown parameter manfest is ignored; did you mean manifest?");
  EXPECT_TRUE(misspelt.StdErr.contains("corvalen: " + said + "\n")) << misspelt.StdErr.toStdString();
  EXPECT_TRUE(QString::fromUtf8(ReadAll(log)).contains("[warn]\t" + said + "\r\n"));
  EXPECT_FALSE(QFile::exists(manifest));
  // The correct spelling writes the manifest into the export folder.
  ASSERT_EQ(Run({"task=" + task, "logfile=" + log, "manifest=yes"}).ExitCode, 0);
  ASSERT_TRUE(QFile::exists(manifest));
  // The manifest is CSV with a fixed header line; the key column is named after the table's key,
  // here Id.
  EXPECT_TRUE(ReadAll(manifest).startsWith("serial,Id,path,size,sha256,status,description\r\n"));

  struct TCase {
    const char* Label;
    std::function<void()> Change;
    bool Logon;
    int ExitCode;
    const char* Output;  // a line standard output holds
  };
  // The cases run in order and build on each other. The row change made in ChangedRow is still
  // there for the next two cases, and the file removed in MissingFile stays gone for the resume
  // run after the loop.
  const std::vector<TCase> cases = {
      {"AllMatch", [] {}, true, 0, "All 5 rows match    Elapsed: "},
      {"FilesOnly", [] {}, false, 0, "No logon: only the files are checked"},
      {"ChangedRow", [] { Connect()->ExecSQL("UPDATE ManDocs SET Doc = 0x00 WHERE Id = 2"); }, true, 2,
       "Serial: 2, Id = 2: The row's value has 1 bytes, the manifest says 1074"},
      {"ChangedRowVerdict", [] {}, true, 2, "1 of 5 rows differs    Elapsed: "},
      {"ChangedRowUnseenWithoutLogon", [] {}, false, 0, "All 5 files match    Elapsed: "},
      {"MissingFile", [this] { QFile::remove(Path("manout/doc 3.bin")); }, false, 2,
       "Serial: 3, Id = 3: The file \"doc 3.bin\" is missing"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    c.Change();
    QStringList params{"verify=" + manifest, "logfile=" + log};
    // The logon parameters go first; without them the verify checks the files alone.
    if (c.Logon) params = LogonParams() + params;
    const TRun run = Run(params);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.StdErr.toStdString() << run.StdOut.toStdString();
    EXPECT_TRUE(run.StdOut.contains(QString::fromUtf8(c.Output))) << run.StdOut.toStdString();
  }
  // A manifest that does not exist ends the run with 1, and so does a resume value that is not one
  // of its words.
  EXPECT_EQ(Run({"verify=" + Path("none.csv"), "logfile=" + log}).ExitCode, 1);
  EXPECT_EQ(Run({"task=" + task, "logfile=" + log, "resume=maybe"}).ExitCode, 1);

  // Row 2 changed in the database and still has its file: resume keeps it
  // (verify is what finds it); the missing file is exported again.
  ASSERT_EQ(Run({"task=" + task, "logfile=" + log, "resume=thorough"}).ExitCode, 0);
  EXPECT_TRUE(LogLines(log).last().endsWith(".  4 rows skipped, exported by an earlier run."))
      << LogLines(log).last().toStdString();
  // The re-exported file holds row 3's original bytes: Blob(3, 1111).
  EXPECT_EQ(ReadAll(Path("manout/doc 3.bin")), Blob(3, 1000 + 37 * 3));

  // The exported folder imported into another table: the documents only,
  // with the manifest and its sidecar named in the log as left out.
  Connect()->ExecSQL("CREATE TABLE ManBack (Name nvarchar(100), Doc varbinary(max))");
  TLobImportSession back;
  back.Schema = "dbo";
  back.Table = "ManBack";
  back.LobField = "Doc";
  back.NameField = "Name";
  back.LoadFolder = Path("manout");
  back.SaveToFile(Path("back.ilt"));
  const TRun import = Run(LogonParams() + QStringList{"task=" + Path("back.ilt"), "logfile=" + Path("back.log")});
  EXPECT_EQ(import.ExitCode, 0) << import.StdErr.toStdString();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ManBack"), "5");
  // Every imported name begins with "doc ", so neither the manifest nor the sidecar became a row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM ManBack WHERE Name LIKE 'doc %'"), "5");
  EXPECT_TRUE(ReadAll(Path("back.log"))
                  .contains("2 files an export wrote about itself are not imported: corvalen-manifest.csv, "
                            "corvalen-manifest.csv-metadata.json\r\n"))
      << ReadAll(Path("back.log")).toStdString();
}

// Headless runs where a record is not stored as asked: each such record is
// a failure line in the log, counted in the summary, and the exit code is 2;
// everything else of the run is stored.
TEST_F(CmdLine, RecordsNotStoredAsAskedFailWithExitCodeTwo) {
  {
    auto c = Connect();
    c->ExecSQL("CREATE TABLE DupDocs (Id int PRIMARY KEY, Name nvarchar(50), Doc varbinary(max))");
    // Rows 1 and 2 share the name "dup", row 3 has a NULL name and row 4 an empty one. Only row 5,
    // "x", has a name of its own.
    c->ExecSQL(
        "INSERT INTO DupDocs VALUES (1, N'dup', 0x41), (2, N'dup', 0x42), (3, NULL, 0x43), (4, N'', 0x44), "
        "(5, N'x', 0x45)");
    // Taken is a datetime, so an import must read each file name as a date.
    c->ExecSQL("CREATE TABLE Photos (Taken datetime, Pic varbinary(max))");
    c->ExecSQL("CREATE TABLE Letters (Name nvarchar(50), Doc varbinary(max))");
    // Rows a and b exist for the update tasks to change.
    c->ExecSQL("INSERT INTO Letters VALUES (N'a', 0x30), (N'b', 0x30)");
  }
  TLobExportSession dup;
  dup.Schema = "dbo";
  dup.Table = "DupDocs";
  dup.LobField = "Doc";
  dup.NameField = "Name";
  dup.ExtType = TExportFileExt::Fixed;
  dup.Ext = "bin";
  dup.UnloadFolder = Path("dupout");
  // Ordering by Id makes row 1 the first to write dup.bin, so row 2 is the one refused.
  dup.Where = "order by Id";
  QDir().mkpath(dup.UnloadFolder);
  dup.SaveToFile(Path("dup.elt"));

  // Each photo file holds its own name as content, so the stored pair of date and content shows
  // which file gave which date.
  for (const char* name : {"20231231", "2024-01-15", "2024-02-20", "holiday"})
    WriteAll(Path(QString("photos/%1.jpg").arg(name)), name);
  TLobImportSession photos;
  photos.Schema = "dbo";
  photos.Table = "Photos";
  photos.LobField = "Pic";
  photos.NameField = "Taken";
  photos.LoadFolder = Path("photos");
  photos.SaveToFile(Path("photos.ilt"));

  // letters1 holds a file for row a and one, zz.bin, for which no row exists. letters2 holds only
  // b.bin.
  WriteAll(Path("letters1/a.bin"), "new a");
  WriteAll(Path("letters1/zz.bin"), "no row");
  WriteAll(Path("letters2/b.bin"), "new b");
  TLobImportSession letters;
  letters.Schema = "dbo";
  letters.Table = "Letters";
  letters.LobField = "Doc";
  letters.NameField = "Name";
  letters.ImportType = TImportMode::Update;
  letters.LoadFolder = Path("letters1");
  letters.SaveToFile(Path("letters1.ilt"));
  // The same task saved twice with different folders gives two task files.
  letters.LoadFolder = Path("letters2");
  letters.SaveToFile(Path("letters2.ilt"));

  // Summary is the last log line once its elapsed time is removed. FailureLines must appear in the
  // log in this order, other lines allowed between them.
  const struct {
    const char* Name;
    QString Task;
    int ExitCode;
    QString Summary;           // the last log line, without its elapsed time
    QStringList FailureLines;  // lines of the log, in order
  } cases[] = {
      {"export: same name twice, NULL and empty names",
       Path("dup.elt"),
       2,
       "2 records.  3 rows can not convert.",
       {"Serial: 2",
        "The file \"" + Path("dupout") +
            "/dup.bin\" was already written by serial 1 in this run; it keeps "
            "that value and this row is not saved",
        "Serial: 3", "The name in column \"Name\" is NULL: the row has no file name", "Serial: 4",
        "The name \"\" in column \"Name\" is empty once cleaned: the row has no file name"}},
      {"import: date names of several layouts and one that is no date",
       Path("photos.ilt"),
       2,
       "3 records.  1 rows can not convert.",
       {Path("photos/holiday.jpg"), "\"holiday\" is not a date in any known layout: the file \"" +
                                        Path("photos/holiday.jpg") + "\" can not insert to field \"Taken\""}},
      {"update: one file without a row",
       Path("letters1.ilt"),
       2,
       "1 records.  1 rows can not convert.",
       {Path("letters1/zz.bin"),
        "No row has \"zz\" in field \"Name\": the file \"" + Path("letters1/zz.bin") + "\" updated nothing"}},
      {"update: every file has its row", Path("letters2.ilt"), 0, "1 records", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The log is named after the task file without its extension, for example dup.elt gives
    // dup.log.
    const QString log = Path(QFileInfo(c.Task).baseName() + ".log");
    const TRun run = Run(LogonParams() + QStringList{"task=" + c.Task, "logfile=" + log});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.StdErr.toStdString();
    QStringList lines = LogLines(log);
    ASSERT_FALSE(lines.isEmpty());
    // The pattern includes the four blanks before "Elapsed", so removing it leaves, for example,
    // "2 records.  3 rows can not convert.".
    static const QRegularExpression elapsed(QStringLiteral("    Elapsed: \\d\\d:\\d\\d:\\d\\d\\.\\d{3}"));
    EXPECT_EQ(lines.last().replace(elapsed, QString()), c.Summary);
    // at only moves forward, so the expected lines must be found in order.
    qsizetype at = 0;
    for (const QString& expected : c.FailureLines) {
      while (at < lines.size() && lines[at] != expected) ++at;
      EXPECT_LT(at, lines.size()) << "missing: " << expected.toStdString() << "\nlog:\n"
                                  << lines.join("\n").toStdString();
    }
    // Standard error is empty exactly when no record failed.
    EXPECT_EQ(run.StdErr.isEmpty(), c.ExitCode == 0) << run.StdErr.toStdString();
  }
  // Hidden files are listed too, so no stray file is overlooked. Only row 1's dup.bin and row 5's
  // x.bin were written.
  EXPECT_EQ(QDir(Path("dupout")).entryList(QDir::Files | QDir::Hidden), QStringList({"dup.bin", "x.bin"}));
  // dup.bin keeps row 1's byte, not row 2's.
  EXPECT_EQ(ReadAll(Path("dupout/dup.bin")), "A");
  EXPECT_EQ(ReadAll(Path("dupout/x.bin")), "E");
  QStringList taken;
  {
    auto c = Connect();
    TDAQuery q(c.get());
    q.SetSQL("SELECT Taken, Pic FROM Photos ORDER BY Taken");
    q.Open();
    // Each entry is the stored date, "=", then the picture content, which is the source file's
    // name. The file named holiday has no row.
    for (; !q.Eof(); q.Next()) taken << q.AsString(0) + "=" + q.AsString(1);
  }
  EXPECT_EQ(taken, QStringList({"2023-12-31 00:00:00.000=20231231", "2024-01-15 00:00:00.000=2024-01-15",
                                "2024-02-20 00:00:00.000=2024-02-20"}));
  // Both update tasks wrote their rows: letters1 changed a, letters2 changed b.
  EXPECT_EQ(Scalar("SELECT Doc FROM Letters WHERE Name = N'a'"), "new a");
  EXPECT_EQ(Scalar("SELECT Doc FROM Letters WHERE Name = N'b'"), "new b");
}

// Every way a run can fail: what the log file says, the exit code, and the
// error reaching standard error.
TEST_F(CmdLine, FailureTable) {
  MakeDocTable("FailDocs", 2);
  // The target folder of the tasks is created here by MakeExportTask, so the emptiness check at
  // the end runs on a folder that exists.
  const QString dir = Dir.path();
  MakeExportTask(Path("nologon.elt"), "FailDocs", Path("failout"));
  // Contents a task file could have, under an extension the program does not take as a task.
  WriteAll(Path("notask.txt"), "[Export]\r\nTable=FailDocs\r\n");
  // A task whose table the server lacks, so it fails only once it runs against the database.
  TLobExportSession missingTable;
  missingTable.Table = "NoSuchTable";
  missingTable.LobField = "Doc";
  missingTable.NameType = TExportFileName::Serial;
  missingTable.ExtType = TExportFileExt::Fixed;
  missingTable.Ext = "bin";
  missingTable.UnloadFolder = Path("failout");
  missingTable.SaveToFile(Path("missingtable.elt"));
  WriteAll(Path("bad.sql"), "SELECT * FROM NoSuchTableEither\r\n");

  QStringList badPassword = LogonParams();
  // Replaces the password, which is the last of the logon parameters.
  badPassword.last() = "mssql_password=wrong";

  const struct {
    const char* Name;
    QStringList Params;
    QStringList Expected;  // log lines in order, time stamps removed
  } cases[] = {
      {"no logon parameters, no SourceDB section",
       {"task=" + Path("nologon.elt")},
       {"[error]\tCan not logon Source DB, no cmd params, no ini values."}},
      {"logon fails", badPassword + QStringList{"task=" + Path("nologon.elt")}, {"[error]\tException on logon."}},
      {"task file missing",
       LogonParams() + QStringList{"task=" + Path("gone.elt")},
       {"[error]\ttask file: " + Path("gone.elt") + " not exists."}},
      {"task file with another extension",
       LogonParams() + QStringList{"task=" + Path("notask.txt")},
       {"[info]\t" + Path("notask.txt"), "[error]\tinvalid task file."}},
      {"SQL file missing",
       LogonParams() + QStringList{"sql=" + Path("gone.sql")},
       {"[info]\tstart execute sql.",
        "[error]\tException on execute sql: Cannot open file \"" + Path("gone.sql") + "\".",
        "[info]\tend execute sql."}},
      {"script fails",
       LogonParams() + QStringList{"sql=" + Path("bad.sql")},
       {"[info]\tstart execute sql.", "[info]\tSELECT * FROM NoSuchTableEither",
        "[error]\tException on execute sql: ", "[info]\tend execute sql."}},
      {"task run ends with an error",
       LogonParams() + QStringList{"task=" + Path("missingtable.elt")},
       {"[info]\t" + Path("missingtable.elt"), "NoSuchTable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A log per case, numbered by the case's index in the array.
    const QString log = Path(QString("fail-%1.log").arg(&c - cases));
    const TRun run = Run(c.Params + QStringList{"logfile=" + log});
    // Every way of failing here ends with exit code 1.
    EXPECT_EQ(run.ExitCode, 1);
    const QStringList lines = LogLines(log);
    // Each expected text begins a log line (or, for the error text of the
    // server, is part of one), in order.
    qsizetype at = 0;
    for (const QString& expected : c.Expected) {
      // An expected text that begins with "[" must begin a log line. Any other, such as a bare
      // table name from the server's error, may stand anywhere in a line.
      while (at < lines.size() &&
             !(lines[at].startsWith(expected) || (!expected.startsWith("[") && lines[at].contains(expected))))
        ++at;
      EXPECT_LT(at, lines.size()) << "missing: " << expected.toStdString() << "\nlog:\n"
                                  << lines.join("\n").toStdString();
    }
    // Each failure also reaches standard error, not the log alone.
    EXPECT_FALSE(run.StdErr.isEmpty());
  }
  // Nothing was exported by any of the failed runs.
  EXPECT_TRUE(QDir(Path("failout")).isEmpty());
}

// A task file that cannot run is refused before it starts, each of its
// problems on a line of the log and of standard error, in the words the
// dialogs show beside their controls.
TEST_F(CmdLine, ATaskFileWithProblemsIsRefusedInTheWordsOfItsProblems) {
  MakeDocTable("ProblemDocs", 2);
  const QString task = MakeExportTask(Path("problems.elt"), "ProblemDocs", Path("problemout"));
  // Writes straight into the saved task, clearing NameField and setting SubCount to 0, values the
  // task dialogs would not let through.
  TIniFile ini(task);
  ini.WriteString(TLobExportSession::SectionName, "NameField", "");
  ini.WriteString(TLobExportSession::SectionName, "SubFolderCreateType", "1");
  ini.WriteString(TLobExportSession::SectionName, "SubCount", "0");
  TLobExportSession loaded;
  loaded.LoadFromFile(task);
  // The problems are computed from the loaded task by the same TTaskProblems the program uses, so
  // the test compares the run with their own wording.
  const QList<TTaskProblem> problems = TTaskProblems::Of(loaded);
  ASSERT_EQ(problems.size(), 2);
  EXPECT_EQ(problems[0].Line(), "NameField: select a field as name");
  EXPECT_EQ(problems[1].Line(), "SubCount: Files per sub-folder must be at least 1, not 0");

  const QString log = Path("problems.log");
  const TRun run = Run(LogonParams() + QStringList{"task=" + task, "logfile=" + log});
  EXPECT_EQ(run.ExitCode, 1);
  const QStringList lines = LogLines(log);
  // Lines before the task's own line are not checked; from it on, the log must hold exactly the
  // task line and one error per problem.
  const qsizetype at = lines.indexOf("[info]\t" + task);
  ASSERT_GE(at, 0) << lines.join("\n").toStdString();
  EXPECT_EQ(lines.mid(at),
            QStringList({"[info]\t" + task, "[error]\t" + problems[0].Line(), "[error]\t" + problems[1].Line()}));
  for (const TTaskProblem& problem : problems)
    EXPECT_TRUE(run.StdErr.contains(problem.Line())) << run.StdErr.toStdString();
  // The refused task exported nothing.
  EXPECT_TRUE(QDir(Path("problemout")).isEmpty());
}

// An error that escapes the executor: here the settings store cannot be
// written, so listing the task among the recent ones fails while it loads.
TEST_F(CmdLine, TaskThatRaisesIsLoggedAndEndsTheRun) {
  MakeDocTable("RaiseDocs", 1);
  MakeExportTask(Path("raise.elt"), "RaiseDocs", Path("raiseout"));
  // A regular file named like a folder. With XDG_CONFIG_HOME pointing at it, Qt cannot create its
  // settings folder there.
  WriteAll(Path("not-a-folder"), "x");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", Path("not-a-folder"));

  const TRun run =
      Run(LogonParams() + QStringList{"task=" + Path("raise.elt"), "logfile=" + Path("raise.log")}, {}, environment);
  EXPECT_EQ(run.ExitCode, 1);
  const QStringList lines = LogLines(Path("raise.log"));
  // Exactly three lines: the task, the general error, and the error's own text.
  ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
  EXPECT_EQ(lines[0], "[info]\t" + Path("raise.elt"));
  EXPECT_EQ(lines[1], "[error]\tException on Execute Task.");
  EXPECT_TRUE(lines[2].startsWith("[error]\t")) << lines[2].toStdString();
  EXPECT_TRUE(run.StdErr.contains("Exception on Execute Task.")) << run.StdErr.toStdString();
  // The task ended before it exported anything.
  EXPECT_TRUE(QDir(Path("raiseout")).isEmpty());
}

TEST_F(CmdLine, LogonFailureNamesTheDatabaseAndReachesStandardError) {
  QStringList params = LogonParams();
  params.last() = "mssql_password=wrong";
  // The script file does not exist, but the logon fails first, so the script is never read and the
  // log has only the two logon lines.
  const TRun run = Run(params + QStringList{"sql=" + Path("x.sql"), "logfile=" + Path("l.log")});
  EXPECT_EQ(run.ExitCode, 1);
  const QStringList lines = LogLines(Path("l.log"));
  ASSERT_EQ(lines.size(), 2) << lines.join("\n").toStdString();
  EXPECT_EQ(lines[0], "[error]\tException on logon.");
  // The second line names the database the logon was for.
  EXPECT_TRUE(lines[1].startsWith("[error]\tCan not via cmd login database " + Database)) << lines[1].toStdString();
  EXPECT_TRUE(run.StdErr.contains("Can not via cmd login database")) << run.StdErr.toStdString();
  // The password never reaches the log or the terminal.
  EXPECT_FALSE(ReadAll(Path("l.log")).contains("wrong"));
}

TEST_F(CmdLine, LogFileInAMissingFolderStopsTheRun) {
  MakeDocTable("NoLogDocs", 1);
  MakeExportTask(Path("nolog.elt"), "NoLogDocs", Path("nologout"));
  const TRun run =
      Run(LogonParams() + QStringList{"task=" + Path("nolog.elt"), "logfile=" + Path("no/such/dir/x.log")});
  // A log file that cannot be created ends the run with 1, and its path is named on standard
  // error.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.StdErr.contains(Path("no/such/dir/x.log"))) << run.StdErr.toStdString();
  // The run does not create the missing folders, and it exports nothing.
  EXPECT_FALSE(QFile::exists(Path("no/such/dir")));
  EXPECT_TRUE(QDir(Path("nologout")).isEmpty());
}

TEST_F(CmdLine, WithoutLogFileNothingIsWrittenButErrorsReachStandardError) {
  // Neither a log file nor a logon: the logon error is still printed, only on standard error.
  const TRun run = Run({"task=" + Path("absent.elt")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.StdErr.contains("Can not logon Source DB, no cmd params, no ini values."))
      << run.StdErr.toStdString();
  // Only files are listed, so the run left no file at all in the folder; absent.elt does not exist
  // either.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList());
}

// With standard error on a terminal, a task shows its progress there in
// place; the log file does not change because of it.
TEST_F(CmdLine, ProgressOnATerminalOnly) {
  // Forty rows, enough for the export to show progress more than once.
  MakeDocTable("TtyDocs", 40);
  const QString task = MakeExportTask(Path("tty.elt"), "TtyDocs", Path("ttyout"));
  AddSourceDB(task);

  int master = -1, slave = -1;
  // A pseudo-terminal: the child writes to the slave side and the test reads what a terminal would
  // have shown from the master side.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The program path and arguments are made before fork, so the child only swaps descriptors and
  // calls exec.
  const QByteArray program = QFile::encodeName(CorvalenPath());
  const QByteArray taskArg = ("task=" + task).toLocal8Bit();
  const QByteArray logArg = ("logfile=" + Path("tty.log")).toLocal8Bit();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // In the child, standard error goes to the terminal, standard input and output to /dev/null, and
  // the master side is closed.
  if (pid == 0) {
    ::dup2(slave, STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDIN_FILENO);
    ::close(master);
    // argv for execv, ending in the null pointer it requires.
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(taskArg.constData()),
                    const_cast<char*>(logArg.constData()), nullptr};
    ::execv(program.constData(), argv);
    ::_exit(127);
  }
  ::close(slave);
  QByteArray screen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, n);
  ::close(master);
  int status = 0;
  // Waits for the same child and requires a normal exit with code 0.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen.toStdString();

  // Each progress line begins with a carriage return and the erase-to-end-of-line sequence, so it
  // overwrites the line before in place.
  EXPECT_TRUE(screen.contains("\r\x1b[K40 / 40 records  elapsed 00:00:")) << screen.toStdString();
  EXPECT_TRUE(screen.contains("remaining")) << screen.toStdString();
  const QStringList lines = LogLines(Path("tty.log"));
  // The log still has just the task line and the summary: progress never goes into it.
  ASSERT_EQ(lines.size(), 2) << lines.join("\n").toStdString();
  EXPECT_EQ(lines[0], "[info]\t" + task);
  EXPECT_TRUE(lines[1].startsWith("40 records    Elapsed: ")) << lines[1].toStdString();
  // Without a terminal (the other tests), standard error stays empty on success.
  EXPECT_TRUE(Run({"task=" + task, "logfile=" + Path("tty2.log")}).StdErr.isEmpty());
}

// The road of a migration, headless, between two databases of the server:
// export A with a manifest, import B by it (its key column named otherwise
// there), verify B; each step by its exit code. Then the same three chained
// in a batch script, which stops at the first step that fails.
TEST_F(CmdLine, MigrationExportImportByManifestAndVerifyTellByTheirExitCodes) {
  const QString target = QStringLiteral("E2EB");
  // A second database on the same server, the target B of the migration.
  Connect(QStringLiteral("master"))->ExecSQL(QStringLiteral("CREATE DATABASE ") + target);
  auto connB = Connect(target);
  // Like AddSourceDB, but with the database chosen, so the import task logs on to B.
  auto logOnTo = [&](const QString& taskFile, const QString& database) {
    TMsSqlDBLogonOption options;
    options.Server = QString::fromStdString(Server->host());
    options.Port = QString::number(Server->port());
    options.Database = database;
    options.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
    options.Username = QString::fromStdString(Server->user());
    options.Password = QString::fromStdString(Server->password());
    options.SaveToIni(taskFile, QStringLiteral("SourceDB"));
  };
  auto makeTarget = [&](const QString& table) {
    // The target's key is DocId and its LOB column Body, unlike the source's Id and Doc, which is
    // why keymap is needed.
    connB->ExecSQL("CREATE TABLE " + table + " (DocId int NOT NULL PRIMARY KEY, Body varbinary(max))");
  };
  // Counts rows in B, through the one connection opened to it above.
  auto countOf = [&](const QString& table) {
    TDAQuery q(connB.get());
    q.SetSQL("SELECT COUNT(*) FROM " + table);
    q.Open();
    return q.Field(0).AsInteger();
  };

  MakeDocTable("MigSrc", 6);
  const QString exportTask = MakeExportTask(Path("mig.elt"), "MigSrc", Path("migout"));
  AddSourceDB(exportTask);
  {
    // The task itself now asks for a manifest, so the chained script's export writes it again
    // without a parameter.
    TLobExportSession task;  // a script's export writes the manifest anew
    task.LoadFromFile(exportTask);
    task.Manifest = true;
    task.SaveToFile(exportTask);
  }
  const QString manifest = Path("migout/corvalen-manifest.csv");
  const QString log = Path("mig.log");
  ASSERT_EQ(Run({"task=" + exportTask, "logfile=" + log, "manifest=yes"}).ExitCode, 0);

  makeTarget("MigDst");
  const QString importTask = Path("mig.ilt");
  {
    // The import task names only its table and LOB column; the rows come from the manifest given
    // by frommanifest.
    TLobImportSession task;
    task.Schema = "dbo";
    task.Table = "MigDst";
    task.LobField = "Body";
    task.SaveToFile(importTask);
    logOnTo(importTask, target);
  }
  // Parameters that do not fit the task end the run before it starts.
  EXPECT_EQ(Run({"task=" + importTask, "logfile=" + log, "keymap=Id:DocId"}).ExitCode, 1);
  EXPECT_EQ(Run({"task=" + exportTask, "logfile=" + log, "frommanifest=" + manifest}).ExitCode, 1);
  EXPECT_EQ(Run({"task=" + importTask, "logfile=" + log, "frommanifest=" + manifest, "keymap=Id"}).ExitCode, 1);
  EXPECT_EQ(countOf("MigDst"), 0);
  // With the manifest and Id mapped to DocId, all six rows arrive.
  TRun run = Run({"task=" + importTask, "logfile=" + log, "frommanifest=" + manifest, "keymap=Id:DocId"});
  EXPECT_EQ(run.ExitCode, 0) << run.StdErr.toStdString();
  EXPECT_EQ(countOf("MigDst"), 6);
  // The import writes a manifest of its own beside the files.
  EXPECT_TRUE(QFile::exists(Path("migout/corvalen-import.csv")));

  // Verify against B: by the import task (its target and logon), and by
  // logon parameters with the table and the LOB column named.
  QStringList logonB = LogonParams();
  // The same logon parameters, pointed at B's database.
  logonB.replaceInStrings(QRegularExpression("^mssql_database=.*"), "mssql_database=" + target);
  struct TCase {
    const char* Label;
    QStringList Params;
    int ExitCode;
  };
  // The two failures need exit code 1: without the key mapping, and with a target table but no
  // logon.
  const std::vector<TCase> verifies = {
      {"ByTheImportTask", {"verify=" + manifest, "task=" + importTask, "keymap=Id:DocId"}, 0},
      {"ByLogonParameters", logonB + QStringList{"verify=" + manifest, "table=dbo.MigDst", "keymap=Id:DocId,Doc:Body"},
       0},
      {"ByTheImportManifest", logonB + QStringList{"verify=" + Path("migout/corvalen-import.csv")}, 0},
      {"KeyNotMapped", {"verify=" + manifest, "task=" + importTask}, 1},
      {"TargetWithoutLogon", {"verify=" + manifest, "table=dbo.MigDst"}, 1},
  };
  for (const TCase& c : verifies) {
    SCOPED_TRACE(c.Label);
    run = Run(c.Params + QStringList{"logfile=" + log});
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.StdErr.toStdString() << run.StdOut.toStdString();
  }
  // Row 5 in B now differs from the export, so the verify exits with 2 and names the row by the
  // target key.
  connB->ExecSQL("UPDATE MigDst SET Body = 0x00 WHERE DocId = 5");
  run = Run({"verify=" + manifest, "task=" + importTask, "keymap=Id:DocId", "logfile=" + log});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_TRUE(run.StdOut.contains("Serial: 5, DocId = 5: The row's value has 1 bytes")) << run.StdOut.toStdString();

  // A file changed since the export: that row fails (exit 2), the others arrive.
  QByteArray changed = ReadAll(Path("migout/doc 2.dat"));
  // Flips the lowest bit of byte 10. The size stays the same, so only the SHA-256 can tell the
  // file changed.
  changed[10] = char(changed[10] ^ 1);
  WriteAll(Path("migout/doc 2.dat"), changed);
  makeTarget("MigDst2");
  {
    TLobImportSession task;
    task.LoadFromFile(importTask);
    task.Table = "MigDst2";
    task.Manifest = manifest;
    task.KeyMap = "Id:DocId";
    task.SaveToFile(importTask);
  }
  run = Run({"task=" + importTask, "logfile=" + log});
  EXPECT_EQ(run.ExitCode, 2) << run.StdErr.toStdString();
  // Five of six rows arrive; the one for the changed file fails with exit code 2.
  EXPECT_EQ(countOf("MigDst2"), 5);
  EXPECT_TRUE(run.StdErr.contains("does not have the manifest's SHA-256")) << run.StdErr.toStdString();

  // The three chained in a script: the export writes the file anew, the
  // import and its verify follow. Into a table B lacks, the import fails
  // and the verify never runs.
  makeTarget("MigDst3");
  {
    TLobImportSession task;
    task.LoadFromFile(importTask);
    task.Table = "MigDst3";
    task.SaveToFile(importTask);
  }
  // Validate needs a logon in the next task file, which logOnTo wrote. The script's exit code is
  // the shell's, and its log lines are those the runs appended.
  auto runScript = [&](const QString& name) {
    TBatchOptions batch;
    batch.SessionFile = exportTask;
    batch.ThenTaskFiles = {importTask};
    batch.LogFile = Path(name + ".log");
    batch.BatchFile = Path(name + ".sh");
    EXPECT_TRUE(batch.Validate()) << batch.ErrorMessage.toStdString();
    batch.SaveBatchFile();
    QProcess sh;
    sh.start("/bin/sh", {batch.BatchFile});
    EXPECT_TRUE(sh.waitForFinished(120000));
    return std::make_pair(sh.exitCode(), LogLines(batch.LogFile).join("\n"));
  };
  // A static setting: the scripts call the built program. It is cleared after the second script,
  // so later tests do not see it.
  TBatchOptions::HeadlessProgram = CorvalenPath();
  auto [code, lines] = runScript("chain");
  EXPECT_EQ(code, 0) << lines.toStdString();
  EXPECT_EQ(countOf("MigDst3"), 6);
  // The import's verify ran as the third step of the chain.
  EXPECT_TRUE(lines.contains("[info]\tVerify " + manifest)) << lines.toStdString();
  {
    TLobImportSession task;
    task.LoadFromFile(importTask);
    // A table B lacks, so the import step fails and set -e stops the script before the verify.
    task.Table = "NoSuchTable";
    task.SaveToFile(importTask);
  }
  std::tie(code, lines) = runScript("broken");
  TBatchOptions::HeadlessProgram.clear();
  EXPECT_EQ(code, 1) << lines.toStdString();
  EXPECT_FALSE(lines.contains("Verify ")) << lines.toStdString();
}

TEST_F(CmdLine, HelpPrintsTheParametersAndExitsZero) {
  // Help needs no logon and no log file, and it exits with 0.
  const TRun run = Run({"--help"});
  EXPECT_EQ(run.ExitCode, 0);
  for (const char* name : {"task=", "sql=", "logfile=", "mssql_server=", "mssql_database=", "mssql_password="})
    EXPECT_TRUE(run.StdOut.contains(name)) << name;
}

}  // namespace
