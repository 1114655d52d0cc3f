#include "DbTestSupport.h"
#include "LobTestData.h"
#include "db/UMsSqlDBHelper.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <stdexcept>

using ::testing::HasSubstr;

// ------------------------------------------------------------ parameters in the text

struct ScanCase {
  const char* Sql;
  const char* OdbcSql;
  QStringList Names;
  std::vector<int> Markers;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.Sql; }

class SqlParamScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SqlParamScan, ReplacesParametersByMarkers) {
  const ScanCase& c = GetParam();
  const TSqlParams parsed = ParseSqlParams(QString::fromUtf8(c.Sql));
  EXPECT_EQ(parsed.OdbcSql, QString::fromUtf8(c.OdbcSql));
  EXPECT_EQ(parsed.Names, c.Names);
  EXPECT_EQ(parsed.Markers, c.Markers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlParamScan,
    ::testing::Values(ScanCase{"", "", {}, {}}, ScanCase{"select 1", "select 1", {}, {}},
                      ScanCase{"select :a", "select ?", {"a"}, {0}},
                      // One parameter per name whatever its letter case; the first spelling stays.
                      ScanCase{"a=:Id or b=:x or c=:ID", "a=? or b=? or c=?", {"Id", "x"}, {0, 1, 0}},
                      ScanCase{":p,:q", "?,?", {"p", "q"}, {0, 1}}, ScanCase{"x=:a_1@#$y+1", "x=?+1", {"a_1@#$y"}, {0}},
                      ScanCase{"x=:Größe", "x=?", {"Größe"}, {0}},
                      // Literals and quoted names are copied whole, doubled closers included.
                      ScanCase{"':no' :yes", "':no' ?", {"yes"}, {0}},
                      ScanCase{"'it'':s' :a", "'it'':s' ?", {"a"}, {0}},
                      ScanCase{"[a]]:b] :c", "[a]]:b] ?", {"c"}, {0}}, ScanCase{"\"x:y\" :z", "\"x:y\" ?", {"z"}, {0}},
                      ScanCase{"\"a\"\":b\" :c", "\"a\"\":b\" ?", {"c"}, {0}}, ScanCase{"'open :a", "'open :a", {}, {}},
                      ScanCase{"[open :a", "[open :a", {}, {}},
                      // Comments: "--" to the end of the line, "/* */" to its end.
                      ScanCase{"-- :c\n:d", "-- :c\n?", {"d"}, {0}}, ScanCase{":a -- :c", "? -- :c", {"a"}, {0}},
                      ScanCase{"/* :d */ :e", "/* :d */ ?", {"e"}, {0}}, ScanCase{"/* :d", "/* :d", {}, {}},
                      ScanCase{"a - :b / :c", "a - ? / ?", {"b", "c"}, {0, 1}},
                      // "::" is the scope operator; a third colon starts a parameter.
                      ScanCase{"geography::Point(1,2)", "geography::Point(1,2)", {}, {}},
                      ScanCase{"x:::a", "x::?", {"a"}, {0}},
                      // A colon without a name character after it is text.
                      ScanCase{"a : b, x:", "a : b, x:", {}, {}}, ScanCase{"x=:-1", "x=:-1", {}, {}},
                      // Block comments nest as the server reads them; N'' is one literal.
                      ScanCase{"/* a /* b */ :c */ :d", "/* a /* b */ :c */ ?", {"d"}, {0}},
                      ScanCase{"N':a' :b", "N':a' ?", {"b"}, {0}},
                      // A GO line is copied; the name is the same one in both batches.
                      ScanCase{"select :a\r\nGO 2\r\nselect :A", "select ?\r\nGO 2\r\nselect ?", {"a"}, {0, 0}}));

TEST(DAQueryParams, FindsNamedParametersOutsideLiteralsAndComments) {
  TDAQuery q;
  q.SetSQL(
      QStringLiteral("select ':no', [a:b], \"x:y\" -- :c\n/* :d */ from t where a=:A and b = :b and c=:a "
                     "and d::e = 1"));
  ASSERT_EQ(q.ParamCount(), 2);
  EXPECT_EQ(q.Param(0).Name(), QStringLiteral("A"));
  EXPECT_EQ(q.Param(1).Name(), QStringLiteral("b"));
  EXPECT_EQ(&q.ParamByName(QStringLiteral("a")), &q.Param(0));  // names ignore letter case
  EXPECT_THROW(q.ParamByName(QStringLiteral("c")), std::logic_error);
}

TEST(DAQueryParams, KeepsValuesOfParametersThatSurviveANewText) {
  TDAQuery q;
  q.SetSQL(QStringLiteral("select :id"));
  q.ParamByName(QStringLiteral("id")).SetAsInteger(7);
  q.SetSQL(QStringLiteral("select :id, :other"));
  EXPECT_FALSE(q.ParamByName(QStringLiteral("id")).IsNull());
  EXPECT_TRUE(q.ParamByName(QStringLiteral("other")).IsNull());
}

// ------------------------------------------------------------ against the server

class DAQuery : public LiveServerTest {
protected:
  void SetUp() override {
    Conn = Connect();
    ASSERT_TRUE(Dir.isValid());
  }
  QString Path(const QString& name) const { return Dir.filePath(name); }

