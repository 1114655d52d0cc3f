// The LOB importer against the test server: statements, the folder with its
// filter and sub-folders, numeric and date name columns, update mode, the
// folder column, identity columns, and the byte-exact round trip
// export -> import -> export for every LOB column type.

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "transfer/ULobExporter.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/UMsSqlLobImporter.h"

#include <QFile>

#include <map>

#include <set>

namespace {

// One row of the statement table: Label names the generated test, Setup changes only what differs
// from the default task built in the test body, and Expected is the exact text GetStatement must
// return, compared character by character.
struct StatementCase {
  const char* Label;
  std::function<void(TLobImportSession&)> Setup;
  const char* Expected;
};

// Each case gets a fresh TransferTest fixture, so Conn and Dict are set up although the statement
// is only built and never run against a table.
class LobImporterStatement : public TransferTest, public ::testing::WithParamInterface<StatementCase> {};

// The default task is an insert into [dbo].[Docs] with name column FileName and LOB column
// Content; every case starts from it before its own Setup runs.
TEST_P(LobImporterStatement, IsBuiltFromTheTask) {
  TLobImportSession task;
  task.Schema = QStringLiteral("dbo");
  task.Table = QStringLiteral("Docs");
  task.LobField = QStringLiteral("Content");
  task.NameField = QStringLiteral("FileName");
  // Setup runs after the defaults, so a case that clears Schema or renames a column overrides them
  // rather than being overwritten.
  GetParam().Setup(task);
  // GetStatement needs both the dictionary and the session set first; Convert is never called, so
  // no folder is read and nothing is written.
  TMsSqlLobImporter importer(Conn.get());
  importer.SetDictionary(&Dict);
  importer.ImportSession = &task;
  EXPECT_EQ(importer.GetStatement(), QString::fromUtf8(GetParam().Expected));
}

// The Label becomes the test's suffix, so each label must stay a plain identifier of letters and
// digits for GoogleTest to accept it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LobImporterStatement,
    ::testing::Values(
        StatementCase{"Insert", [](TLobImportSession&) {},
                      "insert into [dbo].[Docs] ([FileName],[Content]) values (:FileName,:Content)"},
        StatementCase{"InsertWithFolder", [](TLobImportSession& t) { t.FolderField = QStringLiteral("Dir"); },
                      "insert into [dbo].[Docs] ([FileName],[Content],[Dir]) values (:FileName,:Content,:Dir)"},
        StatementCase{"Update", [](TLobImportSession& t) { t.ImportType = TImportMode::Update; },
                      "update [dbo].[Docs] set [Content] = :Content where [FileName] = :FileName"},
        StatementCase{"UpdateWithFolder",
                      [](TLobImportSession& t) {
                        // In update mode the name column moves into the where clause and only the
                        // LOB (and folder) columns appear in the set list.
                        t.ImportType = TImportMode::Update;
                        t.FolderField = QStringLiteral("Dir");
                      },
                      "update [dbo].[Docs] set [Content] = :Content,[Dir] = :Dir where [FileName] = :FileName"},
        StatementCase{"FolderSameAsNameIsNotWritten",
                      [](TLobImportSession& t) {
                        // The folder column is given the same name as the name column: the
                        // expected text has no second [FileName] in the set list, so a column is
                        // never assigned twice.
                        t.ImportType = TImportMode::Update;
                        t.FolderField = QStringLiteral("FileName");
                      },
                      "update [dbo].[Docs] set [Content] = :Content where [FileName] = :FileName"},
        // A column name the parameter syntax cannot carry gets a fixed
        // parameter name; the identifier itself stays quoted.
        StatementCase{"OddColumnNames",
                      [](TLobImportSession& t) {
                        // A space and the characters "),(" in column names, plus an empty schema:
                        // the expected text has no schema prefix and falls back to :NameValue and
                        // :LobValue as parameter names.
                        t.NameField = QStringLiteral("File Name");
                        t.LobField = QStringLiteral("x),(1");
                        t.Schema.clear();
                      },
                      "insert into [Docs] ([File Name],[x),(1]) values (:NameValue,:LobValue)"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(LobImporterNames, NameValueAndTruncationHint) {
  EXPECT_EQ(TLobImporter::NameValue(QStringLiteral("report.v2.pdf"), false, false), QStringLiteral("report"));
  EXPECT_EQ(TLobImporter::NameValue(QStringLiteral("report.v2.pdf"), false, true), QStringLiteral("report.v2.pdf"));
  EXPECT_EQ(TLobImporter::NameValue(QStringLiteral("12.pdf"), true, true), QStringLiteral("12"));
  EXPECT_EQ(TLobImporter::NameValue(QStringLiteral("noext"), true, false), QStringLiteral("noext"));
  // A database error with SQL state 22001 and native code 8152 counts as truncation; a key
  // violation with state 23000 does not.
  EXPECT_TRUE(IsTruncationError(
      EDatabaseError(QStringLiteral("String or binary data would be truncated."), QStringLiteral("22001"), 8152)));
  EXPECT_FALSE(IsTruncationError(EDatabaseError(QStringLiteral("Violation of PRIMARY KEY"), QStringLiteral("23000"))));
  // Only the SQL state counts: a message that merely quotes it is another error.
  EXPECT_FALSE(
      IsTruncationError(Exception(QStringLiteral("x CLI0109E  String data right truncation. SQLSTATE=22001"))));
}

// Shared fixture for the importer tests: every test gets its own "in" folder under the fixture's
// Path, and Run leaves the run's counts and messages in the members below.
class LobImporter : public TransferTest {
protected:
  // The base SetUp must come first, since Path and the connection it prepares are used to build
  // the input folder.
  void SetUp() override {
    TransferTest::SetUp();
    In = Path(QStringLiteral("in"));
    QDir().mkpath(In);
  }

  // Creates the parent folders before writing, so a relative path such as sub/deeper/e.pdf works
  // in one call.
  void File(const QString& relative, const QByteArray& data) {
    const QString path = In + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    lobdata::WriteFile(path, data);
  }

  // Default task: table in dbo, LOB column data, name column "name" unless a test passes another,
  // reading from In; import mode and other options stay at the session's defaults.
  std::unique_ptr<TLobImportSession> Task(const QString& table, const QString& nameField = QStringLiteral("name")) {
    auto task = std::make_unique<TLobImportSession>();
    task->Schema = QStringLiteral("dbo");
    task->Table = table;
    task->LobField = QStringLiteral("data");
    task->NameField = nameField;
    task->LoadFolder = In;
    return task;
  }

  // A test that passes its own importer can inspect its state after the run; otherwise a local one
  // is used and discarded when Run returns.
  bool Run(TLobImportSession& task, TMsSqlLobImporter* importer = nullptr) {
    TMsSqlLobImporter own(Conn.get());
    TMsSqlLobImporter& i = importer ? *importer : own;
    i.SetDictionary(&Dict);
    i.ImportSession = &task;
    // Errors is cleared per run and filled by OnError in the order failures are reported, so tests
    // can compare it with a list in file order.
    Errors.clear();
    i.Status()->OnError = [this](TConvertStatus* s) { Errors << s->LastError; };
    // If Convert throws, the lines below are skipped and Converted and ErrorCount keep the values
    // of the previous run; only Errors may have grown.
    const bool ok = i.Convert();
    Converted = i.Status()->Converted;
    ErrorCount = i.Status()->ErrorCount;
    return ok;
  }

  // "key=value" per row of a two-column query, in row order.
  QStringList Rows(const QString& sql) {
    // Both columns are read with AsString, so binary data shows as its characters: the byte 0x41
    // stored for file a gives the row "a=A".
    TDAQuery q(Conn.get());
    q.SetSQL(sql);
    q.Open();
    QStringList rows;
    for (; !q.Eof(); q.Next()) rows << q.AsString(0) + QLatin1Char('=') + q.AsString(1);
    return rows;
  }

  // Input folder of the test; files written by File and read by every task from Task.
  QString In;
  // Messages reported through OnError during the last Run, one per failed record.
  QStringList Errors;
  // Records stored in the last Run that returned, copied from the importer's status.
  int Converted = 0;
  // Failed records counted by the importer in the last Run that returned.
  int ErrorCount = 0;
};

// Six files, of which three are expected: the filter keeps a.pdf, sub/d.pdf and sub/deeper/e.pdf,
// while b.PDF, c.txt and the dot file .DS_Store stay out, so the extension test is case sensitive
// here.
TEST_F(LobImporter, InsertsFilesOfTheFolderWithExtensionFilterAndSubFolders) {
  const QString table = UniqueName(QStringLiteral("Imp"));
  Conn->ExecSQL(
      QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(200), data varbinary(max), dir nvarchar(400))").arg(table));
  File(QStringLiteral("a.pdf"), "A");
  File(QStringLiteral("b.PDF"), "B");
  File(QStringLiteral("c.txt"), "C");
  File(QStringLiteral(".DS_Store"), "junk");
  File(QStringLiteral("sub/d.pdf"), "D");
  File(QStringLiteral("sub/deeper/e.pdf"), "E");
  auto task = Task(table);
  task->Ext = QStringLiteral(".pdf");
  task->IncludeSubFolder = true;
  // The folder column receives each file's own folder, so the expected dir values are In, In/sub
  // and In/sub/deeper.
  task->FolderField = QStringLiteral("dir");
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(Converted, 3);
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_EQ(Rows(QStringLiteral("select name, data from dbo.%1 order by name").arg(table)),
            QStringList({"a=A", "d=D", "e=E"}));
  EXPECT_EQ(Rows(QStringLiteral("select name, dir from dbo.%1 order by name").arg(table)),
            QStringList({"a=" + In, "d=" + In + "/sub", "e=" + In + "/sub/deeper"}));

  // Without sub-folders and filter, with extensions kept in the names.
  const QString flat = UniqueName(QStringLiteral("Imp"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(200), data varbinary(max))").arg(flat));
  // Same folder, no filter and no sub-folders: only the three top-level visible files arrive, with
  // their extensions kept in the name, and .DS_Store is still skipped.
  auto all = Task(flat);
  all->IncludeNameExt = true;
  ASSERT_TRUE(Run(*all));
  EXPECT_EQ(Rows(QStringLiteral("select name, data from dbo.%1 order by name").arg(flat)),
            QStringList({"a.pdf=A", "b.PDF=B", "c.txt=C"}));
}

// An exported folder imports as its documents only: the manifest, its
// sidecar and a row's temporary file left by a killed export stay out, and
// the run's log says so once, naming them.
TEST_F(LobImporter, AnExportedFolderImportsItsDocumentsOnly) {
  // Source of the export; ids follow the map's name order, so a, b and c get ids 1, 2 and 3.
  const QString source = UniqueName(QStringLiteral("Src"));
  Conn->ExecSQL(
      QStringLiteral("CREATE TABLE dbo.%1 (id int NOT NULL PRIMARY KEY, name nvarchar(200), data varbinary(max))")
          .arg(source));
  // Three documents: a short text, 70,000 bytes of binary and an empty value, so the round trip
  // covers an empty file too.
  const std::map<QString, QByteArray> documents = {
      {QStringLiteral("a"), "alpha"}, {QStringLiteral("b"), lobdata::Binary(70000)}, {QStringLiteral("c"), ""}};
  int id = 0;
  for (const auto& [name, data] : documents)
    InsertRow(source, QStringLiteral("id, name, data"), QStringLiteral("%1, N'%2'").arg(++id).arg(name), data);
  // Export by name column with a fixed "bin" extension and a manifest, which leaves the manifest
  // and its sidecar in In beside the documents.
  TLobExportSession exportTask;
  exportTask.Schema = QStringLiteral("dbo");
  exportTask.Table = source;
  exportTask.LobField = QStringLiteral("data");
  exportTask.NameType = TExportFileName::FromField;
  exportTask.NameField = QStringLiteral("name");
  exportTask.ExtType = TExportFileExt::Fixed;
  exportTask.Ext = QStringLiteral("bin");
  exportTask.UnloadFolder = In;
  exportTask.Manifest = true;
  TLobExporter exporter(Conn.get());
  exporter.SetDictionary(&Dict);
  exporter.ExportSession = &exportTask;
  ASSERT_TRUE(exporter.Convert());
  ASSERT_EQ(exporter.Status()->ErrorCount, 0);
  // A dot-named .part file stands for the temporary file a killed export leaves behind.
  File(QStringLiteral(".corvalen-k3x9.part"), "half a row");
  // Checks the folder holds exactly the three documents and the three files the import must skip
  // before the import starts.
  ASSERT_EQ(Files(In), QStringList({".corvalen-k3x9.part", "a.bin", "b.bin", "c.bin", "corvalen-manifest.csv",
                                    "corvalen-manifest.csv-metadata.json"}));

  const QString target = UniqueName(QStringLiteral("Dst"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(200), data varbinary(max))").arg(target));
  auto task = Task(target);
  // The log outputer is bound to this importer's status before the run, so the importer's note
  // about skipped files is written to the log file.
  TMsSqlLobImporter importer(Conn.get());
  TLogConvertOutputer output;
  const QString log = Path(QStringLiteral("import.log"));
  output.SetFileName(log);
  output.SetStatus(importer.Status());
  output.Bind();
  ASSERT_TRUE(Run(*task, &importer));
  EXPECT_EQ(ErrorCount, 0);
  // Only the three documents are converted, and the skipped files count as neither records nor
  // errors.
  EXPECT_EQ(Converted, 3);
  // Only the documents arrive, byte for byte.
  TDAQuery q(Conn.get());
  q.SetSQL(QStringLiteral("select name, data from dbo.%1 order by name").arg(target));
  q.Open();
  // The map iterates in name order, matching the query's order by name, so each row is paired with
  // its document.
  for (const auto& [name, data] : documents) {
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("name")).AsString(), name);
    EXPECT_TRUE(q.FieldByName(QStringLiteral("data")).AsBytes() == data) << name.toStdString();
    q.Next();
  }
  EXPECT_TRUE(q.Eof());
  const QString logText = QString::fromUtf8(lobdata::ReadFile(log));
  // The note names the skipped files in name order, ends with CRLF, and must occur exactly once in
  // the log.
  const QString note = QStringLiteral(
      "3 files an export wrote about itself are not imported: .corvalen-k3x9.part, corvalen-manifest.csv, "
      "corvalen-manifest.csv-metadata.json\r\n");
  EXPECT_EQ(logText.count(note), 1) << logText.toStdString();
  EXPECT_TRUE(logText.contains(QStringLiteral("] 3 records    Elapsed: "))) << logText.toStdString();
}

// Numeric name column: 12_345 becomes 12345, 7.v2 is cut at the first dot to 7, and 12a fails
// alone with a message of the file path, CRLF and the rejected text.
TEST_F(LobImporter, NumericNameColumnDropsUnderscoresAndRejectsOtherText) {
  const QString table = UniqueName(QStringLiteral("Num"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id bigint, data varbinary(max))").arg(table));
  File(QStringLiteral("12_345.bin"), "x");
  File(QStringLiteral("12a.bin"), "y");
  File(QStringLiteral("7.v2.bin"), "z");
  auto task = Task(table, QStringLiteral("id"));
  // The extension is still dropped: the expected ids are 7 and 12345, not text with ".bin".
  task->IncludeNameExt = true;  // ignored for a numeric column
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(Rows(QStringLiteral("select id, data from dbo.%1 order by id").arg(table)),
            QStringList({"7=z", "12345=x"}));
  EXPECT_EQ(ErrorCount, 1);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_EQ(Errors[0], In + QStringLiteral("/12a.bin\r\n\"12a\" can not insert to field \"id\""));
}

// The first file, 2021-03-04.pdf, fixes the date layout and 2021-12-31.pdf is read by it; times
// show as midnight because the column is datetime.
TEST_F(LobImporter, DateNameColumnTakesTheLayoutOfTheFirstFile) {
  const QString table = UniqueName(QStringLiteral("Day"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (day datetime, data varbinary(max))").arg(table));
  File(QStringLiteral("2021-03-04.pdf"), "a");
  File(QStringLiteral("2021-12-31.pdf"), "b");
  auto task = Task(table, QStringLiteral("day"));
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(ErrorCount, 0);
  const QStringList rows = Rows(QStringLiteral("select day, data from dbo.%1 order by day").arg(table));
  EXPECT_EQ(rows, QStringList({"2021-03-04 00:00:00.000=a", "2021-12-31 00:00:00.000=b"}));

  // A first file whose name is no date fails alone; it fixes no layout.
  const QString other = UniqueName(QStringLiteral("Day"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (day datetime, data varbinary(max))").arg(other));
  File(QStringLiteral("0scan.pdf"), "s");
  ASSERT_TRUE(Run(*Task(other, QStringLiteral("day"))));
  // Ordered by data, since the values a and b sort the same way as their dates; the failed file
  // leaves no row.
  EXPECT_EQ(Rows(QStringLiteral("select day, data from dbo.%1 order by data").arg(other)),
            QStringList({"2021-03-04 00:00:00.000=a", "2021-12-31 00:00:00.000=b"}));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(Converted, 2);
}

// Date names: each name is read by the run's layout when it fits, else by
// its own; a name that is no date (or only a number, which would give
// 1 January 1900) fails its record and nothing is stored for it.
struct DateNameCase {
  // Case name, also used as the generated test's suffix.
  const char* Label;
  // Each file's content is its own name, so a stored row shows which file it came from.
  QStringList Files;  // names without the ".jpg"; the content is the name
  QStringList Rows;   // "date=content", in date order
  // Names expected to fail, each producing one error message in file order.
  QStringList NoDates;
};

class LobImporterDateNames : public LobImporter, public ::testing::WithParamInterface<DateNameCase> {};

// Every case expects exactly one message per name in NoDates, and Converted equals the file count
// minus those failures.
TEST_P(LobImporterDateNames, EachNameIsReadOrFails) {
  const DateNameCase& c = GetParam();
  const QString table = UniqueName(QStringLiteral("Dates"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (taken datetime, data varbinary(max))").arg(table));
  for (const QString& name : c.Files) File(name + QStringLiteral(".jpg"), name.toUtf8());
  ASSERT_TRUE(Run(*Task(table, QStringLiteral("taken"))));
  EXPECT_EQ(Rows(QStringLiteral("select taken, data from dbo.%1 order by taken").arg(table)), c.Rows);
  QStringList expected;
  for (const QString& name : c.NoDates) {
    const QString path = In + QLatin1Char('/') + name + QStringLiteral(".jpg");
    // Expected message: the path, CRLF, the quoted name, then the path again in quotes and the
    // column name "taken".
    expected << path + QStringLiteral("\r\n\"") + name +
                    QStringLiteral("\" is not a date in any known layout: the file \"") + path +
                    QStringLiteral("\" can not insert to field \"taken\"");
  }
  EXPECT_EQ(Errors, expected);
  EXPECT_EQ(ErrorCount, c.NoDates.size());
  EXPECT_EQ(Converted, c.Files.size() - c.NoDates.size());
}

// Files are read in name order: 20231231 comes before 2024-01-15 and fixes the compact layout, so
// the dashed names are read by their own layout; 0scan fixes none and 2021-03-04 does; 31-01-2024
// cannot be month first, so it is read on its own as the 31st of January.
INSTANTIATE_TEST_SUITE_P(
    Cases, LobImporterDateNames,
    ::testing::Values(DateNameCase{"MixedLayoutsInOneFolder",
                                   {"20231231", "2024-01-15", "2024-02-20", "holiday"},
                                   {"2023-12-31 00:00:00.000=20231231", "2024-01-15 00:00:00.000=2024-01-15",
                                    "2024-02-20 00:00:00.000=2024-02-20"},
                                   {"holiday"}},
                      DateNameCase{"FirstNameIsNoDate",
                                   {"0scan", "2021-03-04", "202105"},
                                   {"2021-03-04 00:00:00.000=2021-03-04", "2021-05-01 00:00:00.000=202105"},
                                   {"0scan"}},
                      DateNameCase{
                          "NumbersAndNoNamesAreNoDates", {"45000", "7", "ISODATE"}, {}, {"45000", "7", "ISODATE"}},
                      // 01-25-2024 can only be month first; 02-03-2024 then reads month
                      // first too, although on its own it would be the 2nd of March.
                      DateNameCase{"AmbiguousNameReadsLikeTheFirst",
                                   {"01-25-2024", "02-03-2024", "31-01-2024"},
                                   {"2024-01-25 00:00:00.000=01-25-2024", "2024-01-31 00:00:00.000=31-01-2024",
                                    "2024-02-03 00:00:00.000=02-03-2024"},
                                   {}}),
    [](const auto& info) { return std::string(info.param.Label); });

// Two rows exist; a.bin replaces row a's data and fills its dir, b is not touched and keeps data
// 0x02 and a null dir, which AsString gives as an empty text.
TEST_F(LobImporter, UpdateModeReplacesTheLobOfTheRowWithTheName) {
  const QString table = UniqueName(QStringLiteral("Upd"));
  Conn->ExecSQL(
      QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(200), data varbinary(max), dir nvarchar(400))").arg(table));
  Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (name, data) values (N'a', 0x01), (N'b', 0x02)").arg(table));
  File(QStringLiteral("a.bin"), "new a");
  File(QStringLiteral("zz.bin"), "no such row");
  auto task = Task(table);
  task->ImportType = TImportMode::Update;
  task->FolderField = QStringLiteral("dir");
  ASSERT_TRUE(Run(*task));
  // zz.bin is read and tried, but no row has the name zz, so it is the only failure and nothing is
  // inserted for it.
  EXPECT_EQ(ErrorCount, 1);  // zz.bin found no row
  EXPECT_EQ(Converted, 1);
  EXPECT_EQ(Rows(QStringLiteral("select name, data from dbo.%1 order by name").arg(table)),
            QStringList({"a=new a", QStringLiteral("b=") + QChar(2)}));
  EXPECT_EQ(Rows(QStringLiteral("select name, dir from dbo.%1 order by name").arg(table)),
            QStringList({"a=" + In, "b="}));
}

// Update mode: a file whose name matches no row stores nothing and fails its
// record, naming the file and the value looked for.
struct UpdateCase {
  // Case name, also used as the generated test's suffix.
  const char* Label;
  // Column type of k; a type beginning with nvarchar makes the keys quoted as N'...' literals when
  // the rows are inserted.
  const char* KeyType;
  QStringList Keys;       // rows before the run, each with data 0x00
  QStringList Files;      // names with ".bin"; the content is the name
  QStringList Rows;       // "key=data" afterwards, in key order
  // Flat list read two at a time: a file name, then the key value the importer derives from it and
  // fails to find.
  QStringList Unmatched;  // pairs: file name, value looked for
};

class LobImporterUpdate : public LobImporter, public ::testing::WithParamInterface<UpdateCase> {};

// Rows are inserted before the run with data 0x30, which shows as "0" in the rows of files that
// matched nothing.
TEST_P(LobImporterUpdate, FileWithoutARowFails) {
  const UpdateCase& c = GetParam();
  const QString table = UniqueName(QStringLiteral("Upd"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (k %2, data varbinary(max))").arg(table, c.KeyType));
  const bool text = QByteArray(c.KeyType).startsWith("nvarchar");
  for (const QString& key : c.Keys)
    Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (k, data) values (%2, 0x30)")
                      .arg(table, text ? QStringLiteral("N'") + key + QLatin1Char('\'') : key));
  for (const QString& file : c.Files) File(file, file.toUtf8());
  auto task = Task(table, QStringLiteral("k"));
  task->ImportType = TImportMode::Update;
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(Rows(QStringLiteral("select k, data from dbo.%1 order by k").arg(table)), c.Rows);
  QStringList expected;
  // Walks the pairs; with {"new.bin","new","x.y.bin","x"} it builds two messages, and x.y.bin is
  // looked up as x because the name is cut at its first dot.
  for (qsizetype i = 0; i + 1 < c.Unmatched.size(); i += 2) {
    const QString path = In + QLatin1Char('/') + c.Unmatched[i];
    expected << path + QStringLiteral("\r\nNo row has \"") + c.Unmatched[i + 1] +
                    QStringLiteral("\" in field \"k\": the file \"") + path + QStringLiteral("\" updated nothing");
  }
  EXPECT_EQ(Errors, expected);
  // Each pair is one failure; every other file updated its row, as the Converted check counts.
  EXPECT_EQ(ErrorCount, c.Unmatched.size() / 2);
  EXPECT_EQ(Converted, c.Files.size() - c.Unmatched.size() / 2);
}

// In NumericKey the file 1_0.bin looks for 10 after its underscore is dropped, finds no row, and
// leaves row 1 at 0 while 2.bin updates row 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, LobImporterUpdate,
    ::testing::Values(
        UpdateCase{"AllMatch", "nvarchar(50)", {"a", "b"}, {"a.bin", "b.bin"}, {"a=a.bin", "b=b.bin"}, {}},
        UpdateCase{"MatchingAndUnmatched",
                   "nvarchar(50)",
                   {"a", "b", "c"},
                   {"a.bin", "new.bin", "x.y.bin"},
                   {"a=a.bin", "b=0", "c=0"},
                   {"new.bin", "new", "x.y.bin", "x"}},
        UpdateCase{"NumericKey", "int", {"1", "2"}, {"1_0.bin", "2.bin"}, {"1=0", "2=2.bin"}, {"1_0.bin", "10"}}),
    [](const auto& info) { return std::string(info.param.Label); });

// The table's identity column is named id and the task names it ID; the importer still finds the
// identity and stores the numbers 5 and 9 taken from the file names.
TEST_F(LobImporter, IdentityNameColumnIsFilledWithIdentityInsertOnlyDuringTheRun) {
  const QString table = UniqueName(QStringLiteral("Idn"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int IDENTITY(1,1) NOT NULL, data varbinary(max))").arg(table));
  File(QStringLiteral("5.bin"), "five");
  File(QStringLiteral("9.bin"), "nine");
  auto task = Task(table, QStringLiteral("ID"));  // the column name in another case
  TMsSqlLobImporter importer(Conn.get());
  ASSERT_TRUE(Run(*task, &importer));
  EXPECT_TRUE(importer.NameIsIdentity);
  // After a normal run the importer reports identity insert off, and the explicit insert below
  // fails on the server, which shows the setting was switched off there too.
  EXPECT_FALSE(importer.IdentityInsertOn());
  EXPECT_EQ(ErrorCount, 0);
  EXPECT_EQ(Rows(QStringLiteral("select id, data from dbo.%1 order by id").arg(table)),
            QStringList({"5=five", "9=nine"}));
  // Switched off again: explicit values are refused now.
  EXPECT_THROW(Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (id, data) values (20, 0x00)").arg(table)),
               EDatabaseError);
}

// Rows go in groups per transaction. Whatever fails inside a group (a name
// that is no number, a key the table has already, a failure that ends the
// transaction), that record is counted and described in file order and
// every other file is stored.
struct GroupCase {
  // Case name, also used as the generated test's suffix.
  const char* Label;
  // Records per transaction; 100 is more than the 25 files, so the whole run is one group.
  int RowsPerCommit;
  int LostAt;     // the transaction ends before this file's insert (0: never)
  bool LostOnce;  // the file stores when it is tried again
};

class LobImporterGroups : public LobImporter, public ::testing::WithParamInterface<GroupCase> {};

// 25 files with int names; file 12 is named x12 so it fails as no number, and rows 7 and 19 exist
// so their files hit the primary key.
TEST_P(LobImporterGroups, FailedRecordsAreCountedAndTheOthersStored) {
  const GroupCase& c = GetParam();
  constexpr int Files = 25;
  const QString table = UniqueName(QStringLiteral("Grp"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name int NOT NULL PRIMARY KEY, data varbinary(max))").arg(table));
  // Rows 7 and 19 are there already: their files hit the key.
  for (int taken : {7, 19})
    Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (name, data) values (%2, 0x00)").arg(table).arg(taken));
  // Two-digit names, 01 to 25, except x12, so name order equals number order for all but x12.
  auto fileName = [](int i) {
    return (i == 12 ? QStringLiteral("x12") : QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))) +
           QStringLiteral(".bin");
  };
  for (int i = 1; i <= Files; ++i) File(fileName(i), lobdata::Binary(3000 + i, uint32_t(i)));
  TMsSqlLobImporter importer(Conn.get());
  importer.RowsPerCommit = c.RowsPerCommit;
  bool lost = false;
  // Called before each file is stored; for the chosen file it rolls back the open transaction on
  // the server and throws a deadlock error (state 40001, code 1205), as a real deadlock would
  // leave the session.
  importer.BeforeStore = [&](const QString& path) {
    // With LostOnce the hook fires only on the first try of the file, so its retry stores it;
    // otherwise it fires on every try and the file must end among the failures.
    if (c.LostAt == 0 || path != In + QLatin1Char('/') + fileName(c.LostAt) || (c.LostOnce && lost)) return;
    lost = true;
    // What a deadlock does to the session: the transaction is rolled back.
    Conn->ExecSQL(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    throw EDatabaseError(QStringLiteral("Transaction was deadlocked and has been chosen as the deadlock victim."),
                         QStringLiteral("40001"), 1205);
  };
  ASSERT_TRUE(Run(*Task(table), &importer));

  // Files 7, 12 and 19 always fail; the file whose transaction is lost fails only when every try
  // is lost.
  std::set<int> failing{7, 12, 19};
  if (c.LostAt != 0 && !c.LostOnce) failing.insert(c.LostAt);
  QStringList stored, failed;
  for (int i = 1; i <= Files; ++i) {
    if (failing.count(i))
      failed << In + QLatin1Char('/') + fileName(i);
    else
      stored << QStringLiteral("%1=%2").arg(i).arg(QString::fromLatin1(lobdata::Binary(3000 + i, uint32_t(i)).toHex()));
  }
  // The rows present before the run keep their 0x00 data: a failed insert never overwrites them.
  stored << QStringLiteral("7=00") << QStringLiteral("19=00");
  stored.sort();
  QStringList rows;
  TDAQuery q(Conn.get());
  q.SetSQL(QStringLiteral("select name, data from dbo.%1").arg(table));
  q.Open();
  // Data compared as hex, so any lost, doubled or changed byte in any of the files shows in the
  // diff.
  for (; !q.Eof(); q.Next()) rows << q.AsString(0) + QLatin1Char('=') + QString::fromLatin1(q.AsBytes(1).toHex());
  q.Close();
  rows.sort();
  EXPECT_EQ(rows, stored);
  EXPECT_EQ(ErrorCount, int(failing.size()));
  EXPECT_EQ(Converted, Files - int(failing.size()));
  failed.sort();  // the folder's files come in name order: x12.bin last
  ASSERT_EQ(Errors.size(), failed.size());
  // Each message must start with the failing file's path and CRLF, one message per failed file in
  // the order the folder is read.
  for (int i = 0; i < failed.size(); ++i)
    EXPECT_TRUE(Errors[i].startsWith(failed[i] + QStringLiteral("\r\n"))) << Errors[i].toStdString();
  // The run leaves no transaction open behind it.
  EXPECT_EQ(Rows(QStringLiteral("select @@TRANCOUNT, 0")), QStringList({"0=0"}));
}

// Cases cover a commit per row, groups of four, one group, and a lost transaction in a group's
// middle, at a group's start and on every try, the last two in groups of four and in the single
// group.
INSTANTIATE_TEST_SUITE_P(Cases, LobImporterGroups,
                         ::testing::Values(GroupCase{"RowByRow", 1, 0, false}, GroupCase{"GroupsOfFour", 4, 0, false},
                                           GroupCase{"OneGroup", 100, 0, false},
                                           GroupCase{"TransactionLostInAGroup", 4, 10, true},
                                           GroupCase{"TransactionLostAtAGroupsStart", 4, 9, true},
                                           GroupCase{"TransactionLostEveryTime", 4, 14, false},
                                           GroupCase{"TransactionLostInTheOnlyGroup", 100, 23, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A run that ends with an error does not reach Finish; identity insert is
// switched off all the same.
class FailingImporter : public TMsSqlLobImporter {
public:
  using TMsSqlLobImporter::TMsSqlLobImporter;

protected:
  // Stores the first file through the base Next, then throws, so exactly one row exists and Finish
  // is never reached.
  void Next() override {
    TMsSqlLobImporter::Next();
    throw Exception(QStringLiteral("the run breaks off"));
  }
};

// Run rethrows the exception, and the checks after it show identity insert was still switched off
// and only 3.bin was stored.
TEST_F(LobImporter, IdentityInsertIsSwitchedOffWhenTheRunFails) {
  const QString table = UniqueName(QStringLiteral("Idf"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int IDENTITY(1,1) NOT NULL, data varbinary(max))").arg(table));
  File(QStringLiteral("3.bin"), "three");
  File(QStringLiteral("4.bin"), "four");
  auto task = Task(table, QStringLiteral("id"));
  FailingImporter importer(Conn.get());
  EXPECT_THROW(Run(*task, &importer), Exception);
  EXPECT_FALSE(importer.IdentityInsertOn());
  EXPECT_EQ(Rows(QStringLiteral("select id, data from dbo.%1").arg(table)), QStringList({"3=three"}));
  // An explicit identity value is refused after the failed run, so the setting is off on the
  // server, not just in the importer's flag.
  EXPECT_THROW(Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (id, data) values (20, 0x00)").arg(table)),
               EDatabaseError);
}

// SQL Server lets one table per session have IDENTITY_INSERT on: with
// another table holding it, switching it on fails, and the run ends with
// that error before the first file instead of failing every insert.
TEST_F(LobImporter, IdentityInsertThatCannotBeSwitchedOnEndsTheRun) {
  // holder takes IDENTITY_INSERT first on the same connection, so the importer's own switch for
  // table must fail.
  const QString holder = UniqueName(QStringLiteral("Hold"));
  const QString table = UniqueName(QStringLiteral("Idb"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int IDENTITY(1,1) NOT NULL, data varbinary(max))").arg(holder));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int IDENTITY(1,1) NOT NULL, data varbinary(max))").arg(table));
  Conn->ExecSQL(QStringLiteral("SET IDENTITY_INSERT dbo.%1 ON").arg(holder));
  for (int i = 1; i <= 3; ++i) File(QStringLiteral("%1.bin").arg(i), "x");
  auto task = Task(table, QStringLiteral("id"));
  TMsSqlLobImporter importer(Conn.get());
  bool started = false;
  // OnStart never firing shows the run ended before any file was looked at.
  importer.Status()->OnStart = [&](TConvertStatus*) { started = true; };
  try {
    Run(*task, &importer);
    ADD_FAILURE() << "the run ended normally";
  } catch (const EDatabaseError& e) {
    // The message names the target table and carries the server's reason that IDENTITY_INSERT is
    // already on for another table.
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot switch IDENTITY_INSERT on for [dbo].[%1]: ").arg(table)))
        << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("IDENTITY_INSERT is already ON"))) << e.Message().toStdString();
  }
  EXPECT_FALSE(started);
  // No record error is reported and none counted: the failure ends the run instead of being
  // charged to the three files.
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_EQ(importer.Status()->ErrorCount, 0);
  // The importer does not believe it switched identity insert on, and the table receives no rows.
  EXPECT_FALSE(importer.IdentityInsertOn());
  EXPECT_EQ(Rows(QStringLiteral("select id, data from dbo.%1").arg(table)), QStringList());
  // The other table's setting was not the importer's to change.
  Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (id, data) values (20, 0x00)").arg(holder));
  Conn->ExecSQL(QStringLiteral("SET IDENTITY_INSERT dbo.%1 OFF").arg(holder));
}

// A missing table throws EDatabaseError out of Run, while a missing folder is no error: the run
// succeeds and converts nothing.
TEST_F(LobImporter, MissingTableOrFolder) {
  auto task = Task(QStringLiteral("NoSuchTable"));
  EXPECT_THROW(Run(*task), EDatabaseError);

  const QString table = UniqueName(QStringLiteral("Emp"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(200), data varbinary(max))").arg(table));
  auto empty = Task(table);
  empty->LoadFolder = Path(QStringLiteral("missing"));
  EXPECT_TRUE(Run(*empty));
  EXPECT_EQ(Converted, 0);
}

// A task with problems is refused before any file, in the words of the
// task's problems. Without a folder the scan once began at the file system's
// root, and an import mode no code knows ran as an update.
TEST_F(LobImporter, ATaskWithProblemsIsRefusedBeforeAnyFile) {
  // Two problems at once, an empty LoadFolder and an unknown import mode 5, so the test checks
  // both are reported together and no file is read.
  const QString table = UniqueName(QStringLiteral("Prb"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(200), data varbinary(max))").arg(table));
  File(QStringLiteral("a.bin"), "A");
  auto task = Task(table);
  task->LoadFolder.clear();
  task->ImportType = static_cast<TImportMode>(5);
  bool started = false;
  TMsSqlLobImporter importer(Conn.get());
  importer.Status()->OnStart = [&](TConvertStatus*) { started = true; };
  try {
    Run(*task, &importer);
    ADD_FAILURE() << "the task ran";
  } catch (const Exception& e) {
    // Each problem is one line of "field: text", separated by CRLF, with ImportType listed before
    // LoadFolder.
    EXPECT_EQ(e.Message(), QStringLiteral("ImportType: The task's import mode 5 is not known (0 insert, 1 update)\r\n"
                                          "LoadFolder: select a directory"));
  }
  EXPECT_FALSE(started);
  // The table stays empty and OnStart never fires, so the refusal comes before the run starts.
  EXPECT_EQ(Rows(QStringLiteral("select name, data from dbo.%1").arg(table)), QStringList());
}

// varbinary(10): the ten bytes of fits.bin fill the column exactly, while the 100 bytes of
// long.bin exceed it and fail with the truncation hint right after the path.
TEST_F(LobImporter, ValueTooLongForItsColumnIsDescribedAsSuch) {
  const QString table = UniqueName(QStringLiteral("Trn"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(50), data varbinary(10))").arg(table));
  File(QStringLiteral("fits.bin"), "0123456789");
  File(QStringLiteral("long.bin"), QByteArray(100, 'x'));
  ASSERT_TRUE(Run(*Task(table)));
  EXPECT_EQ(ErrorCount, 1);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith(In + QStringLiteral("/long.bin\r\n") + TLobImporter::TruncationHint +
                                   QStringLiteral("\r\n")))
      << Errors[0].toStdString();
  EXPECT_EQ(Rows(QStringLiteral("select name, data from dbo.%1").arg(table)), QStringList({"fits=0123456789"}));
}

// Insert imports send many files per statement: a distant server costs a
// round trip per batch, not per file. The test server logs each request it
// gets, so the run's round trips are counted, not guessed.
struct BatchCase {
  // Case name, also used as the generated test's suffix.
  const char* Label;
  // Highest number of files in one insert statement; 1 means each file goes in its own statement.
  int BatchRows;
  // Byte limit of one batch; with 1,000-byte files, 10,000 bytes allows ten files per batch.
  qint64 BatchBytes;
  // Expected insert count: 230 files in batches of 100 give 100, 100 and 30, so 3; in batches of
  // 20 give 12; by 10,000 bytes give 23; and one by one give 230.
  int Inserts;  // insert statements the server gets for the 230 files
};

class LobImporterBatches : public LobImporter, public ::testing::WithParamInterface<BatchCase> {};

// Uses a test server of its own with a statement log, so the count is not mixed with requests from
// the shared connection.
TEST_P(LobImporterBatches, RoundTripsArePaidPerBatch) {
  const BatchCase& c = GetParam();
  const QString log = Path(QStringLiteral("statements.log"));
  TdsTestServer::Options options;
  options.statementLog = log.toStdString();
  TdsTestServer server(options);
  TDAConnection conn;
  PointAt(conn, server);
  conn.Open();
  TMsSqlDBDictionary dict;
  dict.SetConnection(&conn);
  conn.ExecSQL(QStringLiteral("CREATE TABLE dbo.Many (name nvarchar(50) NOT NULL PRIMARY KEY, data varbinary(max))"));
  constexpr int Files = 230;
  QStringList expected;
  for (int i = 0; i < Files; ++i) {
    const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
    const QByteArray data = lobdata::Binary(1000, uint32_t(i + 1));
    File(name + QStringLiteral(".bin"), data);
    expected << name + QLatin1Char('=') + QString::fromLatin1(data.toHex());
  }
  // The log is removed after the table and files are prepared, so it holds only the run's
  // requests.
  QFile::remove(log);

  auto task = Task(QStringLiteral("Many"));
  task->BatchRows = c.BatchRows;
  task->BatchBytes = c.BatchBytes;
  TMsSqlLobImporter importer(&conn);
  importer.SetDictionary(&dict);
  importer.ImportSession = task.get();
  QStringList notes;
  importer.Status()->OnDetail = [&](TConvertStatus*, const QString& text) { notes << text; };
  ASSERT_TRUE(importer.Convert());
  EXPECT_EQ(importer.Status()->ErrorCount, 0);
  EXPECT_EQ(importer.Status()->Converted, Files);
  EXPECT_EQ(importer.Batched(), c.BatchRows > 1);

  // The log is split into lines and only lines with the insert prefix for dbo.Many are counted as
  // batches.
  const QStringList requests = QString::fromUtf8(lobdata::ReadFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const qsizetype inserts = requests.filter(QStringLiteral("insert into [dbo].[Many]")).size();
  EXPECT_EQ(inserts, c.Inserts) << requests.join(QLatin1Char('\n')).left(3000).toStdString();
  // Batched runs allow at most 20 requests beyond the inserts, and exactly one note that states
  // the limits used.
  if (c.BatchRows > 1) {
    // Beside the batches: the run's few fixed questions and a commit per group.
    EXPECT_LE(requests.size(), c.Inserts + 20) << requests.join(QLatin1Char('\n')).left(3000).toStdString();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(
        notes[0].startsWith(QStringLiteral("Files go in batches, one insert statement for up to %1 files and %2 bytes")
                                .arg(c.BatchRows)
                                .arg(c.BatchBytes)))
        << notes[0].toStdString();
  } else {
    // One by one, the run needs at least a request per file, and its only note says BatchRows is
    // 1.
    EXPECT_GE(requests.size(), Files);
    EXPECT_EQ(notes, QStringList({QStringLiteral("Files go one statement each: BatchRows is 1")}));
  }

  QStringList rows;
  TDAQuery q(&conn);
  q.SetSQL(QStringLiteral("select name, data from dbo.Many order by name"));
  q.Open();
  // Every file must arrive byte for byte in name order, whatever the batch size.
  for (; !q.Eof(); q.Next()) rows << q.AsString(0) + QLatin1Char('=') + QString::fromLatin1(q.AsBytes(1).toHex());
  EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LobImporterBatches,
                         ::testing::Values(BatchCase{"Default", 100, TLobImportSettings::DefaultBatchBytes, 3},
                                           BatchCase{"TwentyRows", 20, TLobImportSettings::DefaultBatchBytes, 12},
                                           // 1,000-byte files: ten fill 10,000 bytes.
                                           BatchCase{"ByBytes", 100, 10000, 23},
                                           BatchCase{"OneByOne", 1, TLobImportSettings::DefaultBatchBytes, 230}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A batch the server refuses is sent again file by file: the failing files
// are named with the server's reason, in file order among the other
// failures, and every other file of the batch is stored.
TEST_F(LobImporter, AFailingFileInABatchIsNamedAndTheOthersStored) {
  // Runs the same case with a commit per row and with one group of 100, so batch retries are
  // checked both inside and outside a long transaction.
  for (int rowsPerCommit : {1, 100}) {
    const QString table = UniqueName(QStringLiteral("Bad"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(20) NOT NULL PRIMARY KEY, data varbinary(2000))")
                      .arg(table));
    // Row f05 exists before the run, so f05.bin violates the primary key.
    Conn->ExecSQL(QStringLiteral("insert into dbo.%1 (name, data) values (N'f05', 0x00)").arg(table));
    QDir(In).removeRecursively();
    QDir().mkpath(In);
    QStringList stored{QStringLiteral("f05=00")};
    for (int i = 1; i <= 12; ++i) {
      const QString name = QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
      // f09 is too long for its column; f05 has its row already.
      const QByteArray data = lobdata::Binary(i == 9 ? 3000 : 100 + i, uint32_t(i));
      File(name + QStringLiteral(".bin"), data);
      if (i != 5 && i != 9) stored << name + QLatin1Char('=') + QString::fromLatin1(data.toHex());
    }
    stored.sort();
    TMsSqlLobImporter importer(Conn.get());
    importer.RowsPerCommit = rowsPerCommit;
    auto task = Task(table);
    // Five files per batch: f01-f05 and f06-f10 each hold one failing file and are resent file by
    // file; f11-f12 goes as a batch.
    task->BatchRows = 5;
    ASSERT_TRUE(Run(*task, &importer));
    // Batching stays on after these failures, because a file by file resend still fails some of
    // those files, unlike a refusal of the batch form itself.
    EXPECT_TRUE(importer.Batched());
    EXPECT_EQ(ErrorCount, 2);
    EXPECT_EQ(Converted, 10);
    ASSERT_EQ(Errors.size(), 2);
    // The failures are reported in file order, each with the path and CRLF, then the server's key
    // message or the truncation hint.
    EXPECT_TRUE(Errors[0].startsWith(In + QStringLiteral("/f05.bin\r\n"))) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("Violation of PRIMARY KEY"))) << Errors[0].toStdString();
    EXPECT_TRUE(Errors[1].startsWith(In + QStringLiteral("/f09.bin\r\n") + TLobImporter::TruncationHint))
        << Errors[1].toStdString();
    QStringList rows;
    TDAQuery q(Conn.get());
    q.SetSQL(QStringLiteral("select name, data from dbo.%1 order by name").arg(table));
    q.Open();
    for (; !q.Eof(); q.Next()) rows << q.AsString(0) + QLatin1Char('=') + QString::fromLatin1(q.AsBytes(1).toHex());
    q.Close();
    EXPECT_EQ(rows, stored) << "rows per commit " << rowsPerCommit;
    // No transaction is left open behind the run.
    EXPECT_EQ(Rows(QStringLiteral("select @@TRANCOUNT, 0")), QStringList({"0=0"}));
  }
}

// A server that takes no statement of many rows: the first batch is sent
// again file by file and stores every file, so the run says so once and
// sends the rest one by one; nothing is stored twice or lost.
class RefusingImporter : public TMsSqlLobImporter {
public:
  using TMsSqlLobImporter::TMsSqlLobImporter;
  // Statements for more than one row get an invalid clause appended, so every batch fails while
  // single-row statements still work.
  QString GetBatchStatement(int rows) override {
    const QString sql = TMsSqlLobImporter::GetBatchStatement(rows);
    return rows > 1 ? sql + QStringLiteral(" no such clause") : sql;
  }
};

// 23 files in batches of five: the first batch fails, is resent file by file and stores all five,
// and then the importer stops batching.
TEST_F(LobImporter, AServerThatRefusesBatchesGetsTheFilesOneByOne) {
  const QString table = UniqueName(QStringLiteral("Ref"));
  Conn->ExecSQL(
      QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(20) NOT NULL PRIMARY KEY, data varbinary(max))").arg(table));
  QStringList expected;
  for (int i = 1; i <= 23; ++i) {
    const QString name = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
    const QByteArray data = lobdata::Binary(200 + i, uint32_t(i));
    File(name + QStringLiteral(".bin"), data);
    expected << name + QLatin1Char('=') + QString::fromLatin1(data.toHex());
  }
  RefusingImporter importer(Conn.get());
  QStringList notes;
  importer.Status()->OnNote = [&](TConvertStatus*, const QString& text) { notes << text; };
  auto task = Task(table);
  task->BatchRows = 5;
  ASSERT_TRUE(Run(*task, &importer));
  EXPECT_EQ(ErrorCount, 0) << Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Converted, 23);
  // After the refusal the importer reports that it no longer batches.
  EXPECT_FALSE(importer.Batched());
  // The note appears once, naming the batch size of 5 and ending with the switch to single
  // statements.
  ASSERT_EQ(notes.size(), 1);
  EXPECT_TRUE(notes[0].startsWith(QStringLiteral("The server refused a batch of 5 files ("))) << notes[0].toStdString();
  EXPECT_TRUE(notes[0].endsWith(QStringLiteral("): files go one statement each from now on")))
      << notes[0].toStdString();
  QStringList rows;
  TDAQuery q(Conn.get());
  q.SetSQL(QStringLiteral("select name, data from dbo.%1 order by name").arg(table));
  q.Open();
  for (; !q.Eof(); q.Next()) rows << q.AsString(0) + QLatin1Char('=') + QString::fromLatin1(q.AsBytes(1).toHex());
  // All 23 files arrive once each in name order, none lost during the resend and none doubled.
  EXPECT_EQ(rows, expected);
}

// Batched and one by one, every LOB column type gets the same bytes: small
// files, an empty one and one too large to wait for its batch, which goes
// on its own between the others.
TEST_F(LobImporter, BatchedAndSingleInsertsStoreTheSameBytesForEveryLobType) {
  // Every LOB column type, each with the field kind that decides which test data is generated.
  const std::vector<std::pair<const char*, TFieldType>> types = {
      {"image", TFieldType::ftBlob},     {"varbinary(max)", TFieldType::ftBlob},
      {"text", TFieldType::ftMemo},      {"varchar(max)", TFieldType::ftMemo},
      {"ntext", TFieldType::ftWideMemo}, {"nvarchar(max)", TFieldType::ftWideMemo}};
  for (const auto& [type, kind] : types) {
    QDir(In).removeRecursively();
    QDir().mkpath(In);
    // Binary, CP1252 text or UTF-16 text for the column's kind, so the bytes are valid for a text
    // column.
    auto value = [kind = kind](qsizetype size) {
      return kind == TFieldType::ftBlob   ? lobdata::Binary(size, uint32_t(size))
             : kind == TFieldType::ftMemo ? lobdata::Cp1252Text(size)
                                          : lobdata::Utf16Text(size / 2);
    };
    std::map<QString, QByteArray> files;
    // v1 to v9 have 37 times their number in size, then v0 is set to empty and v5 to 100,000.
    for (int i = 1; i <= 9; ++i) files[QStringLiteral("v%1").arg(i)] = value(i * 37);
    files[QStringLiteral("v0")] = QByteArray("");
    // 100,000 is more than the 64 KiB read-ahead set below, so v5 is sent on its own between the
    // batches.
    files[QStringLiteral("v5")] = value(100000);  // past the read-ahead limit below
    for (const auto& [name, data] : files) File(name + QStringLiteral(".lob"), data);
    // Imports the same folder into a fresh table with the given batch size and returns the stored
    // rows by name.
    auto table = [&](int batchRows) {
      const QString t = UniqueName(QStringLiteral("Same"));
      Conn->ExecSQL(
          QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(20), data %2)").arg(t, QString::fromLatin1(type)));
      TMsSqlLobImporter importer(Conn.get());
      importer.ReadAheadBytes = 64 * 1024;
      auto task = Task(t);
      task->BatchRows = batchRows;
      EXPECT_TRUE(Run(*task, &importer));
      EXPECT_EQ(ErrorCount, 0) << type << " " << Errors.join(QLatin1Char('\n')).toStdString();
      EXPECT_EQ(importer.Batched(), batchRows > 1);
      std::map<QString, QByteArray> rows;
      TDAQuery q(Conn.get());
      q.SetSQL(QStringLiteral("select name, data from dbo.%1").arg(t));
      q.Open();
      for (; !q.Eof(); q.Next()) rows[q.AsString(0)] = q.FieldByName(QStringLiteral("data")).AsBytes();
      return rows;
    };
    // One statement per file first, then batches of four; both results must match each other and
    // the files on disk.
    const auto single = table(1);
    const auto batched = table(4);
    EXPECT_EQ(single.size(), files.size()) << type;
    EXPECT_TRUE(batched == single) << type;
    for (const auto& [name, data] : files) {
      const auto it = batched.find(name);
      ASSERT_TRUE(it != batched.end()) << type << " " << name.toStdString();
      EXPECT_TRUE(it->second == data) << type << " " << name.toStdString();
    }
  }
}

// Export -> import into an empty table -> export gives the same files, for
// every LOB column type.
struct RoundTripCase {
  const char* ColumnType;
  TFieldType Kind;
};

class LobRoundTrip : public LobImporter, public ::testing::WithParamInterface<RoundTripCase> {};

// Values per kind: a value over 1 MiB, a short one and an empty one; xml takes a 300,000-character
// document and a tiny one instead.
TEST_P(LobRoundTrip, ExportImportExportIsByteIdentical) {
  const RoundTripCase& c = GetParam();
  QList<QByteArray> values;
  switch (c.Kind) {
    case TFieldType::ftMemo:
      values = {lobdata::Cp1252Text(1024 * 1024 + 333), lobdata::Cp1252Text(17), QByteArray("")};
      break;
    case TFieldType::ftWideMemo:
      if (QByteArray(c.ColumnType) == "xml") {
        auto xml = [](const QString& text) {
          // The test data for xml is the string's UTF-16 bytes, the same form as the other
          // national text values.
          return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        };
        QString big = QStringLiteral("<r>");
        while (big.size() < 300000) big += QStringLiteral("<i a=\"1\">Grüße \U0001F600 漢字</i>");
        big += QStringLiteral("</r>");
        values = {xml(big), xml(QStringLiteral("<a/>"))};
      } else {
        values = {lobdata::Utf16Text(700000), lobdata::Utf16Text(9), QByteArray("")};
      }
      break;
    // The short binary value holds a zero byte, CR, LF and 0xFF, bytes a text conversion could
    // alter.
    default: values = {lobdata::Binary(2 * 1024 * 1024 + 17), QByteArray("\0\r\n\xff", 4), QByteArray("")}; break;
  }
  const QString source = UniqueName(QStringLiteral("Src"));
  const QString target = UniqueName(QStringLiteral("Dst"));
  // Source and target share the column type; the target starts empty.
  for (const QString& t : {source, target})
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int, data %2)").arg(t, QString::fromLatin1(c.ColumnType)));
  for (int i = 0; i < values.size(); ++i)
    InsertRow(source, QStringLiteral("id, data"), QString::number(i + 1), values[i], c.Kind);

  // Exports through a query with the id as file name and a fixed "lob" extension, so each value
  // becomes N.lob in the given folder.
  auto exportTable = [&](const QString& table, const QString& folder) {
    TLobExportSession task;
    task.Query = QStringLiteral("select data, id from dbo.%1 order by id").arg(table);
    task.LobField = QStringLiteral("data");
    task.NameField = QStringLiteral("id");
    task.ExtType = TExportFileExt::Fixed;
    task.Ext = QStringLiteral("lob");
    task.UnloadFolder = folder;
    QDir().mkpath(folder);
    TLobExporter exporter(Conn.get());
    exporter.SetDictionary(&Dict);
    exporter.ExportSession = &task;
    ASSERT_TRUE(exporter.Convert());
    EXPECT_EQ(exporter.Status()->ErrorCount, 0);
  };
  exportTable(source, In);
  // The first export must already equal the inserted values; otherwise a later match would prove
  // nothing about the import.
  for (int i = 0; i < values.size(); ++i)
    ASSERT_TRUE(lobdata::ReadFile(In + QStringLiteral("/%1.lob").arg(i + 1)) == values[i]) << "value " << i + 1;

  // The id column is numeric, so file 1.lob is imported as id 1 with its extension dropped.
  auto task = Task(target, QStringLiteral("id"));
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(ErrorCount, 0) << Errors.join(QLatin1Char('\n')).toStdString();

  const QString again = Path(QStringLiteral("again"));
  exportTable(target, again);
  // The second export has the same file names as the first, and each file holds the original
  // value.
  EXPECT_EQ(Files(again), Files(In));
  for (int i = 0; i < values.size(); ++i)
    EXPECT_TRUE(lobdata::ReadFile(again + QStringLiteral("/%1.lob").arg(i + 1)) == values[i]) << "value " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(AllLobTypes, LobRoundTrip,
                         ::testing::Values(RoundTripCase{"image", TFieldType::ftBlob},
                                           RoundTripCase{"varbinary(max)", TFieldType::ftBlob},
                                           RoundTripCase{"text", TFieldType::ftMemo},
                                           RoundTripCase{"varchar(max)", TFieldType::ftMemo},
                                           RoundTripCase{"ntext", TFieldType::ftWideMemo},
                                           RoundTripCase{"nvarchar(max)", TFieldType::ftWideMemo},
                                           RoundTripCase{"xml", TFieldType::ftWideMemo}),
                         [](const auto& info) {
                           // Characters other than letters and digits become underscores, so
                           // varbinary(max) gives the test suffix varbinary_max_.
                           std::string name = info.param.ColumnType;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
