/*
 * Drives TSqlForm windows through simulated keys, clicks and file dialogs against a test TDS
 * server, and checks what each window shows and what reaches the database. The SqlForm fixture
 * builds one server, one factory and its connection for the whole suite, recreates dbo.T before
 * each test, and finds the window's parts by object name. It types into the editor, runs with F8
 * or F5 and waits for RunFinished. SqlFormGrid adds the keyed table dbo.K and helpers that click
 * cells, type in place and act inside the modal field edit window. Each such helper arms its modal
 * or message-box handler before the click that opens the window, because the click does not return
 * while the window is open.
 */
#include "../db/DbTestSupport.h"
#include "GuiTestSupport.h"
#include "TdsTestServer.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryResultModel.h"
#include "db/ULobStream.h"
#include "viewers/Cellvue.h"
#include "viewers/UCommonFieldEditForm.h"
#include "viewers/UDBViewForm.h"
#include "viewers/UStringEditor.h"
#include "workspace/USqlForm.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

// The select-versus-script rule is tested with the query runner (tests/db).

// ------------------------------------------------------------ the window

class SqlForm : public ::testing::Test {
protected:
  // Runs once before any test of either fixture, since SqlFormGrid derives from SqlForm.
  // guitest::App() is called before the server and factory are made. The connection is opened here
  // and stays open until TearDownTestSuite.
  static void SetUpTestSuite() {
    guitest::App();
    Server = new TdsTestServer();
    Factory = new TDBObjectFactory(QStringLiteral("Sql Server"));
    // This is the same connection that App() returns to every test afterwards.
    TDAConnection& c = *Factory->GetConnection();
    PointAt(c, *Server);
    c.Open();
    // Later tests rely on these tables: dbo.Digits must count 10 rows, and in dbo.Many row r of
    // "order by n" must hold n = r.
    CreateDigitsAndMany(c);
  }
  static void TearDownTestSuite() {
    // The factory is deleted before the server it was pointed at. Both pointers are reset to null
    // after deletion.
    delete Factory;
    Factory = nullptr;
    delete Server;
    Server = nullptr;
  }

  void SetUp() override {
    // Each test starts with an empty dbo.T. Row counts such as "2" after two inserts depend on
    // this reset.
    App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.T"));
    App().ExecSQL(QStringLiteral("CREATE TABLE dbo.T (n int, s varchar(20))"));
  }

  // The connection the tests check the server through, beside whatever the windows under test are
  // doing.
  static TDAConnection& App() { return *Factory->GetConnection(); }

  // Returns the first column of the first row as text, or an empty QString when the query yields
  // no rows. The query is closed in both cases. Example: after two inserts into dbo.T, "select
  // count(*) from dbo.T" gives "2".
  static QString Scalar(const QString& sql) {
    TDAQuery q(&App());
    q.SetSQL(sql);
    q.Open();
    const QString value = q.Eof() ? QString() : q.AsString(0);
    q.Close();
    return value;
  }

  // The 800x600 size leaves room for visualRect to give clickable cells. The window must be active
  // before keys reach it. EXPECT is used here rather than ASSERT because gtest's ASSERT macros
  // only work in functions returning void.
  std::unique_ptr<TSqlForm> NewForm() {
    auto form = std::make_unique<TSqlForm>(*Factory);
    form->resize(800, 600);
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
  }

  static QsciScintilla* Editor(TSqlForm& f) { return f.findChild<QsciScintilla*>(QStringLiteral("edtSql")); }
  static QPlainTextEdit* Info(TSqlForm& f) { return f.findChild<QPlainTextEdit*>(QStringLiteral("memInfo")); }
  static QTableView* Grid(TSqlForm& f) { return f.findChild<QTableView*>(QStringLiteral("grdData")); }
  // The result area is a stacked widget. Its pnlGrid page shows rows, and any other page means the
  // text panel is showing.
  static bool GridShown(TSqlForm& f) {
    auto* stack = f.findChild<QStackedWidget*>(QStringLiteral("pnlResult"));
    return stack->currentWidget()->objectName() == QLatin1String("pnlGrid");
  }
  // Tests expect red here after a failure and black after a good run.
  static QColor InfoColor(TSqlForm& f) { return Info(f)->palette().color(QPalette::Text); }

  // Types the text as a user does, Return between lines.
  static void Type(TSqlForm& f, const QString& text) {
    // Each helper finds the editor by object name on every call, so it works with any form passed
    // in.
    QsciScintilla* editor = Editor(f);
    // The user works in this window: keys and shortcuts reach the active one.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    editor->setFocus();
    // Example: "a\nb" is sent as the keys for "a", then Return, then the keys for "b".
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(editor, Qt::Key_Return);
      QTest::keyClicks(editor, lines[i]);
    }
    // The editor must hold exactly the typed text. A failing ASSERT in this void helper returns
    // from the helper only. TEST bodies that call it carry on.
    ASSERT_EQ(editor->text(), text);
  }
  // Types the text and presses the key.
  static void TypeAndRun(TSqlForm& f, const QString& text, Qt::Key key = Qt::Key_F8) {
    Type(f, text);
    Run(f, key);
  }
  // The flag is connected before the key is pressed, so a run that finishes while keyClick is
  // still on the stack is still seen.
  static void Run(TSqlForm& f, Qt::Key key = Qt::Key_F8) {
    bool finished = false;
    QMetaObject::Connection c = QObject::connect(&f, &TSqlForm::RunFinished, [&] { finished = true; });
    QTest::keyClick(Editor(f), key);
    EXPECT_TRUE(guitest::WaitFor([&] { return finished; }));
    // Disconnecting keeps the lambda, which refers to the local flag, from being called after this
    // helper returns.
    QObject::disconnect(c);
  }

  // Reads only the rows the model has loaded so far (rowCount), not rows still waiting to be
  // fetched.
  static QStringList Column(QTableView* grid, int column) {
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r) values << grid->model()->index(r, column).data().toString();
    return values;
  }

  static inline TdsTestServer* Server = nullptr;
  static inline TDBObjectFactory* Factory = nullptr;
};

TEST_F(SqlForm, SelectWithBlanksUpperCaseAndSemicolonOpensTheQueryInTheGrid) {
  // Three rows let the filtered cases show which rows came back: n > 1 gives b and c.
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.T VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
  struct Case {
    QString Text;
    Qt::Key Key;
    QStringList Values;
  };
  // The three cases cover leading blanks, upper case and a trailing semicolon with F8, lower case
  // with F5, and two statements. With two statements only the first select's rows ("a") reach the
  // grid.
  for (const Case& c : {Case{QStringLiteral("   SELECT s FROM dbo.T ORDER BY n;"), Qt::Key_F8, {"a", "b", "c"}},
                        Case{QStringLiteral("select s from dbo.T where n > 1 order by n"), Qt::Key_F5, {"b", "c"}},
                        Case{QStringLiteral("select s from dbo.T where n = 1; select 'x' as s;"), Qt::Key_F8, {"a"}}}) {
    SCOPED_TRACE(c.Text.toStdString());
    // A fresh window per case, so the grid and title of one case cannot carry into the next.
    auto form = NewForm();
    TypeAndRun(*form, c.Text, c.Key);
    EXPECT_TRUE(GridShown(*form));
    EXPECT_EQ(Column(Grid(*form), 0), c.Values);
    EXPECT_EQ(Grid(*form)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("s"));
    // The title is "Query - " followed by the whole one-line text as typed, leading blanks and
    // semicolon included.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - ") + c.Text);
  }
}

