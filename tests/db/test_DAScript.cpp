#include "DbTestSupport.h"
#include "db/UDAScript.h"
#include "db/UUniSqlExecutor.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;

struct SplitCase {
  const char* Script;
  QStringList Batches;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << QString::fromUtf8(c.Script).toStdString(); }

class ScriptSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplit, SplitsAtLinesHoldingOnlyGo) {
  EXPECT_EQ(TDAScript::SplitBatches(QString::fromUtf8(GetParam().Script)), GetParam().Batches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSplit,
    ::testing::Values(SplitCase{"select 1\nGO\nselect 2", {"select 1", "select 2"}},
                      SplitCase{"select 1\r\n  go  \r\nselect 2\r\nGo\r\n", {"select 1", "select 2"}},
                      SplitCase{"a\nb\nGO\n\nGO\nc", {"a\nb", "c"}},
                      SplitCase{"select 'GO'\nGOTO x\nGO;\ngo 5\nlogo", {"select 'GO'\nGOTO x\nGO;\ngo 5\nlogo"}},
                      SplitCase{"  \nGO\n", {}}));

class DAScript : public LiveServerTest {
protected:
  void SetUp() override {
    Conn = Connect();
    Conn->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.S"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.S (n int)"));
  }
  QString Rows() { return Scalar(*Conn, QStringLiteral("select count(*) from dbo.S")); }
  std::unique_ptr<TDAConnection> Conn;
};

const QString FailingSecondBatch = QStringLiteral(
    "insert into dbo.S values (1)\ninsert into dbo.S values (2)\nGO\n"
    "insert into dbo.Missing values (3)\nGO\n"
    "insert into dbo.S values (4)\n");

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

TEST_F(DAScript, ErrorEventDecidesWhetherTheRunGoesOn) {
  QStringList failedBatches;
  TDAScript script(Conn.get());
  script.SetSQL(FailingSecondBatch);
  script.SetOnError([&](TDAScript&, const EDatabaseError&, const QString& batch, TErrorAction& action) {
    failedBatches << batch;
    action = TErrorAction::eaContinue;
  });
  EXPECT_TRUE(script.Execute());
  EXPECT_EQ(failedBatches, QStringList{QStringLiteral("insert into dbo.Missing values (3)")});
  EXPECT_EQ(Rows(), QStringLiteral("3"));

  script.SetOnError(
      [](TDAScript&, const EDatabaseError&, const QString&, TErrorAction& action) { action = TErrorAction::eaAbort; });
  EXPECT_FALSE(script.Execute());
  EXPECT_EQ(Rows(), QStringLiteral("5"));  // the first batch ran again, the last did not
}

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
