/*
 * Tests TQueryRunner in two parts. The parameterized part checks the static text rule without a
 * server: whether a text takes the select path or the script path, and which text the select path
 * opens. The live part runs texts through a runner built on a factory shared by the suite, waits
 * for the Finished signal and inspects the runner's model. It checks block reading, editability
 * and read-only reasons, writing back, error reports, runs against a closed connection, Cancel and
 * Close. The factory's own connection (App) serves setup and checks, and a count on it shows the
 * runner's open result does not hold the application's session.
 */
#include "DbTestSupport.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryResultModel.h"
#include "db/UQueryRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <optional>

// ------------------------------------------------------------ the select rule

struct SelectCase {
  // The raw text given to the runner.
  const char* Text;
  // Whether the text should take the select path (TQueryKind::Select) rather than the script path.
  bool Select;
  const char* Query;  // the text the select path opens
};

// Makes gtest show the case's text in failure output rather than the struct's raw bytes.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

class QueryRunnerSelectRule : public ::testing::TestWithParam<SelectCase> {};

// Only one trailing semicolon goes: "select 1;;" opens as "select 1;". The query text is checked
// only for select cases.
TEST_P(QueryRunnerSelectRule, ChoosesThePathAndTrimsOneSemicolon) {
  const SelectCase& c = GetParam();
  EXPECT_EQ(TQueryRunner::IsSelectText(QString::fromUtf8(c.Text)), c.Select);
  EXPECT_EQ(TQueryRunner::KindOf(QString::fromUtf8(c.Text)), c.Select ? TQueryKind::Select : TQueryKind::Script);
  if (c.Select) {
    EXPECT_EQ(TQueryRunner::QueryText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Query));
  }
}

// Leading whitespace and the control characters before SeLeCt are skipped, and leading comments,
// including nested block comments, are kept in the opened text. Semicolons and GO inside strings
// or comments split nothing. "selection" is not the keyword, and a select only inside a comment
// does not count. A later statement of another kind or a GO line sends the whole text down the
// script path.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryRunnerSelectRule,
    ::testing::Values(
        SelectCase{"select 1", true, "select 1"}, SelectCase{"  \t\r\n SELECT * FROM t;  \n", true, "SELECT * FROM t"},
        SelectCase{"select 1;;", true, "select 1;"}, SelectCase{"select 1; select 2;", true, "select 1; select 2"},
        SelectCase{"\x01\x02SeLeCt x", true, "SeLeCt x"},
        SelectCase{"selection", false, ""},  // a word, not the keyword
        SelectCase{"exec sp_tables", false, ""}, SelectCase{"", false, ""},
        SelectCase{"insert into t select 1", false, ""},
        // Comments are not the text's beginning; WITH and parentheses begin a select.
        SelectCase{"-- note\nselect 1", true, "-- note\nselect 1"},
        SelectCase{"/* a /* nested */ note */\r\n  SELECT 1;", true, "/* a /* nested */ note */\r\n  SELECT 1"},
        SelectCase{"with a as (select 1 x) select x from a", true, "with a as (select 1 x) select x from a"},
        SelectCase{"WITH XMLNAMESPACES ('urn:x' AS x) SELECT 1", true, "WITH XMLNAMESPACES ('urn:x' AS x) SELECT 1"},
        SelectCase{"(select 1)", true, "(select 1)"},
        SelectCase{"(select 1) union (select 2)", true, "(select 1) union (select 2)"},
        SelectCase{"select * from a inner merge join b on a.n = b.n", true,
                   "select * from a inner merge join b on a.n = b.n"},
        SelectCase{"select ';delete from t' -- ; update t set n = 1", true,
                   "select ';delete from t' -- ; update t set n = 1"},
        SelectCase{"select 'a\nGO\nb'", true, "select 'a\nGO\nb'"},
        SelectCase{"/*\nGO\n*/ select 1", true, "/*\nGO\n*/ select 1"},
        SelectCase{"-- select 1\ninsert into t values (1)", false, ""}, SelectCase{"-- select 1", false, ""},
        SelectCase{"with a as (select 1 x) delete from a", false, ""},
        // A statement other than a select, or a GO line, after the select: every statement must run.
        SelectCase{"select * from t; delete from t", false, ""},
        SelectCase{"select * from t\nupdate t set n = 1", false, ""},
        SelectCase{"select * from t where n in (select n from u)\nexec p", false, ""},
        SelectCase{"select 1\nGO", false, ""}, SelectCase{"select 1\nGO 2", false, ""},
        SelectCase{"select 1\nGO\nselect 2", false, ""}));

