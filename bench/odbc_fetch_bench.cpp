// The limits for an export: a raw ODBC fetch loop that reads every value of
// one column of a query in 1 MB pieces and throws the bytes away, or, with
// --out, writes each value to its own file named after another column
// (open, write, close: no temporary file, no checks), the least work a
// script that writes the same files can do. bench/run.py sets both beside
// corvalen's export.
//
//   odbc_fetch_bench --query SQL [--column N] [--chunk BYTES]
//                    [--out DIR --name-column N --ext EXT]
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

#include <fcntl.h>
#include <unistd.h>

#include "OdbcTestClient.h"

int main(int argc, char** argv) {
  std::string query;
  int column = 1;
  long chunk = 1 << 20;
  std::string out, ext;
  int nameColumn = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--query") == 0)
      query = argv[i + 1];
    else if (std::strcmp(argv[i], "--column") == 0)
      column = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--chunk") == 0)
      chunk = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--out") == 0)
      out = argv[i + 1];
    else if (std::strcmp(argv[i], "--name-column") == 0)
      nameColumn = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--ext") == 0)
      ext = argv[i + 1];
  }
  const char* cs = std::getenv("CORVALEN_BENCH_ODBC");
  if (query.empty() || column < 1 || chunk < 1 || !cs || (!out.empty() && nameColumn < 1)) {
    std::fprintf(stderr,
                 "usage: CORVALEN_BENCH_ODBC=... odbc_fetch_bench --query SQL [--column N] [--chunk BYTES] "
                 "[--out DIR --name-column N --ext EXT]\n");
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
    std::string name(1024, '\0');
    while (s.fetch()) {
      ++rows;
      int fd = -1;
      std::string path;
      if (!out.empty()) {
        // The driver hands out columns left to right: the name comes first.
        SQLLEN len = 0;
        s.call(SQLGetData(s.handle(), SQLUSMALLINT(nameColumn), SQL_C_CHAR, name.data(), SQLLEN(name.size()), &len),
               "SQLGetData name");
        path = out + "/" + std::string(name.data(), len > 0 ? size_t(len) : 0) + (ext.empty() ? "" : "." + ext);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) throw std::runtime_error("cannot create " + path);
      }
      for (;;) {
        SQLLEN len = 0;
        SQLRETURN rc = SQLGetData(s.handle(), SQLUSMALLINT(column), SQL_C_BINARY, buf.data(), SQLLEN(buf.size()), &len);
        if (rc == SQL_NO_DATA) break;
        s.call(rc, "SQLGetData");
        if (len == SQL_NULL_DATA) break;
        const size_t n = (len == SQL_NO_TOTAL || size_t(len) > buf.size()) ? buf.size() : size_t(len);
        bytes += n;
        if (fd >= 0 && ::write(fd, buf.data(), n) != ssize_t(n)) throw std::runtime_error("cannot write " + path);
        if (rc == SQL_SUCCESS) break;
      }
      if (fd >= 0 && ::close(fd) != 0) throw std::runtime_error("cannot write " + path);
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
