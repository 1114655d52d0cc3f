// A LOB file is complete or not there: the bytes go to a temporary file that
// replaces the target only when it is whole; a write that fails (a full
// disk, simulated with a file-size limit) leaves an older file intact and no
// temporary file behind.

#include "transfer/ULobFileWriter.h"

#include "base/UException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The disk fills up in a child process whose file size is limited to 64 KiB:
// the write fails, the older file keeps its content and the temporary file
// is gone.
TEST(LobFileWriter, FullDiskKeepsTheOlderFileAndRemovesTheTemporary) {
  QTemporaryDir dir;
  const QString target = dir.filePath("big.bin");
  WriteAll(target, "old");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const QByteArray chunk(256 * 1024, 'z');
    TLobFileWriter writer;
    try {
      writer.Begin(dir.path());
      writer.Write(chunk.constData(), chunk.size());
      writer.Commit(target);
    } catch (const EInOutError&) {
      writer.Discard();
      ::_exit(0);  // the failure was reported
    }
    ::_exit(1);  // the write seemed to succeed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(target), QByteArray("old"));
  EXPECT_EQ(Entries(dir.path()), QStringList({"big.bin"}));
}

}  // namespace
