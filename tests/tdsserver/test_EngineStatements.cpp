// The test server's engine: control flow, identity, defaults, transactions
// and the T-SQL forms scripts and drivers send.

#include "EngineTestSupport.h"

using namespace tds;
using namespace tds::testing;

namespace {

// One query, its single-row single-column answer as text.
struct ScalarCase {
  const char* sql;
  std::string expected;
};

// Each case builds the same three-row table in a fresh engine, runs one query, and needs exactly
// one row with one column whose text equals the expected string.
class EngineScalars : public EngineTest, public ::testing::WithParamInterface<ScalarCase> {};

TEST_P(EngineScalars, Answers) {
  // identity(10,5) numbers the rows in insert order: 'b' gets 10, 'a' gets 15 and 'c' gets 20.
  // That is why "id > 10" counts 2, "top (1) ... order by id desc" gives 20, and "id = 15" gives
  // 'a'.
  ok("create table S (id int identity(10,5) primary key, n varchar(20), d datetime, m money, p decimal(10,3))");
  ok("insert into S (n, d, m, p) values ('b', '2021-03-04 05:06:07.123', 12.34, 1.5), ('a', '1999-12-31', -1, 2), "
     "('c', NULL, 0, NULL)");
  // Cells arrive as text. Values computed from literals or expressions come back as UTF-16 bytes,
  // hence Utf16(...) in those cases. Values read straight from the varchar column n stay
  // single-byte.
  auto r = rows(GetParam().sql);
  // The SQL goes into every failure message, because a parameterised test otherwise shows only its
  // index.
  ASSERT_EQ(r.size(), 1u) << GetParam().sql;
  ASSERT_EQ(r[0].size(), 1u) << GetParam().sql;
  EXPECT_EQ(r[0][0], GetParam().expected) << GetParam().sql;
}

// Worked cases: money 12.34 reads back as 123400, its value times 10000. decimal(10,3) keeps three
// places, so 1.5 gives "1.500" and isnull(2, 2.5) gives "2.000". cast(1.5 as int) gives 1. len
// ignores the trailing blanks of 'abc  ', giving 3. The set operators apply from left to right:
// {1} union all {2} is {1,2}, and except 2 leaves 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineScalars,
    ::testing::Values(
        ScalarCase{"select count(1) from S", "3"},
        ScalarCase{"select count(1) from (select * from S where id > 10) a", "2"},
        ScalarCase{"select top 1 n from S order by n", "a"},
        ScalarCase{"select top (1) id from S order by id desc", "20"}, ScalarCase{"select max(id) from S", "20"},
        ScalarCase{"select n from S where id = 15", "a"},
        ScalarCase{"select n from S where n = 'B  '", "b"},  // case and trailing blanks ignored
        ScalarCase{"select m from S where id = 10", "123400"}, ScalarCase{"select p from S where id = 10", "1.500"},
        ScalarCase{"select convert(varchar(10), d, 120) from S where id = 10", "2021-03-04"},
        ScalarCase{"select cast(p as int) from S where id = 10", "1"},
        ScalarCase{"select year(d) from S where n = 'a'", "1999"},
        ScalarCase{"select isnull(p, 2.5) from S where n = 'a'", "2.000"}, ScalarCase{"select len(N'abc  ')", "3"},
        ScalarCase{"select left('abcdef', 2) + right('xyz', 1)", Utf16("abz")},
        ScalarCase{"select 'a' + n + 'z' from S where id = 15", Utf16("aaz")}, ScalarCase{"select 1 + 2", "3"},
        ScalarCase{"select charindex('c', 'abcd')", "3"},
        ScalarCase{"select upper(substring('hello', 2, 3))", Utf16("ELL")},
        ScalarCase{"select case when exists (select 1 from S where n = 'a') then 'yes' else 'no' end", Utf16("yes")},
        ScalarCase{"select convert(varchar(10), 12) + 'x'", Utf16("12x")},
        ScalarCase{"select max(d) from S", "2021-03-04 05:06:07.123"},
        ScalarCase{"select object_id('dbo.Nope')", "NULL"},
        ScalarCase{"select COLUMNPROPERTY(object_id('S'), 'id', 'IsIdentity')", "1"},
        ScalarCase{"select COLUMNPROPERTY(object_id('[dbo].[S]'), 'n', 'IsIdentity')", "0"},
        ScalarCase{"select ident_current('S')", "20"},
        ScalarCase{"select s.n from S s join S t on t.id = s.id where t.id = 20", "c"},
        ScalarCase{"select 1 union all select 2 except select 2", "1"}));