TEST_F(SqlForm, FailingSelectShowsTheMessageInRed) {
  auto form = NewForm();
  // The title is still set although the select failed, and the grid page stays hidden.
  TypeAndRun(*form, QStringLiteral("select * from dbo.NoSuchTable"));
  EXPECT_FALSE(GridShown(*form));
  EXPECT_TRUE(Info(*form)->toPlainText().contains(QLatin1String("NoSuchTable")))
      << Info(*form)->toPlainText().toStdString();
  EXPECT_EQ(InfoColor(*form), QColor(Qt::red));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - select * from dbo.NoSuchTable"));
  // The next good run is black again and the window keeps working.
  Editor(*form)->clear();
  TypeAndRun(*form, QStringLiteral("select 5 as five"));
  EXPECT_TRUE(GridShown(*form));
  EXPECT_EQ(Column(Grid(*form), 0), QStringList{"5"});
  EXPECT_EQ(InfoColor(*form), QColor(Qt::black));
}

TEST_F(SqlForm, ScriptWithGoLinesRunsEachStatementOnceAndShowsTheLastRows) {
  auto form = NewForm();
  // GO separators are accepted in either case, "GO" and "go". The final select's single row is
  // shown in the grid.
  TypeAndRun(*form, QStringLiteral("insert into dbo.T values (1, 'one')\nGO\ninsert into dbo.T values (2, 'two')\n"
                                   "go\nselect count(*) as c from dbo.T"));
  EXPECT_TRUE(GridShown(*form));
  EXPECT_EQ(Column(Grid(*form), 0), QStringList{"2"});
  EXPECT_EQ(Grid(*form)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("c"));
  // The server count of 2 shows each insert ran once. Reading it through App() shows the script's
  // inserts are visible to another session.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.T")), QStringLiteral("2"));
  // For a multi-line script the title is only its first line.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - insert into dbo.T values (1, 'one')"));
}

TEST_F(SqlForm, ScriptWithoutRowsReportsTheElapsedSeconds) {
  // Accepts one number, with a dot or comma fraction and an optional exponent, followed by "
  // seconds. " with its trailing blank. Example: "0.012 seconds. " and "1,5e-05 seconds. " both
  // match.
  const QRegularExpression secondsLine(QStringLiteral("^[0-9]+([.,][0-9]+)?(e-?[0-9]+)? seconds. $"));
  // The empty text runs with nothing typed. It too reports seconds, and its title is a bare
  // "Query".
  for (const QString& text : {QString(), QStringLiteral("insert into dbo.T values (1, 'x')")}) {
    SCOPED_TRACE(text.toStdString());
    auto form = NewForm();
    if (text.isEmpty())
      Run(*form);
    else
      TypeAndRun(*form, text);
    EXPECT_FALSE(GridShown(*form));
    EXPECT_TRUE(secondsLine.match(Info(*form)->toPlainText()).hasMatch()) << Info(*form)->toPlainText().toStdString();
    EXPECT_EQ(InfoColor(*form), QColor(Qt::black));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Query"));
  }
  // Both windows share one dbo.T within this test. Only the insert case adds a row, so the count
  // is 1.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.T")), QStringLiteral("1"));
}

TEST_F(SqlForm, FailingStatementStopsTheScriptWithItsMessageInRed) {
  auto form = NewForm();
  // The script is stopped at the failing insert into dbo.Missing. The third insert and the select
  // never run.
  TypeAndRun(*form, QStringLiteral("insert into dbo.T values (1, 'a')\nGO\ninsert into dbo.Missing values (2)\nGO\n"
                                   "insert into dbo.T values (3, 'c')\nselect * from dbo.T"));
  EXPECT_FALSE(GridShown(*form));
  const QStringList lines = Info(*form)->toPlainText().split(QLatin1Char('\n'));
  // Expected text: the server message, an empty line, and a last line ending in the elapsed
  // seconds.
  ASSERT_GE(lines.size(), 3) << Info(*form)->toPlainText().toStdString();
  EXPECT_TRUE(lines[0].contains(QLatin1String("Missing"))) << lines[0].toStdString();
  EXPECT_EQ(lines[1], QString());  // the message is followed by an empty line
  EXPECT_TRUE(lines.last().endsWith(QLatin1String(" seconds. ")));
  EXPECT_EQ(InfoColor(*form), QColor(Qt::red));
  // Only the first insert reached the table.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.T")), QStringLiteral("1"));
}

TEST_F(SqlForm, SelectionRunsAloneWhileTheCaptionShowsTheFirstLine) {
  auto form = NewForm();
  QsciScintilla* editor = Editor(*form);
  Type(*form, QStringLiteral("select 1 as first\nselect 2 as second"));
  ASSERT_EQ(editor->lines(), 2);
  // Shift+Home on the last line selects it, as a user would.
  QTest::keyClick(editor, Qt::Key_End);
  // End, then Shift+Home on the second line selects exactly that line.
  QTest::keyClick(editor, Qt::Key_Home, Qt::ShiftModifier);
  ASSERT_EQ(editor->selectedText(), QStringLiteral("select 2 as second"));
  Run(*form);
  EXPECT_TRUE(GridShown(*form));
  // Only the selection ran: the grid's column is "second".
  EXPECT_EQ(Grid(*form)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("second"));
  EXPECT_EQ(Column(Grid(*form), 0), QStringList{"2"});
  // The title is still taken from the first line of the whole editor text, not from the selection.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - select 1 as first"));
}

TEST_F(SqlForm, LobCellsShowTheirKindInTheGrid) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.L"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.L (id int, im image, tx text, nv nvarchar(max))"));
  // Row 1 holds an empty image, a non-empty text and a NULL nvarchar(max). Row 2 holds a one-byte
  // image, an empty text and a one-character nvarchar(max).
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.L VALUES (1, 0x, 'memo', NULL), (2, 0x01, '', N'x')"));
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, im, tx, nv from dbo.L order by id"));
  QAbstractItemModel* model = Grid(*form)->model();
  ASSERT_EQ(model->rowCount(), 2);
  using enum TLobCell;
  // Expected kinds for columns 1 to 3; id in column 0 is skipped. NULL and zero-length both show
  // as Empty, a non-empty text column as Memo, and non-empty image or nvarchar(max) as Lob.
  const QList<TLobCell> expected[] = {{Empty, Memo, Empty}, {Lob, Empty, Lob}};
  for (int r = 0; r < 2; ++r)
    for (int c = 1; c <= 3; ++c)
      EXPECT_EQ(model->index(r, c).data(TQueryResultModel::LobCellRole).value<TLobCell>(), expected[r][c - 1])
          << r << c;
}

