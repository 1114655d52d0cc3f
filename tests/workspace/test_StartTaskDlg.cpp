// The start dialog and its launcher, used the way a user uses them.
#include "base/UAppSettings.h"
#include "base/URegistry.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "workspace/UDialogFactory.h"
#include "workspace/UStartTaskDlg.h"

#include "GuiTestSupport.h"
#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace {

// Records what the dialog asks of the main window.
class TRecordingTarget : public TStartTaskTarget {
public:
  void actImportLobExecute() override { Calls.append("actImportLobExecute"); }
  void actExportLobExecute() override { Calls.append("actExportLobExecute"); }
  void actOpenImportTaskExecute() override { Calls.append("actOpenImportTaskExecute"); }
  void actOpenExportTaskExecute() override { Calls.append("actOpenExportTaskExecute"); }
  void OpenImportTask(const QString& fileName) override { Calls.append("OpenImportTask " + fileName); }
  void OpenExportTask(const QString& fileName) override { Calls.append("OpenExportTask " + fileName); }
  QStringList Calls;
};

// Writes a recent list the way the task files keep it: "1", "2", ... most recent first.
void StoreRecentList(const QString& key, const QStringList& paths) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(QLatin1Char('\\') + key, true));
  for (int i = 0; i < paths.size(); ++i) reg.WriteString(QString::number(i + 1), paths[i]);
}

// The captions of a menu as the user reads them: a menu draws "&x" as an
// underlined x and "&&" as "&".
QStringList ShownCaptions(const QMenu* menu) {
  QStringList captions;
  for (const QAction* item : menu->actions()) {
    const QString text = item->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == '&' && i + 1 < text.size()) ++i;
      shown += text[i];
    }
    captions.append(shown);
  }
  return captions;
}

// The arrow part of a split button.
QPoint ArrowOf(QToolButton* button) {
  QStyleOptionToolButton option;
  option.initFrom(button);
  option.rect = button->rect();
  option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
  option.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
  return button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button).center();
}

class StartDialog : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    State.Set(TAppSettings::ShowLaunch, true);
    // Each case starts without recent lists, whatever ran before it.
    TRegistry reg;
    for (const QString& key : {TLobImportSession::RegistryKey, TLobExportSession::RegistryKey})
      reg.DeleteKey(QLatin1Char('\\') + key);
  }
  void TearDown() override { State.Restore(); }

  // Opens the dialog through the launcher and lets act work on it; true when it
  // closed by itself afterwards (act's last step is the user's command).
  bool RunDialog(const std::function<void(TStartTaskDlg*)>& act) {
    bool closedByCommand = false;
    guitest::OnModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TStartTaskDlg*>(modal);
      if (!dialog) return;
      act(dialog);
      closedByCommand = guitest::WaitFor([dialog] { return !dialog->isVisible(); }, 2000);
      if (!closedByCommand) dialog->reject();
    });
    Factory.ShowStartDialog(Target, nullptr);
    return closedByCommand;
  }

  // Opens a split button's menu with the mouse and clicks the item at index.
  static void ChooseRecent(QToolButton* button, int index) {
    QTimer::singleShot(0, [button, index] {
      guitest::WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().at(index)).center());
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, ArrowOf(button));
  }

  ProcessState State;
  TRecordingTarget Target;
  TDialogFactory Factory;
};

