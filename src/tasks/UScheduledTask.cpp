/*
 * Computes when a task's triggers run and how they read: RunsOn decides whether a day qualifies,
 * TimesOfDay lists that day's times, and NextRunAfter walks days forward to the first run after a
 * moment. The task-level NextRunAfter takes the earliest over all triggers, and TaskStatus
 * combines it with the recorded run state.
 */
#include "tasks/UScheduledTask.h"

#include <algorithm>

namespace {

// The days a monthly or weekly day test looks ahead: a day number 29 in
// February only, on leap years, recurs after up to eight years (2096 to 2104).
constexpr int LookAheadDays = 366 * 9;

// Days since 1970-01-01, a Thursday, so 1970-01-04 is 3 and WeekNumber gives (3 + 4) / 7 = 1 while
// 1970-01-03 gives 6 / 7 = 0: weeks turn over on Sundays.
qint64 DayNumber(const QDate& day) { return QDate(1970, 1, 1).daysTo(day); }
// Weeks counted from the Sunday 1970-01-04, as the crontab line counts them.
qint64 WeekNumber(const QDate& day) { return (DayNumber(day) + 4) / 7; }

// Never negative for a positive b, e.g. Mod(-3, 7) = 4, so dates before 1970 keep step with the
// begin date.
qint64 Mod(qint64 a, qint64 b) { return ((a % b) + b) % b; }

// Three-letter names of the set bits, e.g. weekday bits 2 and 32 give "Mon, Fri"; bits past the
// end of the list are ignored.
QString JoinNames(const QStringList& names, int set) {
  QStringList chosen;
  for (int i = 0; i < names.size(); ++i)
    if (set & (1 << i)) chosen.append(names.at(i).left(3));
  return chosen.join(QStringLiteral(", "));
}

}  // namespace

const QStringList& WeekdayNames() {
  static const QStringList names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return names;
}

const QStringList& MonthNames() {
  static const QStringList names = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
  return names;
}

bool TTaskTrigger::RunsOn(const QDate& day) const {
  // dayOfWeek is 1 for Monday to 7 for Sunday; % 7 makes Sunday 0, matching the Sunday 1 ...
  // Saturday 64 bits.
  const int weekdayBit = 1 << (day.dayOfWeek() % 7);
  const bool month = Months & (1 << (day.month() - 1));
  switch (Kind) {
    case TTriggerKind::OneTime: return day == BeginDate;
    case TTriggerKind::Daily:
      // Runs on days a whole number of intervals from the begin date, e.g. interval 3 from day 10
      // matches 13, 16 and also 7, which NextRunAfter drops as before the begin.
      return DaysInterval <= 1 || Mod(DayNumber(day), DaysInterval) == Mod(DayNumber(BeginDate), DaysInterval);
    case TTriggerKind::Weekly:
      return (Weekdays & weekdayBit) &&
             (WeeksInterval <= 1 || Mod(WeekNumber(day), WeeksInterval) == Mod(WeekNumber(BeginDate), WeeksInterval));
    case TTriggerKind::MonthlyDate: return month && (Days & (1u << (day.day() - 1)));
    case TTriggerKind::MonthlyDOW:
      if (!month || !(Weekdays & weekdayBit)) return false;
      // The last week holds the days with no later same weekday in the month, e.g. 25 + 7 > 31 in
      // January but 24 + 7 is not.
      if (Week >= 5) return day.day() + 7 > day.daysInMonth();
      return day.day() > 7 * (Week - 1) && day.day() <= 7 * Week;
    case TTriggerKind::AtStart: return false;
  }
  return false;
}