// IF with EXISTS and ELSE, dropping by object_id test and by IF EXISTS, and BEGIN/END blocks in an
// untaken and a taken branch.
TEST_F(EngineTest, IfExistsElseAndDropIfExists) {
  // T1 does not exist yet, so this run creates it and the else branch does not run.
  ok("if not exists (select * from sys.tables where name = 'T1') create table T1 (a int) else select 1");
  // Now T1 exists, so only the else branch runs. Its single result carries the literal 'there'.
  auto again =
      ok("if not exists (select * from sys.tables where name = 'T1') create table T1 (a int) else select 'there'");
  ASSERT_EQ(again.results.size(), 1u);
  EXPECT_EQ(Text(again.results[0].rows[0][0]), Utf16("there"));
  ok("IF object_id('T1') IS NOT NULL drop table T1");
  // Selecting from the dropped table yields exactly one error, which shows that the drop took
  // effect.
  EXPECT_TRUE(run("select * from T1").errors.size() == 1);
  // T1 is gone by now, so this must succeed and do nothing.
  ok("drop table if exists T1");
  ok("if 1 = 0 begin select 1 end else begin select 2 select 3 end");
  // The else block holds two SELECTs, so there are two results. The second result's value must be
  // 3, not the skipped branch's 1.
  auto blocks = ok("if 1 = 0 begin select 1 end else begin select 2 select 3 end");
  ASSERT_EQ(blocks.results.size(), 2u);
  EXPECT_EQ(Text(blocks.results[1].rows[0][0]), "3");
}

// An IF whose branch is not taken (or whose extent is measured before it
// runs) must end where the same IF would end when taken: a condition ends at
// a SELECT as it does at any other statement.
struct NestedIfCase {
  const char* sql;
  std::vector<std::string> selected;  // first value of each result, in order
  // PRINT messages in the order they were sent, compared with the sink's infos.
  std::vector<std::string> printed;
};
// gtest uses this to show a failing case as its SQL instead of raw bytes.
void PrintTo(const NestedIfCase& c, std::ostream* os) { *os << c.sql; }

class NestedIf : public EngineTest, public ::testing::WithParamInterface<NestedIfCase> {};

TEST_P(NestedIf, EndsWhereTheRunningIfEnds) {
  auto s = ok(GetParam().sql);
  std::vector<std::string> selected;
  // An empty result still counts as a result, so a placeholder keeps the list aligned with the
  // number of results.
  for (const auto& r : s.results) selected.push_back(r.rows.empty() ? "(no rows)" : Text(r.rows[0][0]));
  EXPECT_EQ(selected, GetParam().selected) << GetParam().sql;
  EXPECT_EQ(s.infos, GetParam().printed) << GetParam().sql;
}

// Example: in "if 1 = 1 select 'a' else if 2 = 2 select 'b' select 'c'" the else branch ends after
// select 'b', so select 'c' runs anyway and the results are a, c. In the last case the untaken
// BEGIN...END swallows its PRINT, and only the ELSE prints.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestedIf,
    ::testing::Values(
        NestedIfCase{"if 1 = 0 select 'a' else if 2 = 2 select 'b'", {Utf16("b")}, {}},
        NestedIfCase{"if 1 = 1 select 'a' else if 2 = 2 select 'b' select 'c'", {Utf16("a"), Utf16("c")}, {}},
        NestedIfCase{"if 1 = 1 if 2 = 2 select 'x' print 'after'", {Utf16("x")}, {"after"}},
        NestedIfCase{"if 1 = 1 if 2 = 3 select 'x' else select 'y' print 'after'", {Utf16("y")}, {"after"}},
        NestedIfCase{"if 1 = 0 begin if 2 = 2 select 'a' end select 'b'", {Utf16("b")}, {}},
        NestedIfCase{"if 1 = 0 begin if 2 = 2 select 'a' print 'skipped' end else print 'else'", {}, {"else"}}));

