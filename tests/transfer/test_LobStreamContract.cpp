// Every LOB sink and source keeps the same promises, whoever owns it: the
// bytes arrive exactly, whatever their size relative to the data layer's
// chunk; a source never fills more than it was asked for and can start
// again; a sink whose file cannot be written says so and leaves the older
// file whole with no temporary file beside it. The same values then go
// through the real driver: from each source into a LOB parameter, and from
// the column into each sink.

#include "../db/DbTestSupport.h"
#include "../db/LobTestData.h"

#include "base/UException.h"
#include "db/UDAQuery.h"
#include "db/ULobStream.h"
#include "transfer/ULobFileWriter.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The data layer reads and sends LOBs in chunks of this size.
constexpr qint64 Chunk = TDAQuery::LobChunkSize;

const QString TargetName = QStringLiteral("value.bin");
// Longer than the short values, so a target that is not replaced as a whole
// shows a tail of it.
const QByteArray OlderContent = "an older and longer content of the target file";

QByteArray Sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

// The file's bytes from offset on; nullopt when the file cannot be opened.
std::optional<QByteArray> ReadTarget(const QString& path, qint64 offset = 0) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return std::nullopt;
  return f.readAll();
}

QByteArray HashFile(const QString& path, qint64 offset = 0) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return "<missing>";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return hash.result().toHex();
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ------------------------------------------------------------ sinks as their owners use them
//
// Each harness makes one sink that writes into TargetName in a folder; the
// test writes chunks and calls Finish as the data layer does, then
// Complete does what the sink's owner does with a finished value. A harness
// that is destroyed without Complete is abandoned the way its owner abandons
// a failed value.

// Editing a cell: the value stays in memory.
class ByteArraySinkHarness {
public:
  static constexpr const char* Name = "ByteArraySink";
  explicit ByteArraySinkHarness(const QString& /*folder*/) {}
  TLobSink& Sink() { return FSink; }
  void Complete() {}
  qint64 Written() const { return FSink.Data().size(); }
  std::optional<QByteArray> Result() const { return FSink.Data(); }
  QByteArray ResultHash() const { return Sha256(FSink.Data()); }

private:
  TByteArrayLobSink FSink;
};

// A field saved to a file (TDAField::SaveToFile).
class FileSinkHarness {
public:
  static constexpr const char* Name = "FileSink";
  explicit FileSinkHarness(const QString& folder) : FTarget(folder + u'/' + TargetName), FSink(FTarget) {}
  TLobSink& Sink() { return FSink; }
  void Complete() {}
  qint64 Written() const { return FSink.BytesWritten(); }
  std::optional<QByteArray> Result() const { return ReadTarget(FTarget); }
  QByteArray ResultHash() const { return HashFile(FTarget); }

private:
  QString FTarget;
  TFileLobSink FSink;
};

// The exporter: a temporary file renamed over the target.
class FileWriterHarness {
public:
  static constexpr const char* Name = "LobFileWriter";
  explicit FileWriterHarness(const QString& folder) : FTarget(folder + u'/' + TargetName) { FWriter.Begin(folder); }
  TLobSink& Sink() { return FWriter; }
  void Complete() { FWriter.Commit(FTarget); }
  qint64 Written() const { return FWriter.BytesWritten(); }
  std::optional<QByteArray> Result() const { return ReadTarget(FTarget); }
  QByteArray ResultHash() const { return HashFile(FTarget); }

private:
  QString FTarget;
  TLobFileWriter FWriter;
};

