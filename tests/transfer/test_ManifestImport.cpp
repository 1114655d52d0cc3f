// A migration across two databases of the test server: export A with a
// manifest, import B by that manifest, verify B. Each file goes into the row
// its key values name (mapped where B names its columns otherwise); a file
// changed since the export fails and is never stored; a row B lacks in
// update mode is reported; values above the piece size go in pieces; and
// corvalen-import.csv says what went where.

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "session/ULobExportSession.h"
#include "session/UKeyMap.h"
#include "session/ULobImportSession.h"
#include "transfer/UExportManifest.h"
#include "transfer/ULobExporter.h"
#include "transfer/UManifestVerifier.h"
#include "transfer/UMsSqlLobImporter.h"

#include <QCryptographicHash>
#include <QFile>

#include <map>

namespace {

const QString DatabaseA = QStringLiteral("MigA");
const QString DatabaseB = QStringLiteral("MigB");

// The rows of A: (id, rev) is the key, name gives the file name.
struct SourceRow {
  int Id;
  int Rev;
  const char* Name;
  qsizetype Size;
};
const std::vector<SourceRow> Rows = {
    {1, 1, "alpha", 5}, {1, 2, "alpha2", 3000}, {2, 1, "beta", 0}, {3, 1, "gamma", 2500}, {4, 7, "delta", 999},
};

QByteArray ValueOf(const SourceRow& row) { return lobdata::Binary(row.Size, uint32_t(row.Id * 10 + row.Rev)); }

class ManifestImport : public TransferTest {
protected:
  // Each suite has a server of its own, and the two databases on it.
  static void SetUpTestSuite() {
    TransferTest::SetUpTestSuite();
    auto master = Connect();
    master->ExecSQL(QStringLiteral("CREATE DATABASE ") + DatabaseA);
    master->ExecSQL(QStringLiteral("CREATE DATABASE ") + DatabaseB);
  }

  void SetUp() override {
    TransferTest::SetUp();
    ConnA = Connect(DatabaseA);
    ConnB = Connect(DatabaseB);
    DictA.SetConnection(ConnA.get());
    DictB.SetConnection(ConnB.get());
    Out = Path(QStringLiteral("out"));
    QDir().mkpath(Out);
  }

  QString ManifestPath() const { return Out + QLatin1Char('/') + ManifestFileName; }

  // A's table with Rows, exported with a manifest into Out.
  QString ExportA(qint64 pieceBytes = TLobExportSession::DefaultPieceBytes) {
    const QString table = UniqueName(QStringLiteral("SrcDocs"));
    ConnA->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (id int NOT NULL, rev int NOT NULL, name nvarchar(100) NULL, "
                                  "data varbinary(max) NULL, PRIMARY KEY (id, rev))")
                       .arg(table));
    for (const SourceRow& row : Rows) {
      TDAQuery q(ConnA.get());
      q.SetSQL(QStringLiteral("insert into dbo.%1 (id, rev, name, data) values (:i, :r, :n, :d)").arg(table));
      q.ParamByName(QStringLiteral("i")).SetAsInteger(row.Id);
      q.ParamByName(QStringLiteral("r")).SetAsInteger(row.Rev);
      q.ParamByName(QStringLiteral("n")).SetAsString(QString::fromLatin1(row.Name));
      q.ParamByName(QStringLiteral("d")).SetLob(std::make_unique<TByteArrayLobSource>(ValueOf(row)));
      q.Execute();
    }
    ExportTask = std::make_unique<TLobExportSession>();
    ExportTask->Schema = QStringLiteral("dbo");
    ExportTask->Table = table;
    ExportTask->Where = QStringLiteral("order by id, rev");
    ExportTask->LobField = QStringLiteral("data");
    ExportTask->NameType = TExportFileName::FromField;
    ExportTask->NameField = QStringLiteral("name");
    ExportTask->ExtType = TExportFileExt::Fixed;
    ExportTask->Ext = QStringLiteral("bin");
    ExportTask->UnloadFolder = Out;
    ExportTask->Manifest = true;
    ExportTask->PieceBytes = pieceBytes;
    RunExport();
    EXPECT_EQ(TExportManifest::Load(ManifestPath()).Source().KeyColumns, (QStringList{"id", "rev"}));
    return table;
  }