// A unique clustered index that fails on duplicate keys must leave sys.indexes unchanged, whether
// or not a transaction is open. Afterwards a non-unique clustered index must still build.
TEST_F(EngineTest, FailedDdlLeavesTheCatalogAsItWas) {
  ok("create table Dup (a int, b int)");
  // Both rows have a = 1, so a unique index on a cannot be built.
  ok("insert into Dup values (1, 1), (1, 2)");
  const char* indexes =
      "select index_id, type, isnull(name, '-') from sys.indexes where object_id = object_id('Dup') order by index_id";
  // One row before any index: the table's heap entry.
  auto before = rows(indexes);
  ASSERT_EQ(before.size(), 1u);  // the heap
  // A clustered index takes the heap's place before it is built; the
  // duplicate stops the build, inside a transaction as well as outside.
  for (const char* prefix : {"", "begin tran "}) {
    // On the second pass "begin tran " opens a transaction that the failure does not end; the
    // later commit closes it.
    auto failed = run(std::string(prefix) + "create unique clustered index UX on Dup (a)");
    ASSERT_EQ(failed.errors.size(), 1u) << prefix;
    // 1505 is the number this engine gives when duplicates stop a unique index build.
    EXPECT_EQ(failed.errors[0].number, 1505) << prefix;
    // The catalog rows compare equal to the snapshot, so the heap entry was put back after the
    // failed build replaced it.
    EXPECT_EQ(rows(indexes), before) << prefix;
  }
  // Ends the transaction that the second loop pass left open.
  ok("commit");
  ok("create clustered index CX on Dup (b)");
  // After the build succeeds, the first row by index_id is the clustered index, with id 1.
  EXPECT_EQ(rows(indexes).at(0).at(0), "1");
}

// Explicit values for an identity column need IDENTITY_INSERT ON, only one table may have it on at
// a time, and the identity counter moves past explicit values.
TEST_F(EngineTest, IdentityInsertRules) {
  ok("create table dbo.Files (ID int identity(1,1) primary key, Name nvarchar(50))");
  // The identity starts at 1 with step 1, so these rows get IDs 1 and 2.
  ok("insert into dbo.Files (Name) values (N'a'), (N'b')");
  // The bracketed names and @P parameters follow the form a driver sends. The explicit ID is
  // refused with 544 while the switch is off.
  auto denied = run("insert into [dbo].[Files] ([ID],[Name]) values (@P1,@P2)",
                    {IntParam(7), BytesParam(SqlType::NVarChar, 50, Utf16("x"))});
  ASSERT_EQ(denied.errors.size(), 1u);
  EXPECT_EQ(denied.errors[0].number, 544);
  EXPECT_EQ(denied.errors[0].message,
            "Cannot insert explicit value for identity column in table 'Files' when IDENTITY_INSERT is set to OFF.");
  ok("SET IDENTITY_INSERT [dbo].[Files] ON");
  ok("insert into [dbo].[Files] ([ID],[Name]) values (@P1,@P2)",
     {IntParam(7), BytesParam(SqlType::NVarChar, 50, Utf16("x"))});
  // Without a value for the identity column while the switch is on: refused.
  EXPECT_EQ(run("insert into dbo.Files (Name) values (N'y')").errors.at(0).number, 545);
  ok("SET IDENTITY_INSERT [dbo].[Files] OFF");
  // After the switch goes off, the next generated value is 8, one past the explicit 7.
  ok("insert into dbo.Files (Name) values (N'z')");
  auto r = rows("select ID from dbo.Files order by ID");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2][0], "7");
  EXPECT_EQ(r[3][0], "8");  // the counter moved past the explicit value
  // scope_identity reports the last value generated in this scope: 8, not the explicit 7.
  auto scope = rows("select scope_identity()");
  EXPECT_EQ(scope[0][0], "8");
  // Another table cannot switch on while one is on.
  ok("create table dbo.Other (ID int identity, v int)");
  ok("set identity_insert dbo.Files on");
  // dbo.Files still has the switch on, so turning it on for a second table fails with 8107.
  EXPECT_EQ(run("set identity_insert dbo.Other on").errors.at(0).number, 8107);
  // A table that does not exist gets 208, the same number as any missing object in these tests.
  EXPECT_EQ(run("set identity_insert dbo.Nope on").errors.at(0).number, 208);
}