  std::unique_ptr<TDAConnection> Conn;
  QTemporaryDir Dir;
};

TEST_F(DAQuery, ScalarParametersRoundTrip) {
  Conn->ExecSQL(
      QStringLiteral("CREATE TABLE dbo.P (id int NOT NULL, name nvarchar(100) NULL, "
                     "at datetime NULL, note varchar(20) NULL)"));
  const QString name = QStringLiteral("O'Brien; Grüße \U0001F600");
  const QDateTime at(QDate(2024, 2, 29), QTime(13, 14, 15, 123));
  TDAQuery ins(Conn.get());
  ins.SetSQL(QStringLiteral("insert into dbo.P (id, name, at, note) values (:id, :name, :at, :note)"));
  ins.ParamByName(QStringLiteral("id")).SetAsInteger(42);
  ins.ParamByName(QStringLiteral("name")).SetAsString(name);
  ins.ParamByName(QStringLiteral("at")).SetAsDateTime(at);
  ins.ParamByName(QStringLiteral("note")).SetNull();
  EXPECT_EQ(ins.Execute(), 1);

  TDAQuery sel(Conn.get());
  sel.SetSQL(QStringLiteral("select id, name, at, note from dbo.P where name = :name"));
  sel.ParamByName(QStringLiteral("name")).SetAsString(name);
  sel.Open();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.FieldByName(QStringLiteral("id")).AsInteger(), 42);
  EXPECT_EQ(sel.FieldByName(QStringLiteral("name")).AsString(), name);
  EXPECT_EQ(sel.FieldByName(QStringLiteral("at")).AsDateTime(), at);
  EXPECT_TRUE(sel.FieldByName(QStringLiteral("note")).IsNull());
  EXPECT_FALSE(sel.FieldByName(QStringLiteral("name")).IsNull());
  EXPECT_FALSE(sel.Next());
  EXPECT_TRUE(sel.Eof());
}

TEST_F(DAQuery, ServerErrorCarriesMessageAndSqlState) {
  TDAQuery q(Conn.get());
  q.SetSQL(QStringLiteral("select * from dbo.NoSuchTable"));
  try {
    q.Open();
    FAIL() << "query on a missing table succeeded";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("NoSuchTable"));
    EXPECT_EQ(e.SqlState().size(), 5);
    EXPECT_NE(e.NativeError(), 0);
  }
  // The connection stays usable after a failed statement.
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select 1")), QStringLiteral("1"));
}

TEST_F(DAQuery, PagesRowsInBlocksAndCountsRecords) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.R (n int)"));
  for (int i = 1; i <= 40; ++i) Conn->ExecSQL(QStringLiteral("insert into dbo.R values (%1)").arg(i));
  TDAQuery q(Conn.get());
  q.SetQueryRecordCount(true);
  q.SetSQL(QStringLiteral("select n from dbo.R where n > :min"));
  q.ParamByName(QStringLiteral("min")).SetAsInteger(0);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 40);
  QList<int> blocks;
  qint64 sum = 0;
  for (;;) {
    const int n = q.FetchBlock(15, [&](TDAQuery& row) { sum += row.Field(0).AsInteger(); });
    if (n == 0) break;
    blocks << n;
  }
  EXPECT_EQ(blocks, (QList<int>{15, 15, 10}));
  EXPECT_EQ(sum, 40 * 41 / 2);
}

