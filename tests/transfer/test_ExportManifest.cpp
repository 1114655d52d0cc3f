// The export manifest: its CSV form, the lines an export writes (tables,
// queries, failed records, a killed run), verify against files and rows,
// resume of a stopped run, and values read by key in pieces.

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "session/ULobExportSession.h"
#include "transfer/UExportManifest.h"
#include "transfer/ULobExporter.h"
#include "transfer/UManifestVerifier.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the SHA-256 of the bytes as lowercase hex, the form the manifest's sha256 column holds,
// so expectations can splice it straight into an expected CSV line.
QByteArray Sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

// The manifest sits at the top of the export folder under ManifestFileName; every test reads it
// back through this path.
QString ManifestIn(const QString& folder) { return folder + QLatin1Char('/') + ManifestFileName; }

// --- The CSV form -----------------------------------------------------------

TEST(ExportManifestCsv, KeysWithCommasQuotesAndLineBreaksComeBackAsWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(ManifestFileName);
  TManifestSource source;
  source.Table = QStringLiteral("T");
  source.LobColumn = QStringLiteral("data");
  // Key column names with a comma and with quotes force the header itself to be quoted: a field
  // holding a comma or a quote is wrapped in quotes and each inner quote is doubled, as the
  // expected header shows.
  source.KeyColumns = {QStringLiteral("a,b"), QStringLiteral("say \"hi\"")};
  const QStringList hard = {QStringLiteral("x,y"), QStringLiteral("\"quoted\"")};
  const QStringList lines = {QStringLiteral("two\r\nlines"), QStringLiteral(" blank ends ")};
  {
    // Kept in its own scope so the writer is destroyed before the file is read back below.
    TExportManifestWriter writer;
    writer.Open(path, source, false);
    // The ok row has a path with a space and a comma, size 3 and the hash of "abc". The failed row
    // has no path, size -1, no hash, and a description holding quotes, a comma and CR LF.
    writer.Add({1, hard, QStringLiteral("sub dir/a,b.bin"), 3, Sha("abc"), true, {}});
    writer.Add({2, lines, {}, -1, {}, false, QStringLiteral("The name \"x\" is bad,\r\nreally")});
  }
  const QByteArray text = lobdata::ReadFile(path);
  EXPECT_TRUE(text.startsWith("serial,\"a,b\",\"say \"\"hi\"\"\",path,size,sha256,status,description\r\n"))
      << text.toStdString();
  // An ok row is written with status "ok" and an empty description, so the line ends in a comma
  // followed by CR LF.
  EXPECT_TRUE(text.contains("1,\"x,y\",\"\"\"quoted\"\"\",\"sub dir/a,b.bin\",3," + Sha("abc") + ",ok,\r\n"))
      << text.toStdString();

  // Load parses the quoted fields back. The source equals the one written, so the key column names
  // survive the quoting too.
  const TExportManifest manifest = TExportManifest::Load(path);
  EXPECT_EQ(manifest.Source(), source);
  ASSERT_EQ(manifest.Entries().size(), 2u);
  EXPECT_EQ(manifest.Entries()[0].KeyValues, hard);
  EXPECT_EQ(manifest.Entries()[0].Path, QStringLiteral("sub dir/a,b.bin"));
  EXPECT_EQ(manifest.Entries()[0].Size, 3);
  EXPECT_TRUE(manifest.Entries()[0].Ok);
  EXPECT_EQ(manifest.Entries()[1].KeyValues, lines);
  EXPECT_FALSE(manifest.Entries()[1].Ok);
  EXPECT_EQ(manifest.Entries()[1].Description, QStringLiteral("The name \"x\" is bad,\r\nreally"));
  // The lookup key is built from key values holding CR LF and spaces at both ends, which must come
  // back unchanged for Find to match.
  EXPECT_NE(manifest.Find(TManifestEntry::KeyOf(lines, 0)), nullptr);
}

