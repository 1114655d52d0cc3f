#pragma once

#include "base/UException.h"
#include "db/ULobStream.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

#include <ctime>

// Commit refused to replace a file that was put in place during the current
// run (see TLobFileWriter::StartRun); the file is left as it was.
class ETargetWrittenInRun : public EInOutError {
public:
  explicit ETargetWrittenInRun(const QString& target)
      : EInOutError(QStringLiteral("The file \"%1\" was already written in this run").arg(target)), FTarget(target) {}
  const QString& Target() const { return FTarget; }

private:
  QString FTarget;
};

// Writes one LOB file so that it is either complete or not there at all.
//
// The bytes go into a temporary file in the folder given to Begin (the
// target's folder): an unnamed one where the file system has them, else a
// hidden name. Commit links a new target into place, or moves the temporary
// file over an existing one in one atomic rename; until then an older file
// of the target's name is untouched. A writer that is
// abandoned (an error while streaming, a failed Commit, destruction) removes
// its temporary file. No byte is converted: the chunks land in the file as
// they are written.
//
// It works on a plain file descriptor: one file per LOB is the common case
// (thousands of small files), and each system call or buffer copy beyond
// open, write, link and close shows in the time per file.
//
//   TLobFileWriter writer;
//   writer.Begin(folder);
//   query.Field(0).SaveToSink(writer);   // chunks straight into the file
//   writer.Commit(folder + "/1.dat");
class TLobFileWriter : public TLobSink {
public:
  TLobFileWriter();
  ~TLobFileWriter() override;
  TLobFileWriter(const TLobFileWriter&) = delete;
  TLobFileWriter& operator=(const TLobFileWriter&) = delete;

  // Creates the temporary file in folder. Fails with EInOutError.
  void Begin(const QString& folder);
  // TLobSink: appends a chunk. Fails with EInOutError (disk full, ...).
  void Write(const char* data, qint64 size) override;
  // Flushes and renames the temporary file over target; the file gets the
  // permissions a new file would get (or those of the file it replaces).
  // Fails with EInOutError (ETargetWrittenInRun for a file of the current
  // run); the temporary file is then removed.
  void Commit(const QString& target);
  // Removes the temporary file (also done by the destructor).
  void Discard();

  // Starts a run whose files must not replace one another: from now on
  // Commit fails with ETargetWrittenInRun instead of replacing a file that
  // was put in place after the run began, and replaces older files as
  // before. Memory stays the same whatever the number of files: the test is
  // the target's change time (which only the file system sets, and which a
  // rename of ours gives a new value) against the run's start on the file
  // system's own clock, taken at the next Begin. That Begin waits until the
  // file system's clock has moved on by one tick of its time stamps, so no
  // file left before the run can carry a time of the run (a few milliseconds
  // on most file systems, up to two seconds on coarse ones).
  void StartRun();
  // Ends that test: Commit replaces any file again.
  void EndRun();

  bool Active() const { return FFd >= 0; }
  qint64 BytesWritten() const { return FWritten; }
  // Whether fileName (without folder) is the name of a temporary file of
  // a writer: ".corvalen-" base-36 ".part", left behind only by a run that
  // was killed while it wrote.
  static bool IsTemporaryName(const QString& fileName);
  // The temporary file's path while it has a name; empty for the unnamed
  // file used where the file system has them.
  QString TemporaryFileName() const;
  // Off: always a named temporary file, as on file systems without unnamed
  // files.
  void SetUseUnnamedFiles(bool use) {
    FUseUnnamedFiles = use;
    FFolderPath.clear();
  }
  // Off: unnamed files are linked through /proc, as on kernels that let
  // only privileged callers link a descriptor itself.
  void SetLinkByDescriptor(bool on) { FLinkByDescriptor = on; }

private:
  int FFd = -1;
  QByteArray FTemporary;   // encoded path of the open temporary file
  QString FFolder;         // last folder given to Begin and its encoded form,
  QByteArray FFolderPath;  // kept because most files go to the same folder
  QByteArray FFolderPrefix;
  qint64 FWritten = 0;
  bool FUseUnnamedFiles = true;
  bool FFolderTakesUnnamed = false;
  bool FLinkByDescriptor = true;
  // The run's start: files changed after it are the run's own.
  enum class TRunMark { None, Pending, Set } FRunMark = TRunMark::None;
  timespec FRunStart{};
  void MarkRunStart();
  void Opened(int fd);
  int CreateNamedTemporary(int unnamedFd);
  static QByteArray ProcFdPath(int fd);
  int LinkUnnamed(int fd, const char* path);
  static bool ProcFdLinks();
};

// Writes into an open output file chunk by chunk and remembers where the
// current piece began, so a piece that fails half-way can be cut off again
// (the merger's rows). Write errors raise EInOutError.
class TAppendingLobSink : public TLobSink {
public:
  explicit TAppendingLobSink(QFileDevice& file) : FFile(file) {}
  void Write(const char* data, qint64 size) override;
  qint64 BytesWritten() const { return FWritten; }

private:
  QFileDevice& FFile;
  qint64 FWritten = 0;
};
