/*
 * An EngineTest fixture gives each test a new engine over its own temporary directory and one open
 * session, and its run, ok and rows helpers execute SQL into a fresh RecordingSink that is
 * returned by value. The sink appends every callback in arrival order, and each row joins the
 * result set opened by the latest columns() call, so columns must come before rows. Text turns
 * values into strings for comparison, while Utf16, BytesParam and IntParam build inputs.
 */
#pragma once
// Drives the test server's engine through its Session API and records what
// it produces, the way the protocol layer would turn it into tokens.

#include "Engine.h"
#include "SqlCodec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tds::testing {

struct ResultSet {
  std::vector<ColumnInfo> cols;
  std::vector<std::vector<Value>> rows;
};

struct Error {
  int number = 0;
  std::string message;
};

class RecordingSink : public ResultSink {
public:
  std::vector<ResultSet> results;
  std::vector<Error> errors;
  std::vector<std::pair<bool, int64_t>> dones;
  std::vector<std::string> infos;
  std::vector<Tran> trans;
  std::string changedTo;
  // Large-object values, in row and column order, whether the engine
  // streams them (read through during row(), as the protocol layer does)
  // or sends small ones along with their row.
  bool readStreams = true;
  std::vector<std::string> lobValues;
  int cancelAfterRows = -1;

  void columns(const std::vector<ColumnInfo>& c) override { results.push_back({c, {}}); }
  // results.back() assumes columns() has already opened a result set.
  bool row(const std::vector<Value>& values) override {
    results.back().rows.push_back(values);
    if (readStreams) {
      const std::vector<ColumnInfo>& cols = results.back().cols;
      for (size_t c = 0; c < values.size(); ++c) {
        const Value& v = values[c];
        // A LOB-typed column sent inline as Bytes is recorded as is; the c < cols.size() check
        // guards rows wider than their columns.
        if (v.kind == Value::Kind::Bytes && c < cols.size() && IsLob(cols[c].type)) {
          lobValues.push_back(v.bytes);
          continue;
        }
        if (v.kind != Value::Kind::Stream) continue;
        // Reads in chunks of at most 64 KiB, for example 150000 bytes as 65536, 65536 and 18928. A
        // zero-byte read ends early, and the resize keeps only what was read.
        std::string data(size_t(v.stream->size()), '\0');
        uint64_t off = 0;
        while (off < data.size()) {
          size_t n = v.stream->read(off, data.data() + off, std::min<size_t>(65536, data.size() - off));
          if (n == 0) break;
          off += n;
        }
        data.resize(size_t(off));
        lobValues.push_back(data);
      }
    }
    // With -1 this never stops the query. Otherwise it returns false once the current result set
    // holds that many rows, so 0 stops at its first row.
    if (cancelAfterRows >= 0 && int(results.back().rows.size()) >= cancelAfterRows) return false;
    return true;
  }
  void done(bool hasCount, int64_t count) override { dones.emplace_back(hasCount, count); }
  void error(int number, int, int, const std::string& message, int) override { errors.push_back({number, message}); }
  void info(int, int, int, const std::string& message, int) override { infos.push_back(message); }
  void databaseChanged(const std::string&, const std::string& newDb) override { changedTo = newDb; }
  void transaction(Tran what, uint64_t) override { trans.push_back(what); }
  void returnValue(const std::string&, const ColumnType&, const Value&) override {}
  void returnStatus(int32_t) override {}
  // Cancellation is left to row() returning false.
  bool cancelled() const override { return false; }

  std::string firstError() const { return errors.empty() ? "" : errors[0].message; }
};

// Text of a value for comparisons: numbers and decimals as text, character
// data decoded (code page 1252 as Latin-1 for ASCII tests, UTF-16 as ASCII).
inline std::string Text(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", v.f);
      return buf;
    }
    case Value::Kind::Decimal: return v.bytes;
    case Value::Kind::DateTime: {
      // Days since 0001-01-01 back to a civil date.
      int64_t z = int64_t(v.dt.days) - 719162 + 719468;
      int64_t era = (z >= 0 ? z : z - 146096) / 146097;
      int64_t doe = z - era * 146097;
      int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      int64_t mp = (5 * doy + 2) / 153;
      int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
      // Ticks are 100 ns units, so 36000000000 ticks is 3600 seconds, printed as 01:00:00.000.
      int64_t secs = v.dt.ticks / 10000000, ms = (v.dt.ticks / 10000) % 1000;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld", (long long)y, (long long)m,
                    (long long)d, (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60),
                    (long long)ms);
      return buf;
    }
    default: return v.bytes;
  }
}

// Adds a zero byte after each character, so "ab" becomes "a\0b\0". This is correct only for ASCII
// input.
inline std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

inline Param BytesParam(SqlType type, int length, const std::string& bytes) {
  Param p;
  p.type.type = type;
  p.type.length = length;
  p.value.kind = Value::Kind::Bytes;
  p.value.bytes = bytes;
  return p;
}

inline Param IntParam(int64_t v) {
  Param p;
  p.type.type = SqlType::Int;
  p.value.kind = Value::Kind::Int;
  p.value.i = v;
  return p;
}

class EngineTest : public ::testing::Test {
protected:
  // ASSERT_TRUE in SetUp skips the test body when no temporary directory could be made.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    engine_ = Engine::create(dir_.path().toStdString());
    session_ = engine_->openSession();
  }

  // Each call records into a new sink, so results do not mix between statements, while session
  // state such as the current database carries over.
  RecordingSink run(const std::string& sql, const std::vector<Param>& params = {}) {
    RecordingSink sink;
    session_->execute(sql, params, sink);
    return sink;
  }
  RecordingSink run(Session& s, const std::string& sql, const std::vector<Param>& params = {}) {
    RecordingSink sink;
    s.execute(sql, params, sink);
    return sink;
  }
  // Runs SQL that must succeed.
  RecordingSink ok(const std::string& sql, const std::vector<Param>& params = {}) {
    RecordingSink sink = run(sql, params);
    EXPECT_TRUE(sink.errors.empty()) << sql << "\n -> " << sink.firstError();
    return sink;
  }
  // The rows of the single result of a query, as text.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    RecordingSink sink = ok(sql);
    std::vector<std::vector<std::string>> out;
    // Only the last result set is returned, and a statement with none gives no rows.
    if (sink.results.empty()) return out;
    for (const auto& r : sink.results.back().rows) {
      std::vector<std::string> line;
      for (const auto& v : r) line.push_back(Text(v));
      out.push_back(line);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the session, then the engine, go before the
  // directory they use.
  QTemporaryDir dir_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Session> session_;
};

}  // namespace tds::testing
