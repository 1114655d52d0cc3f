// Scheduled tasks run by cron itself: a real cron daemon, the user's real
// crontab written through the scheduler the task windows use, and the
// headless program exporting from the project's SQL Server test server in
// the minute cron starts it, with the bare environment cron gives its jobs.
#include "TestBlobs.h"
#include "CronDaemon.h"
#include "ProcessState.h"
#include "TdsTestServer.h"
#include "TestPrograms.h"
#include "UserCronTab.h"

#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UMsSqlDBLogonOption.h"
#include "session/ULobExportSession.h"
#include "tasks/UBatchOptions.h"
#include "tasks/UCronTab.h"
#include "tasks/UScheduledTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

#include <pwd.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TScheduledTask OneTimeTask(const QString& name, const QString& program, const QDateTime& at) {
  TTaskTrigger trigger;
  trigger.Kind = TTriggerKind::OneTime;
  trigger.BeginDate = at.date();
  trigger.StartTime = QTime(at.time().hour(), at.time().minute());
  TScheduledTask task;
  task.Name = name;
  task.Application = program;
  task.Creator = TCronTab::UserName();
  task.Account = TCronTab::UserName();
  task.Triggers = {trigger};
  return task;
}

// A file put back as it was (or removed when there was none) at the end.
class SavedFile {
public:
  explicit SavedFile(QString path) : FPath(std::move(path)) {
    QFile file(FPath);
    FHad = file.open(QIODevice::ReadOnly);
    if (FHad) FBytes = file.readAll();
  }
  ~SavedFile() {
    if (!FHad) {
      QFile::remove(FPath);
      return;
    }
    QFile file(FPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(FBytes);
  }

private:
  QString FPath;
  QByteArray FBytes;
  bool FHad = false;
};

// Where the headless program keeps its settings when cron runs it: cron
// gives its jobs the account's HOME and no XDG variables.
QString CronJobSettingsFile() {
  const passwd* account = ::getpwuid(::getuid());
  return QString::fromLocal8Bit(account ? account->pw_dir : "/") + QStringLiteral("/.config/Corvalen/registry.json");
}

class CronRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    if (const QString why = Cron.Start(); !why.isEmpty())
      GTEST_SKIP() << "No cron daemon to run the tasks: " << why.toStdString();
    Saved.Save();
    Settings = std::make_unique<SavedFile>(CronJobSettingsFile());
    Server = std::make_unique<TdsTestServer>();
  }
  void TearDown() override {
    Saved.Restore();
    Cron.Stop();
    Settings.reset();
    State.Restore();
  }

  std::unique_ptr<TDAConnection> Connect(const QString& database) const {
    auto c = std::make_unique<TDAConnection>();
    c->SetServer(QString::fromStdString(Server->host()));
    c->SetPort(Server->port());
    c->SetDatabase(database);
    c->SetUsername(QString::fromStdString(Server->user()));
    c->SetPassword(QString::fromStdString(Server->password()));
    c->Open();
    return c;
  }

  QString Path(const QString& name) const { return Dir.filePath(name); }

  QTemporaryDir Dir;
  CronDaemon Cron;
  UserCronTab Saved;
  ProcessState State;
  std::unique_ptr<SavedFile> Settings;
  std::unique_ptr<TdsTestServer> Server;
};

