/*
 * Tests TMsSqlTableCreator, which turns a TTableInfo description into SQL Server create table and
 * create index statements, and also cleans and checks proposed names, offers its type list and
 * maps neutral field kinds. Describe fills a TTableInfo keyed by column and index name. BuildSql
 * runs SetTableInfo and Build, then returns GetSql. Most cases compare the whole statement text
 * with CRLF line ends, and others check the unique column names and index statements a Build
 * leaves behind. The last test runs the statements on a live server and reads the table back
 * through the dictionary.
 */
#include "DbTestSupport.h"
#include "base/UAppSettings.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UMsSqlTableCreator.h"
#include "db/UTableCreateHelper.h"
#include "db/UUniSqlExecutor.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <vector>

namespace {

// A table description written the way the dialog collects one.
struct TColumn {
  // In brace initialisers the fields follow this order, so {"ID", "int", "", false, true, true}
  // means not-null unmarked, key and identity.
  QString Name, Type, Default;
  bool NotNull = false, Key = false, Identity = false;
};
struct TIndex {
  QString Name, Columns;
  bool Unique = false;
};

// Each column gets an entry in every per-column list, false and empty values included, so a lookup
// by name finds a value for each column. An index type is either "UNIQUE" or "NON_UNIQUE".
TTableInfo Describe(const QString& schema, const QString& table, const std::vector<TColumn>& columns,
                    const std::vector<TIndex>& indexes = {}) {
  TTableInfo info;
  info.SchemaName = schema;
  info.TableName = table;
  for (const TColumn& c : columns) {
    info.FieldNames << c.Name;
    info.FieldTypes.SetValue(c.Name, c.Type);
    info.NotNulls.SetValue(c.Name, c.NotNull);
    info.PrimaryKeys.SetValue(c.Name, c.Key);
    info.AutoIncrements.SetValue(c.Name, c.Identity);
    info.DefaultValues.SetValue(c.Name, c.Default);
  }
  for (const TIndex& i : indexes) {
    info.IndexColumns.SetValue(i.Name, i.Columns);
    info.IndexTypes.SetValue(i.Name, i.Unique ? "UNIQUE" : "NON_UNIQUE");
  }
  return info;
}

// The description is taken by value so the pointer given to SetTableInfo stays valid while Build
// reads the same description.
QString BuildSql(TTableInfo info) {
  TMsSqlTableCreator creator;
  creator.SetTableInfo(&info);
  creator.Build(info);
  return creator.GetSql();
}

}  // namespace

// The documented example, character for character.
TEST(TableCreator, BuildsTheDocsExampleExactly) {
  // The key column gets not null and IDENTITY, the defaulted column a quoted DEFAULT, and the key
  // becomes a constraint named pk_ plus the table name, ending the column list.
  const QString sql = BuildSql(
      Describe("dbo", "Docs",
               {{"ID", "int", "", false, true, true}, {"Name", "nvarchar(100)", "x"}, {"Data", "varbinary(MAX)", ""}},
               {{"IX_Name", "Name", false}}));
  // The spacing is part of the expected output: two blanks before IDENTITY and a blank after each
  // DEFAULT literal.
  EXPECT_EQ(sql.toStdString(),
            "create table [dbo].[Docs] (\r\n"
            "[ID] int not null  IDENTITY,\r\n"
            "[Name] nvarchar(100) DEFAULT 'x' ,\r\n"
            "[Data] varbinary(MAX),\r\n"
            "CONSTRAINT pk_Docs PRIMARY KEY([ID])\r\n"
            ")\r\n"
            "create index IX_Name on [dbo].[Docs] ([Name])\r\n");
}

struct TBuildCase {
  const char* What;
  TTableInfo Info;
  const char* Sql;
};

