/*
 * Tests TMsSqlDBDictionary against a live server. The suite setup creates, once, a dbo.Orders
 * table with a two-column primary key, an identity, a default, several kinds of index and
 * large-value columns. It also creates a view over it and a table whose name holds a quote, and
 * fills Orders with three rows. Each test then opens its own connection and binds the dictionary
 * to it. The tests cover table descriptions, listings, record counts, generated select and drop
 * texts, the connection name, the factory's choice of classes, version parsing, and the split of
 * columns into large-value and other columns.
 */
#include "DbTestSupport.h"
#include "db/UDBObjectFactory.h"
#include "db/UMsSqlDBHelper.h"
#include "db/UFieldTypesInfo.h"
#include "db/UMsSqlDBDictionary.h"

#include <gmock/gmock.h>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class MsSqlDBDictionary : public LiveServerTest {
protected:
  // Runs once for the whole suite, after the base setup, so every test sees the same objects. The
  // three rows, two of them with A = 1, make the counts 3 and 2 checkable.
  static void SetUpTestSuite() {
    LiveServerTest::SetUpTestSuite();
    auto conn = Connect();
    conn->ExecSQL(QStringLiteral(
        "CREATE TABLE dbo.Orders (A int NOT NULL, B int NOT NULL, C nvarchar(20) NULL, X int NULL, Y int NULL, "
        "ID int IDENTITY(1,1) NOT NULL, D decimal(18,2) NOT NULL DEFAULT 0, V varchar(max) NULL, "
        "N nchar(10) NULL, DT datetime NULL, P varbinary(max) NULL, W ntext NULL, "
        "CONSTRAINT PK_Orders PRIMARY KEY CLUSTERED (A, B))"));
    conn->ExecSQL(QStringLiteral("CREATE UNIQUE INDEX U ON dbo.Orders (C)"));
    conn->ExecSQL(QStringLiteral("CREATE INDEX IX ON dbo.Orders (X, Y)"));
    conn->ExecSQL(QStringLiteral("CREATE INDEX IXI ON dbo.Orders (Y) INCLUDE (X)"));
    conn->ExecSQL(QStringLiteral("CREATE VIEW dbo.OrderView AS SELECT A, B FROM dbo.Orders"));
    conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.[O'Brien] (Q int NOT NULL PRIMARY KEY, R int NULL)"));
    conn->ExecSQL(
        QStringLiteral("insert into dbo.Orders (A, B, C) values (1, 1, 'one'), (1, 2, 'two'), (2, 1, 'three')"));
  }

  // Connect returns a new connection for each test, so a test that changes the provider name
  // leaves the other tests unaffected.
  void SetUp() override {
    Conn = Connect();
    Dict.SetConnection(Conn.get());
  }

  std::unique_ptr<TDAConnection> Conn;
  TMsSqlDBDictionary Dict;
};

