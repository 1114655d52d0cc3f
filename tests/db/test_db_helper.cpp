/*
 * Checks how the SQL Server dialect helper quotes identifiers, builds upsert and top-N SQL and
 * answers its fixed dialect queries, and how the base TDBHelper answers when a dialect overrides
 * only what it must. Quoting is table-driven through a parameterized suite, whose QuoteCase rows
 * PrintTo shows by their inputs when one fails. Two local helpers derive from TDBHelper: one
 * claims to need a date-conversion function but provides none, so the base GetStringToDateFunction
 * throws an Exception naming it through ClassName, and the other turns the claim off so the base
 * defaults can be read.
 */
#include "db/UMsSqlDBHelper.h"

#include "base/UException.h"

#include <gtest/gtest.h>

namespace {

// A dialect that claims to need a date function without providing one.
class TDateNeedingHelper : public TDBHelper {
public:
  // This is the text the base error message embeds; the last test expects it word for word.
  QString ClassName() const override { return QStringLiteral("TDateNeedingHelper"); }
  // Returns an empty string; no test here calls it on these helpers.
  QString GetUpsertSql(const QString&, const QString&, const QString&, const QStringList&,
                       const QStringList&) const override {
    return {};
  }
  // Claiming the function without overriding GetStringToDateFunction is what makes the base
  // implementation throw in MissingDateFunctionNamesTheClass.
  bool NeedsStringToDateFunction() const override { return true; }
};

// The same helper with the claim turned off, so GetStringToDateFunction returns an empty string
// instead of throwing.
class TPlainHelper : public TDateNeedingHelper {
public:
  bool NeedsStringToDateFunction() const override { return false; }
};

}  // namespace

// One quoting case: the schema and name passed to GetQualifiedName and the exact qualified text
// expected.
struct QuoteCase {
  QString Schema;
  QString Name;
  QString Qualified;
};

// gtest uses this overload to name a failing parameter; it prints only the two inputs.
void PrintTo(const QuoteCase& c, std::ostream* os) {
  *os << '"' << c.Schema.toStdString() << "\" + \"" << c.Name.toStdString() << '"';
}

class MsSqlQualifiedName : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(MsSqlQualifiedName, QuotesAndQualifies) {
  TMsSqlDBHelper h;
  EXPECT_EQ(h.GetQualifiedName(GetParam().Schema, GetParam().Name), GetParam().Qualified);
}

// Blanks around schema and name are trimmed, and an empty or blank schema drops the prefix and
// dot, so "\t" + "a]b" gives "[a]]b]"; a name already in brackets is kept, and a "]" inside a bare
// name is doubled, so "x[1]" becomes "[x[1]]]" while its "[" stays single.
INSTANTIATE_TEST_SUITE_P(Cases, MsSqlQualifiedName,
                         ::testing::Values(QuoteCase{"dbo", "Files", "[dbo].[Files]"},
                                           QuoteCase{"", "Files", "[Files]"}, QuoteCase{"  dbo ", " T ", "[dbo].[T]"},
                                           QuoteCase{"dbo", "[My Table]", "[dbo].[My Table]"},
                                           QuoteCase{"\t", "a]b", "[a]]b]"},
                                           QuoteCase{"dbo", "x[1]", "[dbo].[x[1]]]"}));

