#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Safe read-modify-write of a small file shared between processes:
//
//   TFileWriteLock lock(path);           // blocks until this process owns path
//   QByteArray old = lock.ReadAll();      // current contents (empty if new)
//   lock.Replace(newContents);            // temp file + fsync + rename
//
// The advisory lock is taken on the file itself (created empty when
// missing), so no lock files are left behind. Because Replace() swaps in a
// new inode, a waiter that locked the old inode notices and locks again;
// readers without a lock always see either the old or the new whole file.
class TFileWriteLock {
public:
  // createMode: permissions of a newly created file (before the umask).
  explicit TFileWriteLock(const QString& path, mode_t createMode = 0666);
  ~TFileWriteLock();
  TFileWriteLock(const TFileWriteLock&) = delete;
  TFileWriteLock& operator=(const TFileWriteLock&) = delete;

  QByteArray ReadAll() const;
  // Writes contents to a temporary file beside the target, flushes it to
  // disk and renames it over the target; the target keeps its permissions.
  // Failure: EInOutError naming the path; the target stays unchanged.
  // Call it at most once per lock (the lock stays on the replaced inode).
  void Replace(const QByteArray& contents);
  const QString& Path() const { return FPath; }

private:
  QString FPath;
  int FFd = -1;
};
