// The main window against the test server: what a user sees of the two
// connection states, driven through the logon dialog, menus and the tree.
#include "app/UCorvalen.h"
#include "base/UAppSettings.h"
#include "db/UDAConnection.h"
#include "db/UDAScript.h"
#include "db/UDBObjectFactory.h"
#include "base/ULogger.h"
#include "workspace/UDBObjectView.h"
#include "workspace/UHelp.h"
#include "workspace/UMainForm.h"
#include "workspace/UMirelleFormManager.h"
#include "workspace/USqlForm.h"

#include "GuiTestSupport.h"
#include "ProcessState.h"
#include "TdsTestServer.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTreeView>

namespace {

// Puts a value into a control of the logon dialog whatever kind of field it is.
void SetField(QWidget* root, const char* name, const QString& value) {
  // findChild searches the whole widget tree by object name, so the field may sit on any page of
  // the dialog. A missing name fails through ASSERT, which only returns from this helper, so the
  // caller goes on after the failure is recorded.
  QWidget* field = root->findChild<QWidget*>(QString::fromLatin1(name));
  ASSERT_NE(field, nullptr) << name;
  if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    // Clearing first keeps a value already shown in the field from being extended, and typing
    // through key clicks fires the edit's signals as a user's typing would.
    edit->clear();
    QTest::keyClicks(edit, value);
  } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
    // The text goes through toInt, so a non-numeric value becomes 0, which the spin box then
    // clamps into its range.
    spin->setValue(value.toInt());
  } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
    // Editable combos take free text; fixed lists are selected by exact item text, and findText
    // gives -1 for unknown text, which leaves no item selected.
    if (combo->isEditable())
      combo->setEditText(value);
    else
      combo->setCurrentIndex(combo->findText(value));
  } else {
    // FAIL marks the test failed and returns from this helper when the named widget is none of the
    // handled kinds.
    FAIL() << name << " is no field";
  }
}

