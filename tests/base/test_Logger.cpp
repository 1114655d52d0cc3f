#include "base/UException.h"
#include "base/ULogger.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QRegularExpression LinePattern(QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3}\] (.*)\r$)"));

QStringList ReadLines(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Collects what it is given, to observe dispatch.
class TRecordingAppender : public TLogAppender {
public:
  void Append(const QString& text) override { Texts.append(text); }
  QStringList Texts;
};

}  // namespace

TEST(LogLevelTag, TagsEndWithTabAndUnknownLevelsAreDebug) {
  const struct {
    int Level;
    const char* Tag;
  } cases[] = {{0, "[debug]\t"}, {1, "[info]\t"},  {2, "[warn]\t"},   {3, "[error]\t"},
               {4, "[fatal]\t"}, {5, "[debug]\t"}, {-1, "[debug]\t"}, {255, "[debug]\t"}};
  for (const auto& c : cases) EXPECT_EQ(LogLevelTag(c.Level), QString::fromLatin1(c.Tag)) << c.Level;
}

TEST(AppendLogLine, WritesTimestampedCrLfLinesAndKeepsEarlierOnes) {
  QTemporaryDir dir;
  const QString file = dir.filePath("run.log");
  AppendLogLine(file, QStringLiteral("[error]\tConnection lost"));
  AppendLogLine(file, QStringLiteral("second ü"));
  const QStringList lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2);
  auto m = LinePattern.match(lines[0]);
  ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
  EXPECT_EQ(m.captured(1), QStringLiteral("[error]\tConnection lost"));
  m = LinePattern.match(lines[1]);
  ASSERT_TRUE(m.hasMatch());
  EXPECT_EQ(m.captured(1), QStringLiteral("second ü"));
}

TEST(AppendLogLine, EmptyFileNameDoesNothing) {
  EXPECT_NO_THROW(AppendLogLine(QString(), QStringLiteral("x")));
  TFileLogAppender appender{QString()};
  EXPECT_NO_THROW(appender.Append(QStringLiteral("x")));
}

TEST(AppendLogLine, UnopenableFileRaisesIoErrorNamingThePath) {
  QTemporaryDir dir;
  const QString file = dir.filePath("missing-folder/run.log");
  try {
    AppendLogLine(file, QStringLiteral("x"));
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(file)) << e.what();
  }
}

