// The LOB exporter against the test server: generated statements, file
// names by serial and by column with their cleaning, the three sub-folder
// modes, NULL values, the folder guard, a full disk and a connection that
// breaks in the middle of a run.

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "base/UIniFile.h"
#include "session/ULobExportSession.h"
#include "session/UTaskProblems.h"
#include "transfer/ULobExporter.h"

#include <QFile>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <sys/resource.h>

namespace {

// One generated-statement case: a label used as the test name, a change applied to the base task,
// and the exact SQL GetStatement must return.
struct StatementCase {
  const char* Label;
  std::function<void(TLobExportSession&)> Setup;
  const char* Expected;
};

class LobExporterStatement : public TransferTest, public ::testing::WithParamInterface<StatementCase> {};

// The base task reads Photo from dbo.Images with names from FileName and the fixed extension jpg;
// each case changes one thing and compares the whole statement text.
TEST_P(LobExporterStatement, IsBuiltFromTheTask) {
  TLobExportSession task;
  task.Schema = QStringLiteral("dbo");
  task.Table = QStringLiteral("Images");
  task.LobField = QStringLiteral("Photo");
  task.NameType = TExportFileName::FromField;
  task.NameField = QStringLiteral("FileName");
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = QStringLiteral("jpg");
  GetParam().Setup(task);
  TLobExporter exporter(Conn.get());
  exporter.SetDictionary(&Dict);
  exporter.ExportSession = &task;
  EXPECT_EQ(exporter.GetStatement(), QString::fromUtf8(GetParam().Expected));
}

// The cases show the filter rules: a leading where is not doubled, a trailing ';' is dropped,
// blanks alone add nothing, and text starting with order by or limit goes in without where, while
// order_by, a column name, still gets one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LobExporterStatement,
    ::testing::Values(
        StatementCase{"NameColumnFixedExt", [](TLobExportSession&) {}, "select [Photo],[FileName] from [dbo].[Images]"},
        StatementCase{"Filter", [](TLobExportSession& t) { t.Where = QStringLiteral("id > 10"); },
                      "select [Photo],[FileName] from [dbo].[Images] where id > 10"},
        StatementCase{"FilterWithWhere", [](TLobExportSession& t) { t.Where = QStringLiteral("where id > 10"); },
                      "select [Photo],[FileName] from [dbo].[Images] where id > 10"},
        StatementCase{"FilterWithBlanksAndUpperCase",
                      [](TLobExportSession& t) { t.Where = QStringLiteral("\r\n WHERE id > 10;"); },
                      "select [Photo],[FileName] from [dbo].[Images] \r\n WHERE id > 10"},
        StatementCase{"FilterWithLimit", [](TLobExportSession& t) { t.Where = QStringLiteral("limit 5"); },
                      "select [Photo],[FileName] from [dbo].[Images] limit 5"},
        StatementCase{"OrderByNeedsNoWhere", [](TLobExportSession& t) { t.Where = QStringLiteral("order by id"); },
                      "select [Photo],[FileName] from [dbo].[Images] order by id"},
        StatementCase{"OrderByOnItsOwnLineInUpperCase",
                      [](TLobExportSession& t) { t.Where = QStringLiteral("\r\nORDER\r\n  BY id desc"); },
                      "select [Photo],[FileName] from [dbo].[Images] \r\nORDER\r\n  BY id desc"},
        StatementCase{"ColumnNamedLikeOrderGetsWhere",
                      [](TLobExportSession& t) { t.Where = QStringLiteral("order_by > 1"); },
                      "select [Photo],[FileName] from [dbo].[Images] where order_by > 1"},
        StatementCase{"BlankFilter", [](TLobExportSession& t) { t.Where = QStringLiteral(" \t\r\n"); },
                      "select [Photo],[FileName] from [dbo].[Images]"},
        StatementCase{"SerialNamesExtAndSubColumns",
                      [](TLobExportSession& t) {
                        // Serial names need no name column, so the extension and sub-folder
                        // columns follow the LOB in the select list.
                        t.NameType = TExportFileName::Serial;
                        t.ExtType = TExportFileExt::FromField;
                        t.ExtField = QStringLiteral("Mime");
                        t.SubFolderCreateType = TSubFolderMode::PerValue;
                        t.SubField = QStringLiteral("Album");
                      },
                      "select [Photo],[Mime],[Album] from [dbo].[Images]"},
        StatementCase{"NoSchema", [](TLobExportSession& t) { t.Schema.clear(); },
                      "select [Photo],[FileName] from [Images]"},
        StatementCase{"QueryWinsOverTable",
                      [](TLobExportSession& t) {
                        // A set Query is used as written, minus its trailing ';', even though the
                        // source type says table.
                        t.FromType = TExportSource::Table;
                        t.Query = QStringLiteral("select b, n from x order by n;");
                      },
                      "select b, n from x order by n"}),
    [](const auto& info) { return std::string(info.param.Label); });

// CleanName maps '/', ':', '?' and '\' to '_' and drops quotes and line breaks but keeps '*<>|';
// CleanExt drops a leading dot and maps '/' to '.'. SerialFolderName gives the block of SubCount
// serials a serial falls in: 250 with 100 per folder is 201-300, and 100 is still 1-100.
TEST(LobExporterNames, CleaningAndSerialFolders) {
  EXPECT_EQ(TLobExporter::CleanName(QStringLiteral("a/b:c?d")), QStringLiteral("a_b_c_d"));
  EXPECT_EQ(TLobExporter::CleanName(QStringLiteral("x\\y\"z\"\r\n*<>|")), QStringLiteral("x_yz*<>|"));
  EXPECT_EQ(TLobExporter::CleanExt(QStringLiteral(".PDF")), QStringLiteral("PDF"));
  EXPECT_EQ(TLobExporter::CleanExt(QStringLiteral("image/png")), QStringLiteral("image.png"));
  EXPECT_EQ(TLobExporter::CleanExt(QStringLiteral("..\\x")), QStringLiteral(".x"));
  EXPECT_EQ(TLobExporter::SerialFolderName(1, 100), QStringLiteral("1-100"));
  EXPECT_EQ(TLobExporter::SerialFolderName(100, 100), QStringLiteral("1-100"));
  EXPECT_EQ(TLobExporter::SerialFolderName(101, 100), QStringLiteral("101-200"));
  EXPECT_EQ(TLobExporter::SerialFolderName(250, 100), QStringLiteral("201-300"));
  EXPECT_EQ(TLobExporter::SerialFolderName(7, 1), QStringLiteral("7-7"));
}