// Defaults fill omitted columns, and INFORMATION_SCHEMA shows each default with its parentheses.
TEST_F(EngineTest, DefaultsApplyAndShowAsTheServerShowsThem) {
  ok("create table D (id int, a int default 0, b varchar(10) default 'x', c datetime default getdate(), "
     "e nvarchar(10) constraint df_e default (N'y'), f int default (-1))");
  // Only id is given, so columns a through f all take their defaults, and c is filled by
  // getdate().
  ok("insert into D (id) values (1)");
  auto r = rows("select a, b, e, f, case when c is null then 'null' else 'set' end from D");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], "0");
  EXPECT_EQ(r[0][1], "x");
  EXPECT_EQ(r[0][2], Utf16("y"));
  EXPECT_EQ(r[0][3], "-1");
  EXPECT_EQ(r[0][4], Utf16("set"));  // an expression: nvarchar
  // One row per column in declaration order. Column id has no default and shows NULL.
  auto d =
      rows("select COLUMN_DEFAULT from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'D' order by ORDINAL_POSITION");
  ASSERT_EQ(d.size(), 6u);
  EXPECT_EQ(d[0][0], "NULL");
  // Number defaults are shown in double parentheses, as ((0)) and ((-1)). String and function
  // defaults get one pair, as ('x'), (N'y') and (getdate()). A constraint name does not appear.
  EXPECT_EQ(d[1][0], Utf16("((0))"));
  EXPECT_EQ(d[2][0], Utf16("('x')"));
  EXPECT_EQ(d[3][0], Utf16("(getdate())"));
  EXPECT_EQ(d[4][0], Utf16("(N'y')"));
  EXPECT_EQ(d[5][0], Utf16("((-1))"));
}

// Each DML statement reports its affected row count in its done entry, and SET NOCOUNT ON drops
// that count.
TEST_F(EngineTest, DmlCountsAndNocount) {
  ok("create table C (a int, b int)");
  EXPECT_EQ(ok("insert into C values (1, 1), (2, 2), (3, 3)").dones.at(0).second, 3);
  // Only rows with a = 2 and a = 3 match, so the count is 2.
  EXPECT_EQ(ok("update C set b = b + 10 where a > 1").dones.at(0).second, 2);
  EXPECT_EQ(ok("delete from C where a = 1").dones.at(0).second, 1);
  // Two statements give two done entries: the SET, then the UPDATE.
  auto quiet = ok("set nocount on; update C set b = 0");
  ASSERT_EQ(quiet.dones.size(), 2u);
  // The update's done entry reports no row count under NOCOUNT, even though it still changes every
  // row.
  EXPECT_FALSE(quiet.dones[1].first);
  EXPECT_EQ(rows("select sum(b) from C")[0][0], "0");
}

// Covers transactions opened by T-SQL, by implicit-transaction mode and by the session's
// transaction-manager calls, with the descriptor and the Tran events each one reports.
TEST_F(EngineTest, TransactionsCommitAndRollBack) {
  ok("create table Tr (a int)");
  auto begin = ok("begin tran insert into Tr values (1)");
  ASSERT_EQ(begin.trans.size(), 1u);
  EXPECT_EQ(begin.trans[0], ResultSink::Tran::Begin);
  // An open transaction has a non-zero descriptor, and the descriptor drops back to 0 once the
  // transaction ends.
  EXPECT_NE(session_->transactionDescriptor(), 0u);
  auto rb = ok("rollback");
  EXPECT_EQ(rb.trans.at(0), ResultSink::Tran::Rollback);
  EXPECT_EQ(session_->transactionDescriptor(), 0u);
  EXPECT_EQ(rows("select count(*) from Tr")[0][0], "0");
  // Implicit transactions, as manual-commit clients use them.
  ok("set implicit_transactions on");
  // In implicit mode the first DML statement opens a transaction itself, which shows as a Begin
  // event.
  auto first = ok("insert into Tr values (2)");
  EXPECT_EQ(first.trans.at(0), ResultSink::Tran::Begin);
  RecordingSink c;
  // commit here stands for the transaction-manager request a client sends, not a T-SQL COMMIT.
  session_->commit(c);
  EXPECT_EQ(c.trans.at(0), ResultSink::Tran::Commit);
  ok("set implicit_transactions off");
  // The transaction-manager calls.
  RecordingSink b;
  session_->beginTransaction(b);
  ok("insert into Tr values (3)");
  RecordingSink r;
  session_->rollback(r);
  // Value 1 was rolled back, 2 was committed, and 3 was rolled back by the manager call, so only 2
  // remains.
  EXPECT_EQ(rows("select a from Tr")[0][0], "2");
  // No transaction is open any more, so a T-SQL COMMIT fails with 3902.
  EXPECT_EQ(run("commit").errors.at(0).number, 3902);
}

