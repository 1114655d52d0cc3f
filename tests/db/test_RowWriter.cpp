/*
 * Tests how a select statement is reduced to one writable table and its select-list items, first
 * without a server and then against a live one. On the server, the catalog turns that table into
 * an update target with key columns and a column map, TRowWriter builds parameterised statements
 * from it, and TQueryResultModel edits, posts, inserts, deletes and refuses rows through it. The
 * RowWriter fixture recreates the tables once per suite and refills them before each test. It
 * keeps three sessions apart: Conn reads and backs the dictionary, WriteConn writes, and Seen
 * opens a fresh one to check what reached the server.
 */
#include "DbTestSupport.h"
#include "ResultModelSupport.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"

#include <QSignalSpy>

#include <memory>

// ------------------------------------------------------------ the statement

struct SourceCase {
  // Statement handed to ParseSelectSource.
  const char* Sql;
  // Expected schema, empty when the statement names none; it is compared only when Table is not
  // empty.
  const char* Schema;
  const char* Table;  // "" when the rows cannot be written back
  // Each item is the source column with brackets or doubled quotes undone, "*" for a star, and
  // empty for an expression or literal. For example, "d.name as title" gives "name" and
  // "upper(name)" gives "".
  QStringList Items;  // of the select list, when a table is found
  // Words the parser's reason must contain; it is checked only when Table is empty, so accepted
  // cases pass "".
  const char* Reason;
};

// Lets gtest name a failing parameter by its SQL text instead of dumping the struct's bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << '"' << c.Sql << '"'; }

// Stateless parameterised fixture: each SourceCase below becomes its own test instance.
class SelectSourceRule : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SelectSourceRule, FindsTheOneTableOrSaysWhyNot) {
  const SourceCase& c = GetParam();
  const TSelectSource s = ParseSelectSource(QString::fromUtf8(c.Sql));
  EXPECT_EQ(s.Table, QString::fromUtf8(c.Table));
  // A non-empty expected table selects the success checks; an empty one means the statement must
  // be refused.
  if (*c.Table) {
    EXPECT_EQ(s.Schema, QString::fromUtf8(c.Schema));
    EXPECT_EQ(s.Items, c.Items);
    // A found table must come with an empty reason, so the parser never both accepts and explains
    // a refusal.
    EXPECT_TRUE(s.Reason.isEmpty()) << s.Reason.toStdString();
  } else {
    // Only containment is required, so a reason may carry extra detail such as the table's name.
    EXPECT_TRUE(s.Reason.contains(QString::fromUtf8(c.Reason))) << s.Reason.toStdString();
  }
}

// The cases cover names inside strings, comments and subqueries that must not count as extra
// tables. They also cover quoting such as [odd]]name] giving odd]name, and one statement for each
// refusal reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectSourceRule,
    ::testing::Values(
        SourceCase{"select * from Docs", "", "Docs", {"*"}, ""},
        SourceCase{"SELECT id, [odd]]name], \"q\"\"uoted\" FROM [dbo].[Docs] WHERE id > 3 ORDER BY id",
                   "dbo",
                   "Docs",
                   {"id", "odd]name", "q\"uoted"},
                   ""},
        SourceCase{"select d.id, d.name as title, upper(name), n = name, 'x' c, d.* from dbo.Docs d",
                   "dbo",
                   "Docs",
                   {"id", "name", "", "name", "", "*"},
                   ""},
        SourceCase{
            "select top (10) id from Docs with (nolock) where name like 'from x join y'", "", "Docs", {"id"}, ""},
        SourceCase{"select id -- from a join b\n from /* , other */ Docs as x order by 1", "", "Docs", {"id"}, ""},
        SourceCase{"select id from Docs where id in (select id from Other join Third on 1=1)", "", "Docs", {"id"}, ""},
        SourceCase{"select a.id from Docs a join Other b on a.id = b.id", "", "", {}, "more than one table"},
        SourceCase{"select a.id from Docs a, Other b", "", "", {}, "more than one table"},
        SourceCase{"select * from Docs cross apply f(id)", "", "", {}, "more than one table"},
        SourceCase{"select distinct name from Docs", "", "", {}, "distinct"},
        SourceCase{"select name, count(*) from Docs group by name", "", "", {}, "groups"},
        SourceCase{"select id from Docs union select id from Other", "", "", {}, "several selects"},
        SourceCase{"select * from (select id from Docs) x", "", "", {}, "subquery"},
        SourceCase{"select * from db.dbo.Docs", "", "", {}, "database"},
        SourceCase{"select id into Copy from Docs", "", "", {}, "creates a table"},
        SourceCase{"select 1", "", "", {}, "no table"},
        SourceCase{"select id from Docs; delete from Docs", "", "", {}, "more than one statement"},
        SourceCase{"exec sp_tables", "", "", {}, "not a select"},
        // Comments, outer parentheses and a WITH clause: the select inside decides.
        SourceCase{"-- docs\n/* a /* b */ c */ select id from Docs", "", "Docs", {"id"}, ""},
        SourceCase{"((select id, name from dbo.Docs));", "dbo", "Docs", {"id", "name"}, ""},
        SourceCase{"with k as (select id from Other) select id from Docs where id in (select id from k)",
                   "",
                   "Docs",
                   {"id"},
                   ""},
        SourceCase{"with d as (select * from Docs) select * from d", "", "", {}, "common table expression"},
        SourceCase{";with d as (select * from Docs) select * from d", "", "", {}, "common table expression"},
        SourceCase{";with k as (select 1 as id) select id from dbo.Docs", "dbo", "Docs", {"id"}, ""},
        SourceCase{"with d as (select * from Docs) insert into Other select * from d", "", "", {}, "not a select"},
        SourceCase{"(select id from Docs) union (select id from Other)", "", "", {}, "several selects"},
        SourceCase{"(select id from Docs) order by id", "", "", {}, "parentheses"},
        // A literal shows no column, whatever the table's columns are called.
        SourceCase{"select 1 as x, id from Docs", "", "Docs", {"", "id"}, ""},
        SourceCase{"select id from Docs\nGO\ndelete from Docs", "", "", {}, "more than one statement"}));