// The count is "unknown" only when the server refuses the count statement;
// the text goes to the server with or without ":name" parameters.
TEST_F(DAQuery, CountRowsIsEmptyOnlyWhenTheServerRefusesTheCount) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Cnt (n int, t varchar(10))"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.Cnt values (1, 'a:b'), (2, 'x'), (3, 'x')"));
  const struct {
    const char* Sql;
    bool ParamCheck;
    std::optional<qint64> Count;
  } cases[] = {
      {"select * from dbo.Cnt", true, 3},
      {"select * from dbo.Cnt where n > :min", true, 2},  // :min = 1
      {"select * from dbo.Cnt where t = 'a:b'", false, 1},
      // Without parameter check the count sends ":min" as written too.
      {"select * from dbo.Cnt where n > :min", false, std::nullopt},
      {"select * from dbo.Cnt where n > 5", true, 0},
      // SQL Server takes no ORDER BY in a derived table.
      {"select * from dbo.Cnt order by n", true, std::nullopt},
      {"select * from dbo.NoSuchTable", true, std::nullopt},
  };
  for (const auto& c : cases) {
    TDAQuery q(Conn.get());
    q.SetParamCheck(c.ParamCheck);
    q.SetSQL(QString::fromLatin1(c.Sql));
    if (TDAParam* min = q.FindParam(QStringLiteral("min"))) min->SetAsInteger(1);
    EXPECT_EQ(q.CountRows(), c.Count) << c.Sql;
    // The count leaves the connection free for the statement itself.
    if (c.Count) {
      q.Open();
      qint64 rows = 0;
      for (; !q.Eof(); q.Next()) ++rows;
      EXPECT_EQ(rows, *c.Count) << c.Sql;
    }
  }
  // Open with the record count on: a refused count leaves it empty and the
  // rows are still read.
  TDAQuery ordered(Conn.get());
  ordered.SetQueryRecordCount(true);
  ordered.SetSQL(QStringLiteral("select n from dbo.Cnt order by n desc"));
  ordered.Open();
  EXPECT_EQ(ordered.RecordCount(), std::nullopt);
  EXPECT_EQ(ordered.AsString(0), QStringLiteral("3"));
}

// A count that could not ask the server is an error, never "unknown": a
// closed connection, a connection busy with another query's rows, and a
// connection whose server went away.
TEST_F(DAQuery, CountRowsThrowsWhenTheServerWasNotAsked) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.CntBusy (n int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.CntBusy values (1), (2)"));
  TDAQuery open(Conn.get());
  open.SetSQL(QStringLiteral("select n from dbo.CntBusy"));
  open.Open();
  TDAQuery count(Conn.get());
  count.SetSQL(QStringLiteral("select n from dbo.CntBusy"));
  EXPECT_THROW(count.CountRows(), std::logic_error);
  open.Close();
  EXPECT_EQ(count.CountRows(), 2);

  auto closed = NewConnection();
  TDAQuery onClosed(closed.get());
  onClosed.SetSQL(QStringLiteral("select 1 as n"));
  EXPECT_THROW(onClosed.CountRows(), EDatabaseError);

  TdsTestServer own;
  auto lost = std::make_unique<TDAConnection>();
  lost->SetServer(QString::fromStdString(own.host()));
  lost->SetPort(own.port());
  lost->SetUsername(QString::fromStdString(own.user()));
  lost->SetPassword(QString::fromStdString(own.password()));
  lost->Open();
  TDAQuery gone(lost.get());
  gone.SetSQL(QStringLiteral("select 1 as n"));
  ASSERT_EQ(gone.CountRows(), 1);
  own.stop();
  // FreeTDS reports the closed link first as "Unknown error" (HY000), then
  // as a communication link failure (08S01): neither is "unknown rows".
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      const std::optional<qint64> n = gone.CountRows();
      ADD_FAILURE() << "a count on a lost connection came back " << (n ? *n : -1);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.NativeError(), 0) << e.Message().toStdString();
    }
  }
}