// Fixture for the main window: one test server serves the whole suite, while each test gets its
// own main form, a watcher for the start dialog and a ProcessState whose restore callbacks undo
// process-wide changes in TearDown.
class MainFormTest : public ::testing::Test {
protected:
  // Created before the first test of the suite and deleted after the last; kept static so the
  // static helpers Connect and OpenOnTheServer can reach it.
  static void SetUpTestSuite() { Server = new TdsTestServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  void SetUp() override {
    guitest::App();
    // Both callbacks run in State.Restore from TearDown: the application instance is destroyed and
    // ShowLaunch goes back to true, even in tests that set it false.
    State.OnRestore([] { TApp::DestroyInstance(); });
    State.OnRestore([] { TAppSettings::ShowLaunch = true; });
    // The cast checks that the instance is a TMirelle, the type the main form is built with; a
    // null result stops the test before any form exists.
    App = dynamic_cast<TMirelle*>(TCorvalen::GetInstance());
    ASSERT_NE(App, nullptr);
    // The start dialog opens from inside other waits (right after the logon
    // dialog closes): a watcher closes it whenever it shows and counts it.
    StartWatcher.setInterval(20);
    // The timer polls every 20 ms for the active modal widget and matches it by exact window
    // title, so StartDialogs counts each start dialog that appeared, however deep inside another
    // wait it opened.
    QObject::connect(&StartWatcher, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog && dialog->windowTitle() == QStringLiteral("Start a task - Corvalen")) {
        ++StartDialogs;
        dialog->reject();
      }
    });
    StartWatcher.start();
  }
  void TearDown() override {
    // Stopping the watcher first keeps its lambda, which captures this, from running while the
    // form and state are torn down.
    StartWatcher.stop();
    // The form goes before State.Restore, so it is destroyed while the application instance it was
    // built with still exists.
    Form.reset();
    State.Restore();
  }

  // Fills the logon dialog that is open now for the test server and connects.
  static void Connect(QWidget* dialog, const QString& password = QString::fromStdString(Server->password())) {
    SetField(dialog, "edServer", QStringLiteral("127.0.0.1"));
    SetField(dialog, "edtPort", QString::number(Server->port()));
    SetField(dialog, "cbbAuthentication", QStringLiteral("SQL Server Authentication"));
    SetField(dialog, "edUsername", QString::fromStdString(Server->user()));
    SetField(dialog, "edPassword", password);
    SetField(dialog, "cbbDatabase", QStringLiteral("master"));
    // The test server on loopback speaks no TLS: the Connection page is set
    // for it as a user would for such a server.
    SetField(dialog, "cbbEncryption", QStringLiteral("Optional"));
    // Clicked near its left edge, where the check indicator sits, and only when unchecked, since
    // each click toggles it.
    auto* trust = dialog->findChild<QCheckBox*>(QStringLiteral("chkTrustServerCertificate"));
    ASSERT_NE(trust, nullptr);
    if (!trust->isChecked()) QTest::mouseClick(trust, Qt::LeftButton, {}, QPoint(4, trust->height() / 2));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnConnect")), Qt::LeftButton);
  }

  // Shows the window; the logon dialog opens by itself and is answered by
  // act; a start dialog that follows is closed and counted.
  void ShowWindow(const std::function<void(QWidget*)>& act) {
    // Each call builds a new form; assigning to Form destroys any earlier one.
    Form = std::make_unique<TMainForm>(App);
    // Registered before show, because showing the form opens the logon dialog by itself; each
    // dialog's title is recorded before act answers it.
    guitest::OnModal([this, act](QWidget* dialog) {
      LogonTitles.append(dialog->windowTitle());
      act(dialog);
    });
    Form->show();
    // Returns as soon as a dialog title was recorded, that is, once the logon dialog has opened.
    ASSERT_TRUE(guitest::WaitFor([&] { return !LogonTitles.isEmpty(); }));
  }

  // Runs "Log On" from the menu and connects to the test server.
  void LogOnAgain() {
    // The handler is set up before triggering, so it is in place when the logon dialog opens.
    guitest::OnModal([](QWidget* dialog) { Connect(dialog); });
    Action("actLogon")->trigger();
  }

  // EXPECT rather than ASSERT because the helper returns a value; a missing action records a
  // failure and yields null.
  QAction* Action(const char* name) const {
    auto* action = Form->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
  }

  // Waits the time given; true when a start dialog opened (and was closed by
  // the watcher) meanwhile.
  bool CloseStartDialog(int timeoutMs) {
    // A fixed wait instead of WaitFor: proving that no start dialog opens needs the whole
    // interval, and the count before and after tells whether the watcher closed one meanwhile.
    const int before = StartDialogs;
    QTest::qWait(timeoutMs);
    return StartDialogs > before;
  }

  // Keyed by object name, so a mismatch against Expected reports exactly which command differs;
  // the task menu and task-list button are checked alongside the actions.
  std::map<QString, bool> EnabledStates() const {
    std::map<QString, bool> states;
    for (const char* name :
         {"actLogon", "actLogoff", "actNewSql", "actEditData", "actOpen", "actSave", "actExit", "actImportLob",
          "actExportLob", "actMergeLOBs", "actOpenImportTask", "actOpenExportTask", "actCreateBatchFile"})
      states[QString::fromLatin1(name)] = Action(name)->isEnabled();
    states[QStringLiteral("mniLoadTask")] = Form->findChild<QMenu*>(QStringLiteral("mniLoadTask"))->isEnabled();
    states[QStringLiteral("btnTaskList")] = Form->findChild<QWidget*>(QStringLiteral("btnTaskList"))->isEnabled();
    return states;
  }

  // Everything follows the connection except log on, which is its opposite, and Exit, which is
  // always on; for example Expected(false) has actLogon true, actLogoff false, actExit true.
  static std::map<QString, bool> Expected(bool connected) {
    std::map<QString, bool> states;
    for (const char* name :
         {"actLogoff", "actNewSql", "actEditData", "actOpen", "actSave", "actImportLob", "actExportLob", "actMergeLOBs",
          "actOpenImportTask", "actOpenExportTask", "actCreateBatchFile", "mniLoadTask", "btnTaskList"})
      states[QString::fromLatin1(name)] = connected;
    states[QStringLiteral("actLogon")] = !connected;
    states[QStringLiteral("actExit")] = true;
    return states;
  }

  // Counts entries in the tree's popup menu with exactly this text; a second log on that added the
  // tree's commands again would give 2.
  int MenuItems(const QString& text) const {
    int count = 0;
    for (QAction* action : Form->findChild<QMenu*>(QStringLiteral("pmTree"))->actions())
      if (action->text() == text) ++count;
    return count;
  }

  // A connection of the test's own to the server's master database.
  static void OpenOnTheServer(TDAConnection& connection) {
    // A connection apart from the main form, used to create tables before the window lists them.
    connection.SetServer(QStringLiteral("127.0.0.1"));
    connection.SetPort(Server->port());
    connection.SetUsername(QString::fromStdString(Server->user()));
    connection.SetPassword(QString::fromStdString(Server->password()));
    connection.SetDatabase(QStringLiteral("master"));
    connection.Open();
  }

  QTreeView* Tree() const { return Form->findChild<QTreeView*>(QStringLiteral("tvDB")); }

  // Selects the tree node with the given text (depth first) as a click would.
  bool SelectNode(const QString& text) {
    QAbstractItemModel* model = Tree()->model();
    // Held in std::function so the lambda can call itself; rows are visited depth first and the
    // first match wins, so with duplicate texts the earliest in tree order is chosen.
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
      for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == text) return index;
        if (const QModelIndex hit = find(index); hit.isValid()) return hit;
      }
      return {};
    };
    const QModelIndex index = find({});
    if (!index.isValid()) return false;
    // Scrolled into view first, since a node outside the viewport has no visible rectangle to
    // click on.
    Tree()->scrollTo(index);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualRect(index).center());
    // Success is judged by the view's current index, so a click that landed elsewhere returns
    // false for the caller to assert.
    return Tree()->currentIndex() == index;
  }

  static inline TdsTestServer* Server = nullptr;
  ProcessState State;
  TMirelle* App = nullptr;
  std::unique_ptr<TMainForm> Form;
  QStringList LogonTitles;
  QTimer StartWatcher;
  int StartDialogs = 0;
};