  bool RunExport(const std::function<void(TLobExporter&)>& arrange = {}) {
    TLobExporter exporter(ConnA.get());
    exporter.SetDictionary(&DictA);
    exporter.ExportSession = ExportTask.get();
    if (arrange) arrange(exporter);
    const bool ok = exporter.Convert();
    EXPECT_EQ(exporter.Status()->ErrorCount, 0);
    return ok;
  }

  // B's table: key columns and LOB column named as given.
  QString CreateB(const QString& id = QStringLiteral("id"), const QString& rev = QStringLiteral("rev"),
                  const QString& lob = QStringLiteral("data")) {
    const QString table = UniqueName(QStringLiteral("DstDocs"));
    ConnB->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (%2 int NOT NULL, %3 int NOT NULL, note nvarchar(50) NULL, "
                                  "%4 varbinary(max) NULL, PRIMARY KEY (%2, %3))")
                       .arg(table, id, rev, lob));
    return table;
  }

  // Rows of B with these keys and no value yet (for update mode).
  void PrepareRows(const QString& table, const std::vector<std::pair<int, int>>& keys) {
    for (const auto& [id, rev] : keys)
      ConnB->ExecSQL(
          QStringLiteral("insert into dbo.%1 values (%2, %3, N'waiting', NULL)").arg(table).arg(id).arg(rev));
  }

  std::unique_ptr<TLobImportSession> ImportTask(const QString& table, const QString& lob = QStringLiteral("data")) {
    auto task = std::make_unique<TLobImportSession>();
    task->Schema = QStringLiteral("dbo");
    task->Table = table;
    task->LobField = lob;
    task->Manifest = ManifestPath();
    return task;
  }

  bool RunImport(TLobImportSession& task, const std::function<void(TMsSqlLobImporter&)>& arrange = {}) {
    TMsSqlLobImporter importer(ConnB.get());
    importer.SetDictionary(&DictB);
    importer.ImportSession = &task;
    if (arrange) arrange(importer);
    Errors.clear();
    importer.Status()->OnError = [this](TConvertStatus* s) { Errors << s->LastError; };
    const bool ok = importer.Convert();
    ErrorCount = importer.Status()->ErrorCount;
    Converted = importer.Status()->Converted;
    StoredInPieces = importer.StoredInPieces();
    ImportManifest = importer.ImportManifestPath();
    return ok;
  }

  // B's value per (id, rev); a NULL value reads as a null QByteArray.
  std::map<std::pair<int, int>, QByteArray> ValuesOfB(const QString& table, const QString& id = QStringLiteral("id"),
                                                      const QString& rev = QStringLiteral("rev"),
                                                      const QString& lob = QStringLiteral("data")) {
    std::map<std::pair<int, int>, QByteArray> values;
    TDAQuery q(ConnB.get());
    q.SetSQL(QStringLiteral("select %2, %3, %4 from dbo.%1").arg(table, id, rev, lob));
    q.Open();
    while (!q.Eof()) {
      TByteArrayLobSink sink;
      q.Field(2).SaveToSink(sink);
      QByteArray data = sink.TakeData();
      if (!q.Field(2).IsNull() && data.isNull()) data = QByteArray("");
      values[{q.Field(0).AsInteger(), q.Field(1).AsInteger()}] = data;
      q.Next();
    }
    return values;
  }

  // Verify of the manifest against B's table; the differences' texts.
  bool VerifyB(const QString& manifest, const QString& table, const QString& keyMap, QStringList& told,
               const QString& lob = QString()) {
    TManifestVerifier verifier(manifest, ConnB.get(), &DictB);
    verifier.TargetTable = table;
    verifier.TargetLobColumn = lob;
    verifier.KeyMap = keyMap;
    verifier.PieceBytes = 333;  // every value above it streams in pieces
    verifier.OnDifference = [&](const TManifestDifference& d) { told << d.Text(verifier.KeyColumns()); };
    const bool same = verifier.Run();
    EXPECT_TRUE(verifier.RowsNotChecked().isEmpty()) << verifier.RowsNotChecked().toStdString();
    return same;
  }

  std::unique_ptr<TDAConnection> ConnA, ConnB;
  TMsSqlDBDictionary DictA, DictB;
  std::unique_ptr<TLobExportSession> ExportTask;
  QString Out;
  QStringList Errors;
  int ErrorCount = 0;
  int Converted = 0;
  bool StoredInPieces = false;
  QString ImportManifest;
};

