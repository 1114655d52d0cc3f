/*
 * Drives the object tree panel through its public methods, its context menu and modal dialogs
 * against a live SQL Server, checking the tree model, the dictionary's current schema and object,
 * and the menu actions. SetUpTestSuite creates the shared tables, view and schema once. SetUp logs
 * the factory's connection on to master and builds the window, with the main window's own three
 * menu items already in place, before it constructs the view. Each test calls FillObjects before
 * anything else. Objects made in the suite setup persist across tests, so tests that create or
 * drop tables use UniqueName.
 */
#include "../db/DbTestSupport.h"
#include "GuiTestSupport.h"
#include "db/UDAError.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBObjectTreeModel.h"
#include "workspace/UDBObjectView.h"
#include "workspace/UCreateTableDlg.h"
#include "workspace/UTableCreateExecuteForm.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>
#include <QToolButton>
#include <QMenu>
#include <QTreeView>
#include <QRegularExpression>

#include <Qsci/qsciscintilla.h>
#include <QVBoxLayout>

#include <atomic>
#include <vector>

using TKind = TDBObjectTreeModel::TNodeKind;

namespace {

// Captions the view must place in front of the main window's items, in this order; tests compare
// whole lists and use the size as the boundary between the two groups.
const QStringList ViewItems = {"Refresh", "Create Table", "Drop Table", "View Table Struct", "View Table Data"};
// Added by SetUp before the view exists; they must survive every FillObjects and ClearObjects
// unchanged.
const QStringList MainWindowItems = {"View/Edit Data", "Import LOB", "Export LOB"};

// Keeps the menu's order and duplicates, so comparing with ViewItems + MainWindowItems catches
// both misordering and items added twice.
QStringList Captions(const QMenu& menu) {
  QStringList captions;
  for (const QAction* action : menu.actions()) captions << action->text();
  return captions;
}

}  // namespace

// The left panel of the main window as the main window hands it over: a
// schema label and box, the tree and its context menu with the window's own
// three items, driven by the view on the program's factory logged on to the
// test server.
class DBObjectView : public LiveServerTest {
protected:
  // Runs once per suite, and nothing drops these objects. The bracketed table name holds a blank
  // and a quote, so quoting is exercised wherever it appears in the tree, the selection or a drop.
  static void SetUpTestSuite() {
    guitest::App();
    LiveServerTest::SetUpTestSuite();
    // A second connection, separate from the factory's; the tests use such connections to change
    // the database behind the view's back.
    auto conn = Connect();
    for (const char* sql : {
             "CREATE TABLE dbo.Documents (n int)",
             "CREATE TABLE dbo.Images (n int)",
             "CREATE TABLE dbo.[Old 'Files] (n int)",
             "CREATE VIEW dbo.DocView AS SELECT n FROM dbo.Documents",
             "CREATE SCHEMA archive",
             "CREATE TABLE archive.Letters (n int)",
         })
      conn->ExecSQL(QString::fromUtf8(sql));
  }

  // Logs the program's own connection on to master, so the view's reads go through it; the view
  // itself is not filled here.
  void SetUp() override {
    TDAConnection* c = Factory.GetConnection();
    c->SetServer(QString::fromStdString(Server->host()));
    c->SetPort(Server->port());
    c->SetDatabase(QStringLiteral("master"));
    c->SetUsername(QString::fromStdString(Server->user()));
    c->SetPassword(QString::fromStdString(Server->password()));
    c->Open();

    auto* layout = new QVBoxLayout(&Window);
    Label = new QLabel(QStringLiteral("Schema"), &Window);
    Box = new QComboBox(&Window);
    // Starts disabled so the tests can show that FillObjects enables it and ClearObjects disables
    // it again.
    Box->setEnabled(false);
    Tree = new QTreeView(&Window);
    layout->addWidget(Label);
    layout->addWidget(Box);
    layout->addWidget(Tree);
    Menu = new QMenu(&Window);
    // Appended before the view is constructed; the expected captions put the view's five items in
    // front of these.
    for (const QString& caption : MainWindowItems) Menu->addAction(caption);
    Window.resize(300, 500);
    Window.show();
    // If the window is never exposed, the ASSERT ends SetUp and gtest skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

    // The view holds raw pointers to widgets owned by Window. It is declared after Window, so it
    // is destroyed before them.
    View = std::make_unique<TDBObjectView>(Tree, Label, Box, Menu);
    // Records the selection at the moment of the call, so the double-click test can prove the
    // selection moved before the handler ran.
    View->OnEditData = [this] {
      ++EditDataCalls;
      EditDataObject = View->GetSelectedObject();
    };
  }