// The merger: rows appended to one saved file; a row written before this
// value must come through unchanged.
class AppendingSinkHarness {
public:
  static constexpr const char* Name = "AppendingSink";
  static inline const QByteArray EarlierRow = "the row before\r\n";
  explicit AppendingSinkHarness(const QString& folder) : FTarget(folder + u'/' + TargetName), FFile(FTarget) {
    FFile.setDirectWriteFallback(false);
    if (!FFile.open(QIODevice::WriteOnly) || FFile.write(EarlierRow) != EarlierRow.size())
      throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(FTarget, FFile.errorString()));
  }
  TLobSink& Sink() { return FSink; }
  void Complete() {
    if (!FFile.commit())
      throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(FTarget, FFile.errorString()));
  }
  qint64 Written() const { return FSink.BytesWritten(); }
  std::optional<QByteArray> Result() const {
    EXPECT_EQ(ReadTarget(FTarget).value_or("<missing>").left(EarlierRow.size()), EarlierRow);
    return ReadTarget(FTarget, EarlierRow.size());
  }
  QByteArray ResultHash() const {
    EXPECT_EQ(ReadTarget(FTarget).value_or("<missing>").left(EarlierRow.size()), EarlierRow);
    return HashFile(FTarget, EarlierRow.size());
  }

private:
  QString FTarget;
  QSaveFile FFile;
  TAppendingLobSink FSink{FFile};
};

struct HarnessNames {
  template <typename T>
  static std::string GetName(int) {
    return T::Name;
  }
};

// Writes value in chunks of chunkSize with an empty chunk after the first
// (the interface allows size 0), then Finish, as the data layer does.
template <typename H>
void Stream(H& h, const QByteArray& value, qint64 chunkSize = Chunk) {
  for (qint64 pos = 0; pos < value.size(); pos += chunkSize) {
    h.Sink().Write(value.constData() + pos, qMin(chunkSize, value.size() - pos));
    if (pos == 0) h.Sink().Write(value.constData(), 0);
  }
  h.Sink().Finish();
}

template <typename H>
class LobSinkContract : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    lobdata::WriteFile(Dir.filePath(TargetName), OlderContent);
  }
  QTemporaryDir Dir;
};

using SinkHarnesses = ::testing::Types<ByteArraySinkHarness, FileSinkHarness, FileWriterHarness, AppendingSinkHarness>;
TYPED_TEST_SUITE(LobSinkContract, SinkHarnesses, HarnessNames);

TYPED_TEST(LobSinkContract, EmptyValueLeavesAnEmptyTarget) {
  TypeParam h(this->Dir.path());
  h.Sink().Write("x", 0);
  h.Sink().Finish();
  EXPECT_EQ(h.Written(), 0);
  h.Complete();
  EXPECT_EQ(h.Result(), std::optional<QByteArray>(QByteArray()));
}

// One chunk less a byte, exactly one chunk, one chunk and a byte, and two
// whole chunks: off-by-one errors at the chunk's edge show here.
TYPED_TEST(LobSinkContract, ValuesAroundTheChunkSizeArriveExactly) {
  for (const qint64 size : {Chunk - 1, Chunk, Chunk + 1, 2 * Chunk}) {
    SCOPED_TRACE(size);
    QTemporaryDir dir;
    lobdata::WriteFile(dir.filePath(TargetName), OlderContent);
    const QByteArray value = lobdata::Binary(size, uint32_t(size));
    TypeParam h(dir.path());
    Stream(h, value);
    EXPECT_EQ(h.Written(), size);
    h.Complete();
    const std::optional<QByteArray> result = h.Result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), size);
    EXPECT_TRUE(*result == value);
  }
}

// 64 MB streamed chunk by chunk, never whole in the test: the count and the
// hash of what arrived match what was sent.
TYPED_TEST(LobSinkContract, LargeValueStreamedInChunksArrivesWhole) {
  constexpr qint64 Total = 64 * Chunk;
  TypeParam h(this->Dir.path());
  QCryptographicHash sent(QCryptographicHash::Sha256);
  for (qint64 pos = 0; pos < Total; pos += Chunk) {
    const QByteArray chunk = lobdata::Binary(Chunk, uint32_t(pos / Chunk + 1));
    sent.addData(chunk);
    h.Sink().Write(chunk.constData(), chunk.size());
  }
  h.Sink().Finish();
  EXPECT_EQ(h.Written(), Total);
  h.Complete();
  EXPECT_EQ(h.ResultHash(), sent.result().toHex());
}

