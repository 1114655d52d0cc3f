#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Reads the next file of a run on a thread of its own while the current
// one goes to the database: one file at a time, read whole, up to a size
// limit. A file it cannot read whole (too large, missing, unreadable,
// changing) is simply not handed out: the caller reads it itself, in
// chunks, and that read reports why it fails.
class TFileReadAhead {
public:
  explicit TFileReadAhead(qint64 maxBytes);
  ~TFileReadAhead();
  TFileReadAhead(const TFileReadAhead&) = delete;
  TFileReadAhead& operator=(const TFileReadAhead&) = delete;

  // Starts reading path; a file requested before and not taken is dropped.
  void Request(const QString& path);
  // The content of path when it is the file last requested and it was read
  // whole; waits for that read to end.
  std::optional<QByteArray> Take(const QString& path);

  qint64 MaxBytes() const { return FMaxBytes; }

private:
  void Run();
  std::optional<QByteArray> ReadWhole(const QString& path) const;

  const qint64 FMaxBytes;
  std::mutex FLock;
  std::condition_variable FChanged;
  QString FPath;          // the file requested
  bool FPending = false;  // requested, not read yet
  bool FBusy = false;     // being read
  std::optional<QByteArray> FData;
  bool FEnd = false;
  std::thread FThread;
};