TEST_F(SqlForm, TwoWindowsKeepFetchingTheirPartResultsWhileTheApplicationConnectionWorks) {
  auto first = NewForm();
  auto second = NewForm();
  // Each window keeps its own open result over dbo.Many. The two queries run one after the other,
  // and the first one's rows stay fetchable.
  TypeAndRun(*first, QStringLiteral("select n from dbo.Many order by n"));
  TypeAndRun(*second, QStringLiteral("select n * 2 as m from dbo.Many order by n"));
  QAbstractItemModel* a = Grid(*first)->model();
  QAbstractItemModel* b = Grid(*second)->model();
  ASSERT_GT(a->rowCount(), 0);
  ASSERT_GT(b->rowCount(), 0);
  // Fewer than 10000 loaded rows and canFetchMore show that each model holds only part of its
  // result.
  EXPECT_LT(a->rowCount(), 10000);
  EXPECT_LT(b->rowCount(), 10000);
  EXPECT_TRUE(a->canFetchMore(QModelIndex()));
  EXPECT_TRUE(b->canFetchMore(QModelIndex()));
  // A catalog query on the application's connection meanwhile.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from sys.tables where name = 'Many'")), QStringLiteral("1"));

  // Scrolling to the bottom, as a user drags the scroll bar, reads more rows.
  for (TSqlForm* f : {first.get(), second.get()}) {
    const int before = Grid(*f)->model()->rowCount();
    // Three scrolls to the bottom, each followed by a 20 ms event-loop wait, give the view time to
    // ask the model for more rows.
    for (int i = 0; i < 3; ++i) {
      Grid(*f)->scrollToBottom();
      QTest::qWait(20);
    }
    EXPECT_GT(Grid(*f)->model()->rowCount(), before);
  }
  const int last = a->rowCount() - 1;
  // Because row r holds n = r, the last loaded row's value equals its index. Example: 250 loaded
  // rows end with value 249. In the second window m = 2n, so the same row holds 498.
  EXPECT_EQ(a->index(last, 0).data().toLongLong(), last);
  EXPECT_EQ(b->index(b->rowCount() - 1, 0).data().toLongLong(), 2 * (b->rowCount() - 1));
  // The application connection still answers after both windows have fetched more.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.Digits")), QStringLiteral("10"));
}

// A file opens by the text rule (a mark, else UTF-8 when valid, else
// Windows-1252) and is saved in the form it was opened in; text that form
// cannot hold, and a new text, are saved as UTF-8.
TEST_F(SqlForm, LoadAndSaveGoThroughTheFileDialogsAndKeepTheFilesForm) {
  // Mixes non-ASCII Latin letters with CJK characters. Windows-1252 cannot hold this text, so only
  // a Unicode form can read and write it.
  const QString greeting = QString::fromUtf8("select N'Grüße aus Köln' -- 日本");
  // Per case: Bytes written to disk, Text expected in the editor after loading, Typed appended
  // before saving (skipped when empty), and Saved expected on disk afterwards.
  const struct {
    const char* Name;
    QByteArray Bytes;
    QString Text;
    QString Typed;  // appended before the save
    QByteArray Saved;
  } cases[] = {
      {"Windows-1252", QByteArray("select '\xE9\x80' as e"), QString::fromUtf8("select 'é€' as e"), QString(),
       QByteArray("select '\xE9\x80' as e")},
      {"UTF-8 without mark", greeting.toUtf8(), greeting, QString(), greeting.toUtf8()},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + greeting.toUtf8(), greeting, QString(), "\xEF\xBB\xBF" + greeting.toUtf8()},
      {"UTF-16 LE", QByteArray("\xFF\xFEs\0q\0l\0", 8), QStringLiteral("sql"), QStringLiteral(" x"),
       QByteArray("\xFF\xFEs\0q\0l\0 \0x\0", 12)},
      {"Windows-1252 and a character it lacks", QByteArray("select '\xE9'"), QString::fromUtf8("select 'é'"),
       QString::fromUtf8(" -- 本"), QString::fromUtf8("select 'é' -- 本").toUtf8()},
  };
  QTemporaryDir dir;
  // Registers a handler for the next modal before the toolbar click opens it. Modals that are not
  // file dialogs are left alone. The file name is chosen and the dialog accepted.
  auto choose = [](const QString& fileName) {
    guitest::OnModal([fileName](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return;
      dialog->selectFile(fileName);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, as the Open button does
    });
  };
  // One window serves all cases, so each load replaces the text left by the previous case.
  auto form = NewForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString in = dir.filePath(QStringLiteral("in.sql"));
    {
      QFile f(in);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.Bytes);
    }
    choose(in);
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("tbLoad")), Qt::LeftButton);
    // Both the form's own accessor and the raw editor text must show the decoded text.
    EXPECT_EQ(form->GetSqlText(), c.Text);
    EXPECT_EQ(Editor(*form)->text(), c.Text);
    if (!c.Typed.isEmpty()) {
      // Appends to the end of the text with no line break, so the expected text is Text followed
      // by Typed.
      Editor(*form)->append(c.Typed);
      ASSERT_EQ(form->GetSqlText(), c.Text + c.Typed);
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    // The old out.sql is removed first, so a save that writes nothing cannot pass by reading the
    // previous case's file.
    QFile::remove(out + QStringLiteral(".sql"));
    choose(out);
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("tbSave")), Qt::LeftButton);
    QFile saved(out + QStringLiteral(".sql"));  // the default extension is added
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Hex strings are compared so a mismatch prints readable bytes.
    EXPECT_EQ(saved.readAll().toHex(' ').toStdString(), c.Saved.toHex(' ').toStdString());
  }
  // A text typed into a new window is saved as UTF-8.
  auto fresh = NewForm();
  fresh->SetSqlText(greeting);
  // A window that never loaded a file saves its text as UTF-8 without a mark.
  EXPECT_EQ(fresh->SqlFileBytes(), greeting.toUtf8());
}

TEST_F(SqlForm, WrapButtonAndClearActOnTheEditor) {
  auto form = NewForm();
  auto* wrap = form->findChild<QToolButton*>(QStringLiteral("btnWrap"));
  // Word wrap starts off. Each click on the checkable button toggles between WrapNone and
  // WrapWord.
  EXPECT_FALSE(wrap->isChecked());
  EXPECT_EQ(Editor(*form)->wrapMode(), QsciScintilla::WrapNone);
  QTest::mouseClick(wrap, Qt::LeftButton);
  EXPECT_EQ(Editor(*form)->wrapMode(), QsciScintilla::WrapWord);
  QTest::mouseClick(wrap, Qt::LeftButton);
  EXPECT_EQ(Editor(*form)->wrapMode(), QsciScintilla::WrapNone);
  // Tear down the text set here with the Clear button: afterwards GetSqlText is empty.
  form->SetSqlText(QStringLiteral("select 1"));
  QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("tbClear")), Qt::LeftButton);
  EXPECT_EQ(form->GetSqlText(), QString());
}