TEST(TableCreator, BuildsTheStatementsOfEachCase) {
  // For example, with ID and id in one table the second column becomes id_2. An index over "B,A"
  // with A the key gives no statement. A column alone in a unique index becomes not null, but one
  // in a two-column unique index does not. A name that is no plain identifier is bracketed with
  // its ] doubled, as [Old 'Files]]].
  const std::vector<TBuildCase> cases = {
      {"no key: the last column line loses its comma", Describe("dbo", "T", {{"A", "int"}, {"B", "text"}}),
       "create table [dbo].[T] (\r\n[A] int,\r\n[B] text\r\n)\r\n"},
      {"no columns", Describe("dbo", "Empty", {}), "create table [dbo].[Empty] (\r\n)\r\n"},
      {"no schema", Describe("", "T", {{"A", "int"}}), "create table [T] (\r\n[A] int\r\n)\r\n"},
      {"a column without type gets the default type", Describe("dbo", "T", {{"A", ""}}),
       "create table [dbo].[T] (\r\n[A] nvarchar(255)\r\n)\r\n"},
      {"a marked not-null column that is neither key nor unique", Describe("dbo", "T", {{"A", "int", "", true}}),
       "create table [dbo].[T] (\r\n[A] int not null \r\n)\r\n"},
      {"a key column gets not null even unmarked; two key columns",
       Describe("dbo", "T", {{"A", "int", "", false, true}, {"B", "int", "", false, true}}),
       "create table [dbo].[T] (\r\n[A] int not null ,\r\n[B] int not null ,\r\nCONSTRAINT pk_T PRIMARY "
       "KEY([A],[B])\r\n)\r\n"},
      {"a column alone in a unique index gets not null, one in a two-column one does not",
       Describe("dbo", "T", {{"A", "int"}, {"B", "int"}, {"C", "int"}}, {{"UA", "A", true}, {"UBC", "B,C", true}}),
       "create table [dbo].[T] (\r\n[A] int not null ,\r\n[B] int,\r\n[C] int\r\n)\r\n"
       "create unique index UA on [dbo].[T] ([A])\r\ncreate unique index UBC on [dbo].[T] ([B],[C])\r\n"},
      {"defaults are always quoted", Describe("dbo", "T", {{"A", "int", "0"}, {"B", "datetime", " getdate() "}}),
       "create table [dbo].[T] (\r\n[A] int DEFAULT '0' ,\r\n[B] datetime DEFAULT 'getdate()' \r\n)\r\n"},
      {"a quote in a default stays inside the literal", Describe("dbo", "T", {{"A", "nvarchar(20)", "O'Brien"}}),
       "create table [dbo].[T] (\r\n[A] nvarchar(20) DEFAULT 'O''Brien' \r\n)\r\n"},
      {"primary key named in a default suppresses the constraint",
       Describe("dbo", "T", {{"A", "int", "", false, true}, {"B", "varchar(20)", "primary key"}}),
       "create table [dbo].[T] (\r\n[A] int not null ,\r\n[B] varchar(20) DEFAULT 'primary key' \r\n)\r\n"},
      {"ID and id: the second becomes id_2 with its own type and flags",
       Describe("dbo", "T", {{"ID", "int", "", false, true}, {"id", "varchar(10)", "", true}}),
       "create table [dbo].[T] (\r\n[ID] int not null ,\r\n[id_2] varchar(10) not null ,\r\n"
       "CONSTRAINT pk_T PRIMARY KEY([ID])\r\n)\r\n"},
      {"an index over a key column gives no statement",
       Describe("dbo", "T", {{"A", "int", "", false, true}, {"B", "int"}}, {{"IX_AB", "B,A", false}}),
       "create table [dbo].[T] (\r\n"
       "[A] int not null ,\r\n[B] int,\r\nCONSTRAINT pk_T PRIMARY KEY([A])\r\n)\r\n"},
      {"blanks and dashes leave the constraint name; the table name is quoted",
       Describe("sales", "Order Lines-2", {{"L", "int", "", false, true}}),
       "create table [sales].[Order Lines-2] (\r\n[L] int not null ,\r\nCONSTRAINT pk_OrderLines_2 PRIMARY "
       "KEY([L])\r\n)\r\n"},
      {"a table name that is no plain identifier gives a quoted constraint name",
       Describe("dbo", "Old 'Files]", {{"L", "int", "", false, true}}),
       "create table [dbo].[Old 'Files]]] (\r\n[L] int not null ,\r\nCONSTRAINT [pk_Old'Files]]] PRIMARY "
       "KEY([L])\r\n)\r\n"},
      {"index names lose blanks, dots become _, columns are trimmed and quoted",
       Describe("dbo", "T", {{"A b", "int"}, {"C]", "int"}}, {{"IX a.b", "A b , C]", false}}),
       "create table [dbo].[T] (\r\n[A b] int,\r\n[C]]] int\r\n)\r\ncreate index IXa_b on [dbo].[T] ([A b],[C]]])\r\n"},
      {"an index name that is no plain identifier is quoted",
       Describe("dbo", "T", {{"A", "int"}}, {{"IX'A", "A", false}}),
       "create table [dbo].[T] (\r\n[A] int\r\n)\r\ncreate index [IX'A] on [dbo].[T] ([A])\r\n"},
  };
  for (const TBuildCase& c : cases) {
    // Labels each failure with the case's description.
    SCOPED_TRACE(c.What);
    EXPECT_EQ(BuildSql(c.Info).toStdString(), c.Sql);
  }
}