TEST_F(MainFormTest, TheLogonDialogOpensAtStartAndCancellingItLeavesEverythingOff) {
  ShowWindow([](QWidget* dialog) { dialog->close(); });
  EXPECT_EQ(LogonTitles, QStringList{"Logon - Corvalen"});
  // 300 ms is long enough for the watcher, polling every 20 ms, to have seen a start dialog had
  // one opened.
  EXPECT_FALSE(CloseStartDialog(300)) << "no start dialog without a connection";
  EXPECT_EQ(EnabledStates(), Expected(false));
  EXPECT_EQ(Form->windowTitle(), "Mirelle");
  for (QAction* command : Form->findChild<QMenu*>(QStringLiteral("mniWindow"))->actions())
    if (!command->isSeparator()) EXPECT_FALSE(command->isEnabled()) << command->text().toStdString();
}

TEST_F(MainFormTest, LogOnAndOffSwitchTheCommandsCaptionsTreeAndStartDialog) {
  ShowWindow([](QWidget* dialog) { Connect(dialog); });
  // The watcher closes the start dialog and counts it; exactly one is expected after the first log
  // on.
  ASSERT_TRUE(guitest::WaitFor([&] { return StartDialogs == 1; })) << "the start dialog follows the first log on";
  EXPECT_EQ(EnabledStates(), Expected(true));
  EXPECT_TRUE(Form->windowTitle().startsWith("Corvalen -- SQL Server (")) << Form->windowTitle().toStdString();
  EXPECT_TRUE(Form->windowTitle().contains(QString::number(Server->port()))) << Form->windowTitle().toStdString();
  auto* schema = Form->findChild<QComboBox*>(QStringLiteral("cbbSchema"));
  EXPECT_EQ(schema->currentText(), "dbo");
  EXPECT_TRUE(schema->isEnabled());
  EXPECT_TRUE(SelectNode(QStringLiteral("Tables")));

  Action("actLogoff")->trigger();
  EXPECT_EQ(EnabledStates(), Expected(false));
  EXPECT_EQ(Form->windowTitle(), "Corvalen -- Not Logged On");
  EXPECT_EQ(schema->count(), 0);
  EXPECT_FALSE(schema->isEnabled());
  // After log off the tree may have no model at all; that counts as zero rows.
  EXPECT_EQ(Tree()->model() ? Tree()->model()->rowCount() : 0, 0);

  // A second log on in the same run: no second start dialog, nothing doubled.
  LogOnAgain();
  EXPECT_FALSE(CloseStartDialog(500));
  EXPECT_EQ(EnabledStates(), Expected(true));
  EXPECT_EQ(MenuItems(QStringLiteral("Refresh")), 1);
  EXPECT_EQ(MenuItems(QStringLiteral("View/Edit Data")), 1);
  // One root with two children: a rebuilt tree that kept its old nodes would show more.
  EXPECT_EQ(Tree()->model()->rowCount(), 1);
  EXPECT_EQ(Tree()->model()->rowCount(Tree()->model()->index(0, 0)), 2);
}