TEST_F(MsSqlDBDictionary, TableInfoDescribesKeysIndexesIdentityAndDefaults) {
  const auto info = Dict.GetTableInfo(QStringLiteral("dbo"), QStringLiteral("Orders"));
  EXPECT_EQ(info->SchemaName, QStringLiteral("dbo"));
  EXPECT_EQ(info->TableName, QStringLiteral("Orders"));
  // Columns come back in declaration order.
  EXPECT_EQ(info->FieldNames, QStringList({"A", "B", "C", "X", "Y", "ID", "D", "V", "N", "DT", "P", "W"}));
  EXPECT_EQ(info->FieldTypes.Value("A"), QStringLiteral("int"));
  EXPECT_EQ(info->FieldTypes.Value("C"), QStringLiteral("nvarchar(20)"));
  EXPECT_EQ(info->FieldTypes.Value("D"), QStringLiteral("decimal(18,2)"));
  // A (max) length is reported as MAX in upper case, while the type name stays lower case.
  EXPECT_EQ(info->FieldTypes.Value("V"), QStringLiteral("varchar(MAX)"));
  EXPECT_EQ(info->FieldTypes.Value("N"), QStringLiteral("nchar(10)"));
  EXPECT_EQ(info->FieldTypes.Value("DT"), QStringLiteral("datetime"));
  EXPECT_EQ(info->FieldTypes.Value("P"), QStringLiteral("varbinary(MAX)"));
  EXPECT_EQ(info->FieldTypes.Value("W"), QStringLiteral("ntext"));
  EXPECT_EQ(info->NotNulls.Names(), info->FieldNames);  // every column, NULL allowed or not
  // Looking up "a" finds column A, so these lists match names without regard to case.
  EXPECT_TRUE(info->NotNulls.Value("a"));
  EXPECT_FALSE(info->NotNulls.Value("C"));
  EXPECT_EQ(info->PrimaryKeys.Names(), QStringList({"A", "B"}));
  EXPECT_TRUE(info->PrimaryKeys.Value("B"));
  EXPECT_EQ(info->AutoIncrements.Names(), QStringList({"ID"}));
  // The default is the definition text as the server stores it, with its parentheses, not the bare
  // 0.
  EXPECT_EQ(info->DefaultValues.Value("D"), QStringLiteral("((0))"));
  EXPECT_FALSE(info->DefaultValues.Contains("C"));
  EXPECT_EQ(info->IndexColumns.Value("U"), QStringLiteral("C"));
  EXPECT_EQ(info->IndexColumns.Value("IX"), QStringLiteral("X,Y"));
  EXPECT_EQ(info->IndexColumns.Value("IXI"), QStringLiteral("Y"));  // included columns are not keys
  // The primary key's own index does not appear among the indexes.
  EXPECT_FALSE(info->IndexColumns.Contains("PK_Orders"));
  EXPECT_EQ(info->IndexTypes.Value("U"), QStringLiteral("UNIQUE"));
  EXPECT_EQ(info->IndexTypes.Value("IX"), QStringLiteral("NON_UNIQUE"));
}

// Only U qualifies. IX has two columns, neither IX nor IXI is unique, and the primary key spans
// two columns.
TEST_F(MsSqlDBDictionary, UniqueColumnsAreSingleColumnUniqueIndexes) {
  EXPECT_EQ(Dict.GetUniqueColumns(QStringLiteral("dbo"), QStringLiteral("Orders")), QStringList{"C"});
}

TEST_F(MsSqlDBDictionary, FieldTypesMapColumnsToTypeTexts) {
  const TNameValueList types = Dict.GetFieldTypes(QStringLiteral("dbo"), QStringLiteral("Orders"));
  // All 12 columns of Orders, each mapped to its type text.
  EXPECT_EQ(types.Count(), 12);
  EXPECT_EQ(types.Value("V"), QStringLiteral("varchar(MAX)"));
  EXPECT_EQ(types.Value("D"), QStringLiteral("decimal(18,2)"));
  EXPECT_EQ(types.Value("N"), QStringLiteral("nchar(10)"));
}

// Views are listed apart from tables. The schemas include dbo and guest but not the role schema
// db_owner, and the test login is in master.
TEST_F(MsSqlDBDictionary, ListsObjectsSchemasAndDatabases) {
  EXPECT_THAT(Dict.GetTables(QStringLiteral("dbo")), Contains(QStringLiteral("Orders")));
  EXPECT_THAT(Dict.GetTables(QStringLiteral("dbo")), Not(Contains(QStringLiteral("OrderView"))));
  EXPECT_THAT(Dict.GetViews(QStringLiteral("dbo")), ElementsAre(QStringLiteral("OrderView")));
  const QStringList schemas = Dict.GetSchemas();
  EXPECT_THAT(schemas, Contains(QStringLiteral("dbo")));
  EXPECT_THAT(schemas, Contains(QStringLiteral("guest")));
  EXPECT_THAT(schemas, Not(Contains(QStringLiteral("db_owner"))));
  EXPECT_EQ(Dict.GetDefaultSchema(), QStringLiteral("dbo"));
  EXPECT_THAT(Dict.GetDatabases(), Contains(QStringLiteral("master")));
  EXPECT_EQ(Dict.GetDatabaseName().toLower(), QStringLiteral("master"));
  EXPECT_EQ(Dict.GetProviderName(), QStringLiteral("SQL Server"));
}