// Column names that clash regardless of case get _2, _3 and so on, counted per base name. The
// given "id_2" clashes with the generated id_2, so it becomes id_2_2.
TEST(TableCreator, UniqueNamesCountUpAndStayWithinTheLimit) {
  const QString longName(128, QLatin1Char('c'));
  TTableInfo info = Describe("dbo", "T",
                             {{"ID", "int"},
                              {"id", "int"},
                              {"Id", "int"},
                              {"id_2", "int"},
                              {longName, "int"},
                              {longName.toUpper(), "int"},
                              {longName + "extra", "int"}});
  TMsSqlTableCreator creator;
  creator.Build(info);
  // The upper-case copy of the 128-character name clashes with it and is cut to 126 characters, so
  // that "_2" fits within 128. The name with "extra" is cut to 128 characters first, then clashes
  // as well and becomes 126 characters plus "_3".
  EXPECT_EQ(creator.UniqueFieldNames(), QStringList({"ID", "id_2", "Id_3", "id_2_2", longName, QString(126, 'C') + "_2",
                                                     QString(126, 'c') + "_3"}));
  for (const QString& name : creator.UniqueFieldNames()) EXPECT_LE(name.size(), 128);
  // Each Build replaces the names of the one before.
  TTableInfo other = Describe("dbo", "U", {{"X", "int"}});
  // A second Build replaces both the unique names and the index statements of the first.
  creator.Build(other);
  EXPECT_EQ(creator.UniqueFieldNames(), QStringList({"X"}));
  EXPECT_EQ(creator.IndexSqls(), QStringList());
}

// Once its blank is removed, "IX Name" becomes IXName. The next two names clash with it regardless
// of case. Each then takes its first three letters, an underscore and one or two random digits, so
// the test matches a pattern instead of fixed text.
TEST(TableCreator, CollidingIndexNamesGetARandomTwoDigitSuffix) {
  TTableInfo info = Describe("dbo", "T", {{"A", "int"}, {"B", "int"}, {"C", "int"}},
                             {{"IX Name", "A", false}, {"IXName", "B", true}, {"ixname", "C", false}});
  TMsSqlTableCreator creator;
  creator.Build(info);
  const QStringList sqls = creator.IndexSqls();
  ASSERT_EQ(sqls.size(), 3);
  EXPECT_EQ(sqls[0], "create index IXName on [dbo].[T] ([A])");
  const QRegularExpression renamed(
      "^create (unique )?index (IXN_\\d{1,2}|ixn_\\d{1,2}) on \\[dbo\\]\\.\\[T\\] "
      "\\(\\[(B|C)\\]\\)$");
  QStringList names;
  for (int i = 1; i < 3; ++i) {
    const auto match = renamed.match(sqls[i]);
    ASSERT_TRUE(match.hasMatch()) << sqls[i].toStdString();
    // The names are lower-cased so that the two renamed names must differ regardless of case.
    names << match.captured(2).toLower();
  }
  // The renamed second index keeps its unique flag.
  EXPECT_TRUE(sqls[1].startsWith("create unique index IXN_")) << sqls[1].toStdString();
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[0], "ixname");
}

// "I XA" becomes IXA after its blank is removed, the same as the first index, yet both statements
// keep that short name.
TEST(TableCreator, ShortIndexNamesAreNotRenamed) {
  TTableInfo info = Describe("dbo", "T", {{"A", "int"}, {"B", "int"}}, {{"IXA", "A", false}, {"I XA", "B", false}});
  TMsSqlTableCreator creator;
  creator.Build(info);
  EXPECT_EQ(creator.IndexSqls(),
            QStringList({"create index IXA on [dbo].[T] ([A])", "create index IXA on [dbo].[T] ([B])"}));
}

struct TCleanCase {
  const char* Proposed;
  const char* Table;
  const char* Field;
};