TEST(MsSqlDBHelper, QuoteNameKeepsQuotedNamesAndEscapesOthers) {
  TMsSqlDBHelper h;
  // A name that starts with "[" and ends with "]" passes through unchanged, even a dotted pair or
  // one holding a doubled "]]".
  EXPECT_EQ(h.QuoteName(QStringLiteral("[My Table]")), QStringLiteral("[My Table]"));
  EXPECT_EQ(h.QuoteName(QStringLiteral("[dbo].[T]")), QStringLiteral("[dbo].[T]"));
  EXPECT_EQ(h.QuoteName(QStringLiteral("[a]]b]")), QStringLiteral("[a]]b]"));
  // A "]" would otherwise close the identifier and let the rest become SQL.
  EXPECT_EQ(h.QuoteName(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
  // The whole text stays one identifier because its "]" is doubled before the closing bracket is
  // added.
  EXPECT_EQ(h.QuoteName(QStringLiteral("x]; drop table t; --")), QStringLiteral("[x]]; drop table t; --]"));
  EXPECT_EQ(h.QuoteName(QStringLiteral("x[1]")), QStringLiteral("[x[1]]]"));
  // Without a closing bracket the name counts as unquoted and is wrapped; a "[" inside needs no
  // escaping.
  EXPECT_EQ(h.QuoteName(QStringLiteral("[open")), QStringLiteral("[[open]"));
  EXPECT_EQ(h.QuoteTableName(QStringLiteral("t")), QStringLiteral("[t]"));
  EXPECT_EQ(h.QuoteFieldName(QStringLiteral("f")), QStringLiteral("[f]"));
  // String literals escape by doubling each single quote, the same rule as "]" in identifiers.
  EXPECT_EQ(h.EscapeQuotes(QStringLiteral("O'Brien's")), QStringLiteral("O''Brien''s"));
}

TEST(MsSqlDBHelper, UpsertInsertsOrUpdatesByKey) {
  TMsSqlDBHelper h;
  // The key is given as "id" while the field list holds "ID", yet the expected SQL binds it to
  // :ID, taken from the matching field's parameter.
  const QString sql = h.GetUpsertSql(QStringLiteral("dbo"), QStringLiteral("Files"), QStringLiteral("id"),
                                     {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Data")},
                                     {QStringLiteral(":ID"), QStringLiteral(":Name"), QStringLiteral(":Data")});
  // One if/else batch: probe for the key, then insert all fields or update all fields, the key
  // field included; lines are joined by CRLF and indented by a tab.
  EXPECT_EQ(sql, QStringLiteral("if not exists (select 1 from [dbo].[Files] where [id]=:ID)\r\n"
                                "\tinsert into [dbo].[Files] ([ID],[Name],[Data]) values (:ID,:Name,:Data)\r\n"
                                "else\r\n"
                                "\tupdate [dbo].[Files] set [ID]=:ID,[Name]=:Name,[Data]=:Data where [id]=:ID"));
}

TEST(MsSqlDBHelper, UpsertWithOnlyTheKeyUpdatesTheKeyAlone) {
  TMsSqlDBHelper h;
  // An empty schema leaves the table name unqualified, as in the parameterized cases.
  const QString sql =
      h.GetUpsertSql({}, QStringLiteral("T"), QStringLiteral("K"), {QStringLiteral("K")}, {QStringLiteral(":K")});
  EXPECT_TRUE(sql.endsWith(QStringLiteral("\tupdate [T] set [K]=:K where [K]=:K")));
}

TEST(MsSqlDBHelper, UpsertWithAKeyOutsideTheFieldsFails) {
  TMsSqlDBHelper h;
  // A key that names none of the fields has no parameter to bind, so building the SQL throws.
  EXPECT_THROW(h.GetUpsertSql(QStringLiteral("dbo"), QStringLiteral("T"), QStringLiteral("Missing"),
                              {QStringLiteral("A")}, {QStringLiteral(":A")}),
               Exception);
}

TEST(MsSqlDBHelper, TopSqlReplacesTheFirstLowerCaseSelect) {
  TMsSqlDBHelper h;
  // "select" becomes "select top N" and the rest of the statement follows unchanged.
  EXPECT_EQ(h.GetTopSql(QStringLiteral("select * from t"), 100), QStringLiteral("select top 100 * from t"));
  EXPECT_EQ(h.GetTopSql(QStringLiteral("SELECT * FROM t"), 5), QStringLiteral("select top 5"));
  // The search is on the text, so a leading comment doesn't hide the select.
  EXPECT_EQ(h.GetTopSql(QStringLiteral("/* x */ select a from t"), 1), QStringLiteral("select top 1 a from t"));
}

TEST(MsSqlDBHelper, SlotResults) {
  TMsSqlDBHelper h;
  // Parameters are wrapped in a convert to the given type, in both the insert and the update form.
  EXPECT_EQ(h.GetParamExpression(QStringLiteral("p"), QStringLiteral("int")), QStringLiteral("convert(int,:p)"));
  EXPECT_EQ(h.GetUpdateParamExpression(QStringLiteral("p"), QStringLiteral("varbinary(max)")),
            QStringLiteral("convert(varbinary(max),:p)"));
  // The dialect caps a batch at 100 rows where the base answers 1000.
  EXPECT_EQ(h.MaxBatchRows(), 100);
  EXPECT_FALSE(h.NeedsStringToDateFunction());
  EXPECT_EQ(h.GetStringToDateFunction(), QString());
  EXPECT_EQ(h.GetCurrentTimeSql(), QStringLiteral("select getdate()"));
  EXPECT_EQ(h.GetBlobTypeNames(), QStringLiteral("IMAGE, VARBINARY(MAX)"));
  EXPECT_EQ(h.GetClobTypeNames(), QStringLiteral("[N]TEXT, [N]VARCHAR(MAX)"));
  EXPECT_EQ(h.GetClobColumnType(), QStringLiteral("NVARCHAR(MAX)"));
}

TEST(DBHelper, GenericAnswers) {
  TPlainHelper h;
  // The base dialect quotes nothing and joins a trimmed schema to the name with a dot: " s " and
  // "t" give "s.t".
  EXPECT_EQ(h.QuoteName(QStringLiteral("a b")), QStringLiteral("a b"));
  EXPECT_EQ(h.GetQualifiedName(QStringLiteral(" s "), QStringLiteral("t")), QStringLiteral("s.t"));
  // The base uses the bare named parameter and leaves queries without a row limit.
  EXPECT_EQ(h.GetParamExpression(QStringLiteral("p"), QStringLiteral("int")), QStringLiteral(":p"));
  EXPECT_EQ(h.GetTopSql(QStringLiteral("select 1"), 3), QStringLiteral("select 1"));
  EXPECT_EQ(h.MaxBatchRows(), 1000);
  EXPECT_EQ(h.GetClobColumnType(), QStringLiteral("CLOB"));
  EXPECT_EQ(h.GetStringToDateFunction(), QString());
}

TEST(DBHelper, MissingDateFunctionNamesTheClass) {
  TDateNeedingHelper h;
  // try/catch instead of EXPECT_THROW so the message can be compared; FAIL marks the case failed
  // if nothing is thrown.
  try {
    h.GetStringToDateFunction();
    FAIL();
  } catch (const Exception& e) {
    // The message is built from ClassName, so the dialect missing the override is the one named.
    EXPECT_EQ(e.Message(), QStringLiteral("Class: TDateNeedingHelper Should implement GetStringToDateFunction"));
  }
}
