// A LOB file is complete or not there: the bytes go to a temporary file that
// replaces the target only when it is whole. A write that fails (a full disk)
// leaving an older file intact and no temporary file behind is checked for
// every file sink alike in test_LobStreamContract.

#include "transfer/ULobFileWriter.h"

#include "base/UException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(LobFileWriter, CommitReplacesTheTargetWithTheExactBytes) {
  QTemporaryDir dir;
  const QString target = dir.filePath("out.bin");
  WriteAll(target, "an older and longer content");
  QByteArray data;
  for (int i = 0; i < 3 * 256; ++i) data.append(char(i));
  TLobFileWriter writer;
  writer.Begin(dir.path());
  writer.Write(data.constData(), 100);
  EXPECT_EQ(ReadAll(target), QByteArray("an older and longer content"));  // not touched before Commit
  writer.Write(data.constData() + 100, data.size() - 100);
  writer.Commit(target);
  EXPECT_EQ(ReadAll(target), data);
  EXPECT_EQ(Entries(dir.path()), QStringList({"out.bin"}));
}

TEST(LobFileWriter, NewFileGetsTheUsualPermissions) {
  QTemporaryDir dir;
  const mode_t old = ::umask(022);
  TLobFileWriter writer;
  writer.Begin(dir.path());
  writer.Commit(dir.filePath("new.bin"));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("new.bin")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(LobFileWriter, ReplacedFileKeepsItsPermissions) {
  QTemporaryDir dir;
  const QString target = dir.filePath("private.bin");
  WriteAll(target, "old");
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  TLobFileWriter writer;
  writer.Begin(dir.path());
  writer.Write("new", 3);
  writer.Commit(target);
  EXPECT_EQ(ReadAll(target), QByteArray("new"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Where the file system has unnamed files the bytes are never seen in the
// folder before Commit; elsewhere they sit under a hidden name. Either way
// nothing is left once the writer gives up, and a replaced file is whole.
TEST(LobFileWriter, TemporaryFileIsHiddenAndLeavesNothingBehind) {
  const struct {
    const char* Label;
    bool Unnamed, LinkByDescriptor;
  } ways[] = {{"unnamed file linked by descriptor", true, true},
              {"unnamed file linked through /proc", true, false},
              {"named temporary file", false, false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Label);
    const bool unnamed = way.Unnamed;
    QTemporaryDir dir;
    WriteAll(dir.filePath("kept.bin"), "old");
    {
      TLobFileWriter writer;
      writer.SetUseUnnamedFiles(unnamed);
      writer.SetLinkByDescriptor(way.LinkByDescriptor);
      writer.Begin(dir.path());
      writer.Write("partial", 7);
      if (unnamed) {
        EXPECT_TRUE(writer.TemporaryFileName().isEmpty());
        EXPECT_EQ(Entries(dir.path()), QStringList({"kept.bin"}));
      } else {
        EXPECT_TRUE(QFile::exists(writer.TemporaryFileName()));
        EXPECT_TRUE(QFileInfo(writer.TemporaryFileName()).fileName().startsWith('.'));
      }
    }
    EXPECT_EQ(Entries(dir.path()), QStringList({"kept.bin"}));
    TLobFileWriter writer;
    writer.SetUseUnnamedFiles(unnamed);
    writer.SetLinkByDescriptor(way.LinkByDescriptor);
    writer.Begin(dir.path());
    writer.Write("whole", 5);
    writer.Commit(dir.filePath("kept.bin"));
    writer.Begin(dir.path());
    writer.Write("new", 3);
    writer.Commit(dir.filePath("new.bin"));
    EXPECT_EQ(ReadAll(dir.filePath("kept.bin")), QByteArray("whole"));
    EXPECT_EQ(ReadAll(dir.filePath("new.bin")), QByteArray("new"));
    EXPECT_EQ(Entries(dir.path()), QStringList({"kept.bin", "new.bin"}));
  }
}

// Within a run a file of the run is never replaced, while files that were
// there before are, even when they were written just before the run began
// (within the same tick of the file system's time stamps). Each step writes
// its own text to a target; the table says which text each file ends with.
TEST(LobFileWriter, RunReplacesOlderFilesButNotItsOwn) {
  enum TStep { Old, StartRun, EndRun, Write };
  struct Step {
    TStep Kind;
    const char* File;
    const char* Text;
    bool Refused;
  };
  const struct {
    const char* Label;
    std::vector<Step> Steps;
    std::vector<std::pair<const char*, const char*>> Result;
  } cases[] = {
      {"without a run every commit replaces", {{Write, "a", "1", false}, {Write, "a", "2", false}}, {{"a", "2"}}},
      {"file of the run is kept",
       {{StartRun, "", "", false}, {Write, "a", "1", false}, {Write, "b", "2", false}, {Write, "a", "3", true}},
       {{"a", "1"}, {"b", "2"}}},
      {"file made just before the run is replaced once",
       {{Old, "a", "old", false}, {StartRun, "", "", false}, {Write, "a", "1", false}, {Write, "a", "2", true}},
       {{"a", "1"}}},
      {"a new run replaces the files of the last one",
       {{StartRun, "", "", false},
        {Write, "a", "1", false},
        {StartRun, "", "", false},
        {Write, "a", "2", false},
        {Write, "a", "3", true}},
       {{"a", "2"}}},
      {"after the run files are replaced again",
       {{StartRun, "", "", false}, {Write, "a", "1", false}, {EndRun, "", "", false}, {Write, "a", "2", false}},
       {{"a", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    QTemporaryDir dir;
    TLobFileWriter writer;
    for (const Step& step : c.Steps) {
      const QString target = dir.filePath(QString::fromUtf8(step.File));
      switch (step.Kind) {
        case Old: WriteAll(target, step.Text); break;
        case StartRun: writer.StartRun(); break;
        case EndRun: writer.EndRun(); break;
        case Write:
          writer.Begin(dir.path());
          writer.Write(step.Text, qint64(std::strlen(step.Text)));
          if (step.Refused) {
            try {
              writer.Commit(target);
              ADD_FAILURE() << "replaced " << step.File << " with " << step.Text;
            } catch (const ETargetWrittenInRun& e) {
              EXPECT_EQ(e.Target(), target);
            }
            EXPECT_FALSE(writer.Active());
          } else {
            writer.Commit(target);
          }
          break;
      }
    }
    QStringList names;
    for (const auto& [file, text] : c.Result) {
      names << QString::fromUtf8(file);
      EXPECT_EQ(ReadAll(dir.filePath(QString::fromUtf8(file))), QByteArray(text)) << file;
    }
    EXPECT_EQ(Entries(dir.path()), names);  // no temporary file left
  }
}

TEST(LobFileWriter, BeginInAMissingFolderFails) {
  QTemporaryDir dir;
  TLobFileWriter writer;
  EXPECT_THROW(writer.Begin(dir.filePath("missing")), EInOutError);
}

}  // namespace