// An export task made into a batch script as the batch file dialog makes
// it, scheduled for the next minute; beside it, in the same minute, a
// disabled task and a one-time task whose run was a year ago. cron starts
// the export alone: its state file records exit code 0, the files are
// exported byte for byte, and the list's "Last Run Time" and "Status" come
// from that run; the other two state files are as they were.
TEST_F(CronRun, TheNextMinutesTaskRunsOnceAndTheOthersDoNot) {
  Connect(QStringLiteral("master"))->ExecSQL(QStringLiteral("CREATE DATABASE CronRun"));
  {
    auto c = Connect(QStringLiteral("CronRun"));
    c->ExecSQL(
        QStringLiteral("CREATE TABLE Docs (Id int NOT NULL PRIMARY KEY, Name nvarchar(100), Doc varbinary(max))"));
    for (int i = 1; i <= 5; ++i) {
      TDAQuery q(c.get());
      q.SetSQL(QStringLiteral("INSERT INTO Docs (Id, Name, Doc) VALUES (:Id, :Name, :Doc)"));
      q.ParamByName(QStringLiteral("Id")).SetAsInteger(i);
      q.ParamByName(QStringLiteral("Name")).SetAsString(QStringLiteral("doc %1").arg(i));
      q.ParamByName(QStringLiteral("Doc")).SetAsBytes(Blob(i, 3000 + 101 * i));
      q.ExecSQL();
    }
  }

  // Blanks in every path: the crontab line and the batch script quote them.
  const QString out = Path(QStringLiteral("export out"));
  TLobExportSession session;
  session.Schema = QStringLiteral("dbo");
  session.Table = QStringLiteral("Docs");
  session.LobField = QStringLiteral("Doc");
  session.NameType = TExportFileName::FromField;
  session.NameField = QStringLiteral("Name");
  session.ExtType = TExportFileExt::Fixed;
  session.Ext = QStringLiteral("bin");
  session.UnloadFolder = out;
  ASSERT_TRUE(QDir().mkpath(out));
  session.SaveToFile(Path(QStringLiteral("nightly docs.elt")));

  TMsSqlDBLogonOption logon;
  logon.Server = QString::fromStdString(Server->host());
  logon.Port = QString::number(Server->port());
  logon.Database = QStringLiteral("CronRun");
  logon.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
  logon.Username = QString::fromStdString(Server->user());
  logon.Password = QString::fromStdString(Server->password());
  TLogonBatchOptions batch;
  batch.SessionFile = Path(QStringLiteral("nightly docs.elt"));
  batch.LogFile = Path(QStringLiteral("nightly docs.log"));
  batch.BatchFile = Path(QStringLiteral("nightly docs.sh"));
  batch.SourceLogonOption = &logon;
  State.Set(TBatchOptions::HeadlessProgram, CorvalenPath());
  ASSERT_TRUE(batch.Validate()) << batch.ErrorMessage.toStdString();
  batch.SaveBatchFile();

  // The next minute, or the one after when this one is nearly over: cron
  // reads a changed crontab when a minute begins, before it starts its jobs.
  auto nextMinute = [] {
    QDateTime at = QDateTime::currentDateTime();
    at = at.addSecs(at.time().second() < 45 ? 60 : 120);
    at.setTime(QTime(at.time().hour(), at.time().minute()));
    return at;
  };
  TCronTab scheduler(Path(QStringLiteral("state")));
  const QString stateFile = scheduler.StateFile(QStringLiteral("Nightly docs"));
  ASSERT_TRUE(QDir().mkpath(scheduler.StateFolder()));
  QDateTime at;
  QByteArray lastYearsState;
  TTaskRunState state;
  QStringList missed;
  // A minute that a busy machine's cron lets pass is noted and the tasks go
  // to the next one: what is proven is a run that cron started, and that
  // the other two tasks never run in the minute they share with it.
  for (int attempt = 0; attempt < 2 && !state.Ended; ++attempt) {
    at = nextMinute();
    scheduler.Load();
    scheduler.Put(OneTimeTask(QStringLiteral("Nightly docs"), batch.BatchFile, at));
    TScheduledTask disabled = OneTimeTask(QStringLiteral("Disabled docs"), batch.BatchFile, at);
    disabled.Disabled = true;
    scheduler.Put(disabled);
    // Cron's fields hold no year: this one matches the minute, its day and
    // month, and must still not run a second time.
    scheduler.Put(OneTimeTask(QStringLiteral("Last year's docs"), batch.BatchFile, at.addYears(-1)));
    scheduler.Save();

    const QDateTime lastYear = at.addYears(-1);
    lastYearsState = QStringLiteral("start=%1\npid=1\nend=%2\nexit=0\n")
                         .arg(lastYear.toSecsSinceEpoch())
                         .arg(lastYear.toSecsSinceEpoch() + 5)
                         .toUtf8();
    {
      QFile file(scheduler.StateFile(QStringLiteral("Last year's docs")));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(lastYearsState);
    }

    // The minute and the run: up to 90 s after the minute begins.
    const QDateTime deadline = at.addSecs(90);
    while (QDateTime::currentDateTime() < deadline) {
      state = scheduler.RunState(QStringLiteral("Nightly docs"));
      if (state.Ended || state.Started) break;
      QThread::msleep(250);
    }
    // A run that started goes on to its end.
    const QDateTime end = QDateTime::currentDateTime().addSecs(90);
    while (state.Started && !state.Ended && QDateTime::currentDateTime() < end) {
      QThread::msleep(250);
      state = scheduler.RunState(QStringLiteral("Nightly docs"));
    }
    if (!state.Ended) missed << at.toString(Qt::ISODate) + QStringLiteral(" (cron: ") + Cron.Output() + ')';
  }
  ASSERT_TRUE(state.Ended) << "cron did not run the task in " << missed.join(QStringLiteral(", ")).toStdString()
                           << "; state file: " << ReadAll(stateFile).toStdString() << "; crontab:\n"
                           << UserCronTab::Current().toStdString();
  if (!missed.isEmpty()) std::fprintf(stderr, "cron let a minute pass: %s\n", qPrintable(missed.join(", ")));
  EXPECT_EQ(state.ExitCode, 0) << "output: " << ReadAll(stateFile + QStringLiteral(".out")).toStdString()
                               << "\nlog: " << ReadAll(batch.LogFile).toStdString();
  ASSERT_TRUE(state.Started);
  EXPECT_GE(*state.Started, at);
  EXPECT_LT(*state.Started, at.addSecs(60));

  const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files.size(), 5) << files.join(QStringLiteral(", ")).toStdString();
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(ReadAll(out + QStringLiteral("/doc %1.bin").arg(i)), Blob(i, 3000 + 101 * i)) << i;
  EXPECT_TRUE(ReadAll(batch.LogFile).contains("5 records")) << ReadAll(batch.LogFile).toStdString();

  // What the task list shows, read as it reads it.
  scheduler.Load();
  const TScheduledTask* task = scheduler.Find(QStringLiteral("Nightly docs"));
  ASSERT_NE(task, nullptr);
  const TTaskRunState listed = scheduler.RunState(task->Name);
  EXPECT_EQ(listed.Started, state.Started);
  EXPECT_EQ(TaskStatusText(int(TaskStatus(*task, listed, QDateTime::currentDateTime()))), "No more runs");

  // The other lines of the minute were decided when cron started them,
  // together with the export, which has ended since.
  EXPECT_FALSE(QFile::exists(scheduler.StateFile(QStringLiteral("Disabled docs"))));
  EXPECT_EQ(ReadAll(scheduler.StateFile(QStringLiteral("Last year's docs"))), lastYearsState);
  const TScheduledTask* past = scheduler.Find(QStringLiteral("Last year's docs"));
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(TaskStatusText(int(TaskStatus(*past, scheduler.RunState(past->Name), QDateTime::currentDateTime()))),
            "No more runs");
}

}  // namespace
