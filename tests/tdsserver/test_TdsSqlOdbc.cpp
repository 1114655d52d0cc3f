// The test server's SQL side through the real client stack (unixODBC and the
// FreeTDS driver): the catalog texts the product sends, identity insert with
// bound parameters, and the errors the product's error handling reads.

#include "OdbcTestClient.h"
#include "TdsTestServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using odbctest::Connection;
using odbctest::OdbcError;
using odbctest::Statement;

namespace {

class SqlOverOdbc : public ::testing::Test {
protected:
  // One server serves every test of the suite: it starts before the first test and is destroyed
  // after the last.
  static void SetUpTestSuite() { server_ = std::make_unique<TdsTestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  // Each test gets a fresh connection. The database must exist before "use" switches the session
  // to it, and dropping the table before creating it means no rows from an earlier test remain.
  void SetUp() override {
    conn_ = std::make_unique<Connection>(server_->odbcConnectionString("master"));
    Statement s(*conn_);
    s.run("if db_id('OdbcSql') is null create database OdbcSql");
    s.run("use OdbcSql");
    s.run("drop table if exists [dbo].[Docs]");
    // One batch, lines split by CRLF, makes the table and both indexes. These definitions are what
    // the catalog test checks: 8 columns, an identity on ID, a default on Name, a two-column
    // primary key, a unique index on C and a two-column index.
    s.run(
        "create table [dbo].[Docs] (\r\n[A] int not null ,\r\n[B] nvarchar(20) not null ,\r\n[C] varchar(30),\r\n"
        "[X] int,\r\n[Y] datetime,\r\n[ID] int not null  IDENTITY,\r\n[Name] nvarchar(100) DEFAULT 'x' ,\r\n"
        "[Data] varbinary(MAX),\r\nCONSTRAINT pk_Docs PRIMARY KEY([A],[B]))\r\n"
        "create unique index U on [dbo].[Docs] ([C])\r\ncreate index IX_XY on [dbo].[Docs] ([X],[Y])\r\n");
  }

  // Reads every column of every row as text; a SQL NULL becomes the string "NULL", so it cannot be
  // told from the text "NULL". ODBC numbers columns from 1, hence the loop bounds.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    Statement s(*conn_);
    s.exec(sql);
    std::vector<std::vector<std::string>> out;
    SQLSMALLINT n = s.columnCount();
    while (s.fetch()) {
      std::vector<std::string> row;
      for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(n); ++c) row.push_back(s.get(c).value_or("NULL"));
      out.push_back(row);
    }
    return out;
  }

  static std::unique_ptr<TdsTestServer> server_;
  std::unique_ptr<Connection> conn_;
};

std::unique_ptr<TdsTestServer> SqlOverOdbc::server_;

// Each query is a catalog text the product sends; the answers must have the shape and values SQL
// Server gives.
TEST_F(SqlOverOdbc, DictionaryQueriesAnswerAsSqlServer) {
  auto dbs = rows("SELECT name AS DATABASENAME FROM master.dbo.sysdatabases");
  std::set<std::string> names;
  for (const auto& r : dbs) names.insert(r[0]);
  EXPECT_TRUE(names.count("master") && names.count("OdbcSql"));

  auto cols = rows(
      "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE, "
      "CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='dbo' and TABLE_NAME ='Docs'");
  ASSERT_EQ(cols.size(), 8u);
  std::map<std::string, std::vector<std::string>> byName;
  for (const auto& r : cols) byName[r[0]] = r;
  // COLUMN_DEFAULT carries the default as stored, in parentheses and quotes: DEFAULT 'x' reads
  // back as ('x').
  EXPECT_EQ(byName["Name"][2], "('x')");
  EXPECT_EQ(byName["A"][3], "NO");
  EXPECT_EQ(byName["C"][3], "YES");
  EXPECT_EQ(byName["Data"][1], "varbinary");
  // A MAX column reports -1 as its maximum length, while B's nvarchar(20) reports 20 characters.
  EXPECT_EQ(byName["Data"][6], "-1");
  EXPECT_EQ(byName["B"][6], "20");

  auto idx = rows(
      "select i.is_unique,i.is_primary_key, i.name as IndexName, o.name as TableName,  co.[name] as ColumnName "
      "from sys.indexes i  join sys.objects o on i.object_id = o.object_id join sys.schemas s on s.schema_id = "
      "o.schema_id join sys.index_columns ic on ic.object_id = i.object_id  and ic.index_id = i.index_id join "
      "sys.columns co on co.object_id = i.object_id  and co.column_id = ic.column_id where "
      "ic.is_included_column = 0 and s.name='dbo' and o.name='Docs'");
  // Row order is not fixed, so rows are compared as a multiset; each index yields one row per key
  // column, so pk_Docs on A,B gives two rows and IX_XY on X,Y two more.
  std::multiset<std::string> got;
  for (const auto& r : idx) got.insert(r[0] + "," + r[1] + "," + r[2] + "," + r[3] + "," + r[4]);
  std::multiset<std::string> want = {"1,1,pk_Docs,Docs,A", "1,1,pk_Docs,Docs,B", "1,0,U,Docs,C", "0,0,IX_XY,Docs,X",
                                     "0,0,IX_XY,Docs,Y"};
  EXPECT_EQ(got, want);

  auto ident = rows(
      "select c.name as column_name from sys.objects o inner join sys.columns c on o.object_id = "
      "c.object_id join sys.schemas s on s.schema_id = o.schema_id where c.is_identity = 1 and "
      "s.name='dbo' and o.name='Docs'");
  ASSERT_EQ(ident.size(), 1u);
  EXPECT_EQ(ident[0][0], "ID");
  auto schemas = rows("select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where left(schema_name,3)<>'db_'");
  // Four schemas remain once names starting with db_ are left out, and this check needs dbo to
  // come first.
  ASSERT_EQ(schemas.size(), 4u);
  EXPECT_EQ(schemas[0][0], "dbo");
  // The derived table needs its alias; the count is 0 because SetUp recreated the table empty.
  EXPECT_EQ(rows("select count(1) from (select * from [dbo].[Docs]) a")[0][0], "0");
}

