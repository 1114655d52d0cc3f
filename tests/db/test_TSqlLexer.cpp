/*
 * Table-driven tests for TTSqlLexer. Each LexCase pairs a source text with the tokens it should
 * give, written by Show as kind(text). The one parameterised test compares that list and also
 * checks that the tokens lie in order on the text with only blanks between them. The suites cover
 * comments, strings and quoted names, parameters and GO batch lines. Further tests check the verb
 * StatementVerb finds past comments, parentheses and WITH clauses, and what FirstSignificant
 * returns.
 */
#include "db/UTSqlLexer.h"

#include <gtest/gtest.h>

#include <QStringList>

// ------------------------------------------------------------ the tokens of a text

// A token as the table writes it: kind(text), a BatchEnd with its count, an
// unclosed string, name or comment with "..." after its kind.
QString Show(const TSqlToken& t) {
  // The kind's integer value indexes this array, so its order has to follow the order of
  // TSqlTokenKind.
  static const char* const names[] = {"word", "number", "string", "name", "param", "symbol", "comment", "go"};
  QString kind = QString::fromLatin1(names[int(t.Kind)]);
  // A batch end shows its repeat count after the kind, so "GO 3" gives go3(GO 3), and a count that
  // cannot be used gives go0.
  if (t.Kind == TSqlTokenKind::BatchEnd) kind += QString::number(t.Repeat);
  // Open marks a string, name or comment that reached the end of the text without its closing
  // mark.
  if (t.Open) kind += QStringLiteral("...");
  return kind + QLatin1Char('(') + t.Text + QLatin1Char(')');
}

struct LexCase {
  const char* Text;
  QStringList Tokens;
};

