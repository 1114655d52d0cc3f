// The limit for an export: a raw ODBC fetch loop that reads every value of
// one column of a query in 1 MB pieces and throws the bytes away. bench/run.py
// sets it beside corvalen's export, which also writes the files.
//
//   odbc_fetch_bench --query SQL [--column N] [--chunk BYTES]
//
// The connection string comes from the environment (CORVALEN_BENCH_ODBC), so
// that the password is not on the command line. Prints one line:
//   rows=R bytes=B seconds=S
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OdbcTestClient.h"

int main(int argc, char** argv) {
  std::string query;
  int column = 1;
  long chunk = 1 << 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--query") == 0)
      query = argv[i + 1];
    else if (std::strcmp(argv[i], "--column") == 0)
      column = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--chunk") == 0)
      chunk = std::atol(argv[i + 1]);
  }
  const char* cs = std::getenv("CORVALEN_BENCH_ODBC");
  if (query.empty() || column < 1 || chunk < 1 || !cs) {
    std::fprintf(stderr, "usage: CORVALEN_BENCH_ODBC=... odbc_fetch_bench --query SQL [--column N] [--chunk BYTES]\n");
    return 2;
  }
  try {
    odbctest::Connection c(cs);
    odbctest::Statement s(c);
    // The driver's default text size would cut large values short.
    s.run("SET TEXTSIZE 2147483647");
    std::vector<char> buf(static_cast<size_t>(chunk));
    unsigned long long bytes = 0;
    long rows = 0;
    const auto t0 = std::chrono::steady_clock::now();
    s.exec(query);
    while (s.fetch()) {
      ++rows;
      for (;;) {
        SQLLEN len = 0;
        SQLRETURN rc = SQLGetData(s.handle(), SQLUSMALLINT(column), SQL_C_BINARY, buf.data(), SQLLEN(buf.size()), &len);
        if (rc == SQL_NO_DATA) break;
        s.call(rc, "SQLGetData");
        if (len == SQL_NULL_DATA) break;
        bytes += (len == SQL_NO_TOTAL || size_t(len) > buf.size()) ? buf.size() : size_t(len);
        if (rc == SQL_SUCCESS) break;
      }
    }
    s.close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("rows=%ld bytes=%llu seconds=%.3f\n", rows, bytes, seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "odbc_fetch_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
