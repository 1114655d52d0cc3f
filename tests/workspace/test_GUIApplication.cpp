// The graphical branch of the run, in-process on the offscreen platform.
#include "app/UCorvalen.h"
#include "base/UException.h"
#include "workspace/UGUIApplication.h"
#include "base/ULogger.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace {

// The run installs the GUI runner, the report hook and a command line that
// points into the test; TearDown takes all three back.
class GUIRun : public ::testing::Test {
protected:
  void SetUp() override {
    State.OnRestore([argc = TApp::Argc(), argv = TApp::Argv(), arguments = TApp::Arguments()] {
      TApp::SetCommandLine(argc, argv);
      if (!argc) TApp::SetArguments(arguments);
    });
    State.OnRestore([] { TMirelle::SetGUIRunner({}); });
    State.Set(TAppHooks::ShowExceptionReport, [this](const QString& message) { Reports.append(message); });
  }
  void TearDown() override { State.Restore(); }

  ProcessState State;
  QStringList Reports;
  int Argc = 1;
  char Name[9] = "corvalen";
  char* Argv[2] = {Name, nullptr};
};

}  // namespace

TEST_F(GUIRun, NoParameterShowsTheMainWindowAndRoutesEventErrorsToTheHandler) {
  TGUIApplication application(Argc, Argv);
  TApp::SetCommandLine(&Argc, Argv);
  InstallGUIRunner();
  const QString logFile = GetExceptionLogFile("Corvalen");
  QFile::remove(logFile);

  QStringList titles;
  bool guiMode = false;
  // An error escaping an event handler reaches HandleException, not the
  // event loop; an abort error is dropped without a report.
  QTimer::singleShot(0, [] { throw EAbort(); });
  QTimer::singleShot(0, [] { throw Exception("Row 3 failed"); });
  QTimer::singleShot(500, [&] {
    guiMode = TApp::IsGUIMode();
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible()) titles.append(widget->windowTitle());
    QApplication::closeAllWindows();
  });
  TCorvalen::GetInstance()->Run();

  EXPECT_TRUE(guiMode);
  // The main window, and the logon dialog it opens at once.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"Logon - Corvalen", "Mirelle"}));
  EXPECT_EQ(QApplication::applicationDisplayName(), "Corvalen");
  EXPECT_EQ(Reports, QStringList{"Row 3 failed"});
  QFile file(logFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith("] [error]\tRow 3 failed\r\n"));
  EXPECT_THROW(TMirelle::GetMirelle(), Exception);
}

// Without a hook of the test's own, the run shows an error of a window
// command in the exception report dialog.
TEST_F(GUIRun, EventErrorsOpenTheExceptionReport) {
  State.Set(TAppHooks::ShowExceptionReport, nullptr);
  TGUIApplication application(Argc, Argv);
  TApp::SetCommandLine(&Argc, Argv);
  InstallGUIRunner();

  QString title;
  QString shown;
  QTimer::singleShot(0, [] { throw Exception("Access violation at address 0040A1B2"); });
  // The logon dialog of the start may open over the report: look at every window.
  std::function<void()> poll = [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->objectName() != "ExceptionReportDlg") continue;
      title = window->windowTitle();
      if (auto* label = window->findChild<QLabel*>("lblMessage")) shown = label->text();
      QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
      return;
    }
    QTimer::singleShot(20, poll);
  };
  QTimer::singleShot(20, poll);
  QTimer::singleShot(20000, [] { QApplication::closeAllWindows(); });
  TCorvalen::GetInstance()->Run();

  EXPECT_EQ(title, "Error Message");
  EXPECT_EQ(shown, "Memory Error");
}
