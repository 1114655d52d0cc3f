#pragma once
// A test server per test process and connections to it through the real
// ODBC driver (FreeTDS).

#include "TdsTestServer.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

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
    c->SetServer(QString::fromStdString(Server->host()));
    c->SetPort(Server->port());
    c->SetDatabase(database);
    c->SetUsername(QString::fromStdString(Server->user()));
    c->SetPassword(QString::fromStdString(Server->password()));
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