QList<QTime> TTaskTrigger::TimesOfDay() const {
  const QTime start(StartTime.hour(), StartTime.minute());
  if (Kind != TTriggerKind::Daily || RepeatMinutes <= 0 || DaysInterval > 1) return {start};
  // The repetition lasts a whole day and the next day starts it again, so the
  // runs of a day are every time of day in step with the start time.
  QList<QTime> times;
  // The earliest minute of the day in step with the start, e.g. 09:30 every 120 minutes gives 570
  // % 120 = 90, so 01:30, 03:30 ... 23:30; the list ascends, which NextRunAfter relies on.
  const int first = (start.hour() * 60 + start.minute()) % RepeatMinutes;
  for (int minute = first; minute < 24 * 60; minute += RepeatMinutes) times.append(QTime(minute / 60, minute % 60));
  return times;
}

std::optional<QDateTime> TTaskTrigger::NextRunAfter(const QDateTime& after) const {
  if (Kind == TTriggerKind::AtStart || !BeginDate.isValid()) return std::nullopt;
  const QDateTime begin(BeginDate, QTime(StartTime.hour(), StartTime.minute()));
  // Days before the begin date can't run, so the scan starts at the later of the two dates.
  QDate day = std::max(after.date(), BeginDate);
  const QList<QTime> times = TimesOfDay();
  for (int i = 0; i <= LookAheadDays; ++i, day = day.addDays(1)) {
    if (!RunsOn(day)) continue;
    for (const QTime& time : times) {
      const QDateTime run(day, time);
      // Skips runs on the begin date before the start time, e.g. the 00:00 repetition of a trigger
      // that starts at 09:30.
      if (run > after && run >= begin) return run;
    }
    // A one-time trigger runs only on its begin date, so no further day can match.
    if (Kind == TTriggerKind::OneTime) break;
  }
  return std::nullopt;
}

QString TTaskTrigger::RepeatText(int minutes) {
  if (minutes <= 0) return QString();
  // Whole hours read as hours: 120 gives " every 2 hours", 90 gives " every 90 minutes".
  const bool hours = minutes % 60 == 0;
  const int count = hours ? minutes / 60 : minutes;
  return QStringLiteral(" every ") + QString::number(count) +
         (hours ? QStringLiteral(" hour") : QStringLiteral(" minute")) + (count > 1 ? QStringLiteral("s") : QString());
}

QString TTaskTrigger::ScheduleText() const {
  const QString at = QStringLiteral("At ") + StartTime.toString(QStringLiteral("HH:mm"));
  auto months = [this] { return Months == 0xFFF ? QStringLiteral("every month") : JoinNames(MonthNames(), Months); };
  switch (Kind) {
    case TTriggerKind::OneTime: return at + QStringLiteral(" on ") + BeginDate.toString(Qt::ISODate);
    case TTriggerKind::Daily:
      if (DaysInterval > 1) return at + QStringLiteral(" every %1 days").arg(DaysInterval);
      return at + QStringLiteral(" every day") + RepeatText(RepeatMinutes);
    case TTriggerKind::Weekly:
      return at + QStringLiteral(" every ") + JoinNames(WeekdayNames(), Weekdays) +
             (WeeksInterval > 1 ? QStringLiteral(" of every %1 weeks").arg(WeeksInterval)
                                : QStringLiteral(" of every week"));
    case TTriggerKind::MonthlyDate: {
      QStringList days;
      for (int d = 1; d <= 31; ++d)
        if (Days & (1u << (d - 1))) days.append(QString::number(d));
      return at + QStringLiteral(" on day ") + days.join(QStringLiteral(", ")) + QStringLiteral(" of ") + months();
    }
    case TTriggerKind::MonthlyDOW: {
      static const QStringList weeks = {"first", "second", "third", "fourth", "last"};
      // Week is clamped to 1..5 so any value picks a word; 5 reads "last".
      return at + QStringLiteral(" on the ") + weeks.at(std::clamp(Week, 1, 5) - 1) + QLatin1Char(' ') +
             JoinNames(WeekdayNames(), Weekdays) + QStringLiteral(" of ") + months();
    }
    case TTriggerKind::AtStart: return QStringLiteral("At system startup");
  }
  return QString();
}