std::map<std::pair<int, int>, QByteArray> AllValues() {
  std::map<std::pair<int, int>, QByteArray> values;
  for (const SourceRow& row : Rows) values[{row.Id, row.Rev}] = ValueOf(row);
  return values;
}

// --- The whole road, in the ways a target may differ ----------------------

struct RoadCase {
  const char* Label;
  const char* Id;  // B's names of the key columns and the LOB column
  const char* Rev;
  const char* Lob;
  const char* KeyMap;  // the import's map; verify also maps the LOB column
  TImportMode Mode;
  qint64 PieceBytes;  // of the import
  qint64 ReadAhead;   // 0: every file streams from the disk
  bool InPieces;      // some file goes in pieces
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.Label; }

class ManifestImportRoad : public ManifestImport, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(ManifestImportRoad, EveryFileArrivesInItsRowAndVerifyOfBMatches) {
  const RoadCase& c = GetParam();
  ExportA();
  const QString table = CreateB(QString::fromLatin1(c.Id), QString::fromLatin1(c.Rev), QString::fromLatin1(c.Lob));
  if (c.Mode == TImportMode::Update) {
    std::vector<std::pair<int, int>> keys;
    for (const SourceRow& row : Rows) keys.push_back({row.Id, row.Rev});
    PrepareRows(table, keys);
  }
  auto task = ImportTask(table, QString::fromLatin1(c.Lob));
  task->KeyMap = QString::fromLatin1(c.KeyMap);
  task->ImportType = c.Mode;
  task->PieceBytes = c.PieceBytes;
  ASSERT_TRUE(RunImport(*task, [&](TMsSqlLobImporter& i) { i.ReadAheadBytes = c.ReadAhead; }));
  EXPECT_EQ(ErrorCount, 0) << Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Converted, int(Rows.size()));
  EXPECT_EQ(StoredInPieces, c.InPieces);
  EXPECT_TRUE(ValuesOfB(table, QString::fromLatin1(c.Id), QString::fromLatin1(c.Rev), QString::fromLatin1(c.Lob)) ==
              AllValues());

  // Verify of B by the export's manifest, the LOB column mapped as well.
  QString verifyMap = QString::fromLatin1(c.KeyMap);
  if (QString::fromLatin1(c.Lob) != QLatin1String("data"))
    verifyMap += (verifyMap.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("data:") + c.Lob;
  QStringList told;
  EXPECT_TRUE(VerifyB(ManifestPath(), table, verifyMap, told)) << told.join(QLatin1Char('\n')).toStdString();

  // The import's own manifest names B's rows by B's columns: verify needs
  // no map for it.
  ASSERT_EQ(ImportManifest, Out + QStringLiteral("/corvalen-import.csv"));
  const TExportManifest written = TExportManifest::Load(ImportManifest);
  EXPECT_EQ(written.Source().Table, table);
  EXPECT_EQ(written.Source().LobColumn, QString::fromLatin1(c.Lob));
  EXPECT_EQ(written.Source().KeyColumns, (QStringList{c.Id, c.Rev}));
  ASSERT_EQ(written.Entries().size(), Rows.size());
  for (const TManifestEntry& e : written.Entries()) EXPECT_TRUE(e.Ok) << e.Description.toStdString();
  TManifestVerifier byImport(ImportManifest, ConnB.get(), &DictB);
  EXPECT_TRUE(byImport.Run());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestImportRoad,
    ::testing::Values(RoadCase{"InsertSameNames", "id", "rev", "data", "", TImportMode::Insert,
                               TLobImportSession::DefaultPieceBytes, TLobImporter::DefaultReadAheadBytes, false},
                      RoadCase{"UpdateSameNames", "id", "rev", "data", "", TImportMode::Update,
                               TLobImportSession::DefaultPieceBytes, TLobImporter::DefaultReadAheadBytes, false},
                      RoadCase{"KeyColumnsMapped", "doc_id", "doc_rev", "content", "id:doc_id, rev:doc_rev",
                               TImportMode::Insert, TLobImportSession::DefaultPieceBytes,
                               TLobImporter::DefaultReadAheadBytes, false},
                      RoadCase{"OneKeyMappedUpdate", "doc_id", "rev", "data", "ID:doc_id", TImportMode::Update,
                               TLobImportSession::DefaultPieceBytes, 0, false},
                      RoadCase{"InPiecesInsert", "id", "rev", "data", "", TImportMode::Insert, 1000, 0, true},
                      RoadCase{"InPiecesMappedUpdate", "doc_id", "doc_rev", "data", "id:doc_id,rev:doc_rev",
                               TImportMode::Update, 700, TLobImporter::DefaultReadAheadBytes, true}),
    [](const auto& info) { return std::string(info.param.Label); });

