// Opening a 1,000,000-row table in the query window's model: the time until
// the first rows are there and the memory it takes, beside a plain ODBC loop
// that fetches the same first 15 rows. Then the memory after scrolling the
// model to the end.
//
//   grid_open_bench [--rows N] [--repeat R]
//
// Starts its own test server. Prints one "key=value" line per measure and
// a ratio line; the target is ratio <= 1.5 (bench/README.md).
#include "OdbcTestClient.h"
#include "TdsTestServer.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int FirstRows = 15;
const char* const Sql = "select n, name, body from dbo.Big";

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Resident memory of this process in kB.
long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The plain loop: run, fetch 15 rows reading every column, stop.
double OdbcFirstRows(const std::string& cs) {
  odbctest::Connection c(cs);
  odbctest::Statement s(c);
  std::vector<char> buf(8192);
  const double t0 = Now();
  s.exec(Sql);
  for (int r = 0; r < FirstRows && s.fetch(); ++r)
    for (SQLUSMALLINT col = 1; col <= 3; ++col) {
      SQLLEN len = 0;
      SQLGetData(s.handle(), col, SQL_C_BINARY, buf.data(), SQLLEN(buf.size()), &len);
    }
  const double t = Now() - t0;
  SQLCancel(s.handle());
  return t;
}

std::unique_ptr<TDAConnection> Connect(const TdsTestServer& server) {
  auto c = std::make_unique<TDAConnection>();
  c->SetServer(QString::fromStdString(server.host()));
  c->SetPort(server.port());
  c->SetDatabase(QStringLiteral("master"));
  c->SetUsername(QString::fromStdString(server.user()));
  c->SetPassword(QString::fromStdString(server.password()));
  c->Open();
  return c;
}

// The window's way: the table's key from the catalog (when withKey), the
// query opened and its first block read into the model.
double ModelFirstRows(const TdsTestServer& server, int blockSize, bool withKey, long* rssAfterKb = nullptr,
                      long* rssEndKb = nullptr, int* rowsAtEnd = nullptr) {
  auto c = Connect(server);
  const double t0 = Now();
  if (withKey) {
    auto dictionary = TDBObjectFactory::CreateDictionary(c.get());
    const TUpdateTarget target = FindUpdateTarget(QString::fromLatin1(Sql), *dictionary);
    if (!target.Editable()) std::fprintf(stderr, "grid_open_bench: not editable: %s\n", qPrintable(target.Reason));
  }
  auto query = std::make_unique<TDAQuery>(c.get());
  query->SetParamCheck(false);
  query->SetSQL(QString::fromLatin1(Sql));
  query->Open();
  TQueryResultModel model;
  model.SetBlockSize(blockSize);
  model.SetQuery(std::move(query));
  const double t = Now() - t0;
  if (rssAfterKb) *rssAfterKb = RssKb();
  if (rssEndKb) {
    while (model.canFetchMore()) model.fetchMore();
    *rssEndKb = RssKb();
    if (rowsAtEnd) *rowsAtEnd = model.rowCount();
  }
  model.Clear();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  long rows = 1000000;
  int repeat = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  try {
    TdsTestServer server;
    const std::string cs = server.odbcConnectionString();
    {
      odbctest::Connection c(cs);
      odbctest::Statement s(c);
      s.run("CREATE TABLE dbo.Digits (d int)");
      s.run("INSERT INTO dbo.Digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)");
      s.run("CREATE TABLE dbo.Big (n int PRIMARY KEY, name varchar(20), body varbinary(max))");
      s.run(
          "INSERT INTO dbo.Big SELECT a.d + 10*b.d + 100*c.d + 1000*e.d + 10000*f.d + 100000*g.d, 'row', 0x0102 "
          "FROM dbo.Digits a CROSS JOIN dbo.Digits b CROSS JOIN dbo.Digits c CROSS JOIN dbo.Digits e "
          "CROSS JOIN dbo.Digits f CROSS JOIN dbo.Digits g WHERE a.d + 10*b.d + 100*c.d + 1000*e.d + 10000*f.d + "
          "100000*g.d < " +
          std::to_string(rows));
    }
    // Warm both paths once (driver, server caches), then alternate.
    OdbcFirstRows(cs);
    ModelFirstRows(server, FirstRows, true);
    std::vector<double> odbc, model15, window, modelDefault;
    for (int r = 0; r < repeat; ++r) {
      odbc.push_back(OdbcFirstRows(cs));
      model15.push_back(ModelFirstRows(server, FirstRows, false));
      window.push_back(ModelFirstRows(server, FirstRows, true));
      modelDefault.push_back(ModelFirstRows(server, TQueryResultModel::DefaultBlockSize, true));
    }
    const long rssBefore = RssKb();
    long rssOpen = 0;
    long rssEnd = 0;
    int rowsAtEnd = 0;
    ModelFirstRows(server, TQueryResultModel::DefaultBlockSize, true, &rssOpen, &rssEnd, &rowsAtEnd);
    const double o = Median(odbc);
    std::printf("table_rows=%ld\n", rows);
    std::printf("odbc_first15_ms=%.2f\n", o * 1000);
    std::printf("model_first15_ms=%.2f\n", Median(model15) * 1000);
    std::printf("window_first15_ms=%.2f (with the key lookup)\n", Median(window) * 1000);
    std::printf("window_first_block_ms=%.2f (block of %d)\n", Median(modelDefault) * 1000,
                TQueryResultModel::DefaultBlockSize);
    std::printf("ratio_model_to_odbc=%.2f\n", Median(model15) / o);
    std::printf("ratio_window_to_odbc=%.2f (target <= 1.5)\n", Median(window) / o);
    std::printf("rss_open_delta_kb=%ld\n", rssOpen - rssBefore);
    std::printf("rss_end_delta_kb=%ld (after scrolling to row %d)\n", rssEnd - rssBefore, rowsAtEnd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "grid_open_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