// Lets gtest print a failing parameter as its quoted source text instead of a dump of the struct.
void PrintTo(const LexCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class TSqlLexerTokens : public ::testing::TestWithParam<LexCase> {};

// Control characters count as blank as well as whitespace, matching the pasted-control-character
// case in which they separate words. An empty view is blank.
bool Blank(QStringView text) {
  for (QChar c : text)
    if (!c.isSpace() && c.category() != QChar::Other_Control) return false;
  return true;
}

TEST_P(TSqlLexerTokens, ReadsTheTextAsTheServerDoes) {
  const QString text = QString::fromUtf8(GetParam().Text);
  const QList<TSqlToken> tokens = TTSqlLexer::Tokens(text);
  QStringList shown;
  for (const TSqlToken& t : tokens) shown << Show(t);
  EXPECT_EQ(shown, GetParam().Tokens);
  // The tokens lie in order on the text, only blanks between them, and
  // cover what they say they are.
  qsizetype at = 0;
  for (const TSqlToken& t : tokens) {
    ASSERT_GE(t.Start, at);
    EXPECT_TRUE(Blank(text.mid(at, t.Start - at))) << text.mid(at, t.Start - at).toStdString();
    ASSERT_LE(t.End(), text.size());
    // Quoted names and parameters carry their content without the quoting, as name(a]b) from
    // [a]]b] and param(a) from :a show, so only the other kinds must match their source span.
    if (t.Kind != TSqlTokenKind::QuotedName && t.Kind != TSqlTokenKind::Parameter)
      EXPECT_EQ(text.mid(t.Start, t.Length), t.Text);
    at = t.End();
  }
  // Text after the last token must be blank as well, so every non-blank character lies inside some
  // token.
  EXPECT_TRUE(Blank(text.mid(at)));
}

INSTANTIATE_TEST_SUITE_P(Comments, TSqlLexerTokens,
                         ::testing::Values(LexCase{"-- a\nselect 1", {"comment(-- a)", "word(select)", "number(1)"}},
                                           LexCase{"a--b\nc", {"word(a)", "comment(--b)", "word(c)"}},
                                           LexCase{"a-b/c*d",
                                                   {"word(a)", "symbol(-)", "word(b)", "symbol(/)", "word(c)",
                                                    "symbol(*)", "word(d)"}},
                                           // Block comments nest; quotes inside them are text.
                                           LexCase{"/* a /* b */ c */ x", {"comment(/* a /* b */ c */)", "word(x)"}},
                                           LexCase{"/* it's */ x", {"comment(/* it's */)", "word(x)"}},
                                           LexCase{"/* a /* b */ x", {"comment...(/* a /* b */ x)"}},
                                           LexCase{"/*/ x */ y", {"comment(/*/ x */)", "word(y)"}}));

// Only a single N or n before a quote makes a prefixed string: "AN'c'" splits into the word AN and
// a plain string. The characters @, #, ## and $ start words.
INSTANTIATE_TEST_SUITE_P(
    StringsAndNames, TSqlLexerTokens,
    ::testing::Values(
        LexCase{"'it''s' x", {"string('it''s')", "word(x)"}},
        LexCase{"N'a' n'b' AN'c'", {"string(N'a')", "string(n'b')", "word(AN)", "string('c')"}},
        LexCase{"'-- no /* comment' x", {"string('-- no /* comment')", "word(x)"}},
        LexCase{"'open -- x", {"string...('open -- x)"}}, LexCase{"[a]]b] \"c\"\"d\"", {"name(a]b)", "name(c\"d)"}},
        LexCase{"[x -- y] \"/*\" [it's]", {"name(x -- y)", "name(/*)", "name(it's)"}},
        LexCase{"[open", {"name...(open)"}},
        LexCase{"1.5e3 0x1F @v #t ##g $a _b",
                {"number(1.5e3)", "number(0x1F)", "word(@v)", "word(#t)", "word(##g)", "word($a)", "word(_b)"}},
        LexCase{"dbo.[T x].c", {"word(dbo)", "symbol(.)", "name(T x)", "symbol(.)", "word(c)"}},
        // Pasted control characters separate words as blanks do.
        LexCase{"\x01select\x02x", {"word(select)", "word(x)"}}));

// A colon before a name character starts a parameter, while "::" stays a symbol. In "x:::a" the
// first two colons pair up and ":a" is a parameter. Colons inside strings, names and comments are
// left as text.
INSTANTIATE_TEST_SUITE_P(Parameters, TSqlLexerTokens,
                         ::testing::Values(LexCase{":a :b_1@#$", {"param(a)", "param(b_1@#$)"}},
                                           LexCase{"x=:Größe", {"word(x)", "symbol(=)", "param(Größe)"}},
                                           LexCase{"geography::Point",
                                                   {"word(geography)", "symbol(::)", "word(Point)"}},
                                           LexCase{"x:::a", {"word(x)", "symbol(::)", "param(a)"}},
                                           LexCase{"a : b:", {"word(a)", "symbol(:)", "word(b)", "symbol(:)"}},
                                           LexCase{"':a' [:b] \":c\" -- :d\n/* :e */ :f",
                                                   {"string(':a')", "name(:b)", "name(:c)", "comment(-- :d)",
                                                    "comment(/* :e */)", "param(f)"}}));

// A GO line holds GO alone, with optional blanks, a count and a line comment. Its token keeps a
// trailing "\r" but not the "\n". GO after a block comment on the same line is a word, but after a
// line comment ends the previous line it is a batch end.
INSTANTIATE_TEST_SUITE_P(
    BatchLines, TSqlLexerTokens,
    ::testing::Values(
        LexCase{"a\nGO\nb", {"word(a)", "go1(GO)", "word(b)"}},
        LexCase{"a\r\n  go  \r\nb", {"word(a)", "go1(go  \r)", "word(b)"}}, LexCase{"GO 3", {"go3(GO 3)"}},
        LexCase{"\tGo\t2\t-- twice\nx", {"go2(Go\t2\t-- twice)", "word(x)"}}, LexCase{"GO--x", {"go1(GO--x)"}},
        // A count the server cannot repeat by is still a GO line; the splitter refuses it.
        LexCase{"GO 0", {"go0(GO 0)"}}, LexCase{"GO 99999999999", {"go0(GO 99999999999)"}},
        // Not alone on its line, or more than a count after it: T-SQL.
        LexCase{"select 1 GO", {"word(select)", "number(1)", "word(GO)"}}, LexCase{"GO;", {"word(GO)", "symbol(;)"}},
        LexCase{"GOTO x", {"word(GOTO)", "word(x)"}}, LexCase{"GO 3x", {"word(GO)", "number(3x)"}},
        LexCase{"GO x", {"word(GO)", "word(x)"}}, LexCase{"GO /* c */", {"word(GO)", "comment(/* c */)"}},
        LexCase{"/* c */ GO", {"comment(/* c */)", "word(GO)"}},
        LexCase{"x /* c\n*/ GO", {"word(x)", "comment(/* c\n*/)", "word(GO)"}},
        LexCase{"--c\nGO", {"comment(--c)", "go1(GO)"}},
        // Inside a string or a comment it is text.
        LexCase{"'a\nGO\nb'", {"string('a\nGO\nb')"}}, LexCase{"/*\nGO\n*/", {"comment(/*\nGO\n*/)"}},
        LexCase{"[a\nGO\n]", {"name(a\nGO\n)"}}));

// ------------------------------------------------------------ what the first statement does

struct VerbCase {
  const char* Text;
  const char* Verb;  // "" for none
};

void PrintTo(const VerbCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class TSqlLexerVerb : public ::testing::TestWithParam<VerbCase> {};

// StatementVerb gives an index into the Significant token list, or a negative value when there is
// no verb, which the test turns into an empty string.
TEST_P(TSqlLexerVerb, LooksPastCommentsParenthesesAndWith) {
  const QList<TSqlToken> tokens = TTSqlLexer::Significant(QString::fromUtf8(GetParam().Text));
  const qsizetype verb = TTSqlLexer::StatementVerb(tokens);
  EXPECT_EQ(verb < 0 ? QString() : tokens[verb].Text, QString::fromUtf8(GetParam().Verb));
}

// The verb is found after several CTE definitions with column lists, bracketed names or
// XMLNAMESPACES. A bare parenthesised value, a string, only comments or empty text give no verb.
INSTANTIATE_TEST_SUITE_P(
    Cases, TSqlLexerVerb,
    ::testing::Values(VerbCase{"select 1", "select"}, VerbCase{"-- a\n/* b */ SELECT 1", "SELECT"},
                      VerbCase{"((select 1))", "select"}, VerbCase{"with a as (select 1 x) select x from a", "select"},
                      VerbCase{"with a (x, y) as (select 1, 2), [b c] as (select 3) insert into t select * from a",
                               "insert"},
                      VerbCase{"WITH XMLNAMESPACES ('urn:x' AS x), d AS (SELECT 1 n) DELETE FROM d", "DELETE"},
                      VerbCase{"exec sp_tables", "exec"}, VerbCase{"(1)", ""}, VerbCase{"'select'", ""},
                      VerbCase{"-- select", ""}, VerbCase{"", ""}));

// Start is measured in the original text, so it includes the comments skipped before the token.
// IsWord matches "select" against the upper-case SELECT.
TEST(TSqlLexer, FirstSignificantTokenSkipsCommentsOnly) {
  const QString text = QStringLiteral("-- documents\n/* about */\n  SELECT ID FROM dbo.Docs");
  const auto first = TTSqlLexer::FirstSignificant(text);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->IsWord("select"));
  EXPECT_EQ(first->Start, text.indexOf(QLatin1String("SELECT")));
  EXPECT_FALSE(TTSqlLexer::FirstSignificant(QStringLiteral("-- a\n/* b */")).has_value());
  EXPECT_FALSE(TTSqlLexer::FirstSignificant(QStringLiteral(" \n\t")).has_value());
}
