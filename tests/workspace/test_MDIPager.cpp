// The child windows of the main window and their tab strip, driven the way a
// user drives them: clicks on tabs, the tab menu, the child's own close
// button, keys.
#include "base/UVersion.h"
#include "workspace/UMDIPager.h"
#include "workspace/UMirelleFormManager.h"
#include "workspace/UPendingCommand.h"
#include "workspace/UTabRenameDlg.h"

#include "GuiTestSupport.h"
#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// A form that may refuse to close, as a query window with unsaved changes would.
class TRefusingForm : public QWidget {
public:
  bool Refuse = true;

protected:
  void closeEvent(QCloseEvent* event) override {
    if (Refuse)
      event->ignore();
    else
      event->accept();
  }
};

// The part of the main window the pager works on: a tab strip over an MDI area.
class Pager : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    Main = std::make_unique<QMainWindow>();
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    Tabs = new QTabBar(central);
    Tabs->setObjectName(QStringLiteral("pgcChild"));
    Area = new QMdiArea(central);
    layout->addWidget(Tabs);
    layout->addWidget(Area, 1);
    Main->setCentralWidget(central);
    Main->resize(900, 600);
    Manager = std::make_unique<TMirelleFormManager>(Area, Tabs, Main.get());
    Main->show();
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
  }
  void TearDown() override {
    State.Restore();
    Manager.reset();
    Main.reset();
  }

  TMDIPager& ThePager() { return Manager->Pager(); }

  QMdiSubWindow* Open(const QString& title, std::unique_ptr<QWidget> form = nullptr) {
    if (!form) form = std::make_unique<QWidget>();
    return Manager->OpenForm(std::move(form), title);
  }

  // Captions as the user reads them, in strip order.
  QStringList TabTitles() const {
    QStringList titles;
    for (int i = 0; i < Tabs->count(); ++i) titles.append(Manager->Pager().TabTitle(i));
    return titles;
  }
  bool StripShown() const { return Tabs->isVisibleTo(Main.get()); }
  QMdiSubWindow* Front() const { return Area->activeSubWindow(); }
  QMdiSubWindow* ChildOfSelectedTab() const { return Manager->Pager().ChildOfTab(Tabs->currentIndex()); }

  void ClickTab(int index) { QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(index).center()); }

  // A right-click at pos of the strip, as the windowing system delivers it.
  void RightClickStrip(const QPoint& pos) {
    QTest::mouseClick(Tabs, Qt::RightButton, {}, pos);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, Tabs->mapToGlobal(pos));
    QApplication::sendEvent(Tabs, &menuEvent);
  }
  void ChooseFromTabMenu(int tab, QAction* item) {
    RightClickStrip(Tabs->tabRect(tab).center());
    QMenu* menu = ThePager().TabMenu();
    ASSERT_TRUE(guitest::WaitFor([menu] { return menu->isVisible(); }, 2000));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  }

  // The close button in the title bar of a child.
  static void ClickCloseButton(QMdiSubWindow* child) {
    QStyleOptionTitleBar option;
    option.initFrom(child);
    option.subControls = QStyle::SC_TitleBarCloseButton;
    option.titleBarFlags = child->windowFlags();
    option.titleBarState = child->windowState();
    option.rect = QRect(0, 0, child->width(), child->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, child));
    const QRect button =
        child->style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, child);
    // The title bar acts on the button the mouse is over, as a real click has it.
    QTest::mouseMove(child, button.center());
    QTest::mouseClick(child, Qt::LeftButton, {}, button.center());
  }

  // Renames the tab at index through the tab menu and the rename dialog.
  void Rename(int index, const QString& newName, QString* shownName = nullptr) {
    guitest::OnModal([=](QWidget* modal) {
      auto* dialog = qobject_cast<TTabRenameDlg*>(modal);
      if (!dialog) return;
      if (shownName) *shownName = dialog->lblCurrentName->text();
      dialog->edtNewName->selectAll();
      QTest::keyClick(dialog->edtNewName, Qt::Key_Delete);
      QTest::keyClicks(dialog->edtNewName, newName);
      QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
    });
    ChooseFromTabMenu(index, ThePager().RenameItem());
  }

  ProcessState State;
  std::unique_ptr<QMainWindow> Main;
  QTabBar* Tabs = nullptr;
  QMdiArea* Area = nullptr;
  std::unique_ptr<TMirelleFormManager> Manager;
};