// A later line of the same row wins (a resumed run); a line cut off by a
// kill is dropped, and the next run's lines start on a line of their own.
TEST(ExportManifestCsv, LaterLinesWinAndACutOffLineIsDropped) {
  QTemporaryDir dir;
  const QString path = dir.filePath(ManifestFileName);
  TManifestSource source;
  source.Table = QStringLiteral("T");
  source.KeyColumns = {QStringLiteral("id")};
  {
    TExportManifestWriter writer;
    writer.Open(path, source, false);
    // The first run leaves one failed line for key 7.
    writer.Add({1, {"7"}, {}, -1, {}, false, QStringLiteral("failed once")});
  }
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // No CR LF follows this partial line, so Load must tell it apart from a whole line.
    f.write("2,8,b.bin,4,\"ab");  // the kill came in the middle of this line
  }
  // Only the whole failed line counts; the cut-off one is dropped.
  EXPECT_EQ(TExportManifest::Load(path).Entries().size(), 1u);
  {
    TExportManifestWriter writer;
    // The third argument true opens the existing manifest to add to it. The new line must begin on
    // a fresh line, or it would run into the cut-off text.
    writer.Open(path, source, true);
    // Same serial and key as the failed line: after Load the later, ok line is the only entry for
    // that row.
    writer.Add({1, {"7"}, QStringLiteral("a.bin"), 3, Sha("abc"), true, {}});
  }
  const TExportManifest manifest = TExportManifest::Load(path);
  ASSERT_EQ(manifest.Entries().size(), 1u);
  EXPECT_TRUE(manifest.Entries()[0].Ok);
  EXPECT_EQ(manifest.Entries()[0].Path, QStringLiteral("a.bin"));
}

TEST(ExportManifestCsv, ResumeRefusesTheManifestOfAnotherSource) {
  QTemporaryDir dir;
  const QString path = dir.filePath(ManifestFileName);
  TManifestSource source;
  source.Table = QStringLiteral("T");
  TExportManifestWriter writer;
  writer.Open(path, source, false);
  // The manifest is closed with its source recorded as table "T"; reopening it for a resume under
  // table "Other" must throw.
  writer.Close();
  source.Table = QStringLiteral("Other");
  EXPECT_THROW(writer.Open(path, source, true), Exception);
}

// One path and whether IsSafeRelativePath must accept it.
struct PathCase {
  const char* Path;
  bool Safe;
};

class ExportManifestPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExportManifestPath, OnlyPathsInsideTheFolderAreTaken) {
  EXPECT_EQ(TExportManifest::IsSafeRelativePath(QString::fromUtf8(GetParam().Path)), GetParam().Safe);
}

// Dots inside names ("..a/b..") are fine. "..", ".", empty segments ("a//b"), backslashes, drive
// letters, absolute paths and the empty string are all rejected.
INSTANTIATE_TEST_SUITE_P(Cases, ExportManifestPath,
                         ::testing::Values(PathCase{"a.bin", true}, PathCase{"1-100/a b.bin", true},
                                           PathCase{"..a/b..", true}, PathCase{"../a.bin", false},
                                           PathCase{"a/../../b", false}, PathCase{"/etc/passwd", false},
                                           PathCase{"C:/x", false}, PathCase{"a\\..\\b", false}, PathCase{"./a", false},
                                           PathCase{"a//b", false}, PathCase{"", false}));

// A manifest whose line names a path outside the folder is refused as a
// whole: neither verify nor resume touches that path.
TEST(ExportManifestCsv, ALineWithAnEscapingPathIsRefused) {
  QTemporaryDir dir;
  const QString path = dir.filePath(ManifestFileName);
  TManifestSource source;
  source.Table = QStringLiteral("T");
  {
    TExportManifestWriter writer;
    writer.Open(path, source, false);
    // The writer takes the path as given; the refusal comes on Load.
    writer.Add({1, {}, QStringLiteral("../outside.bin"), 3, Sha("abc"), true, {}});
  }
  try {
    TExportManifest::Load(path);
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Line 2"))) << e.Message().toStdString();
  }
}

// --- Exports with a manifest -----------------------------------------------

