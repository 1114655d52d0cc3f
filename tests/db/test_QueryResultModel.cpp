/*
 * Tests TQueryResultModel against a live server, covering block-wise reading of a large ordered
 * result, dropping a block still being read when the result is cleared, reading to the end, the
 * LOB cell role and how binary columns display. The suite setup builds dbo.Big once, and each test
 * takes a fresh connection. Open hands a query opened on that connection to the model through
 * SetQuery, and WaitForFetch must come before rowCount is read. A count on dbo.Digits that still
 * returns 10 on the same connection shows the model's result no longer holds the session.
 */
#include "DbTestSupport.h"
#include "db/UDAScript.h"
#include "db/UQueryResultModel.h"

#include <memory>

class QueryResultModel : public LiveServerTest {
protected:
  // Runs once per suite; the application object is ensured before anything else, because the tests
  // pump Qt events with processEvents.
  static void SetUpTestSuite() {
    EnsureCoreApplication();
    LiveServerTest::SetUpTestSuite();
    auto c = Connect();
    // 1,000,000 rows from six cross-joined digit tables.
    c->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Digits"));
    c->ExecSQL(QStringLiteral("CREATE TABLE dbo.Digits (d int)"));
    c->ExecSQL(QStringLiteral("INSERT INTO dbo.Digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)"));
    c->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Big"));
    c->ExecSQL(QStringLiteral("CREATE TABLE dbo.Big (n int, name varchar(20))"));
    // Each digit table supplies one decimal place, so n covers 0 to 999999 exactly once. For
    // example, a=9, b=0, c=1 and all others 0 give n = 9 + 0 + 100 = 109.
    c->ExecSQL(
        QStringLiteral("INSERT INTO dbo.Big SELECT a.d + 10*b.d + 100*c.d + 1000*e.d + 10000*f.d + 100000*g.d, 'row' "
                       "FROM dbo.Digits a CROSS JOIN dbo.Digits b CROSS JOIN dbo.Digits c CROSS JOIN dbo.Digits e "
                       "CROSS JOIN dbo.Digits f CROSS JOIN dbo.Digits g"));
  }

  // A new connection per test, so no test starts with a result left open by an earlier one.
  void SetUp() override { Conn = Connect(); }

  // The query borrows Conn, so it must not outlive it; the model owning it is local to the test
  // body and is destroyed before the fixture's Conn.
  std::unique_ptr<TDAQuery> Open(const QString& sql) {
    auto q = std::make_unique<TDAQuery>(Conn.get());
    q->SetSQL(sql);
    q->Open();
    return q;
  }

  std::unique_ptr<TDAConnection> Conn;
};

// Block size 100: SetQuery loads 100 rows, fetchMore adds 100 in the background, and FetchNow adds
// 100 synchronously, for 300 in all.
TEST_F(QueryResultModel, MillionRowTableShowsOneBlockAndGrowsOnlyWhenAsked) {
  ASSERT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.Big")), QStringLiteral("1000000"));
  TQueryResultModel model;
  model.SetBlockSize(100);
  model.SetQuery(Open(QStringLiteral("select n, name from dbo.Big order by n")));
  model.WaitForFetch();
  EXPECT_EQ(model.rowCount(), 100);
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("n"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
  // The order by n makes row 99 hold n = 99.
  EXPECT_EQ(model.data(model.index(99, 0)).toLongLong(), 99);
  EXPECT_TRUE(model.canFetchMore());
  model.fetchMore();
  // The block is read off this thread: no second read starts meanwhile.
  EXPECT_TRUE(model.Fetching());
  EXPECT_FALSE(model.canFetchMore());
  // Ignored while a read runs; had it queued a block, the count after WaitForFetch and FetchNow
  // would be 400 rather than 300.
  model.fetchMore();
  model.WaitForFetch();
  EXPECT_FALSE(model.Fetching());
  // Reads one block on the calling thread and returns true because rows came: 200 + 100 = 300.
  EXPECT_TRUE(model.FetchNow());
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.data(model.index(299, 0)).toLongLong(), 299);
  EXPECT_EQ(model.data(model.index(299, 1)).toString(), QStringLiteral("row"));
  EXPECT_TRUE(model.canFetchMore());
  // The result still holds the connection; Clear gives it back.
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.canFetchMore());
  // Succeeds only if Clear has released the session that the open result held.
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.Digits")), QStringLiteral("10"));
}