// A path is inside only if, after '.', '..' and doubled slashes are resolved, it lies strictly
// below the folder; the folder itself does not count.
TEST(LobExporterNames, InsideFolderGuard) {
  EXPECT_TRUE(IsInsideFolder(QStringLiteral("/out/a/b.dat"), QStringLiteral("/out")));
  EXPECT_TRUE(IsInsideFolder(QStringLiteral("/out//a/./b.dat"), QStringLiteral("/out/")));
  EXPECT_FALSE(IsInsideFolder(QStringLiteral("/out/../b.dat"), QStringLiteral("/out")));
  EXPECT_FALSE(IsInsideFolder(QStringLiteral("/out/a/../../b.dat"), QStringLiteral("/out")));
  EXPECT_FALSE(IsInsideFolder(QStringLiteral("/outside/b.dat"), QStringLiteral("/out")));
  EXPECT_FALSE(IsInsideFolder(QStringLiteral("/out"), QStringLiteral("/out")));
}

// Streams the LOB before it reads the name columns, as with a driver that
// hands out columns strictly left to right.
class LeftToRightExporter : public TLobExporter {
public:
  using TLobExporter::TLobExporter;

protected:
  // Returning false makes the exporter stream the LOB before the name columns are known and move
  // the finished file into place afterwards.
  bool CanReadNamesBeforeLob() const override { return false; }
};

// Creates a fresh table per test, inserts rows with literal or NULL values, and runs an exporter,
// copying the status counters for the assertions.
class LobExporter : public TransferTest {
protected:
  // dbo.<name> (id int, name nvarchar(200), ext nvarchar(50), grp nvarchar(200), data varbinary(max)).
  QString CreateTable() {
    // UniqueName gives each test its own table name, so rows of other tests never show up in a
    // run.
    const QString table = UniqueName(QStringLiteral("Exp"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int, name nvarchar(200) NULL, ext nvarchar(50) NULL, "
                                 "grp nvarchar(200) NULL, data varbinary(max) NULL)")
                      .arg(table));
    return table;
  }

  void Insert(const QString& table, int id, const QVariant& name, const QVariant& ext, const QVariant& grp,
              const QByteArray& data) {
    // NULL for a null QVariant, otherwise an N'' literal with single quotes doubled, so the name
    // reaches the table exactly as given.
    auto literal = [](const QVariant& v) {
      return v.isNull() ? QStringLiteral("NULL")
                        : QStringLiteral("N'") + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                              QLatin1Char('\'');
    };
    // The LOB goes to InsertRow apart from the literal values, so binary data never passes through
    // the statement text.
    InsertRow(table, QStringLiteral("id, name, ext, grp, data"),
              QStringLiteral("%1, %2, %3, %4").arg(id).arg(literal(name), literal(ext), literal(grp)), data);
  }

  // Base task: names and extensions from columns, files into out below the test folder, and an
  // explicit query ordered by id, so serial n is id n.
  std::unique_ptr<TLobExportSession> Task(const QString& table) {
    auto owned = std::make_unique<TLobExportSession>();
    TLobExportSession& task = *owned;
    task.Schema = QStringLiteral("dbo");
    task.Table = table;
    task.LobField = QStringLiteral("data");
    task.NameType = TExportFileName::FromField;
    task.NameField = QStringLiteral("name");
    task.ExtType = TExportFileExt::FromField;
    task.ExtField = QStringLiteral("ext");
    task.UnloadFolder = Path(QStringLiteral("out"));
    // A set Query takes the place of the generated statement, so tests of Where clear it first.
    task.Query = QStringLiteral("select data, name, ext, grp from dbo.%1 order by id").arg(table);
    return owned;
  }

  // Runs the export; errors of single records are collected.
  bool Run(TLobExportSession& task, TLobExporter* exporter = nullptr) {
    // Uses a local exporter when none is given; a passed one keeps the hooks the test set on it,
    // such as OnStart or BeforeQueuedWrite.
    TLobExporter own(Conn.get());
    TLobExporter& e = exporter ? *exporter : own;
    e.SetDictionary(&Dict);
    e.ExportSession = &task;
    Errors.clear();
    // Collects LastError once per failed record, in the order the errors are raised.
    e.Status()->OnError = [this](TConvertStatus* s) { Errors << s->LastError; };
    // Record errors still give true; errors that end the run come out as exceptions, which several
    // tests expect.
    const bool ok = e.Convert();
    // Counters are copied before the local exporter goes away at return.
    Converted = e.Status()->Converted;
    ErrorCount = e.Status()->ErrorCount;
    Total = e.Status()->Total;
    return ok;
  }

  QByteArray Read(const QString& relative) const { return lobdata::ReadFile(Path(QStringLiteral("out/") + relative)); }

  QStringList Errors;
  int Converted = 0;
  int ErrorCount = 0;
  int Total = 0;
};

