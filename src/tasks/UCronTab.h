#pragma once

#include "base/UException.h"
#include "tasks/UScheduledTask.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A crontab that cannot be read, understood or written.
class ECronTab : public Exception {
public:
  using Exception::Exception;
};

// The scheduler behind the task windows: the current user's crontab, read
// with "crontab -l" and written with "crontab -".
//
// Each task of ours is one marker comment (name, comment, creator, program,
// triggers; values percent-encoded so that nothing in them can start a line)
// followed by one crontab line per trigger, commented out while the task is
// disabled. Every other line belongs to the user and is written back byte for
// byte, in its place. A crontab with a marker we cannot read is not written
// at all: Load throws and Save refuses until a Load succeeds.
//
// A scheduled line runs the program through a small shell script of ours,
// kept in the state folder, that records start, end and exit code of the run
// in a state file per task; the task list reads its status from there.
//
// Cron has no year, no begin date and no day or week intervals: the line
// starts sh on the days its fields allow and tests the rest (not before the
// start, the year of a one-time run, the day or week in step, the weekday of
// a monthly week) before it runs the wrapper. A one-time task stays in the
// crontab after its run and never matches again ("No more runs"): a run
// that rewrote the crontab could undo what the user changes meanwhile.
class TCronTab {
public:
  // stateFolder empty: "scheduler" in the application data folder.
  explicit TCronTab(QString stateFolder = QString(), QString crontabCommand = QStringLiteral("crontab"));

  void Load();
  void Save();
  bool Loaded() const { return FLoaded; }

  const QList<TScheduledTask>& Tasks() const { return FTasks; }
  const TScheduledTask* Find(const QString& name) const;
  // Adds the task, or replaces the one of the same name in its place. A task
  // cron cannot carry throws ECronTab and changes nothing.
  void Put(const TScheduledTask& task);
  bool Remove(const QString& name);

  // The crontab text into tasks and foreign lines; ECronTab when a marker or
  // the lines it owns cannot be read (this object is then unchanged).
  void Parse(const QByteArray& text);
  QByteArray Format() const;

  // The crontab lines of a task, one per trigger (without the comment mark
  // of a disabled task). ECronTab when a trigger cannot be carried or a path
  // holds a line break.
  QStringList CronLines(const TScheduledTask& task) const;
  // The marker line of a task.
  static QString MarkerLine(const TScheduledTask& task);

  // Starts the task now, detached, through the same wrapper as the schedule.
  void Run(const QString& name);
  TTaskRunState RunState(const QString& name) const;
  QString StateFile(const QString& name) const;
  QString WrapperScript() const;
  QString StateFolder() const { return FStateFolder; }

  // The computer and the account whose crontab this is.
  static QString ComputerName();
  static QString UserName();
  static bool IsRoot();

  // text as one sh word inside a crontab line: quoted, each % escaped for cron.
  // ECronTab for a line break, which no crontab line can hold.
  static QString CronWord(const QString& text);

private:
  struct TLine {
    QByteArray Foreign;
    int Task = -1;        // index into FTasks, or -1 for a foreign line
    QByteArrayList Read;  // the marker and lines as read, written back while the task is unchanged
    TScheduledTask Original;
  };

  void WriteWrapper() const;
  QByteArray Crontab(const QStringList& arguments, const QByteArray& input, bool* none = nullptr) const;

  QString FStateFolder;
  QString FCommand;
  QList<TScheduledTask> FTasks;
  QList<TLine> FLines;
  bool FLoaded = false;
};
