/*
 * Implements the file and in-memory ends of the LOB chunk streams. The file sink writes through a
 * save file that is committed at Finish. The file source reads a plain file and can rewind it.
 * Each file failure becomes an EInOutError carrying the file name and the device's error text.
 */
#include "db/ULobStream.h"

#include <cstring>

TFileLobSink::TFileLobSink(const QString& fileName) : FFile(fileName) {
  if (!FFile.open(QIODevice::WriteOnly))
    throw EInOutError(QStringLiteral("Can not create file %1: %2").arg(fileName, FFile.errorString()));
}

bool WriteAll(QIODevice& device, const char* data, qint64 size) {
  while (size > 0) {
    const qint64 n = device.write(data, size);
    // A write that takes zero or fewer bytes ends the loop as a failure, so a device that stops
    // accepting cannot loop forever; size 0 returns true at once.
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void TFileLobSink::Write(const char* data, qint64 size) {
  if (!WriteAll(FFile, data, size))
    throw EInOutError(QStringLiteral("Can not write file %1: %2").arg(FFile.fileName(), FFile.errorString()));
  // Counted only once the whole chunk has been written.
  FWritten += size;
}

void TFileLobSink::Finish() {
  // commit gives the temporary file the target's name; a QSaveFile destroyed without it discards
  // what was written.
  if (!FFile.commit())
    throw EInOutError(QStringLiteral("Can not write file %1: %2").arg(FFile.fileName(), FFile.errorString()));
}

TFileLobSource::TFileLobSource(const QString& fileName) : FFile(fileName) {
  if (!FFile.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Can not open file %1: %2").arg(fileName, FFile.errorString()));
}

qint64 TFileLobSource::Size() const { return FFile.size(); }

qint64 TFileLobSource::Read(char* buffer, qint64 maxSize) {
  const qint64 n = FFile.read(buffer, maxSize);
  if (n < 0) throw EInOutError(QStringLiteral("Can not read file %1: %2").arg(FFile.fileName(), FFile.errorString()));
  return n;
}

void TFileLobSource::Rewind() {
  if (!FFile.seek(0))
    throw EInOutError(QStringLiteral("Can not read file %1: %2").arg(FFile.fileName(), FFile.errorString()));
}

qint64 TByteArrayLobSource::Read(char* buffer, qint64 maxSize) {
  // Clamps to what remains: 10 bytes at position 8 with maxSize 4 reads 2. At the end, or with
  // maxSize 0, n is 0 and nothing is copied.
  const qint64 n = qMin(maxSize, FData.size() - FPos);
  if (n <= 0) return 0;
  std::memcpy(buffer, FData.constData() + FPos, size_t(n));
  FPos += n;
  return n;
}