// ------------------------------------------------------------ runs on the test server

class QueryRunner : public LiveServerTest {
protected:
  // A QCoreApplication is created only if none exists. argc and argv are static because Qt keeps
  // references to them for the application's lifetime.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_query_runner";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
    LiveServerTest::SetUpTestSuite();
    // One factory serves every test; its connection is opened once, and the suite's tables
    // dbo.Digits (10 rows) and dbo.Many (10000 rows) are built on it.
    Factory = new TDBObjectFactory(QStringLiteral("Sql Server"));
    TDAConnection& c = *Factory->GetConnection();
    PointAt(c, *Server);
    c.Open();
    CreateDigitsAndMany(c);
  }
  // The factory is deleted before the base teardown, so its connection goes first.
  static void TearDownTestSuite() {
    delete Factory;
    Factory = nullptr;
    LiveServerTest::TearDownTestSuite();
  }

  // dbo.T is recreated for each test, so row counts start at zero.
  void SetUp() override {
    App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.T"));
    App().ExecSQL(QStringLiteral("CREATE TABLE dbo.T (n int, s varchar(20))"));
  }

  // The application's session, used only for setup and checks, never for the runner's runs.
  static TDAConnection& App() { return *Factory->GetConnection(); }

  // Runs the text and waits for the runner's report.
  static TQueryRunResult RunAndWait(TQueryRunner& runner, const QString& text) {
    std::optional<TQueryRunResult> result;
    auto c = QObject::connect(&runner, &TQueryRunner::Finished, [&](const TQueryRunResult& r) { result = r; });
    EXPECT_TRUE(runner.Run(text));
    // Events must be pumped because the report arrives through the event loop even when the run
    // fails at once.
    Wait([&] { return result.has_value(); });
    // Disconnects so that a later run in the same test does not write into this dead local.
    QObject::disconnect(c);
    EXPECT_TRUE(result.has_value()) << "no report for " << text.toStdString();
    EXPECT_FALSE(runner.IsRunning());
    // On a timeout, a default result comes back so the test goes on with the failure already
    // recorded.
    return result.value_or(TQueryRunResult());
  }

  // Polls done, processing events for up to 20 ms at a time, until it holds or ms pass. It does
  // not say which happened, so callers check the condition themselves.
  static void Wait(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  // Covers only the rows loaded so far, because rowCount grows block by block.
  static QStringList Column(TQueryResultModel& model, int column) {
    QStringList values;
    for (int r = 0; r < model.rowCount(); ++r) values << model.index(r, column).data().toString();
    return values;
  }

  // Shared by every test in the suite; it is set in SetUpTestSuite and cleared in
  // TearDownTestSuite.
  static inline TDBObjectFactory* Factory = nullptr;
};

// With a block size of 15, the first report leaves 15 rows, and one fetchMore makes 30. The
// leading spaces, the trailing semicolon and the newline are gone from SelectSql.
TEST_F(QueryRunner, SelectOpensOnItsOwnSessionAndReadsItsRowsInBlocks) {
  TQueryRunner runner(*Factory);
  runner.Model()->SetBlockSize(15);
  const TQueryRunResult result = RunAndWait(runner, QStringLiteral("  select n from dbo.Many order by n;\n"));
  ASSERT_FALSE(result.Failed) << result.Error.toStdString();
  EXPECT_EQ(result.Kind, TQueryKind::Select);
  EXPECT_TRUE(result.Rows);
  EXPECT_EQ(runner.SelectSql(), QStringLiteral("select n from dbo.Many order by n"));
  TQueryResultModel& model = *runner.Model();
  EXPECT_EQ(model.rowCount(), 15);
  ASSERT_TRUE(model.canFetchMore());
  // The result holds the runner's session, not the application's.
  EXPECT_EQ(Scalar(App(), QStringLiteral("select count(*) from dbo.Digits")), QStringLiteral("10"));
  model.fetchMore();
  model.WaitForFetch();
  EXPECT_EQ(model.rowCount(), 30);
  EXPECT_EQ(model.index(29, 0).data().toLongLong(), 29);
  // The next run frees the result first and the session takes it.
  const TQueryRunResult next = RunAndWait(runner, QStringLiteral("select count(*) as c from dbo.Many"));
  ASSERT_FALSE(next.Failed) << next.Error.toStdString();
  EXPECT_EQ(Column(model, 0), QStringList{"10000"});
}