// Misuse of a query is a programming error (std::logic_error family), so an
// operation that catches the program's Exception for database failures does
// not swallow it; a name from the user's statement that is not there stays
// a database error.
TEST_F(DAQuery, MisuseThrowsLogicErrorsNotDatabaseErrors) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Mis (b varbinary(max), id int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.Mis values (0x01, 1)"));
  enum class Kind { OutOfRange, Logic, Database };
  const struct {
    const char* What;
    Kind Expected;
    std::function<void(TDAQuery&)> Call;
  } cases[] = {
      {"field index past the end", Kind::OutOfRange, [](TDAQuery& q) { q.Field(2); }},
      {"negative field index", Kind::OutOfRange, [](TDAQuery& q) { q.Field(-1); }},
      {"value index past the end", Kind::OutOfRange, [](TDAQuery& q) { q.AsString(2); }},
      {"parameter index", Kind::OutOfRange, [](TDAQuery& q) { q.Param(1); }},
      {"unknown parameter", Kind::Logic, [](TDAQuery& q) { q.ParamByName(QStringLiteral("nope")); }},
      {"read after the last row", Kind::Logic,
       [](TDAQuery& q) {
         q.Next();
         q.AsString(1);
       }},
      {"read after Close", Kind::Logic,
       [](TDAQuery& q) {
         q.Close();
         q.IsNull(0);
       }},
      {"LOB streamed twice", Kind::Logic,
       [](TDAQuery& q) {
         TByteArrayLobSink sink;
         q.ReadLob(0, sink);
         q.ReadLob(0, sink);
       }},
      {"unknown field name", Kind::Database, [](TDAQuery& q) { q.FieldByName(QStringLiteral("nope")); }},
  };
  for (const auto& c : cases) {
    TDAQuery q(Conn.get());
    q.SetSQL(QStringLiteral("select b, id from dbo.Mis where id = :id"));
    q.ParamByName(QStringLiteral("id")).SetAsInteger(1);
    q.Open();
    ASSERT_FALSE(q.Eof()) << c.What;
    switch (c.Expected) {
      case Kind::OutOfRange: EXPECT_THROW(c.Call(q), std::out_of_range) << c.What; break;
      case Kind::Logic: EXPECT_THROW(c.Call(q), std::logic_error) << c.What; break;
      case Kind::Database: EXPECT_THROW(c.Call(q), EDatabaseError) << c.What; break;
    }
  }
}

// FreeTDS hands unbound columns over left to right only; the query relies
// on the connection saying so.
TEST_F(DAQuery, FreeTdsDoesNotReadColumnsInAnyOrder) { EXPECT_FALSE(Conn->ReadsColumnsInAnyOrder()); }

// The driver's default TEXTSIZE would cut these to 4096 bytes.
TEST_F(DAQuery, LobLongerThan4096BytesIsReadWhole) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.L (t text, i image, n nvarchar(max))"));
  const QByteArray text = lobdata::Cp1252Text(5000);
  const QByteArray image = lobdata::Binary(6000);
  const QByteArray wide = lobdata::Utf16Text(4000);  // 8000 bytes
  TDAQuery ins(Conn.get());
  ins.SetSQL(QStringLiteral("insert into dbo.L values (:t, :i, :n)"));
  ins.ParamByName(QStringLiteral("t")).SetLob(std::make_unique<TByteArrayLobSource>(text), TFieldType::ftMemo);
  ins.ParamByName(QStringLiteral("i")).SetLob(std::make_unique<TByteArrayLobSource>(image), TFieldType::ftBlob);
  ins.ParamByName(QStringLiteral("n")).SetLob(std::make_unique<TByteArrayLobSource>(wide), TFieldType::ftWideMemo);
  ins.Execute();
  TDAQuery sel(Conn.get());
  sel.SetSQL(QStringLiteral("select t, i, n from dbo.L"));
  sel.Open();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.AsBytes(0).size(), text.size());
  EXPECT_EQ(sel.AsBytes(0), text);
  EXPECT_EQ(sel.AsBytes(1), image);
  EXPECT_EQ(sel.AsBytes(2), wide);
}

