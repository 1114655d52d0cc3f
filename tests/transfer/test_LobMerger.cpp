// The LOB merger against the test server: the merged file's layout, NULL
// values, the filter rules, failing rows and a run that fails (the older
// file stays whole).

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "transfer/ULobMerger.h"

#include <QFile>

namespace {

// Fixture for the merger tests: each test builds its own table, writes the merged file to Out
// inside the test directory and collects reported row errors in Errors.
class LobMerger : public TransferTest {
protected:
  // UniqueName keeps each test's table apart; data takes the given LOB type and is nullable, and
  // the nullable int column n is what the non-LOB test merges.
  QString CreateTable(const QString& lobType = QStringLiteral("varchar(max)")) {
    const QString table = UniqueName(QStringLiteral("Mrg"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int, data %2 NULL, n int NULL)").arg(table, lobType));
    return table;
  }

  // Points the merger at the table's data column and Out; OnError appends each row's LastError, so
  // tests can check messages in the order they were reported.
  void Setup(TLobMerger& merger, const QString& table, const QString& where = {}) {
    merger.SetDictionary(&Dict);
    merger.SetSchema(QStringLiteral("dbo"));
    merger.SetTable(table);
    merger.SetWhere(where);
    merger.SetLobField(QStringLiteral("data"));
    merger.SetFileName(Out);
    merger.Status()->OnError = [this](TConvertStatus* s) { Errors << s->LastError; };
  }

  void SetUp() override {
    TransferTest::SetUp();
    Out = Path(QStringLiteral("merged.txt"));
  }

  QString Out;
  QStringList Errors;
};

// Worked example: "A" becomes "A\r\n", the NULL row writes nothing, "B\r\n" still gets its own
// CRLF, giving "B\r\n\r\n", and the empty value writes just "\r\n"; the NULL row still counts
// among the 4 converted.
TEST_F(LobMerger, ValuesFollowedByCrLfAndNullsLeftOut) {
  const QString table = CreateTable();
  InsertRow(table, QStringLiteral("id, data"), QStringLiteral("1"), "A", TFieldType::ftMemo);
  InsertRow(table, QStringLiteral("id, data"), QStringLiteral("2"), QByteArray(), TFieldType::ftMemo);
  InsertRow(table, QStringLiteral("id, data"), QStringLiteral("3"), "B\r\n", TFieldType::ftMemo);
  InsertRow(table, QStringLiteral("id, data"), QStringLiteral("4"), "", TFieldType::ftMemo);
  TLobMerger merger(Conn.get());
  // The condition plus order by fixes the row order the expected bytes rely on.
  Setup(merger, table, QStringLiteral("id < 10 order by id"));
  ASSERT_TRUE(merger.Convert());
  EXPECT_EQ(lobdata::ReadFile(Out), QByteArray("A\r\nB\r\n\r\n\r\n"));
  EXPECT_EQ(merger.Status()->Converted, 4);
  EXPECT_EQ(merger.Status()->ErrorCount, 0);
}

// A value of 3 MiB plus one byte, followed by one holding NUL and 0xff, must come through byte for
// byte, each still followed by CRLF.
TEST_F(LobMerger, BinaryValuesAreCopiedExactly) {
  const QString table = CreateTable(QStringLiteral("varbinary(max)"));
  const QByteArray big = lobdata::Binary(3 * 1024 * 1024 + 1);
  InsertRow(table, QStringLiteral("id, data"), QStringLiteral("1"), big);
  // The explicit length 2 is needed because the literal starts with a NUL.
  InsertRow(table, QStringLiteral("id, data"), QStringLiteral("2"), QByteArray("\0\xff", 2));
  TLobMerger merger(Conn.get());
  Setup(merger, table, QStringLiteral("where id > 0 order by id"));
  ASSERT_TRUE(merger.Convert());
  EXPECT_TRUE(lobdata::ReadFile(Out) == big + QByteArray("\r\n\0\xff\r\n", 6));
}

// With no rows the file is still created, and the older content is replaced by zero bytes.
TEST_F(LobMerger, EmptyResultReplacesAnExistingFileWithAnEmptyOne) {
  const QString table = CreateTable();
  lobdata::WriteFile(Out, "old content");
  TLobMerger merger(Conn.get());
  Setup(merger, table);
  ASSERT_TRUE(merger.Convert());
  EXPECT_TRUE(QFile::exists(Out));
  EXPECT_EQ(lobdata::ReadFile(Out).size(), 0);
  EXPECT_EQ(merger.Status()->Total, 0);
}

// GetStatement only builds SQL, so the table Notes need not exist.
TEST_F(LobMerger, FilterRules) {
  TLobMerger merger(Conn.get());
  Setup(merger, QStringLiteral("Notes"));
  const QString base = QStringLiteral("select [data] from [dbo].[Notes]");
  merger.SetWhere(QStringLiteral("where id < 10"));
  // A filter with or without a leading where yields the same statement.
  EXPECT_EQ(merger.GetStatement(), base + QStringLiteral(" where id < 10"));
  merger.SetWhere(QStringLiteral("id < 10"));
  EXPECT_EQ(merger.GetStatement(), base + QStringLiteral(" where id < 10"));
  merger.SetWhere(QStringLiteral(" \r\nWHERE id < 10\r\nand n = 1"));
  // A where after leading whitespace, in any case, is kept; the filter is appended after one
  // space, so the leading space becomes two.
  EXPECT_EQ(merger.GetStatement(), base + QStringLiteral("  \r\nWHERE id < 10\r\nand n = 1"));
  merger.SetWhere(QStringLiteral("limit 5"));  // unlike the exporter
  // Only order by escapes the where prefix; limit is treated as a condition.
  EXPECT_EQ(merger.GetStatement(), base + QStringLiteral(" where limit 5"));
  merger.SetWhere(QStringLiteral("Order By id"));
  EXPECT_EQ(merger.GetStatement(), base + QStringLiteral(" Order By id"));
  merger.SetWhere(QStringLiteral("\t "));
  // A filter of only whitespace leaves the bare select.
  EXPECT_EQ(merger.GetStatement(), base);
}

// Merging the int column n: rows 1 and 3 each fail with their serial, the NULL row 2 is skipped
// silently, and Convert still returns true with an empty file.
TEST_F(LobMerger, NonLobColumnFailsEachNonNullRowAndTheRestIsMerged) {
  const QString table = CreateTable();
  Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (id, n) values (1, 5), (2, NULL), (3, 7)").arg(table));
  TLobMerger merger(Conn.get());
  Setup(merger, table, QStringLiteral("order by id"));
  // Replaces the filter given to Setup.
  merger.SetWhere(QStringLiteral("1=1 order by id"));
  merger.SetLobField(QStringLiteral("n"));
  ASSERT_TRUE(merger.Convert());
  EXPECT_EQ(merger.Status()->ErrorCount, 2);
  ASSERT_EQ(Errors.size(), 2);
  EXPECT_EQ(Errors[0], QStringLiteral("Serial: 1\r\nInvalid class typecast"));
  EXPECT_EQ(Errors[1], QStringLiteral("Serial: 3\r\nInvalid class typecast"));
  EXPECT_EQ(lobdata::ReadFile(Out).size(), 0);
}

// A run that breaks off leaves the older merged file as it was and no
// temporary file.
class BreakingMerger : public TLobMerger {
public:
  using TLobMerger::TLobMerger;

protected:
  // Breaks off once the second row has been fetched, after 100000 bytes of row 1 could already be
  // written.
  void Next() override {
    TLobMerger::Next();
    if (RecNo == 2) throw Exception(QStringLiteral("the run breaks off"));
  }
};

TEST_F(LobMerger, FailedRunKeepsTheOlderFile) {
  const QString table = CreateTable();
  for (int id = 1; id <= 3; ++id)
    InsertRow(table, QStringLiteral("id, data"), QString::number(id), QByteArray(100000, char('a' + id)),
              TFieldType::ftMemo);
  lobdata::WriteFile(Out, "older merge");
  BreakingMerger merger(Conn.get());
  Setup(merger, table, QStringLiteral("1=1 order by id"));
  // The failure leaves Convert as an exception rather than through OnError.
  EXPECT_THROW(merger.Convert(), Exception);
  EXPECT_EQ(lobdata::ReadFile(Out), QByteArray("older merge"));
  // Only merged.txt remains, so no temporary file is left behind.
  EXPECT_EQ(Files(Dir.path()), QStringList({"merged.txt"}));

  // A column that does not exist also makes Convert throw, and the older file again stays as it
  // was.
  TLobMerger missing(Conn.get());
  Setup(missing, table);
  missing.SetLobField(QStringLiteral("nosuchcolumn"));
  EXPECT_THROW(missing.Convert(), Exception);
  EXPECT_EQ(lobdata::ReadFile(Out), QByteArray("older merge"));
}

}  // namespace
