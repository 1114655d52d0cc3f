/*
 * Tests the tree model that shows one database node holding a Tables and a Views folder, filled
 * from a SQL Server dictionary for one schema at a time. The suite creates awkwardly named tables
 * and views in dbo and in a sales schema once on the live server. Each test connects afresh,
 * points the dictionary at that connection and the model at the dictionary. Build makes the root
 * and its two folders, Reload fills the folders for a schema, SetRootText renames the root and
 * Clear empties the tree. The tests also check that reloads keep the root and folder indexes and
 * that a failed read changes nothing.
 */
#include "DbTestSupport.h"
#include "db/UDBObjectTreeModel.h"
#include "db/UMsSqlDBDictionary.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <vector>

using TKind = TDBObjectTreeModel::TNodeKind;

class DBObjectTreeModel : public LiveServerTest {
protected:
  // Runs once for the whole suite, and these objects are not dropped here. The names mix letter
  // case and include a space, a single quote, a closing bracket written doubled inside brackets
  // (so the table is named x]y) and non-ASCII text, which exercises both quoting and ordering.
  static void SetUpTestSuite() {
    LiveServerTest::SetUpTestSuite();
    auto conn = Connect();
    for (const char* sql : {
             "CREATE TABLE dbo.beta (n int)",
             "CREATE TABLE dbo.Alpha (n int)",
             "CREATE TABLE dbo.[Gamma table] (n int)",
             "CREATE TABLE dbo.[O'Brien] (n int)",
             "CREATE TABLE dbo.[x]]y] (n int)",
             "CREATE TABLE dbo.[Ünïcødé 表] (n int)",
             "CREATE VIEW dbo.[Alpha View] AS SELECT n FROM dbo.Alpha",
             "CREATE VIEW dbo.[a ' view] AS SELECT n FROM dbo.beta",
             "CREATE SCHEMA sales",
             "CREATE TABLE sales.Orders (n int)",
             "CREATE TABLE sales.Customers (n int)",
         })
      conn->ExecSQL(QString::fromUtf8(sql));
  }

  // The order matters: the dictionary needs its connection before the model reads through the
  // dictionary.
  void SetUp() override {
    Conn = Connect();
    Dict.SetConnection(Conn.get());
    Model.SetDictionary(&Dict);
  }

  // The display texts under an index, in row order.
  QStringList Texts(const QModelIndex& parent) const {
    // Reads only column 0 of each row, since the tests compare display names only.
    QStringList texts;
    for (int row = 0; row < Model.rowCount(parent); ++row) texts << Model.index(row, 0, parent).data().toString();
    return texts;
  }