TEST_F(SqlOverOdbc, IdentityInsertWithBoundParameters) {
  // SQLBindParameter stores pointers that are read at execute, so a, id and both length variables
  // must stay alive until s.execute(), which runs inside this lambda. The same id fills both A and
  // ID, and B is a literal.
  auto insert = [&](SQLINTEGER id, const std::string& data) {
    Statement s(*conn_);
    // For a fixed-size C integer the length indicator is ignored; for the binary it must hold the
    // byte count, e.g. 3 for "abc".
    SQLLEN idLen = 0, dataLen = SQLLEN(data.size());
    SQLINTEGER a = id;
    SQLLEN aLen = 0;
    s.prepare("insert into [dbo].[Docs] ([A],[B],[ID],[Data]) values (?, N'b', ?, ?)");
    s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &aLen), "bind 1");
    s.call(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), "bind 2");
    // The column size and buffer length are both the byte count of data.
    s.call(SQLBindParameter(s.handle(), 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, data.size(), 0,
                            const_cast<char*>(data.data()), dataLen, &dataLen),
           "bind 3");
    s.execute();
  };
  // With IDENTITY_INSERT off, an explicit ID must fail with an OdbcError whose first diagnostic
  // has native number 544; reaching FAIL means the server accepted it.
  try {
    insert(5, "abc");
    FAIL() << "explicit identity value accepted while IDENTITY_INSERT is off";
  } catch (const OdbcError& e) {
    ASSERT_FALSE(e.diags.empty());
    EXPECT_EQ(e.diags[0].native, 544);
  }
  // SET IDENTITY_INSERT applies to the session, so the insert made later through another Statement
  // on the same connection sees it.
  Statement on(*conn_);
  on.run("SET IDENTITY_INSERT [dbo].[Docs] ON");
  // The length constructor keeps the leading zero byte, which a plain char-pointer constructor
  // would take as the end of the string.
  std::string bytes("\x00\x01\xFF\x80zz", 6);
  insert(5, bytes);
  Statement off(*conn_);
  off.run("SET IDENTITY_INSERT [dbo].[Docs] OFF");
  Statement s(*conn_);
  // Name was left out of the insert, so it must hold its default, x.
  s.exec("select [ID], [Data], [Name] from [dbo].[Docs]");
  ASSERT_TRUE(s.fetch());
  EXPECT_EQ(s.get(1).value_or(""), "5");
  // Reading as SQL_C_BINARY returns the raw bytes, so the zero and high bytes compare unchanged.
  EXPECT_EQ(s.get(2, SQL_C_BINARY).value_or(""), bytes);
  EXPECT_EQ(s.get(3).value_or(""), "x");
}

TEST_F(SqlOverOdbc, ErrorsCarrySqlServerNumbers) {
  struct Case {
    const char* sql;
    int native;
  };
  // Each case pairs a failing statement with the native number expected in its first diagnostic;
  // the last puts 40 characters into C, which is varchar(30).
  for (const Case& c : {Case{"select * from dbo.Nope", 208}, Case{"select nope from dbo.Docs", 207},
                        Case{"select * from dbo.Docs where A = = 1", 102},
                        Case{"insert into dbo.Docs (A, B, C) values (1, N'b', replicate('x', 40))", 8152}}) {
    // Each case gets its own Statement, so a failed statement leaves nothing behind for the next.
    Statement s(*conn_);
    try {
      s.exec(c.sql);
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would end the test.
      ADD_FAILURE() << "no error for " << c.sql;
    } catch (const OdbcError& e) {
      // An empty diagnostic list ends the test here, before diags[0] would be read.
      ASSERT_FALSE(e.diags.empty()) << c.sql;
      EXPECT_EQ(e.diags[0].native, c.native) << c.sql << ": " << e.what();
    }
  }
  // The connection is still usable.
  EXPECT_EQ(rows("select count(*) from dbo.Docs")[0][0], "0");
}

