/*
 * Holds an exclusive flock on a shared file for the object's lifetime. The constructor locks the
 * inode the path still names. ReadAll reads through the locked descriptor, and Replace writes a
 * temporary file beside the target and renames it over the path; errors throw EInOutError.
 */
#include "base/UFileWriteLock.h"

#include "base/UException.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may store fewer bytes than asked; an interrupted call is retried, and any
// other error returns false with errno set.
bool WriteAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

TFileWriteLock::TFileWriteLock(const QString& path, mode_t createMode) {
  // A symbolic link keeps pointing at the real file after a rewrite.
  const QFileInfo info(path);
  FPath = info.isSymLink() && !info.symLinkTarget().isEmpty() ? info.symLinkTarget() : path;
  const QByteArray native = QFile::encodeName(FPath);
  for (;;) {
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, createMode);
    if (fd < 0) throw EInOutError(QStringLiteral("Cannot open \"%1\": %2").arg(FPath, ErrnoText(errno)));
    int rc;
    // flock blocks until other holders let go; a signal interrupting the wait retries it.
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
    if (rc != 0) {
      const int error = errno;
      ::close(fd);
      throw EInOutError(QStringLiteral("Cannot lock \"%1\": %2").arg(FPath, ErrnoText(error)));
    }
    struct stat locked {
    }, current{};
    // Same device and inode means the path still names the locked file. If a Replace ran while
    // this one waited, the descriptor holds the old, unlinked inode, and the loop reopens the
    // path.
    if (::fstat(fd, &locked) == 0 && ::stat(native.constData(), &current) == 0 && locked.st_dev == current.st_dev &&
        locked.st_ino == current.st_ino) {
      FFd = fd;
      return;
    }
    // Another writer replaced the file while we waited: lock the new one.
    ::close(fd);
  }
}

TFileWriteLock::~TFileWriteLock() {
  if (FFd >= 0) ::close(FFd);
}

QByteArray TFileWriteLock::ReadAll() const {
  QByteArray data;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // pread takes an explicit offset, so reading always starts at byte zero whatever the
    // descriptor's position.
    const ssize_t n = ::pread(FFd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(QStringLiteral("Cannot read \"%1\": %2").arg(FPath, ErrnoText(errno)));
    }
    if (n == 0) break;
    data.append(buffer, n);
    offset += n;
  }
  return data;
}

void TFileWriteLock::Replace(const QByteArray& contents) {
  // The temporary file sits in the target's directory, so the rename stays within one file system.
  QByteArray temp = QFile::encodeName(FPath) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(FPath, ErrnoText(errno)));
  struct stat original {};
  bool ok = WriteAll(fd, contents);
  int error = ok ? 0 : errno;
  if (ok && ::fstat(FFd, &original) == 0) ::fchmod(fd, original.st_mode & 07777);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  // A close error counts only when nothing failed before, so the first errno is the one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.constData(), QFile::encodeName(FPath).constData()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.constData());
    throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(FPath, ErrnoText(error)));
  }
  // Make the rename itself durable.
  const QByteArray dir = QFile::encodeName(QFileInfo(FPath).absolutePath());
  const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}
