// Runs the built program as a child process, the way a scheduler or a user
// starts it: no display, no platform plugin setting.
#include "TestPrograms.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString DesktopProgramPath() { return TestBuildDir() + QStringLiteral("/corvalen-gui"); }

// The shared libraries the loader maps for program, by file name.
QStringList LoadedLibraries(const QString& program) {
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {program});
  if (!ldd.waitForFinished(30000) || ldd.exitCode() != 0) return {};
  QStringList names;
  for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    names.append(QFileInfo(line.trimmed().section(' ', 0, 0)).fileName());
  return names;
}

QByteArray ReadProc(qint64 pid, const char* entry) {
  QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct TRun {
  int ExitCode = -1;
  bool Crashed = false;
  QString Out, Err;
};

class ProgramRun : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(QFileInfo(CorvalenPath()).isExecutable()) << CorvalenPath().toStdString(); }

  TRun Start(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) env.remove(name);
    env.insert("HOME", Home.path());
    env.insert("XDG_DATA_HOME", Home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", Home.filePath("config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(Home.path());
    process.start(CorvalenPath(), arguments);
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
                           "mssql_auth=", "mssql_username=", "mssql_password=", "mssql_driver=", "driver=",
                           "mssql_encryption=", "encryption=", "mssql_trust_server_certificate=", "trust_cert=",
                           "mssql_ca_file=", "ca_file=", "mssql_cert_host=", "cert_host="})
    EXPECT_TRUE(run.Out.contains(name)) << name;
}

TEST_F(ProgramRun, HeadlessProgramLoadsNoGuiLibrary) {
  const QStringList headless = LoadedLibraries(CorvalenPath());
  ASSERT_TRUE(headless.contains("libQt6Core.so.6")) << headless.join(' ').toStdString();
  for (const QString& library : headless)
    for (const char* gui :
         {"libQt6Gui", "libQt6Widgets", "libQt6Network", "libQt6Pdf", "libqscintilla", "libGL", "libX"})
      EXPECT_FALSE(library.startsWith(QLatin1String(gui))) << library.toStdString();
  // The windows are in the desktop program.
  EXPECT_TRUE(LoadedLibraries(DesktopProgramPath()).contains("libQt6Widgets.so.6"));
}

TEST_F(ProgramRun, WithoutParametersBecomesTheDesktopProgramBesideItsRealFile) {
  ASSERT_TRUE(QFileInfo(DesktopProgramPath()).isExecutable()) << DesktopProgramPath().toStdString();
  // Started through a link in another folder, as from a bin folder on PATH:
  // the desktop program is found beside the real file, not beside the link.
  const QString link = Home.filePath("corvalen");
  ASSERT_TRUE(QFile::link(CorvalenPath(), link));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", Home.path());
  env.insert("XDG_DATA_HOME", Home.filePath("data"));
  env.insert("XDG_CONFIG_HOME", Home.filePath("config"));
  env.remove("CORVALEN_HEADLESS_PROGRAM");
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(link, {});
  ASSERT_TRUE(process.waitForStarted());
  const qint64 pid = process.processId();
  const QString desktop = QFileInfo(DesktopProgramPath()).canonicalFilePath();
  QString running;
  for (int i = 0; i < 200 && running != desktop && process.state() == QProcess::Running; ++i) {
    QThread::msleep(50);
    running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
  }
  const QByteArray cmdline = ReadProc(pid, "cmdline");
  const QByteArray environ = ReadProc(pid, "environ");
  process.kill();
  process.waitForFinished();
  EXPECT_EQ(running, desktop) << process.readAllStandardError().toStdString();
  // The same argument vector: the application name comes from argv[0].
  EXPECT_EQ(cmdline, QFile::encodeName(link) + '\0');
  // Batch files written in the workspace are to name the headless program.
  const QByteArray handedOver =
      "CORVALEN_HEADLESS_PROGRAM=" + QFile::encodeName(QFileInfo(CorvalenPath()).canonicalFilePath());
  EXPECT_TRUE(environ.split('\0').contains(handedOver)) << environ.toStdString();
}

TEST_F(ProgramRun, WithoutParametersAndNoDesktopProgramSaysWhatIsMissing) {
  // A copy alone in a folder, as an install that left the desktop program out.
  const QString alone = Home.filePath("bin/corvalen");
  ASSERT_TRUE(QDir().mkpath(Home.filePath("bin")));
  ASSERT_TRUE(QFile::copy(CorvalenPath(), alone));
  QProcess process;
  process.start(alone, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  const QString err = QString::fromLocal8Bit(process.readAllStandardError());
  const QString expected = QFileInfo(QFileInfo(alone).canonicalFilePath()).absolutePath() + "/corvalen-gui";
  EXPECT_TRUE(err.contains(expected + " is missing")) << err.toStdString();
}