// --- Files changed since the export ----------------------------------------

struct ChangeCase {
  const char* Label;
  const char* File;  // the file changed after the export
  bool Grow;         // one byte more; else one byte flipped
  qint64 PieceBytes;
  qint64 ReadAhead;
  int RowsPerCommit;
  const char* Message;  // what the failure says
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.Label; }

class ManifestImportChanged : public ManifestImport, public ::testing::WithParamInterface<ChangeCase> {};

// The changed row fails with its reason and is not stored; the others arrive.
// Read ahead, streamed and in pieces, on its own and inside a group of rows.
TEST_P(ManifestImportChanged, TheChangedRowFailsAndTheOthersArrive) {
  const ChangeCase& c = GetParam();
  ExportA();
  const QString file = Out + QLatin1Char('/') + QString::fromLatin1(c.File);
  QByteArray bytes = lobdata::ReadFile(file);
  if (c.Grow)
    bytes += 'x';
  else
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
  lobdata::WriteFile(file, bytes);

  const QString table = CreateB();
  auto task = ImportTask(table);
  task->PieceBytes = c.PieceBytes;
  ASSERT_TRUE(RunImport(*task, [&](TMsSqlLobImporter& i) {
    i.ReadAheadBytes = c.ReadAhead;
    i.RowsPerCommit = c.RowsPerCommit;
  }));
  EXPECT_EQ(ErrorCount, 1);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains(QString::fromLatin1(c.Message))) << Errors[0].toStdString();
  EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Serial: "))) << Errors[0].toStdString();

  std::map<std::pair<int, int>, QByteArray> expected = AllValues();
  int changedId = 0, changedRev = 0;
  for (const SourceRow& row : Rows)
    if (QString::fromLatin1(row.Name) + QStringLiteral(".bin") == QString::fromLatin1(c.File))
      changedId = row.Id, changedRev = row.Rev;
  expected.erase({changedId, changedRev});
  EXPECT_TRUE(ValuesOfB(table) == expected);

  const TExportManifest written = TExportManifest::Load(ImportManifest);
  const TManifestEntry* line =
      written.Find(TManifestEntry::KeyOf({QString::number(changedId), QString::number(changedRev)}, 0));
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->Ok);
  EXPECT_TRUE(line->Description.contains(QString::fromLatin1(c.Message))) << line->Description.toStdString();

  QStringList told;
  EXPECT_FALSE(VerifyB(ManifestPath(), table, {}, told));
  ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("id = %1, rev = %2").arg(changedId).arg(changedRev)))
      << told[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestImportChanged,
    ::testing::Values(
        ChangeCase{"ReadAheadSameSize", "gamma.bin", false, TLobImportSession::DefaultPieceBytes,
                   TLobImporter::DefaultReadAheadBytes, 100, "does not have the manifest's SHA-256"},
        ChangeCase{"Longer", "alpha.bin", true, TLobImportSession::DefaultPieceBytes,
                   TLobImporter::DefaultReadAheadBytes, 100, "has 6 bytes, the manifest says 5"},
        ChangeCase{"StreamedAlone", "alpha2.bin", false, TLobImportSession::DefaultPieceBytes, 0, 1,
                   "does not have the manifest's SHA-256"},
        ChangeCase{"StreamedInAGroup", "alpha2.bin", false, TLobImportSession::DefaultPieceBytes, 0, 100,
                   "does not have the manifest's SHA-256"},
        ChangeCase{"InPiecesAlone", "gamma.bin", false, 1000, 0, 1, "does not have the manifest's SHA-256"},
        ChangeCase{"InPiecesInAGroup", "alpha2.bin", false, 1000, 0, 100, "does not have the manifest's SHA-256"}),
    [](const auto& info) { return std::string(info.param.Label); });