// ------------------------------------------------------------ a target that cannot be written

template <typename H>
class LobFileSinkFailure : public LobSinkContract<H> {};

using FileSinkHarnesses = ::testing::Types<FileSinkHarness, FileWriterHarness, AppendingSinkHarness>;
TYPED_TEST_SUITE(LobFileSinkFailure, FileSinkHarnesses, HarnessNames);

// The disk fills up in a child process whose file size is limited to 64 KB
// (tests run as root, so a read-only folder would not stop a write). The
// child writes two chunks, reports the error's text through a file in
// another folder and exits; the harness is abandoned on the way out.
TYPED_TEST(LobFileSinkFailure, FullDiskRaisesAClearErrorAndKeepsTheOlderFile) {
  const QString folder = this->Dir.path();
  QTemporaryDir reportDir;
  ASSERT_TRUE(reportDir.isValid());
  const QString report = reportDir.filePath(QStringLiteral("error.txt"));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    int code = 1;  // every write seemed to succeed
    QByteArray message;
    try {
      TypeParam h(folder);
      const QByteArray chunk = lobdata::Binary(Chunk);
      h.Sink().Write(chunk.constData(), chunk.size());
      h.Sink().Write(chunk.constData(), chunk.size());
      h.Sink().Finish();
      h.Complete();
    } catch (const EInOutError& e) {
      code = 0;
      message = e.Message().toUtf8();
    } catch (const std::exception& e) {
      code = 2;  // the wrong kind of error
      message = e.what();
    }
    QFile out(report);
    if (!out.open(QIODevice::WriteOnly) || out.write(message) != message.size()) ::_exit(4);
    out.close();
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const QString message = QString::fromUtf8(ReadTarget(report).value_or("<no report>"));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: not an EInOutError, 3/4: test setup; message: "
                                    << message.toStdString();
  // Clear: names the file (by its folder) and gives the system's reason.
  EXPECT_TRUE(message.contains(folder)) << message.toStdString();
  EXPECT_TRUE(message.contains(ErrnoText(EFBIG))) << message.toStdString();
  EXPECT_EQ(ReadTarget(folder + u'/' + TargetName), std::optional<QByteArray>(OlderContent));
  EXPECT_EQ(Entries(folder), QStringList({TargetName}));
}

// ------------------------------------------------------------ sources

// Makes a source over data; a file source reads a file written in folder.
struct ByteArraySourceHarness {
  static constexpr const char* Name = "ByteArraySource";
  static std::unique_ptr<TLobSource> Make(const QString& /*folder*/, const QByteArray& data) {
    return std::make_unique<TByteArrayLobSource>(data);
  }
};

struct FileSourceHarness {
  static constexpr const char* Name = "FileSource";
  static std::unique_ptr<TLobSource> Make(const QString& folder, const QByteArray& data) {
    const QString path = folder + QStringLiteral("/source.bin");
    lobdata::WriteFile(path, data);
    return std::make_unique<TFileLobSource>(path);
  }
};

// What reading a source to its end gave.
struct Drained {
  QByteArray Bytes;      // kept only when asked for
  QByteArray Hash;       // of all bytes read
  qint64 Total = 0;      // bytes read
  qint64 Largest = 0;    // the largest single read
  bool Overran = false;  // a read wrote past maxSize
  bool Negative = false;
};

