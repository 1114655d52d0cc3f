// The test server's T-SQL engine: statements, types kept, values, errors.

#include "EngineTestSupport.h"

using namespace tds;
using namespace tds::testing;

namespace {

TEST_F(EngineTest, CreateInsertSelectWithWhereAndOrder) {
  ok("create table [dbo].[Docs] ([ID] int not null, [Name] nvarchar(100), [Data] varbinary(MAX))");
  // The rows are inserted out of order, so order by is what decides the output order.
  auto ins = ok("insert into Docs (ID, Name) values (2, N'b'), (1, N'a'), (3, N'c')");
  ASSERT_EQ(ins.dones.size(), 1u);
  EXPECT_TRUE(ins.dones[0].first);
  // One done for the insert, with its row count of 3.
  EXPECT_EQ(ins.dones[0].second, 3);
  // ID >= 2 keeps 2 and 3, and descending order puts 3 first.
  auto r = rows("select ID, Name from dbo.Docs where ID >= 2 order by ID desc");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0], "3");
  EXPECT_EQ(r[0][1], Utf16("c"));
  EXPECT_EQ(r[1][0], "2");
}

TEST_F(EngineTest, ResultColumnsKeepDeclaredTypes) {
  ok("create table T (a int, b varchar(20) not null, c nvarchar(max), d decimal(18,2), e datetime, f varbinary(50), "
     "g bit, h uniqueidentifier, i ntext, j bigint identity(1,1))");
  // A select that matches no row still gives one result with full column metadata.
  auto s = ok("select * from T where 1=0");
  ASSERT_EQ(s.results.size(), 1u);
  const auto& c = s.results[0].cols;
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0].name, "a");
  EXPECT_EQ(c[0].type.type, SqlType::Int);
  EXPECT_EQ(c[1].type.type, SqlType::VarChar);
  EXPECT_EQ(c[1].type.length, 20);
  EXPECT_FALSE(c[1].nullable);
  EXPECT_EQ(c[2].type.type, SqlType::NVarChar);
  // A length of -1 stands for max.
  EXPECT_EQ(c[2].type.length, -1);
  EXPECT_EQ(c[3].type.type, SqlType::Decimal);
  EXPECT_EQ(c[3].type.precision, 18);
  EXPECT_EQ(c[3].type.scale, 2);
  EXPECT_EQ(c[4].type.type, SqlType::DateTime);
  EXPECT_EQ(c[5].type.type, SqlType::VarBinary);
  EXPECT_EQ(c[5].type.length, 50);
  EXPECT_EQ(c[6].type.type, SqlType::Bit);
  EXPECT_EQ(c[7].type.type, SqlType::UniqueIdentifier);
  EXPECT_EQ(c[8].type.type, SqlType::NText);
  // The ntext column also carries its table as schema.table.
  EXPECT_EQ(c[8].tableName, "dbo.T");
  EXPECT_EQ(c[9].type.type, SqlType::BigInt);
  // The identity flag marks the bigint identity column.
  EXPECT_TRUE(c[9].identity);
}