TEST_F(DAQuery, NullAndEmptyLobsStayDistinct) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.E (id int, b varbinary(max))"));
  TDAQuery ins(Conn.get());
  ins.SetSQL(QStringLiteral("insert into dbo.E values (:id, :b)"));
  ins.ParamByName(QStringLiteral("id")).SetAsInteger(1);
  ins.ParamByName(QStringLiteral("b")).SetLob(std::make_unique<TByteArrayLobSource>(QByteArray()), TFieldType::ftBlob);
  ins.Execute();
  ins.ParamByName(QStringLiteral("id")).SetAsInteger(2);
  ins.ParamByName(QStringLiteral("b")).SetNull();
  ins.Execute();
  TDAQuery sel(Conn.get());
  sel.SetSQL(QStringLiteral("select id, b, datalength(b) from dbo.E order by id"));
  sel.Open();
  TByteArrayLobSink empty;
  EXPECT_FALSE(sel.IsNull(1));
  sel.ReadLob(1, empty);
  EXPECT_FALSE(sel.IsNull(1));
  EXPECT_TRUE(empty.Data().isEmpty());
  EXPECT_EQ(sel.AsString(2), QStringLiteral("0"));
  sel.Next();
  EXPECT_TRUE(sel.IsNull(1));  // asked before the read: the value stays readable
  TByteArrayLobSink null;
  sel.ReadLob(1, null);
  EXPECT_TRUE(sel.IsNull(1));
  EXPECT_TRUE(null.Data().isEmpty());
  EXPECT_TRUE(sel.Field(2).IsNull());
}

// One statement at a time: a second statement while a query still has rows
// fails with a message that says why; at the end of the rows (or after
// Close) the connection takes statements again.
TEST_F(DAQuery, SecondStatementWaitsForTheOpenQuery) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.B (n int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.B values (1), (2)"));
  TDAQuery open(Conn.get());
  open.SetSQL(QStringLiteral("select n from dbo.B order by n"));
  open.Open();
  try {
    Scalar(*Conn, QStringLiteral("select 1"));
    FAIL() << "a second statement ran beside an open query";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("busy"));
  }
  EXPECT_EQ(open.AsString(0), QStringLiteral("1"));  // the open query is unharmed
  open.Next();
  EXPECT_EQ(open.AsString(0), QStringLiteral("2"));
  open.Next();
  EXPECT_TRUE(open.Eof());
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select 1")), QStringLiteral("1"));
  open.Open();
  open.Close();
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select 2")), QStringLiteral("2"));
}

// The dialect's upsert names each parameter twice (insert and update): a
// LOB parameter is sent for every marker, from the start of its source.
TEST_F(DAQuery, UpsertSendsALobParameterNamedTwice) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Files (ID int NOT NULL PRIMARY KEY, Data varbinary(max))"));
  TMsSqlDBHelper helper;
  const QString sql = helper.GetUpsertSql(QStringLiteral("dbo"), QStringLiteral("Files"), QStringLiteral("ID"),
                                          {QStringLiteral("ID"), QStringLiteral("Data")},
                                          {QStringLiteral(":ID"), QStringLiteral(":Data")});
  for (const QByteArray& value : {lobdata::Binary(300000, 1), lobdata::Binary(200000, 2)}) {
    TDAQuery upsert(Conn.get());
    upsert.SetSQL(sql);
    upsert.ParamByName(QStringLiteral("ID")).SetAsInteger(1);
    upsert.ParamByName(QStringLiteral("Data")).SetLob(std::make_unique<TByteArrayLobSource>(value), TFieldType::ftBlob);
    upsert.Execute();
    TDAQuery sel(Conn.get());
    sel.SetSQL(QStringLiteral("select Data from dbo.Files where ID = 1"));
    sel.Open();
    EXPECT_TRUE(sel.Field(0).AsBytes() == value);
  }
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.Files")), QStringLiteral("1"));
}

// FreeTDS delivers unbound columns left to right only: a LOB passed by
// reading a column to its right is refused clearly instead of coming back
// empty or wrong.
TEST_F(DAQuery, LobPassedByAColumnToItsRightIsRefused) {
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.O (b varbinary(max), id int)"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.O values (0x0102, 5)"));
  TDAQuery sel(Conn.get());
  sel.SetSQL(QStringLiteral("select b, id from dbo.O"));
  sel.Open();
  EXPECT_EQ(sel.Field(1).AsInteger(), 5);
  TByteArrayLobSink sink;
  try {
    sel.ReadLob(0, sink);
    FAIL() << "a passed LOB was read";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("must be read before"));
  }
  // Read in column order, both values arrive.
  sel.Open();
  EXPECT_EQ(sel.Field(0).AsBytes(), QByteArray("\x01\x02", 2));
  EXPECT_EQ(sel.Field(1).AsInteger(), 5);
}