// Reads until Read returns 0, each time into a buffer with guard bytes
// behind maxSize, and reads once more at the end (which must stay 0).
Drained Drain(TLobSource& source, qint64 maxSize, bool keepBytes = true) {
  constexpr int Guard = 64;
  std::vector<char> buffer(size_t(maxSize + Guard));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  Drained d;
  for (;;) {
    std::fill(buffer.begin() + maxSize, buffer.end(), char(0x5A));
    const qint64 n = source.Read(buffer.data(), maxSize);
    if (std::any_of(buffer.begin() + maxSize, buffer.end(), [](char c) { return c != char(0x5A); })) d.Overran = true;
    if (n < 0) d.Negative = true;
    if (n <= 0) break;
    d.Largest = qMax(d.Largest, n);
    d.Total += n;
    hash.addData(QByteArrayView(buffer.data(), n));
    if (keepBytes) d.Bytes.append(buffer.data(), n);
  }
  EXPECT_EQ(source.Read(buffer.data(), maxSize), 0) << "a read after the end gave bytes";
  d.Hash = hash.result().toHex();
  return d;
}

template <typename H>
class LobSourceContract : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
  QTemporaryDir Dir;
};

using SourceHarnesses = ::testing::Types<ByteArraySourceHarness, FileSourceHarness>;
TYPED_TEST_SUITE(LobSourceContract, SourceHarnesses, HarnessNames);

TYPED_TEST(LobSourceContract, EmptyValueHasSizeZeroAndNoBytes) {
  const auto source = TypeParam::Make(this->Dir.path(), QByteArray());
  EXPECT_EQ(source->Size(), 0);
  const Drained d = Drain(*source, Chunk);
  EXPECT_EQ(d.Total, 0);
  EXPECT_FALSE(d.Negative);
}

// Values around the chunk size, read with the data layer's chunk and with a
// small odd buffer: every read stays within its buffer, and the bytes and
// their count match the value and Size().
TYPED_TEST(LobSourceContract, ValuesAroundTheChunkSizeReadBackExactly) {
  for (const qint64 size : {Chunk - 1, Chunk, Chunk + 1}) {
    for (const qint64 maxSize : {Chunk, qint64(4093)}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", reads of " << maxSize);
      QTemporaryDir dir;
      const QByteArray value = lobdata::Binary(size, uint32_t(size));
      const auto source = TypeParam::Make(dir.path(), value);
      EXPECT_EQ(source->Size(), size);
      const Drained d = Drain(*source, maxSize);
      EXPECT_FALSE(d.Overran);
      EXPECT_FALSE(d.Negative);
      EXPECT_LE(d.Largest, maxSize);
      EXPECT_EQ(d.Total, size);
      EXPECT_TRUE(d.Bytes == value);
    }
  }
}

// 64 MB read with a buffer that is not a multiple of anything the source
// might use inside.
TYPED_TEST(LobSourceContract, LargeValueReadsWithinEachBufferAndMatchesItsSize) {
  constexpr qint64 Total = 64 * Chunk;
  QCryptographicHash expected(QCryptographicHash::Sha256);
  QByteArray value;
  value.reserve(Total);
  for (qint64 pos = 0; pos < Total; pos += Chunk) value.append(lobdata::Binary(Chunk, uint32_t(pos / Chunk + 1)));
  expected.addData(value);
  const auto source = TypeParam::Make(this->Dir.path(), value);
  value = QByteArray();  // the file source must not lean on it
  const qint64 maxSize = Chunk + 7;
  const Drained d = Drain(*source, maxSize, false);
  EXPECT_FALSE(d.Overran);
  EXPECT_FALSE(d.Negative);
  EXPECT_LE(d.Largest, maxSize);
  EXPECT_EQ(d.Total, source->Size());
  EXPECT_EQ(d.Total, Total);
  EXPECT_EQ(d.Hash, expected.result().toHex());
}

// A statement that names its parameter twice sends the value twice: after a
// partial read and after a read to the end, Rewind starts at the first byte.
TYPED_TEST(LobSourceContract, RewindGivesTheSameBytesAgain) {
  const QByteArray value = lobdata::Binary(Chunk + 1, 77);
  const auto source = TypeParam::Make(this->Dir.path(), value);
  std::vector<char> part(1000);
  ASSERT_EQ(source->Read(part.data(), qint64(part.size())), qint64(part.size()));
  source->Rewind();
  EXPECT_TRUE(Drain(*source, Chunk).Bytes == value);
  source->Rewind();
  EXPECT_TRUE(Drain(*source, 4093).Bytes == value);
  EXPECT_EQ(source->Size(), value.size());
}