  // Dereferences without a check; the factory hands out its dictionary, and tests read
  // CurrentSchema and CurrentObject from it.
  TDBDictionary& Dict() { return *Factory.GetDictionary(); }
  // Valid only after SetUp has created the view.
  TDBObjectTreeModel& Model() { return *View->Model(); }

  // A table name no other test of the process uses.
  static QString UniqueName(const QString& stem) {
    // One counter for the whole process, shared by all stems: the first call UniqueName("Gone")
    // gives "Gone1", and a later UniqueName("Later") gives "Later2".
    static std::atomic<int> counter{0};
    return stem + QString::number(++counter);
  }

  // Display texts of the direct children in column 0, in model order; an invalid parent lists the
  // top-level rows.
  QStringList Texts(const QModelIndex& parent) {
    QStringList texts;
    for (int row = 0; row < Model().rowCount(parent); ++row) texts << Model().index(row, 0, parent).data().toString();
    return texts;
  }
  QModelIndex Folder(TKind kind) { return Model().FolderIndex(kind); }
  // Linear search by display text. An invalid index means the node is absent, which tests use to
  // assert that a table is not yet shown or has gone.
  QModelIndex Node(TKind folder, const QString& name) {
    const QModelIndex parent = Folder(folder);
    for (int row = 0; row < Model().rowCount(parent); ++row)
      if (Model().index(row, 0, parent).data().toString() == name) return Model().index(row, 0, parent);
    return {};
  }

  void Select(const QModelIndex& index) {
    // Setting the current index with ClearAndSelect goes through the selection model, so the
    // view's selection handling runs as it would for a user click.
    Tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }

  // Right-click on the node (or on the empty area below the nodes) and click
  // the item of the menu that opens.
  void ChooseFromContextMenu(const QModelIndex& node, QAction* action) {
    // On a node it aims at the centre of the node's rectangle; otherwise 5 pixels inside the
    // bottom-left corner of the viewport, which lies below the nodes while the tree is shorter
    // than the 500-pixel window. For example, a 480-pixel viewport gives (5, 475).
    const QPoint pos = node.isValid() ? Tree->visualRect(node).center() : QPoint(5, Tree->viewport()->height() - 5);
    // Carries both local and global positions, as a real right-click does; sendEvent delivers it
    // synchronously to the viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, Tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(Tree->viewport(), &event);
    // An ASSERT inside this helper returns only from the helper, so the calling test goes on and
    // its later checks report the failure.
    ASSERT_TRUE(guitest::WaitFor([&] { return Menu->isVisible(); }));
    // A disabled item would swallow the click silently, so this fails first and names the item.
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    // Clicks the centre of the item's own rectangle in the open menu, which triggers it as a user
    // would.
    QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(action).center());
  }

  // Declared first, so it outlives the widgets and the view; its provider name decides whether
  // schemas are offered.
  TDBObjectFactory Factory{QStringLiteral("Sql Server")};
  QWidget Window;
  QLabel* Label = nullptr;
  QComboBox* Box = nullptr;
  QTreeView* Tree = nullptr;
  QMenu* Menu = nullptr;
  std::unique_ptr<TDBObjectView> View;
  int EditDataCalls = 0;
  QString EditDataObject;
};

