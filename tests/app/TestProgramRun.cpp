// Runs the built program as a child process, the way a scheduler or a user
// starts it: no display, no platform plugin setting.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString ProgramPath() {
  QString dir = qEnvironmentVariable("CORVALEN_BUILD_DIR");
  if (dir.isEmpty()) dir = QStringLiteral(CORVALEN_BUILD_DIR);
  return dir + QStringLiteral("/corvalen");
}

struct TRun {
  int ExitCode = -1;
  bool Crashed = false;
  QString Out, Err;
};

class ProgramRun : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(QFileInfo(ProgramPath()).isExecutable()) << ProgramPath().toStdString(); }

  TRun Start(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) env.remove(name);
    env.insert("HOME", Home.path());
    env.insert("XDG_DATA_HOME", Home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", Home.filePath("config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(Home.path());
    process.start(ProgramPath(), arguments);
    TRun run;
    if (!process.waitForFinished(60000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "the program did not end";
      return run;
    }
    run.Crashed = process.exitStatus() != QProcess::NormalExit;
    run.ExitCode = process.exitCode();
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
  }

  QStringList FilesUnder(const QString& path) const {
    QStringList files;
    QDir dir(path);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (info.isDir())
        files += FilesUnder(info.filePath());
      else
        files.append(QDir(Home.path()).relativeFilePath(info.filePath()));
    }
    return files;
  }

  QTemporaryDir Home;
};

}  // namespace

TEST_F(ProgramRun, AnyParameterRunsHeadlessWithoutDisplay) {
  for (const QStringList& arguments : {QStringList{"--no-such-option"}, QStringList{"x=1", "mssql_password=secret"}}) {
    const TRun run = Start(arguments);
    EXPECT_FALSE(run.Crashed) << run.Err.toStdString();
    // Nothing to log on to: the headless run ends as "could not do its job".
    EXPECT_EQ(run.ExitCode, 1) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("secret")) << run.Err.toStdString();
    // A window (or any windowing start) would need a display and fail here.
    EXPECT_FALSE(run.Err.contains("display", Qt::CaseInsensitive)) << run.Err.toStdString();
  }
  const QStringList files = FilesUnder(Home.path());
  // Start-up created the data folder and the settings store, and no
  // exception log in any folder.
  EXPECT_TRUE(QFileInfo(Home.filePath("data/Corvalen")).isDir());
  EXPECT_TRUE(files.contains("config/Corvalen/registry.json")) << files.join(", ").toStdString();
  for (const QString& file : files) EXPECT_FALSE(file.endsWith("exception.log")) << file.toStdString();
}

TEST_F(ProgramRun, HelpListsTheKnownParameters) {
  const TRun run = Start({"--help"});
  EXPECT_EQ(run.ExitCode, 0);
  for (const char* name : {"task=", "sql=", "logfile=", "mssql_server=", "mssql_port=", "mssql_database=",
                           "mssql_auth=", "mssql_username=", "mssql_password="})
    EXPECT_TRUE(run.Out.contains(name)) << name;
}