// A value over 3 MiB, one with CR LF and NUL, and an empty one: each file is named by serial and
// matches byte for byte.
TEST_F(LobExporter, SerialNamesWithFixedExtensionAreByteExact) {
  const QString table = CreateTable();
  const QByteArray big = lobdata::Binary(3 * 1024 * 1024 + 5);
  Insert(table, 1, "n1", "x", {}, big);
  // The length 6 keeps the embedded NUL and the bytes after it, which a plain C string would cut.
  Insert(table, 2, "n2", "x", {}, QByteArray("\r\n\0two", 6));
  // An empty value still gives a file, of zero length.
  Insert(table, 3, "n3", "x", {}, QByteArray(""));
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = QStringLiteral("dat");
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(Files(Path(QStringLiteral("out"))), QStringList({"1.dat", "2.dat", "3.dat"}));
  EXPECT_TRUE(Read(QStringLiteral("1.dat")) == big);
  EXPECT_EQ(Read(QStringLiteral("2.dat")), QByteArray("\r\n\0two", 6));
  EXPECT_EQ(Read(QStringLiteral("3.dat")).size(), 0);
  EXPECT_EQ(Converted, 3);
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_EQ(Total, 3);
}

// Seven rows, six files: names and extensions cleaned as CleanName and CleanExt do, and the NULL
// name fails only its own record, naming its column.
TEST_F(LobExporter, NamesAndExtensionsFromColumnsAreCleaned) {
  const QString table = CreateTable();
  Insert(table, 1, "a/b:c?d", ".PDF", {}, "one");
  Insert(table, 2, "q\"uo\"te", "txt", {}, "two");
  Insert(table, 3, "line\r\nbreak", ".dat", {}, "three");
  Insert(table, 4, "pic", "image/png", {}, "four");
  Insert(table, 5, {}, "dat", {}, "five");             // NULL name: no hidden ".dat"
  Insert(table, 6, "empty", "bin", {}, QByteArray());  // NULL LOB
  Insert(table, 7, "star*<>|", "x", {}, "seven");
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  ASSERT_TRUE(Run(task));
  // Sorted by name: quotes and the line break are dropped, the leading dots of the extensions
  // removed, and image/png becomes image.png.
  EXPECT_EQ(Files(Path(QStringLiteral("out"))),
            QStringList({"a_b_c_d.PDF", "empty.bin", "linebreak.dat", "pic.image.png", "quote.txt", "star*<>|.x"}));
  EXPECT_EQ(Read(QStringLiteral("a_b_c_d.PDF")), QByteArray("one"));
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("out/empty.bin"))));
  EXPECT_EQ(Read(QStringLiteral("empty.bin")).size(), 0);
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(Errors, QStringList({"Serial: 5\r\nThe name in column \"name\" is NULL: the row has no file name"}));
}

// Rows whose files would meet within one run: the first file stays, each
// later row fails with the serial that wrote it; rows without a name fail
// instead of making a hidden ".ext" file. Files left before the run are
// replaced as always, also when the run then writes the same name twice.
struct CollisionCase {
  // Each case runs with names read before the LOB and with the LOB first, and both orders must
  // give the same files and errors.
  const char* Label;
  std::vector<std::pair<QVariant, QByteArray>> Rows;       // name (NULL: invalid QVariant), LOB; extension "bin"
  std::vector<std::pair<const char*, QByteArray>> Before;  // files in the folder before the run
  std::vector<std::pair<const char*, QByteArray>> After;   // every file afterwards
  QStringList Errors;                                      // "%1" stands for the task's folder
};

class LobExporterCollision : public LobExporter,
                             public ::testing::WithParamInterface<std::tuple<CollisionCase, bool>> {};

TEST_P(LobExporterCollision, FirstFileStaysAndLaterRowsFail) {
  // lobFirst picks LeftToRightExporter; otherwise Run builds its default exporter.
  const auto& [c, lobFirst] = GetParam();
  const QString table = CreateTable();
  int id = 0;
  for (const auto& [name, data] : c.Rows) Insert(table, ++id, name, "bin", {}, data);
  const QString out = Path(QStringLiteral("out"));
  QDir().mkpath(out);
  for (const auto& [file, data] : c.Before) lobdata::WriteFile(out + QLatin1Char('/') + file, data);
  auto taskPtr = Task(table);
  LeftToRightExporter leftToRight(Conn.get());
  ASSERT_TRUE(Run(*taskPtr, lobFirst ? &leftToRight : nullptr));

  QStringList expectedFiles;
  for (const auto& [file, data] : c.After) {
    expectedFiles << QString::fromUtf8(file);
    EXPECT_EQ(Read(QString::fromUtf8(file)), data) << file;
  }
  expectedFiles.sort();
  EXPECT_EQ(Files(out), expectedFiles);  // no hidden and no temporary file either
  QStringList expectedErrors;
  for (const QString& e : c.Errors) expectedErrors << e.arg(out);
  EXPECT_EQ(Errors, expectedErrors);
  EXPECT_EQ(ErrorCount, c.Errors.size());
  // Every row either converts or fails: three rows with one error leave two converted.
  EXPECT_EQ(Converted, int(c.Rows.size()) - c.Errors.size());
}

// The ending shared by the error text of every collision in one run.
const QString Kept = QStringLiteral(" in this run; it keeps that value and this row is not saved");

