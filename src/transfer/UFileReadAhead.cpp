/*
 * Reads one requested file at a time, whole, on a single background thread. Request hands over a
 * path and Take collects the bytes. Both sides share FPath, FPending (asked for, not yet started),
 * FBusy (being read) and FData under FLock, and FChanged wakes each side when these change.
 * Request first waits for any read under way, then replaces the path and drops any bytes not
 * taken. The destructor sets FEnd and joins the thread, so a read under way finishes before
 * destruction completes.
 */
#include "transfer/UFileReadAhead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileReadAhead::TFileReadAhead(qint64 maxBytes) : FMaxBytes(maxBytes), FThread([this] { Run(); }) {}

TFileReadAhead::~TFileReadAhead() {
  {
    std::lock_guard lock(FLock);
    FEnd = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TFileReadAhead::Request(const QString& path) {
  {
    std::unique_lock lock(FLock);
    // One read at a time: the one under way ends first.
    FChanged.wait(lock, [&] { return !FBusy; });
    FPath = path;
    FData.reset();
    FPending = true;
  }
  FChanged.notify_all();
}

std::optional<QByteArray> TFileReadAhead::Take(const QString& path) {
  std::unique_lock lock(FLock);
  // Nothing is handed out for a path other than the last one requested, or when that file's result
  // was already taken: FPath was cleared, and no read is pending, busy or stored.
  if (FPath != path || (!FPending && !FBusy && !FData)) return std::nullopt;
  FChanged.wait(lock, [&] { return !FPending && !FBusy; });
  std::optional<QByteArray> data;
  data.swap(FData);
  FPath.clear();
  return data;
}

void TFileReadAhead::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [&] { return FEnd || FPending; });
    if (FEnd) return;
    const QString path = FPath;
    FPending = false;
    FBusy = true;
    // The mutex is released during the file I/O so it is not held while reading.
    lock.unlock();
    std::optional<QByteArray> data = ReadWhole(path);
    lock.lock();
    FData = std::move(data);
    FBusy = false;
    FChanged.notify_all();
  }
}

// Open, size, read, close: the fewest system calls for a small file.
std::optional<QByteArray> TFileReadAhead::ReadWhole(const QString& path) const {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<QByteArray> result;
  // Only a regular file no larger than FMaxBytes is read. With a limit of 1048576, a 2097152-byte
  // file yields nullopt and the caller reads it itself.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= FMaxBytes) {
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < st.st_size) {
      const ssize_t n = ::read(fd, data.data() + got, size_t(st.st_size - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    // A short read, such as from a file that shrank after fstat, yields nothing rather than a
    // partial array.
    if (got == st.st_size) result = std::move(data);
  }
  ::close(fd);
  return result;
}