// Checks the whole state after one log on: schemas, root, folders, expansion, icons and menu
// items.
TEST_F(DBObjectView, FillObjectsShowsTheSchemasTheTreeAndTheMenuItems) {
  View->FillObjects(Factory);

  QStringList schemas;
  for (int i = 0; i < Box->count(); ++i) schemas << Box->itemText(i);
  // Must include dbo, guest and archive; 154 then requires that no schema starts with "db_".
  EXPECT_TRUE(schemas.contains("dbo") && schemas.contains("guest") && schemas.contains("archive"))
      << schemas.join(',').toStdString();
  EXPECT_TRUE(schemas.filter(QRegularExpression("^db_")).isEmpty()) << schemas.join(',').toStdString();
  EXPECT_EQ(Box->currentText(), QStringLiteral("dbo"));
  EXPECT_EQ(View->GetCurrentSchema(), QStringLiteral("dbo"));
  // Choosing the schema is also pushed into the dictionary, not only into the box.
  EXPECT_EQ(Dict().CurrentSchema, QStringLiteral("dbo"));
  EXPECT_TRUE(Box->isEnabled());
  EXPECT_TRUE(Box->isVisible() && Label->isVisible());

  const QModelIndex root = Model().RootIndex();
  // Compared in lower case so the check does not depend on how the server spells the database
  // name.
  EXPECT_EQ(root.data().toString().toLower(), QStringLiteral("master"));
  EXPECT_EQ(Texts(root), QStringList({"Tables", "Views"}));
  // The tables folder must match the dictionary's list exactly, in order as well as content.
  EXPECT_EQ(Texts(Folder(TKind::nkTablesFolder)), Dict().GetTables("dbo"));
  EXPECT_TRUE(Texts(Folder(TKind::nkTablesFolder)).contains("Old 'Files"));
  EXPECT_EQ(Texts(Folder(TKind::nkViewsFolder)), QStringList({"DocView"}));
  EXPECT_TRUE(Tree->isExpanded(root));
  EXPECT_TRUE(Tree->isExpanded(Folder(TKind::nkTablesFolder)));
  EXPECT_TRUE(Tree->isExpanded(Folder(TKind::nkViewsFolder)));
  // Each node kind has its own picture.
  const QModelIndex samples[] = {root, Folder(TKind::nkTablesFolder), Folder(TKind::nkViewsFolder),
                                 Node(TKind::nkTablesFolder, "Images"), Node(TKind::nkViewsFolder, "DocView")};
  QList<qint64> pictures;
  // Five samples: root, both folders, a table and a view. Each icon must be non-null, and its key
  // is compared with all the earlier ones through mid(0, size - 1).
  for (const QModelIndex& index : samples) {
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull()) << index.data().toString().toStdString();
    pictures << icon.pixmap(16, 16).toImage().cacheKey();
    EXPECT_FALSE(pictures.mid(0, pictures.size() - 1).contains(pictures.last()));
  }

  // Exactly eight captions, the view's five in front of the main window's three.
  EXPECT_EQ(Captions(*Menu), ViewItems + MainWindowItems);
  const QStringList hints = {"Refresh Object Tree", "Create New Table", "Drop Table", "View Table Struct",
                             "View Table Data"};
  // The hints are matched to ViewItems by index, so the two lists must keep the same order.
  for (int i = 0; i < ViewItems.size(); ++i) {
    const QAction* action = Menu->actions().at(i);
    EXPECT_EQ(action->statusTip(), hints.at(i)) << action->text().toStdString();
    // Before the first selection change every item answers (those needing a table then say so).
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
  }
}

// A file database has no schemas: the chooser is hidden and empty, the tree
// is still built.
TEST_F(DBObjectView, ADatabaseWithoutSchemasHidesTheChooser) {
  // Fills once as SQL Server, then switches the same connection's provider and fills again, so
  // hiding has to undo a chooser that was shown.
  View->FillObjects(Factory);
  Factory.GetConnection()->SetProviderName(QStringLiteral("SQLite"));
  View->FillObjects(Factory);

  EXPECT_FALSE(Label->isVisible());
  EXPECT_FALSE(Box->isVisible());
  EXPECT_EQ(Box->count(), 0);
  // With no schemas the current schema is empty, and the tree still gets both folders.
  EXPECT_EQ(View->GetCurrentSchema(), QString());
  EXPECT_EQ(Texts(Model().RootIndex()), QStringList({"Tables", "Views"}));
  EXPECT_EQ(Captions(*Menu), ViewItems + MainWindowItems);
}

// A second log on must neither add menu items nor connect them twice, nor
// keep nodes of the first.
TEST_F(DBObjectView, FillObjectsTwiceGivesOneSetOfItemsAndNodes) {
  View->FillObjects(Factory);
  // A second fill on an already filled view, as after a second log on.
  View->FillObjects(Factory);

  EXPECT_EQ(Captions(*Menu), ViewItems + MainWindowItems);
  // Only the root remains at the top level; the first fill's nodes are gone.
  EXPECT_EQ(Model().rowCount(), 1);
  EXPECT_EQ(Texts(Folder(TKind::nkTablesFolder)), Dict().GetTables("dbo"));
  EXPECT_EQ(Texts(Folder(TKind::nkViewsFolder)), QStringList({"DocView"}));
  QStringList schemas;
  for (int i = 0; i < Box->count(); ++i) schemas << Box->itemText(i);
  EXPECT_EQ(schemas.count("dbo"), 1);

  Select(Node(TKind::nkTablesFolder, "Images"));
  // One trigger must give exactly one OnEditData call; a slot connected twice would give two.
  ChooseFromContextMenu(Node(TKind::nkTablesFolder, "Images"), View->ViewTableDataAction());
  EXPECT_EQ(EditDataCalls, 1);
}