// Each character, binary and max column must return the bound bytes unchanged: single-byte text
// with bytes above 0x7F, UTF-16 with a surrogate pair and an unpaired surrogate, and all 256 byte
// values.
TEST_F(EngineTest, ParametersRoundTripByteExact) {
  ok("create table P (id int, v varchar(50), n nvarchar(50), b varbinary(max), nm nvarchar(max), vm varchar(max))");
  std::string cp1252 = "caf\xE9 \x80\x81\x9F";
  std::string utf16 =
      Utf16("ab") + std::string("\x3D\xD8\x00\xDE", 4) + std::string("\x00\xD8", 2);  // emoji + lone surrogate
  std::string bin;
  // bin holds the bytes 0 through 255 in order.
  for (int k = 0; k < 256; ++k) bin += char(k);
  ok("insert into P (id, v, n, b, nm, vm) values (@P1, @P2, @P3, @P4, @P5, @P6)",
     {IntParam(1), BytesParam(SqlType::VarChar, 50, cp1252), BytesParam(SqlType::NVarChar, 50, utf16),
      BytesParam(SqlType::VarBinary, -1, bin), BytesParam(SqlType::NVarChar, -1, utf16),
      BytesParam(SqlType::VarChar, -1, cp1252)});
  auto s = ok("select v, n, b, nm, vm from P where id = @P1", {IntParam(1)});
  ASSERT_EQ(s.results.size(), 1u);
  ASSERT_EQ(s.results[0].rows.size(), 1u);
  const auto& row = s.results[0].rows[0];
  EXPECT_EQ(row[0].bytes, cp1252);
  EXPECT_EQ(row[1].bytes, utf16);
  // The three max columns are read from lobValues in select-list order: b, then nm, then vm.
  ASSERT_EQ(s.lobValues.size(), 3u);
  EXPECT_EQ(s.lobValues[0], bin);
  EXPECT_EQ(s.lobValues[1], utf16);
  EXPECT_EQ(s.lobValues[2], cp1252);
  // A string parameter finds its row through a character column.
  auto w = ok("select id from P where v = @P1", {BytesParam(SqlType::NVarChar, -1,
                                                            Utf16("caf") + std::string("\xE9\0", 2) + Utf16(" ") +
                                                                std::string("\xAC\x20\x81\x00\x78\x01", 6))});
  // Exactly one row matching means the UTF-16 parameter compared equal to the stored varchar
  // bytes.
  ASSERT_EQ(w.results.size(), 1u);
  EXPECT_EQ(w.results[0].rows.size(), 1u);
}

// Values beyond 64-bit range must keep every digit: 36 integer digits plus 2 decimals fill
// numeric(38,2).
TEST_F(EngineTest, WideDecimalsStayExact) {
  ok("create table W (id int, v numeric(38,2), s decimal(10,3))");
  ok("insert into W values (1, -123456789012345678901234567890123456.78, 1.5)");
  Param p;
  p.type = {SqlType::Numeric, 0, 38, 2};
  p.value.kind = Value::Kind::Decimal;
  // The decimal parameter is passed as text with 35 integer digits and 2 decimals.
  p.value.bytes = "98765432109876543210987654321098765.43";
  ok("insert into W (id, v) values (2, @P1)", {p});
  auto r = rows("select v, s from W order by id");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0], "-123456789012345678901234567890123456.78");
  // Scale 3 pads 1.5 to 1.500.
  EXPECT_EQ(r[0][1], "1.500");
  EXPECT_EQ(r[1][0], "98765432109876543210987654321098765.43");
  // The comparison against 1.25 selects row 1, whose s is 1.5; row 2 has no s.
  EXPECT_EQ(rows("select id from W where s > 1.25")[0][0], "1");
}

TEST_F(EngineTest, StatementsWithoutSemicolons) {
  ok("create table S (n int)");
  // Two statements separated only by a newline give two dones, the insert's with a row count of 1.
  auto s = ok("insert into S values (7)\nselect 1 as first");
  ASSERT_EQ(s.dones.size(), 2u);
  EXPECT_EQ(s.dones[0].second, 1);
  ASSERT_EQ(s.results.size(), 1u);
  EXPECT_EQ(s.results[0].cols[0].name, "first");
  EXPECT_EQ(Text(s.results[0].rows[0][0]), "1");
}