TEST_F(SqlForm, LongQueryRepaintsRefusesASecondRunAndStopsOnStop) {
  auto form = NewForm();
  // Ten thousand squared rows counted: long enough to be running when Stop comes.
  Type(*form, QStringLiteral("select count(*) from dbo.Many a cross join dbo.Many b"));
  bool finished = false;
  // The flag stays connected for the whole test, so it also catches the end of the final run.
  QObject::connect(form.get(), &TSqlForm::RunFinished, [&] { finished = true; });
  QTest::keyClick(Editor(*form), Qt::Key_F8);
  // Running right after the key press means F8 starts the query without waiting for it to finish.
  ASSERT_TRUE(form->IsRunning());
  // The event loop runs meanwhile: the window repaints and takes clicks.
  QTest::qWait(200);
  // The run is still going after 200 ms of event-loop time, so Stop will arrive while it runs.
  ASSERT_FALSE(finished);
  // A second start while running is refused. The status bar says so with a message containing
  // "running".
  form->actRunSqlExecute();
  auto* status = form->findChild<QStatusBar*>(QStringLiteral("SqlStatusBar"));
  EXPECT_TRUE(status->currentMessage().contains(QLatin1String("running"))) << status->currentMessage().toStdString();
  auto* stop = form->findChild<QToolButton*>(QStringLiteral("tbStop"));
  ASSERT_TRUE(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  // Up to 60 s are allowed for the cancelled query to end and emit RunFinished.
  ASSERT_TRUE(guitest::WaitFor([&] { return finished; }, 60000));
  EXPECT_FALSE(GridShown(*form));
  EXPECT_EQ(InfoColor(*form), QColor(Qt::red));
  EXPECT_TRUE(Info(*form)->toPlainText().contains(QLatin1String("cancel"), Qt::CaseInsensitive))
      << Info(*form)->toPlainText().toStdString();
  // Stop is enabled only while a run is going.
  EXPECT_FALSE(stop->isEnabled());
  // The window's session takes the next statement.
  Editor(*form)->clear();
  // The window accepts a new statement after the cancel.
  TypeAndRun(*form, QStringLiteral("select 7 as seven"));
  EXPECT_EQ(Column(Grid(*form), 0), QStringList{"7"});
}

// ------------------------------------------------------------ editing rows

class SqlFormGrid : public SqlForm {
protected:
  // The base SetUp runs first so dbo.T is reset too. dbo.K has a primary key so its rows can be
  // written back. Its unique index on s makes a duplicate name fail. b is varbinary(max), a LOB; v
  // is varbinary(8), plain bytes. Row 2 has NULL in both.
  void SetUp() override {
    SqlForm::SetUp();
    App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.K"));
    App().ExecSQL(QStringLiteral(
        "CREATE TABLE dbo.K (id int PRIMARY KEY, s varchar(20) NOT NULL, b varbinary(max), v varbinary(8))"));
    App().ExecSQL(QStringLiteral("CREATE UNIQUE INDEX UX_K_s ON dbo.K (s)"));
    App().ExecSQL(QStringLiteral("INSERT INTO dbo.K VALUES (1, 'one', 0x01, 0x0A), (2, 'two', NULL, NULL)"));
  }
  // Runs act in the field edit window that the click opens, then closes it
  // (answering "Save Changes?" with answer when asked); false when no
  // window opened.
  static bool InEditWindow(const std::function<void()>& click, const std::function<void(TFieldEditForm&)>& act,
                           QMessageBox::StandardButton answer = QMessageBox::No) {
    // The handler acts in the window, arms the answer for a possible "Save Changes?" box and then
    // rejects the window. Arming comes before reject because reject can ask that question and
    // block until it is answered.
    bool opened = false;
    TFieldEditForm* seen = nullptr;
    guitest::OnModal(
        [&](QWidget* modal) {
          seen = qobject_cast<TFieldEditForm*>(modal);
          if (!seen) return;
          act(*seen);
          guitest::AnswerMessageBox(answer, nullptr, 1000);
          seen->reject();
        },
        5000, &opened);
    // The click may return before the window appears, so its opening is waited for below. The
    // result is true only when a modal opened and it was a TFieldEditForm.
    click();
    // A LOB is read beside the window before its editor opens.
    QTest::qWaitFor([&] { return opened; }, 5000);
    return opened && seen;
  }

  static QStatusBar* Status(TSqlForm& f) { return f.findChild<QStatusBar*>(QStringLiteral("SqlStatusBar")); }
  static QToolButton* Nav(TSqlForm& f, const char* name) {
    return f.findChild<QToolButton*>(QString::fromLatin1(name));
  }
  // An in-place editor is the focus widget when it is a child of the grid and not the grid itself.
  static bool EditorOpen(TSqlForm& f) {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus != Grid(f) && Grid(f)->isAncestorOf(focus);
  }
  // Clicks a cell (or the "..." button at its right edge) as the user does.
  static void ClickCell(TSqlForm& f, int row, int column, bool button = false) {
    QTableView* grid = Grid(f);
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    // With button set, the click lands 3 px inside the right edge, where the "..." button is.
    // Otherwise it lands 4 px into the top-left corner, away from that button.
    const QPoint at = button ? QPoint(rect.right() - 3, rect.center().y()) : rect.topLeft() + QPoint(4, 4);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    // A LOB cell's value is read beside the window; its editor opens then.
    QTest::qWaitFor([&] { return !f.ReadingCell(); }, 10000);
  }
  // Types into the current cell and confirms with Return.
  static void TypeInCell(TSqlForm& f, int row, int column, const QString& text) {
    // The same cell is clicked first, so the typing lands on the intended row and column.
    ClickCell(f, row, column);
    QTableView* grid = Grid(f);
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && grid->isAncestorOf(editor)) << "no editor opened";
    // Clearing makes the typed text replace the old value instead of joining it.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->clear();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate hands the text over from the event loop.
    ASSERT_TRUE(guitest::WaitFor([&] { return !EditorOpen(f); }));
  }
  // Gives access to the form's result model. It is the only helper here that is not static.
  TQueryResultModel* Model(TSqlForm& f) { return f.Model(); }
};

TEST_F(SqlFormGrid, RowTypedInPlaceIsWrittenOnLeavingTheRowAndOnPost) {
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, s, b, v from dbo.K order by id"));
  ASSERT_TRUE(GridShown(*form));
  ASSERT_TRUE(Model(*form)->IsEditable()) << Model(*form)->ReadOnlyReason().toStdString();
  EXPECT_FALSE(Status(*form)->currentMessage().contains(QStringLiteral("Read-only")));
  // EditRow 0 means row 0 has a pending change. The server still holds "one" until the row is
  // written.
  TypeInCell(*form, 0, 1, QStringLiteral("uno"));
  EXPECT_EQ(Model(*form)->EditRow(), 0);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("one"));
  // Leaving the row writes it; the application's session sees it.
  QTest::keyClick(Grid(*form), Qt::Key_Down);
  // EditRow -1 means no row is pending. Moving down wrote row 0.
  EXPECT_EQ(Model(*form)->EditRow(), -1);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("uno"));
  // The navigator's post writes the row without leaving it.
  TypeInCell(*form, 1, 1, QStringLiteral("dos"));
  ASSERT_TRUE(Nav(*form, "btnPost")->isEnabled());
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 2")), QStringLiteral("dos"));
  // Post is enabled only while a row is pending, so it turns off once the row is written.
  EXPECT_FALSE(Nav(*form, "btnPost")->isEnabled());
}

