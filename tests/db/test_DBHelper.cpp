/*
 * Tests the TDBHelper family, which turns schema, table and column names into SQL text. Pure-text
 * tests check the SQL Server helper's quoting, qualification, upsert, TOP and parameter texts. Two
 * local subclasses expose the base class's defaults and its error for a missing date function.
 * Live-server tests then run the generated texts to show they reach the named objects and return
 * the expected rows. The last group checks the statements that read large values and append to
 * them piece by piece, with the keys bound as parameters.
 */
#include "DbTestSupport.h"
#include "db/UMsSqlDBHelper.h"

#include "base/UException.h"

#include <gtest/gtest.h>

namespace {

// A dialect that claims to need a date function without providing one.
class TDateNeedingHelper : public TDBHelper {
public:
  // The name that the missing-function error quotes.
  QString ClassName() const override { return QStringLiteral("TDateNeedingHelper"); }
  // Returns an empty upsert text; no test here reads it.
  QString GetUpsertSql(const QString&, const QString&, const QString&, const QStringList&,
                       const QStringList&) const override {
    return {};
  }
  bool NeedsStringToDateFunction() const override { return true; }
};

// Same class, but it denies needing the date function, so the base defaults can be read without
// the error.
class TPlainHelper : public TDateNeedingHelper {
public:
  bool NeedsStringToDateFunction() const override { return false; }
};

}  // namespace

// One qualification case: schema and name as given, and the expected qualified text.
struct QuoteCase {
  QString Schema;
  QString Name;
  QString Qualified;
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
  *os << '"' << c.Schema.toStdString() << "\" + \"" << c.Name.toStdString() << '"';
}

class MsSqlQualifiedName : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(MsSqlQualifiedName, QuotesAndQualifies) {
  TMsSqlDBHelper h;
  EXPECT_EQ(h.GetQualifiedName(GetParam().Schema, GetParam().Name), GetParam().Qualified);
}

// Schema and name are trimmed before quoting, and a blank or whitespace-only schema counts as
// none. A name already in brackets is kept as it is. Inside a new bracket pair a "]" is doubled
// while a "[" is left alone, so "x[1]" becomes "[x[1]]]".
INSTANTIATE_TEST_SUITE_P(Cases, MsSqlQualifiedName,
                         ::testing::Values(QuoteCase{"dbo", "Files", "[dbo].[Files]"},
                                           QuoteCase{"", "Files", "[Files]"}, QuoteCase{"  dbo ", " T ", "[dbo].[T]"},
                                           QuoteCase{"dbo", "[My Table]", "[dbo].[My Table]"},
                                           QuoteCase{"\t", "a]b", "[a]]b]"},
                                           QuoteCase{"dbo", "x[1]", "[dbo].[x[1]]]"}));

