// A 100 MB LOB streamed from a file into a parameter and from a column into
// a file: byte-exact, and the process's peak memory stays within 1.15 times
// the value plus 64 MB (the FreeTDS driver holds one whole value; our layer
// must add no second copy).

#include "DbTestSupport.h"
#include "LobTestData.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

namespace {

// 104,857,600 bytes in total, written and hashed as 100 chunks of 1 MiB each.
constexpr qint64 ValueSize = 100LL * 1024 * 1024;
constexpr qint64 Chunk = 1024 * 1024;

// Scans /proc/self/status for the line that starts with key and returns the first number after it,
// in kB. For example, "VmHWM:   123456 kB" gives 123456. Returns -1 if the file cannot be read or
// the key is not found.
qint64 ProcStatusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
  return -1;
}

// VmHWM is the resident-memory high-water mark, reported in kB and converted here to bytes.
qint64 PeakBytes() { return ProcStatusKb("VmHWM:") * 1024; }

// Starts a new peak measurement (Linux: "5" to clear_refs resets VmHWM).
bool ResetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Builds the file chunk by chunk, seeding each chunk with its number (1 for the first, 100 for the
// last), and hashes each chunk as it is written. The whole value is never held in memory. Returns
// an empty hash if the file cannot be opened.
QByteArray WriteValueFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (qint64 done = 0; done < ValueSize; done += Chunk) {
    const QByteArray block = lobdata::Binary(Chunk, uint32_t(done / Chunk + 1));
    hash.addData(block);
    f.write(block);
  }
  return hash.result();
}

// Hashes by streaming the file through addData. On an open failure it returns an empty hash and
// leaves *size unchanged.
QByteArray HashFile(const QString& path, qint64* size) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  *size = f.size();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return hash.result();
}

}  // namespace

class DALobMemory : public LiveServerTest {};

TEST_F(DALobMemory, HundredMegabyteValueStreamsBothWaysWithinTheMemoryBound) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("in.bin"));
  const QString out = dir.filePath(QStringLiteral("out.bin"));
  const QByteArray inHash = WriteValueFile(in);
  ASSERT_FALSE(inHash.isEmpty());

  auto conn = Connect();
  conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Big (id int, v varbinary(max))"));
  // 1.15 × 104,857,600 = 120,586,240 bytes, plus 67,108,864 gives 187,695,104 bytes, which is 179
  // MB.
  const qint64 bound = qint64(1.15 * double(ValueSize)) + 64LL * 1024 * 1024;
  // If clearing fails, VmHWM keeps the peak since the process started, and neither phase below is
  // measured from a fresh start.
  const bool canReset = ResetPeak();

  {
    TDAQuery ins(conn.get());
    ins.SetSQL(QStringLiteral("insert into dbo.Big (id, v) values (1, :v)"));
    ins.ParamByName(QStringLiteral("v")).LoadFromFile(in, TFieldType::ftBlob);
    EXPECT_EQ(ins.Execute(), 1);
  }
  const qint64 peakWrite = PeakBytes();
  EXPECT_LE(peakWrite, bound) << "peak while sending " << peakWrite / (1024 * 1024) << " MB";
  // datalength on the server confirms that the full 104,857,600 bytes arrived, not a truncated
  // value.
  EXPECT_EQ(Scalar(*conn, QStringLiteral("select datalength(v) from dbo.Big")), QString::number(ValueSize));

  // Reset again so the read phase's peak does not include the peak from sending.
  if (canReset) ResetPeak();
  {
    TDAQuery sel(conn.get());
    sel.SetSQL(QStringLiteral("select v from dbo.Big where id = 1"));
    sel.Open();
    ASSERT_FALSE(sel.Eof());
    sel.Field(0).SaveToFile(out);
  }
  const qint64 peakRead = PeakBytes();
  EXPECT_LE(peakRead, bound) << "peak while reading " << peakRead / (1024 * 1024) << " MB";

  qint64 outSize = 0;
  const QByteArray outHash = HashFile(out, &outSize);
  EXPECT_EQ(outSize, ValueSize);
  // Compared as hex strings so that a mismatch prints readable digests.
  EXPECT_EQ(outHash.toHex().toStdString(), inHash.toHex().toStdString());
  // Puts both peaks, in MB, into the test report's properties.
  RecordProperty("PeakWriteMB", int(peakWrite / (1024 * 1024)));
  RecordProperty("PeakReadMB", int(peakRead / (1024 * 1024)));
}