TEST_F(SqlFormGrid, ACommentedSelectOpensEditableAndIsTitledByItsStatement) {
  auto form = NewForm();
  // A leading comment line neither blocks editing nor becomes the title. The title starts at the
  // statement.
  TypeAndRun(*form, QStringLiteral("-- documents\nselect id, s from dbo.K order by id"));
  ASSERT_TRUE(GridShown(*form));
  ASSERT_TRUE(Model(*form)->IsEditable()) << Model(*form)->ReadOnlyReason().toStdString();
  EXPECT_FALSE(Status(*form)->currentMessage().contains(QStringLiteral("Read-only")));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - select id, s from dbo.K order by id"));
  TypeInCell(*form, 0, 1, QStringLiteral("uno"));
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("uno"));
  // A comment before the statement on its own line is not the title either.
  Editor(*form)->clear();
  // A block comment in front of the statement on the same line is also left out of the title.
  TypeAndRun(*form, QStringLiteral("/* the keyed table */ select id from dbo.K"));
  ASSERT_TRUE(GridShown(*form));
  EXPECT_TRUE(Model(*form)->IsEditable()) << Model(*form)->ReadOnlyReason().toStdString();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - select id from dbo.K"));
}

TEST_F(SqlFormGrid, WithAndParenthesisedSelectsOpenAsSelectsEditableWhenTheyReadTheTable) {
  auto form = NewForm();
  // This statement selects from the CTE name rather than from dbo.K, so its rows cannot be traced
  // back to the table.
  TypeAndRun(*form, QStringLiteral("-- the keyed rows\nwith keyed as (select id, s, b from dbo.K)\n"
                                   "select id, s, b from keyed order by id desc"));
  ASSERT_TRUE(GridShown(*form)) << Info(*form)->toPlainText().toStdString();
  // Descending order puts id 2 first: column 1 reads "two", "one".
  EXPECT_EQ(Column(Grid(*form), 1), (QStringList{"two", "one"}));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - with keyed as (select id, s, b from dbo.K)"));
  EXPECT_FALSE(Model(*form)->IsEditable());
  EXPECT_EQ(Status(*form)->currentMessage(),
            QStringLiteral("Read-only: the statement reads the common table expression keyed"));
  // The large column is still one: its cell shows what it holds, not its bytes.
  EXPECT_EQ(Model(*form)->FieldType(2), TFieldType::ftBlob);
  EXPECT_TRUE(Grid(*form)->model()->index(1, 2).data(TQueryResultModel::LobCellRole).isValid());
  EXPECT_FALSE(Nav(*form, "btnInsert")->isEnabled());
  ClickCell(*form, 0, 1);
  // On a read-only result, typing opens no editor and changes nothing.
  QTest::keyClicks(Grid(*form), QStringLiteral("x"));
  EXPECT_FALSE(EditorOpen(*form));
  EXPECT_EQ(Column(Grid(*form), 1), (QStringList{"two", "one"}));

  // A WITH select whose rows are the table's own rows can be written back.
  Editor(*form)->clear();
  // Here the CTE only filters: the selected rows come straight from dbo.K, so the result is
  // editable.
  TypeAndRun(*form, QStringLiteral("with wanted as (select id from dbo.K where id > 1)\n"
                                   "select id, s from dbo.K where id in (select id from wanted)"));
  ASSERT_TRUE(GridShown(*form)) << Info(*form)->toPlainText().toStdString();
  ASSERT_EQ(Column(Grid(*form), 1), QStringList{"two"});
  ASSERT_TRUE(Model(*form)->IsEditable()) << Model(*form)->ReadOnlyReason().toStdString();
  TypeInCell(*form, 0, 1, QStringLiteral("dos"));
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 2")), QStringLiteral("dos"));

  // The same rows through a select in parentheses can be written back.
  Editor(*form)->clear();
  // Parentheses around a single-table select still leave it editable. The title keeps the
  // parentheses.
  TypeAndRun(*form, QStringLiteral("(select id, s from dbo.K)"));
  ASSERT_TRUE(GridShown(*form)) << Info(*form)->toPlainText().toStdString();
  ASSERT_EQ(Column(Grid(*form), 0), (QStringList{"1", "2"}));
  ASSERT_TRUE(Model(*form)->IsEditable()) << Model(*form)->ReadOnlyReason().toStdString();
  EXPECT_FALSE(Status(*form)->currentMessage().contains(QStringLiteral("Read-only")));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Query - (select id, s from dbo.K)"));
  TypeInCell(*form, 0, 1, QStringLiteral("uno"));
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("uno"));
}

TEST_F(SqlFormGrid, TypingIsRefusedInLobAndBytesCells) {
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, s, b, v from dbo.K order by id"));
  ASSERT_TRUE(Model(*form)->IsEditable());
  // A text cell of the row does take typing.
  TypeInCell(*form, 0, 1, QStringLiteral("typed"));
  EXPECT_EQ(Model(*form)->data(Model(*form)->index(0, 1)).toString(), QStringLiteral("typed"));
  // Posting first means the EditRow check of -1 below comes only from the refused typing, not from
  // the earlier change.
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  for (int column : {2, 3}) {
    SCOPED_TRACE(column);
    // A click on a LOB cell opens its field editor: not what is tried here.
    if (column == 2) guitest::OnModal([](QWidget* modal) { modal->close(); }, 2000);
    ClickCell(*form, 0, column);
    const QVariant before = Grid(*form)->model()->index(0, column).data(TQueryResultModel::LobCellRole);
    const QString text = Grid(*form)->model()->index(0, column).data().toString();
    // Neither typing nor F2 opens an editor in b or v. The cell's display text, its LOB kind and
    // EditRow are all unchanged.
    QTest::keyClicks(Grid(*form), QStringLiteral("zz"));
    QTest::keyClick(Grid(*form), Qt::Key_F2);
    EXPECT_FALSE(EditorOpen(*form));
    EXPECT_EQ(Grid(*form)->model()->index(0, column).data().toString(), text);
    EXPECT_EQ(Grid(*form)->model()->index(0, column).data(TQueryResultModel::LobCellRole), before);
    EXPECT_EQ(Model(*form)->EditRow(), -1);
  }
}

