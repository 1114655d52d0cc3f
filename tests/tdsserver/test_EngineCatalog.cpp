// The catalog as the product's metadata dictionary and LOB importer query it:
// the exact statement texts, answered as SQL Server answers them.

#include "EngineTestSupport.h"

#include <algorithm>
#include <set>

using namespace tds;
using namespace tds::testing;

namespace {

// The table of the dictionary's edge cases, created as the table creator writes it.
const char* kDocsTable =
    "create table [dbo].[Docs] (\r\n"
    "[A] int not null ,\r\n"
    "[B] nvarchar(20) not null ,\r\n"
    "[C] varchar(30),\r\n"
    "[X] int,\r\n"
    "[Y] datetime,\r\n"
    "[Z] int,\r\n"
    "[ID] int not null  IDENTITY,\r\n"
    "[Name] nvarchar(100) DEFAULT 'x' ,\r\n"
    "[Flag] int DEFAULT 0 ,\r\n"
    "[Data] varbinary(MAX),\r\n"
    "[Price] decimal(18,2),\r\n"
    "[Memo] varchar(max),\r\n"
    "[Code] nchar(10),\r\n"
    "CONSTRAINT pk_Docs PRIMARY KEY([A],[B]))\r\n"
    "create unique index U on [dbo].[Docs] ([C])\r\n"
    "create index IX_XY on [dbo].[Docs] ([X],[Y])\r\n";

// Each test starts with Docs, which has a two-column primary key, a unique index, a two-column
// index and a covering index with an included column.
class CatalogTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    ok(kDocsTable);
    // A covering index: its included column is not a key column.
    ok("create index IX_Cover on dbo.Docs (Z) include (Code)");
  }
};

TEST_F(CatalogTest, FieldTypesQueryGivesTypeFacts) {
  auto r = rows(
      "SELECT COLUMN_NAME, DATA_TYPE, NUMERIC_PRECISION, NUMERIC_SCALE, CHARACTER_MAXIMUM_LENGTH FROM "
      "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='dbo' and TABLE_NAME ='Docs'");
  // Thirteen rows, one per column of kDocsTable in declaration order, which the index-based loop
  // below relies on.
  ASSERT_EQ(r.size(), 13u);
  // Precision and scale appear only for the exact numerics (int gives 10 and 0, decimal(18,2)
  // gives 18 and 2); character and binary columns give their length, with -1 for max; datetime
  // gives none of the three.
  std::vector<std::vector<std::string>> expected = {
      {"A", "int", "10", "0", "NULL"},           {"B", "nvarchar", "NULL", "NULL", "20"},
      {"C", "varchar", "NULL", "NULL", "30"},    {"X", "int", "10", "0", "NULL"},
      {"Y", "datetime", "NULL", "NULL", "NULL"}, {"Z", "int", "10", "0", "NULL"},
      {"ID", "int", "10", "0", "NULL"},          {"Name", "nvarchar", "NULL", "NULL", "100"},
      {"Flag", "int", "10", "0", "NULL"},        {"Data", "varbinary", "NULL", "NULL", "-1"},
      {"Price", "decimal", "18", "2", "NULL"},   {"Memo", "varchar", "NULL", "NULL", "-1"},
      {"Code", "nchar", "NULL", "NULL", "10"},
  };
  for (size_t k = 0; k < expected.size(); ++k) {
    // Names come back as nvarchar: UTF-16 on the wire.
    EXPECT_EQ(r[k][0], Utf16(expected[k][0])) << k;
    EXPECT_EQ(r[k][1], Utf16(expected[k][1])) << k;
    // The numeric facts are compared as plain text, not UTF-16.
    EXPECT_EQ(r[k][2], expected[k][2]) << k;
    EXPECT_EQ(r[k][3], expected[k][3]) << k;
    EXPECT_EQ(r[k][4], expected[k][4]) << k;
  }
}

