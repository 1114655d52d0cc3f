// Peak memory of the exporter, importer and merger over a table with one
// large value among thousands of small ones: within 1.15 times the largest
// value plus 64 MB (the FreeTDS driver holds one whole value; our code
// streams each value in chunks and keeps no rows), whatever the row count.

#include "TransferTestSupport.h"

#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "transfer/ULobExporter.h"
#include "transfer/ULobMerger.h"
#include "transfer/UMsSqlLobImporter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr qint64 LargeSize = 64LL * 1024 * 1024;
constexpr int SmallRows = 4096;

// VmHWM is reported in kB, so the value is scaled to bytes. The function returns -1 when the file
// cannot be read or holds no such line.
qint64 PeakBytes() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}

// Starts a new peak measurement (Linux: "5" to clear_refs resets VmHWM).
bool ResetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Returns the raw digest, not hex. A file that cannot be opened yields an empty array, which never
// equals a real digest.
QByteArray HashFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return hash.result();
}

class LobTransferMemory : public TransferTest {};

TEST_F(LobTransferMemory, PeakStaysWithinTheBoundForExportImportAndMerge) {
  // For example, 1.15 × 67,108,864 = 77,175,193 after truncation, plus 67,108,864 gives
  // 144,284,057 bytes.
  const qint64 bound = qint64(1.15 * double(LargeSize)) + 64LL * 1024 * 1024;
  const QString bigFile = Path(QStringLiteral("big.bin"));
  {
    QFile f(bigFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is written in 1 MiB blocks with seeds 1 through 64, so the 64 MiB value is never
    // built whole in memory here.
    for (qint64 done = 0; done < LargeSize; done += 1024 * 1024)
      f.write(lobdata::Binary(1024 * 1024, uint32_t(done / (1024 * 1024) + 1)));
  }
  const QByteArray bigHash = HashFile(bigFile);

  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.MemSrc (id int, data varbinary(max))"));
  Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.MemDst (id int, data varbinary(max))"));
  Conn->ExecSQL(QStringLiteral("insert into dbo.MemSrc (id, data) values (1, 0x") +
                QString::fromLatin1(lobdata::Binary(1000).toHex()) + QStringLiteral(")"));
  // Each pass copies every existing row with its id shifted by the current count. The count goes
  // 1, 2, 4 and on to 4096, giving ids 1 to 4096.
  for (int rows = 1; rows < SmallRows; rows *= 2)
    Conn->ExecSQL(QStringLiteral("insert into dbo.MemSrc (id, data) select id + %1, data from dbo.MemSrc").arg(rows));
  {
    TDAQuery ins(Conn.get());
    ins.SetSQL(QStringLiteral("insert into dbo.MemSrc (id, data) values (0, :v)"));
    // The large row gets id 0 and is streamed from the file as a LOB parameter.
    ins.ParamByName(QStringLiteral("v")).LoadFromFile(bigFile, TFieldType::ftBlob);
    ins.Execute();
  }
  ASSERT_EQ(Scalar(*Conn, QStringLiteral("select count(*) from dbo.MemSrc")), QString::number(SmallRows + 1));
  // VmHWM is a high-water mark for the whole process. If it cannot be reset, each later phase is
  // measured against the highest peak so far, including the table setup.
  const bool canReset = ResetPeak();

  // Export: one file per row.
  TLobExportSession exportTask;
  exportTask.Query = QStringLiteral("select data, id from dbo.MemSrc");
  exportTask.LobField = QStringLiteral("data");
  exportTask.NameField = QStringLiteral("id");
  exportTask.ExtType = TExportFileExt::Fixed;
  exportTask.Ext = QStringLiteral("bin");
  exportTask.UnloadFolder = Path(QStringLiteral("out"));
  // With 1000 files per subfolder, the 4097 exported files spread over several folders. The import
  // therefore needs IncludeSubFolder.
  exportTask.SubFolderCreateType = TSubFolderMode::PerCount;
  exportTask.SubCount = 1000;
  TLobExporter exporter(Conn.get());
  exporter.SetDictionary(&Dict);
  exporter.ExportSession = &exportTask;
  ASSERT_TRUE(exporter.Convert());
  EXPECT_EQ(exporter.Status()->Converted, SmallRows + 1);
  EXPECT_EQ(exporter.Status()->ErrorCount, 0);
  const qint64 peakExport = PeakBytes();
  EXPECT_LE(peakExport, bound) << "export peak " << peakExport / (1024 * 1024) << " MB";
  const QStringList files = Files(Path(QStringLiteral("out")));
  EXPECT_EQ(files.size(), SmallRows + 1);
  // The leading slash keeps names such as 10.bin or 100.bin from matching the large row's 0.bin.
  const QStringList big = files.filter(QRegularExpression(QStringLiteral("/0\\.bin$")));
  ASSERT_EQ(big.size(), 1);
  EXPECT_EQ(HashFile(Path(QStringLiteral("out/") + big[0])), bigHash);

  // Import: the folder tree back into an empty table.
  if (canReset) ResetPeak();
  TLobImportSession importTask;
  importTask.Schema = QStringLiteral("dbo");
  importTask.Table = QStringLiteral("MemDst");
  importTask.LobField = QStringLiteral("data");
  importTask.NameField = QStringLiteral("id");
  importTask.LoadFolder = Path(QStringLiteral("out"));
  importTask.IncludeSubFolder = true;
  TMsSqlLobImporter importer(Conn.get());
  importer.SetDictionary(&Dict);
  importer.ImportSession = &importTask;
  ASSERT_TRUE(importer.Convert());
  EXPECT_EQ(importer.Status()->Converted, SmallRows + 1);
  EXPECT_EQ(importer.Status()->ErrorCount, 0);
  const qint64 peakImport = PeakBytes();
  EXPECT_LE(peakImport, bound) << "import peak " << peakImport / (1024 * 1024) << " MB";
  EXPECT_EQ(Scalar(*Conn, QStringLiteral("select datalength(data) from dbo.MemDst where id = 0")),
            QString::number(LargeSize));

  // Merge: every value into one file.
  if (canReset) ResetPeak();
  TLobMerger merger(Conn.get());
  merger.SetDictionary(&Dict);
  merger.SetSchema(QStringLiteral("dbo"));
  merger.SetTable(QStringLiteral("MemDst"));
  merger.SetLobField(QStringLiteral("data"));
  merger.SetFileName(Path(QStringLiteral("merged.bin")));
  ASSERT_TRUE(merger.Convert());
  const qint64 peakMerge = PeakBytes();
  EXPECT_LE(peakMerge, bound) << "merge peak " << peakMerge / (1024 * 1024) << " MB";
  // The expected size is the large value, plus 4096 values of 1000 bytes, plus two extra bytes for
  // each of the 4097 rows.
  EXPECT_EQ(QFileInfo(Path(QStringLiteral("merged.bin"))).size(), LargeSize + SmallRows * 1002LL + 2);

  // These go into the test report. Integer division truncates each peak to whole MiB.
  RecordProperty("PeakExportMB", int(peakExport / (1024 * 1024)));
  RecordProperty("PeakImportMB", int(peakImport / (1024 * 1024)));
  RecordProperty("PeakMergeMB", int(peakMerge / (1024 * 1024)));
}

}  // namespace