// ------------------------------------------------------------ on the server

class RowWriter : public LiveServerTest {
protected:
  // Runs once per suite: each table is dropped and recreated so a run starts from the same schema
  // whatever a previous run left. Docs has an identity primary key plus a unique index on nullable
  // code, Loose has no key at all, and Coded has only a two-column unique index.
  static void SetUpTestSuite() {
    EnsureCoreApplication();
    LiveServerTest::SetUpTestSuite();
    // This session is local and closes when the function returns; the tests open their own.
    auto c = Connect();
    for (const char* sql : {
             "DROP TABLE IF EXISTS dbo.Docs",
             "CREATE TABLE dbo.Docs (id int IDENTITY(1,1) PRIMARY KEY, [odd]]name] varchar(40) NOT NULL, "
             "code varchar(10) NULL, price float NULL, body varbinary(max) NULL, tag binary(4) NULL)",
             "CREATE UNIQUE INDEX UX_Docs_code ON dbo.Docs (code)",
             "DROP TABLE IF EXISTS dbo.Loose",
             "CREATE TABLE dbo.Loose (a int, b varchar(10))",
             "DROP TABLE IF EXISTS dbo.Coded",
             "CREATE TABLE dbo.Coded (code varchar(10) NOT NULL, part int NOT NULL, note varchar(20))",
             "CREATE UNIQUE INDEX UX_Coded ON dbo.Coded (code, part)",
         })
      c->ExecSQL(QString::fromUtf8(sql));
  }

  // DELETE does not reset an identity column, so ids differ from test to test; the tests therefore
  // read ids from the model or the server rather than assuming numbers.
  void SetUp() override {
    Conn = Connect();
    Conn->ExecSQL(QStringLiteral("DELETE FROM dbo.Docs"));
    Conn->ExecSQL(QStringLiteral("DELETE FROM dbo.Coded"));
    // Three rows: one with every value set, one with NULLs, and one whose code is NULL, the only
    // NULL the unique index on code will take.
    Conn->ExecSQL(QStringLiteral(
        "INSERT INTO dbo.Docs ([odd]]name], code, price, body, tag) VALUES ('first', 'A', 1.5, 0x0102, 0x01020304), "
        "('second', 'B', NULL, NULL, NULL), ('third', NULL, 3, NULL, NULL)"));
    Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.Coded VALUES ('x', 1, 'one'), ('x', 2, 'two')"));
    // The dictionary is built on the reading session after the tables exist, so catalog lookups
    // see Docs, Loose and Coded.
    Dictionary = TDBObjectFactory::CreateDictionary(Conn.get());
    WriteConn = Connect();
  }

  // The target is looked up first and mapped to the result's column names afterwards. The key then
  // depends on those columns: with id absent from the result, the unique index on code is chosen
  // instead.
  TUpdateTarget Target(const QString& sql, const QStringList& columns) {
    TUpdateTarget target = FindUpdateTarget(sql, *Dictionary);
    target.MapColumns(columns);
    return target;
  }

