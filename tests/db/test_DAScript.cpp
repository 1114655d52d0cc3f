/*
 * Tests how script text is cut into batches and how those batches run. SplitBatches splits at
 * lines holding only GO, which may carry a repeat count, and the parameterized cases compare both
 * the batch texts and the counts. The live-server tests run scripts through TDAScript against a
 * dbo.S table that SetUp creates again before each test. They check that the first failure stops
 * the run, that the OnError callback chooses whether to continue or abort, which result LastResult
 * keeps, and that a bad GO count raises before any batch runs. The last test drives
 * TUniSqlExecutor directly over the same connection.
 */
#include "DbTestSupport.h"
#include "db/UDAScript.h"
#include "db/UUniSqlExecutor.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

// One splitting case: the script text, the expected batch texts in order, and their repeat counts.
struct SplitCase {
  const char* Script;
  QStringList Batches;
  QList<int> Repeats = {};  // each 1 when empty
};

// Lets gtest show a failing case as its script text instead of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << QString::fromUtf8(c.Script).toStdString(); }

class ScriptSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplit, SplitsAtLinesHoldingOnlyGo) {
  const SplitCase& c = GetParam();
  QStringList texts;
  QList<int> repeats;
  // Each batch adds its Text and its Repeat in order, so both lists line up index by index with
  // the expected ones.
  for (const TScriptBatch& b : TDAScript::SplitBatches(QString::fromUtf8(c.Script))) {
    texts << b.Text;
    repeats << b.Repeat;
  }
  EXPECT_EQ(texts, c.Batches);
  // An empty Repeats means every batch runs once. For example, two expected batches are compared
  // against {1, 1}.
  EXPECT_EQ(repeats, c.Repeats.isEmpty() ? QList<int>(c.Batches.size(), 1) : c.Repeats);
}

// GO matches in any case and may have blanks around it. An empty batch between two GO lines is
// dropped, so "a\nb", a blank line and "c" give two batches. GO inside a longer line, or followed
// by ";", does not split. A script of blanks only yields no batch. The line break before a GO line
// is not part of the batch, while a final batch keeps its trailing one.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptSplit,
                         ::testing::Values(SplitCase{"select 1\nGO\nselect 2", {"select 1", "select 2"}},
                                           SplitCase{"select 1\r\n  go  \r\nselect 2\r\nGo\r\n",
                                                     {"select 1", "select 2"}},
                                           SplitCase{"a\nb\nGO\n\nGO\nc", {"a\nb", "c"}},
                                           SplitCase{"select 'GO'\nGOTO x\nGO;\nselect 1 GO\nlogo",
                                                     {"select 'GO'\nGOTO x\nGO;\nselect 1 GO\nlogo"}},
                                           SplitCase{"  \nGO\n", {}},
                                           // A count repeats the batch before it; a comment may follow.
                                           SplitCase{"a\nGO 2\nb\n  go 3 -- thrice\nc", {"a", "b", "c"}, {2, 3, 1}},
                                           // GO inside a string or a comment is text of the batch.
                                           SplitCase{"select 'a\nGO\nb'\nGO\nc", {"select 'a\nGO\nb'", "c"}},
                                           SplitCase{"/*\nGO\n*/ a\n-- GO\nb\nGO", {"/*\nGO\n*/ a\n-- GO\nb"}},
                                           // Batches keep their text as written, line breaks and all.
                                           SplitCase{"a\r\nb\r\nGO\r\nc\r\n", {"a\r\nb", "c\r\n"}}));

// A count of 0 is rejected, and so is one past the int maximum. In both scripts the bad GO is the
// fourth line, and the message names it. The int maximum itself, 2147483647, is accepted as the
// Repeat.
TEST(ScriptSplitCount, ACountOutOfRangeNamesItsLine) {
  for (const char* script : {"a\nGO\nb\nGO 0\nc", "a\nGO\nb\nGO 2147483648"}) {
    SCOPED_TRACE(script);
    try {
      TDAScript::SplitBatches(QString::fromUtf8(script));
      // Reached only if SplitBatches returned without raising for an out-of-range count.
      FAIL() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.Message().toStdString(), HasSubstr("Line 4"));
      EXPECT_THAT(e.Message().toStdString(), HasSubstr("GO"));
    }
  }
  EXPECT_EQ(TDAScript::SplitBatches(QStringLiteral("a\nGO 2147483647")).first().Repeat, 2147483647);
}

// Each test gets its own connection and an empty dbo.S, dropped and created again in SetUp, so
// Rows counts only what that test inserted.
class DAScript : public LiveServerTest {
protected:
  void SetUp() override {
    Conn = Connect();
    Conn->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.S"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.S (n int)"));
  }
  // Row count of dbo.S as text, read with Scalar on the fixture's connection.
  QString Rows() { return Scalar(*Conn, QStringLiteral("select count(*) from dbo.S")); }
  std::unique_ptr<TDAConnection> Conn;
};

// Three batches: two inserts, then an insert into a table that does not exist, then one more
// insert. The middle batch fails on the server.
const QString FailingSecondBatch = QStringLiteral(
    "insert into dbo.S values (1)\ninsert into dbo.S values (2)\nGO\n"
    "insert into dbo.Missing values (3)\nGO\n"
    "insert into dbo.S values (4)\n");