// Every cut of a statement is either run or refused with an error; the
// session stays usable after each.
TEST_F(EngineTest, TruncatedStatementsNeverBreakTheSession) {
  ok("create table [dbo].[F] ([ID] int not null IDENTITY(1,1), [Name] nvarchar(100) DEFAULT 'x', "
     "[Data] varbinary(MAX), CONSTRAINT pk_F PRIMARY KEY([ID]))");
  const char* statements[] = {
      "select top 5 f.[ID], isnull(f.Name, 'z') + 'q' as n from [dbo].[F] f left join F g on g.ID = f.ID "
      "where f.ID in (1, 2) order by 1 desc",
      "if not exists (select * from sys.tables where name = 'F') begin select 1 end else select cast(2 as varchar(10))",
      "insert into [dbo].[F] ([Name],[Data]) values (N'a', 0x0102), (N'b', NULL)",
      "create table G (a int identity(1, 1) primary key, b decimal(10, 2) default (0), c nvarchar(max))",
      ";with a (x) as (select ID from F where ID > 0), b as (select x, datalength(x) l from a) select * from b",
      "(select f.ID from F f where f.ID in (select ID from F)) union all (select 1) order by 1",
  };
  for (const char* full : statements) {
    std::string text = full;
    // Cuts at 1, 4, 7 and so on, stopping below the full length; a 100-character statement is
    // tried as 33 prefixes, which land inside words, quotes and parentheses.
    for (size_t cut = 1; cut < text.size(); cut += 3) {
      std::string sql = text.substr(0, cut);
      RecordingSink sink;
      // Failures must arrive in the sink as errors; an exception escaping execute fails the test.
      EXPECT_NO_THROW(session_->execute(sql, {}, sink)) << sql;
      // A fresh select 1 after each cut shows the session still answers.
      ASSERT_EQ(rows("select 1")[0][0], "1") << "after: " << sql;
      // A prefix that happens to form a complete create table G succeeds, so G is dropped to let
      // the next prefix create it again.
      if (sql.rfind("create table G", 0) == 0 && sink.errors.empty()) ok("drop table G");
    }
  }
}

// Common table expressions and selects in parentheses: the rows, as text,
// one line per row with columns joined by "|".
struct QueryCase {
  const char* sql;
  const char* rows;
};

// Makes googletest name a failing case by its SQL text.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.sql; }

// Before each case D holds ids 1 to 3 named one, two and three; b is NULL for id 2.
class EngineQueryForms : public EngineTest, public ::testing::WithParamInterface<QueryCase> {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ok("create table D (id int primary key, n varchar(10), b varbinary(max))");
    ok("insert into D values (1, 'one', 0x01), (2, 'two', NULL), (3, 'three', 0x0303)");
  }
};

TEST_P(EngineQueryForms, ReturnsItsRows) {
  std::string got;
  for (const auto& row : rows(GetParam().sql)) {
    std::string line;
    // Cells are joined by | and rows by newlines, so an empty result gives an empty string.
    for (const auto& v : row) line += (line.empty() ? "" : "|") + v;
    got += (got.empty() ? "" : "\n") + line;
  }
  EXPECT_EQ(got, GetParam().rows) << GetParam().sql;
}

// Expected rows use that text form: the recursive case adds k = 1 to 4 for 10, datalength of three
// is 5 and substring(n, 2, 2) of three is hr.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineQueryForms,
    ::testing::Values(
        QueryCase{"with a as (select id, n from D where id > 1) select n from a order by id", "two\nthree"},
        QueryCase{";WITH a AS (SELECT id FROM dbo.D) SELECT count(*) FROM a", "3"},
        QueryCase{"with a (x, y) as (select id, n from D) select y, x from a where x = 2", "two|2"},
        QueryCase{"with a as (select id from D where id < 3), b as (select id * 10 as t from a) select t from b "
                  "order by t desc",
                  "20\n10"},
        QueryCase{"with a as (select * from D) select a.id, x.n from a join D x on x.id = a.id where a.id = 3",
                  "3|three"},
        QueryCase{"with a as (select id from D) select id from D where id not in (select id + 1 from a)", "1"},
        // The name of a common table expression hides a table of that name.
        QueryCase{"with D as (select 7 as id) select id from D", "7"},
        QueryCase{"with r as (select 1 as k union all select k + 1 from r where k < 4) select sum(k) from r", "10"},
        QueryCase{"with a as (select top 2 id from D order by id desc) select min(id) from a", "2"},
        QueryCase{"with a as (select datalength(n) as l, substring(n, 2, 2) as s from D) select l, s from a "
                  "where l = 5",
                  "5|hr"},
        QueryCase{"with a as (select n from D) select datalength(n) from a where n = 'two'", "3"},
        QueryCase{"select 1 as x\n;with a as (select 2 as x) select x from a", "2"},
        QueryCase{"(select n from D where id = 1)", "one"}, QueryCase{"((select n from D where id = 2));", "two"},
        QueryCase{"(select id from D where id = 1) union (select id from D where id = 3) order by id desc", "3\n1"},
        QueryCase{"(select top 1 id from D order by id) union all select 9 order by 1", "1\n9"},
        QueryCase{"(select id, n from D) order by id desc", "3|three\n2|two\n1|one"},
        QueryCase{"select id from D where id = 2 union (select 5)", "2\n5"},
        QueryCase{"select count(*) from ((select id from D) union all (select id from D)) u", "6"}));