// Where engines answer differently, the server answers as SQL Server does or,
// with --answers babelfish, as a T-SQL engine on PostgreSQL does. One table:
// the statement, then what each kind of server sends (type and bytes).
struct AnswerCase {
  const char* Sql;
  // The type is what describeColumn reports for column 1; each Hex field is the lowercase hex of
  // the bytes read, compared to Hex's output.
  SQLSMALLINT SqlServerType;
  const char* SqlServerHex;
  SQLSMALLINT BabelfishType;
  const char* BabelfishHex;
};

// Writes two lowercase digits per byte, high nibble first; for example "12" becomes "3132".
// Reading each byte as unsigned char keeps bytes above 0x7f from giving a negative index.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// For each answers mode a fresh server gets table A with one row, then every case's column type
// and bytes are checked against that mode's columns of the table.
TEST(EngineAnswers, ExpressionsDataLengthSubstringAndTextSize) {
  // "a\u00f1\u4e2d\U0001F600x" as stored: UTF-16LE, 12 bytes; 11 in UTF-8.
  const char* stored = "6100f1002d4e3dd800de7800";
  const AnswerCase cases[] = {
      {"select t from dbo.A", SQL_WVARCHAR, stored, SQL_WVARCHAR, stored},
      {"select nt from dbo.A", SQL_WLONGVARCHAR, stored, SQL_WLONGVARCHAR, stored},
      // An expression over the column: varchar in code page 1252 there, so
      // what the code page cannot hold becomes "?".
      {"select case when 1 = 1 then t end from dbo.A", SQL_WVARCHAR, stored, SQL_VARCHAR, "61f13f3f78"},
      {"select isnull(nt, N'') from dbo.A", SQL_WLONGVARCHAR, stored, SQL_VARCHAR, "61f13f3f78"},
      // SUBSTRING counts the UTF-16 code units of a Unicode column.
      {"select substring(t, 2, 2) from dbo.A", SQL_WVARCHAR, "f1002d4e", SQL_VARCHAR, "f13f"},
      {"select substring(b, 2, 2) from dbo.A", SQL_VARBINARY, "0203", SQL_VARBINARY, "0203"},
      // DATALENGTH as text: "12" and "11".
      {"select datalength(t) from dbo.A", SQL_INTEGER, "3132", SQL_INTEGER, "3131"},
      {"select datalength(nt) from dbo.A", SQL_INTEGER, "3132", SQL_INTEGER, "3131"},
      {"select datalength(b) from dbo.A", SQL_INTEGER, "34", SQL_INTEGER, "34"},
  };
  // Each mode needs its own server, because the answers option is set when the server is built.
  for (const bool babelfish : {false, true}) {
    TdsTestServer::Options options;
    options.answers = babelfish ? "babelfish" : "sqlserver";
    TdsTestServer server(options);
    Connection conn(server.odbcConnectionString("master"));
    Statement setup(conn);
    setup.run("create table dbo.A (id int primary key, t nvarchar(max), nt ntext, b varbinary(max))");
    setup.run("insert into dbo.A values (1, N'a\u00f1\u4e2d\U0001F600x', N'a\u00f1\u4e2d\U0001F600x', 0x01020304)");
    for (const AnswerCase& c : cases) {
      Statement s(conn);
      s.exec(c.Sql);
      ASSERT_TRUE(s.fetch()) << c.Sql;
      // The reported type picks how to read: integer columns as character text, so the hex shows
      // the digits, and all others as raw binary.
      const SQLSMALLINT type = s.describeColumn(1).type;
      const std::string bytes = s.get(1, type == SQL_INTEGER ? SQL_C_CHAR : SQL_C_BINARY).value_or("NULL");
      EXPECT_EQ(type, babelfish ? c.BabelfishType : c.SqlServerType) << options.answers << ": " << c.Sql;
      EXPECT_EQ(Hex(bytes), babelfish ? c.BabelfishHex : c.SqlServerHex) << options.answers << ": " << c.Sql;
    }
    // SET TEXTSIZE cuts a large value on SQL Server, and nothing there.
    Statement limit(conn);
    // SET TEXTSIZE holds for the session, so the later Statement sees it: the sqlserver answers
    // give the first 3 bytes of b's 4, and the babelfish answers give all 4.
    limit.run("set textsize 3");
    Statement cut(conn);
    cut.exec("select b from dbo.A");
    ASSERT_TRUE(cut.fetch());
    EXPECT_EQ(Hex(cut.get(1, SQL_C_BINARY).value_or("")), babelfish ? "01020304" : "010203") << options.answers;
  }
}

}  // namespace