TEST(FileLobSource, MissingFileFailsNamingIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("missing.bin"));
  try {
    TFileLobSource source(path);
    FAIL() << "a missing file was opened";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
  }
}

// ------------------------------------------------------------ through the driver

template <typename So, typename Si>
struct Through {
  using Source = So;
  using Sink = Si;
};

struct ThroughNames {
  template <typename T>
  static std::string GetName(int) {
    return std::string(T::Source::Name) + "_to_" + T::Sink::Name;
  }
};

template <typename T>
class LobDriverRoundTrip : public LiveServerTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Conn = Connect();
  }
  QTemporaryDir Dir;
  std::unique_ptr<TDAConnection> Conn;
};

using DriverPairs = ::testing::Types<
    Through<ByteArraySourceHarness, ByteArraySinkHarness>, Through<ByteArraySourceHarness, FileSinkHarness>,
    Through<ByteArraySourceHarness, FileWriterHarness>, Through<ByteArraySourceHarness, AppendingSinkHarness>,
    Through<FileSourceHarness, ByteArraySinkHarness>, Through<FileSourceHarness, FileSinkHarness>,
    Through<FileSourceHarness, FileWriterHarness>, Through<FileSourceHarness, AppendingSinkHarness>>;
TYPED_TEST_SUITE(LobDriverRoundTrip, DriverPairs, ThroughNames);

// A LOB parameter from the source into a varbinary(max) column, then the
// column read into the sink: byte-exact for the empty value, around the
// chunk size and over several chunks.
TYPED_TEST(LobDriverRoundTrip, ParameterToColumnToSinkIsByteExact) {
  using Source = typename TypeParam::Source;
  using Sink = typename TypeParam::Sink;
  this->Conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.V (id int NOT NULL, v varbinary(max))"));
  const std::vector<qint64> sizes = {0, Chunk - 1, Chunk, Chunk + 1, 3 * Chunk + 5};
  for (size_t i = 0; i < sizes.size(); ++i) {
    const qint64 size = sizes[i];
    SCOPED_TRACE(size);
    const QByteArray value = lobdata::Binary(size, uint32_t(i + 1));
    const QString folder = this->Dir.filePath(QString::number(i));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/in")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/out")));
    {
      TDAQuery ins(this->Conn.get());
      ins.SetSQL(QStringLiteral("insert into dbo.V (id, v) values (:id, :v)"));
      ins.ParamByName(QStringLiteral("id")).SetAsInteger(qint64(i));
      ins.ParamByName(QStringLiteral("v")).SetLob(Source::Make(folder + QStringLiteral("/in"), value));
      EXPECT_EQ(ins.Execute(), 1);
    }
    EXPECT_EQ(this->Scalar(*this->Conn, QStringLiteral("select datalength(v) from dbo.V where id = %1").arg(i)),
              QString::number(size));
    lobdata::WriteFile(folder + QStringLiteral("/out/") + TargetName, OlderContent);
    Sink h(folder + QStringLiteral("/out"));
    {
      TDAQuery sel(this->Conn.get());
      sel.SetSQL(QStringLiteral("select v from dbo.V where id = :id"));
      sel.ParamByName(QStringLiteral("id")).SetAsInteger(qint64(i));
      sel.Open();
      ASSERT_FALSE(sel.Eof());
      sel.ReadLob(0, h.Sink());
    }
    EXPECT_EQ(h.Written(), size);
    h.Complete();
    const std::optional<QByteArray> result = h.Result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), size);
    EXPECT_TRUE(*result == value);
  }
}

}  // namespace