TEST_F(DBObjectView, DropAndViewStructFollowTheSelectionAndCurrentObjectNamesTheTable) {
  View->FillObjects(Factory);
  struct TCase {
    const char* what;
    QModelIndex node;
    QString object, table;
  };
  // Order matters: the folder between the two tables shows that the items are enabled again, and
  // the last case leaves the views folder selected for the keyboard steps below.
  const std::vector<TCase> cases = {
      {"table", Node(TKind::nkTablesFolder, "Old 'Files"), "Old 'Files", "Old 'Files"},
      {"view", Node(TKind::nkViewsFolder, "DocView"), "DocView", ""},
      {"root", Model().RootIndex(), "", ""},
      {"tables folder", Folder(TKind::nkTablesFolder), "", ""},
      {"another table", Node(TKind::nkTablesFolder, "Documents"), "Documents", "Documents"},
      {"views folder", Folder(TKind::nkViewsFolder), "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.node.isValid());
    Select(c.node);
    EXPECT_EQ(View->GetSelectedObject(), c.object);
    EXPECT_EQ(View->GetSelectedTable(), c.table);
    EXPECT_EQ(View->DropTableAction()->isEnabled(), !c.table.isEmpty());
    EXPECT_EQ(View->ViewTableStructAction()->isEnabled(), !c.table.isEmpty());
    // The dictionary's current object follows the selected table only; views, folders and the root
    // clear it.
    EXPECT_EQ(Dict().CurrentObject, c.table);
    // The other three items never depend on the selection.
    EXPECT_TRUE(View->RefreshAction()->isEnabled() && View->CreateTableAction()->isEnabled() &&
                View->ViewTableDataAction()->isEnabled());
  }

  // The keyboard moves the selection the same way: from the views folder down to its view.
  Tree->setFocus();
  // From the views folder left selected by the last case, Down moves to its only child.
  QTest::keyClick(Tree, Qt::Key_Down);
  EXPECT_EQ(View->GetSelectedObject(), QStringLiteral("DocView"));
  EXPECT_FALSE(View->DropTableAction()->isEnabled());
  // Home goes to the root; Down twice passes the tables folder and, since the folders are
  // expanded, lands on the first table.
  QTest::keyClick(Tree, Qt::Key_Home);
  QTest::keyClick(Tree, Qt::Key_Down);
  QTest::keyClick(Tree, Qt::Key_Down);
  EXPECT_EQ(View->GetSelectedTable(), Texts(Folder(TKind::nkTablesFolder)).first());
  EXPECT_TRUE(View->DropTableAction()->isEnabled());

  // The menu key opens the menu for the selection as it is, wherever the mouse is.
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, Tree->height() - 5));
  QApplication::sendEvent(Tree, &menuKey);
  EXPECT_TRUE(guitest::WaitFor([&] { return Menu->isVisible(); }));
  EXPECT_EQ(View->GetSelectedTable(), Texts(Folder(TKind::nkTablesFolder)).first());
  // Closed so the popup does not stay open after the test.
  Menu->close();
}

// Covers tables, views, the root and a folder: each double-click calls OnEditData once, whatever
// the node.
TEST_F(DBObjectView, DoubleClickAnywhereInTheTreeAsksToEditData) {
  View->FillObjects(Factory);
  struct TCase {
    const char* what;
    QModelIndex node;
    QString object;
  };
  const std::vector<TCase> cases = {
      {"table", Node(TKind::nkTablesFolder, "Images"), "Images"},
      {"view", Node(TKind::nkViewsFolder, "DocView"), "DocView"},
      {"root", Model().RootIndex(), ""},
      {"tables folder", Folder(TKind::nkTablesFolder), ""},
  };
  int calls = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // As the windowing system delivers it: the first click, then the double-click.
    const QPoint pos = Tree->visualRect(c.node).center();
    // The single click comes first because a real double-click is preceded by one; it changes the
    // selection before the double-click arrives.
    QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, pos);
    QTest::mouseDClick(Tree->viewport(), Qt::LeftButton, {}, pos);
    EXPECT_EQ(EditDataCalls, ++calls);
    // The handler sees the node that was double-clicked as the selection.
    EXPECT_EQ(EditDataObject, c.object);
  }
}