TEST_F(CatalogTest, TableInfoColumnsQueryGivesDefaultsAndNullability) {
  auto s =
      ok("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, NUMERIC_PRECISION, NUMERIC_SCALE, "
         "CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA='dbo' and TABLE_NAME ='Docs'");
  ASSERT_EQ(s.results.size(), 1u);
  const auto& cols = s.results[0].cols;
  EXPECT_EQ(cols[2].name, "COLUMN_DEFAULT");
  // COLUMN_DEFAULT is nvarchar while IS_NULLABLE is varchar, so defaults are compared as UTF-16
  // below and YES or NO as single-byte text.
  EXPECT_EQ(cols[2].type.type, SqlType::NVarChar);
  EXPECT_EQ(cols[3].type.type, SqlType::VarChar);
  std::map<std::string, std::pair<std::string, std::string>> got;
  // Keyed by the UTF-16 bytes of the column name.
  for (const auto& row : s.results[0].rows) got[row[0].bytes] = {Text(row[2]), Text(row[3])};
  // Defaults keep their stored form: a string literal is wrapped in one pair of parentheses, a
  // number in two.
  EXPECT_EQ(got[Utf16("Name")].first, Utf16("('x')"));
  EXPECT_EQ(got[Utf16("Flag")].first, Utf16("((0))"));
  // A column with no default gives NULL rather than an empty value.
  EXPECT_EQ(got[Utf16("C")].first, "NULL");
  EXPECT_EQ(got[Utf16("A")].second, "NO");
  EXPECT_EQ(got[Utf16("B")].second, "NO");
  EXPECT_EQ(got[Utf16("ID")].second, "NO");
  EXPECT_EQ(got[Utf16("C")].second, "YES");
}

// The join on index_columns keeps only key columns, so IX_Cover contributes Z but not its included
// column Code.
TEST_F(CatalogTest, IndexQueryGivesKeysAndIndexes) {
  auto r = rows(
      "select i.is_unique,i.is_primary_key, i.name as IndexName, o.name as TableName,  co.[name] as ColumnName "
      "from sys.indexes i  join sys.objects o on i.object_id = o.object_id join sys.schemas s on s.schema_id = "
      "o.schema_id join sys.index_columns ic on ic.object_id = i.object_id  and ic.index_id = i.index_id join "
      "sys.columns co on co.object_id = i.object_id  and co.column_id = ic.column_id where ic.is_included_column "
      "= 0 and s.name='dbo' and o.name='Docs'");
  std::vector<std::string> lines;
  for (const auto& row : r) {
    std::string line = row[0] + "," + row[1];
    for (size_t k = 2; k < 5; ++k) {
      line += ",";
      // Keeping every even byte turns little-endian UTF-16 ASCII into single-byte text: 'A',0
      // becomes 'A'.
      for (size_t c = 0; c < row[k].size(); c += 2) line += row[k][c];  // ASCII names from UTF-16
    }
    lines.push_back(line);
  }
  // Each line reads is_unique, is_primary_key, index, table, column; the lines are compared as
  // multisets because only the order within IX_XY is fixed.
  std::vector<std::string> expected = {"1,1,pk_Docs,Docs,A", "1,1,pk_Docs,Docs,B", "1,0,U,Docs,C",
                                       "0,0,IX_XY,Docs,X",   "0,0,IX_XY,Docs,Y",   "0,0,IX_Cover,Docs,Z"};
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()),
            std::multiset<std::string>(expected.begin(), expected.end()));
  // The key columns of the two-column index come in key order.
  auto x = std::find(lines.begin(), lines.end(), "0,0,IX_XY,Docs,X");
  auto y = std::find(lines.begin(), lines.end(), "0,0,IX_XY,Docs,Y");
  EXPECT_LT(x, y);
}

// Both the sys.columns form and the COLUMNPROPERTY form must find ID and no other column.
TEST_F(CatalogTest, IdentityQueriesFindTheIdentityColumn) {
  auto r = rows(
      "select c.name as column_name from sys.objects o inner join sys.columns c on o.object_id = c.object_id "
      "join sys.schemas s on s.schema_id = o.schema_id where c.is_identity = 1 and s.name='dbo' and o.name='Docs'");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], Utf16("ID"));
  auto imp = rows(
      "select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA = 'dbo' and TABLE_NAME='Docs' "
      "and COLUMNPROPERTY(object_id(TABLE_NAME), COLUMN_NAME, 'IsIdentity') = 1 ");
  ASSERT_EQ(imp.size(), 1u);
  EXPECT_EQ(imp[0][0], Utf16("ID"));
}