// Only a plain select of primary-key columns from one table is editable. Every other shape gets a
// reason naming its cause.
TEST_F(QueryRunner, RowsOfOneKeyedTableAreEditableAndOthersSayWhyNot) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.K"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.K (id int PRIMARY KEY, s varchar(20))"));
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.K VALUES (1, 'one'), (2, 'two')"));
  const struct {
    const char* Text;
    bool Editable;
    const char* Reason;  // a part of the read-only reason
  } cases[] = {
      {"select id, s from dbo.K order by id", true, ""},
      {"select s from dbo.K order by id", false, "key"},
      {"select k.id, t.s from dbo.K k join dbo.T t on t.n = k.id", false, "more than one table"},
      {"select n, s from dbo.T", false, "primary key"},
      {"insert into dbo.T values (1, 'x')\nselect n, s from dbo.T", false, "the rows come from a script"},
      // A select after comments, in parentheses or after WITH is a select.
      {"-- the keyed table\n/* one /* nested */ note */\nselect id, s from dbo.K order by id", true, ""},
      {"(select id, s from dbo.K)", true, ""},
      {"with k as (select id, s from dbo.K) select id, s from k order by id", false, "common table expression k"},
      {"with k as (select id from dbo.K) select id, s from dbo.K where id in (select id from k)", true, ""},
      {"(select id, s from dbo.K) union (select n, s from dbo.T)", false, "several selects"},
      {"select id, s from dbo.K\nupdate dbo.T set s = 'y'", false, "the rows come from a script"},
  };
  // One runner serves all cases; each run replaces the model's result.
  TQueryRunner runner(*Factory);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TQueryRunResult result = RunAndWait(runner, QString::fromUtf8(c.Text));
    ASSERT_FALSE(result.Failed) << result.Error.toStdString();
    ASSERT_TRUE(result.Rows);
    EXPECT_EQ(runner.Model()->IsEditable(), c.Editable);
    // The reason is empty exactly when the model is editable.
    EXPECT_EQ(result.ReadOnlyReason.isEmpty(), c.Editable) << result.ReadOnlyReason.toStdString();
    // Editable cases pass "", which every reason contains.
    EXPECT_TRUE(result.ReadOnlyReason.contains(QLatin1String(c.Reason), Qt::CaseInsensitive))
        << result.ReadOnlyReason.toStdString();
  }
  // An editable result writes through the runner's second session while the first still holds the result.
  RunAndWait(runner, QStringLiteral("select id, s from dbo.K order by id"));
  TQueryResultModel& model = *runner.Model();
  ASSERT_TRUE(model.setData(model.index(1, 1), QStringLiteral("deux")));
  ASSERT_TRUE(model.Post());
  EXPECT_EQ(Scalar(App(), QStringLiteral("select s from dbo.K where id = 2")), QStringLiteral("deux"));
}