TEST_F(DBObjectView, DropTableAsksFirstAndDropsOnlyOnOk) {
  View->FillObjects(Factory);
  // Gives a name such as "Drop 'me 3", with a blank and a quote, so the DROP statement must quote
  // it.
  const QString name = UniqueName("Drop 'me ");
  Factory.GetConnection()->ExecSQL(QStringLiteral("CREATE TABLE dbo.[%1] (n int)").arg(name));
  // Triggered directly rather than through the menu; the new table has to appear before it can be
  // chosen.
  View->RefreshAction()->trigger();
  ASSERT_TRUE(Node(TKind::nkTablesFolder, name).isValid());

  QString question;
  // Answers the next message box with Cancel and stores its text in question.
  guitest::AnswerMessageBox(QMessageBox::Cancel, &question);
  ChooseFromContextMenu(Node(TKind::nkTablesFolder, name), View->DropTableAction());
  EXPECT_EQ(question, QStringLiteral("Drop table ") + name + '?');
  EXPECT_TRUE(Dict().GetTables("dbo").contains(name));
  EXPECT_TRUE(Node(TKind::nkTablesFolder, name).isValid());
  // Cancelling keeps both the node and the selection.
  EXPECT_EQ(View->GetSelectedTable(), name);

  // Enter alone does not drop: the confirmation defaults to Cancel.
  question.clear();
  guitest::OnModal([&](QWidget* modal) {
    // Records the text only if the modal is a message box; any other modal leaves question empty,
    // and the comparison below fails.
    question = qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text() : QString();
    QTest::keyClick(modal, Qt::Key_Return);
  });
  ChooseFromContextMenu(Node(TKind::nkTablesFolder, name), View->DropTableAction());
  EXPECT_EQ(question, QStringLiteral("Drop table ") + name + '?');
  EXPECT_TRUE(Dict().GetTables("dbo").contains(name));

  question.clear();
  // Confirms this time; the table must leave the server, the folder and the selection.
  guitest::AnswerMessageBox(QMessageBox::Ok, &question);
  ChooseFromContextMenu(Node(TKind::nkTablesFolder, name), View->DropTableAction());
  EXPECT_EQ(question, QStringLiteral("Drop table ") + name + '?');
  EXPECT_FALSE(Dict().GetTables("dbo").contains(name));
  EXPECT_FALSE(Node(TKind::nkTablesFolder, name).isValid());
  EXPECT_EQ(Texts(Folder(TKind::nkTablesFolder)), Dict().GetTables("dbo"));
  // The dropped table is no longer selected, so nothing is left to drop.
  EXPECT_EQ(View->GetSelectedTable(), QString());
  EXPECT_FALSE(View->DropTableAction()->isEnabled());
  EXPECT_EQ(Dict().CurrentObject, QString());
}

TEST_F(DBObjectView, AFailedDropRaisesAndLeavesTheTreeAsItWas) {
  View->FillObjects(Factory);
  const QString name = UniqueName("Gone");
  Factory.GetConnection()->ExecSQL(QStringLiteral("CREATE TABLE dbo.[%1] (n int)").arg(name));
  // Reads the tree again through the method itself, without the menu.
  View->RefreshObjects();
  Select(Node(TKind::nkTablesFolder, name));
  // Someone else drops it first.
  Connect()->ExecSQL(QStringLiteral("DROP TABLE dbo.[%1]").arg(name));
  const QStringList before = Texts(Folder(TKind::nkTablesFolder));

  guitest::AnswerMessageBox(QMessageBox::Ok);
  // Triggered directly so that the EDatabaseError escaping trigger() reaches EXPECT_THROW.
  EXPECT_THROW(View->DropTableAction()->trigger(), EDatabaseError);

  // A failed drop must change neither the node list nor the selection.
  EXPECT_EQ(Texts(Folder(TKind::nkTablesFolder)), before);
  EXPECT_EQ(View->GetSelectedTable(), name);
}

// Between a log on and the first selection change drop and describe are
// enabled with nothing selected; they then say what is missing and do
// nothing else.
TEST_F(DBObjectView, DropAndViewStructWithNothingSelectedSayPleaseSelectATable) {
  // No Select call is made: just after FillObjects both items are enabled with nothing selected.
  View->FillObjects(Factory);
  const QStringList tables = Dict().GetTables("dbo");
  for (QAction* action : {View->DropTableAction(), View->ViewTableStructAction()}) {
    SCOPED_TRACE(action->text().toStdString());
    QString message;
    guitest::AnswerMessageBox(QMessageBox::Ok, &message);
    // An invalid index right-clicks the empty area below the nodes, so no node is selected.
    ChooseFromContextMenu(QModelIndex(), action);
    EXPECT_EQ(message, QStringLiteral("Please select a table."));
    EXPECT_EQ(View->GetSelectedObject(), QString());
  }
  // No structure was loaded into the dialog.
  EXPECT_EQ(View->TableDialog()->grdColumns->model()->rowCount(), 0);
  EXPECT_EQ(View->TableDialog()->GetTableName(), QString());
  EXPECT_EQ(Dict().GetTables("dbo"), tables);
}