INSTANTIATE_TEST_SUITE_P(
    Cases, LobExporterCollision,
    ::testing::Combine(
        ::testing::Values(
            CollisionCase{"SameNameTwice",
                          {{"dup", "first"}, {"other", "o"}, {"dup", "second"}},
                          {},
                          {{"dup.bin", "first"}, {"other.bin", "o"}},
                          {"Serial: 3\r\nThe file \"%1/dup.bin\" was already written by serial 1" + Kept}},
            CollisionCase{"NamesThatCleanAlike",
                          {{"a/b", "slash"}, {"a:b", "colon"}, {"a_b.", "dot"}},
                          {},
                          {{"a_b.bin", "slash"}, {"a_b..bin", "dot"}},
                          {"Serial: 2\r\nThe file \"%1/a_b.bin\" was already written by serial 1" + Kept}},
            CollisionCase{"NullAndEmptyNames",
                          {{QVariant(), "null"}, {"", "empty"}, {"\r\n\"\"", "cleans to nothing"}, {"n", "named"}},
                          {},
                          {{"n.bin", "named"}},
                          {"Serial: 1\r\nThe name in column \"name\" is NULL: the row has no file name",
                           "Serial: 2\r\nThe name \"\" in column \"name\" is empty once cleaned: the row has no "
                           "file name",
                           "Serial: 3\r\nThe name \"\r\n\"\"\" in column \"name\" is empty once cleaned: the row "
                           "has no file name"}},
            CollisionCase{"FileOfAnEarlierRunIsReplaced",
                          {{"old", "new"}, {"keep", "k"}},
                          {{"old.bin", "from before"}, {"untouched.bin", "u"}},
                          {{"old.bin", "new"}, {"keep.bin", "k"}, {"untouched.bin", "u"}},
                          {}},
            CollisionCase{"ReplacedOnceThenKept",
                          {{"twice", "run 1"}, {"twice", "run 2"}},
                          {{"twice.bin", "from before"}},
                          {{"twice.bin", "run 1"}},
                          {"Serial: 2\r\nThe file \"%1/twice.bin\" was already written by serial 1" + Kept}}),
        ::testing::Bool()),
    [](const auto& info) {
      // Test names join the case label and the read order, such as SameNameTwiceLobFirst.
      return std::string(std::get<0>(info.param).Label) + (std::get<1>(info.param) ? "LobFirst" : "NamesFirst");
    });

// The serials that name the earlier row are kept for the last files only;
// a name that comes again after many others is still refused.
TEST_F(LobExporter, NameAgainAfterManyOtherFilesIsStillRefused) {
  // 1501 rows named f1 to f1501, then a 1502nd that uses f1 again; its error names no earlier
  // serial, since only recent files keep theirs, yet it is refused and f1.bin keeps row 1's bytes.
  const QString table = CreateTable();
  const int others = 1500;
  // Batches of 500: ids 1-500, 501-1000, 1001-1500, and 1501 alone when first is 1500.
  for (int first = 0; first <= others; first += 500) {
    QStringList values;
    for (int id = first + 1; id <= std::min(first + 500, others + 1); ++id)
      values << QStringLiteral("(%1, N'f%1', N'bin', 0x%2)").arg(id).arg(id, 4, 16, QLatin1Char('0'));
    Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (id, name, ext, data) values ").arg(table) +
                  values.join(QLatin1Char(',')));
  }
  Insert(table, others + 2, "f1", "bin", {}, "again");
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  ASSERT_TRUE(Run(*taskPtr));
  EXPECT_EQ(Converted, others + 1);
  EXPECT_EQ(Errors, QStringList({QStringLiteral("Serial: %1\r\nThe file \"%2/f1.bin\" was already written")
                                     .arg(others + 2)
                                     .arg(Path(QStringLiteral("out"))) +
                                 Kept}));
  EXPECT_EQ(Read(QStringLiteral("f1.bin")), QByteArray::fromHex("0001"));
}

// With Query cleared the statement is built from the table and the filter; only ids 3 and 4 are
// exported and Total counts those 2.
TEST_F(LobExporter, GeneratedStatementWithFilterExportsTheTableRows) {
  const QString table = CreateTable();
  for (int id = 1; id <= 4; ++id) Insert(table, id, QStringLiteral("f%1").arg(id), "bin", {}, QByteArray(id, 'a'));
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.Query.clear();
  task.Where = QStringLiteral("id >= 3");
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(Files(Path(QStringLiteral("out"))), QStringList({"f3.bin", "f4.bin"}));
  EXPECT_EQ(Read(QStringLiteral("f4.bin")), QByteArray("aaaa"));
  EXPECT_EQ(Total, 2);
}

// A filter that only sorts goes to the server without "where"; the serial
// names follow the order it asks for.
TEST_F(LobExporter, FilterThatOnlySortsOrdersTheSerials) {
  // Sorted by id descending, serial 1 is id 3 with 'aaa' and serial 3 is id 1 with 'a'.
  const QString table = CreateTable();
  for (int id = 1; id <= 3; ++id) Insert(table, id, QStringLiteral("f%1").arg(id), "bin", {}, QByteArray(id, 'a'));
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.Query.clear();
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = QStringLiteral("dat");
  task.Where = QStringLiteral("order by id desc");
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_EQ(Files(Path(QStringLiteral("out"))), QStringList({"1.dat", "2.dat", "3.dat"}));
  EXPECT_EQ(Read(QStringLiteral("1.dat")), QByteArray("aaa"));
  EXPECT_EQ(Read(QStringLiteral("3.dat")), QByteArray("a"));
}