// The leading comment stays in SelectSql, while the trailing semicolon and newline are trimmed.
TEST_F(QueryRunner, ACommentedSelectOpensAsASelectAndWritesItsRowsBack) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.K"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.K (id int PRIMARY KEY, s varchar(20))"));
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.K VALUES (1, 'one'), (2, 'two')"));
  TQueryRunner runner(*Factory);
  const QString text = QStringLiteral("-- documents\nSELECT id, s FROM dbo.K ORDER BY id;\n");
  const TQueryRunResult result = RunAndWait(runner, text);
  ASSERT_FALSE(result.Failed) << result.Error.toStdString();
  EXPECT_EQ(result.Kind, TQueryKind::Select);
  EXPECT_TRUE(result.ReadOnlyReason.isEmpty()) << result.ReadOnlyReason.toStdString();
  EXPECT_EQ(runner.SelectSql(), QStringLiteral("-- documents\nSELECT id, s FROM dbo.K ORDER BY id"));
  TQueryResultModel& model = *runner.Model();
  ASSERT_TRUE(model.IsEditable());
  EXPECT_EQ(Column(model, 1), (QStringList{"one", "two"}));
  ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("uno")));
  ASSERT_TRUE(model.Post());
  EXPECT_EQ(Scalar(App(), QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("uno"));
}

// Both WITH forms open as selects but stay read-only, with a reason that names the common table
// expression.
TEST_F(QueryRunner, AWithSelectOpensAsASelectAndSaysWhyItIsReadOnly) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.L"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.L (id int PRIMARY KEY, s varchar(20), b varbinary(max))"));
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.L VALUES (1, 'one', 0x0102), (2, 'two', NULL), (3, 'three', 0x03)"));
  const struct {
    const char* Text;
    const char* Query;  // what the select path opens
  } cases[] = {
      {"-- the rows after the first\nwith later as (select id, s, b from dbo.L where id > 1)\n"
       "select id, s, b from later order by id;",
       "-- the rows after the first\nwith later as (select id, s, b from dbo.L where id > 1)\n"
       "select id, s, b from later order by id"},
      // T-SQL's ";WITH", for a statement that may come before it.
      {";WITH later (id, s, b) AS (SELECT id, s, b FROM dbo.L WHERE id > 1) SELECT * FROM later ORDER BY id",
       ";WITH later (id, s, b) AS (SELECT id, s, b FROM dbo.L WHERE id > 1) SELECT * FROM later ORDER BY id"},
  };
  // A leading ";WITH" keeps its semicolon, because only a trailing one is trimmed.
  TQueryRunner runner(*Factory);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TQueryRunResult result = RunAndWait(runner, QString::fromUtf8(c.Text));
    ASSERT_FALSE(result.Failed) << result.Error.toStdString();
    EXPECT_EQ(result.Kind, TQueryKind::Select);
    EXPECT_EQ(runner.SelectSql(), QString::fromUtf8(c.Query));
    TQueryResultModel& model = *runner.Model();
    // The where id > 1 filter leaves rows 2 and 3.
    EXPECT_EQ(Column(model, 1), (QStringList{"two", "three"}));
    // The large column read through the expression is still a large column,
    // read when asked for, not with the rows.
    EXPECT_EQ(model.FieldType(2), TFieldType::ftBlob);
    // The select path keeps an open query behind the model.
    EXPECT_NE(model.Query(), nullptr);
    EXPECT_FALSE(model.IsEditable());
    EXPECT_EQ(result.ReadOnlyReason, QStringLiteral("the statement reads the common table expression later"));
  }
}