// "Create Table" opens the designer on the program's connection; what it
// creates shows in the tree at once.
TEST_F(DBObjectView, CreateTableDesignsCreatesAndShowsTheNewTable) {
  View->FillObjects(Factory);
  const QString name = UniqueName("Designed");
  QString reviewed, message;
  bool designerOpened = false;
  // Everything below runs when the designer is shown modally; designerOpened tells afterwards
  // whether it appeared at all.
  guitest::OnModal(
      [&](QWidget* modal) {
        auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
        // Ignores any other modal, such as the message boxes handled by the nested handler.
        if (!dialog) return;
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create Table"));
        EXPECT_EQ(dialog->grdColumns->model()->rowCount(), 0);
        EXPECT_EQ(dialog->cbbSchema->currentText(), QStringLiteral("dbo"));
        QTest::keyClicks(dialog->edtTableName, name);
        // Adds the first column row, row 0, which the cell edits below address.
        QTest::mouseClick(dialog->btnInsertColumn, Qt::LeftButton);
        dialog->grdColumns->setCurrentIndex(dialog->grdColumns->model()->index(0, TCreateTableDlg::ccName));
        // F2 opens the name cell's editor; the ASSERT below returns only from this lambda.
        QTest::keyClick(dialog->grdColumns, Qt::Key_F2);
        QWidget* editor = dialog->grdColumns->indexWidget(dialog->grdColumns->currentIndex());
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, "ID");
        QTest::keyClick(editor, Qt::Key_Return);
        // The type cell carries a combo box as its index widget; selecting all its text first
        // makes the typed text replace it.
        auto* type = qobject_cast<QComboBox*>(
            dialog->grdColumns->indexWidget(dialog->grdColumns->model()->index(0, TCreateTableDlg::ccType)));
        type->lineEdit()->selectAll();
        QTest::keyClicks(type->lineEdit(), "int");
        dialog->grdColumns->setCurrentIndex(dialog->grdColumns->model()->index(0, TCreateTableDlg::ccPrimaryKey));
        // Space on the primary-key cell toggles its check.
        QTest::keyClick(dialog->grdColumns, Qt::Key_Space);
        // Registered before OK is clicked, so it catches the next modal: either the SQL review
        // form or a validation message.
        guitest::OnModal([&](QWidget* review) {
          auto* form = qobject_cast<TTableCreateExecuteForm*>(review);
          if (!form) {
            // A validation message instead: say which, and let the dialog go.
            if (auto* box = qobject_cast<QMessageBox*>(review)) {
              message = box->text();
              box->button(QMessageBox::Ok)->click();
            }
            // Cancels the designer so the modal loop ends and the test can report the message.
            QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
            return;
          }
          reviewed = form->edtSql->text();
          // Arms the answer for the message shown after execution and stores its text.
          guitest::AnswerMessageBox(QMessageBox::Ok, &message);
          QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        });
        // OK opens the review form handled above.
        QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
      },
      20000, &designerOpened);
  ChooseFromContextMenu(QModelIndex(), View->CreateTableAction());

  EXPECT_TRUE(designerOpened);
  // For example, with name "Designed4" the expected text is "create table [dbo].[Designed4]
  // (\r\n[ID] int not null ,\r\nCONSTRAINT pk_Designed4 PRIMARY KEY([ID])\r\n)\r\n"; compared as
  // std::string so gtest prints a readable difference.
  EXPECT_EQ(reviewed.toStdString(), QStringLiteral("create table [dbo].[%1] (\r\n[ID] int not null ,\r\n"
                                                   "CONSTRAINT pk_%1 PRIMARY KEY([ID])\r\n)\r\n")
                                        .arg(name)
                                        .toStdString());
  EXPECT_EQ(message, QStringLiteral("Table ") + name + QStringLiteral(" created."));
  EXPECT_TRUE(Dict().GetTables("dbo").contains(name));
  EXPECT_TRUE(Node(TKind::nkTablesFolder, name).isValid());
}

// Cancelling the designer creates nothing; the tree is read again all the same.
TEST_F(DBObjectView, CreateTableCancelledCreatesNothing) {
  View->FillObjects(Factory);
  const QString name = UniqueName("Cancelled");
  // A second table, created while the designer is open, proves that the tree is read again even
  // after Cancel.
  const QString later = UniqueName("Meanwhile");
  guitest::OnModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
    if (!dialog) return;
    QTest::keyClicks(dialog->edtTableName, name);
    // Created on a separate connection, so only a fresh read can show it.
    Connect()->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (n int)").arg(later));
    QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
  });
  ChooseFromContextMenu(QModelIndex(), View->CreateTableAction());
  EXPECT_FALSE(Dict().GetTables("dbo").contains(name));
  // Shown although the designer was cancelled: the view refreshes the tree all the same.
  EXPECT_TRUE(Node(TKind::nkTablesFolder, later).isValid());
}