class ExportManifest : public TransferTest {
protected:
  // dbo.<name> (id int primary key, name nvarchar(200), data <type>).
  QString CreateTable(const QString& lobType = QStringLiteral("varbinary(max)")) {
    // UniqueName keeps tables of different tests apart; the LOB column's type is the parameter, so
    // piece tests can try every LOB type.
    const QString table = UniqueName(QStringLiteral("Man"));
    Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int NOT NULL PRIMARY KEY, name nvarchar(200) NULL, "
                                 "data %2 NULL)")
                      .arg(table, lobType));
    return table;
  }

  // The name becomes an N'...' literal with each single quote doubled. A null QVariant becomes SQL
  // NULL, which the export reports as a row without a file name. The LOB itself goes to InsertRow
  // as a value of the given field type.
  void Insert(const QString& table, int id, const QVariant& name, const QByteArray& data,
              TFieldType type = TFieldType::ftBlob) {
    const QString literal = name.isNull() ? QStringLiteral("NULL")
                                          : QStringLiteral("N'") +
                                                name.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                                                QLatin1Char('\'');
    InsertRow(table, QStringLiteral("id, name, data"), QStringLiteral("%1, %2").arg(id).arg(literal), data, type);
  }

  // An export of dbo.<table>.data, each file named from the name column plus the fixed extension
  // "bin", written into Out() with a manifest. The folder is created first so the export has
  // somewhere to write.
  std::unique_ptr<TLobExportSession> Task(const QString& table) {
    auto task = std::make_unique<TLobExportSession>();
    task->Schema = QStringLiteral("dbo");
    task->Table = table;
    task->LobField = QStringLiteral("data");
    task->NameType = TExportFileName::FromField;
    task->NameField = QStringLiteral("name");
    task->ExtType = TExportFileExt::Fixed;
    task->Ext = QStringLiteral("bin");
    task->UnloadFolder = Out();
    task->Manifest = true;
    QDir().mkpath(Out());
    return task;
  }

  // Uses the given exporter, or a local one on the fixture's connection. The counters are copied
  // out because the local exporter is gone once this returns.
  bool Run(TLobExportSession& task, TLobExporter* exporter = nullptr) {
    TLobExporter own(Conn.get());
    TLobExporter& e = exporter ? *exporter : own;
    e.SetDictionary(&Dict);
    e.ExportSession = &task;
    const bool ok = e.Convert();
    Converted = e.Status()->Converted;
    ErrorCount = e.Status()->ErrorCount;
    Skipped = e.Status()->Skipped;
    return ok;
  }

  QString Out() const { return Path(QStringLiteral("out")); }

  // Loads the manifest the last run left in Out().
  std::vector<TManifestEntry> Entries() const { return TExportManifest::Load(ManifestIn(Out())).Entries(); }

  int Converted = 0;
  int ErrorCount = 0;
  int Skipped = 0;
};

TEST_F(ExportManifest, TableRowsAreListedByPrimaryKeyWithFailuresInRowOrder) {
  const QString table = CreateTable();
  const QByteArray big = lobdata::Binary(2 * 1024 * 1024 + 3);  // past the writer thread, read by this one
  // Four rows cover an ok row, a NULL name (a failed row), a value of several megabytes and a NULL
  // value.
  Insert(table, 10, "a", "one");
  Insert(table, 20, QVariant(), "no name");
  Insert(table, 30, "b", big);
  Insert(table, 40, "c", QByteArray());  // NULL: an empty file
  auto task = Task(table);
  // Where is appended after the table, so rows come in id order and serials 1 to 4 follow ids 10
  // to 40.
  task->Where = QStringLiteral("order by id");
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(ErrorCount, 1);

  const QByteArray text = lobdata::ReadFile(ManifestIn(Out()));
  // A table's rows are keyed by its primary key, so the header has one key column, id, and the
  // first line is serial 1, key 10.
  EXPECT_TRUE(
      text.startsWith("serial,id,path,size,sha256,status,description\r\n1,10,a.bin,3," + Sha("one") + ",ok,\r\n"))
      << text.left(300).toStdString();
  const std::vector<TManifestEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].KeyValues, QStringList{"20"});
  EXPECT_FALSE(entries[1].Ok);
  // The failed row stays in row order, with the reason as its description.
  EXPECT_EQ(entries[1].Description, QStringLiteral("The name in column \"name\" is NULL: the row has no file name"));
  // Serials count every row, failed ones included: row 30 is serial 3.
  EXPECT_EQ(entries[2].Serial, 3);
  EXPECT_EQ(entries[2].Size, big.size());
  EXPECT_EQ(entries[2].Sha256, Sha(big));
  // A NULL value is listed as an empty file: size 0 and the SHA-256 of no bytes.
  EXPECT_EQ(entries[3].Size, 0);
  EXPECT_EQ(entries[3].Sha256, Sha(QByteArray()));
  EXPECT_EQ(TExportManifest::Load(ManifestIn(Out())).Source().KeyColumns, QStringList{"id"});
}

// A query has no primary key: its rows are known by the name column, whose
// values may hold anything CSV must quote.
TEST_F(ExportManifest, QueryRowsAreListedByTheirNameColumn) {
  const QString table = CreateTable();
  Insert(table, 1, "comma, here", "1");
  Insert(table, 2, "say \"so\"", "22");
  Insert(table, 3, "two\r\nlines", "333");
  auto task = Task(table);
  // With a query there is no table to take a key from, so the name column becomes the key.
  task->Query = QStringLiteral("select name, data from dbo.%1 order by id").arg(table);
  // Per-count subfolders of two rows: rows 1 and 2 go to "1-2", row 3 to "3-4".
  task->SubFolderCreateType = TSubFolderMode::PerCount;
  task->SubCount = 2;
  ASSERT_TRUE(Run(*task));
  const std::vector<TManifestEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].KeyValues, QStringList{"comma, here"});
  EXPECT_EQ(entries[0].Path, QStringLiteral("1-2/comma, here.bin"));
  EXPECT_EQ(entries[1].KeyValues, QStringList{"say \"so\""});
  // The file name drops the quotes and the line break, while the key keeps the value exactly as
  // stored.
  EXPECT_EQ(entries[1].Path, QStringLiteral("1-2/say so.bin"));
  EXPECT_EQ(entries[2].KeyValues, QStringList{"two\r\nlines"});
  EXPECT_EQ(entries[2].Path, QStringLiteral("3-4/twolines.bin"));
  EXPECT_EQ(entries[2].Sha256, Sha("333"));
  const TManifestSource source = TExportManifest::Load(ManifestIn(Out())).Source();
  EXPECT_EQ(source.KeyColumns, QStringList{"name"});
  // A query's source records no table.
  EXPECT_TRUE(source.Table.isEmpty());
}

