#include "transfer/ULobFileWriter.h"

#include "base/UException.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary file's name: hidden, and marked as the program's own so that
// an import of the folder leaves it out.
constexpr char TemporaryPrefix[] = ".corvalen-";
constexpr char TemporarySuffix[] = ".part";

}  // namespace

TLobFileWriter::TLobFileWriter() = default;

TLobFileWriter::~TLobFileWriter() { Discard(); }

bool TLobFileWriter::IsTemporaryName(const QString& fileName) {
  static const QRegularExpression name(QStringLiteral("^") + QRegularExpression::escape(TemporaryPrefix) +
                                       QStringLiteral("[0-9a-z]+") + QRegularExpression::escape(TemporarySuffix) +
                                       QLatin1Char('$'));
  return name.match(fileName).hasMatch();
}

QString TLobFileWriter::TemporaryFileName() const { return FFd >= 0 ? QFile::decodeName(FTemporary) : QString(); }

void TLobFileWriter::Begin(const QString& folder) {
  Discard();
  if (folder != FFolder || FFolderPath.isEmpty()) {
    FFolder = folder;
    FFolderPrefix = QFile::encodeName(folder) + '/';
    FFolderPath = FFolderPrefix + TemporaryPrefix;
    FFolderTakesUnnamed = FUseUnnamedFiles && ProcFdLinks();
  }
  // An unnamed file is never seen in the folder and vanishes by itself when
  // the process dies half-way; linking it into place later costs one
  // directory update where a temporary name and a rename cost three. File
  // systems without unnamed files (network ones, FAT) get a hidden name.
  // Either way the kernel applies the umask to mode 0666, so the finished
  // file gets the permissions any new file gets without a chmod.
  if (FFolderTakesUnnamed) {
    // By path each time, like the link below: a folder moved away during
    // the run fails the files that follow instead of taking them along.
    const int fd = ::open(FFolderPrefix.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      Opened(fd);
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int error = errno;
      throw EInOutError(QStringLiteral("Cannot create file in \"%1\": %2").arg(folder, ErrnoText(error)));
    }
    FFolderTakesUnnamed = false;
  }
  const int fd = CreateNamedTemporary(-1);
  if (fd < 0) {
    const int error = errno;
    FTemporary.clear();
    throw EInOutError(QStringLiteral("Cannot create file in \"%1\": %2")
                          .arg(folder, error == EEXIST ? QStringLiteral("no free temporary name") : ErrnoText(error)));
  }
  Opened(fd);
}

void TLobFileWriter::Opened(int fd) {
  FFd = fd;
  FWritten = 0;
  if (FRunMark == TRunMark::Pending) MarkRunStart();
}