TEST_F(MsSqlDBDictionary, OnlyFileDatabasesHaveNoSchemas) {
  struct TCase {
    const char* provider;
    bool hasSchemas;
  };
  // Only the exact names Access, SQLite and DBF report no schemas. "dbf2" shows that a name merely
  // starting with DBF still has schemas. Only the provider name of the connection changes here.
  for (const TCase& c : {TCase{"SQL Server", true}, TCase{"Oracle", true}, TCase{"Access", false},
                         TCase{"SQLite", false}, TCase{"DBF", false}, TCase{"dbf2", true}}) {
    SCOPED_TRACE(c.provider);
    Conn->SetProviderName(QString::fromLatin1(c.provider));
    EXPECT_EQ(Dict.HasSchemas(), c.hasSchemas);
  }
}

TEST_F(MsSqlDBDictionary, CountsRecordsAndReturnsZeroForATextThatCannotBeCounted) {
  EXPECT_EQ(Dict.GetRecordCount(QStringLiteral("select * from dbo.Orders")), 3);
  EXPECT_EQ(Dict.GetRecordCount(QStringLiteral("select * from dbo.Orders where A = 1")), 2);
  // The server refuses to count the text that ends in order by, and that refusal comes back as 0,
  // not as an error.
  EXPECT_EQ(Dict.GetRecordCount(QStringLiteral("select * from dbo.Orders order by A")), 0);
}

// The texts the dictionary builds run on the server and do what they say.
TEST_F(MsSqlDBDictionary, SelectAndDropTextsRunOnTheServer) {
  // The doubled "]" inside the brackets makes the real table name "Drop] me". The dictionary's
  // select and drop texts must quote it the same way to reach the table.
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.[Drop]] me] (n int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.[Drop]] me] values (1), (2)"));
  const QString select = Dict.GetSelectAllSql(QStringLiteral("dbo"), QStringLiteral("Drop] me"));
  EXPECT_EQ(Dict.GetRecordCount(select), 2);
  // O'Brien has no rows, so its count is 0; the quote needs no escaping inside brackets.
  EXPECT_EQ(Dict.GetRecordCount(Dict.GetSelectAllSql(QStringLiteral("dbo"), QStringLiteral("O'Brien"))), 0);
  EXPECT_THAT(Dict.GetTables(QStringLiteral("dbo")), Contains(QStringLiteral("Drop] me")));
  Conn->ExecSQL(Dict.GetDropTableSql(QStringLiteral("dbo"), QStringLiteral("Drop] me")));
  EXPECT_THAT(Dict.GetTables(QStringLiteral("dbo")), Not(Contains(QStringLiteral("Drop] me"))));
}

// Only the server's refusal reads as 0: a count that never reached the
// server is an error.
TEST_F(MsSqlDBDictionary, RecordCountOnAClosedConnectionThrows) {
  // This connection is never opened, so the count cannot reach the server and must raise instead
  // of returning 0.
  auto closed = NewConnection();
  TMsSqlDBDictionary dict;
  dict.SetConnection(closed.get());
  EXPECT_THROW(dict.GetRecordCount(QStringLiteral("select * from dbo.Orders")), EDatabaseError);
}

TEST_F(MsSqlDBDictionary, BuildsSelectAndDropTexts) {
  EXPECT_EQ(Dict.GetSelectAllSql(QStringLiteral("dbo"), QStringLiteral("Orders")),
            QStringLiteral("select * from [dbo].[Orders]"));
  // An empty schema leaves the table name unqualified.
  EXPECT_EQ(Dict.GetDropTableSql(QStringLiteral(""), QStringLiteral("T")), QStringLiteral("drop table [T]"));
  EXPECT_EQ(Dict.QuoteName(QStringLiteral("a b")), QStringLiteral("[a b]"));
}

TEST_F(MsSqlDBDictionary, ConnectionNameIsUserServerPortDatabase) {
  // The name is user@server:port:database, with the port taken from the test server.
  EXPECT_EQ(Dict.GetConnectionName(), QStringLiteral("sa@127.0.0.1:%1:master").arg(Server->port()));
}

TEST_F(MsSqlDBDictionary, FactoryBuildsTheSqlServerDictionaryAndHelperByName) {
  // The factory picks the dictionary from the connection. The helper lookup by "Sql Server"
  // against the provider name "SQL Server" shows that the name match ignores case.
  auto dictionary = TDBObjectFactory::CreateDictionary(Conn.get());
  EXPECT_EQ(dictionary->ClassName(), QStringLiteral("TMsSqlDBDictionary"));
  ASSERT_NE(dictionary->DBHelper(), nullptr);
  EXPECT_EQ(dictionary->DBHelper()->ClassName(), QStringLiteral("TMsSqlDBHelper"));
  EXPECT_EQ(dictionary->GetQualifiedName(QStringLiteral("dbo"), QStringLiteral("T")), QStringLiteral("[dbo].[T]"));
  EXPECT_EQ(TDBObjectFactory::CreateDBHelper(QStringLiteral("Sql Server"))->ClassName(),
            QStringLiteral("TMsSqlDBHelper"));
}