TEST_F(SqlFormGrid, WriteErrorShowsTheMessageInRedAndTheRowKeepsTheTypedValue) {
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, s from dbo.K order by id"));
  ASSERT_TRUE(Model(*form)->IsEditable());
  TypeInCell(*form, 1, 1, QStringLiteral("one"));  // taken by row 1: the unique index refuses it
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  // A failed write switches to the text panel, like a failing statement does.
  EXPECT_FALSE(GridShown(*form));
  EXPECT_TRUE(Info(*form)->toPlainText().contains(QStringLiteral("duplicate key")))
      << Info(*form)->toPlainText().toStdString();
  EXPECT_EQ(InfoColor(*form), QColor(Qt::red));
  // The refused update left the server row as "two".
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 2")), QStringLiteral("two"));
  // Back at the rows, the row still holds what the user typed.
  QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("tbShowGrid")), Qt::LeftButton);
  ASSERT_TRUE(GridShown(*form));
  EXPECT_EQ(Model(*form)->data(Model(*form)->index(1, 1)).toString(), QStringLiteral("one"));
  // The row is still pending with the typed value after the failure. Cancel restores the value the
  // server holds.
  EXPECT_EQ(Model(*form)->EditRow(), 1);
  QTest::mouseClick(Nav(*form, "btnCancel"), Qt::LeftButton);
  EXPECT_EQ(Model(*form)->data(Model(*form)->index(1, 1)).toString(), QStringLiteral("two"));
}

TEST_F(SqlFormGrid, InsertAndDeleteThroughTheNavigator) {
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, s from dbo.K order by id"));
  ASSERT_TRUE(Nav(*form, "btnInsert")->isEnabled());
  // Insert adds a third row and makes it the pending row. Its index is read back rather than
  // assumed.
  QTest::mouseClick(Nav(*form, "btnInsert"), Qt::LeftButton);
  ASSERT_EQ(Model(*form)->rowCount(), 3);
  const int row = Model(*form)->EditRow();
  ASSERT_GE(row, 0);
  TypeInCell(*form, row, 0, QStringLiteral("7"));
  TypeInCell(*form, row, 1, QStringLiteral("seven"));
  QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 7")), QStringLiteral("seven"));
  // Delete asks first; No keeps the row.
  ClickCell(*form, row, 1);
  QString question;
  // The answer is armed before the click, since the modal question blocks the click until it is
  // answered. The question's text is captured for checking.
  guitest::AnswerMessageBox(QMessageBox::No, &question);
  QTest::mouseClick(Nav(*form, "btnDelete"), Qt::LeftButton);
  EXPECT_EQ(question, QStringLiteral("Delete record?"));
  // Answering No keeps all three rows on the server.
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.K")), QStringLiteral("3"));
  guitest::AnswerMessageBox(QMessageBox::Yes);
  QTest::mouseClick(Nav(*form, "btnDelete"), Qt::LeftButton);
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.K where id = 7")), QStringLiteral("0"));
  // Yes deletes the row on the server and removes it from the model.
  EXPECT_EQ(Model(*form)->rowCount(), 2);
}

TEST_F(SqlFormGrid, ResultThatCannotBeWrittenIsReadOnlyAndSaysWhy) {
  // One row in dbo.T lets both the join and the plain select return exactly one row.
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.T VALUES (1, 'a')"));
  const struct {
    const char* Sql;
    const char* Reason;
  } cases[] = {
      {"select k.id, t.s from dbo.K k join dbo.T t on t.n = k.id",
       "Read-only: the statement reads more than one table"},
      {"select n, s from dbo.T", "Read-only: dbo.T has no primary key or unique index"},
  };
  auto form = NewForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    Editor(*form)->clear();
    TypeAndRun(*form, QString::fromUtf8(c.Sql));
    ASSERT_TRUE(GridShown(*form));
    ASSERT_EQ(Model(*form)->rowCount(), 1);
    EXPECT_EQ(Status(*form)->currentMessage(), QString::fromUtf8(c.Reason));
    // Insert and Delete are disabled, and typing opens no editor, on a read-only result.
    EXPECT_FALSE(Nav(*form, "btnInsert")->isEnabled());
    EXPECT_FALSE(Nav(*form, "btnDelete")->isEnabled());
    ClickCell(*form, 0, 1);
    QTest::keyClicks(Grid(*form), QStringLiteral("x"));
    EXPECT_FALSE(EditorOpen(*form));
  }
}

TEST_F(SqlFormGrid, CellsOpenInTheirFieldEditorOnTheirRow) {
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, s, b, v from dbo.K order by id"));
  ASSERT_EQ(Model(*form)->rowCount(), 2);
  // Column b opens with a plain click. Columns s and v need their "..." button. Value is the raw
  // bytes the field editor's data link holds for row 0.
  const struct {
    int Column;
    bool Button;
    const char* Caption;
    QByteArray Value;  // of row 0, in the column's storage form
  } cases[] = {
      {2, false, "Column: b", QByteArray("\x01")},
      {1, true, "Column: s", QByteArray("one")},
      {3, true, "Column: v", QByteArray("\x0A")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    QString caption;
    QByteArray value;
    int recNo = 0;
    const bool opened = InEditWindow([&] { ClickCell(*form, 0, c.Column, c.Button); },
                                     [&](TFieldEditForm& window) {
                                       caption = window.windowTitle();
                                       value = window.DataLink()->Bytes();
                                       recNo = window.DataLink()->RecNo();
                                     });
    EXPECT_TRUE(opened);
    EXPECT_EQ(caption, QString::fromLatin1(c.Caption));
    EXPECT_EQ(value, c.Value);
    // RecNo is one-based: row 0 of the grid is record 1.
    EXPECT_EQ(recNo, 1);
    // The grid is enabled again once the field edit window has closed.
    EXPECT_TRUE(Grid(*form)->isEnabled());
  }
  // A click on the text of a text cell (not its button) opens nothing.
  bool opened = false;
  QString seen;
  // Any modal within 300 is recorded by class and title for the failure message, then closed.
  guitest::OnModal(
      [&](QWidget* modal) {
        seen = QString::fromLatin1(modal->metaObject()->className()) + modal->windowTitle();
        modal->close();
      },
      300, &opened);
  ClickCell(*form, 0, 1);
  // Waiting 400 outlasts the 300 given to the handler, so a late window would still be caught.
  QTest::qWait(400);
  EXPECT_FALSE(opened) << seen.toStdString();
}

namespace {

// Loads a file into the field as a viewer's Load command does.
class TFileLoadingViewer : public TDBViewForm {
public:
  // Gives this viewer a caption and exposes the protected LoadFieldFromFile, so the Load command
  // can be performed directly on a field.
  QString Caption() const override { return QStringLiteral("Load"); }
  using TDBViewForm::LoadFieldFromFile;
};

// Byte i is (i × 131 + seed) mod 256. Example: seed 3 gives 3, 134, 9 for the first three bytes.
// The same size and seed always give the same bytes, so the server copy can be compared byte by
// byte.
QByteArray Pattern(qsizetype size, int seed) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) & 0xFF);
  return bytes;
}

}  // namespace

