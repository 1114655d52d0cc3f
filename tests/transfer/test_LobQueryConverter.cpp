// The row loop the exporter and the merger share, against the test server:
// the statement is counted for the total, each row is handed over with its
// LOB field, and a row that fails is counted and described by its serial
// while the rows after it still come.

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "db/UDAQuery.h"
#include "transfer/ULobQueryConverter.h"

#include <functional>
#include <stdexcept>

namespace {

// Reads the LOB column "data" of the statement; rows whose id the test
// names fail with a standard error that is not one of ours.
class TRowReader : public TLobQueryConverter {
public:
  using TLobQueryConverter::TLobQueryConverter;

  QString Statement;
  QList<int> FailingIds;
  int BrokenId = 0;          // the row whose failure leaves nothing trustworthy
  QList<QByteArray> Values;  // LOB values of the rows that did not fail
  QList<int> Serials;        // serials handed to ConvertCurrentRow
  bool LobFieldAfterClose = true;

  QString GetStatement() override { return Statement; }

protected:
  void Prepare() override {
    OpenRows();
    LobDataField = &DataQuery()->FieldByName(QStringLiteral("data"));
  }
  void ConvertCurrentRow() override {
    Serials << GetRecordNo();
    const int id = DataQuery()->FieldByName(QStringLiteral("id")).AsInteger();
    if (id == BrokenId) throw ERunBroken(QStringLiteral("output broken"));
    if (FailingIds.contains(id)) throw std::runtime_error("row refused");
    Values << LobDataField->AsBytes();
  }
  void Close() override {
    TLobQueryConverter::Close();
    LobFieldAfterClose = LobDataField != nullptr;
  }
};

class LobQueryConverter : public TransferTest {
protected:
  QString CreateTable(int rows) {
    const QString table = UniqueName(QStringLiteral("Qcv"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int, data varbinary(max) NULL)").arg(table));
    for (int id = 1; id <= rows; ++id)
      InsertRow(table, QStringLiteral("id, data"), QString::number(id), QByteArray(id * 1000, char('a' + id)));
    return table;
  }
};

TEST_F(LobQueryConverter, RowsCountedLoopedAndFailuresDescribedBySerial) {
  const QString table = CreateTable(5);
  const struct {
    const char* Name;
    QString Statement;
    QList<int> Failing;
    std::int32_t Total;  // -1: the server cannot count the statement
  } cases[] = {
      {"countable, no failures", QStringLiteral("select id, data from dbo.%1 where id <= 3").arg(table), {}, 3},
      {"countable, two failures", QStringLiteral("select id, data from dbo.%1").arg(table), {2, 5}, 5},
      {"ordered, so not countable", QStringLiteral("select id, data from dbo.%1 order by id").arg(table), {1}, -1},
      {"no rows", QStringLiteral("select id, data from dbo.%1 where id > 9").arg(table), {}, 0},
  };
  for (const auto& c : cases) {
    TRowReader reader(Conn.get(), &Dict);
    reader.Statement = c.Statement;
    reader.FailingIds = c.Failing;
    QStringList errors;
    reader.Status()->OnError = [&](TConvertStatus* s) { errors << s->LastError; };
    ASSERT_TRUE(reader.Convert()) << c.Name;

    const int rows = c.Total < 0 ? 5 : c.Total;
    QList<int> serials;
    for (int n = 1; n <= rows; ++n) serials << n;
    EXPECT_EQ(reader.Serials, serials) << c.Name;
    EXPECT_EQ(reader.Status()->Total, c.Total) << c.Name;
    EXPECT_EQ(reader.Status()->ErrorCount, c.Failing.size()) << c.Name;
    EXPECT_EQ(reader.Status()->Converted, rows - c.Failing.size()) << c.Name;
    QStringList expectedErrors;
    QList<QByteArray> expectedValues;
    for (int id = 1; id <= rows; ++id) {
      if (c.Failing.contains(id))
        expectedErrors << QStringLiteral("Serial: %1\r\nrow refused").arg(id);
      else
        expectedValues << QByteArray(id * 1000, char('a' + id));
    }
    EXPECT_EQ(errors, expectedErrors) << c.Name;
    EXPECT_EQ(reader.Values, expectedValues) << c.Name;
    EXPECT_FALSE(reader.LobFieldAfterClose) << c.Name;
    EXPECT_FALSE(reader.DataQuery()->Active()) << c.Name;
  }
}

// A row that breaks the output ends the run: no later row is converted and
// the error reaches the caller instead of being counted as one failed row.
TEST_F(LobQueryConverter, ABrokenOutputEndsTheRun) {
  const QString table = CreateTable(5);
  TRowReader reader(Conn.get(), &Dict);
  reader.Statement = QStringLiteral("select id, data from dbo.%1").arg(table);
  reader.FailingIds = {1};
  reader.BrokenId = 3;
  try {
    reader.Convert();
    ADD_FAILURE() << "the run went on after a broken output";
  } catch (const ERunBroken& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("output broken"));
  }
  EXPECT_EQ(reader.Serials, QList<int>({1, 2, 3}));
  EXPECT_EQ(reader.Status()->ErrorCount, 1);
  EXPECT_FALSE(reader.DataQuery()->Active());
}

}  // namespace
