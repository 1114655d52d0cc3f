/*
 * Checks the behaviour TLobConverter gives every converter, through TRowsConverter, which numbers
 * records like the exporter: the data query works on the connection given to the constructor or on
 * one set later, serials start at 1 and stop at the total, and SaveRecentSession writes the task
 * only for an interactive run with a session. RecentSessionTest removes the recent-session file
 * and attaches a memory appender to the global logger in SetUp and detaches it in TearDown. After
 * an interactive save the session refers to the written file and two debug lines hold its
 * description and full text.
 */
#include "transfer/ULobConverter.h"

#include "base/UException.h"
#include "base/ULogger.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "session/ULobExportSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <vector>

namespace {

// Numbers its records the way the exporter and merger do: RecNo from 0 in
// Prepare, one more in Next; the serial is RecNo + 1.
class TRowsConverter : public TLobConverter {
public:
  using TLobConverter::TLobConverter;
  int Rows = 0;
  std::int32_t Estimate = 0;
  std::vector<int> Serials;

  // Opens the protected SaveRecentSession to the tests.
  void CallSaveRecentSession() { SaveRecentSession(); }

protected:
  // Resetting RecNo and Serials lets one converter run twice, as the serial test does with two
  // estimates.
  void Prepare() override {
    RecNo = 0;
    Serials.clear();
  }
  bool HasNext() override { return RecNo < Rows; }
  void Next() override { ++RecNo; }
  // GetRecordNo is the base implementation; with RecNo starting at 0 the first serial is 1.
  void ConvertOneRecord() override { Serials.push_back(GetRecordNo()); }
  void CalcTotal() override { Status()->Total = Estimate; }
};

TEST(LobConverter, QueryWorksOnTheGivenConnection) {
  TDAConnection connection;
  TRowsConverter converter(&connection);
  ASSERT_NE(converter.DataQuery(), nullptr);
  EXPECT_EQ(converter.DataQuery()->Connection(), &connection);
  EXPECT_EQ(converter.Session(), nullptr);
}

TEST(LobConverter, WithoutConnectionTheQueryWaitsForOne) {
  TRowsConverter converter;
  ASSERT_NE(converter.DataQuery(), nullptr);
  EXPECT_EQ(converter.DataQuery()->Connection(), nullptr);
  TDAConnection connection;
  converter.DataQuery()->SetConnection(&connection);
  EXPECT_EQ(converter.DataQuery()->Connection(), &connection);
}

// Estimate 2 over 5 rows gives serials 1 and 2; estimate -1 gives all five, and the error-free run
// sets Total to 5.
TEST(LobConverter, SerialsAreOneBasedAndBoundByTheTotal) {
  TDAConnection connection;
  TRowsConverter converter(&connection);
  converter.Rows = 5;
  converter.Estimate = 2;
  converter.Convert();
  EXPECT_EQ(converter.Serials, std::vector<int>({1, 2}));
  converter.Estimate = -1;
  converter.Convert();
  EXPECT_EQ(converter.Serials, std::vector<int>({1, 2, 3, 4, 5}));
  EXPECT_EQ(converter.Status()->Total, 5);
}

class RecentSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Removes a file left by an earlier test, so the exists checks reflect this test only.
    RecentFile = TLobConverter::RecentSessionFileName(QStringLiteral("elt"));
    QFile::remove(RecentFile);
    Session.Schema = QStringLiteral("dbo");
    Session.Table = QStringLiteral("Docs");
    Session.LobField = QStringLiteral("Content");
    Session.UnloadFolder = QStringLiteral("/tmp/out");
    Converter.SetSession(&Session);
    TLog::GetGlobalLogger()->AddAppender(&Log);
  }
  void TearDown() override { TLog::GetGlobalLogger()->RemoveAppender(&Log); }

  QString RecentFile;
  TDAConnection Connection;
  TRowsConverter Converter{&Connection};
  TLobExportSession Session;
  TMemoryLogAppender Log;
};

TEST_F(RecentSessionTest, InteractiveRunKeepsTheTaskAsRecentFile) {
  Converter.SetInteractive(true);
  const QString description = Session.GetDescription();
  Converter.CallSaveRecentSession();
  // The recent file lives in the application's folder under the XDG data folder of the
  // environment.
  EXPECT_EQ(RecentFile, QDir::fromNativeSeparators(qEnvironmentVariable("XDG_DATA_HOME")) + "/Corvalen/recent.elt");
  ASSERT_TRUE(QFile::exists(RecentFile));
  EXPECT_EQ(Session.FileName, RecentFile);  // the session now refers to the recent file
  TLobExportSession reloaded;
  reloaded.LoadFromFile(RecentFile);
  EXPECT_TRUE(reloaded.IsSame(Session));

  QFile file(RecentFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const QStringList lines = Log.GetLines();
  // Exactly two debug lines: the session description, then the whole text of the written file.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("[debug]\tSession Desc: ") + description)) << qPrintable(lines.at(0));
  EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("[debug]\t") + text)) << qPrintable(lines.at(1));
}

// Interactive is never set here, and the save leaves no file, no file name in the session and no
// log line.
TEST_F(RecentSessionTest, HeadlessRunWritesNoRecentTask) {
  Converter.CallSaveRecentSession();
  EXPECT_FALSE(QFile::exists(RecentFile));
  EXPECT_TRUE(Session.FileName.isEmpty());
  EXPECT_TRUE(Log.GetLines().isEmpty());
}

TEST_F(RecentSessionTest, NothingWithoutASession) {
  Converter.SetInteractive(true);
  Converter.SetSession(nullptr);
  Converter.CallSaveRecentSession();
  EXPECT_FALSE(QFile::exists(RecentFile));
}

}  // namespace