// --- Rows that cannot be placed --------------------------------------------

// Update mode: B lacks a row; a row failed at the export; a file is gone.
// Each is a failed record that names its row, and a line of the import
// manifest; the other rows arrive.
TEST_F(ManifestImport, EveryRowThatCannotBePlacedIsReported) {
  ExportA();
  // The export failed for a row (its line says so), and a file is missing.
  {
    TManifestSource source = TExportManifest::Load(ManifestPath()).Source();
    TExportManifestWriter writer;
    writer.Open(ManifestPath(), source, true);
    writer.Add({6, {"9", "9"}, {}, -1, {}, false, QStringLiteral("The name in column \"name\" is NULL")});
  }
  QFile::remove(Out + QStringLiteral("/delta.bin"));
  const QString table = CreateB();
  PrepareRows(table, {{1, 1}, {1, 2}, {2, 1}, {4, 7}, {9, 9}});  // no (3, 1)
  auto task = ImportTask(table);
  task->ImportType = TImportMode::Update;
  ASSERT_TRUE(RunImport(*task));
  EXPECT_EQ(ErrorCount, 3);
  const QString qualified = QStringLiteral("[dbo].[%1]").arg(table);
  const QStringList expected = {
      QStringLiteral("Serial: 4, id = 3, rev = 1 (gamma.bin)\r\nNo row of %1 has id = 3, rev = 1: the file "
                     "\"gamma.bin\" updated nothing")
          .arg(qualified),
      QStringLiteral("Serial: 5, id = 4, rev = 7 (delta.bin)\r\nThe file \"delta.bin\" is missing"),
      QStringLiteral("Serial: 6, id = 9, rev = 9\r\nThe export did not write this row's file: The name in column "
                     "\"name\" is NULL"),
  };
  EXPECT_EQ(Errors, expected);
  const auto values = ValuesOfB(table);
  EXPECT_EQ(values.at({1, 2}), ValueOf(Rows[1]));
  EXPECT_TRUE(values.at({4, 7}).isNull());
  EXPECT_EQ(values.count({3, 1}), 0u);
  int failed = 0;
  for (const TManifestEntry& e : TExportManifest::Load(ImportManifest).Entries()) failed += e.Ok ? 0 : 1;
  EXPECT_EQ(failed, 3);
}