TEST(MsSqlDBHelper, QuoteNameKeepsQuotedNamesAndEscapesOthers) {
  TMsSqlDBHelper h;
  EXPECT_EQ(h.QuoteName(QStringLiteral("[My Table]")), QStringLiteral("[My Table]"));
  EXPECT_EQ(h.QuoteName(QStringLiteral("[dbo].[T]")), QStringLiteral("[dbo].[T]"));
  // "[a]]b]" is already a complete bracketed name, so it is kept rather than escaped a second
  // time.
  EXPECT_EQ(h.QuoteName(QStringLiteral("[a]]b]")), QStringLiteral("[a]]b]"));
  // A "]" would otherwise close the identifier and let the rest become SQL.
  EXPECT_EQ(h.QuoteName(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
  EXPECT_EQ(h.QuoteName(QStringLiteral("x]; drop table t; --")), QStringLiteral("[x]]; drop table t; --]"));
  EXPECT_EQ(h.QuoteName(QStringLiteral("x[1]")), QStringLiteral("[x[1]]]"));
  // "[open" has no closing bracket, so it is quoted as a plain name with its "[" kept.
  EXPECT_EQ(h.QuoteName(QStringLiteral("[open")), QStringLiteral("[[open]"));
  // Each single quote is doubled, as inside a string literal.
  EXPECT_EQ(h.EscapeQuotes(QStringLiteral("O'Brien's")), QStringLiteral("O''Brien''s"));
}

TEST(MsSqlDBHelper, UpsertInsertsOrUpdatesByKey) {
  TMsSqlDBHelper h;
  // The key "id" is matched against the fields without regard to case. It finds "ID", and that
  // field's value ":ID" is used in both where clauses. Lines are joined with CRLF, and the insert
  // and update are indented with a tab.
  const QString sql = h.GetUpsertSql(QStringLiteral("dbo"), QStringLiteral("Files"), QStringLiteral("id"),
                                     {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Data")},
                                     {QStringLiteral(":ID"), QStringLiteral(":Name"), QStringLiteral(":Data")});
  EXPECT_EQ(sql, QStringLiteral("if not exists (select 1 from [dbo].[Files] where [id]=:ID)\r\n"
                                "\tinsert into [dbo].[Files] ([ID],[Name],[Data]) values (:ID,:Name,:Data)\r\n"
                                "else\r\n"
                                "\tupdate [dbo].[Files] set [ID]=:ID,[Name]=:Name,[Data]=:Data where [id]=:ID"));
}

TEST(MsSqlDBHelper, UpsertWithOnlyTheKeyUpdatesTheKeyAlone) {
  TMsSqlDBHelper h;
  // An empty schema leaves the table unqualified, and the key is both set and tested in the
  // update.
  const QString sql =
      h.GetUpsertSql({}, QStringLiteral("T"), QStringLiteral("K"), {QStringLiteral("K")}, {QStringLiteral(":K")});
  EXPECT_TRUE(sql.endsWith(QStringLiteral("\tupdate [T] set [K]=:K where [K]=:K")));
}

// The key's value expression is taken from the matching field, so a key that is not among the
// fields raises Exception.
TEST(MsSqlDBHelper, UpsertWithAKeyOutsideTheFieldsFails) {
  TMsSqlDBHelper h;
  EXPECT_THROW(h.GetUpsertSql(QStringLiteral("dbo"), QStringLiteral("T"), QStringLiteral("Missing"),
                              {QStringLiteral("A")}, {QStringLiteral(":A")}),
               Exception);
}

// Only the first "select", in any case, is replaced by a lower-case "select top N", and the rest
// is kept. A leading comment is dropped, and "reselected" inside it is not taken for the keyword.
// A statement without select comes back unchanged.
TEST(MsSqlDBHelper, TopSqlPutsTopAfterTheFirstSelectKeyword) {
  TMsSqlDBHelper h;
  const struct {
    const char* Sql;
    int Rows;
    const char* Expected;
  } cases[] = {
      {"select * from t", 100, "select top 100 * from t"},
      {"SELECT * FROM t", 5, "select top 5 * FROM t"},  // the rest of the statement is kept
      {"/* x */ select a from t", 1, "select top 1 a from t"},
      {"/* reselected */ Select a from t", 2, "select top 2 a from t"},
      {"update t set a = 1", 3, "update t set a = 1"},  // nothing to cut
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.GetTopSql(QString::fromLatin1(c.Sql), c.Rows), QString::fromLatin1(c.Expected)) << c.Sql;
}

// Parameters are wrapped in convert to the column's type. SQL Server needs no string-to-date
// function, so it returns an empty name without raising.
TEST(MsSqlDBHelper, SlotResults) {
  TMsSqlDBHelper h;
  EXPECT_EQ(h.GetParamExpression(QStringLiteral("p"), QStringLiteral("int")), QStringLiteral("convert(int,:p)"));
  EXPECT_EQ(h.GetUpdateParamExpression(QStringLiteral("p"), QStringLiteral("varbinary(max)")),
            QStringLiteral("convert(varbinary(max),:p)"));
  EXPECT_FALSE(h.NeedsStringToDateFunction());
  EXPECT_EQ(h.GetStringToDateFunction(), QString());
  EXPECT_EQ(h.GetClobTypeNames(), QStringLiteral("[N]TEXT, [N]VARCHAR(MAX)"));
  EXPECT_EQ(h.GetClobColumnType(), QStringLiteral("NVARCHAR(MAX)"));
}

TEST(DBHelper, GenericAnswers) {
  // The base defaults, seen through TPlainHelper: no quoting, a bare dot between trimmed schema
  // and name, plain parameters, TOP left out, and CLOB as the large-text type.
  TPlainHelper h;
  EXPECT_EQ(h.QuoteName(QStringLiteral("a b")), QStringLiteral("a b"));
  EXPECT_EQ(h.GetQualifiedName(QStringLiteral(" s "), QStringLiteral("t")), QStringLiteral("s.t"));
  EXPECT_EQ(h.GetParamExpression(QStringLiteral("p"), QStringLiteral("int")), QStringLiteral(":p"));
  EXPECT_EQ(h.GetTopSql(QStringLiteral("select 1"), 3), QStringLiteral("select 1"));
  EXPECT_EQ(h.GetClobColumnType(), QStringLiteral("CLOB"));
  EXPECT_EQ(h.GetStringToDateFunction(), QString());
}

// The base class raises when a helper says it needs the date function but does not supply one, and
// the message is built from ClassName().
TEST(DBHelper, MissingDateFunctionNamesTheClass) {
  TDateNeedingHelper h;
  try {
    h.GetStringToDateFunction();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Class: TDateNeedingHelper Should implement GetStringToDateFunction"));
  }
}

// ------------------------------------------------------------ the generated text on the server

class MsSqlDBHelperOnServer : public LiveServerTest {
protected:
  void SetUp() override { Conn = Connect(); }

  // Rows of a one-column result, as text.
  QStringList Column(const QString& sql) {
    QStringList values;
    TDAQuery q(Conn.get());
    q.SetParamCheck(false);
    q.SetSQL(sql);
    // Reads every row until Eof and collects column 0 of each.
    for (q.Open(); !q.Eof(); q.Next()) values << q.AsString(0);
    return values;
  }

  std::unique_ptr<TDAConnection> Conn;
  TMsSqlDBHelper Helper;
};

// Awkward names quoted and qualified by the helper create, fill and read the
// very table and column they name: the catalog holds the names unchanged.
TEST_F(MsSqlDBHelperOnServer, QualifiedNamesReachTheNamedObjects) {
  // The empty schema resolves to the default schema, and " dbo " and " Trimmed " are trimmed
  // before quoting. So every case lands in dbo, under the trimmed table name.
  const struct {
    const char* Schema;
    const char* Table;
    const char* Column;
  } cases[] = {
      {"dbo", "a]b", "c]]d"},
      {"dbo", "O'Brien", "it's"},
      {"dbo", "with blank", "two  blanks"},
      {"", "x]; drop table t; --", "[y"},
      {" dbo ", " Trimmed ", "z"},
  };
  // dbo.t with one row is the table that the statement inside the fourth name would drop. Its
  // count at the end shows that this text stayed part of a name.
  Conn->ExecSQL(QStringLiteral("create table dbo.t (n int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.t values (1)"));
  for (const auto& c : cases) {
    const QString schema = QString::fromLatin1(c.Schema);
    const QString table = QString::fromLatin1(c.Table);
    const QString column = QString::fromLatin1(c.Column);
    const QString qualified = Helper.GetQualifiedName(schema, table);
    const QString quotedColumn = Helper.QuoteName(column);
    SCOPED_TRACE(qualified.toStdString());
    // Creates, fills and reads each table only through the helper's quoted texts.
    Conn->ExecSQL(QStringLiteral("create table ") + qualified + QStringLiteral(" (") + quotedColumn +
                  QStringLiteral(" int)"));
    Conn->ExecSQL(QStringLiteral("insert into ") + qualified + QStringLiteral(" (") + quotedColumn +
                  QStringLiteral(") values (7)"));
    EXPECT_EQ(Column(QStringLiteral("select ") + quotedColumn + QStringLiteral(" from ") + qualified),
              QStringList{"7"});
    // Looks up the column in the catalog by the trimmed table name, bound as a parameter, so the
    // stored column name can be compared with the one asked for.
    TDAQuery catalog(Conn.get());
    catalog.SetSQL(
        QStringLiteral("select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA = 'dbo' and "
                       "TABLE_NAME = :table"));
    catalog.ParamByName(QStringLiteral("table")).SetAsString(TDBHelper::TrimName(table));
    catalog.Open();
    ASSERT_FALSE(catalog.Eof());
    EXPECT_EQ(catalog.AsString(0), column);
    catalog.Close();
    // Each table is dropped at the end of its case, so the next case starts without it.
    Conn->ExecSQL(QStringLiteral("drop table ") + qualified);
  }
  // The statement hidden in a name did not run.
  EXPECT_EQ(Column(QStringLiteral("select count(*) from dbo.t")), QStringList{"1"});
}

// The upsert inserts a missing key and updates a present one, with the
// values as parameters and awkward column names quoted.
TEST_F(MsSqlDBHelperOnServer, UpsertInsertsThenUpdates) {
  // The key column's real name is "Key] Id", and the upsert asks for "key] id", so the key is
  // found among the fields without regard to case.
  Conn->ExecSQL(
      QStringLiteral("create table dbo.[Up sert] ([Key]] Id] int not null primary key, [O'Name] "
                     "nvarchar(50), [Data] varbinary(max))"));
  const QStringList fields = {QStringLiteral("Key] Id"), QStringLiteral("O'Name"), QStringLiteral("Data")};
  // The key's value comes from GetParamExpression as convert(int,:k), while name and data are bare
  // parameters.
  const QString sql =
      Helper.GetUpsertSql(QStringLiteral("dbo"), QStringLiteral("Up sert"), QStringLiteral("key] id"), fields,
                          {Helper.GetParamExpression(QStringLiteral("k"), QStringLiteral("int")), QStringLiteral(":n"),
                           QStringLiteral(":d")});
  const struct {
    int Key;
    const char* Name;
    const char* Data;
  } steps[] = {{1, "first", "\x01"}, {2, "second", "\x02\x02"}, {1, "changed", "\x03\x03\x03"}};
  for (const auto& step : steps) {
    TDAQuery upsert(Conn.get());
    upsert.SetSQL(sql);
    upsert.ParamByName(QStringLiteral("k")).SetAsInteger(step.Key);
    upsert.ParamByName(QStringLiteral("n")).SetAsString(QString::fromLatin1(step.Name));
    upsert.ParamByName(QStringLiteral("d")).SetAsBytes(QByteArray(step.Data));
    upsert.Execute();
  }
  TDAQuery rows(Conn.get());
  rows.SetSQL(QStringLiteral("select [Key]] Id], [O'Name], [Data] from dbo.[Up sert] order by 1"));
  QStringList seen;
  for (rows.Open(); !rows.Eof(); rows.Next())
    seen << rows.AsString(0) + QLatin1Char(' ') + rows.AsString(1) + QLatin1Char(' ') +
                QString::number(rows.AsBytes(2).size());
  EXPECT_EQ(seen, QStringList({"1 changed 3", "2 second 2"}));
}

// TOP keeps the first rows of the statement's own order.
TEST_F(MsSqlDBHelperOnServer, TopSqlReturnsTheFirstRows) {
  // Five rows, 1 to 5. The cases cover a descending order, a filter, a row count above the total
  // (all 5 come back) and TOP 0 (none).
  Conn->ExecSQL(QStringLiteral("create table dbo.Top5 (n int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.Top5 values (1), (2), (3), (4), (5)"));
  const struct {
    const char* Sql;
    int Rows;
    QStringList Expected;
  } cases[] = {
      {"select n from dbo.Top5 order by n desc", 2, {"5", "4"}},
      {"select n from dbo.Top5 where n > 1 order by n", 3, {"2", "3", "4"}},
      {"select n from dbo.Top5 order by n", 10, {"1", "2", "3", "4", "5"}},
      {"select n from dbo.Top5 order by n", 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Column(Helper.GetTopSql(QString::fromLatin1(c.Sql), c.Rows)), c.Expected) << c.Sql << " " << c.Rows;
}

namespace {

// The statements of values by key in pieces: names quoted (a "]" doubled),
// key values and places as parameters; every piece is substring() of the
// column itself, so it keeps the column's type (xml through the text it
// converts to), and appends only for the (max) types.
struct PieceSqlCase {
  const char* Type;
  const char* Piece;
  const char* Append;  // empty: the type takes no appends
};

class MsSqlPieceSql : public ::testing::TestWithParam<PieceSqlCase> {};

// Each key, in order, becomes "[name] = :kN" joined by "and", where N is its index. The column
// "b]c" is quoted as [b]]c] in both statements.
TEST_P(MsSqlPieceSql, QuotesNamesAndBindsKeys) {
  const TMsSqlDBHelper h;
  const QStringList keys{QStringLiteral("id"), QStringLiteral("odd]key")};
  const QString type = QString::fromUtf8(GetParam().Type);
  EXPECT_EQ(
      h.GetLobPieceSql(QStringLiteral("dbo"), QStringLiteral("T x"), QStringLiteral("b]c"), type, keys),
      QString::fromUtf8(GetParam().Piece) + QStringLiteral(" from [dbo].[T x] where [id] = :k0 and [odd]]key] = :k1"));
  const QString append = QString::fromUtf8(GetParam().Append);
  EXPECT_EQ(h.GetLobAppendSql(QStringLiteral("dbo"), QStringLiteral("T x"), QStringLiteral("b]c"), type, keys),
            append.isEmpty() ? QString() : append + QStringLiteral(" where [id] = :k0 and [odd]]key] = :k1"));
}

// Only varbinary, varchar and nvarchar, matched in any case, get an append statement. It uses
// .write with a null offset, which appends at the end of the value. image, text, ntext and xml
// return an empty text, and each test is named after its type.
INSTANTIATE_TEST_SUITE_P(
    Types, MsSqlPieceSql,
    ::testing::Values(PieceSqlCase{"varbinary", "select substring([b]]c], :pos, :len)",
                                   "update [dbo].[T x] set [b]]c].write(:piece, null, null)"},
                      PieceSqlCase{"image", "select substring([b]]c], :pos, :len)", ""},
                      PieceSqlCase{"varchar", "select substring([b]]c], :pos, :len)",
                                   "update [dbo].[T x] set [b]]c].write(:piece, null, null)"},
                      PieceSqlCase{"NVARCHAR", "select substring([b]]c], :pos, :len)",
                                   "update [dbo].[T x] set [b]]c].write(:piece, null, null)"},
                      PieceSqlCase{"text", "select substring([b]]c], :pos, :len)", ""},
                      PieceSqlCase{"ntext", "select substring([b]]c], :pos, :len)", ""},
                      PieceSqlCase{"xml", "select substring(cast([b]]c] as nvarchar(max)), :pos, :len)", ""}),
    [](const auto& info) { return std::string(info.param.Type); });

// A read limit of 0 gives the int maximum, which means no limit. With no key columns every
// statement is empty, rather than a statement with no where clause.
TEST(MsSqlPieceSql, ValueNullCheckReadLimitAndNoKey) {
  const TMsSqlDBHelper h;
  EXPECT_EQ(h.GetLobValueSql(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("v"), {QStringLiteral("k")}),
            QStringLiteral("select [v] from [s].[t] where [k] = :k0"));
  EXPECT_EQ(h.GetLobIsNullSql(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("v"), {QStringLiteral("k")}),
            QStringLiteral("select case when [v] is null then 1 else 0 end from [s].[t] where [k] = :k0"));
  EXPECT_EQ(h.GetReadLimitSql(1000), QStringLiteral("set textsize 1000"));
  EXPECT_EQ(h.GetReadLimitSql(0), QStringLiteral("set textsize 2147483647"));
  EXPECT_TRUE(
      h.GetLobPieceSql(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("v"), QStringLiteral("image"), {})
          .isEmpty());
  EXPECT_TRUE(h.GetLobValueSql(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("v"), {}).isEmpty());
  EXPECT_TRUE(h.GetLobIsNullSql(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("v"), {}).isEmpty());
}

}  // namespace
