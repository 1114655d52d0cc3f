#include "transfer/ULobFileWriter.h"

#include "app/UException.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// The permissions a newly created file gets under the process's umask.
QFileDevice::Permissions DefaultNewFilePermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = 0666 & ~mask;
  QFileDevice::Permissions p;
  if (mode & S_IRUSR) p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
  if (mode & S_IWUSR) p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
  if (mode & S_IRGRP) p |= QFileDevice::ReadGroup;
  if (mode & S_IWGRP) p |= QFileDevice::WriteGroup;
  if (mode & S_IROTH) p |= QFileDevice::ReadOther;
  if (mode & S_IWOTH) p |= QFileDevice::WriteOther;
  return p;
}

}  // namespace

TLobFileWriter::TLobFileWriter() = default;

TLobFileWriter::~TLobFileWriter() { Discard(); }

QString TLobFileWriter::TemporaryFileName() const { return FFile ? FFile->fileName() : QString(); }

void TLobFileWriter::Begin(const QString& folder) {
  Discard();
  // A hidden name that no export produces ("." + name + "." + extension
  // with this suffix would need an extension ending in ".part" and six
  // random characters), so a concurrent listing of the folder can tell it
  // from finished files.
  auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.corvalen-XXXXXX.part"));
  file->setAutoRemove(true);
  if (!file->open())
    throw EInOutError(QStringLiteral("Cannot create file in \"%1\": %2").arg(folder, file->errorString()));
  FFile = std::move(file);
  FWritten = 0;
}

void TLobFileWriter::Write(const char* data, qint64 size) {
  if (!FFile) throw EInOutError(QStringLiteral("No file is open for writing"));
  if (size <= 0) return;
  if (FFile->write(data, size) != size)
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(FFile->fileName(), FFile->errorString()));
  FWritten += size;
}

void TLobFileWriter::Commit(const QString& target) {
  if (!FFile) throw EInOutError(QStringLiteral("No file is open for writing"));
  // Buffered bytes are written here; a full disk may show only now.
  if (!FFile->flush() || FFile->error() != QFileDevice::NoError) {
    const QString reason = FFile->errorString();
    Discard();
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(target, reason));
  }
  const QFileInfo existing(target);
  FFile->setPermissions(existing.exists() && existing.isFile() ? QFile::permissions(target)
                                                               : DefaultNewFilePermissions());
  const QString temporary = FFile->fileName();
  FFile->close();
  if (FFile->error() != QFileDevice::NoError) {
    const QString reason = FFile->errorString();
    Discard();
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(target, reason));
  }
  // rename() replaces the target in one step: readers see the old file or
  // the new one, never a mixture.
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    Discard();
    throw EInOutError(QStringLiteral("Cannot create file \"%1\": %2").arg(target, reason));
  }
  FFile->setAutoRemove(false);
  FFile.reset();
}

void TLobFileWriter::Discard() {
  if (!FFile) return;
  FFile->close();
  FFile->remove();
  FFile.reset();
  FWritten = 0;
}

void TAppendingLobSink::Write(const char* data, qint64 size) {
  if (size <= 0) return;
  if (FFile.write(data, size) != size)
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(FFile.fileName(), FFile.errorString()));
  FWritten += size;
}