  std::unique_ptr<TDAConnection> Conn;
  TMsSqlDBDictionary Dict;
  // Declared before Tester, which is built from the model's address, so the model is constructed
  // first and destroyed last.
  TDBObjectTreeModel Model;
  // Checks every change the tests make for the rules of item models.
  QAbstractItemModelTester Tester{&Model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DBObjectTreeModel, ListsTheSchemasTablesAndViewsUnderTheTwoFoldersInTheDictionarysOrder) {
  Model.Build(QStringLiteral("master"));
  // Build alone leaves the folders empty; the Reload for dbo is what lists that schema's objects.
  Model.Reload(QStringLiteral("dbo"));

  ASSERT_EQ(Model.rowCount(), 1);
  const QModelIndex root = Model.index(0, 0);
  EXPECT_EQ(root, Model.RootIndex());
  EXPECT_EQ(Texts(root), QStringList({"Tables", "Views"}));
  const QModelIndex tables = Model.FolderIndex(TKind::nkTablesFolder);
  const QModelIndex views = Model.FolderIndex(TKind::nkViewsFolder);
  const QStringList expectedTables = {"Alpha", "beta", "Gamma table", "O'Brien", "x]y", "Ünïcødé 表"};
  EXPECT_EQ(Texts(tables), expectedTables);
  EXPECT_EQ(Texts(tables), Dict.GetTables(QStringLiteral("dbo")));
  EXPECT_EQ(Texts(views), QStringList({"a ' view", "Alpha View"}));
  EXPECT_EQ(Model.Names(TKind::nkTablesFolder), expectedTables);

  struct TNode {
    QModelIndex index;
    QString text;
    TKind kind;
    int icon;
    QModelIndex parent;
  };
  // Each row gives a node's kind, its icon index (0 to 4 by kind) and its parent. Row 3 under
  // Tables is the name with the quote, and row 1 under Views is Alpha View, because "a ' view"
  // sorts first (a space sorts before l).
  const std::vector<TNode> nodes = {
      {root, "master", TKind::nkDatabase, 0, QModelIndex()},
      {tables, "Tables", TKind::nkTablesFolder, 1, root},
      {views, "Views", TKind::nkViewsFolder, 2, root},
      {Model.index(3, 0, tables), "O'Brien", TKind::nkTable, 3, tables},
      {Model.index(1, 0, views), "Alpha View", TKind::nkView, 4, views},
  };
  for (const TNode& node : nodes) {
    SCOPED_TRACE(node.text.toStdString());
    EXPECT_EQ(node.index.data().toString(), node.text);
    EXPECT_EQ(TDBObjectTreeModel::Kind(node.index), node.kind);
    EXPECT_EQ(node.index.data(TDBObjectTreeModel::IconIndexRole).toInt(), node.icon);
    EXPECT_EQ(Model.parent(node.index), node.parent);
    EXPECT_TRUE(Model.flags(node.index).testFlag(Qt::ItemIsSelectable));
  }
  // An invalid index, such as the root's parent, reports nkNone rather than a real kind.
  EXPECT_EQ(TDBObjectTreeModel::Kind(QModelIndex()), TKind::nkNone);
}

TEST_F(DBObjectTreeModel, SchemaSwitchListsTheOtherSchemaAndRenamesTheRoot) {
  Model.Build(QStringLiteral("master"));
  Model.Reload(QStringLiteral("dbo"));
  // Counts dataChanged signals, to show which of the next two calls reports a change to an
  // existing node.
  QSignalSpy renamed(&Model, &QAbstractItemModel::dataChanged);

  Model.SetRootText(QStringLiteral("sales"));
  Model.Reload(QStringLiteral("sales"));

  EXPECT_EQ(Model.RootIndex().data().toString(), QStringLiteral("sales"));
  // Exactly one signal, and it is for the root: the rename sends it, and the reload of another
  // schema sends no dataChanged.
  ASSERT_EQ(renamed.size(), 1);
  EXPECT_EQ(renamed.first().at(0).value<QModelIndex>(), Model.RootIndex());
  EXPECT_EQ(Texts(Model.FolderIndex(TKind::nkTablesFolder)), QStringList({"Customers", "Orders"}));
  // A schema without views still has its (empty) folder, shown as one that can hold objects.
  const QModelIndex views = Model.FolderIndex(TKind::nkViewsFolder);
  EXPECT_EQ(Model.rowCount(views), 0);
  // hasChildren stays true with zero rows, so a view still draws the folder as one that can be
  // expanded.
  EXPECT_TRUE(Model.hasChildren(views));
  EXPECT_EQ(views.data().toString(), QStringLiteral("Views"));
  // An unknown schema lists nothing, but the folders stay.
  Model.Reload(QStringLiteral("no such schema"));
  // Both folders stay under the root even when the schema does not exist.
  EXPECT_EQ(Texts(Model.RootIndex()), QStringList({"Tables", "Views"}));
  EXPECT_EQ(Model.rowCount(Model.FolderIndex(TKind::nkTablesFolder)), 0);
}

// A view keeps its expansion and selection of the root and folders only if
// their indexes survive the reload.
TEST_F(DBObjectTreeModel, ReloadShowsANewTableAndKeepsTheRootAndFolderIndexes) {
  Model.Build(QStringLiteral("master"));
  Model.Reload(QStringLiteral("sales"));
  // These persistent indexes are taken before the reload. A modelReset would invalidate them,
  // which is why the spy below expects none.
  const QPersistentModelIndex root = Model.RootIndex();
  const QPersistentModelIndex tables = Model.FolderIndex(TKind::nkTablesFolder);
  const QPersistentModelIndex views = Model.FolderIndex(TKind::nkViewsFolder);
  QSignalSpy reset(&Model, &QAbstractItemModel::modelReset);

  // The objects are added through the connection directly, so the model only sees them after the
  // next Reload.
  Conn->ExecSQL(QStringLiteral("CREATE TABLE sales.[Back Orders] (n int)"));
  Conn->ExecSQL(QStringLiteral("CREATE VIEW sales.Open AS SELECT n FROM sales.Orders"));
  Model.Reload(QStringLiteral("sales"));

  EXPECT_EQ(reset.size(), 0);
  ASSERT_TRUE(root.isValid() && tables.isValid() && views.isValid());
  EXPECT_EQ(TDBObjectTreeModel::Kind(root), TKind::nkDatabase);
  EXPECT_EQ(TDBObjectTreeModel::Kind(tables), TKind::nkTablesFolder);
  EXPECT_EQ(TDBObjectTreeModel::Kind(views), TKind::nkViewsFolder);
  EXPECT_EQ(Texts(tables), QStringList({"Back Orders", "Customers", "Orders"}));
  EXPECT_EQ(Texts(views), QStringList({"Open"}));

  // Dropped again so that sales holds only Customers and Orders for the other tests in the suite.
  Conn->ExecSQL(QStringLiteral("DROP VIEW sales.Open"));
  Conn->ExecSQL(QStringLiteral("DROP TABLE sales.[Back Orders]"));
  Model.Reload(QStringLiteral("sales"));
  EXPECT_EQ(Texts(tables), QStringList({"Customers", "Orders"}));
  EXPECT_EQ(Model.rowCount(views), 0);
  EXPECT_TRUE(views.isValid());
}

TEST_F(DBObjectTreeModel, AFailedCatalogReadLeavesTheTreeAsItWas) {
  Model.Build(QStringLiteral("master"));
  Model.Reload(QStringLiteral("sales"));
  // The test expects any catalog read through this connection to throw EDatabaseError.
  auto closed = NewConnection();
  TMsSqlDBDictionary broken;
  broken.SetConnection(closed.get());
  Model.SetDictionary(&broken);

  EXPECT_THROW(Model.Reload(QStringLiteral("dbo")), EDatabaseError);

  // After the throw, the folders still list sales and the root still says master, so the failed
  // read replaced nothing.
  EXPECT_EQ(Texts(Model.FolderIndex(TKind::nkTablesFolder)), QStringList({"Customers", "Orders"}));
  EXPECT_EQ(Model.RootIndex().data().toString(), QStringLiteral("master"));
}

TEST_F(DBObjectTreeModel, ClearRemovesEveryNodeAndAReloadThenDoesNothing) {
  Model.Build(QStringLiteral("master"));
  Model.Reload(QStringLiteral("dbo"));
  Model.Clear();
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_FALSE(Model.RootIndex().isValid());
  EXPECT_FALSE(Model.FolderIndex(TKind::nkTablesFolder).isValid());

  // With no root left after Clear, neither Reload nor SetRootText creates any nodes.
  Model.Reload(QStringLiteral("dbo"));
  Model.SetRootText(QStringLiteral("sales"));
  EXPECT_EQ(Model.rowCount(), 0);
  EXPECT_TRUE(Model.Names(TKind::nkTablesFolder).isEmpty());

  // A new build starts empty: nothing of the earlier listing comes back.
  Model.Build(QStringLiteral("other"));
  EXPECT_EQ(Model.RootIndex().data().toString(), QStringLiteral("other"));
  EXPECT_EQ(Model.rowCount(Model.FolderIndex(TKind::nkTablesFolder)), 0);
}
