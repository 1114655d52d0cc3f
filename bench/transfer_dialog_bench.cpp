// An export started from the export dialog (its run on a worker thread with a
// session of its own, progress queued to the window) beside the same task run
// the headless way (the command line's executor and log output on this
// thread, on a connection opened for it).
//
//   transfer_dialog_bench [--rows N] [--size BYTES] [--repeat R]
//
// Starts its own test server. Prints one "key=value" line per measure and a
// ratio line (dialog seconds / headless seconds, the fastest of R runs each,
// logon included on both sides); the target is ratio <= 1.10 (bench/README.md).
#include "TdsTestServer.h"
#include "OdbcTestClient.h"
#include "db/UDAConnection.h"
#include "db/UDBObjectFactory.h"
#include "session/ULobExportSession.h"
#include "tasks/USessionExecutor.h"
#include "tasks/USessionObjectFactory.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/UConvertStatus.h"
#include "workspace/ULobExportForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void SetLogon(TDAConnection& c, const TdsTestServer& server) {
  c.SetServer(QString::fromStdString(server.host()));
  c.SetPort(server.port());
  c.SetDatabase(QStringLiteral("master"));
  c.SetUsername(QString::fromStdString(server.user()));
  c.SetPassword(QString::fromStdString(server.password()));
}

// Empties the folder the runs export into.
void Clear(const QString& folder) {
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
}

int Files(const QString& folder) { return int(QDir(folder).entryList(QDir::Files).size()); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  long rows = 20000;
  long size = 4096;
  int repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(1L, std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--size") == 0) size = std::max(1L, std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  try {
    TdsTestServer server;
    {
      odbctest::Connection c(server.odbcConnectionString());
      odbctest::Statement s(c);
      s.run("CREATE TABLE dbo.Digits (d int)");
      s.run("INSERT INTO dbo.Digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)");
      s.run("CREATE TABLE dbo.Docs (n int PRIMARY KEY, body varbinary(max))");
      s.run(
          "INSERT INTO dbo.Docs SELECT a.d + 10*b.d + 100*c.d + 1000*e.d + 10000*f.d + 100000*g.d, "
          "CAST(REPLICATE('x', " +
          std::to_string(size) +
          ") AS varbinary(max)) "
          "FROM dbo.Digits a CROSS JOIN dbo.Digits b CROSS JOIN dbo.Digits c CROSS JOIN dbo.Digits e "
          "CROSS JOIN dbo.Digits f CROSS JOIN dbo.Digits g WHERE a.d + 10*b.d + 100*c.d + 1000*e.d + "
          "10000*f.d + 100000*g.d < " +
          std::to_string(rows));
    }
    QTemporaryDir scratch;
    const QString out = scratch.filePath(QStringLiteral("out"));
    const QString taskFile = scratch.filePath(QStringLiteral("docs.elt"));

    // The program's connection, as the workspace holds it after its logon.
    TDBObjectFactory factory(QStringLiteral("Sql Server"));
    SetLogon(*factory.GetConnection(), server);
    factory.GetConnection()->Open();

    TLobExportForm dialog(factory, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
    dialog.deSaveTo->setText(out);
    dialog.show();
    dialog.FillSession();
    dialog.Session()->SaveToFile(taskFile);

    const auto dialogRun = [&] {
      Clear(out);
      const double t0 = Now();
      dialog.btnExport->click();
      while (dialog.IsRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      return Now() - t0;
    };
    const auto headlessRun = [&] {
      Clear(out);
      const double t0 = Now();
      TDBObjectFactory own(QStringLiteral("Sql Server"));
      SetLogon(*own.GetConnection(), server);
      own.GetConnection()->Open();
      TMirelleSessionObjectFactory sessions(&own);
      auto task = sessions.CreateSession(taskFile);
      auto executor = sessions.CreateExecutor(taskFile);
      auto output = sessions.CreateOutputer(taskFile, QString());
      executor->SetSession(task.get());
      executor->SetOutputer(output.get());
      executor->Execute();
      return Now() - t0;
    };
    // Warm both paths once, then alternate.
    dialogRun();
    headlessRun();
    double dialogBest = 1e9, headlessBest = 1e9;
    int dialogFiles = 0, headlessFiles = 0;
    for (int r = 0; r < repeat; ++r) {
      dialogBest = std::min(dialogBest, dialogRun());
      dialogFiles = Files(out);
      headlessBest = std::min(headlessBest, headlessRun());
      headlessFiles = Files(out);
    }
    std::printf("rows=%ld\nvalue_bytes=%ld\n", rows, size);
    std::printf("headless_s=%.3f\nheadless_files=%d\n", headlessBest, headlessFiles);
    std::printf("dialog_s=%.3f\ndialog_files=%d\n", dialogBest, dialogFiles);
    const double ratio = dialogBest / headlessBest;
    const bool ok = ratio <= 1.10 && dialogFiles == rows && headlessFiles == rows;
    std::printf("ratio=%.3f (dialog / headless; target <= 1.10) %s\n", ratio, ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer_dialog_bench: %s\n", e.what());
    return 1;
  }
}
