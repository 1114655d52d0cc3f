#pragma once

#include "base/UException.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

// Chunk interfaces through which LOB values move between the database and
// files (or memory) without a whole-value copy in our code: the query writes
// each chunk it reads into a sink, and a parameter reads the chunks it sends
// from a source.

class TLobSink {
public:
  virtual ~TLobSink() = default;
  // Called with each chunk in order; size may be 0.
  virtual void Write(const char* data, qint64 size) = 0;
  // Called once after the last chunk (not after a failure).
  virtual void Finish() {}
};

class TLobSource {
public:
  virtual ~TLobSource() = default;
  // Total size in bytes, or -1 when not known in advance.
  virtual qint64 Size() const = 0;
  // Fills up to maxSize bytes; returns the number read, 0 at the end.
  virtual qint64 Read(char* buffer, qint64 maxSize) = 0;
  // Starts again from the first byte (a value may be sent twice when a
  // statement names its parameter twice).
  virtual void Rewind() = 0;
};

// Writes all of data to the device: a write may take fewer bytes than asked
// (a file-size limit), so the rest is written again until one fails, and
// the device's error then carries the system's reason. False on failure.
bool WriteAll(QIODevice& device, const char* data, qint64 size);

// Writes chunks to a file. The bytes go to a temporary file that takes the
// file's name at Finish: until then an older file of that name is whole,
// and a sink given up before (a failed read or write) leaves no partial
// file. Fails with EInOutError naming the file.
class TFileLobSink : public TLobSink {
public:
  explicit TFileLobSink(const QString& fileName);
  void Write(const char* data, qint64 size) override;
  void Finish() override;
  qint64 BytesWritten() const { return FWritten; }

private:
  QSaveFile FFile;
  qint64 FWritten = 0;
};

// Reads a file chunk by chunk. Fails with EInOutError naming the file.
class TFileLobSource : public TLobSource {
public:
  explicit TFileLobSource(const QString& fileName);
  qint64 Size() const override;
  qint64 Read(char* buffer, qint64 maxSize) override;
  void Rewind() override;

private:
  QFile FFile;
};

// In-memory sink and source for small values (editing a cell, tests).
class TByteArrayLobSink : public TLobSink {
public:
  void Write(const char* data, qint64 size) override { FData.append(data, size); }
  // Room for a value of known size, so growing never holds two copies.
  void Reserve(qint64 size) { FData.reserve(size); }
  const QByteArray& Data() const { return FData; }
  QByteArray TakeData() { return std::move(FData); }

private:
  QByteArray FData;
};

class TByteArrayLobSource : public TLobSource {
public:
  explicit TByteArrayLobSource(QByteArray data) : FData(std::move(data)) {}
  qint64 Size() const override { return FData.size(); }
  qint64 Read(char* buffer, qint64 maxSize) override;
  void Rewind() override { FPos = 0; }

private:
  QByteArray FData;
  qint64 FPos = 0;
};