// Columns reached through a CTE, a column list, a cast or parentheses must keep D's types, and row
// 3's varbinary(max) value must still be a large value.
TEST_F(EngineQueryForms, ColumnsThroughACommonTableExpressionKeepTheirTablesTypes) {
  const char* queries[] = {
      "with a as (select id, n, b from D) select id, n, b from a where id = 3",
      "with a as (select * from D) select * from a where id = 3",
      "with a (k, name, data) as (select id, n, b from D) select a.k, a.name, a.data from a where a.k = 3",
      "with a as (select id, n, cast(b as varbinary(max)) as b from D) select id, n, b from a where id = 3",
      "(select id, n, b from D where id = 3)",
      "(select id, n, b from D where id = 3) order by id",
  };
  for (const char* sql : queries) {
    auto sink = ok(sql);
    ASSERT_EQ(sink.results.size(), 1u) << sql;
    const auto& cols = sink.results[0].cols;
    ASSERT_EQ(cols.size(), 3u) << sql;
    EXPECT_EQ(cols[0].type.type, SqlType::Int) << sql;
    EXPECT_EQ(cols[1].type.type, SqlType::VarChar) << sql;
    EXPECT_EQ(cols[1].type.length, 10) << sql;
    EXPECT_EQ(cols[2].type.type, SqlType::VarBinary) << sql;
    // Because the column stays a large value, its bytes are read from lobValues rather than from
    // the row.
    EXPECT_TRUE(IsLob(cols[2].type)) << sql;
    ASSERT_EQ(sink.results[0].rows.size(), 1u) << sql;
    ASSERT_EQ(sink.lobValues.size(), 1u) << sql;
    EXPECT_EQ(sink.lobValues[0], "\x03\x03") << sql;
  }
  // A parameter may be used in a body and in the select after it.
  auto p = ok("with a as (select id, n from D where id >= @P1) select n from a where id <= @P2 order by id",
              {IntParam(2), IntParam(3)});
  ASSERT_EQ(p.results.size(), 1u);
  ASSERT_EQ(p.results[0].rows.size(), 2u);
  EXPECT_EQ(Text(p.results[0].rows[1][0]), "three");
  // The column names come from the list, the alias or the column.
  auto named = ok("with a (k) as (select id from D), b as (select k as kk, k from a) select * from b where k = 1");
  ASSERT_EQ(named.results.size(), 1u);
  ASSERT_EQ(named.results[0].cols.size(), 2u);
  EXPECT_EQ(named.results[0].cols[0].name, "kk");
  EXPECT_EQ(named.results[0].cols[1].name, "k");
  EXPECT_EQ(named.results[0].cols[1].type.type, SqlType::Int);
}

TEST_F(EngineQueryForms, UnicodeColumnsCountTheirCharactersThroughACommonTableExpression) {
  ok("create table U (id int, w nvarchar(max))");
  ok("insert into U values (1, N'h\u00e9llo')");
  const auto r = rows("with a as (select w from U) select datalength(w), substring(w, 2, 2) from a");
  ASSERT_EQ(r.size(), 1u);
  // datalength counts bytes, so five UTF-16 characters give 10; substring counts characters, so
  // characters 2 and 3 give 4 bytes.
  EXPECT_EQ(r[0], (std::vector<std::string>{"10", std::string("\xe9\0l\0", 4)}));
}

