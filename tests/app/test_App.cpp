/*
 * Tests the application object: the program name taken from the executable path, the errors thrown
 * by the accessors when no instance exists, the single TCorvalen instance with its TMirelle
 * services, the headless command-line run, the graphical run with its exception log, and the
 * system information text. The AppObject fixture destroys any instance before and after each test
 * and restores the arguments and the GUI runner through ProcessState.
 */
#include "app/UCorvalen.h"
#include "base/UException.h"
#include "base/ULogger.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cstring>
#include <functional>

namespace {

// Each test starts and ends without an application object; the command
// line, the GUI runner and the hooks a test sets are taken back in TearDown.
class AppObject : public ::testing::Test {
protected:
  // Registers its restores before any test changes anything: first the arguments as they are now,
  // then an empty GUI runner.
  void SetUp() override {
    TApp::DestroyInstance();
    State.OnRestore([arguments = TApp::Arguments()] { TApp::SetArguments(arguments); });
    State.OnRestore([] { TMirelle::SetGUIRunner({}); });
  }
  // The instance is destroyed before the restores run, so no instance outlives the test while the
  // arguments change back.
  void TearDown() override {
    TApp::DestroyInstance();
    State.Restore();
  }
  ProcessState State;
};

// Returns "<no error>" when nothing is thrown, so a failed comparison prints a readable value.
QString MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

}  // namespace

// Only a lower-case ".exe" is removed, and only its first occurrence, wherever it is: "TOOL.EXE"
// stays whole, "a.exe.exe" keeps one suffix, and "my.exetool" becomes "mytool".
TEST(AppName, ExecutableFileNameWithoutFolderAndFirstExe) {
  const struct {
    const char* Path;
    const char* Name;
  } cases[] = {{"/usr/bin/corvalen", "corvalen"},
               {"C:/Tools/Corvalen.exe", "Corvalen"},
               {"Tool.exe", "Tool"},
               {"/opt/TOOL.EXE", "TOOL.EXE"},
               {"a.exe.exe", "a.exe"},
               {"my.exetool", "mytool"}};
  for (const auto& c : cases) EXPECT_EQ(TApp::AppNameOf(c.Path), c.Name) << c.Path;
}

TEST_F(AppObject, InstanceAccessorsFailWithoutAnInstance) {
  EXPECT_EQ(MessageOf([] { TApp::GetInstance(); }), "TApp not create.");
  EXPECT_EQ(MessageOf([] { TMirelle::GetMirelle(); }), "TMirelle not create.");
  EXPECT_FALSE(TApp::IsGUIMode());
}

TEST_F(AppObject, CorvalenCreatesOneInstanceWithItsServices) {
  // The executable "Tool.exe" gives the name "Tool", which is also used as the data folder name.
  TApp::SetArguments({"/usr/local/bin/Tool.exe"});
  TApp* app = TCorvalen::GetInstance();
  EXPECT_EQ(TCorvalen::GetInstance(), app);
  EXPECT_EQ(TApp::GetInstance(), app);
  TMirelle* mirelle = TMirelle::GetMirelle();
  EXPECT_EQ(mirelle->AppName(), "Tool");
  EXPECT_EQ(mirelle->DataFolderName(), "Tool");
  ASSERT_NE(mirelle->DBObjectFactory(), nullptr);
  EXPECT_EQ(mirelle->DBObjectFactory()->GetDBType(), "Sql Server");
  EXPECT_NE(dynamic_cast<TMsSqlLobObjectFactory*>(mirelle->LobObjectFactory()), nullptr);
  EXPECT_FALSE(TApp::IsGUIMode());

  // A second application object is refused silently; the first stays.
  EXPECT_THROW(TCorvalen second, EAbort);
  EXPECT_EQ(TApp::GetInstance(), app);

  TApp::DestroyInstance();
  EXPECT_EQ(TApp::TryInstance(), nullptr);
}

TEST_F(AppObject, ProductNameInAnyCaseKeepsTheProductDataFolder) {
  TApp::SetArguments({"/usr/bin/corvalen"});
  // A lower-case executable name still maps to the capitalised data folder.
  EXPECT_EQ(TCorvalen::GetInstance()->DataFolderName(), "Corvalen");
}