// Insert mode in batches and row by row: a row B has already fails alone,
// named by its key with the server's reason, in its line of the import
// manifest too; every other row arrives, byte for byte.
TEST_F(ManifestImport, ARowTheTargetHasAlreadyFailsAloneInABatchOrNot) {
  ExportA();
  for (const int batchRows : {100, 2, 1}) {
    SCOPED_TRACE(batchRows);
    const QString table = CreateB();
    ConnB->ExecSQL(QStringLiteral("insert into dbo.%1 values (3, 1, N'there', 0x01)").arg(table));
    auto task = ImportTask(table);
    task->BatchRows = batchRows;
    bool batched = false;
    ASSERT_TRUE(RunImport(
        *task, [&](TMsSqlLobImporter& i) { i.Status()->OnFinish = [&](TConvertStatus*) { batched = i.Batched(); }; }));
    EXPECT_EQ(batched, batchRows > 1);
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_EQ(Converted, int(Rows.size()) - 1);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("Serial: 4, id = 3, rev = 1 (gamma.bin)\r\n")))
        << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("Violation of PRIMARY KEY"))) << Errors[0].toStdString();
    std::map<std::pair<int, int>, QByteArray> expected = AllValues();
    expected[{3, 1}] = QByteArray(1, '\x01');
    EXPECT_TRUE(ValuesOfB(table) == expected);
    const TExportManifest written = TExportManifest::Load(ImportManifest);
    ASSERT_EQ(written.Entries().size(), Rows.size());
    for (const TManifestEntry& e : written.Entries()) {
      const bool there = e.KeyValues == QStringList({"3", "1"});
      EXPECT_EQ(e.Ok, !there) << e.KeyValues.join(QLatin1Char(',')).toStdString();
      if (there) EXPECT_TRUE(e.Description.contains(QStringLiteral("Violation of PRIMARY KEY")));
    }
  }
}

TEST_F(ManifestImport, AManifestOrKeyMapThatCannotNameRowsEndsTheRunBeforeAnyRow) {
  ExportA();
  const QString table = CreateB();
  struct TCase {
    const char* KeyMap;
    const char* Message;
  };
  for (const TCase& c : std::vector<TCase>{
           {"id:doc_id,ref:other", "The key map names the column \"ref\", which is not among the manifest's columns"},
           {"id", "The key map part \"id\" is not source:target"},
           {"id:a,ID:b", "The key map names the column \"ID\" twice"},
       }) {
    auto task = ImportTask(table);
    task->KeyMap = QString::fromLatin1(c.KeyMap);
    try {
      RunImport(*task);
      ADD_FAILURE() << c.KeyMap << " ran";
    } catch (const Exception& e) {
      // A map that does not parse is a problem of the task, named by its key.
      EXPECT_TRUE(e.Message().startsWith(QString::fromLatin1(c.Message)) ||
                  e.Message().startsWith(QStringLiteral("KeyMap: ") + QString::fromLatin1(c.Message)))
          << e.Message().toStdString();
    }
  }
  EXPECT_TRUE(ValuesOfB(table).empty());
  // A manifest without key columns (a keyless query's) names no row.
  {
    TManifestSource source;
    source.Query = QStringLiteral("select data from t");
    source.LobColumn = QStringLiteral("data");
    TExportManifestWriter writer;
    writer.Open(Path(QStringLiteral("keyless.csv")), source, false);
  }
  auto task = ImportTask(table);
  task->Manifest = Path(QStringLiteral("keyless.csv"));
  EXPECT_THROW(RunImport(*task), Exception);
}