// Blanks, quotes and brackets around a name are removed, ( ) ' # $ are dropped, and tab | / . , ;
// : - + turn into _. For a field, a dotted path is shortened where its parts repeat, as the orders
// and order-item rows show, while a.b.c keeps every part.
TEST(TableCreator, CleansProposedNames) {
  const std::vector<TCleanCase> cases = {
      {"  my table ", "my_table", "my_table"},
      {"\"[Files]\"", "Files", "Files"},
      {"a(b)'c#d$e", "abcde", "abcde"},
      {"a\tb|c/d.e,f;g:h-i+j", "a_b_c_d_e_f_g_h_i_j", "a_b_c_d_e_f_g_h_i_j"},
      {"x<br>y", "x_y", "x_y"},
      // "/" turns into "_" before "<br/>" is looked for.
      {"x<br/>y", "x<br_>y", "x<br_>y"},
      {"a\uFF08b\uFF09", "a_b_", "a_b_"},
      {"orders.order.id", "orders_order_id", "order_id"},
      {"books.book.title", "books_book_title", "book_title"},
      {"order-item.item_id", "order_item_item_id", "order_item_id"},
      {"order-item.name", "order_item_name", "order_item_name"},
      {"a.b.c", "a_b_c", "a_b_c"},
  };
  TMsSqlTableCreator creator;
  for (const TCleanCase& c : cases) {
    SCOPED_TRACE(c.Proposed);
    EXPECT_EQ(creator.CleanTableName(QString::fromUtf8(c.Proposed)), QString::fromUtf8(c.Table));
    EXPECT_EQ(creator.CleanFieldName(QString::fromUtf8(c.Proposed)), QString::fromUtf8(c.Field));
  }
  // Table names are cut to 255 characters and field names to 128.
  EXPECT_EQ(creator.CleanTableName(QString(300, 't')), QString(255, 't'));
  EXPECT_EQ(creator.CleanFieldName(QString(300, 'f')), QString(128, 'f'));
}

struct TCheckCase {
  QString Name;
  QString TableMessage, FieldMessage, IndexMessage;
};

// An empty message means the name is accepted. The refused characters are listed in a fixed order,
// not the order in which they occur, so "$x-y.z'" gives ' $ . -. Table names may be 255 characters
// long, and field and index names 128. For the 256 characters plus a blank, the length is reported
// and not the blank.
TEST(TableCreator, ChecksTypedNames) {
  const std::vector<TCheckCase> cases = {
      {"Documents", "", "", ""},
      {"a(b)", "Table Name can not contain char \" ( )  \".", "Field Name can not contain char \" ( )  \".",
       "Index Name can not contain char \" ( )  \"."},
      {"my table", "Table Name can not contain char \"    \".", "Field Name can not contain char \"    \".",
       "Index Name can not contain char \"    \"."},
      {"$x-y.z'", "Table Name can not contain char \" ' $ . -  \".",
       "Field Name can not contain char \" ' $ . - "
       " \".",
       "Index Name can not contain char \" ' $ . -  \"."},
      // Quotes and brackets are refused nowhere: the helper quotes them.
      {"[x]\"", "", "", ""},
      {QString(128, 'n'), "", "", ""},
      {QString(129, 'n'), "", "Field Name length can not > 128.", "Index Name length can not > 128."},
      {QString(256, 'n') + " ", "Table Name length can not > 255.", "Field Name length can not > 128.",
       "Index Name length can not > 128."},
  };
  TMsSqlTableCreator creator;
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.Name.left(20).toStdString());
    EXPECT_EQ(creator.CheckTableName(c.Name), c.TableMessage);
    EXPECT_EQ(creator.CheckFieldName(c.Name), c.FieldMessage);
    EXPECT_EQ(creator.CheckIndexName(c.Name), c.IndexMessage);
  }
}

TEST(TableCreator, OffersTheSqlServerTypesAndModes) {
  TMsSqlTableCreator creator;
  // 29 types, from bigint to xml.
  EXPECT_EQ(creator.DataTypes().size(), 29);
  EXPECT_EQ(creator.DataTypes().first(), "bigint");
  EXPECT_EQ(creator.DataTypes().last(), "xml");
  EXPECT_TRUE(creator.DataTypes().contains("decimal(18, 2)"));
  EXPECT_EQ(creator.DefaultFieldType(), "nvarchar(255)");
  EXPECT_EQ(creator.FieldTypeModes(), QStringList({"nvarchar(255)", "nvarchar(max)"}));
  struct TLob {
    const char* Type;
    bool Lob;
  };
  for (const TLob& t : {TLob{"varchar(max)", true}, TLob{"NVARCHAR(MAX)", true}, TLob{"Image", true},
                        TLob{"varbinary(50)", false}, TLob{"int", false}, TLob{"nvarchar(255)", false}}) {
    // The LOB check ignores case, since NVARCHAR(MAX) and Image count while varbinary(50) does
    // not.
    EXPECT_EQ(creator.IsLobType(t.Type), t.Lob) << t.Type;
  }
  EXPECT_TRUE(creator.SupportsAutoIncrement() && creator.SupportsDefaultValue() && creator.SupportsNotNull() &&
              creator.SupportsIndexes());
}