// "View Table Struct" shows the selected table's columns and indexes in the
// view-only dialog: no insert or delete, nothing editable, OK only closes.
TEST_F(DBObjectView, ViewTableStructShowsColumnsAndIndexesReadOnly) {
  View->FillObjects(Factory);
  // Ends in a blank, so the numbered name has a blank inside it, such as "Described 6"; the SQL
  // view below turns it into an underscore.
  const QString name = UniqueName("Described ");
  auto conn = Connect();
  // One column each of identity primary key, not-null with default, nullable int, and
  // varbinary(max), so every checkbox column and the default cell get both values.
  conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.[%1] (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                               "A varchar(20) NOT NULL DEFAULT 'x', B int NULL, Body varbinary(max) NULL)")
                    .arg(name));
  conn->ExecSQL(QStringLiteral("CREATE INDEX IX_AB ON dbo.[%1] (A, B)").arg(name));
  conn->ExecSQL(QStringLiteral("CREATE UNIQUE INDEX UX_B ON dbo.[%1] (B)").arg(name));
  // Refreshed so the new table has a node to right-click.
  View->RefreshObjects();
  const QModelIndex node = Node(TKind::nkTablesFolder, name);
  ASSERT_TRUE(node.isValid());

  struct TRow {
    QString Name, Type, Default;
    bool NotNull, Key, Identity;
  };
  std::vector<TRow> rows;
  QStringList indexes;
  QString sql;
  bool buttonsHidden = false, editable = true;
  bool opened = false;
  TCreateTableDlg* shown = nullptr;
  guitest::OnModal(
      [&](QWidget* modal) {
        auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
        if (!dialog) return;
        shown = dialog;
        // Reads every column row through the dialog's own cell helpers before anything is changed.
        for (int row = 0; row < dialog->grdColumns->model()->rowCount(); ++row)
          rows.push_back({dialog->CellText(dialog->grdColumns, row, TCreateTableDlg::ccName),
                          dialog->CellText(dialog->grdColumns, row, TCreateTableDlg::ccType),
                          dialog->CellText(dialog->grdColumns, row, TCreateTableDlg::ccDefault),
                          dialog->CellChecked(row, TCreateTableDlg::ccNotNull),
                          dialog->CellChecked(row, TCreateTableDlg::ccPrimaryKey),
                          dialog->CellChecked(row, TCreateTableDlg::ccAutoIncrement)});
        // Packs each index as "name=columns=type" so that one sorted list can be compared.
        for (int row = 0; row < dialog->grdIndexes->model()->rowCount(); ++row)
          indexes << dialog->CellText(dialog->grdIndexes, row, TCreateTableDlg::icName) + "=" +
                         dialog->CellText(dialog->grdIndexes, row, TCreateTableDlg::icColumns) + "=" +
                         dialog->CellText(dialog->grdIndexes, row, TCreateTableDlg::icType);
        buttonsHidden = dialog->btnInsertColumn->isHidden() && dialog->btnDeleteColumn->isHidden() &&
                        dialog->btnInsertIndex->isHidden() && dialog->btnDeleteIndex->isHidden();
        // A key press does not start an edit, Space does not toggle a check.
        dialog->grdColumns->setCurrentIndex(dialog->grdColumns->model()->index(1, TCreateTableDlg::ccName));
        QTest::keyClick(dialog->grdColumns, Qt::Key_F2);
        dialog->grdColumns->setCurrentIndex(dialog->grdColumns->model()->index(2, TCreateTableDlg::ccNotNull));
        QTest::keyClick(dialog->grdColumns, Qt::Key_Space);
        const QWidget* editor = dialog->grdColumns->indexWidget(dialog->grdColumns->model()->index(1, 0));
        // True if any edit got through: an editor at row 1, column 0, B's NotNull now checked, or
        // the type combo of row 0 still enabled.
        editable = editor || dialog->CellChecked(2, TCreateTableDlg::ccNotNull) ||
                   dialog->grdColumns->indexWidget(dialog->grdColumns->model()->index(0, TCreateTableDlg::ccType))
                       ->isEnabled();
        // "View SQL" works here too.
        dialog->btnChangeView->menu()->actions().at(0)->trigger();
        sql = dialog->edtSqlView->text();
        QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
      },
      20000, &opened);
  ChooseFromContextMenu(node, View->ViewTableStructAction());

  ASSERT_TRUE(opened);
  // The same dialog instance as View->TableDialog(), so the view reuses one dialog.
  EXPECT_EQ(shown, View->TableDialog());
  // Fatal, so the loop below cannot index past expected's four entries.
  ASSERT_EQ(rows.size(), 4u);
  struct TExpected {
    const char* Name;
    const char* Type;
    bool NotNull, Key, Identity;
  };
  // The type of Body is expected as varbinary(MAX), in capitals, though it was created in lower
  // case.
  const TExpected expected[] = {{"Id", "int", true, true, true},
                                {"A", "varchar(20)", true, false, false},
                                {"B", "int", false, false, false},
                                {"Body", "varbinary(MAX)", false, false, false}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(rows[i].Name, expected[i].Name);
    EXPECT_EQ(rows[i].Type, expected[i].Type);
    EXPECT_EQ(rows[i].NotNull, expected[i].NotNull);
    EXPECT_EQ(rows[i].Key, expected[i].Key);
    EXPECT_EQ(rows[i].Identity, expected[i].Identity);
  }
  // Only checked to contain x, not for exact text; B, created without a default, must show none.
  EXPECT_TRUE(rows[1].Default.contains("x")) << rows[1].Default.toStdString();
  EXPECT_TRUE(rows[2].Default.isEmpty());
  // Sorted so the comparison does not depend on the order in which the dialog lists the indexes.
  indexes.sort();
  EXPECT_EQ(indexes, QStringList({"IX_AB=A,B=NON_UNIQUE", "UX_B=B=UNIQUE"}));
  EXPECT_TRUE(buttonsHidden);
  EXPECT_FALSE(editable);
  // The name as the dialog shows it: cleaned, its blank turned into "_".
  EXPECT_TRUE(sql.startsWith(QStringLiteral("create table [dbo].[%1] (").arg(QString(name).replace(' ', '_'))))
      << sql.toStdString();
  EXPECT_TRUE(sql.contains("CONSTRAINT pk_")) << sql.toStdString();
  EXPECT_TRUE(sql.contains("create index IX_AB on")) << sql.toStdString();
  // Shown and closed, the table is still there.
  EXPECT_TRUE(Dict().GetTables("dbo").contains(name));
}