QString TTaskTrigger::Problem() const {
  if (Kind == TTriggerKind::AtStart) return QString();
  if (!BeginDate.isValid() || !StartTime.isValid()) return QStringLiteral("The trigger has no start date or time.");
  switch (Kind) {
    case TTriggerKind::Daily:
      if (DaysInterval < 1 || DaysInterval > 7) return QStringLiteral("The day interval must be 1 to 7.");
      // Allowed repetitions divide 60 or are whole hours dividing 1440; either way they divide
      // 1440, so the times from TimesOfDay repeat the same every day. 90 fails: 60 % 90 is 60 and
      // 90 % 60 is 30.
      if (RepeatMinutes > 0 &&
          (DaysInterval > 1 || !(60 % RepeatMinutes == 0 || (RepeatMinutes % 60 == 0 && 1440 % RepeatMinutes == 0))))
        return QStringLiteral("A repetition of every %1 minutes cannot be scheduled.").arg(RepeatMinutes);
      return QString();
    case TTriggerKind::Weekly:
      if (WeeksInterval < 1 || WeeksInterval > 52) return QStringLiteral("The week interval must be 1 to 52.");
      return (Weekdays & 0x7F) ? QString() : QStringLiteral("Choose at least one day of the week.");
    case TTriggerKind::MonthlyDate:
      if (!(Months & 0xFFF)) return QStringLiteral("Choose at least one month.");
      return Days ? QString() : QStringLiteral("Choose at least one day of the month.");
    case TTriggerKind::MonthlyDOW:
      if (!(Months & 0xFFF)) return QStringLiteral("Choose at least one month.");
      if (Week < 1 || Week > 5) return QStringLiteral("Choose the week of the month.");
      return (Weekdays & 0x7F) ? QString() : QStringLiteral("Choose at least one day of the week.");
    default: return QString();
  }
}

std::optional<QDateTime> TScheduledTask::NextRunAfter(const QDateTime& after) const {
  if (Disabled) return std::nullopt;
  std::optional<QDateTime> next;
  for (const TTaskTrigger& trigger : Triggers)
    if (const auto run = trigger.NextRunAfter(after); run && (!next || *run < *next)) next = run;
  return next;
}

QString TScheduledTask::ScheduleText() const {
  return Triggers.isEmpty() ? QString() : Triggers.constFirst().ScheduleText();
}

QString TaskStatusText(int status) {
  static const QStringList texts = {"Ready",        "Running",       "Disabled",   "Has not run",
                                    "No more runs", "Not scheduled", "Terminated", "No valid triggers",
                                    "Unknown",      "Disabled",      "Queued",     "Ready",
                                    "Running"};
  // Numbers outside 0..12, negative ones included, read "Unknown".
  return status >= 0 && status < texts.size() ? texts.at(status) : texts.at(8);
}

TTaskStatus TaskStatus(const TScheduledTask& task, const TTaskRunState& state, const QDateTime& now) {
  // Order matters: a live recorded process shows Running even for a disabled task, and a started
  // run with no recorded end and no live process is Terminated.
  if (state.Running()) return TTaskStatus::Running;
  if (task.Disabled) return TTaskStatus::Disabled;
  if (task.Triggers.isEmpty()) return TTaskStatus::NoValidTriggers;
  if (state.Started && !state.Ended) return TTaskStatus::Terminated;
  const bool atStart = std::any_of(task.Triggers.begin(), task.Triggers.end(),
                                   [](const TTaskTrigger& t) { return t.Kind == TTriggerKind::AtStart; });
  // An at-start trigger can always run again; without one, a passed one-time trigger gives
  // NoMoreRuns after a run and HasNotRun before any.
  if (!atStart && !task.NextRunAfter(now)) return state.Started ? TTaskStatus::NoMoreRuns : TTaskStatus::HasNotRun;
  return state.Started ? TTaskStatus::Ready : TTaskStatus::HasNotRun;
}