// 250 rows, 100 per folder: serials go to 1-100, 101-200 and 201-300, the last holding only 201 to
// 250; out and the sub-folders are created as needed.
TEST_F(LobExporter, SubFolderPerCountOfFiles) {
  const QString table = UniqueName(QStringLiteral("Many"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int, data varbinary(max))").arg(table));
  QStringList values;
  for (int id = 1; id <= 250; ++id) values << QStringLiteral("(%1, 0x%2)").arg(id).arg(id, 4, 16, QLatin1Char('0'));
  Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (id, data) values ").arg(table) + values.join(QLatin1Char(',')));
  TLobExportSession task;
  task.Query = QStringLiteral("select data from dbo.%1 order by id").arg(table);
  task.LobField = QStringLiteral("data");
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = QStringLiteral("dat");
  task.UnloadFolder = Path(QStringLiteral("out"));  // missing: created level by level
  task.SubFolderCreateType = TSubFolderMode::PerCount;
  task.SubCount = 100;
  ASSERT_TRUE(Run(task));
  const QStringList files = Files(Path(QStringLiteral("out")));
  ASSERT_EQ(files.size(), 250);
  EXPECT_TRUE(files.contains(QStringLiteral("1-100/1.dat")));
  EXPECT_TRUE(files.contains(QStringLiteral("1-100/100.dat")));
  EXPECT_TRUE(files.contains(QStringLiteral("101-200/101.dat")));
  EXPECT_TRUE(files.contains(QStringLiteral("201-300/250.dat")));
  EXPECT_EQ(QDir(Path(QStringLiteral("out"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList({"1-100", "101-200", "201-300"}));
  // Serial 200 is id 200, stored as hex 00c8.
  EXPECT_EQ(Read(QStringLiteral("101-200/200.dat")), QByteArray::fromHex("00c8"));
  EXPECT_EQ(Total, 250);  // counted although the query has ORDER BY
}

// A task with problems (here sub-folders of no files each, which once failed
// every row alike) is refused before any row, in the words of the task's
// problems, which the dialog and the command line show too.
TEST_F(LobExporter, ATaskWithProblemsIsRefusedBeforeAnyRecord) {
  // SubCount 0 is a task problem: Convert throws the same text TTaskProblems gives, before
  // OnStart, so no record is counted and no folder is made.
  const QString table = CreateTable();
  Insert(table, 1, "a", "bin", {}, "x");
  Insert(table, 2, "b", "bin", {}, "y");
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.SubFolderCreateType = TSubFolderMode::PerCount;
  task.SubCount = 0;
  bool started = false;
  TLobExporter exporter(Conn.get());
  exporter.Status()->OnStart = [&](TConvertStatus*) { started = true; };
  try {
    Run(task, &exporter);
    ADD_FAILURE() << "the task ran";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("SubCount: Files per sub-folder must be at least 1, not 0"));
    EXPECT_EQ(e.Message(), TTaskProblems::Text(TTaskProblems::Of(task)));
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_TRUE(Files(Path(QStringLiteral("out"))).isEmpty());
}

// Column values become paths below the task folder: '\' splits levels, other characters are
// cleaned to '_', and NULL keeps the file in the task folder.
TEST_F(LobExporter, SubFolderPerColumnValue) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "bin", "plain", "1");
  Insert(table, 2, "b", "bin", "outer\\inner", "2");  // "\" nests folders
  Insert(table, 3, "c", "bin", "c/d", "3");           // "/" is kept as "_"
  Insert(table, 4, "d", "bin", {}, "4");              // NULL: the task's folder
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.SubFolderCreateType = TSubFolderMode::PerValue;
  task.SubField = QStringLiteral("grp");
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(Files(Path(QStringLiteral("out"))),
            QStringList({"c_d/c.bin", "d.bin", "outer/inner/b.bin", "plain/a.bin"}));
  EXPECT_EQ(ErrorCount, 0);
}

// Without sub-folders nothing creates the task folder, so every record fails with the save error,
// the run still returns true and the folder stays missing.
TEST_F(LobExporter, MissingFolderFailsEveryRecordWithoutSubFolders) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "bin", {}, "x");
  Insert(table, 2, "b", "bin", {}, "y");
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(ErrorCount, 2);
  ASSERT_EQ(Errors.size(), 2);
  EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Serial: 1\r\n"))) << Errors[0].toStdString();
  EXPECT_TRUE(Errors[1].startsWith(QStringLiteral("Serial: 2\r\n")));
  EXPECT_TRUE(Errors[1].endsWith(QStringLiteral(". On Save LOB to file."))) << Errors[1].toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out"))));
}

// Values that would put a file outside the chosen folder fail their record;
// the other records of the run are written.
TEST_F(LobExporter, ValuesThatLeaveTheFolderFailOnlyTheirRecord) {
  // Nine rows under base/out: rows 2 to 6 fail, 2 to 5 for leaving the folder and 6 for an empty
  // name, and rows 1, 7, 8 and 9 are written.
  const QString table = CreateTable();
  Insert(table, 1, "ok1", "bin", "fine", "1");
  Insert(table, 2, "x", "bin", "..", "2");
  Insert(table, 3, "x", "bin", "..\\..\\escaped", "3");
  Insert(table, 4, "x", "bin", "a\\..\\..\\escaped", "4");
  Insert(table, 5, ".", "", "fine", "5");     // file name ".."
  Insert(table, 6, "", "", "fine", "6");      // file name ".", but first: no name
  Insert(table, 7, "..", "..", "fine", "7");  // "..." is an ordinary name
  Insert(table, 8, "/etc/passwd", "bin", "fine", "8");
  Insert(table, 9, "ok9", "bin", "\\abs", "9");  // stays below the folder
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.UnloadFolder = Path(QStringLiteral("base/out"));
  task.SubFolderCreateType = TSubFolderMode::PerValue;
  task.SubField = QStringLiteral("grp");
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(ErrorCount, 5);
  EXPECT_EQ(Converted, 4);
  // These refusals are not save errors: none ends with the suffix of a failed write.
  for (const QString& e : Errors) {
    if (e.startsWith(QStringLiteral("Serial: 6\r\n")))
      EXPECT_TRUE(e.contains(QStringLiteral("is empty once cleaned"))) << e.toStdString();
    else
      EXPECT_TRUE(e.contains(QStringLiteral("outside the folder"))) << e.toStdString();
    EXPECT_FALSE(e.endsWith(QStringLiteral(". On Save LOB to file.")));
  }
  // Errors come in row order, so row 2's is first.
  EXPECT_TRUE(Errors.value(0).startsWith(QStringLiteral("Serial: 2\r\n")));
  EXPECT_EQ(Files(Path(QStringLiteral("base"))),
            QStringList({"out/abs/ok9.bin", "out/fine/....", "out/fine/_etc_passwd.bin", "out/fine/ok1.bin"}));
  // Only base exists in the test folder, so no value put a file next to it.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"base"}));
}