  // The window's way: the rows read by one session, written by another.
  std::unique_ptr<TQueryResultModel> OpenModel(const QString& sql) {
    return OpenResultModel(sql, *Conn, *WriteConn, *Dictionary);
  }

  // Read through a third session: what another user sees.
  static QString Seen(const QString& sql) {
    auto other = Connect();
    return Scalar(*other, sql);
  }

  // Members are destroyed in reverse order, so Dictionary, built from Conn.get(), goes before
  // Conn.
  std::unique_ptr<TDAConnection> Conn;
  std::unique_ptr<TDAConnection> WriteConn;
  std::unique_ptr<TDBDictionary> Dictionary;
};

struct TargetCase {
  const char* Sql;
  QStringList Columns;  // of the result
  // An empty entry means that result column is not written back.
  QStringList Map;      // expected column map
  QStringList Key;      // expected key; empty: read-only
  const char* Reason;
};

// Docs uses its primary key, and an alias maps back to its source column while an expression maps
// to nothing. Coded uses its composite unique index, and a key absent from the result makes the
// target read-only with a reason.
TEST_F(RowWriter, FindsTheTableAndKeyFromTheCatalogOrSaysWhyNot) {
  const TargetCase cases[] = {
      {"select * from dbo.Docs",
       {"id", "odd]name", "code", "price", "body", "tag"},
       {"id", "odd]name", "code", "price", "body", "tag"},
       {"id"},
       ""},
      // The primary key is missing from the result, the unique index is not.
      {"select code, [odd]]name] as title, price * 2 from Docs",
       {"code", "title", ""},
       {"code", "odd]name", ""},
       {"code"},
       ""},
      {"select code, part, note from dbo.Coded",
       {"code", "part", "note"},
       {"code", "part", "note"},
       {"code", "part"},
       ""},
      // A column shown twice is written from neither copy.
      {"select id, code, code from dbo.Docs", {"id", "code", "code"}, {"id", "", ""}, {"id"}, ""},
      {"select [odd]]name], price from dbo.Docs", {"odd]name", "price"}, {"", ""}, {}, "does not show the key"},
      {"select code, note from dbo.Coded", {"code", "note"}, {"", ""}, {}, "does not show the key (code, part)"},
      {"select * from dbo.Loose", {"a", "b"}, {"", ""}, {}, "dbo.Loose has no primary key or unique index"},
      {"select * from dbo.Nowhere", {"x"}, {"", ""}, {}, "no table dbo.Nowhere"},
      {"select d.id from dbo.Docs d join dbo.Loose l on l.a = d.id", {"id"}, {""}, {}, "more than one table"},
  };
  for (const TargetCase& c : cases) {
    const TUpdateTarget t = Target(QString::fromUtf8(c.Sql), c.Columns);
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(t.KeyColumns, c.Key);
    EXPECT_EQ(t.Editable(), !c.Key.isEmpty());
    // The map is compared only for editable targets; the empty maps listed for read-only cases are
    // not checked.
    if (t.Editable()) EXPECT_EQ(t.ColumnMap, c.Map);
    // The reason is checked only for read-only cases.
    if (!c.Key.isEmpty()) continue;
    EXPECT_TRUE(t.Reason.contains(QString::fromUtf8(c.Reason))) << t.Reason.toStdString();
  }
}