// A parenthesized single-table select is editable, and the semicolon after the closing parenthesis
// is trimmed.
TEST_F(QueryRunner, ASelectInParenthesesOpensAsASelectAndWritesItsRowsBack) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.K"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.K (id int PRIMARY KEY, s varchar(20))"));
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.K VALUES (1, 'one'), (2, 'two')"));
  TQueryRunner runner(*Factory);
  const TQueryRunResult result = RunAndWait(runner, QStringLiteral("(select id, s from dbo.K where id >= 1);"));
  ASSERT_FALSE(result.Failed) << result.Error.toStdString();
  EXPECT_EQ(result.Kind, TQueryKind::Select);
  EXPECT_TRUE(result.ReadOnlyReason.isEmpty()) << result.ReadOnlyReason.toStdString();
  EXPECT_EQ(runner.SelectSql(), QStringLiteral("(select id, s from dbo.K where id >= 1)"));
  TQueryResultModel& model = *runner.Model();
  ASSERT_TRUE(model.IsEditable());
  EXPECT_EQ(Column(model, 1), (QStringList{"one", "two"}));
  ASSERT_TRUE(model.setData(model.index(1, 1), QStringLiteral("deux")));
  ASSERT_TRUE(model.Post());
  EXPECT_EQ(Scalar(App(), QStringLiteral("select s from dbo.K where id = 2")), QStringLiteral("deux"));
  // A union of selects in parentheses runs as a select too, read-only.
  const TQueryRunResult both = RunAndWait(
      runner, QStringLiteral("(select s from dbo.K where id = 1) union all (select s from dbo.K where id = 2)"
                             " order by s desc"));
  ASSERT_FALSE(both.Failed) << both.Error.toStdString();
  EXPECT_EQ(both.Kind, TQueryKind::Select);
  // Descending order puts "one" before "deux", and "deux" shows that the earlier Post was written.
  EXPECT_EQ(Column(model, 0), (QStringList{"one", "deux"}));
  EXPECT_FALSE(model.IsEditable());
  EXPECT_TRUE(both.ReadOnlyReason.contains(QStringLiteral("several selects"))) << both.ReadOnlyReason.toStdString();
}

// GO and go both split batches, and the model shows the last batch's rows: column c with value 2.
// SelectSql stays empty on the script path.
TEST_F(QueryRunner, ScriptRunsEachStatementOnceAndShowsItsLastRows) {
  TQueryRunner runner(*Factory);
  const TQueryRunResult rows =
      RunAndWait(runner, QStringLiteral("insert into dbo.T values (1, 'one')\nGO\ninsert into dbo.T values (2, 'two')\n"
                                        "go\nselect count(*) as c from dbo.T"));
  ASSERT_FALSE(rows.Failed) << rows.Error.toStdString();
  EXPECT_EQ(rows.Kind, TQueryKind::Script);
  EXPECT_TRUE(rows.Rows);
  EXPECT_EQ(Column(*runner.Model(), 0), QStringList{"2"});
  EXPECT_EQ(runner.Model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("c"));
  EXPECT_TRUE(runner.SelectSql().isEmpty());

  // A script with no rows empties the model to zero columns, and the delete leaves one row.
  const TQueryRunResult none = RunAndWait(runner, QStringLiteral("delete from dbo.T where n = 1"));
  ASSERT_FALSE(none.Failed) << none.Error.toStdString();
  EXPECT_FALSE(none.Rows);
  EXPECT_EQ(runner.Model()->columnCount(), 0);
  EXPECT_EQ(Scalar(App(), QStringLiteral("select count(*) from dbo.T")), QStringLiteral("1"));
}

// After each failure, the same runner must run "select 5" successfully.
TEST_F(QueryRunner, ErrorsAreReportedByTheSignalAndTheSessionGoesOn) {
  const struct {
    const char* Name;
    const char* Text;
    TQueryKind Kind;
    const char* Message;     // a part of the reported error
    // In the script case, the first insert has already run when the second fails, and the third
    // never runs, which leaves 1 row.
    const char* CountAfter;  // rows of dbo.T once the run ended
  } cases[] = {
      {"select of a missing table", "select * from dbo.NoSuchTable", TQueryKind::Select, "NoSuchTable", "0"},
      {"script stops at the failing statement",
       "insert into dbo.T values (1, 'a')\nGO\ninsert into dbo.Missing values (2)\nGO\ninsert into dbo.T values (3, "
       "'c')",
       TQueryKind::Script, "Missing", "1"},
  };
  TQueryRunner runner(*Factory);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    App().ExecSQL(QStringLiteral("DELETE FROM dbo.T"));
    const TQueryRunResult result = RunAndWait(runner, QString::fromUtf8(c.Text));
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(result.Kind, c.Kind);
    EXPECT_FALSE(result.Rows);
    EXPECT_TRUE(result.Error.contains(QLatin1String(c.Message))) << result.Error.toStdString();
    EXPECT_EQ(Scalar(App(), QStringLiteral("select count(*) from dbo.T")), QLatin1String(c.CountAfter));
    const TQueryRunResult next = RunAndWait(runner, QStringLiteral("select 5 as five"));
    ASSERT_FALSE(next.Failed) << next.Error.toStdString();
    EXPECT_EQ(Column(*runner.Model(), 0), QStringList{"5"});
  }
}

