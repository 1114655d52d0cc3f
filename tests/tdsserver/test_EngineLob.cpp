// Large values through the engine: written from a stream in pieces, read
// back as a stream from the row, byte for byte, without the engine's memory
// growing with the value.

#include "EngineTestSupport.h"

#include <cstring>
#include <fstream>
#include <sstream>

using namespace tds;
using namespace tds::testing;

namespace {

// A value made up on the fly: byte k is a function of k, nothing is stored.
class PatternReader : public BlobReader {
public:
  explicit PatternReader(uint64_t size, unsigned seed = 7) : size_(size), seed_(seed) {}
  uint64_t size() const override { return size_; }
  size_t read(uint64_t offset, char* buf, size_t n) override {
    if (offset >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    for (size_t k = 0; k < n; ++k) buf[k] = At(offset + k, seed_);
    return n;
  }
  static char At(uint64_t k, unsigned seed) { return char((k * 2654435761u + seed) >> 13); }

private:
  uint64_t size_;
  unsigned seed_;
};

// Peak resident memory of this process, from the kernel's high-water mark.
int64_t PeakRssBytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream in(line.substr(6));
      int64_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

// Checks a streamed value against the pattern while reading it in pieces.
class VerifyingSink : public RecordingSink {
public:
  unsigned seed = 7;
  uint64_t expectedSize = 0;
  bool matched = false;
  int streams = 0;
  bool row(const std::vector<Value>& values) override {
    for (const auto& v : values) {
      if (v.kind != Value::Kind::Stream) continue;
      ++streams;
      matched = v.stream->size() == expectedSize;
      std::string buf(1 << 20, '\0');
      uint64_t off = 0;
      while (matched && off < v.stream->size()) {
        size_t n = v.stream->read(off, buf.data(), buf.size());
        if (n == 0) break;
        for (size_t k = 0; k < n && matched; ++k) matched = buf[k] == PatternReader::At(off + k, seed);
        off += n;
      }
      matched = matched && off == expectedSize;
    }
    return true;
  }
};

Param StreamParam(SqlType type, uint64_t size, unsigned seed = 7) {
  Param p;
  p.type.type = type;
  p.type.length = -1;
  p.value.kind = Value::Kind::Stream;
  p.value.stream = std::make_shared<PatternReader>(size, seed);
  return p;
}

TEST_F(EngineTest, LargeValueStreamsBothWaysWithoutMemoryGrowth) {
  const uint64_t size = 200ull << 20;
  ok("create table Big (id int primary key, data varbinary(max), note nvarchar(20))");
  int64_t before = PeakRssBytes();
  ok("insert into Big (id, data, note) values (@P1, @P2, N'big')",
     {IntParam(1), StreamParam(SqlType::VarBinary, size)});
  VerifyingSink sink;
  sink.expectedSize = size;
  session_->execute("select data, note from Big where id = 1", {}, sink);
  ASSERT_TRUE(sink.errors.empty()) << sink.firstError();
  EXPECT_EQ(sink.streams, 1);
  EXPECT_TRUE(sink.matched);
  // An update streams as well, into every row it touches.
  VerifyingSink after;
  after.seed = 9;
  after.expectedSize = size / 2;
  ok("update Big set data = @P1 where id = 1", {StreamParam(SqlType::VarBinary, size / 2, 9)});
  session_->execute("select data from Big", {}, after);
  EXPECT_TRUE(after.matched);
  int64_t growth = PeakRssBytes() - before;
  EXPECT_LT(growth, int64_t(64) << 20) << "peak memory grew by " << (growth >> 20) << " MB";
}

TEST_F(EngineTest, ValueBeyondTheStorageLimitIsRefusedClearly) {
  ok("create table Huge (id int, data varbinary(max))");
  auto s = run("insert into Huge (id, data) values (1, @P1)", {StreamParam(SqlType::VarBinary, 1ull << 30)});
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0].number, 7119);
  EXPECT_NE(s.errors[0].message.find("1073741824 bytes"), std::string::npos) << s.errors[0].message;
  EXPECT_EQ(rows("select count(*) from Huge")[0][0], "0");
}

TEST_F(EngineTest, StreamedTextIsConvertedToTheColumnsEncoding) {
  ok("create table Txt (id int, v varchar(max), n nvarchar(max))");
  // Code page 1252 bytes into an nvarchar(max) column and UTF-16 into varchar(max).
  std::string cp = "caf\xE9\x80";
  std::string u16 = Utf16("caf") + std::string("\xE9\x00\xAC\x20", 4);
  Param v;
  v.type = {SqlType::NVarChar, -1, 0, 0};
  v.value.kind = Value::Kind::Stream;
  struct Fixed : BlobReader {
    std::string data;
    explicit Fixed(std::string d) : data(std::move(d)) {}
    uint64_t size() const override { return data.size(); }
    size_t read(uint64_t off, char* buf, size_t n) override {
      if (off >= data.size()) return 0;
      n = std::min<size_t>(n, data.size() - off);
      std::memcpy(buf, data.data() + off, n);
      return n;
    }
  };
  v.value.stream = std::make_shared<Fixed>(u16);
  Param n;
  n.type = {SqlType::VarChar, -1, 0, 0};
  n.value.kind = Value::Kind::Stream;
  n.value.stream = std::make_shared<Fixed>(cp);
  ok("insert into Txt (id, v, n) values (1, @P1, @P2)", {v, n});
  auto s = ok("select v, n from Txt");
  ASSERT_EQ(s.lobValues.size(), 2u);
  EXPECT_EQ(s.lobValues[0], cp);
  EXPECT_EQ(s.lobValues[1], u16);
  // Literals in the SQL text come back in the column's encoding too.
  ok("insert into Txt (id, v, n) values (2, 'abc', N'abc')");
  auto lit = ok("select v, n from Txt where id = 2");
  ASSERT_EQ(lit.results.at(0).rows.size(), 1u);
  EXPECT_EQ(lit.results[0].rows[0][0].bytes, "abc");
  EXPECT_EQ(lit.results[0].rows[0][1].bytes, Utf16("abc"));
}

}  // namespace