TEST(AppendLogLine, ProcessesSharingOneFileNeverInterleaveLines) {
  QTemporaryDir dir;
  const QString file = dir.filePath("shared.log");
  const QString payload = QString(3000, QLatin1Char('x'));  // longer than one pipe-sized write
  constexpr int Writers = 3, LinesEach = 200;
  pid_t children[Writers];
  for (int w = 0; w < Writers; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      for (int i = 0; i < LinesEach; ++i) AppendLogLine(file, QStringLiteral("w%1 %2 ").arg(w).arg(i) + payload);
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const QStringList lines = ReadLines(file);
  ASSERT_EQ(lines.size(), Writers * LinesEach);
  for (const QString& line : lines) {
    const auto m = LinePattern.match(line);
    ASSERT_TRUE(m.hasMatch());
    ASSERT_TRUE(m.captured(1).endsWith(payload));
  }
}

TEST(Logger, AppendersTakeMessagesFromTheirThresholdUp) {
  QTemporaryDir dir;
  TLogger logger;
  TFileLogAppender cmdline(dir.filePath("cmdline.log"));
  cmdline.SetInfoLevel();
  TFileLogAppender exceptions(dir.filePath("exception.log"));
  exceptions.SetErrorLevel();
  TRecordingAppender memory;  // threshold debug until set
  logger.AddAppender(&cmdline);
  logger.AddAppender(&exceptions);
  logger.AddAppender(&memory);

  logger.Debug(QStringLiteral("d"));
  logger.Info(QStringLiteral("i"));
  logger.Warn(QStringLiteral("w"));
  logger.Error(QStringLiteral("e"));
  logger.Fatal(QStringLiteral("f"));

  EXPECT_EQ(memory.Texts, (QStringList{"[debug]\td", "[info]\ti", "[warn]\tw", "[error]\te", "[fatal]\tf"}));
  EXPECT_EQ(ReadLines(dir.filePath("cmdline.log")).size(), 4);
  const QStringList errors = ReadLines(dir.filePath("exception.log"));
  ASSERT_EQ(errors.size(), 2);
  EXPECT_EQ(LinePattern.match(errors[0]).captured(1), QStringLiteral("[error]\te"));

  logger.RemoveAppender(&memory);
  logger.Info(QStringLiteral("after"));
  EXPECT_EQ(memory.Texts.size(), 5);
}

TEST(Logger, AppenderAddedDuringDispatchMissesThatMessage) {
  TLogger logger;
  TRecordingAppender late;
  struct TAdder : TLogAppender {
    TLogger* Logger = nullptr;
    TLogAppender* Other = nullptr;
    void Append(const QString&) override {
      if (Other) Logger->AddAppender(Other);
      Other = nullptr;
    }
  } adder;
  adder.Logger = &logger;
  adder.Other = &late;
  logger.AddAppender(&adder);
  logger.Info(QStringLiteral("first"));
  EXPECT_TRUE(late.Texts.isEmpty());
  logger.Info(QStringLiteral("second"));
  EXPECT_EQ(late.Texts, QStringList{"[info]\tsecond"});
}

TEST(Logger, FileErrorReachesTheCaller) {
  QTemporaryDir dir;
  TLogger logger;
  TFileLogAppender broken(dir.filePath("no/such/dir.log"));
  logger.AddAppender(&broken);
  EXPECT_THROW(logger.Error(QStringLiteral("x")), EInOutError);
}

TEST(Log, RegistryIsCaseInsensitiveAndGlobalCarriesTheDebugLog) {
  EXPECT_EQ(TLog::GetLogger(QStringLiteral("global")), TLog::GetGlobalLogger());
  EXPECT_EQ(TLog::GetLogger(QStringLiteral("CMDLINE")), TLog::GetLogger(QStringLiteral("cmdline")));
  EXPECT_NE(TLog::GetLogger(QStringLiteral("cmdline")), TLog::GetGlobalLogger());

  TMemoryLogAppender* debugLog = TDebugHelper::GetMemoryLog();
  EXPECT_TRUE(TLog::GetGlobalLogger()->HasAppender(debugLog));
  EXPECT_EQ(debugLog->Level, llDebug);
  EXPECT_EQ(debugLog->GetMaxSize(), 524288);

  TLog::GetGlobalLogger()->Debug(QStringLiteral("marker-42"));
  EXPECT_TRUE(TDebugHelper::GetLogText().contains(QStringLiteral("\t[debug]\tmarker-42\r\n")));
  TDebugHelper::ClearLog();
  EXPECT_TRUE(TDebugHelper::GetLogText().isEmpty());
}

class MemoryAppenderCap : public ::testing::Test {
protected:
  TMemoryLogAppender Appender;
};

TEST_F(MemoryAppenderCap, CutsToCapWithSixDotsOnThe1001stAppend) {
  Appender.SetMaxSize(1024);
  for (int i = 0; i < 1000; ++i) Appender.Append(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')));
  EXPECT_EQ(Appender.GetLines().size(), 1000);
  EXPECT_GT(Appender.GetText().size(), 1024);

  Appender.Append(QStringLiteral("m1000"));
  const QString text = Appender.GetText();
  EXPECT_EQ(text.size(), 1024);
  EXPECT_TRUE(text.startsWith(QStringLiteral("......")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\tm1000\r\n")));
  EXPECT_LT(Appender.GetLines().size(), 1000);

  // The next check is 1001 appends later; until then the text grows.
  for (int i = 0; i < 1000; ++i) Appender.Append(QStringLiteral("n"));
  EXPECT_GT(Appender.GetText().size(), 1024);
  Appender.Append(QStringLiteral("last"));
  EXPECT_EQ(Appender.GetText().size(), 1024);
  EXPECT_TRUE(Appender.GetText().startsWith(QStringLiteral("......")));
}

TEST_F(MemoryAppenderCap, NoCapKeepsEverythingAndClearEmpties) {
  for (int i = 0; i < 2500; ++i) Appender.Append(QStringLiteral("x"));
  EXPECT_EQ(Appender.GetLines().size(), 2500);
  const QString first = Appender.GetLines().first();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3}\tx$)")).match(first).hasMatch())
      << first.toStdString();
  Appender.Clear();
  EXPECT_TRUE(Appender.GetText().isEmpty());
}

// A test that points XDG_DATA_HOME elsewhere gets it back in TearDown.
class AppDataDir : public ::testing::Test {
protected:
  void TearDown() override { State.Restore(); }
  ProcessState State;
};

TEST_F(AppDataDir, CreatesTheFolderUnderXdgDataHomeWithTrailingSlash) {
  const QString base = qEnvironmentVariable("XDG_DATA_HOME");
  const QString dir = GetAppDataDir(QStringLiteral("ToolX"));
  EXPECT_EQ(dir, base + QStringLiteral("/ToolX/"));
  EXPECT_TRUE(QFileInfo(dir).isDir());
  EXPECT_EQ(GetExceptionLogFile(QStringLiteral("ToolX")), base + QStringLiteral("/ToolX/exception.log"));
}

TEST_F(AppDataDir, FolderThatCannotBeCreatedFailsWithItsPath) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  State.SetEnv("XDG_DATA_HOME", dir.filePath("file").toUtf8());
  try {
    GetAppDataDir(QStringLiteral("Corvalen"));
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot create \"%1/Corvalen\"").arg(dir.filePath("file")));
  }
}