TEST_F(DBObjectView, RefreshShowsTablesCreatedElsewhereAndKeepsTheFoldersOpen) {
  View->FillObjects(Factory);
  const QString name = UniqueName("Later");
  Connect()->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (n int)").arg(name));
  // Created elsewhere, the table is not in the tree until a refresh.
  EXPECT_FALSE(Node(TKind::nkTablesFolder, name).isValid());

  // Refreshed through the menu while the tables folder is right-clicked.
  ChooseFromContextMenu(Folder(TKind::nkTablesFolder), View->RefreshAction());

  EXPECT_TRUE(Node(TKind::nkTablesFolder, name).isValid());
  // After the rebuild, the root and the tables folder are expanded again.
  EXPECT_TRUE(Tree->isExpanded(Model().RootIndex()));
  EXPECT_TRUE(Tree->isExpanded(Folder(TKind::nkTablesFolder)));
  EXPECT_EQ(Texts(Folder(TKind::nkViewsFolder)), QStringList({"DocView"}));
}

TEST_F(DBObjectView, ClearObjectsEmptiesAndDisables) {
  View->FillObjects(Factory);
  // A table is selected first, so clearing must also reset the selection.
  Select(Node(TKind::nkTablesFolder, "Images"));
  View->ClearObjects();

  EXPECT_EQ(Box->count(), 0);
  EXPECT_FALSE(Box->isEnabled());
  EXPECT_EQ(View->GetCurrentSchema(), QString());
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_EQ(View->GetSelectedObject(), QString());
  for (int i = 0; i < Menu->actions().size(); ++i) {
    const QAction* action = Menu->actions().at(i);
    // The main window's own items are left to it.
    EXPECT_EQ(action->isEnabled(), i >= ViewItems.size()) << action->text().toStdString();
  }
  EXPECT_EQ(Captions(*Menu), ViewItems + MainWindowItems);

  // Refresh on the empty tree finds no folders and adds nothing.
  View->RefreshObjects();
  EXPECT_EQ(Model().rowCount(), 0);
}

TEST_F(DBObjectView, ChangingTheSchemaRenamesTheRootAndListsThatSchema) {
  View->FillObjects(Factory);
  const QString database = Model().RootIndex().data().toString();

  // The index is set in code, so the view must react to the box's index change itself.
  Box->setFocus();
  Box->setCurrentIndex(Box->findText("archive"));

  // The root now shows the schema name instead of the database.
  EXPECT_EQ(Model().RootIndex().data().toString(), QStringLiteral("archive"));
  EXPECT_EQ(Texts(Folder(TKind::nkTablesFolder)), QStringList({"Letters"}));
  // Archive has one table and no views.
  EXPECT_EQ(Model().rowCount(Folder(TKind::nkViewsFolder)), 0);
  EXPECT_EQ(View->GetCurrentSchema(), QStringLiteral("archive"));
  EXPECT_EQ(Dict().CurrentSchema, QStringLiteral("archive"));
  // A SQL Server connection stays on its database.
  EXPECT_EQ(Factory.GetConnection()->CurrentDatabase(), database);
  EXPECT_TRUE(Tree->isExpanded(Folder(TKind::nkTablesFolder)));

  // The next log on shows the database again.
  View->FillObjects(Factory);
  EXPECT_EQ(Model().RootIndex().data().toString(), database);
  EXPECT_EQ(View->GetCurrentSchema(), QStringLiteral("dbo"));
}