TEST_F(StartDialog, EachLinkRunsItsCommandAndCloses) {
  struct Case {
    const char* control;
    QStringList calls;
  };
  const Case cases[] = {
      {"alblEditLob", {}},
      {"alblNewImportLob", {"actImportLobExecute"}},
      {"alblNewExportLob", {"actExportLobExecute"}},
      {"alblLoadImportTask", {"actOpenImportTaskExecute"}},
      {"btnImportTasks", {"actOpenImportTaskExecute"}},  // the face of the split button
      {"alblLoadExportTask", {"actOpenExportTaskExecute"}},
      {"btnExportTasks", {"actOpenExportTaskExecute"}},
      {"btnClose", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    Target.Calls.clear();
    QString title;
    QString text;
    const bool closed = RunDialog([&](TStartTaskDlg* dialog) {
      title = dialog->windowTitle();
      auto* control = dialog->findChild<QAbstractButton*>(c.control);
      ASSERT_NE(control, nullptr);
      text = control->text();
      QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(4, control->height() / 2));
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Target.Calls, c.calls);
    EXPECT_EQ(title, "Start a task - Corvalen");
  }
}

TEST_F(StartDialog, LinksReadAsTheProgramNamesThem) {
  QMap<QString, QString> captions;
  RunDialog([&](TStartTaskDlg* dialog) {
    for (auto* button : dialog->findChildren<QAbstractButton*>())
      if (!button->objectName().isEmpty()) captions[button->objectName()] = button->text();
    dialog->reject();
  });
  const QMap<QString, QString> expected{
      {"alblEditLob", "View/Edit LOB data"},
      {"alblNewImportLob", "Import LOB From Files"},
      {"alblNewExportLob", "Export LOB To Files"},
      {"alblLoadImportTask", "Import LOB From Files"},
      {"alblLoadExportTask", "Export LOB To Files"},
      {"btnImportTasks", "..."},
      {"btnExportTasks", "..."},
      {"chkNotShow", "Do not show on start"},
      {"btnClose", "Close"},
  };
  EXPECT_EQ(captions, expected);
}

// The menus list the recent task files exactly as stored; choosing one hands
// that stored path on and closes.
TEST_F(StartDialog, RecentTaskMenusListTheStoredPathsAndOpenTheChosenOne) {
  const QStringList imports{"/data/tasks/R&D photos.ilt", "/gone/missing.ilt", "relative/a b.ilt"};
  const QStringList exports{"/data/tasks/orders.elt"};
  StoreRecentList(TLobImportSession::RegistryKey, imports);
  StoreRecentList(TLobExportSession::RegistryKey, exports);

  struct Case {
    const char* button;
    int item;
    QString call;
  };
  const Case cases[] = {
      {"btnImportTasks", 0, "OpenImportTask /data/tasks/R&D photos.ilt"},
      {"btnImportTasks", 1, "OpenImportTask /gone/missing.ilt"},
      {"btnImportTasks", 2, "OpenImportTask relative/a b.ilt"},
      {"btnExportTasks", 0, "OpenExportTask /data/tasks/orders.elt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.toStdString());
    Target.Calls.clear();
    QStringList importCaptions;
    QStringList exportCaptions;
    const bool closed = RunDialog([&](TStartTaskDlg* dialog) {
      importCaptions = ShownCaptions(dialog->pmImportTasks);
      exportCaptions = ShownCaptions(dialog->pmExportTasks);
      ChooseRecent(dialog->findChild<QToolButton*>(c.button), c.item);
    });
    EXPECT_EQ(importCaptions, imports);
    EXPECT_EQ(exportCaptions, exports);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Target.Calls, QStringList{c.call});
  }
}

TEST_F(StartDialog, EmptyRecentListsGiveEmptyMenusAndTheFacesStillLoadATask) {
  int importItems = -1;
  int exportItems = -1;
  const bool closed = RunDialog([&](TStartTaskDlg* dialog) {
    importItems = int(dialog->pmImportTasks->actions().size());
    exportItems = int(dialog->pmExportTasks->actions().size());
    QTest::mouseClick(dialog->btnExportTasks, Qt::LeftButton, {}, QPoint(3, dialog->btnExportTasks->height() / 2));
  });
  EXPECT_EQ(importItems, 0);
  EXPECT_EQ(exportItems, 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(Target.Calls, QStringList{"actOpenExportTaskExecute"});
}

// Ticking "Do not show on start" is stored at once, also when the dialog is
// then left with "Close"; the launcher then no longer shows it at start,
// while the "Task List" button still does.
TEST_F(StartDialog, DoNotShowOnStartIsStoredAtOnce) {
  const QString key = QStringLiteral("Software\\Vellmark\\Corvalen");
  bool initiallyTicked = true;
  QString storedWhileOpen;
  RunDialog([&](TStartTaskDlg* dialog) {
    initiallyTicked = dialog->chkNotShow->isChecked();
    QTest::mouseClick(dialog->chkNotShow, Qt::LeftButton, {}, QPoint(5, dialog->chkNotShow->height() / 2));
    storedWhileOpen = ReadRegString(key, "NotShowLaunch");
    QTest::mouseClick(dialog->btnClose, Qt::LeftButton);
  });
  EXPECT_FALSE(initiallyTicked);
  EXPECT_EQ(storedWhileOpen, "-1");
  TAppSettings::ShowLaunch = true;
  TAppSettings::Load();
  EXPECT_FALSE(TAppSettings::ShowLaunch);

  bool opened = false;
  guitest::OnModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }, 300, &opened);
  Factory.ShowStartDialogOnce(Target, nullptr);
  QTest::qWait(400);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(Factory.StartDialogShown());

  // Shown on request; unticking stores "0" and the setting is on again.
  bool ticked = false;
  RunDialog([&](TStartTaskDlg* dialog) {
    ticked = dialog->chkNotShow->isChecked();
    QTest::keyClick(dialog->chkNotShow, Qt::Key_Space);
    dialog->reject();
  });
  EXPECT_TRUE(ticked);
  EXPECT_EQ(ReadRegString(key, "NotShowLaunch"), "0");
  EXPECT_TRUE(TAppSettings::ShowLaunch);
}

TEST_F(StartDialog, ShowStartDialogOnceShowsOncePerLauncher) {
  auto showOnce = [this](TDialogFactory& factory) {
    bool opened = false;
    guitest::OnModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }, 500, &opened);
    factory.ShowStartDialogOnce(Target, nullptr);
    QTest::qWait(600);
    return opened;
  };
  EXPECT_TRUE(showOnce(Factory));
  EXPECT_TRUE(Factory.StartDialogShown());
  EXPECT_FALSE(showOnce(Factory));  // a second log on in the same run
  TDialogFactory nextRun;
  EXPECT_TRUE(showOnce(nextRun));
}

}  // namespace