// A hidden name that a concurrent listing can tell from finished files:
// either a new file (unnamedFd < 0) or a name for the open unnamed file.
// Returns the new file's descriptor (or unnamedFd), -1 with errno set.
int TLobFileWriter::CreateNamedTemporary(int unnamedFd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    FTemporary = FFolderPath + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + TemporarySuffix;
    if (unnamedFd >= 0) {
      if (LinkUnnamed(unnamedFd, FTemporary.constData()) == 0) return unnamedFd;
    } else {
      const int fd = ::open(FTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) return fd;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  FTemporary.clear();
  return -1;
}

QByteArray TLobFileWriter::ProcFdPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

int TLobFileWriter::LinkUnnamed(int fd, const char* path) {
  // Kernels before 6.10 link a bare descriptor only for privileged callers
  // (ENOENT otherwise); the /proc path works for everyone, one walk dearer.
  if (FLinkByDescriptor) {
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  const int linked = ::linkat(AT_FDCWD, ProcFdPath(fd).constData(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
  if (linked == 0) FLinkByDescriptor = false;
  return linked;
}

// Older kernels link an unnamed file for an unprivileged caller only
// through /proc: without it the hidden name is the safe way.
bool TLobFileWriter::ProcFdLinks() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

void TLobFileWriter::StartRun() { FRunMark = TRunMark::Pending; }

void TLobFileWriter::EndRun() { FRunMark = TRunMark::None; }

namespace {

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

// The new temporary file's change time is the file system's "now": no file
// left before the run can be later. Touching the file until its change time
// moves on makes every file made afterwards later than that "now", even
// where time stamps are coarse and the earlier files share its tick.
void TLobFileWriter::MarkRunStart() {
  struct stat st {};
  if (::fstat(FFd, &st) != 0) return;  // tried again at the next Begin
  const timespec created = st.st_ctim;
  // Two seconds is the coarsest tick in use (FAT); a clock that does not
  // move in that time leaves files of the same tick replaceable.
  for (int waited = 0; waited < 2500; ++waited) {
    if (::futimens(FFd, nullptr) != 0 || ::fstat(FFd, &st) != 0) break;
    if (Later(st.st_ctim, created)) break;
    ::usleep(1000);
  }
  FRunStart = created;
  FRunMark = TRunMark::Set;
}

void TLobFileWriter::Write(const char* data, qint64 size) {
  if (FFd < 0) throw EInOutError(QStringLiteral("No file is open for writing"));
  // Straight from the caller's buffer into the file: no copy into a buffer
  // of ours. write() may take fewer bytes than asked (a file-size limit, a
  // signal): the rest is written again until it fails with a reason.
  while (size > 0) {
    const ssize_t n = ::write(FFd, data, size_t(size));
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw EInOutError(
          FTemporary.isEmpty()
              ? QStringLiteral("Cannot write a file in \"%1\": %2").arg(FFolder, ErrnoText(error))
              : QStringLiteral("Cannot write file \"%1\": %2").arg(TemporaryFileName(), ErrnoText(error)));
    }
    data += n;
    size -= n;
    FWritten += n;
  }
}

void TLobFileWriter::Commit(const QString& target) {
  if (FFd < 0) throw EInOutError(QStringLiteral("No file is open for writing"));
  const QByteArray targetPath = QFile::encodeName(target);
  if (FTemporary.isEmpty()) {
    // Most targets are new: the link refuses to replace anything, so it
    // puts the file in place without a look at the target first.
    const int linked = LinkUnnamed(FFd, targetPath.constData());
    if (linked == 0) {
      const int fd = FFd;
      FFd = -1;
      // Local file systems, the only ones with unnamed files, report write
      // errors at write(); should close() still report one, the file goes.
      if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(targetPath.constData());
        throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(target, ErrnoText(error)));
      }
      return;
    }
    const int error = errno;
    if (error != EEXIST) {
      Discard();
      throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(target, ErrnoText(error)));
    }
    // A file is replaced: the unnamed file gets a hidden name and goes the
    // way of named files below.
    if (CreateNamedTemporary(FFd) < 0) {
      const int linkError = errno;
      Discard();
      throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(target, ErrnoText(linkError)));
    }
  }
  auto fail = [&](const QString& what) {
    const int error = errno;
    ::unlink(FTemporary.constData());
    FTemporary.clear();
    throw EInOutError(what.arg(target, ErrnoText(error)));
  };
  // close() can report a late write error (network file systems).
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(QStringLiteral("Cannot write file \"%1\": %2"));
  // A rename that refuses to replace anything puts a new file in place
  // without a look at the target first, and the file keeps the permissions
  // it was created with.
  if (::renameat2(AT_FDCWD, FTemporary.constData(), AT_FDCWD, targetPath.constData(), RENAME_NOREPLACE) == 0) {
    FTemporary.clear();
    return;
  }
  // EEXIST: a file is replaced and keeps its permissions. EINVAL/ENOSYS:
  // the file system or kernel cannot refuse to replace; same way.
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) fail(QStringLiteral("Cannot create file \"%1\": %2"));
  struct stat existing {};
  const bool exists = ::stat(targetPath.constData(), &existing) == 0;
  if (exists && FRunMark == TRunMark::Set && Later(existing.st_ctim, FRunStart)) {
    ::unlink(FTemporary.constData());
    FTemporary.clear();
    throw ETargetWrittenInRun(target);
  }
  if (exists && S_ISREG(existing.st_mode) && ::chmod(FTemporary.constData(), existing.st_mode & 07777) != 0)
    fail(QStringLiteral("Cannot write file \"%1\": %2"));
  // rename() replaces the target in one step: readers see the old file or
  // the new one, never a mixture.
  if (std::rename(FTemporary.constData(), targetPath.constData()) != 0)
    fail(QStringLiteral("Cannot create file \"%1\": %2"));
  FTemporary.clear();
}

void TLobFileWriter::Discard() {
  if (FFd < 0) return;
  ::close(FFd);
  FFd = -1;
  if (!FTemporary.isEmpty()) ::unlink(FTemporary.constData());
  FTemporary.clear();
  FWritten = 0;
}

void TAppendingLobSink::Write(const char* data, qint64 size) {
  if (!WriteAll(FFile, data, size))
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(FFile.fileName(), FFile.errorString()));
  FWritten += size;
}