TEST_F(RowWriter, StatementsCarryValuesAsParametersAndQuotedNames) {
  const TUpdateTarget target =
      Target(QStringLiteral("select * from dbo.Docs"), {"id", "odd]name", "code", "price", "body", "tag"});
  ASSERT_TRUE(target.Editable()) << target.Reason.toStdString();
  TRowWriter writer(WriteConn.get(), target, {});
  // Key 7 and the name containing a quote reach the statements only as parameters, never as text.
  const QVariantList row = {7, QStringLiteral("x'; drop table Docs --"), QVariant(), 1.0, QVariant(), QVariant()};
  // Columns 1 and 3 are named in the order given, as :v0 and :v1; the key columns get their own :k
  // parameters.
  EXPECT_EQ(writer.UpdateSql(row, {1, 3}), QStringLiteral("UPDATE [dbo].[Docs] SET [odd]]name] = :v0, [price] = :v1 "
                                                          "WHERE [id] = :k0"));
  EXPECT_EQ(writer.InsertSql({1, 2}),
            QStringLiteral("INSERT INTO [dbo].[Docs] ([odd]]name], [code]) VALUES (:v0, :v1)"));
  // An empty column list yields DEFAULT VALUES rather than empty parentheses.
  EXPECT_EQ(writer.InsertSql({}), QStringLiteral("INSERT INTO [dbo].[Docs] DEFAULT VALUES"));
  // DELETE matches on the key columns only, whatever the other values in the row are.
  EXPECT_EQ(writer.DeleteSql(row), QStringLiteral("DELETE FROM [dbo].[Docs] WHERE [id] = :k0"));
  // A NULL in a unique index's column is matched with IS NULL.
  const TUpdateTarget byCode = Target(QStringLiteral("select code, price from dbo.Docs"), {"code", "price"});
  ASSERT_TRUE(byCode.Editable()) << byCode.Reason.toStdString();
  TRowWriter codeWriter(WriteConn.get(), byCode, {});
  // The NULL code produces IS NULL with no :k0 parameter, because "= NULL" matches no row in SQL.
  EXPECT_EQ(codeWriter.DeleteSql({QVariant(), 3.0}), QStringLiteral("DELETE FROM [dbo].[Docs] WHERE [code] IS NULL"));
}

TEST_F(RowWriter, EditedRowIsWrittenWhenPostedAndSeenByAnotherSession) {
  auto model = OpenModel(QStringLiteral("select id, [odd]]name], code, price from dbo.Docs order by id"));
  ASSERT_TRUE(model->IsEditable()) << model->ReadOnlyReason().toStdString();
  // The id is read from the model, since identity values change between tests.
  const QString id = model->data(model->index(1, 0)).toString();
  // A quote in the value reaches the server as data, not as SQL.
  ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("it's new")));
  ASSERT_TRUE(model->setData(model->index(1, 3), QStringLiteral("2.25")));
  // EditRow gives the index of the row in edit, or -1 when no row is in edit.
  EXPECT_EQ(model->EditRow(), 1);
  // Not written before it is posted.
  EXPECT_EQ(Seen(QStringLiteral("select [odd]]name] from dbo.Docs where id = ") + id), QStringLiteral("second"));
  // Typing in the same row keeps it in edit; moving on posts it.
  EXPECT_TRUE(model->PostIfLeft(1));
  EXPECT_EQ(model->EditRow(), 1);
  EXPECT_TRUE(model->PostIfLeft(2));
  EXPECT_EQ(model->EditRow(), -1);
  EXPECT_EQ(Seen(QStringLiteral("select [odd]]name] from dbo.Docs where id = ") + id), QStringLiteral("it's new"));
  EXPECT_EQ(Seen(QStringLiteral("select price from dbo.Docs where id = ") + id).toDouble(), 2.25);
  // Other rows untouched.
  EXPECT_EQ(Seen(QStringLiteral("select count(*) from dbo.Docs where [odd]]name] = 'it''s new'")), QStringLiteral("1"));
  // An emptied number cell is NULL; an unparsable one is refused.
  QSignalSpy refused(model.get(), &TQueryResultModel::EditRefused);
  // A float column refuses "cheap": setData returns false and EditRefused is emitted once.
  EXPECT_FALSE(model->setData(model->index(0, 3), QStringLiteral("cheap")));
  EXPECT_EQ(refused.count(), 1);
  // Row 1 was posted, so row 0 can enter edit; an empty string becomes NULL.
  ASSERT_TRUE(model->setData(model->index(0, 3), QString()));
  ASSERT_TRUE(model->Post());
  EXPECT_EQ(Seen(QStringLiteral("select count(*) from dbo.Docs where price is null and [odd]]name] = 'first'")),
            QStringLiteral("1"));
}