// A row whose file would be the manifest fails; the manifest stays whole.
TEST_F(ExportManifest, ARowNamedLikeTheManifestFails) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "one");
  Insert(table, 2, "corvalen-manifest", "not a manifest");
  Insert(table, 3, "b", "two");
  auto task = Task(table);
  // With extension "csv", row 2's name plus the extension gives the manifest's own file name.
  task->Ext = QStringLiteral("csv");
  task->Where = QStringLiteral("order by id");
  ASSERT_TRUE(Run(*task));
  // Only that row fails; row 3 is still exported.
  EXPECT_EQ(ErrorCount, 1);
  const std::vector<TManifestEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_FALSE(entries[1].Ok);
  EXPECT_EQ(entries[1].Description,
            QStringLiteral("The file \"corvalen-manifest.csv\" is the export's manifest: this row is not saved"));
  EXPECT_TRUE(entries[2].Ok);
}

TEST_F(ExportManifest, OffByDefaultLeavesTheFolderAsBefore) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "one");
  auto task = Task(table);
  task->Manifest = false;
  ASSERT_TRUE(Run(*task));
  // With the manifest off, the folder holds only the exported file and no manifest.
  EXPECT_EQ(Files(Out()), QStringList{"a.bin"});
}

// The run is killed (SIGKILL, no clean-up) right after the third line: the
// manifest then lists exactly the first three rows, each line whole.
TEST_F(ExportManifest, AKilledRunLeavesTheManifestUpToTheLastWholeRow) {
  const QString table = CreateTable();
  // Row id gets a value of 100 + id bytes, so each manifest line can be checked against its own
  // size.
  for (int id = 1; id <= 6; ++id) Insert(table, id, QStringLiteral("f%1").arg(id), lobdata::Binary(100 + id));
  auto task = Task(table);
  task->Where = QStringLiteral("order by id");
  // The run happens in a forked child, so the kill ends only the child and the test reads what it
  // left on disk.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      // The child opens its own connection and dictionary rather than using the fixture's.
      auto conn = Connect();
      TMsSqlDBDictionary dict;
      dict.SetConnection(conn.get());
      TLobExporter exporter(conn.get());
      exporter.SetDictionary(&dict);
      exporter.ExportSession = task.get();
      // Called with each serial after its manifest line. SIGKILL at serial 3 ends the process
      // without destructors or flushing, so only what is already written survives.
      exporter.AfterManifestLine = [](std::int64_t serial) {
        if (serial == 3) ::kill(::getpid(), SIGKILL);
      };
      exporter.Convert();
    } catch (...) {}
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<TManifestEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[size_t(i)].Serial, i + 1);
    // Serial i + 1 is row i + 1, whose value had 101 + i bytes.
    EXPECT_EQ(entries[size_t(i)].Sha256, Sha(lobdata::Binary(101 + i)));
  }
  // The file ends in a whole ok line, not a partial one.
  EXPECT_TRUE(lobdata::ReadFile(ManifestIn(Out())).endsWith("ok,\r\n"));
}

// --- Verify -------------------------------------------------------------------

struct VerifyCase {
  // Also used as the generated test's name.
  const char* Label;
  // Changes the folder or the table after the export (table name given).
  std::function<void(TDAConnection&, const QString& table, const QString& out)> Change;
  // True: the verifier gets the connection and dictionary and also checks the rows. False: it
  // checks only the files against the manifest.
  bool WithLogon;
  const char* Difference;  // empty: all match
};