// A block being read when the result goes is dropped, never added to the
// next result, and the session is free again.
TEST_F(QueryResultModel, ClearWhileABlockIsReadDropsIt) {
  TQueryResultModel model;
  // A block of 5000 rows keeps the background read running long enough for Clear to arrive during
  // it.
  model.SetBlockSize(5000);
  model.SetQuery(Open(QStringLiteral("select n, name from dbo.Big order by n")));
  model.WaitForFetch();
  ASSERT_EQ(model.rowCount(), 5000);
  int blocks = 0;
  // Counts delivered blocks; a count of zero shows the dropped block never reached the model.
  QObject::connect(&model, &TQueryResultModel::BlockFetched, [&](int) { ++blocks; });
  model.fetchMore();
  ASSERT_TRUE(model.Fetching());
  model.Clear();
  EXPECT_FALSE(model.Fetching());
  // Lets any queued signal from the abandoned read arrive before the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(blocks, 0);
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.Digits")), QStringLiteral("10"));
}

// Each case reads a result of known size and counts the fetchMore calls needed after the first
// block.
TEST_F(QueryResultModel, ReadsToTheEndInBlocksAndFreesTheConnection) {
  struct Case {
    int Rows;
    int Block;
    // Expected calls after SetQuery's first block. For 450 rows in blocks of 200, two calls give
    // 400 and then 450 with the end found. For 10 rows in blocks of 3, three calls give 6, 9 and
    // 10.
    int Fetches;  // fetchMore calls until canFetchMore is false
  };
  // A block that reads the last row also finds the end: 400 rows in blocks
  // of 200 need no third, empty block.
  for (const Case& c : {Case{450, 200, 2}, Case{400, 200, 1}, Case{0, 200, 0}, Case{10, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.Rows << " rows in blocks of " << c.Block);
    TQueryResultModel model;
    model.SetBlockSize(c.Block);
    // Because n runs from 0 upward without gaps, n < Rows selects exactly Rows rows, and 0 selects
    // none.
    model.SetQuery(Open(QStringLiteral("select n from dbo.Big where n < %1 order by n").arg(c.Rows)));
    model.WaitForFetch();
    int fetches = 0;
    // The 1000 cap ends the loop if canFetchMore never turns false, so the test fails instead of
    // hanging.
    while (model.canFetchMore() && fetches < 1000) {
      model.fetchMore();
      model.WaitForFetch();
      ++fetches;
    }
    EXPECT_EQ(fetches, c.Fetches);
    EXPECT_EQ(model.rowCount(), c.Rows);
    if (c.Rows > 0) {
      EXPECT_EQ(model.data(model.index(c.Rows - 1, 0)).toLongLong(), c.Rows - 1);
    }
    // At the end the connection takes another statement while the rows stay.
    EXPECT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.Digits")), QStringLiteral("10"));
    EXPECT_EQ(model.rowCount(), c.Rows);
  }
}

// Recreates dbo.L for each test with a NULL row, an empty row and a filled row across six LOB
// types, followed by an ordinary column.
class QueryResultModelLobs : public QueryResultModel {
protected:
  void SetUp() override {
    QueryResultModel::SetUp();
    Conn->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.L"));
    Conn->ExecSQL(
        QStringLiteral("CREATE TABLE dbo.L (id int, im image, tx text, nt ntext, vb varbinary(max), vc varchar(max), "
                       "nv nvarchar(max), after_lobs varchar(10))"));
    Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.L VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL, 'null')"));
    Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.L VALUES (2, 0x, '', N'', 0x, '', N'', 'empty')"));
    Conn->ExecSQL(
        QStringLiteral("INSERT INTO dbo.L VALUES (3, 0x0102, 'memo', N'wide', 0x03, 'memo2', N'wide2', 'full')"));
  }
  static constexpr const char* Select = "select id, im, tx, nt, vb, vc, nv, after_lobs from dbo.L order by id";
  // What each row (NULL, empty, a value) shows in columns im .. nv.
  static constexpr TLobCell E = TLobCell::Empty, L = TLobCell::Lob, M = TLobCell::Memo;
  // Indexed by row, then by column minus one. NULL and empty both show Empty. In the filled row,
  // text and varchar(max) show Memo and the other four show Lob.
  const QList<QList<TLobCell>> Expected = {
      {E, E, E, E, E, E},
      {E, E, E, E, E, E},
      {L, M, L, L, M, L},
  };

  // Shared by the open-query and script-result tests, so both sources must produce the same cells.
  void ExpectIcons(const TQueryResultModel& model) {
    ASSERT_EQ(model.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
      for (int c = 1; c <= 6; ++c) {
        SCOPED_TRACE(testing::Message() << "row " << r << " column " << model.FieldNames().value(c).toStdString());
        const QModelIndex index = model.index(r, c);
        EXPECT_EQ(index.data(TQueryResultModel::LobCellRole).value<TLobCell>(), Expected[r][c - 1]);
        // The value itself is never in the model.
        EXPECT_FALSE(index.data(Qt::DisplayRole).isValid());
        EXPECT_FALSE(index.data(Qt::EditRole).isValid());
      }
    // The column to the right of the LOBs is read although the LOBs were passed.
    EXPECT_EQ(model.index(2, 7).data().toString(), QStringLiteral("full"));
    // An ordinary column has no LobCellRole value at all, not even Empty.
    EXPECT_FALSE(model.index(0, 7).data(TQueryResultModel::LobCellRole).isValid());
  }
};

// The open-query path: the first block comes from the background read, so WaitForFetch comes
// first.
TEST_F(QueryResultModelLobs, LobCellsHoldTheirIconIndexFromAnOpenQuery) {
  TQueryResultModel model;
  model.SetQuery(Open(QString::fromLatin1(Select)));
  model.WaitForFetch();
  ExpectIcons(model);
}

// The script's first batch returns x, but LastResult is the last batch's rows, so the model must
// show dbo.L. No WaitForFetch is needed because SetRowSet takes rows already read.
TEST_F(QueryResultModelLobs, LobCellsHoldTheirIconIndexFromAScriptResult) {
  TDAScript script(Conn.get());
  script.SetSQL(QStringLiteral("select 1 as x\nGO\n") + QString::fromLatin1(Select));
  script.Execute();
  TQueryResultModel model;
  model.SetRowSet(script.LastResult());
  ExpectIcons(model);
}

// The rule is consulted only for non-empty cells, so the empty row stays Empty whatever it
// returns.
TEST_F(QueryResultModelLobs, TheGivenLobCellRuleDecidesNonEmptyCells) {
  TQueryResultModel model;
  model.SetLobCellRule([](TFieldType t) { return t == TFieldType::ftWideMemo ? TLobCell::Memo : TLobCell::Lob; });
  model.SetQuery(Open(QString::fromLatin1(Select)));
  model.WaitForFetch();
  // Only nt (ntext) and nv (nvarchar(max)) come through as ftWideMemo, so those two become Memo.
  const QList<TLobCell> cells = {L, L, M, L, L, M};
  for (int c = 1; c <= 6; ++c) {
    EXPECT_EQ(model.index(2, c).data(TQueryResultModel::LobCellRole).value<TLobCell>(), cells[c - 1]) << c;
    EXPECT_EQ(model.index(1, c).data(TQueryResultModel::LobCellRole).value<TLobCell>(), TLobCell::Empty) << c;
  }
}

// Binary values display as uppercase hex with a 0x prefix, so the mixed-case 0xDEADbeef shows as
// 0xDEADBEEF. An empty varbinary shows "0x", and NULL shows an invalid QVariant.
TEST_F(QueryResultModel, BytesShowAsHexAndNoCellIsEditable) {
  Conn->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.B"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.B (id int, fb binary(3), vb varbinary(8), s varchar(10))"));
  Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.B VALUES (1, 0x0AFF01, 0xDEADbeef, 'abc')"));
  Conn->ExecSQL(QStringLiteral("INSERT INTO dbo.B VALUES (2, NULL, 0x, NULL)"));
  TQueryResultModel model;
  model.SetQuery(Open(QStringLiteral("select id, fb, vb, s from dbo.B order by id")));
  model.WaitForFetch();
  ASSERT_EQ(model.rowCount(), 2);
  struct Cell {
    int Row, Column;
    QVariant Display;
  };
  for (const Cell& c : {Cell{0, 1, QStringLiteral("0x0AFF01")}, Cell{0, 2, QStringLiteral("0xDEADBEEF")},
                        Cell{0, 3, QStringLiteral("abc")}, Cell{1, 1, QVariant()}, Cell{1, 2, QStringLiteral("0x")},
                        Cell{1, 3, QVariant()}}) {
    const QModelIndex index = model.index(c.Row, c.Column);
    EXPECT_EQ(index.data(), c.Display) << c.Row << "," << c.Column;
    EXPECT_FALSE(model.flags(index).testFlag(Qt::ItemIsEditable)) << c.Row << "," << c.Column;
    // Refused in every cell, including text and NULL cells.
    EXPECT_FALSE(model.setData(index, QStringLiteral("00"))) << c.Row << "," << c.Column;
  }
  // EditRole yields the raw bytes rather than the hex text.
  EXPECT_EQ(model.index(0, 1).data(Qt::EditRole).toByteArray(), QByteArray::fromHex("0AFF01"));
  EXPECT_EQ(model.FieldType(1), TFieldType::ftBytes);
  EXPECT_EQ(model.FieldType(2), TFieldType::ftVarBytes);
}