TEST_F(SqlFormGrid, FileLoadedIntoALobAndSavedIsOnTheServerByteExact) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Docs"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.Docs (id int PRIMARY KEY, doc varbinary(max), memo text)"));
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.Docs VALUES (1, NULL, 'a'), (2, 0x0102, 'b')"));
  QTemporaryDir dir;
  const struct {
    int Row;
    int Column;
    QByteArray Bytes;
  } cases[] = {
      {0, 1, Pattern(1536 * 1024 + 7, 3)},                  // more than one chunk of the driver
      {1, 2, QByteArray("caf\xE9 \x80 \r\n\x00 end", 13)},  // 8-bit text passes unconverted
      {1, 1, QByteArray("")},                               // empty, not NULL
  };
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, doc, memo from dbo.Docs order by id"));
  ASSERT_TRUE(Model(*form)->IsEditable()) << Model(*form)->ReadOnlyReason().toStdString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes.size());
    const QString file = dir.filePath(QStringLiteral("in.bin"));
    {
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.Bytes);
    }
    QString loadEnabled;
    const bool opened = InEditWindow([&] { ClickCell(*form, c.Row, c.Column); },
                                     [&](TFieldEditForm& window) {
                                       // Load is enabled because the result is editable.
                                       loadEnabled = window.findChild<QAction*>(QStringLiteral("acLoad"))->isEnabled()
                                                         ? QStringLiteral("enabled")
                                                         : QStringLiteral("disabled");
                                       // A short-lived viewer: LoadField binds it to the window's
                                       // data link, LoadFieldFromFile puts the file's bytes into
                                       // the field, and ClearView runs before the viewer leaves
                                       // scope.
                                       TFileLoadingViewer viewer;
                                       viewer.LoadField(window.DataLink());
                                       viewer.LoadFieldFromFile(file);
                                       viewer.ClearView();
                                     },
                                     QMessageBox::Yes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(loadEnabled, QStringLiteral("enabled"));
    EXPECT_EQ(Model(*form)->EditRow(), -1);
    TDAQuery q(&App());
    // Column 1 is doc and column 2 is memo. Ids are 1 and 2 in grid order, so the id is the row
    // plus one.
    q.SetSQL(QStringLiteral("select %1 from dbo.Docs where id = %2")
                 .arg(c.Column == 1 ? QStringLiteral("doc") : QStringLiteral("memo"))
                 .arg(c.Row + 1));
    q.Open();
    ASSERT_FALSE(q.Eof());
    // The empty case must reach the server as zero bytes, not as NULL.
    ASSERT_FALSE(q.IsNull(0));
    TByteArrayLobSink sink;
    q.ReadLob(0, sink);
    q.Close();
    // Sizes are compared first, and the arrays with EXPECT_TRUE, so a mismatch does not print
    // megabytes of data.
    EXPECT_EQ(sink.Data().size(), c.Bytes.size());
    EXPECT_TRUE(sink.Data() == c.Bytes);
    // The grid shows the row's new state.
    EXPECT_EQ(Model(*form)->index(c.Row, c.Column).data(TQueryResultModel::LobCellRole).value<TLobCell>(),
              c.Bytes.isEmpty() ? TLobCell::Empty
              : c.Column == 2   ? TLobCell::Memo
                                : TLobCell::Lob);
  }
  // Opened again, the editor reads what the server holds.
  QByteArray again;
  // Reopening row 0's doc reads the 1572871 bytes back from the server.
  InEditWindow([&] { ClickCell(*form, 0, 1); }, [&](TFieldEditForm& window) { again = window.DataLink()->Bytes(); });
  EXPECT_TRUE(again == cases[0].Bytes);
}

TEST_F(SqlFormGrid, LobOfAReadOnlyResultOpensReadOnlyWithItsValue) {
  App().ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Docs"));
  App().ExecSQL(QStringLiteral("CREATE TABLE dbo.Docs (id int PRIMARY KEY, doc varbinary(max))"));
  App().ExecSQL(QStringLiteral("INSERT INTO dbo.Docs VALUES (1, 0xAA), (2, 0xBBCC)"));
  auto form = NewForm();
  // A join makes the result read-only, yet its LOB cells still open the field editor.
  TypeAndRun(*form, QStringLiteral("select k.id, d.doc from dbo.K k join dbo.Docs d on d.id = k.id order by k.id"));
  ASSERT_FALSE(Model(*form)->IsEditable());
  QString caption;
  bool loadEnabled = true;
  QByteArray value;
  bool edited = true;
  const bool opened = InEditWindow([&] { ClickCell(*form, 1, 1); },
                                   [&](TFieldEditForm& window) {
                                     caption = window.windowTitle();
                                     loadEnabled = window.findChild<QAction*>(QStringLiteral("acLoad"))->isEnabled();
                                     value = window.DataLink()->Bytes();
                                     edited = window.DataLink()->Edit();
                                   });
  ASSERT_TRUE(opened);
  // A read-only field has "  (ReadOnly)" appended to its caption, Load disabled, and Edit()
  // returning false.
  EXPECT_EQ(caption, QStringLiteral("Column: doc  (ReadOnly)"));
  EXPECT_FALSE(loadEnabled);
  // Row 1 joins id 2, whose doc is 0xBBCC.
  EXPECT_EQ(value, QByteArray("\xBB\xCC"));
  EXPECT_FALSE(edited);
}

TEST_F(SqlFormGrid, NextOnTheLastRowLoadedFetchesMoreRowsAndTheGridFollows) {
  auto form = NewForm();
  // The block size is set before the run, so the first fetch is small and more rows remain.
  Model(*form)->SetBlockSize(15);
  TypeAndRun(*form, QStringLiteral("select n, cast(n as varchar(10)) as t from dbo.Many order by n"));
  ASSERT_TRUE(Model(*form)->canFetchMore());
  const int loaded = Model(*form)->rowCount();
  QList<QByteArray> seen;
  // Opens the string editor on the last loaded row's text column t. Since t is n as text and n
  // equals the row index, row r shows r.
  InEditWindow([&] { form->EditCell(form->StringEditor(), loaded - 1, 1); },
               [&](TFieldEditForm& window) {
                 seen << window.DataLink()->Bytes();
                 window.findChild<QAction*>(QStringLiteral("actNext"))->trigger();
                 seen << window.DataLink()->Bytes();
                 EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("actPrior"))->isEnabled());
               });
  // Next past the last loaded row fetches more rows, and the grid's current row follows. Example:
  // with 15 rows loaded, the window shows "14" and then "15", and the current row becomes 15.
  EXPECT_GT(Model(*form)->rowCount(), loaded);
  EXPECT_EQ(Grid(*form)->currentIndex().row(), loaded);
  EXPECT_EQ(seen, (QList<QByteArray>{QByteArray::number(loaded - 1), QByteArray::number(loaded)}));
}

namespace {

// Returns a null QByteArray for no row or a NULL value, and an empty but non-null one for a
// zero-length LOB. Callers can therefore tell NULL (isNull) from empty.
QByteArray LobOnServer(TDAConnection& connection, const QString& sql) {
  TDAQuery q(&connection);
  q.SetSQL(sql);
  q.Open();
  QByteArray value;
  if (!q.Eof() && !q.IsNull(0)) {
    TByteArrayLobSink sink;
    q.ReadLob(0, sink);
    value = sink.TakeData();
    // An empty read is turned into a non-null empty array, so it is not mistaken for NULL.
    if (value.isNull()) value = QByteArray("");
  }
  q.Close();
  return value;
}

}  // namespace

