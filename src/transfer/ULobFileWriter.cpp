#include "transfer/ULobFileWriter.h"

#include "app/UException.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

TLobFileWriter::TLobFileWriter() = default;

TLobFileWriter::~TLobFileWriter() { Discard(); }

QString TLobFileWriter::TemporaryFileName() const { return FFile ? FFile->fileName() : QString(); }

void TLobFileWriter::Begin(const QString& folder) {
  Discard();
  // A hidden name that a concurrent listing can tell from finished files.
  // Created exclusively with the usual mode for new files (0666 less the
  // umask), so the finished file gets the permissions any new file gets.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = folder + QStringLiteral("/.corvalen-") +
                         QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
    auto file = std::make_unique<QFile>(name);
    if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      FFile = std::move(file);
      FWritten = 0;
      return;
    }
    if (!QFileInfo::exists(name))
      throw EInOutError(QStringLiteral("Cannot create file in \"%1\": %2").arg(folder, file->errorString()));
  }
  throw EInOutError(QStringLiteral("Cannot create file in \"%1\": no free temporary name").arg(folder));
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
  // A file that is replaced keeps its permissions.
  const QFileInfo existing(target);
  if (existing.exists() && existing.isFile()) FFile->setPermissions(QFile::permissions(target));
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
