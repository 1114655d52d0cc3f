#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The kinds of trigger the user's crontab can carry. The other kinds of a
// desktop scheduler (log on, idle, session and workstation events) have no
// cron counterpart and are not offered.
enum class TTriggerKind { OneTime, Daily, Weekly, MonthlyDate, MonthlyDOW, AtStart };

// Bits of a weekday set: Sunday 1, Monday 2, ... Saturday 64 (bit n is cron's weekday n).
// Bits of a month set: January 1 ... December 2048. Bits of a day set: day d is bit d - 1.
struct TTaskTrigger {
  TTriggerKind Kind = TTriggerKind::OneTime;
  QDate BeginDate;
  QTime StartTime;
  int DaysInterval = 1;   // daily: 1 to 7
  int RepeatMinutes = 0;  // daily every day: 0 for none, otherwise a divisor of 60 or a multiple of 60 dividing 1440
  int WeeksInterval = 1;  // weekly: 1 to 52
  int Weekdays = 0;       // weekly and monthly by weekday
  unsigned Days = 0;      // monthly by day number
  int Months = 0xFFF;     // both monthly kinds
  int Week = 1;           // monthly by weekday: 1 to 4, 5 for the last week of the month

  bool operator==(const TTaskTrigger&) const = default;

  // The first run strictly after `after`, none for the start of the computer
  // and for a trigger that has no run left. Times are local.
  std::optional<QDateTime> NextRunAfter(const QDateTime& after) const;
  // Whether the trigger runs on that day at all (the begin date aside).
  bool RunsOn(const QDate& day) const;
  // The times of day at which it runs on a day it runs.
  QList<QTime> TimesOfDay() const;
  // The user's description of the trigger, e.g. "At 09:30 every day every 15 minutes".
  QString ScheduleText() const;
  // The repetition part alone: " every 15 minutes", " every 2 hours", or empty.
  static QString RepeatText(int minutes);
  // Why cron cannot carry these details, or empty when it can.
  QString Problem() const;
};

// One scheduled task as the windows see it: the program (a batch script
// made by the batch file dialog, normally) and its triggers.
struct TScheduledTask {
  QString Name;
  QString Application;
  QString Parameters;  // words as typed; double quotes group a word with blanks
  QString WorkingFolder;
  QString Comment;
  QString Creator;
  QString Account;
  int Flags = 0;  // carried as it is; the disabled state is the crontab's
  bool Disabled = false;
  QList<TTaskTrigger> Triggers;

  bool operator==(const TScheduledTask&) const = default;

  // The earliest next run of the enabled task's triggers after `after`.
  std::optional<QDateTime> NextRunAfter(const QDateTime& after) const;
  // The first trigger's text, or empty without triggers.
  QString ScheduleText() const;
};

// What the wrapper script recorded about the last run of a task.
struct TTaskRunState {
  std::optional<QDateTime> Started;
  std::optional<QDateTime> Ended;
  std::optional<int> ExitCode;
  qint64 Pid = 0;
  bool ProcessAlive = false;  // the recorded process still exists

  bool Running() const { return Started && !Ended && ProcessAlive; }
};

// The status numbers of the task list and their texts.
enum class TTaskStatus {
  Ready = 0,
  Running = 1,
  Disabled = 2,
  HasNotRun = 3,
  NoMoreRuns = 4,
  NotScheduled = 5,
  Terminated = 6,
  NoValidTriggers = 7,
  Unknown = 8
};
QString TaskStatusText(int status);
TTaskStatus TaskStatus(const TScheduledTask& task, const TTaskRunState& state, const QDateTime& now);

// The weekday names Sunday ... Saturday and month names January ... December (English, as the windows show them).
const QStringList& WeekdayNames();
const QStringList& MonthNames();