// A stopped export, resumed, then imported by its manifest: each row once.
TEST_F(ManifestImport, AResumedExportImportsEveryRowOnce) {
  const QString source = ExportA();
  ASSERT_TRUE(QDir(Out).removeRecursively());
  QDir().mkpath(Out);
  ASSERT_TRUE(RunExport([](TLobExporter& e) {
    e.Status()->OnProgress = [&e](TConvertStatus*) {
      if (e.GetRecNo() == 1) e.Stop();  // after the second row
    };
  }));
  ASSERT_EQ(TExportManifest::Load(ManifestPath()).Entries().size(), 2u);
  ExportTask->Resume = TExportResume::Size;
  ASSERT_TRUE(RunExport());
  ASSERT_EQ(TExportManifest::Load(ManifestPath()).Entries().size(), Rows.size());

  const QString table = CreateB();
  auto task = ImportTask(table);
  ASSERT_TRUE(RunImport(*task));
  EXPECT_EQ(ErrorCount, 0) << Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(ValuesOfB(table) == AllValues());
  QStringList told;
  EXPECT_TRUE(VerifyB(ManifestPath(), table, {}, told)) << told.join(QLatin1Char('\n')).toStdString();
}

// Verify of B finds what changed there after the import: a value, a row.
TEST_F(ManifestImport, VerifyOfTheTargetFindsChangedAndMissingRows) {
  ExportA(1000);  // the export reads in pieces too
  const QString table = CreateB(QStringLiteral("doc_id"), QStringLiteral("rev"), QStringLiteral("body"));
  auto task = ImportTask(table, QStringLiteral("body"));
  task->KeyMap = QStringLiteral("id:doc_id");
  ASSERT_TRUE(RunImport(*task));
  ASSERT_EQ(ErrorCount, 0);
  ConnB->ExecSQL(QStringLiteral("update dbo.%1 set body = 0x00 where doc_id = 3").arg(table));
  ConnB->ExecSQL(QStringLiteral("delete from dbo.%1 where doc_id = 4").arg(table));
  QStringList told;
  EXPECT_FALSE(VerifyB(ManifestPath(), table, QStringLiteral("id:doc_id"), told, QStringLiteral("body")));
  EXPECT_EQ(told, (QStringList{"Serial: 4, doc_id = 3, rev = 1\r\nThe row's value has 1 bytes, the manifest says 2500",
                               "Serial: 5, doc_id = 4, rev = 7\r\nThe row is no longer in the table"}));
  // The source table A still matches: the same manifest, no target.
  TManifestVerifier source(ManifestPath(), ConnA.get(), &DictA);
  EXPECT_TRUE(source.Run());
}

TEST(ManifestTargetName, SchemaAndTableSplitOutsideBrackets) {
  struct TCase {
    const char* Text;
    const char* Schema;
    const char* Table;
  };
  for (const TCase& c : std::vector<TCase>{{"dbo.Docs", "dbo", "Docs"},
                                           {"Docs", "", "Docs"},
                                           {"[my.schema].[a.b]", "my.schema", "a.b"},
                                           {"[x]]y].T", "x]y", "T"}}) {
    QString schema, table;
    TManifestVerifier::SplitTableName(QString::fromLatin1(c.Text), schema, table);
    EXPECT_EQ(schema, QString::fromLatin1(c.Schema)) << c.Text;
    EXPECT_EQ(table, QString::fromLatin1(c.Table)) << c.Text;
  }
}

TEST(ManifestKeyMap, ParsesPairsAndKeepsUnnamedColumns) {
  const TKeyMap map = TKeyMap::Parse(QStringLiteral(" id : doc_id ,Rev:doc_rev,"));
  EXPECT_EQ(map.Targets({"ID", "rev", "other"}), (QStringList{"doc_id", "doc_rev", "other"}));
  EXPECT_EQ(map.Text(), QStringLiteral("id:doc_id,Rev:doc_rev"));
  EXPECT_TRUE(TKeyMap::Parse(QString()).IsEmpty());
  EXPECT_THROW(TKeyMap::Parse(QStringLiteral("a:b:c")), Exception);
  EXPECT_THROW(TKeyMap::Parse(QStringLiteral(":b")), Exception);
  EXPECT_THROW(map.CheckSources({"id"}), Exception);
  EXPECT_NO_THROW(map.CheckSources({"ID", "REV"}));
}

}  // namespace
