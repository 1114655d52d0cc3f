// Files above the piece size stored by UPDATE ... .WRITE appends: byte-exact
// for every LOB type around the piece size (the types that take no appends
// go whole), a failure half-way leaves no half value, and a server that
// refuses the append gets the file whole.

#include "TransferTestSupport.h"

#include "base/UException.h"
#include "session/ULobImportSession.h"
#include "transfer/UMsSqlLobImporter.h"

#include <QFileInfo>

namespace {

constexpr qint64 Piece = 1000;

class LobImportPieces : public TransferTest {
protected:
  void SetUp() override {
    TransferTest::SetUp();
    In = Path(QStringLiteral("in"));
    QDir().mkpath(In);
  }

  // dbo.<name> (name nvarchar(100) primary key, data <type>).
  QString CreateTable(const QString& type) {
    const QString table = UniqueName(QStringLiteral("Pieces"));
    Conn->ExecSQL(
        QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(100) NOT NULL PRIMARY KEY, data %2 NULL)").arg(table, type));
    return table;
  }

  std::unique_ptr<TLobImportSession> Task(const QString& table) {
    auto task = std::make_unique<TLobImportSession>();
    task->Schema = QStringLiteral("dbo");
    task->Table = table;
    task->LobField = QStringLiteral("data");
    task->NameField = QStringLiteral("name");
    task->IncludeNameExt = true;
    task->LoadFolder = In;
    task->PieceBytes = Piece;
    return task;
  }

  bool Run(TLobImportSession& task, TMsSqlLobImporter& importer) {
    importer.SetDictionary(&Dict);
    importer.ImportSession = &task;
    Errors.clear();
    importer.Status()->OnError = [this](TConvertStatus* s) { Errors << s->LastError; };
    const bool ok = importer.Convert();
    ErrorCount = importer.Status()->ErrorCount;
    return ok;
  }

  // The stored bytes of the row with that name, streamed; null when none.
  QByteArray Stored(const QString& table, const QString& name) {
    TDAQuery q(Conn.get());
    q.SetSQL(QStringLiteral("select data from dbo.%1 where name = :n").arg(table));
    q.ParamByName(QStringLiteral("n")).SetAsString(name);
    q.Open();
    if (q.Eof()) return QByteArray();
    TByteArrayLobSink sink;
    q.Field(0).SaveToSink(sink);
    QByteArray data = sink.TakeData();
    if (data.isNull()) data = QByteArray("");
    return data;
  }

  QString In;
  QStringList Errors;
  int ErrorCount = 0;
};

struct PieceType {
  const char* Type;
  TFieldType Kind;
  bool Appends;  // the type takes .WRITE
};

class LobImportPiecesByType : public LobImportPieces, public ::testing::WithParamInterface<PieceType> {};

TEST_P(LobImportPiecesByType, FilesAroundThePieceSizeAreStoredByteExact) {
  const PieceType& p = GetParam();
  const QString table = CreateTable(QString::fromUtf8(p.Type));
  const bool wide = p.Kind == TFieldType::ftWideMemo;
  // National text is whole UTF-16 units: even sizes only.
  const std::vector<qsizetype> sizes = {0, 2, Piece - 2, Piece, Piece + 2, 3 * Piece + 8};
  std::vector<QByteArray> values;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const qsizetype n = sizes[i] - (wide ? 0 : (i % 2));  // odd sizes too where bytes are free
    values.push_back(wide                           ? lobdata::Utf16Text(n / 2).left(n)
                     : p.Kind == TFieldType::ftMemo ? lobdata::Cp1252Text(n)
                                                    : lobdata::Binary(n, uint32_t(i + 1)));
    lobdata::WriteFile(In + QStringLiteral("/f%1.bin").arg(i), values.back());
  }
  auto task = Task(table);
  TMsSqlLobImporter importer(Conn.get());
  ASSERT_TRUE(Run(*task, importer));
  EXPECT_EQ(ErrorCount, 0) << Errors.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(importer.StoredInPieces(), p.Appends);
  EXPECT_EQ(importer.AppendStatement.isEmpty(), !p.Appends);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_TRUE(Stored(table, QStringLiteral("f%1.bin").arg(i)) == values[i])
        << "file of " << values[i].size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Types, LobImportPiecesByType,
                         ::testing::Values(PieceType{"varbinary(max)", TFieldType::ftBlob, true},
                                           PieceType{"varchar(max)", TFieldType::ftMemo, true},
                                           PieceType{"nvarchar(max)", TFieldType::ftWideMemo, true},
                                           PieceType{"image", TFieldType::ftBlob, false},
                                           PieceType{"text", TFieldType::ftMemo, false},
                                           PieceType{"ntext", TFieldType::ftWideMemo, false}),
                         [](const auto& info) {
                           std::string name = info.param.Type;
                           return name.substr(0, name.find('('));
                         });