TEST_F(AppObject, CommandLineRunLogsStartStaysHeadlessAndDestroysTheInstance) {
  TApp::SetArguments({"/usr/bin/Tool.exe", "unknown=1", "mssql_password=secret"});
  bool guiStarted = false;
  TMirelle::SetGUIRunner([&] { guiStarted = true; });
  // Setting 5 first shows that Init ran when the value reads 1000 afterwards; State puts the old
  // value back.
  State.Set(TApp::MaxProgressStep, 5);
  TDebugHelper::ClearLog();
  // Arguments are present, so Run must not call the GUI runner, and it destroys the instance when
  // it ends.
  TCorvalen::GetInstance()->Run();

  EXPECT_FALSE(guiStarted);
  EXPECT_EQ(TApp::MaxProgressStep, 1000);  // Init ran
  const QString log = TDebugHelper::GetLogText();
  EXPECT_TRUE(log.contains("\t[debug]\tStart Tool\r\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("secret"));  // parameter values are not logged
  EXPECT_EQ(MessageOf([] { TMirelle::GetMirelle(); }), "TMirelle not create.");
  EXPECT_FALSE(QFile::exists(GetAppDataDir("Tool") + "exception.log"));
}

TEST_F(AppObject, GuiRunAttachesTheExceptionLogOnlyWhileTheWorkspaceRuns) {
  TApp::SetArguments({"/usr/bin/Tool"});
  const QString logFile = GetExceptionLogFile("Tool");
  QFile::remove(logFile);
  bool ran = false;
  QStringList reports;
  // Collects the reports instead of showing them; State restores the hook after the test.
  State.Set(TAppHooks::ShowExceptionReport, [&](const QString& message) { reports.append(message); });
  TMirelle::SetGUIRunner([&] {
    ran = true;
    EXPECT_TRUE(TApp::IsGUIMode());
    const TFileLogAppender* appender = TApp::GetInstance()->GetFileLogAppender();
    ASSERT_NE(appender, nullptr);
    EXPECT_EQ(appender->GetFileName(), logFile);
    EXPECT_EQ(appender->Level, llError);
    EXPECT_TRUE(TLog::GetGlobalLogger()->HasAppender(appender));
    TLog::GetGlobalLogger()->Info("not an error");
    // An Info line is below the llError level, so the log file must not exist yet.
    EXPECT_FALSE(QFile::exists(logFile));  // created by the first error line only
    TApp::GetInstance()->HandleException("Connection lost");
  });
  TCorvalen::GetInstance()->Run();

  EXPECT_TRUE(ran);
  EXPECT_EQ(reports, QStringList{"Connection lost"});
  QFile file(logFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // Exactly one line: a bracketed timestamp of 23 characters, then "[error]", a tab, the message
  // and CRLF.
  EXPECT_TRUE(QRegularExpression(R"(^\[[-0-9 :]{23}\] \[error\]\tConnection lost\r\n$)").match(text).hasMatch())
      << text.toStdString();
  // After the run the appender is gone and so is the instance.
  EXPECT_EQ(MessageOf([] { TApp::GetInstance(); }), "TApp not create.");
  // The appender is detached after the run, so this error must leave the file unchanged.
  TLog::GetGlobalLogger()->Error("after the run");
  file.seek(0);
  EXPECT_EQ(QString::fromUtf8(file.readAll()), text);
}

// SetUp cleared the GUI runner, so Run throws, and the instance is still destroyed.
TEST_F(AppObject, GuiRunWithoutAWindowingLayerEndsWithAnErrorAndTearsDown) {
  TApp::SetArguments({"/usr/bin/corvalen"});
  TApp* app = TCorvalen::GetInstance();
  EXPECT_EQ(MessageOf([&] { app->Run(); }), "This build has no graphical workspace.");
  EXPECT_EQ(MessageOf([] { TApp::GetInstance(); }), "TApp not create.");
}

// The lines are joined with CRLF and there is no trailing CRLF; the separator line must hold
// exactly one character.
TEST_F(AppObject, SystemInfoHasThreeLinesBeforeLogon) {
  TApp::SetArguments({"/usr/bin/corvalen"});
  const QString info = TCorvalen::GetInstance()->GetSystemInfo();
  const QStringList lines = info.split("\r\n");
  ASSERT_EQ(lines.size(), 3) << info.toStdString();
  EXPECT_FALSE(info.endsWith("\r\n"));
  EXPECT_TRUE(lines[0].contains("Linux")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("-bit"));
  EXPECT_TRUE(lines[1].startsWith("System Language: "));
  EXPECT_GT(lines[1].size(), int(strlen("System Language: ")));
  EXPECT_TRUE(QRegularExpression(R"(^System Decimal Separator: .$)").match(lines[2]).hasMatch())
      << lines[2].toStdString();
}