TEST_F(EngineTest, ConcurrentSessionsSeeCommittedData) {
  ok("create table Shared (a int)");
  auto other = engine_->openSession();
  RecordingSink s1;
  // This session's transaction stays open while the other session reads.
  session_->execute("begin tran insert into Shared values (1)", {}, s1);
  RecordingSink s2;
  other->execute("select count(*) from Shared", {}, s2);
  // The reader must neither fail nor block. It sees only committed data, so the count is 0.
  ASSERT_TRUE(s2.errors.empty()) << s2.firstError();
  EXPECT_EQ(Text(s2.results[0].rows[0][0]), "0");
  ok("commit");
  RecordingSink s3;
  other->execute("select count(*) from Shared", {}, s3);
  EXPECT_EQ(Text(s3.results[0].rows[0][0]), "1");
}

// Covers CREATE DATABASE and USE, schemas, three-part names, and errors for a duplicate or missing
// database. A database must also persist across an engine restart on the same directory.
TEST_F(EngineTest, DatabasesAndSchemas) {
  ok("create database Work");
  auto use = ok("use Work");
  // The sink records the database change that USE announces to the client.
  EXPECT_EQ(use.changedTo, "Work");
  EXPECT_EQ(session_->currentDatabase(), "Work");
  ok("create schema Archive");
  ok("create table Archive.Items (id int)");
  // A three-part name reaches the same table as the two-part name used just above.
  ok("insert into Work.Archive.Items values (5)");
  ok("use master");
  EXPECT_EQ(rows("select id from Work.Archive.Items")[0][0], "5");
  EXPECT_EQ(run("create database Work").errors.at(0).number, 1801);
  EXPECT_EQ(run("use Nowhere").errors.at(0).number, 911);
  std::string error;
  // The API call reports failure through its return value and fills the error text.
  EXPECT_FALSE(session_->useDatabase("Nowhere", error));
  EXPECT_FALSE(error.empty());
  // The database survives a restart of the engine.
  session_.reset();
  engine_.reset();
  engine_ = Engine::create(dir_.path().toStdString());
  session_ = engine_->openSession();
  // The lowercase "work" finds the database created as "Work", so the lookup ignores case.
  ASSERT_TRUE(session_->useDatabase("work", error)) << error;
  EXPECT_EQ(rows("select id from Archive.Items")[0][0], "5");
}

// A prepare returns a positive handle, and an unprepared handle fails with 8179. Prepare with
// describe gives column metadata and no rows. A failed prepare returns 0.
TEST_F(EngineTest, PreparedStatementsDescribeAndRun) {
  ok("create table Pr (id int, v nvarchar(30))");
  RecordingSink prep;
  // The declaration string names the parameters and their types, as sp_prepare receives it. A
  // handle above 0 means success.
  int32_t h = session_->prepare("insert into Pr (id, v) values (@P1, @P2)", "@P1 INT,@P2 NVARCHAR(MAX)", false, prep);
  ASSERT_GT(h, 0);
  Param p1 = IntParam(1);
  // A length of -1 marks NVARCHAR(MAX).
  Param p2 = BytesParam(SqlType::NVarChar, -1, Utf16("one"));
  RecordingSink ex;
  session_->executePrepared(h, {p1, p2}, ex);
  EXPECT_TRUE(ex.errors.empty()) << ex.firstError();
  session_->unprepare(h);
  RecordingSink gone;
  session_->executePrepared(h, {p1, p2}, gone);
  // Running a released handle fails with 8179.
  EXPECT_EQ(gone.errors.at(0).number, 8179);
  RecordingSink desc;
  // With the describe flag set, the sink gets one result with column types and no rows.
  int32_t q = session_->prepare("select id, v from Pr where id = @P1", "@P1 INT", true, desc);
  ASSERT_GT(q, 0);
  ASSERT_EQ(desc.results.size(), 1u);
  EXPECT_TRUE(desc.results[0].rows.empty());
  EXPECT_EQ(desc.results[0].cols[1].type.type, SqlType::NVarChar);
  EXPECT_EQ(desc.results[0].cols[1].type.length, 30);
  RecordingSink bad;
  // An unknown table makes prepare return 0 and report 208.
  EXPECT_EQ(session_->prepare("select * from Nope", "", true, bad), 0);
  EXPECT_EQ(bad.errors.at(0).number, 208);
}