TEST_F(RowWriter, FailedWriteKeepsTheUsersValuesAndReportsTheServersMessage) {
  auto model = OpenModel(QStringLiteral("select id, code from dbo.Docs order by id"));
  ASSERT_TRUE(model->IsEditable()) << model->ReadOnlyReason().toStdString();
  QSignalSpy failed(model.get(), &TQueryResultModel::WriteFailed);
  // "A" belongs to the first row: the unique index refuses it.
  ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("A")));
  // Moving to row 0 triggers the post of row 1, which fails, so false is returned.
  EXPECT_FALSE(model->PostIfLeft(0));
  ASSERT_EQ(failed.count(), 1);
  // The signal's first argument carries the server's own text.
  EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("duplicate key")))
      << failed.at(0).at(0).toString().toStdString();
  EXPECT_EQ(model->EditRow(), 1);
  EXPECT_EQ(model->data(model->index(1, 1)).toString(), QStringLiteral("A"));
  // The header shows the 1-based row number, plus " *" while the row is unwritten: row 1 shows "2
  // *".
  EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("2 *"));
  // Another row cannot be taken into edit while this one is unwritten.
  EXPECT_FALSE(model->setData(model->index(2, 1), QStringLiteral("C")));
  // Corrected and posted again, it is written.
  ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("B2")));
  EXPECT_TRUE(model->Post());
  EXPECT_EQ(Seen(QStringLiteral("select count(*) from dbo.Docs where code = 'B2'")), QStringLiteral("1"));
  // Cancel gives back the values as read.
  ASSERT_TRUE(model->setData(model->index(2, 1), QStringLiteral("Z")));
  // The third row's code was read as NULL, so cancelling brings back a null value.
  model->CancelEdit();
  EXPECT_TRUE(model->data(model->index(2, 1)).isNull());
  EXPECT_EQ(model->EditRow(), -1);
}

TEST_F(RowWriter, RowChangedByAnotherSessionIsReportedNotSilentlyLost) {
  auto model = OpenModel(QStringLiteral("select id, code from dbo.Docs order by id"));
  ASSERT_TRUE(model->IsEditable());
  auto other = Connect();
  // The other session deletes the row with code "B", which is model row 1.
  other->ExecSQL(QStringLiteral("DELETE FROM dbo.Docs WHERE code = 'B'"));
  QSignalSpy failed(model.get(), &TQueryResultModel::WriteFailed);
  ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("Q")));
  // The update matches no row; the model reports "not found" instead of counting zero affected
  // rows as success.
  EXPECT_FALSE(model->Post());
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("not found")));
}

TEST_F(RowWriter, InsertedRowGetsItsIdentityAndDeletedRowLeavesTheTable) {
  auto model = OpenModel(QStringLiteral("select id, [odd]]name], code from dbo.Docs order by id"));
  ASSERT_TRUE(model->IsEditable());
  // Row index 3 is just past the three rows read, so the new row is appended at the end.
  ASSERT_TRUE(model->InsertRow(3));
  EXPECT_TRUE(model->IsInserting());
  EXPECT_EQ(model->rowCount(), 4);
  ASSERT_TRUE(model->setData(model->index(3, 1), QStringLiteral("fourth")));
  ASSERT_TRUE(model->setData(model->index(3, 2), QStringLiteral("D")));
  ASSERT_TRUE(model->Post());
  const QString id = Seen(QStringLiteral("select id from dbo.Docs where code = 'D'"));
  ASSERT_FALSE(id.isEmpty());
  // After the insert the model fills the id cell with the identity value the server assigned.
  EXPECT_EQ(model->data(model->index(3, 0)).toString(), id);
  // The new row is editable by its new key at once.
  ASSERT_TRUE(model->setData(model->index(3, 1), QStringLiteral("fourth!")));
  ASSERT_TRUE(model->Post());
  EXPECT_EQ(Seen(QStringLiteral("select [odd]]name] from dbo.Docs where code = 'D'")), QStringLiteral("fourth!"));
  // An insert the server refuses (NOT NULL) stays in the model with its values.
  QSignalSpy failed(model.get(), &TQueryResultModel::WriteFailed);
  // Row 0's name is never set, so the NOT NULL name column makes the server refuse this insert.
  ASSERT_TRUE(model->InsertRow(0));
  ASSERT_TRUE(model->setData(model->index(0, 2), QStringLiteral("E")));
  EXPECT_FALSE(model->Post());
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("E"));
  // Cancelling an unwritten insert removes the row, returning the count to 4.
  model->CancelEdit();
  EXPECT_EQ(model->rowCount(), 4);
  // Delete by the key as read, even after the key cell was typed over.
  const QString firstId = model->data(model->index(0, 0)).toString();
  // Typing puts original row 0 into edit; DeleteRow then deletes by the id as read and leaves no
  // row in edit.
  ASSERT_TRUE(model->setData(model->index(0, 2), QStringLiteral("typed")));
  ASSERT_TRUE(model->DeleteRow(0));
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->EditRow(), -1);
  EXPECT_EQ(Seen(QStringLiteral("select count(*) from dbo.Docs where id = ") + firstId), QStringLiteral("0"));
  // Four rows less the one deleted.
  EXPECT_EQ(Seen(QStringLiteral("select count(*) from dbo.Docs")), QStringLiteral("3"));
}

