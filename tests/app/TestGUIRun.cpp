// The graphical branch of the run, in-process on the offscreen platform.
#include "app/UCorvalen.h"
#include "base/UException.h"
#include "workspace/UGUIApplication.h"
#include "base/ULogger.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>
#include <QWidget>

TEST(GUIRun, NoParameterShowsTheMainWindowAndRoutesEventErrorsToTheHandler) {
  int argc = 1;
  char name[] = "corvalen";
  char* argv[] = {name, nullptr};
  TGUIApplication application(argc, argv);
  TApp::SetCommandLine(&argc, argv);
  InstallGUIRunner();
  const QString logFile = GetExceptionLogFile("Corvalen");
  QFile::remove(logFile);
  QStringList reports;
  TAppHooks::ShowExceptionReport = [&](const QString& message) { reports.append(message); };

  QStringList titles;
  bool guiMode = false;
  // An error escaping an event handler reaches HandleException, not the
  // event loop; an abort error is dropped without a report.
  QTimer::singleShot(0, [] { throw EAbort(); });
  QTimer::singleShot(0, [] { throw Exception("Row 3 failed"); });
  QTimer::singleShot(50, [&] {
    guiMode = TApp::IsGUIMode();
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible()) titles.append(widget->windowTitle());
    QApplication::closeAllWindows();
  });
  TCorvalen::GetInstance()->Run();
  TAppHooks::ShowExceptionReport = nullptr;

  EXPECT_TRUE(guiMode);
  EXPECT_EQ(titles, QStringList{"Corvalen"});
  EXPECT_EQ(QApplication::applicationDisplayName(), "Corvalen");
  EXPECT_EQ(reports, QStringList{"Row 3 failed"});
  QFile file(logFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith("] [error]\tRow 3 failed\r\n"));
  EXPECT_THROW(TMirelle::GetMirelle(), Exception);
}