// What a user typed into the grid and the field editor's change belong to one
// row: opening the editor neither drops the typing nor moves to another row.
TEST_F(SqlFormGrid, ValueTypedInTheGridSurvivesTheFieldEditorOfItsRow) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("doc.bin"));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("new document");
  }
  // LoadFile changes the LOB in the editor, and Answer replies to "Save Changes?". In every case
  // the name typed in the grid ends on the server as "uno". The document changes only when it was
  // loaded and saved.
  const struct {
    const char* Name;
    bool LoadFile;                       // change the LOB in the editor
    QMessageBox::StandardButton Answer;  // to "Save Changes?"
    const char* NameAfterPost;           // on the server once the row is posted
    QByteArray LobAfterPost;
  } cases[] = {
      {"editor changes nothing", false, QMessageBox::No, "uno", QByteArray("\x01")},
      {"editor change saved", true, QMessageBox::Yes, "uno", QByteArray("new document")},
      {"editor change dropped", true, QMessageBox::No, "uno", QByteArray("\x01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Row 1 is reset and a fresh window opened for each case, so cases do not affect one another.
    App().ExecSQL(QStringLiteral("UPDATE dbo.K SET s = 'one', b = 0x01 WHERE id = 1"));
    auto form = NewForm();
    TypeAndRun(*form, QStringLiteral("select id, s, b from dbo.K order by id"));
    ASSERT_TRUE(Model(*form)->IsEditable());
    // Double-click the name, type, and click the LOB cell of the same row
    // without pressing Return first.
    QTableView* grid = Grid(*form);
    const QRect nameRect = grid->visualRect(Model(*form)->index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, nameRect.center());
    // A click, then a double click, on the name cell opens its in-place editor. selectAll makes
    // the typing replace "one".
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, nameRect.center());
    QWidget* cellEditor = QApplication::focusWidget();
    ASSERT_TRUE(cellEditor && grid->isAncestorOf(cellEditor)) << "no editor opened";
    if (auto* line = qobject_cast<QLineEdit*>(cellEditor)) line->selectAll();
    QTest::keyClicks(cellEditor, QStringLiteral("uno"));
    bool opened = false;
    QString question;
    guitest::OnModal(
        [&](QWidget* modal) {
          auto* window = qobject_cast<TFieldEditForm*>(modal);
          if (!window) return;
          opened = true;
          if (c.LoadFile) {
            TFileLoadingViewer viewer;
            viewer.LoadField(window->DataLink());
            viewer.LoadFieldFromFile(file);
            viewer.ClearView();
          }
          guitest::AnswerMessageBox(c.Answer, &question, 1000);
          window->reject();
        },
        5000);
    // The LOB cell of the same row is clicked while the name editor is still open with "uno",
    // without pressing Return.
    ClickCell(*form, 0, 2);
    ASSERT_TRUE(opened);
    // Nothing was asked: the answer must not reach a later window.
    if (question.isEmpty()) QTest::qWait(1100);
    EXPECT_EQ(question, c.LoadFile ? QStringLiteral("Save Changes?") : QString())
        << "\"Save Changes?\" is asked exactly when the editor changed the field";
    // "Yes" posts the whole row; otherwise it stays pending with the typed
    // name, in the grid only, until the user posts it.
    const bool posted = c.LoadFile && c.Answer == QMessageBox::Yes;
    // Only Yes after a load posts the row. Otherwise row 0 stays pending, holding "uno" in the
    // grid only, until Post is pressed.
    ASSERT_EQ(Model(*form)->EditRow(), posted ? -1 : 0);
    if (!posted) {
      EXPECT_EQ(Model(*form)->data(Model(*form)->index(0, 1)).toString(), QStringLiteral("uno"));
      EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("one"));
      QTest::mouseClick(Nav(*form, "btnPost"), Qt::LeftButton);
    }
    EXPECT_EQ(Model(*form)->EditRow(), -1);
    EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QString::fromLatin1(c.NameAfterPost));
    EXPECT_EQ(LobOnServer(App(), QStringLiteral("select b from dbo.K where id = 1")), c.LobAfterPost);
    // The other row is untouched.
    EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 2")), QStringLiteral("two"));
    // Row 2's b stays NULL, not empty, so no write reached it.
    EXPECT_TRUE(LobOnServer(App(), QStringLiteral("select b from dbo.K where id = 2")).isNull());
  }
}

// A row just added with the navigator is the row the editor writes, whatever
// rows stand beside it, and "No" leaves it in the grid for the user to finish.
TEST_F(SqlFormGrid, LobOfANewRowGoesIntoThatRowAndNoOtherOne) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("doc.bin"));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 20 bytes, starting with a zero byte, are compared whole on the server.
    out.write(QByteArray("\x00\xFFnew row's document", 20));
  }
  auto form = NewForm();
  TypeAndRun(*form, QStringLiteral("select id, s, b from dbo.K order by id"));
  ASSERT_TRUE(Model(*form)->IsEditable());
  ClickCell(*form, 0, 1);
  // Row 0 is current when Insert is pressed, so the new row takes index 0 and the existing rows
  // move down.
  QTest::mouseClick(Nav(*form, "btnInsert"), Qt::LeftButton);
  const int row = Model(*form)->EditRow();
  ASSERT_EQ(row, 0) << "the new row stands before the current one";
  TypeInCell(*form, row, 0, QStringLiteral("7"));
  TypeInCell(*form, row, 1, QStringLiteral("seven"));
  auto load = [&](TFieldEditForm& window) {
    TFileLoadingViewer viewer;
    viewer.LoadField(window.DataLink());
    viewer.LoadFieldFromFile(file);
    viewer.ClearView();
  };
  // "No": the document is dropped, the new row and its typing stay.
  ASSERT_TRUE(InEditWindow([&] { ClickCell(*form, row, 2); }, load, QMessageBox::No));
  EXPECT_EQ(Model(*form)->rowCount(), 3);
  EXPECT_TRUE(Model(*form)->IsInserting());
  EXPECT_EQ(Model(*form)->data(Model(*form)->index(row, 1)).toString(), QStringLiteral("seven"));
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.K")), QStringLiteral("2"));
  // "Yes": the row is written with its typed values and the document.
  ASSERT_TRUE(InEditWindow([&] { ClickCell(*form, row, 2); }, load, QMessageBox::Yes));
  EXPECT_EQ(Model(*form)->EditRow(), -1);
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 7")), QStringLiteral("seven"));
  EXPECT_EQ(LobOnServer(App(), QStringLiteral("select b from dbo.K where id = 7")),
            QByteArray("\x00\xFFnew row's document", 20));
  // The rows that were there keep their values.
  EXPECT_EQ(Scalar(QStringLiteral("select s from dbo.K where id = 1")), QStringLiteral("one"));
  // The rows that moved down keep their values: id 1 still has 0x01, and id 2's b is still NULL.
  EXPECT_EQ(LobOnServer(App(), QStringLiteral("select b from dbo.K where id = 1")), QByteArray("\x01"));
  EXPECT_TRUE(LobOnServer(App(), QStringLiteral("select b from dbo.K where id = 2")).isNull());
  EXPECT_EQ(Scalar(QStringLiteral("select count(*) from dbo.K")), QStringLiteral("3"));
}