// With no error handler the failure propagates out of Execute. Only the first batch counts as
// executed, and its two rows remain.
TEST_F(DAScript, FirstFailureStopsAndEarlierBatchesStayApplied) {
  TDAScript script(Conn.get());
  script.SetSQL(FailingSecondBatch);
  try {
    script.Execute();
    FAIL() << "a failing batch did not raise";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("Missing"));
  }
  EXPECT_EQ(script.ExecutedBatches(), 1);
  EXPECT_EQ(Rows(), QStringLiteral("2"));
}

// First run: the handler sets eaContinue, so batches 1 and 3 apply, giving 2 + 1 = 3 rows, and
// Execute returns true. Second run on the same table: eaAbort stops at the failing batch after the
// first batch adds 2 more rows, giving 5. Execute then returns false instead of raising.
TEST_F(DAScript, ErrorEventDecidesWhetherTheRunGoesOn) {
  QStringList failedBatches;
  TDAScript script(Conn.get());
  script.SetSQL(FailingSecondBatch);
  script.SetOnError([&](TDAScript&, const EDatabaseError&, const QString& batch, TErrorAction& action) {
    failedBatches << batch;
    action = TErrorAction::eaContinue;
  });
  EXPECT_TRUE(script.Execute());
  // The handler receives the batch text without the GO line or the line break before it.
  EXPECT_EQ(failedBatches, QStringList{QStringLiteral("insert into dbo.Missing values (3)")});
  EXPECT_EQ(Rows(), QStringLiteral("3"));

  script.SetOnError(
      [](TDAScript&, const EDatabaseError&, const QString&, TErrorAction& action) { action = TErrorAction::eaAbort; });
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(Rows(), QStringLiteral("5"));  // the first batch ran again, the last did not
}

// Batch 1 returns one result and batch 2 returns two, while batch 3 returns none. LastResult holds
// the second result of batch 2, so the later row-less batch does not clear it. By then dbo.S holds
// the single row 7, so twice is 14.
TEST_F(DAScript, KeepsRowsOfTheLastRowReturningStatement) {
  TDAScript script(Conn.get());
  script.SetSQL(
      QStringLiteral("insert into dbo.S values (7);\nselect 1 as first\nGO\n"
                     "select n, 'x' as tag from dbo.S\nselect n * 2 as twice, 'y' as tag from dbo.S\nGO\n"
                     "insert into dbo.S values (8)\n"));
  script.Execute();
  const TDARowSet& rows = script.LastResult();
  EXPECT_EQ(rows.FieldNames, (QStringList{QStringLiteral("twice"), QStringLiteral("tag")}));
  ASSERT_EQ(rows.Rows.size(), 1);
  EXPECT_EQ(rows.Rows[0][0].toLongLong(), 14);
  EXPECT_EQ(rows.Rows[0][1].toString(), QStringLiteral("y"));
}

// GO 3 runs the first insert three times. Everything after it forms one batch, because the comment
// and the string hide their GO lines. That gives 3 + 1 = 4 executed batches and 4 rows.
TEST_F(DAScript, GoCountRepeatsItsBatchAndGoInStringsOrCommentsSplitsNothing) {
  TDAScript script(Conn.get());
  script.SetSQL(
      QStringLiteral("insert into dbo.S values (1)\nGO 3\n-- GO 5\ninsert into dbo.S values (2)\n/*\nGO\n*/\n"
                     "select 'a\nGO\nb' as s\n"));
  EXPECT_TRUE(script.Execute());
  EXPECT_EQ(script.ExecutedBatches(), 4);
  EXPECT_EQ(Rows(), QStringLiteral("4"));
  ASSERT_EQ(script.LastResult().Rows.size(), 1);
  EXPECT_EQ(script.LastResult().Rows[0][0].toString(), QStringLiteral("a\nGO\nb"));
}

TEST_F(DAScript, ABadGoCountStopsTheScriptBeforeAnythingRuns) {
  TDAScript script(Conn.get());
  script.SetSQL(QStringLiteral("insert into dbo.S values (1)\nGO\ninsert into dbo.S values (2)\nGO 0\n"));
  EXPECT_THROW(script.Execute(), EDatabaseError);
  EXPECT_EQ(script.ExecutedBatches(), 0);
  EXPECT_EQ(Rows(), QStringLiteral("0"));
}

// The second Execute sends both statements in one call. The insert before the failing one stays
// applied, leaving 2 rows, and Succeeded turns false after the raise.
TEST_F(DAScript, ExecutorRaisesTheServersMessageAndKeepsEarlierStatements) {
  TUniSqlExecutor executor;
  executor.SetConnection(Conn.get());
  EXPECT_TRUE(executor.Execute(QStringLiteral("insert into dbo.S values (1)")));
  EXPECT_TRUE(executor.Succeeded());
  try {
    executor.Execute(QStringLiteral("insert into dbo.S values (2)\ninsert into dbo.NotThere values (3)"));
    FAIL() << "the failing statement did not raise";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("NotThere"));
    EXPECT_EQ(e.Message(), e.DriverMessage());  // the server's message, nothing added
  }
  EXPECT_FALSE(executor.Succeeded());
  EXPECT_EQ(Rows(), QStringLiteral("2"));
}