// A factory whose connection was never opened: Run still returns true and reports running. The
// failure comes later through the queued report, with a message that differs for the select path
// and the script path.
TEST_F(QueryRunner, WithoutAnOpenConnectionTheRunFailsLaterNotInsideRun) {
  TDBObjectFactory closed(QStringLiteral("Sql Server"));
  for (const auto& [text, message] :
       {std::pair{QStringLiteral("select 1"), QStringLiteral("Can not run a query: the connection is not open")},
        std::pair{QStringLiteral("exec sp_who"), QStringLiteral("Can not run a script: the connection is not open")}}) {
    SCOPED_TRACE(text.toStdString());
    // A new runner for each text, so each starts idle.
    TQueryRunner runner(closed);
    std::optional<TQueryRunResult> result;
    QObject::connect(&runner, &TQueryRunner::Finished, [&](const TQueryRunResult& r) { result = r; });
    ASSERT_TRUE(runner.Run(text));
    EXPECT_FALSE(result.has_value()) << "the report is queued, as for a run that started";
    EXPECT_TRUE(runner.IsRunning());
    Wait([&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->Failed);
    EXPECT_EQ(result->Error, message);
    EXPECT_FALSE(runner.IsRunning());
  }
}

// The cross join counts 10000 × 10000 = 100,000,000 rows, so the query is still running after the
// 200 ms wait.
TEST_F(QueryRunner, CancelStopsALongQueryThroughTheDriver) {
  TQueryRunner runner(*Factory);
  std::optional<TQueryRunResult> result;
  QObject::connect(&runner, &TQueryRunner::Finished, [&](const TQueryRunResult& r) { result = r; });
  // Ten thousand squared rows counted: long enough to be running when Cancel comes.
  ASSERT_TRUE(runner.Run(QStringLiteral("select count(*) from dbo.Many a cross join dbo.Many b")));
  Wait([&] { return result.has_value(); }, 200);
  ASSERT_FALSE(result.has_value()) << "the query ended before it could be cancelled";
  EXPECT_TRUE(runner.IsRunning());
  // A second Run is refused while one is going, and the first run goes on.
  EXPECT_FALSE(runner.Run(QStringLiteral("select 1"))) << "a second run while one is going";
  runner.Cancel();
  Wait([&] { return result.has_value(); });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->Failed);
  // The cancelled run reports a failure whose error mentions cancel, and the runner then takes the
  // next run.
  EXPECT_TRUE(result->Error.contains(QLatin1String("cancel"), Qt::CaseInsensitive)) << result->Error.toStdString();
  const TQueryRunResult next = RunAndWait(runner, QStringLiteral("select 7 as seven"));
  ASSERT_FALSE(next.Failed) << next.Error.toStdString();
  EXPECT_EQ(Column(*runner.Model(), 0), QStringList{"7"});
}

// Close ends the run at once. No Finished arrives even after 300 ms of events, and the model is
// left with no columns.
TEST_F(QueryRunner, CloseDuringARunStopsItAndNothingIsReportedAfterwards) {
  TQueryRunner runner(*Factory);
  int reports = 0;
  QObject::connect(&runner, &TQueryRunner::Finished, [&] { ++reports; });
  ASSERT_TRUE(runner.Run(QStringLiteral("select count(*) from dbo.Many a cross join dbo.Many b")));
  // Pumps events for 100 ms so the long query is under way before Close.
  Wait([] { return false; }, 100);
  runner.Close();
  EXPECT_FALSE(runner.IsRunning());
  Wait([] { return false; }, 300);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(runner.Model()->columnCount(), 0);
  // Closed is not broken: the next run opens the session again.
  const TQueryRunResult next = RunAndWait(runner, QStringLiteral("select 8 as eight"));
  ASSERT_FALSE(next.Failed) << next.Error.toStdString();
  EXPECT_EQ(Column(*runner.Model(), 0), QStringList{"8"});
}