// Export, import, export: bytes identical for every LOB column type, with
// values spanning several chunks.
struct LobCase {
  const char* ColumnType;
  TFieldType Type;
};

void PrintTo(const LobCase& c, std::ostream* os) { *os << c.ColumnType; }

class DAQueryLobRoundTrip : public DAQuery, public ::testing::WithParamInterface<LobCase> {};

TEST_P(DAQueryLobRoundTrip, FileToColumnToFileIsByteIdentical) {
  const LobCase& c = GetParam();
  QByteArray original;
  switch (c.Type) {
    case TFieldType::ftMemo: original = lobdata::Cp1252Text(2 * 1024 * 1024 + 333); break;
    case TFieldType::ftWideMemo:
      if (QByteArray(c.ColumnType) == "xml") {
        QString xml = QStringLiteral("<r>");
        while (xml.size() < 600000) xml += QStringLiteral("<i a=\"1\">Grüße \U0001F600 漢字</i>");
        xml += QStringLiteral("</r>");
        original = QByteArray(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
      } else {
        original = lobdata::Utf16Text(1024 * 1024 + 77);
      }
      break;
    default: original = lobdata::Binary(3 * 1024 * 1024 + 17); break;
  }
  lobdata::WriteFile(Path("in.bin"), original);
  // One table per case: the cases may share a server when run in one process.
  static int tableNumber = 0;
  const QString table = QStringLiteral("dbo.RT%1").arg(++tableNumber);
  Conn->ExecSQL(QStringLiteral("CREATE TABLE %1 (id int, v %2)").arg(table, QString::fromLatin1(c.ColumnType)));

  auto importFile = [&](int id, const QString& file) {
    TDAQuery ins(Conn.get());
    ins.SetSQL(QStringLiteral("insert into %1 (id, v) values (:id, :v)").arg(table));
    ins.ParamByName(QStringLiteral("id")).SetAsInteger(id);
    ins.ParamByName(QStringLiteral("v")).LoadFromFile(file, c.Type);
    ins.Execute();
  };
  auto exportFile = [&](int id, const QString& file) {
    TDAQuery sel(Conn.get());
    sel.SetSQL(QStringLiteral("select v, id from %1 where id = :id").arg(table));
    sel.ParamByName(QStringLiteral("id")).SetAsInteger(id);
    sel.Open();
    ASSERT_FALSE(sel.Eof());
    EXPECT_EQ(sel.Field(0).DataType(), c.Type);
    EXPECT_FALSE(sel.Field(0).IsNull());  // asking for NULL must not consume the value
    sel.Field(0).SaveToFile(file);
    EXPECT_EQ(sel.Field(1).AsInteger(), id);  // a column to the right of the LOB is still readable
  };

  importFile(1, Path("in.bin"));
  exportFile(1, Path("out1.bin"));
  const QByteArray exported = lobdata::ReadFile(Path("out1.bin"));
  ASSERT_EQ(exported.size(), original.size());
  EXPECT_TRUE(exported == original);
  importFile(2, Path("out1.bin"));
  exportFile(2, Path("out2.bin"));
  EXPECT_TRUE(lobdata::ReadFile(Path("out2.bin")) == original);
}

// The seven LOB column types, named for the test output.
const LobCase AllLobCases[] = {{"varbinary(max)", TFieldType::ftBlob},
                               {"image", TFieldType::ftBlob},
                               {"varchar(max)", TFieldType::ftMemo},
                               {"text", TFieldType::ftMemo},
                               {"nvarchar(max)", TFieldType::ftWideMemo},
                               {"ntext", TFieldType::ftWideMemo},
                               {"xml", TFieldType::ftWideMemo}};

std::string LobCaseName(const ::testing::TestParamInfo<LobCase>& info) {
  std::string name = info.param.ColumnType;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllLobTypes, DAQueryLobRoundTrip, ::testing::ValuesIn(AllLobCases), LobCaseName);

// A LOB read whole in one piece when the driver tells its length first:
// the bytes of the chunked read for every LOB type, NULL and empty
// included, and the column to its right still readable. A value longer
// than the limit is left with the driver, and the chunked read still gets
// every byte of it.
class DAQueryLobUpTo : public DAQuery, public ::testing::WithParamInterface<LobCase> {};

TEST_P(DAQueryLobUpTo, SmallValuesComeWholeLargerOnesStayForTheStream) {
  const LobCase& c = GetParam();
  constexpr qint64 Limit = 10000;
  const bool xml = QByteArray(c.ColumnType) == "xml";
  auto value = [&](qint64 bytes) {
    if (xml) {
      QString text = QStringLiteral("<r>");
      while ((text.size() + 4) * 2 <= bytes) text += QLatin1Char('a' + char(text.size() % 26));
      text += QStringLiteral("</r>");
      return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    if (c.Type == TFieldType::ftWideMemo) return lobdata::Utf16Text(bytes / 2);
    if (c.Type == TFieldType::ftMemo) return lobdata::Cp1252Text(bytes);
    return lobdata::Binary(bytes, uint32_t(bytes));
  };
  // Sizes in bytes around the limit; -1 stands for NULL.
  const std::vector<qint64> sizes{-1, 0, 2, Limit - 2, Limit, Limit + 2, 2 * 1024 * 1024 + 2};
  static int tableNumber = 0;
  const QString table = QStringLiteral("dbo.W%1").arg(++tableNumber);
  Conn->ExecSQL(
      QStringLiteral("CREATE TABLE %1 (id int, v %2, after int)").arg(table, QString::fromLatin1(c.ColumnType)));
  std::vector<std::optional<QByteArray>> stored;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (xml && sizes[i] >= 0 && sizes[i] < 14) {
      stored.push_back(std::nullopt);  // no well-formed document that short
      continue;
    }
    TDAQuery ins(Conn.get());
    ins.SetSQL(QStringLiteral("insert into %1 (id, v, after) values (:id, :v, :after)").arg(table));
    ins.ParamByName(QStringLiteral("id")).SetAsInteger(qint64(i));
    ins.ParamByName(QStringLiteral("after")).SetAsInteger(qint64(i) + 100);
    if (sizes[i] < 0) {
      ins.ParamByName(QStringLiteral("v")).SetNull();
      stored.push_back(QByteArray());
    } else {
      stored.push_back(value(sizes[i]));
      ins.ParamByName(QStringLiteral("v")).SetLob(std::make_unique<TByteArrayLobSource>(*stored.back()), c.Type);
    }
    ins.Execute();
  }
  TDAQuery sel(Conn.get());
  sel.SetSQL(QStringLiteral("select id, v, after from %1 order by id").arg(table));
  sel.Open();
  for (; !sel.Eof(); sel.Next()) {
    const size_t i = size_t(sel.Field(0).AsInteger());
    ASSERT_TRUE(stored[i]) << i;
    const QByteArray& expected = *stored[i];
    SCOPED_TRACE(QStringLiteral("%1 bytes").arg(sizes[i]).toStdString());
    const std::optional<QByteArray> whole = sel.Field(1).ReadLobUpTo(Limit);
    if (expected.size() <= Limit) {
      ASSERT_TRUE(whole.has_value());
      EXPECT_TRUE(*whole == expected);
      EXPECT_EQ(sel.Field(1).IsNull(), sizes[i] < 0);
      // Read once: the value is gone from the driver.
      TByteArrayLobSink again;
      EXPECT_THROW(sel.ReadLob(1, again), std::logic_error);
    } else {
      EXPECT_FALSE(whole.has_value());
      TByteArrayLobSink rest;
      sel.ReadLob(1, rest);
      EXPECT_TRUE(rest.Data() == expected);
    }
    EXPECT_EQ(sel.Field(2).AsInteger(), qint64(i) + 100);
  }
}

INSTANTIATE_TEST_SUITE_P(AllLobTypes, DAQueryLobUpTo, ::testing::ValuesIn(AllLobCases), LobCaseName);