TEST_F(MainFormTest, ViewEditDataOpensATabbedQueryAndLogOffClosesEveryChild) {
  // Turned off for this test only; the restore callback from SetUp puts it back to true.
  TAppSettings::ShowLaunch = false;
  {
    // The scope closes the setup connection before the main form connects.
    TDAConnection setup;
    OpenOnTheServer(setup);
    TDAScript script(&setup);
    script.SetSQL(QStringLiteral("create table [Photo Album] (Id int primary key, Picture varbinary(max))"));
    script.Execute();
  }
  ShowWindow([](QWidget* dialog) { Connect(dialog); });
  ASSERT_TRUE(guitest::WaitFor([&] { return Action("actLogoff")->isEnabled(); }));

  QString message;
  // Set up before the action, so the box is answered when it opens; "Tables" is a folder node, not
  // a table.
  guitest::AnswerMessageBox(QMessageBox::Ok, &message);
  ASSERT_TRUE(SelectNode(QStringLiteral("Tables")));
  Action("actEditData")->trigger();
  EXPECT_EQ(message, "Please select a table or view.");

  ASSERT_TRUE(SelectNode(QStringLiteral("Photo Album")));
  // Double-clicking the table node opens a tabbed query whose text brackets both schema and name,
  // needed here because the name holds a space.
  QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualRect(Tree()->currentIndex()).center());
  auto* tabs = Form->TabStrip();
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), "Edit Photo Album");
  EXPECT_TRUE(tabs->isVisible());
  auto* query = qobject_cast<TSqlForm*>(Form->MdiArea()->activeSubWindow()->widget());
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetSqlText(), "select * from [dbo].[Photo Album]");
  // Only Window-menu commands whose object name starts with "Window" are checked; they turn on
  // once a child is open.
  for (QAction* command : Form->findChild<QMenu*>(QStringLiteral("mniWindow"))->actions())
    if (!command->isSeparator() && command->objectName().startsWith("Window"))
      EXPECT_TRUE(command->isEnabled()) << command->text().toStdString();

  Action("actNewSql")->trigger();
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "Query");
  EXPECT_EQ(Form->MdiArea()->subWindowList().size(), 2);

  Action("actLogoff")->trigger();
  // Checked without waiting: log off has already closed every child, tabbed or not, when trigger
  // returns.
  EXPECT_TRUE(Form->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(tabs->count(), 0);
  EXPECT_FALSE(tabs->isVisible());
}

}  // namespace

namespace {

// Chooses a file in the next file dialog as a user typing its name would.
void ChooseInFileDialog(const QString& path) {
  // Modals that are not file dialogs, or have no name edit, are skipped; Return accepts the typed
  // path as a user's Enter would.
  guitest::OnModal([path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) return;
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) return;
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  });
}

TEST_F(MainFormTest, OpenSqlGivesAnUntabbedWindowThatSaveSqlWritesAndLogOffCloses) {
  TAppSettings::ShowLaunch = false;
  // The temporary folder and every file in it are removed when the test ends.
  QTemporaryDir folder;
  const QString source = folder.filePath(QStringLiteral("orders.sql"));
  {
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written as raw bytes, with leading bytes and non-ASCII text, so opening must decode them and
    // an unchanged save must write the same bytes back.
    file.write(
        "\xEF\xBB\xBF"
        "select N'Zoë' -- \xE2\x82\xAC\n");
  }
  ShowWindow([](QWidget* dialog) { Connect(dialog); });
  ASSERT_TRUE(guitest::WaitFor([&] { return Action("actLogoff")->isEnabled(); }));

  // Nothing to save yet: no dialog opens.
  bool asked = false;
  // The handler waits at most 300 ms and reports through asked; the 400 ms wait outlasts it, so
  // any dialog would have been seen.
  guitest::OnModal([](QWidget* modal) { modal->close(); }, 300, &asked);
  Action("actSave")->trigger();
  QTest::qWait(400);
  EXPECT_FALSE(asked);

  ChooseInFileDialog(source);
  Action("actOpen")->trigger();
  ASSERT_EQ(Form->MdiArea()->subWindowList().size(), 1);
  // Open Sql adds its window to the area directly, so the strip stays empty.
  EXPECT_EQ(Form->TabStrip()->count(), 0) << "an opened file gets no tab";
  auto* query = qobject_cast<TSqlForm*>(Form->MdiArea()->subWindowList().constFirst()->widget());
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetSqlText(), QString::fromUtf8("select N'Zoë' -- €\n"));

  const QString target = folder.filePath(QStringLiteral("copy.sql"));
  ChooseInFileDialog(target);
  Action("actSave")->trigger();
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Unchanged, the file is saved in the form it was opened in, mark and all.
  QFile original(source);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  // Compared byte for byte, so the leading bytes must survive the save too.
  EXPECT_EQ(saved.readAll(), original.readAll());

  Action("actLogoff")->trigger();
  EXPECT_TRUE(Form->MdiArea()->subWindowList().isEmpty());
}