// Runs on the plain fixture, so only the system databases and Sales exist.
TEST_F(EngineTest, DatabasesSchemasAndVersion) {
  ok("CREATE DATABASE Sales");
  auto dbs = rows("SELECT name AS DATABASENAME FROM master.dbo.sysdatabases");
  std::vector<std::string> names;
  for (const auto& r : dbs) names.push_back(r[0]);
  std::vector<std::string> expected = {Utf16("master"), Utf16("tempdb"), Utf16("model"), Utf16("msdb"), Utf16("Sales")};
  // The vectors are compared in order, so sysdatabases must list the four system databases first
  // and then Sales.
  EXPECT_EQ(names, expected);
  ok("use Sales");
  ok("create schema Archive");
  // Schemas starting with db_ are filtered out; the system schemas come before the newly created
  // Archive.
  auto schemas = rows("select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where left(schema_name,3)<>'db_'");
  std::vector<std::string> got;
  for (const auto& r : schemas) got.push_back(r[0]);
  std::vector<std::string> want = {Utf16("dbo"), Utf16("guest"), Utf16("INFORMATION_SCHEMA"), Utf16("sys"),
                                   Utf16("Archive")};
  EXPECT_EQ(got, want);
  // The brackets make the underscore literal, so only names beginning with db_ are counted, and
  // nine are expected.
  auto all = rows("select count(*) from INFORMATION_SCHEMA.SCHEMATA where schema_name like 'db[_]%'");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0][0], "9");
  auto v = ok("select @@version");
  ASSERT_EQ(v.results.size(), 1u);
  // @@version carries no column name.
  EXPECT_EQ(v.results[0].cols[0].name, "");
  std::string text = Text(v.results[0].rows[0][0]);
  // rfind at position 0 is a prefix test: the version text must begin with that string.
  EXPECT_EQ(text.rfind(Utf16("Microsoft SQL Server 2019"), 0), 0u);
  // db_name reports the database chosen by the use statement above.
  auto dbName = rows("select db_name()");
  EXPECT_EQ(dbName[0][0], Utf16("Sales"));
}

// Adds a view over Docs and two rows, so the tables, views and count queries each have something
// to find.
TEST_F(CatalogTest, TablesViewsAndRecordCount) {
  ok("create view dbo.DocNames as select A, Name from dbo.Docs");
  ok("insert into dbo.Docs (A, B, C) values (1, N'b1', 'c1'), (2, N'b2', 'c2')");
  auto t = rows(
      "select TABLE_NAME, TABLE_TYPE from INFORMATION_SCHEMA.TABLES where TABLE_SCHEMA = 'dbo' order by TABLE_NAME");
  // INFORMATION_SCHEMA.TABLES lists the view with the table, and DocNames sorts before Docs.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0][0], Utf16("DocNames"));
  EXPECT_EQ(t[0][1], "VIEW");
  EXPECT_EQ(t[1][1], "BASE TABLE");
  auto views = rows("select name from sys.views");
  ASSERT_EQ(views.size(), 1u);
  auto tables = rows("select name, type from sys.tables");
  ASSERT_EQ(tables.size(), 1u);
  // The type code is two characters wide, so a user table reads as U followed by a space.
  EXPECT_EQ(tables[0][1], "U ");
  // Counting through a derived table over the view gives the two inserted rows.
  auto count = rows("select count(1) from (select * from [dbo].[DocNames]) a");
  EXPECT_EQ(count[0][0], "2");
  // A where 1=0 probe still returns the metadata of all 13 columns, with no rows.
  auto probe = ok("select * from [dbo].[Docs] where 1=0");
  ASSERT_EQ(probe.results.size(), 1u);
  EXPECT_EQ(probe.results[0].cols.size(), 13u);
  EXPECT_TRUE(probe.results[0].rows.empty());
}

}  // namespace