class TableCreatorSettings : public ::testing::Test {
protected:
  // The configured default type is a static setting seen by every creator, so it is cleared after
  // each test to keep it out of later ones.
  void TearDown() override { TDBImportSettings::DefaultFieldType.clear(); }
};

TEST_F(TableCreatorSettings, TheConfiguredDefaultTypeReplacesTheBuiltInOneButNotItsMode) {
  TDBImportSettings::DefaultFieldType = "varchar(100)";
  // The factory chooses the creator by the server name "Sql Server".
  auto creator = TDBObjectFactory::CreateTableCreator("Sql Server");
  EXPECT_EQ(creator->DefaultFieldType(), "varchar(100)");
  EXPECT_EQ(creator->FieldTypeModes(), QStringList({"nvarchar(255)", "nvarchar(max)"}));
  TTableInfo info = Describe("dbo", "T", {{"A", ""}});
  creator->Build(info);
  // CreateSql holds only the create table statement and has no final CRLF, unlike GetSql in the
  // tests above.
  EXPECT_EQ(creator->CreateSql(), "create table [dbo].[T] (\r\n[A] varchar(100)\r\n)");
}

TEST(FieldKindTypeMap, MapsTheNeutralKindsToSqlServerTypes) {
  const TFieldKindTypeMap map;
  const std::pair<const char*, const char*> kinds[] = {
      {"integer", "int"},           {"largeint", "bigint"},      {"bytes", "binary"},
      {"boolean", "bit"},           {"string", "varchar(255)"},  {"date", "datetime"},
      {"blob", "varbinary(MAX)"},   {"memo", "varchar(MAX)"},    {"widestring", "nvarchar(255)"},
      {"guid", "uniqueidentifier"}, {"unknown", "varchar(255)"}, {"nothing", ""}};
  // The "unknown" kind maps to varchar(255), while "nothing" gives an empty type.
  for (const auto& [kind, type] : kinds) EXPECT_EQ(map.MsSqlType(kind), type) << kind;
}

// The statements run on the server as they are built.
class TableCreatorOnServer : public LiveServerTest {};

// Needs a live server through LiveServerTest. The blank in "UX Code" is removed, so the dictionary
// reads the index back as UXCode. Code is not null because it is alone in a unique index, while
// Name stays nullable despite its default.
TEST_F(TableCreatorOnServer, CreatesTheTableItsKeyAndItsIndexes) {
  auto connection = Connect();
  auto executor = TDBObjectFactory::CreateSqlExecutor(connection.get());
  auto creator = TDBObjectFactory::CreateTableCreator("Sql Server");
  // ExecuteSql runs through this executor, so it is set before the statements are built and run.
  creator->SetSqlExecutor(executor.get());
  TTableInfo info = Describe("dbo", "Created Docs",
                             {{"ID", "int", "", false, true, true},
                              {"Name", "nvarchar(100)", "x"},
                              {"Code", "varchar(20)"},
                              {"Data", "varbinary(MAX)", ""}},
                             {{"IX_Name", "Name", false}, {"UX Code", "Code", true}});
  creator->SetTableInfo(&info);
  creator->Build(info);
  ASSERT_TRUE(creator->ExecuteSql(creator->GetSql()));

  auto dictionary = TDBObjectFactory::CreateDictionary(connection.get());
  auto read = dictionary->GetTableInfo("dbo", "Created Docs");
  EXPECT_EQ(read->FieldNames, QStringList({"ID", "Name", "Code", "Data"}));
  EXPECT_TRUE(read->PrimaryKeys.Value("ID"));
  EXPECT_TRUE(read->AutoIncrements.Value("ID"));
  EXPECT_TRUE(read->NotNulls.Value("Code"));
  EXPECT_FALSE(read->NotNulls.Value("Name"));
  EXPECT_EQ(read->IndexColumns.Value("IX_Name"), "Name");
  EXPECT_EQ(read->IndexTypes.Value("UXCode"), "UNIQUE");
  EXPECT_EQ(read->FieldTypes.Value("Data"), "varbinary(MAX)");

  // A second run fails with the server's message and raises it.
  EXPECT_THROW(creator->ExecuteSql(creator->GetSql()), std::exception);
}
