// LOB read throughput from the test server through unixODBC + FreeTDS:
// stores COUNT values of SIZE bytes in a varbinary(max) column, reads them all
// back in 1 MB pieces and reports MB/s and the server's peak resident memory.
// Later benchmarks use the figure to know the server is not their bottleneck.
//
//   tds_read_bench [--count N] [--size BYTES]      (defaults: 1000 values of 1 MB)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OdbcTestClient.h"
#include "TdsTestServer.h"

using odbctest::Connection;
using odbctest::Statement;

namespace {

// CPU seconds (user + system) a process has used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Parsing restarts after the last ')' and its following space, because field 2 is the command
  // name in parentheses and may itself hold spaces or ')'. Counting from field 3, fields 14 and 15
  // are utime and stime in clock ticks. Dividing by _SC_CLK_TCK gives seconds: 250 + 50 ticks at
  // 100 per second is 3.0 s. An unreadable file yields empty text and 0.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  long count = 1000;
  long size = 1 << 20;
  // Options are read as name/value pairs, and an unknown name is skipped along with its value. A
  // value atol cannot read becomes 0, which the check below turns into exit code 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--size") == 0) size = std::atol(argv[i + 1]);
  }
  if (count <= 0 || size <= 0) {
    std::fprintf(stderr, "usage: tds_read_bench [--count N] [--size BYTES]\n");
    return 2;
  }
  try {
    TdsTestServer server;
    Connection c(server.odbcConnectionString());
    Statement s(c);
    s.run("CREATE TABLE lobs (id int PRIMARY KEY, data varbinary(max))");

    // One buffer is bound as parameter 2 and refilled before each execute. valueInd = size tells
    // the driver how many bytes it holds, and the column size is the same byte count.
    std::vector<unsigned char> value(static_cast<size_t>(size));
    SQLINTEGER id = 0;
    SQLLEN idInd = 0, valueInd = size;
    s.prepare("INSERT INTO lobs (id, data) VALUES (?, ?)");
    s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd), "bind");
    s.call(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, SQLULEN(size), 0,
                            value.data(), size, &valueInd),
           "bind");
    // BEGIN and COMMIT go through a second statement on the same connection, so s keeps its
    // prepared INSERT. All COUNT rows commit once, and the write time and server CPU cover that
    // whole transaction.
    Statement tx(c);
    const double wcpu0 = cpuSeconds(server.pid());
    const auto w0 = std::chrono::steady_clock::now();
    tx.run("BEGIN TRANSACTION");
    for (id = 1; id <= count; ++id) {
      // Each value is filled with the low byte of its id, so neighbouring rows differ; id 257
      // fills with 1, like id 1.
      std::memset(value.data(), id & 0xFF, value.size());
      s.execute();
    }
    s.close();
    tx.run("COMMIT");
    const double writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double writeCpu = cpuSeconds(server.pid()) - wcpu0;

    // Without a raised text size, the server can cut each varbinary(max) value it returns to the
    // session's limit, and the byte check below would then fail.
    s.run("SET TEXTSIZE 2147483647");
    std::vector<char> buf(1 << 20);
    uint64_t bytes = 0;
    long rows = 0;
    const double cpu0 = cpuSeconds(server.pid());
    const auto r0 = std::chrono::steady_clock::now();
    s.exec("SELECT id, data FROM lobs ORDER BY id");
    while (s.fetch()) {
      ++rows;
      for (;;) {
        SQLLEN len = 0;
        // A value longer than the buffer comes in pieces. For a 3 MB value and a 1 MB buffer, the
        // first two calls return SQL_SUCCESS_WITH_INFO with len above the buffer size (or
        // SQL_NO_TOTAL), adding 1 MB each. The third returns SQL_SUCCESS with len 1048576. A 1 MB
        // value fits in one call, since binary data has no terminator.
        SQLRETURN rc = SQLGetData(s.handle(), 2, SQL_C_BINARY, buf.data(), SQLLEN(buf.size()), &len);
        if (rc == SQL_NO_DATA) break;
        s.call(rc, "SQLGetData");
        if (len == SQL_NULL_DATA) break;
        bytes += (len == SQL_NO_TOTAL || size_t(len) > buf.size()) ? buf.size() : size_t(len);
        if (rc == SQL_SUCCESS) break;
      }
    }
    s.close();
    const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    const double serverCpu = cpuSeconds(server.pid()) - cpu0;
    const double mb = double(bytes) / (1024.0 * 1024.0);
    // A short read or a NULL value would make the MB/s figures meaningless, so a mismatch ends
    // with exit code 1 and prints no report.
    if (rows != count || bytes != uint64_t(count) * uint64_t(size)) {
      std::fprintf(stderr, "tds_read_bench: read %ld rows / %llu bytes, expected %ld / %llu\n", rows,
                   static_cast<unsigned long long>(bytes), count,
                   static_cast<unsigned long long>(uint64_t(count) * uint64_t(size)));
      return 1;
    }
    std::printf("values: %ld x %ld bytes\n", count, size);
    // The write line reuses mb, the bytes read, which the check above has just shown equal to the
    // bytes written.
    std::printf("write: %.1f MB in %.2f s = %.1f MB/s (server CPU %.2f s)\n", mb, writeSeconds, mb / writeSeconds,
                writeCpu);
    std::printf("read: %.1f MB in %.2f s = %.1f MB/s\n", mb, readSeconds, mb / readSeconds);
    // The percentage is server CPU over wall time, so a value above 100 means the server used more
    // than one processor on average.
    std::printf("server CPU during the read: %.2f s (%.0f%% of the elapsed time)\n", serverCpu,
                100.0 * serverCpu / readSeconds);
    std::printf("server peak RSS: %.1f MB\n", double(server.peakRssBytes()) / (1024.0 * 1024.0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tds_read_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