TEST_F(RowWriter, LobAndBytesCellsAndForeignColumnsTakeNoTyping) {
  auto model = OpenModel(QStringLiteral("select id, [odd]]name], body, tag, price * 2 as twice from dbo.Docs"));
  ASSERT_TRUE(model->IsEditable());
  const struct {
    int Column;
    bool Writable;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Column);
    EXPECT_EQ(model->IsColumnWritable(c.Column), c.Writable);
    // The editable flag must agree with IsColumnWritable for every column.
    EXPECT_EQ(bool(model->flags(model->index(0, c.Column)) & Qt::ItemIsEditable), c.Writable);
    // A refused setData starts no edit, which the EditRow check after the loop confirms.
    if (!c.Writable) EXPECT_FALSE(model->setData(model->index(0, c.Column), QStringLiteral("1")));
  }
  EXPECT_EQ(model->EditRow(), -1);
  // A read-only result takes no typing anywhere and says why.
  auto loose = OpenModel(QStringLiteral("select * from dbo.Loose"));
  EXPECT_FALSE(loose->IsEditable());
  EXPECT_TRUE(loose->ReadOnlyReason().contains(QStringLiteral("no primary key")));
  // Inserting is refused as well on a read-only result.
  EXPECT_FALSE(loose->InsertRow(0));
}

// Latin1 collations map to 1252 and the UTF8 collation to 65001; any other collation, including an
// empty name, gives 0.
TEST(CodePageOfCollation, KnowsTheLatinAndUtf8CollationsOnly) {
  const struct {
    const char* Collation;
    int CodePage;
  } cases[] = {
      {"SQL_Latin1_General_CP1_CI_AS", 1252},      {"Latin1_General_100_CI_AS_SC", 1252},
      {"Latin1_General_100_CI_AS_SC_UTF8", 65001}, {"Cyrillic_General_CI_AS", 0},
      {"SQL_Latin1_General_CP1250_CI_AS", 0},      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodePageOfCollation(QString::fromLatin1(c.Collation)), c.CodePage) << c.Collation;
}

// The server would store '?' for a character a varchar column's code page
// lacks: the row is refused with the characters named, and nothing changes.
TEST_F(RowWriter, CharactersAVarcharColumnCannotHoldAreNamedAndNothingIsWritten) {
  // The table is created here rather than in the suite setup, and is dropped first so a rerun
  // starts from one row.
  Conn->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Names"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Names (id int PRIMARY KEY, a varchar(40), w nvarchar(40))"));
  Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.Names VALUES (1, 'old', N'old')"));
  auto model = OpenModel(QStringLiteral("select id, a, w from dbo.Names"));
  ASSERT_TRUE(model->IsEditable()) << model->ReadOnlyReason().toStdString();
  QSignalSpy failed(model.get(), &TQueryResultModel::WriteFailed);
  const QString japanese = QString::fromUtf8("K\xC3\xB6ln \xE6\x97\xA5\xE6\x9C\xAC");  // Köln 日本
  // setData accepts the text; the check against the column's code page happens only at Post.
  ASSERT_TRUE(model->setData(model->index(0, 1), japanese));
  EXPECT_FALSE(model->Post());
  ASSERT_EQ(failed.count(), 1);
  const QString message = failed.at(0).at(0).toString();
  // The message names column a and each character it cannot hold.
  EXPECT_TRUE(message.contains(QString::fromUtf8("a cannot hold \xE6\x97\xA5 \xE6\x9C\xAC"))) << message.toStdString();
  EXPECT_EQ(Seen(QStringLiteral("select a from dbo.Names where id = 1")), QStringLiteral("old"));
  // The failed post leaves row 0 in edit.
  EXPECT_EQ(model->EditRow(), 0) << "the row keeps the typed value";
  // What Windows-1252 holds goes through, and a Unicode column takes anything.
  ASSERT_TRUE(model->setData(model->index(0, 1), QString::fromUtf8("K\xC3\xB6ln \xE2\x82\xAC")));
  // Both cells are written by the single post that follows.
  ASSERT_TRUE(model->setData(model->index(0, 2), japanese));
  EXPECT_TRUE(model->Post());
  EXPECT_EQ(Seen(QStringLiteral("select a from dbo.Names where id = 1")),
            QString::fromUtf8("K\xC3\xB6ln \xE2\x82\xAC"));
  EXPECT_EQ(Seen(QStringLiteral("select w from dbo.Names where id = 1")), japanese);
}