class ExportManifestVerify : public ExportManifest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(ExportManifestVerify, FindsWhatChangedSinceTheExport) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "alpha");
  Insert(table, 2, "b", lobdata::Binary(5000));
  Insert(table, 3, "c", "gamma");
  auto task = Task(table);
  task->Where = QStringLiteral("order by id");
  ASSERT_TRUE(Run(*task));
  // The change runs after the export, against the manifest just written.
  GetParam().Change(*Conn, table, Out());

  // Without a logon both the connection and the dictionary are null.
  TManifestVerifier verifier(ManifestIn(Out()), GetParam().WithLogon ? Conn.get() : nullptr,
                             GetParam().WithLogon ? &Dict : nullptr);
  verifier.PieceBytes = 1000;  // the 5000 bytes come in five pieces
  QStringList told;
  // Each difference is turned into text with the manifest's key columns, e.g. "Serial: 3, id = 3"
  // and then the message.
  verifier.OnDifference = [&](const TManifestDifference& d) { told << d.Text(verifier.KeyColumns()); };
  const QString expected = QString::fromUtf8(GetParam().Difference);
  // Run is true exactly when nothing differs.
  EXPECT_EQ(verifier.Run(), expected.isEmpty());
  // Every case still counts 3 rows, so a difference does not end the check early.
  EXPECT_EQ(verifier.Rows(), 3);
  EXPECT_EQ(told, expected.isEmpty() ? QStringList() : QStringList{expected});
  // Without a connection the rows cannot be read, so they are reported as not checked.
  EXPECT_EQ(verifier.RowsNotChecked().isEmpty(), GetParam().WithLogon);
  // The verdict comes first, then the time taken.
  const QString verdict = !expected.isEmpty()    ? QStringLiteral("1 of 3 rows differs")
                          : GetParam().WithLogon ? QStringLiteral("All 3 rows match")
                                                 : QStringLiteral("All 3 files match");
  EXPECT_TRUE(verifier.Summary().startsWith(verdict + "    Elapsed: ")) << verifier.Summary().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportManifestVerify,
    ::testing::Values(
        VerifyCase{"AllMatch", [](TDAConnection&, const QString&, const QString&) {}, true, ""},
        VerifyCase{"AllFilesMatchWithoutLogon", [](TDAConnection&, const QString&, const QString&) {}, false, ""},
        VerifyCase{
            "ChangedFileOfTheSameSize",
            [](TDAConnection&, const QString&, const QString& out) { lobdata::WriteFile(out + "/c.bin", "GAMMA"); },
            false, "Serial: 3, id = 3\r\nThe file \"c.bin\" does not have the manifest's SHA-256"},
        VerifyCase{
            "ShorterFile",
            [](TDAConnection&, const QString&, const QString& out) { lobdata::WriteFile(out + "/a.bin", "alp"); }, true,
            "Serial: 1, id = 1\r\nThe file \"a.bin\" has 3 bytes, the manifest says 5"},
        VerifyCase{"MissingFile",
                   [](TDAConnection&, const QString&, const QString& out) { QFile::remove(out + "/b.bin"); }, true,
                   "Serial: 2, id = 2\r\nThe file \"b.bin\" is missing"},
        VerifyCase{"ChangedRowOfTheSameSize",
                   [](TDAConnection& c, const QString& table, const QString&) {
                     // A five-byte value, the same length as "alpha", so only the row's hash
                     // differs.
                     c.ExecSQL(QStringLiteral("update dbo.%1 set data = 0x414c504841 where id = 1").arg(table));
                   },
                   true, "Serial: 1, id = 1\r\nThe row's value does not have the manifest's SHA-256"},
        VerifyCase{"ChangedRowInItsLastPiece",
                   [](TDAConnection& c, const QString& table, const QString&) {
                     TDAQuery q(&c);
                     q.SetSQL(QStringLiteral("update dbo.%1 set data = :d where id = 2").arg(table));
                     QByteArray data = lobdata::Binary(5000);
                     // Flipping the low bit of the last byte puts the change in the fifth
                     // 1000-byte piece, so the verifier must hash every piece to see it.
                     data[4999] = char(data[4999] ^ 1);
                     q.ParamByName(QStringLiteral("d")).SetLob(std::make_unique<TByteArrayLobSource>(data));
                     q.Execute();
                   },
                   true, "Serial: 2, id = 2\r\nThe row's value does not have the manifest's SHA-256"},
        VerifyCase{"LongerRow",
                   [](TDAConnection& c, const QString& table, const QString&) {
                     // Seven bytes against the 5 exported, reported by size.
                     c.ExecSQL(QStringLiteral("update dbo.%1 set data = 0x61626364656667 where id = 3").arg(table));
                   },
                   true, "Serial: 3, id = 3\r\nThe row's value has 7 bytes, the manifest says 5"},
        VerifyCase{"DeletedRow",
                   [](TDAConnection& c, const QString& table, const QString&) {
                     // Row 2 is gone, so the verifier cannot find its key any more.
                     c.ExecSQL(QStringLiteral("delete from dbo.%1 where id = 2").arg(table));
                   },
                   true, "Serial: 2, id = 2\r\nThe row is no longer in the table"}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(ExportManifest, VerifyCountsAFailedExportAsADifference) {
  const QString table = CreateTable();
  // A NULL name makes the only row fail in the export.
  Insert(table, 1, QVariant(), "x");
  auto task = Task(table);
  ASSERT_TRUE(Run(*task));
  TManifestVerifier verifier(ManifestIn(Out()), Conn.get(), &Dict);
  EXPECT_FALSE(verifier.Run());
  ASSERT_EQ(verifier.Differences().size(), 1u);
  // A failed export counts as a difference whose message is "The export failed: " followed by the
  // manifest's description.
  EXPECT_TRUE(verifier.Differences()[0].Message.startsWith(QStringLiteral("The export failed: The name in column")));
  EXPECT_TRUE(verifier.Summary().startsWith(QStringLiteral("1 of 1 row differs    Elapsed: ")))
      << verifier.Summary().toStdString();
}

// A check stopped half-way says how far it got, not a verdict on all rows.
TEST_F(ExportManifest, AStoppedVerifySaysHowFarItGot) {
  const QString table = CreateTable();
  for (int id = 1; id <= 3; ++id) Insert(table, id, QStringLiteral("f%1").arg(id), "data");
  auto task = Task(table);
  task->Where = QStringLiteral("order by id");
  ASSERT_TRUE(Run(*task));
  // Same length as "data", so the file differs only by hash.
  lobdata::WriteFile(Out() + "/f1.bin", "DATA");
  // Without a connection only the files are checked.
  TManifestVerifier verifier(ManifestIn(Out()));
  // Stopping from the first difference ends the run after row 1 of 3.
  verifier.OnDifference = [&](const TManifestDifference&) { verifier.Stop(); };
  EXPECT_FALSE(verifier.Run());
  EXPECT_EQ(verifier.Rows(), 1);
  EXPECT_TRUE(verifier.Summary().startsWith(QStringLiteral("Stopped after 1 row: 1 differs    Elapsed: ")))
      << verifier.Summary().toStdString();
}

// --- Resume ---------------------------------------------------------------

// Stopped after row 3 of 7, resumed: rows 4 to 7 are exported, rows 1 to 3
// are skipped and their files are not touched (their time stamps stay).
TEST_F(ExportManifest, ResumeExportsExactlyTheRowsAStoppedRunLeft) {
  const QString table = CreateTable();
  // Row id's value has 10 * id bytes, and the second argument varies the content per row.
  for (int id = 1; id <= 7; ++id) Insert(table, id, QStringLiteral("f%1").arg(id), lobdata::Binary(10 * id, id));
  auto task = Task(table);
  task->Where = QStringLiteral("order by id");
  {
    TLobExporter first(Conn.get());
    first.Status()->OnProgress = [&](TConvertStatus*) {
      // Stop is asked for from the progress callback, so the run ends with three rows exported and
      // listed.
      if (first.GetRecNo() == 2) first.Stop();  // after the third row
    };
    // Run still returns true for a run stopped this way.
    ASSERT_TRUE(Run(*task, &first));
  }
  ASSERT_EQ(Entries().size(), 3u);
  // The first three files get an old modification time; any rewrite by the resume would change it.
  const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
  for (int id = 1; id <= 3; ++id) {
    QFile f(Out() + QStringLiteral("/f%1.bin").arg(id));
    // ReadWrite opens without truncating, so the content stays while the time is set.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  // Resume by size: rows whose files exist with the manifest's size are skipped.
  task->Resume = TExportResume::Size;
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(Skipped, 3);
  EXPECT_EQ(Converted, 4);
  EXPECT_EQ(ErrorCount, 0);
  for (int id = 1; id <= 7; ++id) {
    const QString file = Out() + QStringLiteral("/f%1.bin").arg(id);
    EXPECT_EQ(lobdata::ReadFile(file), lobdata::Binary(10 * id, id)) << id;
    // Only files 1 to 3 keep the old time, so the resume wrote exactly rows 4 to 7.
    EXPECT_EQ(QFileInfo(file).lastModified() == old, id <= 3) << id;
  }
  const std::vector<TManifestEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 7u);
  for (const TManifestEntry& e : entries) EXPECT_TRUE(e.Ok);
  TManifestVerifier verifier(ManifestIn(Out()), Conn.get(), &Dict);
  // All seven rows, from both runs, match the table.
  EXPECT_TRUE(verifier.Run());
}

// A file changed in place keeps its size: a resume by size keeps it, a
// thorough one (by hash) exports its row again; a missing file and a row
// that failed before are always exported again.
TEST_F(ExportManifest, ResumeRedoesMissingFilesFailedRowsAndWithThoroughChangedOnes) {
  const QString table = CreateTable();
  Insert(table, 1, "a", "alpha");
  Insert(table, 2, "b", "beta");
  // Row 3 has a NULL name, so its export fails.
  Insert(table, 3, QVariant(), "gamma");
  auto task = Task(table);
  task->Where = QStringLiteral("order by id");
  ASSERT_TRUE(Run(*task));
  ASSERT_EQ(ErrorCount, 1);
  // "ALPHA" keeps a.bin's five bytes but changes its hash.
  lobdata::WriteFile(Out() + "/a.bin", "ALPHA");
  QFile::remove(Out() + "/b.bin");
  // Row 3 now has a name, so a retry of it can succeed.
  Conn->ExecSQL(QStringLiteral("update dbo.%1 set name = N'c' where id = 3").arg(table));

  // By size: a.bin matches in size and is kept; the missing b.bin and the failed row 3 are redone,
  // giving Skipped 1 and Converted 2.
  task->Resume = TExportResume::Size;
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(Skipped, 1);
  EXPECT_EQ(Converted, 2);
  EXPECT_EQ(lobdata::ReadFile(Out() + "/a.bin"), QByteArray("ALPHA"));
  EXPECT_EQ(lobdata::ReadFile(Out() + "/b.bin"), QByteArray("beta"));
  EXPECT_EQ(lobdata::ReadFile(Out() + "/c.bin"), QByteArray("gamma"));

  // Thorough compares hashes: a.bin's differs and is redone, while b and c now match and are
  // skipped, giving Skipped 2 and Converted 1.
  task->Resume = TExportResume::Thorough;
  ASSERT_TRUE(Run(*task));
  EXPECT_EQ(Skipped, 2);
  EXPECT_EQ(Converted, 1);
  EXPECT_EQ(lobdata::ReadFile(Out() + "/a.bin"), QByteArray("alpha"));
  TManifestVerifier verifier(ManifestIn(Out()), Conn.get(), &Dict);
  EXPECT_TRUE(verifier.Run());
}

// --- Values in pieces -------------------------------------------------------

struct PieceType {
  // Column type given to CreateTable.
  const char* Type;
  // Field type the value is inserted as.
  TFieldType Kind;
  std::function<QByteArray(qsizetype)> Make;  // a value of about that many bytes
};

class ExportManifestPieces : public ExportManifest, public ::testing::WithParamInterface<PieceType> {};

// Around the piece size and a few pieces, for every LOB type: the files are
// the server's bytes, and verify reads the rows back in pieces.
TEST_P(ExportManifestPieces, ValuesAboveThePieceSizeComeByteExact) {
  // A small piece size so every value over 1000 bytes is read in several pieces.
  constexpr qint64 Piece = 1000;
  const PieceType& p = GetParam();
  const QString table = CreateTable(QString::fromUtf8(p.Type));
  // Sizes around the piece boundary: 0, 1, 998, 999, 1000, 1001, 1002 and 3007 (three whole pieces
  // plus 7 bytes).
  const std::vector<qsizetype> sizes = {0, 1, Piece - 2, Piece - 1, Piece, Piece + 1, Piece + 2, 3 * Piece + 7};
  std::vector<QByteArray> values;
  int id = 0;
  for (qsizetype size : sizes) {
    values.push_back(p.Make(size));
    ++id;
    Insert(table, id, QStringLiteral("v%1").arg(id), values.back(), p.Kind);
  }
  auto task = Task(table);
  task->Where = QStringLiteral("order by id");
  task->PieceBytes = Piece;
  TLobExporter exporter(Conn.get());
  ASSERT_TRUE(Run(*task, &exporter));
  // The exporter reports that it read in pieces at this piece size.
  EXPECT_TRUE(exporter.ReadsInPieces());
  EXPECT_EQ(ErrorCount, 0);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_TRUE(lobdata::ReadFile(Out() + QStringLiteral("/v%1.bin").arg(i + 1)) == values[i])
        << "value of " << values[i].size() << " bytes, file of "
        << lobdata::ReadFile(Out() + QStringLiteral("/v%1.bin").arg(i + 1)).size();
  TManifestVerifier verifier(ManifestIn(Out()), Conn.get(), &Dict);
  // The verifier uses another piece size, so its boundaries fall elsewhere: 3007 bytes become nine
  // pieces of 333 and one of 10.
  verifier.PieceBytes = 333;
  EXPECT_TRUE(verifier.Run()) << (verifier.Differences().empty()
                                      ? std::string()
                                      : verifier.Differences()[0].Text(verifier.KeyColumns()).toStdString());
}

// Unicode text from a keyed table at the default piece size and above a
// small one: every value is read as the column itself, so the files are the
// stored UTF-16 whatever type an engine gives expressions; the log says once
// how the engine made the run read (it ignores the read limit, and hands
// pieces of a Unicode column out as varchar), and says nothing on SQL Server.
TEST_F(ExportManifest, UnicodeTextIsByteExactAndTheLogSaysHowItWasRead) {
  // The environment variable picks the engine whose notes are expected; on any other value no note
  // is expected.
  const bool otherEngine = qEnvironmentVariable("CORVALEN_TEST_SERVER_ANSWERS") == QLatin1String("babelfish");
  for (const char* type : {"nvarchar(max)", "ntext"}) {
    const QString table = CreateTable(QString::fromLatin1(type));
    // 1,023 characters (2,166 UTF-16 bytes) and a value of a few pieces.
    const std::vector<QByteArray> values = {lobdata::Utf16Text(1023), lobdata::Utf16Text(2500)};
    for (size_t i = 0; i < values.size(); ++i)
      Insert(table, int(i) + 1, QStringLiteral("u%1").arg(i + 1), values[i], TFieldType::ftWideMemo);
    for (const qint64 piece : {TLobExportSession::DefaultPieceBytes, qint64(1000)}) {
      // Clears the folder so files from the previous piece size cannot pass the check.
      QDir(Out()).removeRecursively();
      auto task = Task(table);
      task->Where = QStringLiteral("order by id");
      task->PieceBytes = piece;
      TLobExporter exporter(Conn.get());
      QStringList notices;
      // Collects each note the run reports.
      exporter.Status()->OnNote = [&](TConvertStatus*, const QString& text) { notices << text; };
      ASSERT_TRUE(Run(*task, &exporter));
      // The rows come as the column itself: no expression per row.
      EXPECT_EQ(exporter.GetStatement(),
                QStringLiteral("select [id],[name],[data] from [dbo].[%1] order by id").arg(table));
      EXPECT_EQ(ErrorCount, 0) << type << " " << piece;
      for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(lobdata::ReadFile(Out() + QStringLiteral("/u%1.bin").arg(i + 1)) == values[i])
            << type << " piece " << piece << " value " << i + 1;
      // Only the 1000-byte piece size should make the other engine report a note.
      const bool readOn = piece == 1000;
      EXPECT_EQ(notices.filter(QStringLiteral("ignores the read limit")).size(), otherEngine && readOn ? 1 : 0)
          << notices.join(QLatin1Char('\n')).toStdString();
      // That note is the only one: none at the default piece size, and none on the other server.
      EXPECT_EQ(notices.size(), otherEngine && readOn ? 1 : 0) << notices.join(QLatin1Char('\n')).toStdString();
      TManifestVerifier verifier(ManifestIn(Out()), Conn.get(), &Dict);
      verifier.PieceBytes = 333;
      EXPECT_TRUE(verifier.Run()) << type << " " << piece;
    }
  }
}

// Makes about the given number of bytes of UTF-16 text, always an even count. Example: 999 asks
// for 500 characters, at least 1000 bytes, which are cut to 998.
QByteArray EvenUtf16(qsizetype bytes) {
  QByteArray text = lobdata::Utf16Text(bytes / 2 + 1);
  text.truncate(bytes - bytes % 2);
  // A surrogate cut in half would not be text the server keeps as given.
  if (text.size() >= 2 &&
      QChar(char16_t(uchar(text[text.size() - 2]) | uchar(text[text.size() - 1]) << 8)).isHighSurrogate())
    text[text.size() - 1] = 0, text[text.size() - 2] = 'x';
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Types, ExportManifestPieces,
    ::testing::Values(PieceType{"varbinary(max)", TFieldType::ftBlob, [](qsizetype n) { return lobdata::Binary(n); }},
                      PieceType{"image", TFieldType::ftBlob, [](qsizetype n) { return lobdata::Binary(n, 7); }},
                      PieceType{"varchar(max)", TFieldType::ftMemo, [](qsizetype n) { return lobdata::Cp1252Text(n); }},
                      PieceType{"text", TFieldType::ftMemo, [](qsizetype n) { return lobdata::Cp1252Text(n); }},
                      PieceType{"nvarchar(max)", TFieldType::ftWideMemo, EvenUtf16},
                      PieceType{"ntext", TFieldType::ftWideMemo, EvenUtf16}),
    [](const auto& info) {
      // The test name is the type up to any parenthesis: "varbinary(max)" gives "varbinary", and
      // "image" stays whole because find gives npos.
      std::string name = info.param.Type;
      return name.substr(0, name.find('('));
    });

}  // namespace