// Errors that make the run impossible throw from Convert before OnStart: a LOB column that is not
// binary, a filter on an unknown column, an extension column not in the query, and a stored mode
// number no mode has.
TEST_F(LobExporter, NonLobColumnOrBadStatementEndsTheRunBeforeAnyFile) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "bin", {}, "x");
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  // name is nvarchar, so the chosen LOB column holds no binary data.
  task.LobField = QStringLiteral("name");
  bool started = false;
  TLobExporter exporter(Conn.get());
  exporter.Status()->OnStart = [&](TConvertStatus*) { started = true; };
  EXPECT_THROW(Run(task, &exporter), Exception);
  EXPECT_FALSE(started);

  auto filteredPtr = Task(table);
  TLobExportSession& filtered = *filteredPtr;
  filtered.Query.clear();
  filtered.Where = QStringLiteral("nosuchcolumn = 1");
  EXPECT_THROW(Run(filtered), EDatabaseError);

  auto missingPtr = Task(table);
  TLobExportSession& missing = *missingPtr;
  missing.ExtField = QStringLiteral("nosuchcolumn");
  EXPECT_THROW(Run(missing), Exception);

  // A task file may hold a mode number that stands for no mode: the run
  // refuses it instead of reading a column it never selected.
  for (const QString key : {QStringLiteral("NameType"), QStringLiteral("ExtType")}) {
    auto storedPtr = Task(table);
    TLobExportSession& stored = *storedPtr;
    const QString file = Path(QStringLiteral("modes.elt"));
    stored.SaveToFile(file);
    // Overwrites one key of the saved task file with 2 and reloads it, so the session holds the
    // stored number as it is.
    TIniFile(file).WriteString(TLobExportSession::SectionName, key, QStringLiteral("2"));
    TLobExportSession reloaded;
    reloaded.LoadFromFile(file);
    started = false;
    TLobExporter modes(Conn.get());
    modes.Status()->OnStart = [&](TConvertStatus*) { started = true; };
    try {
      Run(reloaded, &modes);
      ADD_FAILURE() << "mode 2 of " << key.toStdString() << " ran";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("mode 2 is not known"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(started);
  }
  // None of the refused runs left a file in out.
  EXPECT_TRUE(Files(Path(QStringLiteral("out"))).isEmpty());
}

// With a driver that hands out columns strictly left to right (FreeTDS
// does), a LOB read before the name columns that follow it is streamed
// first and the finished file moved into its sub-folder afterwards.
TEST_F(LobExporter, LobBeforeItsNameColumnsStillLandsInPlace) {
  // A 2 MiB value in g1\g2 and a row whose sub-folder '..' is refused only after its LOB was
  // streamed; only the good file stays.
  const QString table = CreateTable();
  const QByteArray big = lobdata::Binary(2 * 1024 * 1024);
  Insert(table, 1, "a", "bin", "g1\\g2", big);
  Insert(table, 2, "b", "bin", "..", "bad");
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  task.SubFolderCreateType = TSubFolderMode::PerValue;
  task.SubField = QStringLiteral("grp");
  LeftToRightExporter exporter(Conn.get());
  ASSERT_TRUE(Run(task, &exporter));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(Files(Path(QStringLiteral("out"))), QStringList({"g1/g2/a.bin"}));
  EXPECT_TRUE(Read(QStringLiteral("g1/g2/a.bin")) == big);

  // The LOB as the last column: names first, the file streamed in its own
  // folder.
  task.Query = QStringLiteral("select name, ext, grp, data from dbo.%1 order by id").arg(table);
  task.UnloadFolder = Path(QStringLiteral("last"));
  QDir().mkpath(task.UnloadFolder);
  // With the LOB last, the default exporter reads the names first; row 2 still fails and the big
  // file lands in the same sub-folder.
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(Files(Path(QStringLiteral("last"))), QStringList({"g1/g2/a.bin"}));
  EXPECT_TRUE(lobdata::ReadFile(Path(QStringLiteral("last/g1/g2/a.bin"))) == big);
}

// Limits the size of files this process may write (a full disk) while it
// lives; SIGXFSZ is ignored so the write fails with EFBIG instead.
class FileSizeLimit {
public:
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process;
  // the old limit and handler are kept for the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    // Ok is false when the limit could not be set, and the test then stops before running.
    Ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  bool Ok = false;

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

// With a 256 KiB limit the 1 MiB row fails with the save error and big.bin keeps its older
// content, while rows 1 and 3 are written; no other file is left.
TEST_F(LobExporter, FullDiskFailsTheRecordAndKeepsTheOlderFile) {
  const QString table = CreateTable();
  Insert(table, 1, "small1", "bin", {}, "first");
  Insert(table, 2, "big", "bin", {}, lobdata::Binary(1024 * 1024));
  Insert(table, 3, "small3", "bin", {}, "third");
  QDir().mkpath(Path(QStringLiteral("out")));
  lobdata::WriteFile(Path(QStringLiteral("out/big.bin")), "older content");
  auto taskPtr = Task(table);
  TLobExportSession& task = *taskPtr;
  {
    // The limit lives only for the run; the block ends before the files are read back.
    FileSizeLimit limit(256 * 1024);
    ASSERT_TRUE(limit.Ok);
    ASSERT_TRUE(Run(task));
  }
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(Converted, 2);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Serial: 2\r\n")));
  EXPECT_TRUE(Errors[0].endsWith(QStringLiteral(". On Save LOB to file."))) << Errors[0].toStdString();
  EXPECT_EQ(Read(QStringLiteral("big.bin")), QByteArray("older content"));
  EXPECT_EQ(Read(QStringLiteral("small3.bin")), QByteArray("third"));
  EXPECT_EQ(Files(Path(QStringLiteral("out"))), QStringList({"big.bin", "small1.bin", "small3.bin"}));
}

// The writer thread puts most files in place while later rows are read.
// Failures found by either thread are told in row order under their
// serials: here names that are NULL (found while reading) are mixed with
// targets that are folders (found by the slow writer, rows later).
TEST_F(LobExporter, FailuresOfBothThreadsAreToldInRowOrder) {
  // Seven failures among 30 rows: three NULL names, and four targets made beforehand as folders
  // named like f5.bin.
  const QString table = CreateTable();
  const std::set<int> nullNames{2, 10, 18}, folders{5, 11, 17, 30};
  constexpr int Rows = 30;
  QDir().mkpath(Path(QStringLiteral("out")));
  for (int id = 1; id <= Rows; ++id) {
    const QString name = QStringLiteral("f%1").arg(id);
    Insert(table, id, nullNames.count(id) ? QVariant() : QVariant(name), "bin", {}, lobdata::Binary(10000, id));
    if (folders.count(id)) QDir().mkpath(Path(QStringLiteral("out/%1.bin").arg(name)));
  }
  auto taskPtr = Task(table);
  TLobExporter exporter(Conn.get());
  // A 3 ms pause before each queued write keeps the writer behind the reader, so a folder target
  // fails rows after its LOB was read.
  exporter.BeforeQueuedWrite = [](std::int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
  ASSERT_TRUE(Run(*taskPtr, &exporter));
  QStringList expected;
  for (int id = 1; id <= Rows; ++id) {
    if (nullNames.count(id))
      expected << QStringLiteral("Serial: %1\r\nThe name in column \"name\" is NULL: the row has no file name").arg(id);
    if (folders.count(id))
      expected << QStringLiteral(
                      "Serial: %1\r\nCannot create file \"%2/f%1.bin\": Is a directory. On Save LOB to file.")
                      .arg(id)
                      .arg(Path(QStringLiteral("out")));
  }
  // The expected list is built in id order, so errors told in the order the two threads found them
  // would not match.
  EXPECT_EQ(Errors, expected);
  EXPECT_EQ(ErrorCount, 7);
  EXPECT_EQ(Converted, Rows - 7);
  for (int id = 1; id <= Rows; ++id) {
    if (nullNames.count(id) || folders.count(id)) continue;
    EXPECT_TRUE(Read(QStringLiteral("f%1.bin").arg(id)) == lobdata::Binary(10000, id)) << id;
  }
  EXPECT_EQ(Files(Path(QStringLiteral("out"))).size(), Rows - 7);
}

// The folder disappears while the writer is still behind: every record
// from then on fails, including one that only the end of the run sees.
struct LateFailureCase {
  const char* Label;
  // The serial whose queued write moves the folder away; it and every later serial fail.
  int FirstFailing;
};

class LobExporterLateFailure : public LobExporter, public ::testing::WithParamInterface<LateFailureCase> {};

TEST_P(LobExporterLateFailure, IsCountedAndToldUnderItsSerial) {
  constexpr int Rows = 12;
  const int first = GetParam().FirstFailing;
  const QString table = CreateTable();
  for (int id = 1; id <= Rows; ++id)
    Insert(table, id, QStringLiteral("f%1").arg(id), "bin", {}, lobdata::Binary(5000, id));
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExporter exporter(Conn.get());
  const QString out = Path(QStringLiteral("out")), moved = Path(QStringLiteral("moved"));
  // The rename happens just before serial first is written, so earlier files end up in moved and
  // every later write finds no folder.
  exporter.BeforeQueuedWrite = [&](std::int32_t serial) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (serial == first) {
      EXPECT_TRUE(QDir().rename(out, moved));
    }
  };
  ASSERT_TRUE(Run(*taskPtr, &exporter));
  // With first 7 of 12: six errors and six converted; with 12 only the last record fails, seen at
  // the end of the run; with 1 every record fails.
  EXPECT_EQ(ErrorCount, Rows - first + 1);
  EXPECT_EQ(Converted, first - 1);
  ASSERT_EQ(Errors.size(), Rows - first + 1);
  for (int i = 0; i < Errors.size(); ++i) {
    // These errors name the folder, not the file, that could not be written into.
    EXPECT_TRUE(
        Errors[i].startsWith(QStringLiteral("Serial: %1\r\nCannot create file in \"%2\"").arg(first + i).arg(out)))
        << Errors[i].toStdString();
    EXPECT_TRUE(Errors[i].endsWith(QStringLiteral(". On Save LOB to file."))) << Errors[i].toStdString();
  }
  QStringList written;
  for (int id = 1; id < first; ++id) {
    written << QStringLiteral("f%1.bin").arg(id);
    EXPECT_TRUE(lobdata::ReadFile(moved + QStringLiteral("/f%1.bin").arg(id)) == lobdata::Binary(5000, id)) << id;
  }
  written.sort();
  EXPECT_EQ(Files(moved), written);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobExporterLateFailure,
                         ::testing::Values(LateFailureCase{"Middle", 7}, LateFailureCase{"LastRecordOnly", 12},
                                           LateFailureCase{"FirstRecord", 1}),
                         [](const auto& info) { return std::string(info.param.Label); });

// Stop while the writer is behind: the run ends after the current record,
// every record read is in place and whole, and no temporary file is left.
TEST_F(LobExporter, StopWithWritesPendingLeavesWholeFilesOnly) {
  // 40 rows, Stop at the ninth progress while the writer is 5 ms behind per file: exactly nine
  // complete files and nothing else.
  constexpr int Rows = 40, StopAfter = 9;
  const QString table = CreateTable();
  for (int id = 1; id <= Rows; ++id)
    Insert(table, id, QStringLiteral("f%1").arg(id), "bin", {}, lobdata::Binary(20000, id));
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExporter exporter(Conn.get());
  exporter.BeforeQueuedWrite = [](std::int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  int records = 0;
  exporter.Status()->OnProgress = [&](TConvertStatus*) {
    if (++records == StopAfter) exporter.Stop();
  };
  ASSERT_TRUE(Run(*taskPtr, &exporter));
  EXPECT_EQ(Converted, StopAfter);
  EXPECT_EQ(ErrorCount, 0);
  QStringList expected;
  for (int id = 1; id <= StopAfter; ++id) {
    expected << QStringLiteral("f%1.bin").arg(id);
    EXPECT_TRUE(Read(QStringLiteral("f%1.bin").arg(id)) == lobdata::Binary(20000, id)) << id;
  }
  expected.sort();
  EXPECT_EQ(Files(Path(QStringLiteral("out"))), expected);
}

// Values the writer gets and values too large for it, mixed: all land
// byte-exact, and the bytes waiting for the writer never pass the bound
// though the writer is slow.
TEST_F(LobExporter, WriterQueueStaysWithinItsBound) {
  // Sizes 7001 to 7039 bytes, with 50000 for every tenth row; with 16 KiB inline, the large values
  // go around the queue and the small ones fill it.
  const QString table = CreateTable();
  constexpr int Rows = 40;
  auto size = [](int id) { return id % 10 == 0 ? 50000 : 7000 + id; };
  for (int id = 1; id <= Rows; ++id)
    Insert(table, id, QStringLiteral("f%1").arg(id), "bin", {}, lobdata::Binary(size(id), id));
  QDir().mkpath(Path(QStringLiteral("out")));
  auto taskPtr = Task(table);
  TLobExporter exporter(Conn.get());
  exporter.WriteQueueBytes = 32 * 1024;
  exporter.InlineValueBytes = 16 * 1024;
  exporter.BeforeQueuedWrite = [](std::int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
  ASSERT_TRUE(Run(*taskPtr, &exporter));
  EXPECT_EQ(Converted, Rows);
  EXPECT_EQ(ErrorCount, 0);
  for (int id = 1; id <= Rows; ++id)
    EXPECT_TRUE(Read(QStringLiteral("f%1.bin").arg(id)) == lobdata::Binary(size(id), id)) << id;
  EXPECT_LE(exporter.WriteQueuePeakBytes(), 32 * 1024);
  // The slow writer made the reader wait for room: the queue was full.
  EXPECT_GT(exporter.WriteQueuePeakBytes(), 32 * 1024 - 7100);
}

// The server goes away after the second file: the run ends with the
// driver's message and every file written so far is whole.
TEST_F(LobExporter, BrokenConnectionEndsTheRunAndKeepsWrittenFilesWhole) {
  // A server of its own whose process the test can kill in the middle of the run.
  TdsTestServer server;
  auto conn = std::make_unique<TDAConnection>();
  conn->SetServer(QString::fromStdString(server.host()));
  conn->SetPort(server.port());
  conn->SetUsername(QString::fromStdString(server.user()));
  conn->SetPassword(QString::fromStdString(server.password()));
  conn->SetDatabase(QStringLiteral("master"));
  conn->Open();
  conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Gone (id int, data varbinary(max))"));
  constexpr int Rows = 24;
  for (int id = 1; id <= Rows; ++id) {
    TDAQuery q(conn.get());
    q.SetSQL(QStringLiteral("insert into dbo.Gone (id, data) values (:id, :data)"));
    q.ParamByName(QStringLiteral("id")).SetAsInteger(id);
    // 24 values of 2 MiB each, sent as LOB parameters, so the run still has rows left when the
    // server goes.
    q.ParamByName(QStringLiteral("data"))
        .SetLob(std::make_unique<TByteArrayLobSource>(lobdata::Binary(2 * 1024 * 1024, id)));
    q.Execute();
  }
  QDir().mkpath(Path(QStringLiteral("out")));
  TLobExportSession task;
  task.Query = QStringLiteral("select data from dbo.Gone order by id");
  task.LobField = QStringLiteral("data");
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = QStringLiteral("bin");
  task.UnloadFolder = Path(QStringLiteral("out"));
  TMsSqlDBDictionary dict;
  dict.SetConnection(conn.get());
  TLobExporter exporter(conn.get());
  exporter.SetDictionary(&dict);
  exporter.ExportSession = &task;
  // Kills the server once two records are converted; a later read fails and Convert throws the
  // database error.
  exporter.Status()->OnProgress = [&](TConvertStatus* s) {
    if (s->Converted == 2) ::kill(server.pid(), SIGKILL);
  };
  EXPECT_THROW(exporter.Convert(), EDatabaseError);
  const QStringList files = Files(Path(QStringLiteral("out")));
  // At least the two converted files, and fewer than all rows.
  EXPECT_GE(files.size(), 2);
  EXPECT_LT(files.size(), Rows);
  for (const QString& f : files) {
    // Serial names parse as numbers; a file with no number before the first dot gives 0 and fails
    // the next check.
    const int id = f.section(QLatin1Char('.'), 0, 0).toInt();
    ASSERT_GT(id, 0) << f.toStdString();  // no temporary file is left
    EXPECT_TRUE(Read(f) == lobdata::Binary(2 * 1024 * 1024, uint32_t(id))) << f.toStdString();
  }
}

}  // namespace
