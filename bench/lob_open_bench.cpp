// Opening one large value in the field edit window's way: the query
// window's model and its data link read the value by the row's key, and the
// hex view shows it from the link. Prints the peak resident memory above the
// process's size before the open, beside the value's size. Our code keeps one
// copy; the driver keeps one in each session that has the row: here the
// window's reading session (the value is its current row) and the session
// that reads it by key, so 3 x the value is the worst case and 2 x the usual
// one (bench/README.md).
//
//   lob_open_bench [--mb N]
//
// Starts its own test server and writes the value with data-at-execution
// parameters, so the writer itself never holds it.
#include "OdbcTestClient.h"
#include "TdsTestServer.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryFieldDataLink.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Starts the peak (VmHWM) again from the present size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void InsertValue(const std::string& cs, long bytes) {
  odbctest::Connection c(cs);
  odbctest::Statement s(c);
  s.run("CREATE TABLE dbo.Doc (id int PRIMARY KEY, body varbinary(max))");
  s.prepare("INSERT INTO dbo.Doc (id, body) VALUES (1, ?)");
  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(bytes);
  odbctest::check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes, 0,
                                   reinterpret_cast<SQLPOINTER>(1), 0, &atExec),
                  SQL_HANDLE_STMT, s.handle(), "SQLBindParameter");
  SQLRETURN rc = SQLExecute(s.handle());
  std::vector<char> chunk(1 << 20);
  SQLPOINTER token = nullptr;
  while (rc == SQL_NEED_DATA && (rc = SQLParamData(s.handle(), &token)) == SQL_NEED_DATA) {
    for (long sent = 0; sent < bytes; sent += long(chunk.size())) {
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char((sent + long(i)) * 31 + 7);
      const long n = std::min<long>(long(chunk.size()), bytes - sent);
      odbctest::check(SQLPutData(s.handle(), chunk.data(), n), SQL_HANDLE_STMT, s.handle(), "SQLPutData");
    }
  }
  odbctest::check(rc, SQL_HANDLE_STMT, s.handle(), "SQLExecute");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  long mb = 300;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::atol(argv[i + 1]);
  const long bytes = mb * 1024 * 1024;
  try {
    TdsTestServer server;
    InsertValue(server.odbcConnectionString(), bytes);

    TDAConnection reading;
    reading.SetServer(QString::fromStdString(server.host()));
    reading.SetPort(server.port());
    reading.SetDatabase(QStringLiteral("master"));
    reading.SetUsername(QString::fromStdString(server.user()));
    reading.SetPassword(QString::fromStdString(server.password()));
    reading.Open();
    TDAConnection writing;
    writing.AssignSettings(reading);
    const QString sql = QStringLiteral("select id, body from dbo.Doc");
    auto dictionary = TDBObjectFactory::CreateDictionary(&reading);
    TUpdateTarget target = FindUpdateTarget(sql, *dictionary);

    ResetPeak();
    const long before = StatusKb("VmRSS:");
    auto query = std::make_unique<TDAQuery>(&reading);
    query->SetParamCheck(false);
    query->SetSQL(sql);
    query->Open();
    TQueryResultModel model;
    model.SetQuery(std::move(query));
    target.MapColumns(model.FieldNames());
    if (!target.Editable()) throw std::runtime_error(target.Reason.toStdString());
    QList<TFieldType> types;
    for (int c = 0; c < model.FieldCount(); ++c) types << model.FieldType(c);
    model.SetRowWriter(std::make_unique<TRowWriter>(&writing, target, types));
    TQueryFieldDataLink link(&model, 1, 0);
    const QByteArray value = link.Bytes();
    const long peak = StatusKb("VmHWM:") - before;
    bool exact = value.size() == bytes;
    for (long i = 0; exact && i < bytes; i += 4099) exact = value[i] == char(i * 31 + 7);
    std::printf("value_mb=%ld\n", mb);
    std::printf("value_read_exact=%s\n", exact ? "yes" : "NO");
    std::printf("peak_above_start_mb=%.1f (value %.1f MB: one copy ours, one per driver session holding the row)\n",
                peak / 1024.0, bytes / 1048576.0);
    std::printf("ratio_peak_to_value=%.2f\n", peak / 1024.0 / (bytes / 1048576.0));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lob_open_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