TEST_F(EngineTest, TypeInfoProcedureAnswersDrivers) {
  // What SQLGetTypeInfo(SQL_VARBINARY) asks: 8000 bytes, so larger values go as long data.
  auto s = ok("sp_datatype_info_100 -3, 3");
  ASSERT_EQ(s.results.size(), 1u);
  ASSERT_EQ(s.results[0].rows.size(), 1u);
  EXPECT_EQ(s.results[0].cols[0].name, "TYPE_NAME");
  EXPECT_EQ(Text(s.results[0].rows[0][0]), Utf16("varbinary"));
  EXPECT_EQ(Text(s.results[0].rows[0][2]), "8000");
  // 0 asks for every type. More than 20 rows are expected.
  auto all = ok("exec sp_datatype_info 0");
  EXPECT_GT(all.results.at(0).rows.size(), 20u);
  // An unknown procedure fails with 2812.
  EXPECT_EQ(run("exec sp_nothing").errors.at(0).number, 2812);
}

// Covers truncation, key and NOT NULL errors, and how an error changes the rest of a batch.
TEST_F(EngineTest, TruncationAndConstraintErrors) {
  ok("create table L (k int primary key, n nvarchar(5), v varbinary(4))");
  // 'toolong' has 7 characters and n holds 5, so the insert fails with 8152.
  EXPECT_EQ(run("insert into L values (1, N'toolong', 0x01)").errors.at(0).number, 8152);
  // A 100-byte parameter into varbinary(4) is refused with the same number, so parameters are
  // checked like literals.
  EXPECT_EQ(run("insert into L (k, v) values (@P1, @P2)",
                {IntParam(2), BytesParam(SqlType::VarBinary, -1, std::string(100, 'x'))})
                .errors.at(0)
                .number,
            8152);
  EXPECT_EQ(rows("select count(*) from L")[0][0], "0");
  ok("insert into L values (1, N'ok', 0x01)");
  // Key 1 already exists: 2627.
  EXPECT_EQ(run("insert into L values (1, N'dup', 0x02)").errors.at(0).number, 2627);
  // The primary key k is left out, so it would be NULL: 515.
  EXPECT_EQ(run("insert into L (n) values (N'x')").errors.at(0).number, 515);
  // A failed statement does not stop the batch; a missing object does.
  auto batch =
      run("insert into L values (1, N'dup', 0x02) insert into L values (3, N'c', 0x03) select * from Nope select 1");
  ASSERT_EQ(batch.errors.size(), 2u);
  EXPECT_EQ(batch.errors[1].number, 208);
  EXPECT_TRUE(batch.results.empty());
  // Key 1 from before plus key 3 from the batch gives 2 rows.
  EXPECT_EQ(rows("select count(*) from L")[0][0], "2");
}

}  // namespace

namespace {

// What an export reads by key in pieces and an import appends: a value's
// bytes from a place (text through its national type as UTF-16), .WRITE on
// the (max) types and its refusals, CASE that keeps a LOB's type, and a
// rollback to a savepoint that keeps the transaction.
class EnginePieces : public EngineTest {
protected:
  // Row 1 fills every large column from parameters, except image, which gets a literal. Row 2
  // gives only the key, so all of its large columns are NULL.
  void SetUp() override {
    EngineTest::SetUp();
    ok("create table P (id int primary key, b varbinary(max), n nvarchar(max), t ntext, c text, i image)");
    // The ntext column is fed an NVarChar parameter and the text column a VarChar one. The engine
    // converts them to the column types.
    ok("insert into P (id, b, n, t, c, i) values (1, @P1, @P2, @P3, @P4, 0x01)",
       {BytesParam(SqlType::VarBinary, -1, "\x01\x02"), BytesParam(SqlType::NVarChar, -1, Utf16("hello")),
        BytesParam(SqlType::NVarChar, -1, Utf16("world")), BytesParam(SqlType::VarChar, -1, "text")});
    ok("insert into P (id) values (2)");
  }
};

TEST_F(EnginePieces, PiecesByPlaceAreBytesOfTheStoredForm) {
  // 'hello' as UTF-16 is 10 bytes: h,0,e,0,l,0,l,0,o,0. Bytes 3 to 6 are "e\0l\0". 'world' is also
  // 10 bytes, so asking for 10 bytes from byte 9 gives only "d\0". b holds 2 bytes, so starting at
  // byte 3 gives an empty value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select datalength(n) from P where id = 1", "10"},
      {"select substring(cast(n as varbinary(max)), 3, 4) from P where id = 1", std::string("e\0l\0", 4)},
      {"select substring(cast(cast(t as nvarchar(max)) as varbinary(max)), 9, 10) from P where id = 1",
       std::string("d\0", 2)},
      {"select substring(cast(cast(c as varchar(max)) as varbinary(max)), 2, 2) from P where id = 1", "ex"},
      {"select substring(cast(b as varbinary(max)), 3, 5) from P where id = 1", ""},
  };
  for (const auto& [sql, expected] : cases) {
    auto r = rows(sql);
    ASSERT_EQ(r.size(), 1u) << sql;
    EXPECT_EQ(r[0][0], expected) << sql;
  }
}