// A file that fails after its first pieces: no row for an insert, the old
// value for an update, and the other files of the group are stored.
TEST_F(LobImportPieces, AFailureHalfWayLeavesNoHalfValue) {
  for (const TImportMode mode : {TImportMode::Insert, TImportMode::Update}) {
    SCOPED_TRACE(int(mode));
    const QString table = CreateTable(QStringLiteral("varbinary(max)"));
    QDir(In).removeRecursively();
    QDir().mkpath(In);
    lobdata::WriteFile(In + "/a.bin", lobdata::Binary(3 * Piece, 1));
    lobdata::WriteFile(In + "/b.bin", lobdata::Binary(3 * Piece, 2));
    lobdata::WriteFile(In + "/c.bin", lobdata::Binary(10, 3));
    if (mode == TImportMode::Update)
      for (const char* name : {"a.bin", "b.bin", "c.bin"})
        Conn->ExecSQL(QStringLiteral("insert into dbo.%1 values (N'%2', 0x0102)").arg(table, name));
    auto task = Task(table);
    task->ImportType = mode;
    TMsSqlLobImporter importer(Conn.get());
    importer.BeforePiece = [](const QString& path, qint64 offset) {
      if (path.endsWith(QStringLiteral("b.bin")) && offset == 2 * Piece) throw EInOutError(QStringLiteral("disk gone"));
    };
    ASSERT_TRUE(Run(*task, importer));
    EXPECT_EQ(ErrorCount, 1);
    EXPECT_TRUE(Stored(table, "a.bin") == lobdata::Binary(3 * Piece, 1));
    EXPECT_TRUE(Stored(table, "c.bin") == lobdata::Binary(10, 3));
    if (mode == TImportMode::Insert)
      EXPECT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.%1 where name = N'b.bin'").arg(table)), "0");
    else
      EXPECT_EQ(Stored(table, "b.bin"), QByteArray::fromHex("0102"));
  }
}

// The appends of an image column, which SQL Server refuses: the first file
// goes whole after all, and so do the others.
class AppendingToImage : public TMsSqlLobImporter {
public:
  using TMsSqlLobImporter::TMsSqlLobImporter;

protected:
  QString GetAppendStatement() override {
    return QStringLiteral("update dbo.%1 set [data].write(:piece, null, null) where [name] = :k0")
        .arg(ImportSession->Table);
  }
};

TEST_F(LobImportPieces, AServerThatRefusesTheAppendGetsTheFileWhole) {
  const QString table = CreateTable(QStringLiteral("image"));
  lobdata::WriteFile(In + "/a.bin", lobdata::Binary(3 * Piece + 1, 1));
  lobdata::WriteFile(In + "/b.bin", lobdata::Binary(2 * Piece + 1, 2));
  auto task = Task(table);
  AppendingToImage importer(Conn.get());
  ASSERT_TRUE(Run(*task, importer));
  EXPECT_EQ(ErrorCount, 0) << Errors.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(importer.StoredInPieces());
  EXPECT_TRUE(importer.AppendStatement.isEmpty());
  EXPECT_TRUE(Stored(table, "a.bin") == lobdata::Binary(3 * Piece + 1, 1));
  EXPECT_TRUE(Stored(table, "b.bin") == lobdata::Binary(2 * Piece + 1, 2));
}

// Without a key on the name column appends could reach several rows: the
// files go whole.
TEST_F(LobImportPieces, ANameColumnThatIsNoKeyTakesFilesWhole) {
  const QString table = UniqueName(QStringLiteral("NoKey"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(100) NULL, data varbinary(max) NULL)").arg(table));
  lobdata::WriteFile(In + "/a.bin", lobdata::Binary(3 * Piece, 1));
  auto task = Task(table);
  TMsSqlLobImporter importer(Conn.get());
  ASSERT_TRUE(Run(*task, importer));
  EXPECT_FALSE(importer.StoredInPieces());
  EXPECT_TRUE(Stored(table, "a.bin") == lobdata::Binary(3 * Piece, 1));
}

}  // namespace
