// The log viewer: the debug log as it was when opened, even a huge one
// without freezing the window.
#include "base/ULogger.h"
#include "workspace/ULogViewerForm.h"
#include "workspace/UMirelleFormManager.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>

namespace {

class LogViewer : public ::testing::Test {
protected:
  void SetUp() override { guitest::App(); }
};

TEST_F(LogViewer, ShowLogShowsTheDebugLogAsItWasWhenOpened) {
  QWidget main;
  auto* tabs = new QTabBar(&main);
  auto* area = new QMdiArea(&main);
  TMirelleFormManager manager(area, tabs, &main);
  TLog::GetGlobalLogger()->Debug("log viewer marker 4711");

  QString title;
  QString shown;
  QString afterMore;
  bool readOnly = false;
  guitest::OnModal([&](QWidget* modal) {
    auto* viewer = qobject_cast<TLogViewerForm*>(modal);
    if (!viewer) return;
    guitest::WaitFor([viewer] { return viewer->Loaded(); }, 5000);
    title = viewer->windowTitle();
    shown = viewer->memLog->toPlainText();
    TLog::GetGlobalLogger()->Debug("logged while the viewer is open");
    QTest::keyClicks(viewer->memLog, "typed");
    QTest::keyClick(viewer->memLog, Qt::Key_Backspace);
    afterMore = viewer->memLog->toPlainText();
    readOnly = viewer->memLog->isReadOnly();
    viewer->reject();
  });
  const QString logWhenOpened = TDebugHelper::GetLogText();
  manager.ShowLogViewer();
  EXPECT_EQ(title, "Log");
  EXPECT_TRUE(shown.contains("[debug]\tlog viewer marker 4711"));
  // Lines read as lines: the log's CR LF becomes one line break.
  EXPECT_FALSE(shown.contains('\r'));
  EXPECT_EQ(shown, QString(logWhenOpened).replace("\r\n", "\n"));
  // Not refreshed while open, and typing changes nothing.
  EXPECT_EQ(afterMore, shown);
  EXPECT_TRUE(readOnly);
}

TEST_F(LogViewer, LineBreaksOfAnyKindBecomeLines) {
  struct Case {
    QString text;
    QString shown;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb", "a\nb"},
      {"a\nb", "a\nb"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TLogViewerForm viewer(nullptr);
    viewer.LoadText(c.text);
    ASSERT_TRUE(guitest::WaitFor([&] { return viewer.Loaded(); }, 2000));
    EXPECT_EQ(viewer.memLog->toPlainText(), c.shown);
  }
}

// A log of 20 MB: the window keeps answering while the text goes in, and
// all of it arrives, in order.
TEST_F(LogViewer, AHugeLogDoesNotFreezeTheWindow) {
  QString text;
  for (int line = 0; text.size() < 20 * 1024 * 1024; ++line)
    text += QStringLiteral("[2026-01-02 03:04:05:678] [debug]\tRecord %1 of the import was written to its file\r\n")
                .arg(line);
  TLogViewerForm viewer(nullptr);
  viewer.show();

  // The event loop answers while the text is still going in: a timer set
  // before the load fires before the load ends (no clock involved, so a
  // loaded machine cannot fail it and a blocking load cannot pass it).
  bool fired = false;
  bool loadedWhenFired = true;
  QTimer::singleShot(50, [&] {
    fired = true;
    loadedWhenFired = viewer.Loaded();
  });
  viewer.LoadText(text);
  ASSERT_TRUE(guitest::WaitFor([&] { return fired; }, 120000));
  EXPECT_FALSE(loadedWhenFired);

  ASSERT_TRUE(guitest::WaitFor([&] { return viewer.Loaded(); }, 120000));
  EXPECT_EQ(viewer.memLog->toPlainText(), text.replace("\r\n", "\n"));
  // The view stays at the top while the rest goes in.
  EXPECT_EQ(viewer.memLog->verticalScrollBar()->value(), 0);
}

}  // namespace