TEST(MsSqlServerVersion, TakesTheYearBeforeTheDash) {
  // A number comes out only when the year is directly followed by " - ". In the 2019 text "(RTM)"
  // stands between year and dash, so it gives 0, and an empty text gives 0 too.
  EXPECT_EQ(TMsSqlDBDictionary::ParseServerVersion(
                QStringLiteral("Microsoft SQL Server 2000 - 8.00.2039 (Intel X86) May  3 2005")),
            2000);
  EXPECT_EQ(TMsSqlDBDictionary::ParseServerVersion(QStringLiteral("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5")), 0);
  EXPECT_EQ(TMsSqlDBDictionary::ParseServerVersion(QString()), 0);
}

// Names are passed to the catalog as values: a quote neither breaks the
// query nor widens it.
TEST_F(MsSqlDBDictionary, NamesWithQuotesAreLookedUpAsTheyAre) {
  // The quote in O'Brien is part of the looked-up value, so both columns and the key are found.
  const auto info = Dict.GetTableInfo(QStringLiteral("dbo"), QStringLiteral("O'Brien"));
  EXPECT_EQ(info->FieldNames, QStringList({"Q", "R"}));
  EXPECT_EQ(info->PrimaryKeys.Names(), QStringList{"Q"});
  EXPECT_EQ(Dict.GetFieldTypes(QStringLiteral("dbo"), QStringLiteral("O'Brien")).Count(), 2);
  EXPECT_THAT(Dict.GetTables(QStringLiteral("dbo")), Contains(QStringLiteral("O'Brien")));

  // This text matches no schema or table, so every list comes back empty rather than covering
  // other tables.
  const QString injected = QStringLiteral("x' or '1'='1");
  const auto none = Dict.GetTableInfo(injected, injected);
  EXPECT_TRUE(none->FieldNames.isEmpty());
  EXPECT_TRUE(none->IndexColumns.IsEmpty());
  EXPECT_TRUE(none->AutoIncrements.IsEmpty());
  EXPECT_TRUE(Dict.GetTables(injected).isEmpty());
}

TEST_F(MsSqlDBDictionary, FieldTypesInfoSortsLobColumns) {
  // Through the program's factory: its connection and dictionary.
  TDBObjectFactory factory(QStringLiteral("Sql Server"));
  // GetConnection returns the factory's own connection; it is given the fixture's settings and
  // opened before Load uses it.
  TDAConnection* c = factory.GetConnection();
  c->SetServer(Conn->Server());
  c->SetPort(Conn->Port());
  c->SetDatabase(Conn->Database());
  c->SetUsername(Conn->Username());
  c->SetPassword(Conn->Password());
  c->Open();
  TTableFieldTypesInfo table;
  table.SetFactory(&factory);
  // Load reads the table through the factory. The large-value columns are the two (max) columns
  // and ntext, in column order; every other column keeps its order too.
  table.Load(QStringLiteral("dbo"), QStringLiteral("Orders"));
  EXPECT_EQ(table.FieldNames.size(), 12);
  EXPECT_EQ(table.LobFieldNames, QStringList({"V", "P", "W"}));
  EXPECT_EQ(table.OtherFieldNames, QStringList({"A", "B", "C", "X", "Y", "ID", "D", "N", "DT"}));

  // TQueryFieldTypesInfo reads the columns of a query result instead, in select-list order.
  TQueryFieldTypesInfo query;
  query.SetConnection(Conn.get());
  query.Load(QStringLiteral("select C, P, A from dbo.Orders"));
  EXPECT_EQ(query.FieldNames, QStringList({"C", "P", "A"}));
  EXPECT_EQ(query.LobFieldNames, QStringList{"P"});
  EXPECT_EQ(query.OtherFieldNames, QStringList({"C", "A"}));
  // The query is closed again: the connection takes the next statement.
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select 1")), QStringLiteral("1"));
}