TEST_F(EnginePieces, CaseKeepsTheTypeOfItsLobBranch) {
  // The CASE has a NULL branch and a varbinary(max) branch. The result column must keep the large
  // type, not become a short one.
  auto sink = ok("select case when datalength(b) > 100 then null else b end as b from P where id = 1");
  ASSERT_EQ(sink.results.size(), 1u);
  EXPECT_TRUE(IsLob(sink.results[0].cols[0].type));
  EXPECT_EQ(sink.results[0].cols[0].type.type, SqlType::VarBinary);
}

TEST_F(EnginePieces, WriteAppendsAndReplacesOnTheMaxTypesOnly) {
  // A .WRITE with NULL offset and NULL length appends. Several .WRITE clauses can appear in one
  // SET.
  ok("update P set [b].write(@P1, null, null), n.write(@P2, null, null) where [id] = 1",
     {BytesParam(SqlType::VarBinary, -1, "\x03\x04"), BytesParam(SqlType::NVarChar, -1, Utf16("!"))});
  EXPECT_EQ(rows("select b from P where id = 1")[0][0], "\x01\x02\x03\x04");
  EXPECT_EQ(rows("select n from P where id = 1")[0][0], Utf16("hello!"));
  // Offset 1 counts from 0 and length 2 replaces two bytes. Starting from 01 02 03 04, the bytes
  // 02 03 become FF, giving 01 FF 04.
  ok("update P set b.write(0xFF, 1, 2) where id = 1");
  EXPECT_EQ(rows("select b from P where id = 1")[0][0], "\x01\xFF\x04");

  // .WRITE works only on the (max) types: image and ntext fail with 258, and a NULL value fails
  // with 5302.
  const std::vector<std::pair<std::string, int>> refused = {
      {"update P set i.write(0x05, null, null) where id = 1", 258},
      {"update P set t.write(N'x', null, null) where id = 1", 258},
      {"update P set b.write(0x05, null, null) where id = 2", 5302},  // NULL takes no method
  };
  for (const auto& [sql, number] : refused) {
    auto sink = run(sql);
    ASSERT_EQ(sink.errors.size(), 1u) << sql;
    EXPECT_EQ(sink.errors[0].number, number) << sql;
  }
}

TEST_F(EnginePieces, RollbackToASavepointKeepsTheTransaction) {
  ok("begin transaction");
  ok("insert into P (id) values (3)");
  ok("save transaction piece");
  ok("insert into P (id) values (4)");
  // The form drivers send. The savepoint undoes insert 4 only, and the transaction stays open.
  ok("if @@trancount > 0 rollback transaction piece");
  EXPECT_EQ(rows("select @@trancount")[0][0], "1");
  ok("insert into P (id) values (5)");
  ok("commit transaction");
  // 3 and 5 are committed and 4 is gone, so 2 of the three ids exist.
  EXPECT_EQ(rows("select count(*) from P where id in (3, 4, 5)")[0][0], "2");
  EXPECT_EQ(rows("select count(*) from P where id = 4")[0][0], "0");
  // Outside a transaction a savepoint is refused with 628.
  auto sink = run("save transaction outside");
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].number, 628);
}

}  // namespace