// A statement, the error number it must raise and the exact message text.
struct ErrorCase {
  const char* sql;
  int number;
  const char* message;
};

class EngineErrors : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

// Known exists in every case, so name errors come only from the names the case itself gets wrong;
// only the first error is compared.
TEST_P(EngineErrors, ReportsSqlServerError) {
  ok("create table Known (a int)");
  auto s = run(GetParam().sql);
  ASSERT_FALSE(s.errors.empty()) << GetParam().sql;
  EXPECT_EQ(s.errors[0].number, GetParam().number);
  EXPECT_EQ(s.errors[0].message, GetParam().message);
}

// Messages must match byte for byte, including the final period; a bracketed schema-qualified name
// is reported without its brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineErrors,
    ::testing::Values(
        ErrorCase{"select * from Nope", 208, "Invalid object name 'Nope'."},
        ErrorCase{"select * from [dbo].[Nope]", 208, "Invalid object name 'dbo.Nope'."},
        ErrorCase{"select nope from Known", 207, "Invalid column name 'nope'."},
        ErrorCase{"insert into Known (zz) values (1)", 207, "Invalid column name 'zz'."},
        ErrorCase{"select * from Known where a = = 1", 102, "Incorrect syntax near '='."},
        ErrorCase{"selec 1", 2812, "Could not find stored procedure 'selec'."},
        ErrorCase{"select * from Known where", 102, "Incorrect syntax near the end of the statement."},
        ErrorCase{"select 'abc", 105, "Unclosed quotation mark after the character string 'abc'."},
        ErrorCase{"select count(1) from (select a from Known order by a) a", 1033,
                  "The ORDER BY clause is invalid in views, inline functions, derived tables, subqueries, "
                  "and common table expressions, unless TOP, OFFSET or FOR XML is also specified."},
        ErrorCase{"alter table Known add b int", 102, "Incorrect syntax near 'alter'."},
        ErrorCase{"else select 1", 156, "Incorrect syntax near the keyword 'ELSE'."},
        ErrorCase{"select 1 end", 156, "Incorrect syntax near the keyword 'END'."},
        ErrorCase{"truncate Known", 102, "Incorrect syntax near 'Known'."},
        ErrorCase{"truncate table Nope", 208, "Invalid object name 'Nope'."},
        ErrorCase{"select 1 exec Known", 2812, "Could not find stored procedure 'Known'."},
        ErrorCase{"with a as (select a from Nope) select * from a", 208, "Invalid object name 'Nope'."},
        ErrorCase{"with a as (select a from Known order by a) select * from a", 1033,
                  "The ORDER BY clause is invalid in views, inline functions, derived tables, subqueries, "
                  "and common table expressions, unless TOP, OFFSET or FOR XML is also specified."},
        ErrorCase{"with a as (select 1 as x), a as (select 2 as x) select x from a", 239,
                  "Duplicate common table expression name 'a' was specified."},
        ErrorCase{"with a (x, y) as (select a from Known) select x from a", 8159,
                  "'a' has fewer columns than were specified in the column list."},
        ErrorCase{"with a (x) as (select a, a from Known) select x from a", 8158,
                  "'a' has more columns than were specified in the column list."},
        ErrorCase{"with a as (select 1) select * from a", 8155, "No column name was specified for column 1 of 'a'."},
        ErrorCase{"with a as (select 1 as x)", 102, "Incorrect syntax near ')'."},
        ErrorCase{"with a as select 1", 102, "Incorrect syntax near 'select'."},
        ErrorCase{"drop table Nope", 3701,
                  "Cannot drop the table 'Nope', because it does not exist or you do not have permission."}));

}  // namespace