TEST_F(MainFormTest, HelpCommandsOpenTheirPagesOnTheDesktop) {
  QList<QUrl> opened;
  // The hook replaces opening on the desktop and records each URL; returning true reports success,
  // and State puts the hook back at teardown.
  State.Set(THelp::OpenUrlHook, [&](const QUrl& url) {
    opened.append(url);
    return true;
  });
  ShowWindow([](QWidget* dialog) { dialog->close(); });
  // Triggered in this order, so each index of opened matches its position in this list.
  for (const char* name : {"mniContent", "mniHomepage", "mniEmail", "OpenExceptionFile1"})
    Form->findChild<QAction*>(QString::fromLatin1(name))->trigger();
  ASSERT_EQ(opened.size(), 4);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_TRUE(opened[0].toLocalFile().endsWith("/help/index.html")) << opened[0].toString().toStdString();
  EXPECT_TRUE(QFileInfo::exists(opened[0].toLocalFile()));
  EXPECT_EQ(opened[1].scheme(), "https");
  EXPECT_EQ(opened[2].scheme(), "mailto");
  EXPECT_EQ(opened[3].toLocalFile(), GetExceptionLogFile("Corvalen"));
  EXPECT_TRUE(QFileInfo::exists(opened[3].toLocalFile()));
}

}  // namespace

// The Table menu runs the tree's commands and follows their enabled state:
// all off before log on, Refresh and Create Table with a connection, Drop
// Table and View Table Info only while a table is selected.
TEST_F(MainFormTest, TableMenuDoesWhatTheTreeMenuDoesWithTheSameRules) {
  // The table is dropped first so CREATE succeeds even when an earlier run left it behind.
  TAppSettings::ShowLaunch = false;
  {
    TDAConnection setup;
    OpenOnTheServer(setup);
    setup.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Invoices"));
    setup.ExecSQL(QStringLiteral("CREATE TABLE dbo.Invoices (Id int PRIMARY KEY, Scan varbinary(max))"));
  }
  // The logon dialog is cancelled, so the menu is first checked with no connection.
  ShowWindow([](QWidget* dialog) { dialog->close(); });
  auto item = [&](const char* name) { return Form->findChild<QAction*>(QString::fromLatin1(name)); };
  const char* const names[] = {"mniRefresh", "mniViewTableInfo", "mniCreateTable", "mniDropTable"};
  for (const char* name : names) {
    ASSERT_NE(item(name), nullptr) << name;
    EXPECT_FALSE(item(name)->isEnabled()) << name << " without a connection";
  }
  LogOnAgain();
  ASSERT_TRUE(guitest::WaitFor([&] { return Action("actLogoff")->isEnabled(); }));
  ASSERT_TRUE(SelectNode(QStringLiteral("Tables")));
  EXPECT_TRUE(item("mniRefresh")->isEnabled());
  EXPECT_TRUE(item("mniCreateTable")->isEnabled());
  EXPECT_FALSE(item("mniDropTable")->isEnabled());
  EXPECT_FALSE(item("mniViewTableInfo")->isEnabled());
  ASSERT_TRUE(SelectNode(QStringLiteral("Invoices")));
  EXPECT_TRUE(item("mniDropTable")->isEnabled());
  EXPECT_TRUE(item("mniViewTableInfo")->isEnabled());
  // View Table Info shows the table's structure, as the tree's item does.
  QString shown;
  // Records the dialog's class name and every line edit's text joined by '|', then closes the
  // dialog so the trigger returns.
  guitest::OnModal([&](QWidget* dialog) {
    shown = QString::fromLatin1(dialog->metaObject()->className());
    for (auto* edit : dialog->findChildren<QLineEdit*>()) shown += QLatin1Char('|') + edit->text();
    dialog->close();
  });
  item("mniViewTableInfo")->trigger();
  ASSERT_TRUE(guitest::WaitFor([&] { return !shown.isEmpty(); }));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("TCreateTableDlg"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Invoices"))) << shown.toStdString();
  // Drop Table asks first and Cancel keeps the table.
  QString question;
  // Cancel answers the drop confirmation; selecting Invoices again afterwards shows the table was
  // kept.
  guitest::AnswerMessageBox(QMessageBox::Cancel, &question);
  item("mniDropTable")->trigger();
  EXPECT_TRUE(question.contains(QStringLiteral("Invoices"))) << question.toStdString();
  EXPECT_TRUE(SelectNode(QStringLiteral("Invoices")));
  Action("actLogoff")->trigger();
  // After log off all four Table commands are off again, whatever was selected.
  for (const char* name : names) EXPECT_FALSE(item(name)->isEnabled()) << name << " after log off";
}
