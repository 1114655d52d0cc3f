#pragma once
// A test server per test process and connections to it through the real
// ODBC driver (FreeTDS).

#include "TdsTestServer.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <memory>

// The connection's settings for the test server's database.
inline void PointAt(TDAConnection& c, const TdsTestServer& server, const QString& database = QStringLiteral("master")) {
  c.SetServer(QString::fromStdString(server.host()));
  c.SetPort(server.port());
  c.SetDatabase(database);
  c.SetUsername(QString::fromStdString(server.user()));
  c.SetPassword(QString::fromStdString(server.password()));
}

// dbo.Digits (0 to 9) and dbo.Many (0 to 9999): a result of many rows, and
// ten thousand squared of them for a statement that runs long.
inline void CreateDigitsAndMany(TDAConnection& c) {
  c.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Digits"));
  c.ExecSQL(QStringLiteral("CREATE TABLE dbo.Digits (d int)"));
  c.ExecSQL(QStringLiteral("INSERT INTO dbo.Digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)"));
  c.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS dbo.Many"));
  c.ExecSQL(QStringLiteral("CREATE TABLE dbo.Many (n int)"));
  c.ExecSQL(
      QStringLiteral("INSERT INTO dbo.Many SELECT a.d + 10*b.d + 100*c.d + 1000*e.d "
                     "FROM dbo.Digits a CROSS JOIN dbo.Digits b CROSS JOIN dbo.Digits c "
                     "CROSS JOIN dbo.Digits e"));
}

// Queued results (background jobs) need an application object; a test
// program without windows makes a core one.
inline void EnsureCoreApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

class LiveServerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!Server) Server = new TdsTestServer();
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  static std::unique_ptr<TDAConnection> NewConnection(const QString& database = QStringLiteral("master")) {
    auto c = std::make_unique<TDAConnection>();
    PointAt(*c, *Server, database);
    return c;
  }

  static std::unique_ptr<TDAConnection> Connect(const QString& database = QStringLiteral("master")) {
    auto c = NewConnection(database);
    c->Open();
    return c;
  }

  // First column of the first row as text.
  static QString Scalar(TDAConnection& c, const QString& sql) {
    TDAQuery q(&c);
    q.SetSQL(sql);
    q.Open();
    return q.Eof() ? QString() : q.AsString(0);
  }

  static inline TdsTestServer* Server = nullptr;
};
