// A LOB file is complete or not there: the bytes go to a temporary file that
// replaces the target only when it is whole. A write that fails (a full disk)
// leaving an older file intact and no temporary file behind is checked for
// every file sink alike in test_LobStreamContract.

#include "transfer/ULobFileWriter.h"

#include "base/UException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

TEST(LobFileWriter, DiscardedWriteLeavesNothingBehind) {
  QTemporaryDir dir;
  {
    TLobFileWriter writer;
    writer.Begin(dir.path());
    writer.Write("partial", 7);
    EXPECT_TRUE(QFile::exists(writer.TemporaryFileName()));
  }
  EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST(LobFileWriter, BeginInAMissingFolderFails) {
  QTemporaryDir dir;
  TLobFileWriter writer;
  EXPECT_THROW(writer.Begin(dir.filePath("missing")), EInOutError);
}

}  // namespace