TEST_F(Pager, StripIsHiddenUntilTheFirstChildAndEachChildGetsItsTabAndTheFront) {
  EXPECT_FALSE(StripShown());
  QMdiSubWindow* first = Open("Query");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(StripShown());
  EXPECT_TRUE(first->isMaximized());
  QMdiSubWindow* second = Open("Edit A&B");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TabTitles(), QStringList({"Query", "Edit A&B"}));
  // An "&" in a title is shown, not turned into an access key.
  EXPECT_EQ(Tabs->tabText(1), "Edit A&&B");
  EXPECT_EQ(second->windowTitle(), "Edit A&B");
  EXPECT_EQ(Front(), second);
  EXPECT_EQ(Tabs->currentIndex(), 1);
  EXPECT_NE(TMDIPager::ChildId(first), TMDIPager::ChildId(second));
}

// Which tab is selected after closing one of three through the tab menu.
TEST_F(Pager, ClosingATabSelectsTheTabLeftOfItOrTheLastOne) {
  struct Case {
    int closed;
    QStringList left;
    QString selected;
  };
  const Case cases[] = {
      {0, {"B", "C"}, "C"},  // the first: the last one
      {1, {"A", "C"}, "A"},  // the second: the one left of it
      {2, {"A", "B"}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    QList<QPointer<QMdiSubWindow>> children;
    for (const char* title : {"A", "B", "C"}) children.append(Open(title));
    ChooseFromTabMenu(c.closed, ThePager().CloseItem());
    EXPECT_TRUE(guitest::WaitFor([&] { return children[c.closed].isNull(); }, 2000));
    EXPECT_EQ(TabTitles(), c.left);
    ASSERT_GE(Tabs->currentIndex(), 0);
    EXPECT_EQ(ThePager().TabTitle(Tabs->currentIndex()), c.selected);
    ASSERT_NE(Front(), nullptr);
    EXPECT_EQ(Front()->windowTitle(), c.selected);
    Manager->CloseAllForms();
    ASSERT_TRUE(guitest::WaitFor([&] { return Area->subWindowList().isEmpty(); }, 2000));
  }
}

TEST_F(Pager, ClosingTheOnlyChildHidesTheStrip) {
  QPointer<QMdiSubWindow> only = Open("Query");
  ChooseFromTabMenu(0, ThePager().CloseItem());
  ASSERT_TRUE(guitest::WaitFor([&] { return only.isNull(); }, 2000));
  EXPECT_EQ(Tabs->count(), 0);
  EXPECT_FALSE(StripShown());
}

// However a child closes, its own tab goes and no other.
TEST_F(Pager, AChildClosedOutsideTheTabMenuLosesItsTab) {
  struct Case {
    const char* way;
    std::function<void(QMdiArea*, QMdiSubWindow*)> close;
  };
  const Case cases[] = {
      {"its close button", [](QMdiArea*, QMdiSubWindow* child) { ClickCloseButton(child); }},
      {"Ctrl+F4",
       [](QMdiArea*, QMdiSubWindow* child) { QTest::keyClick(child->widget(), Qt::Key_F4, Qt::ControlModifier); }},
      {"the area's close command", [](QMdiArea* area, QMdiSubWindow*) { area->closeActiveSubWindow(); }},
      {"its system menu",
       [](QMdiArea*, QMdiSubWindow* child) {
         for (QAction* action : child->systemMenu()->actions())
           if (action->text().remove('&') == "Close") action->trigger();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    QPointer<QMdiSubWindow> a = Open("A");
    QPointer<QMdiSubWindow> b = Open("B");
    QPointer<QMdiSubWindow> c2 = Open("C");
    ClickTab(1);
    ASSERT_EQ(Front(), b.data());
    c.close(Area, b);
    EXPECT_TRUE(guitest::WaitFor([&] { return b.isNull(); }, 2000));
    EXPECT_EQ(TabTitles(), QStringList({"A", "C"}));
    EXPECT_EQ(ChildOfSelectedTab(), a.data());
    EXPECT_EQ(Front(), a.data());
    Manager->CloseAllForms();
    ASSERT_TRUE(guitest::WaitFor([&] { return Area->subWindowList().isEmpty(); }, 2000));
  }
}

// Tabs are tied to their children by id: two children with one title are
// still told apart by every command.
TEST_F(Pager, ChildrenWithTheSameTitleAreToldApart) {
  QPointer<QMdiSubWindow> first = Open("Query");
  QPointer<QMdiSubWindow> second = Open("Query");
  ClickTab(0);
  EXPECT_EQ(Front(), first.data());
  ClickTab(1);
  EXPECT_EQ(Front(), second.data());

  Rename(0, "Orders");
  EXPECT_EQ(TabTitles(), QStringList({"Orders", "Query"}));
  EXPECT_EQ(first->windowTitle(), "Orders");
  EXPECT_EQ(second->windowTitle(), "Query");

  // Closing the second, now titled as the first was, takes the right tab.
  ChooseFromTabMenu(1, ThePager().CloseItem());
  ASSERT_TRUE(guitest::WaitFor([&] { return second.isNull(); }, 2000));
  EXPECT_FALSE(first.isNull());
  EXPECT_EQ(TabTitles(), QStringList({"Orders"}));
}

TEST_F(Pager, RenameTakesTheNameAsTypedAndIgnoresABlankOne) {
  struct Case {
    QString typed;
    QString expected;
  };
  const Case cases[] = {
      {" x ", " x "},            // kept with its blanks
      {"   ", "Query"},          // all blank: nothing changes
      {"", "Query"},             // empty: nothing changes
      {"Edit A&B", "Edit A&B"},  // "&" is a character
      {"\t \t", "Query"},        // blanks of any kind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    QMdiSubWindow* child = Open("Query");
    QString shown;
    Rename(0, c.typed, &shown);
    EXPECT_EQ(shown, "Query");
    EXPECT_EQ(TabTitles(), QStringList({c.expected}));
    EXPECT_EQ(child->windowTitle(), c.expected);
    EXPECT_EQ(child->widget()->windowTitle(), c.expected);
    Manager->CloseAllForms();
    ASSERT_TRUE(guitest::WaitFor([&] { return Area->subWindowList().isEmpty(); }, 2000));
  }
}

TEST_F(Pager, CancelledRenameChangesNothing) {
  QMdiSubWindow* child = Open("Query");
  guitest::OnModal([](QWidget* modal) {
    auto* dialog = qobject_cast<TTabRenameDlg*>(modal);
    if (!dialog) return;
    QTest::keyClicks(dialog->edtNewName, "Other");
    QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
  });
  ChooseFromTabMenu(0, ThePager().RenameItem());
  EXPECT_EQ(TabTitles(), QStringList({"Query"}));
  EXPECT_EQ(child->windowTitle(), "Query");
}

TEST_F(Pager, RightClickSelectsTheTabUnderTheMouseAndOutsideAnyTabActsOnNone) {
  QPointer<QMdiSubWindow> a = Open("A");
  QPointer<QMdiSubWindow> b = Open("B");
  RightClickStrip(Tabs->tabRect(0).center());
  EXPECT_EQ(Tabs->currentIndex(), 0);
  EXPECT_EQ(Front(), a.data());
  EXPECT_TRUE(ThePager().CloseItem()->isEnabled());
  ThePager().TabMenu()->hide();

  const QPoint outside(Tabs->tabRect(1).right() + 20, Tabs->tabRect(1).center().y());
  ASSERT_LT(outside.x(), Tabs->width());
  ASSERT_EQ(Tabs->tabAt(outside), -1);
  RightClickStrip(outside);
  EXPECT_FALSE(ThePager().CloseItem()->isEnabled());
  EXPECT_FALSE(ThePager().RenameItem()->isEnabled());
  ThePager().CloseItem()->trigger();
  ThePager().RenameItem()->trigger();
  ThePager().TabMenu()->hide();
  QTest::qWait(50);
  EXPECT_FALSE(a.isNull());
  EXPECT_FALSE(b.isNull());
  EXPECT_EQ(TabTitles(), QStringList({"A", "B"}));
  EXPECT_EQ(Tabs->currentIndex(), 0);
}

// Activating a child any other way than through its tab selects its tab.
TEST_F(Pager, TheSelectedTabFollowsTheActiveChild) {
  QMdiSubWindow* a = Open("A");
  QMdiSubWindow* b = Open("B");
  QMdiSubWindow* c = Open("C");
  Area->activatePreviousSubWindow();  // Ctrl+Shift+Tab
  EXPECT_EQ(ChildOfSelectedTab(), Front());
  EXPECT_EQ(Front(), b);
  Area->setActiveSubWindow(a);  // the Window menu
  EXPECT_EQ(Tabs->currentIndex(), 0);
  Area->tileSubWindows();
  QTest::mouseClick(c->widget(), Qt::LeftButton, {}, c->widget()->rect().center());
  EXPECT_EQ(Front(), c);
  EXPECT_EQ(Tabs->currentIndex(), 2);
}

TEST_F(Pager, CloseAllFormsClosesTabbedAndUntabbedChildrenAndHidesTheStrip) {
  QList<QPointer<QMdiSubWindow>> children;
  children.append(Open("A"));
  // "Open Sql" adds its windows to the area directly, without a tab.
  QPointer<QMdiSubWindow> untabbed = Area->addSubWindow(new QWidget);
  untabbed->setAttribute(Qt::WA_DeleteOnClose);
  untabbed->show();
  children.append(untabbed);
  children.append(Open("B"));
  EXPECT_EQ(Tabs->count(), 2);
  Manager->CloseAllForms();
  EXPECT_TRUE(guitest::WaitFor(
      [&] { return std::all_of(children.begin(), children.end(), [](auto& c) { return c.isNull(); }); }, 2000));
  EXPECT_EQ(Tabs->count(), 0);
  EXPECT_FALSE(StripShown());
}

TEST_F(Pager, AChildThatRefusesToCloseKeepsItsTab) {
  auto refusing = std::make_unique<TRefusingForm>();
  TRefusingForm* form = refusing.get();
  QPointer<QMdiSubWindow> stubborn = Open("Unsaved", std::move(refusing));
  QPointer<QMdiSubWindow> other = Open("Other");

  Manager->CloseAllForms();
  QTest::qWait(50);
  EXPECT_TRUE(other.isNull());
  ASSERT_FALSE(stubborn.isNull());
  EXPECT_EQ(TabTitles(), QStringList({"Unsaved"}));
  EXPECT_TRUE(StripShown());

  ChooseFromTabMenu(0, ThePager().CloseItem());
  QTest::qWait(50);
  ASSERT_FALSE(stubborn.isNull());
  EXPECT_EQ(TabTitles(), QStringList({"Unsaved"}));

  form->Refuse = false;
  ChooseFromTabMenu(0, ThePager().CloseItem());
  EXPECT_TRUE(guitest::WaitFor([&] { return stubborn.isNull(); }, 2000));
  EXPECT_EQ(Tabs->count(), 0);
}

TEST_F(Pager, AFormThatCannotBeCreatedShowsSystemErrorAndAddsNoTab) {
  struct Case {
    const char* what;
    TMDIPager::TFormCreator create;
  };
  const Case cases[] = {
      {"constructor raises", []() -> std::unique_ptr<QWidget> { throw std::runtime_error("no memory"); }},
      {"no form", []() -> std::unique_ptr<QWidget> { return nullptr; }},
  };
  QPointer<QMdiSubWindow> existing = Open("Existing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString title;
    QString text;
    guitest::OnModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      EXPECT_EQ(box->icon(), QMessageBox::Critical);
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(Manager->OpenForm(c.create, "Broken"), nullptr);
    EXPECT_EQ(title, "System Error");
    EXPECT_EQ(text, "Form create error, please send mail to " + Corvalen::SupportEmail() + "!");
    EXPECT_EQ(TabTitles(), QStringList({"Existing"}));
    EXPECT_EQ(Area->subWindowList().size(), 1);
    EXPECT_EQ(Front(), existing.data());
  }
}

// A dialog command whose window comes later tells the user so, naming the
// command, until its window sets its hook; then the hook gets the call.
TEST_F(Pager, DialogCommandsGoToTheirHookOrSayTheyArePending) {
  QStringList calls;
  struct Case {
    QString caption;
    std::function<void()> setHook;
    std::function<void()> run;
    QString call;
  };
  auto record = [&calls](const QString& call) { calls.append(call); };
  const Case cases[] = {
      {"Scheduled Tasks",
       [&] { State.Set(TMirelleFormManager::ScheduledTasksHook, [&](QWidget*) { record("scheduled"); }); },
       [&] { Manager->ShowScheduledTasks(); }, "scheduled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.toStdString());
    QString text;
    guitest::AnswerMessageBox(QMessageBox::Ok, &text);
    c.run();
    EXPECT_EQ(text, PendingCommandText(c.caption));
    calls.clear();
    c.setHook();
    c.run();
    EXPECT_EQ(calls, QStringList({c.call}));
  }
}

}  // namespace
