/*
 * Tests how TCronTab turns scheduled tasks into crontab lines and reads them back. A small model
 * of cron's field matching, together with a real sh run of each line's leading tests under a fake
 * "date", checks that cron would start a task on the same minutes TTaskTrigger::NextRunAfter
 * reckons. Table tests pin down NextRunAfter, the repeat and schedule texts, and the status texts.
 * Parse and Format must keep the user's own lines byte for byte, refuse unreadable task markers
 * and quote every value. The UserCrontab fixture saves the real crontab in SetUp and restores it
 * in TearDown around tests that install, run and remove tasks.
 */
#include "tasks/UCronTab.h"
#include "tasks/UScheduledTask.h"

#include "UserCronTab.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Sets only kind, begin date and start time; every other trigger field keeps its default.
TTaskTrigger Trigger(TTriggerKind kind, QDate begin, QTime start) {
  TTaskTrigger t;
  t.Kind = kind;
  t.BeginDate = begin;
  t.StartTime = start;
  return t;
}

// Creator is always "ann", which the round-trip test reads back from the parsed marker.
TScheduledTask Task(const QString& name, const QString& app, QList<TTaskTrigger> triggers) {
  TScheduledTask task;
  task.Name = name;
  task.Application = app;
  task.Creator = QStringLiteral("ann");
  task.Triggers = std::move(triggers);
  return task;
}

// Does a cron field ("*", "5", "1,3", "8-14") hold value?
bool FieldHolds(const QString& field, int value) {
  if (field == QLatin1String("*")) return true;
  for (const QString& part : field.split(QLatin1Char(','))) {
    const QStringList range = part.split(QLatin1Char('-'));
    // A part with one '-' is an inclusive range ("8-14" holds 8 to 14); any other part must equal
    // the value. Parts are joined by OR.
    if (range.size() == 2 ? value >= range[0].toInt() && value <= range[1].toInt() : value == part.toInt()) return true;
  }
  return false;
}

// Whether cron would start the line at that minute and its tests let the
// command run: the five fields as cron reads them (day of month OR weekday
// when both are restricted), then the tests before the command through sh,
// with "date" answering for that minute.
bool CronRunsAt(const QString& line, const QDateTime& when, const QString& fakeDate) {
  // Words 0 to 4 are the five fields and the rest is the command, so the line is assumed to
  // separate its fields by single spaces.
  const QStringList words = line.split(QLatin1Char(' '));
  const QString &minute = words[0], &hour = words[1], &dom = words[2], &month = words[3], &dow = words[4];
  const QDate day = when.date();
  if (!FieldHolds(minute, when.time().minute()) || !FieldHolds(hour, when.time().hour()) ||
      !FieldHolds(month, day.month()))
    return false;
  const bool domHolds = FieldHolds(dom, day.day());
  // QDate counts Monday as 1 and Sunday as 7; "% 7" turns Sunday into cron's 0.
  const bool dowHolds = FieldHolds(dow, day.dayOfWeek() % 7);
  // When both day fields are restricted, cron starts the job if either holds; otherwise both must
  // hold, and a "*" always holds. For "30 9 8-14 * *" the day of month alone decides.
  if (dom != QLatin1String("*") && dow != QLatin1String("*") ? !(domHolds || dowHolds) : !(domHolds && dowHolds))
    return false;
  QString tests = words.mid(5).join(QLatin1Char(' '));
  // Everything before the last " && sh " is the guard tests; the wrapper call itself is cut off,
  // so only the tests run here.
  tests = tests.left(tests.lastIndexOf(QStringLiteral(" && sh ")));
  tests.replace(QStringLiteral("\\%"), QStringLiteral("%"));  // as cron hands it to sh
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The fake "date" written in SetUp reads FAKE_NOW as the minute it answers for.
  env.insert(QStringLiteral("FAKE_NOW"), when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  // The fake date's folder comes first on PATH, so every "date" in the tests resolves to it, while
  // /usr/bin and /bin still supply the other tools.
  env.insert(QStringLiteral("PATH"), QFileInfo(fakeDate).absolutePath() + QStringLiteral(":/usr/bin:/bin"));
  sh.setProcessEnvironment(env);
  sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), tests});
  sh.waitForFinished(10000);
  // The guards let the command run only when sh exits with 0.
  return sh.exitCode() == 0;
}

class CronLines : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // Answers every "date" of a crontab line for the minute in FAKE_NOW.
    FakeDate = Dir.filePath(QStringLiteral("date"));
    QFile file(FakeDate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "-d '+7 days' FORMAT" is answered from the date part of FAKE_NOW, since "%% *" strips
    // everything from the first blank. Calls starting with "-u" go to the real date unchanged.
    // Every other call gets "-d $FAKE_NOW" put in front of its own arguments.
    file.write(
        "#!/bin/sh\n"
        "case \"$1 $2\" in\n"
        "  '-d +7 days') exec /bin/date -d \"${FAKE_NOW%% *} +7 days\" \"$3\" ;;\n"
        "  -u*) exec /bin/date \"$@\" ;;\n"
        "  *) exec /bin/date -d \"$FAKE_NOW\" \"$@\" ;;\n"
        "esac\n");
    file.close();
    // The owner must be able to execute the script, or the PATH lookup in CronRunsAt would skip
    // it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QTemporaryDir Dir;
  QString FakeDate;
};

// Each kind of trigger becomes a crontab line that starts the program on
// exactly the days and times the task's own reckoning gives, over month
// ends, a leap day, the last week of a month and day and week intervals.
TEST_F(CronLines, EachKindRunsWhenItsNextRunSaysSo) {
  const QDate begin(2028, 1, 26);  // a Wednesday in a leap year
  const QTime at(9, 30);
  // Builds a trigger from the shared begin and time, then lets each case change the fields it
  // tests.
  auto with = [&](TTriggerKind kind, auto set) {
    TTaskTrigger t = Trigger(kind, begin, at);
    set(t);
    return t;
  };
  struct Case {
    const char* what;
    TTaskTrigger trigger;
    QString fields;  // the crontab line's five fields
  };
  // For the repeat cases, 09:30 every 20 minutes falls on :10, :30 and :50 of every hour, and
  // every 360 minutes falls on 03:30, 09:30, 15:30 and 21:30. The day and week intervals leave the
  // fields at every day, so their skipping has to come from the line's tests.
  const Case cases[] = {
      {"one time", with(TTriggerKind::OneTime, [](TTaskTrigger&) {}), "30 9 26 1 *"},
      {"daily", with(TTriggerKind::Daily, [](TTaskTrigger&) {}), "30 9 * * *"},
      {"every third day", with(TTriggerKind::Daily, [](TTaskTrigger& t) { t.DaysInterval = 3; }), "30 9 * * *"},
      {"every 20 minutes", with(TTriggerKind::Daily, [](TTaskTrigger& t) { t.RepeatMinutes = 20; }),
       "10,30,50 * * * *"},
      {"every 6 hours", with(TTriggerKind::Daily, [](TTaskTrigger& t) { t.RepeatMinutes = 360; }),
       "30 3,9,15,21 * * *"},
      {"weekly Sun+Mon+Fri every 2 weeks",
       with(TTriggerKind::Weekly,
            [](TTaskTrigger& t) {
              // Bit 0 is Sunday, so 1 | 2 | 32 is Sunday, Monday and Friday, which the expected
              // fields "0,1,5" show.
              t.Weekdays = 1 | 2 | 32;
              // The fields still name those weekdays in every week, so the two-week spacing rests
              // on the line's tests.
              t.WeeksInterval = 2;
            }),
       "30 9 * * 0,1,5"},
      {"monthly 1st, 29th, 31st of Feb, Mar, Apr",
       with(TTriggerKind::MonthlyDate,
            [](TTaskTrigger& t) {
              // Bit n-1 stands for day n: 1u, 1u << 28 and 1u << 30 are days 1, 29 and 31.
              t.Days = 1u | (1u << 28) | (1u << 30);
              // Bit k stands for month k+1: 2, 4 and 8 are February, March and April.
              t.Months = 2 | 4 | 8;
            }),
       "30 9 1,29,31 2,3,4 *"},
      {"second Tuesday",
       with(TTriggerKind::MonthlyDOW,
            [](TTaskTrigger& t) {
              // Week 2 narrows the day of month to 8-14, and the weekday (4 = Tuesday) is left to
              // the tests.
              t.Week = 2;
              t.Weekdays = 4;
            }),
       "30 9 8-14 * *"},
      {"last Sunday, Tuesday and Thursday of Feb and Mar",
       with(TTriggerKind::MonthlyDOW,
            [](TTaskTrigger& t) {
              // Week 5 means the last week. Days 22-31 contain the last seven days of a month of
              // any length from 28 to 31 days.
              t.Week = 5;
              t.Weekdays = 1 | 4 | 16;
              t.Months = 2 | 4;
            }),
       "30 9 22-31 2,3 *"},
  };
  TCronTab tab(Dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A task with one trigger yields exactly one line.
    const QStringList lines = tab.CronLines(Task(QStringLiteral("t"), QStringLiteral("/bin/true"), {c.trigger}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(c.fields + QLatin1Char(' '))) << lines[0].toStdString();
    // Every day the line's fields let through, at the first time of day the
    // fields hold: cron and the reckoning agree (only those days are asked
    // of sh, which is slow); on the other days the reckoning has no run.
    // Monthly kinds over two month ends and the leap day; the others over three weeks.
    const bool monthly = c.trigger.Kind == TTriggerKind::MonthlyDate || c.trigger.Kind == TTriggerKind::MonthlyDOW;
    // Monthly kinds run to 2 April 2028, taking in the January and March month ends and 29
    // February; the other kinds cover 22 days.
    const QDate last = monthly ? QDate(2028, 4, 2) : begin.addDays(22);
    // The loop starts one day before the begin date, so a run ahead of BeginDate is also checked
    // to be refused.
    for (QDate day = begin.addDays(-1); day <= last; day = day.addDays(1)) {
      const QTime time = c.trigger.TimesOfDay().constFirst();
      const QDateTime when(day, time);
      const QStringList words = lines[0].split(QLatin1Char(' '));
      // The fields are read here without cron's OR rule because no case restricts both day fields.
      const bool fieldsDay = FieldHolds(words[3], day.month()) &&
                             (words[2] == "*" || FieldHolds(words[2], day.day())) &&
                             (words[4] == "*" || FieldHolds(words[4], day.dayOfWeek() % 7));
      // Asking from one minute earlier returns this minute only if the reckoning runs exactly
      // then.
      const std::optional<QDateTime> next = c.trigger.NextRunAfter(when.addSecs(-60));
      const bool expected = next && *next == when;
      // Only days that either the fields or the reckoning select are checked through sh; on every
      // other day both sides agree there is no run.
      if (fieldsDay || expected) {
        EXPECT_EQ(CronRunsAt(lines[0], when, FakeDate), expected) << when.toString(Qt::ISODate).toStdString();
      }
    }
  }
  // The start of the computer has its own line.
  const QStringList boot = tab.CronLines(
      Task(QStringLiteral("t"), QStringLiteral("/bin/true"), {Trigger(TTriggerKind::AtStart, begin, at)}));
  ASSERT_EQ(boot.size(), 1);
  // A start trigger has no time, so its line is an @reboot line that calls sh.
  EXPECT_TRUE(boot[0].startsWith(QStringLiteral("@reboot sh "))) << boot[0].toStdString();
}

// The next run over month ends, a leap day, weekdays of a month and repetitions.
TEST(NextRun, Table) {
  auto dt = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
  auto make = [](TTriggerKind kind, QDate begin, QTime at, auto set) {
    TTaskTrigger t = Trigger(kind, begin, at);
    set(t);
    return t;
  };
  auto none = [](TTaskTrigger&) {};
  struct Case {
    const char* what;
    TTaskTrigger trigger;
    QDateTime after;
    std::optional<QDateTime> next;
  };
  // 1 January 2027 is a Friday, so the weekday cases below count from it.
  const QDate jan1(2027, 1, 1);
  const Case cases[] = {
      {"one time ahead", make(TTriggerKind::OneTime, QDate(2027, 3, 5), QTime(8, 0), none), dt(2027, 1, 1, 0, 0),
       dt(2027, 3, 5, 8, 0)},
      {"one time passed", make(TTriggerKind::OneTime, QDate(2027, 3, 5), QTime(8, 0), none), dt(2027, 3, 5, 8, 0),
       std::nullopt},
      {"daily later today", make(TTriggerKind::Daily, jan1, QTime(18, 0), none), dt(2027, 2, 10, 9, 0),
       dt(2027, 2, 10, 18, 0)},
      {"daily tomorrow over a month end", make(TTriggerKind::Daily, jan1, QTime(8, 0), none), dt(2027, 1, 31, 9, 0),
       dt(2027, 2, 1, 8, 0)},
      {"daily not before its begin", make(TTriggerKind::Daily, QDate(2027, 6, 1), QTime(8, 0), none),
       dt(2027, 1, 1, 9, 0), dt(2027, 6, 1, 8, 0)},
      {"every 3 days counts from the begin",
       make(TTriggerKind::Daily, jan1, QTime(8, 0), [](TTaskTrigger& t) { t.DaysInterval = 3; }), dt(2027, 1, 4, 8, 0),
       dt(2027, 1, 7, 8, 0)},
      {"every 15 minutes, next step",
       make(TTriggerKind::Daily, jan1, QTime(8, 5), [](TTaskTrigger& t) { t.RepeatMinutes = 15; }),
       dt(2027, 5, 5, 13, 21), dt(2027, 5, 5, 13, 35)},
      {"every 15 minutes, over midnight",
       make(TTriggerKind::Daily, jan1, QTime(8, 5), [](TTaskTrigger& t) { t.RepeatMinutes = 15; }),
       dt(2027, 5, 5, 23, 55), dt(2027, 5, 6, 0, 5)},
      {"every 15 minutes, not before the first start",
       make(TTriggerKind::Daily, QDate(2027, 5, 5), QTime(8, 5), [](TTaskTrigger& t) { t.RepeatMinutes = 15; }),
       dt(2027, 5, 5, 0, 0), dt(2027, 5, 5, 8, 5)},
      {"every 8 hours", make(TTriggerKind::Daily, jan1, QTime(6, 0), [](TTaskTrigger& t) { t.RepeatMinutes = 480; }),
       dt(2027, 5, 5, 14, 0), dt(2027, 5, 5, 22, 0)},
      {"weekly on Saturday", make(TTriggerKind::Weekly, jan1, QTime(7, 0), [](TTaskTrigger& t) { t.Weekdays = 64; }),
       dt(2027, 1, 4, 0, 0), dt(2027, 1, 9, 7, 0)},
      {"every 2 weeks skips a week",
       make(TTriggerKind::Weekly, QDate(2027, 1, 4), QTime(7, 0),
            [](TTaskTrigger& t) {
              // Bit 1 is Monday and the begin, 4 January 2027, is a Monday. A run exactly at
              // "after" does not count, so the week after is skipped and the next run is the 18th.
              t.Weekdays = 2;
              t.WeeksInterval = 2;
            }),
       dt(2027, 1, 4, 7, 0), dt(2027, 1, 18, 7, 0)},
      {"day 31 skips short months",
       make(TTriggerKind::MonthlyDate, jan1, QTime(1, 0), [](TTaskTrigger& t) { t.Days = 1u << 30; }),
       dt(2027, 3, 31, 2, 0), dt(2027, 5, 31, 1, 0)},
      {"day 29 of February waits for a leap year",
       make(TTriggerKind::MonthlyDate, jan1, QTime(1, 0),
            [](TTaskTrigger& t) {
              // Only February is allowed and 2027 has no 29 February, so the next run waits for
              // 2028.
              t.Days = 1u << 28;
              t.Months = 2;
            }),
       dt(2027, 1, 1, 0, 0), dt(2028, 2, 29, 1, 0)},
      {"first Monday",
       make(TTriggerKind::MonthlyDOW, jan1, QTime(9, 0),
            [](TTaskTrigger& t) {
              // 1 February 2027 is a Monday and has passed by the 2nd, so the next first Monday is
              // 1 March.
              t.Week = 1;
              t.Weekdays = 2;
            }),
       dt(2027, 2, 2, 0, 0), dt(2027, 3, 1, 9, 0)},
      {"fourth Friday",
       make(TTriggerKind::MonthlyDOW, jan1, QTime(9, 0),
            [](TTaskTrigger& t) {
              // Fridays in January 2027 fall on the 1st, 8th, 15th and 22nd, so the fourth Friday
              // is the 22nd.
              t.Week = 4;
              t.Weekdays = 32;
            }),
       dt(2027, 1, 1, 0, 0), dt(2027, 1, 22, 9, 0)},
      {"last Friday, a month of five",
       make(TTriggerKind::MonthlyDOW, jan1, QTime(9, 0),
            [](TTaskTrigger& t) {
              // Week 5 takes the last Friday, the 29th, in a month that has five Fridays.
              t.Week = 5;
              t.Weekdays = 32;
            }),
       dt(2027, 1, 1, 0, 0), dt(2027, 1, 29, 9, 0)},
      {"last Tuesday of a leap February",
       make(TTriggerKind::MonthlyDOW, jan1, QTime(9, 0),
            [](TTaskTrigger& t) {
              // 29 February 2028 is a Tuesday, so the last Tuesday of a leap February is the leap
              // day itself.
              t.Week = 5;
              t.Weekdays = 4;
              t.Months = 2;
            }),
       dt(2028, 1, 1, 0, 0), dt(2028, 2, 29, 9, 0)},
      {"computer start has no time", make(TTriggerKind::AtStart, jan1, QTime(9, 0), none), dt(2027, 1, 1, 0, 0),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto next = c.trigger.NextRunAfter(c.after);
    ASSERT_EQ(next.has_value(), c.next.has_value());
    // The times are compared as ISO text so that a failure prints readable dates.
    if (next) EXPECT_EQ(next->toString(Qt::ISODate), c.next->toString(Qt::ISODate));
  }
  // The task's next run is its earliest trigger's; a disabled task has none.
  TScheduledTask task = Task("t", "/bin/true", {cases[0].trigger, cases[2].trigger});
  // The one-time trigger is on 5 March and the daily one at 18:00, so the earliest run after 10
  // February 09:00 is 18:00 that same day.
  EXPECT_EQ(task.NextRunAfter(dt(2027, 2, 10, 9, 0)), dt(2027, 2, 10, 18, 0));
  task.Disabled = true;
  // Disabling the task removes its next run even though its triggers would still give one.
  EXPECT_FALSE(task.NextRunAfter(dt(2027, 2, 10, 9, 0)));
}

TEST(ScheduleText, RepetitionInMinutesOrHours) {
  const struct {
    int minutes;
    const char* text;
  } cases[] = {{0, ""},
               {1, " every 1 minute"},
               {15, " every 15 minutes"},
               {60, " every 1 hour"},
               {120, " every 2 hours"},
               {90, " every 90 minutes"}};
  // Zero gives no text. Whole hours are counted in hours (120 gives "2 hours") and anything else
  // in minutes (90 stays "90 minutes"). A text that is not empty starts with a blank so it can be
  // appended.
  for (const auto& c : cases) EXPECT_EQ(TTaskTrigger::RepeatText(c.minutes), QString::fromLatin1(c.text)) << c.minutes;
  TTaskTrigger daily = Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(8, 5));
  daily.RepeatMinutes = 30;
  // The repeat text is appended to the daily schedule text.
  EXPECT_EQ(daily.ScheduleText(), "At 08:05 every day every 30 minutes");
}

TEST(TaskStatusTexts, ByNumberAndByState) {
  const QStringList expected = {"Ready",        "Running",       "Disabled",   "Has not run",
                                "No more runs", "Not scheduled", "Terminated", "No valid triggers",
                                "Unknown",      "Disabled",      "Queued",     "Ready",
                                "Running"};
  // The status number is the list index, from 0 to 12; numbers 9 to 12 repeat the names
  // "Disabled", "Ready" and "Running".
  for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(TaskStatusText(i), expected[i]) << i;

  const QDateTime now(QDate(2027, 6, 1), QTime(12, 0));
  const TScheduledTask daily = Task("d", "/bin/true", {Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(8, 0))});
  const TScheduledTask once = Task("o", "/bin/true", {Trigger(TTriggerKind::OneTime, QDate(2027, 1, 1), QTime(8, 0))});
  TScheduledTask disabled = daily;
  disabled.Disabled = true;
  TTaskRunState never;
  TTaskRunState done;
  done.Started = now.addDays(-1);
  done.Ended = now.addDays(-1);
  done.ExitCode = 0;
  // Each state is made from the one before it: running is a finished run with its end cleared and
  // its process alive, and killed is the same with the process gone.
  TTaskRunState running = done;
  running.Ended.reset();
  running.ProcessAlive = true;
  TTaskRunState killed = running;
  killed.ProcessAlive = false;
  const struct {
    const char* what;
    const TScheduledTask& task;
    TTaskRunState state;
    const char* status;
  } cases[] = {
      {"never ran", daily, never, "Has not run"},        {"ran, runs again", daily, done, "Ready"},
      {"running now", daily, running, "Running"},        {"running while disabled", disabled, running, "Running"},
      {"commented out", disabled, done, "Disabled"},     {"its run ended without an end", daily, killed, "Terminated"},
      {"one time that ran", once, done, "No more runs"}, {"one time that never ran", once, never, "Has not run"},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskStatusText(int(TaskStatus(c.task, c.state, now))), c.status) << c.what;
}

// The crontab of a user with lines of their own and tasks of ours.
QByteArray MixedCrontab(TCronTab& tab) {
  TScheduledTask disabled =
      Task("Nightly \"orders\"", "/home/ann/orders.sh", {Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(2, 0))});
  disabled.Disabled = true;
  // A newline, "%" and "&" in the comment test how the marker line encodes values.
  disabled.Comment = "two\nlines, 100% & more";
  const TScheduledTask boot = Task("at boot", "/home/ann/boot.sh",
                                   {Trigger(TTriggerKind::AtStart, QDate(2027, 1, 1), QTime(0, 0)),
                                    Trigger(TTriggerKind::OneTime, QDate(2027, 2, 3), QTime(4, 5))});
  // The user's own lines, including an unescaped % and a trailing comment, which Format has to
  // reproduce unchanged.
  QByteArray text =
      "# m h dom mon dow command\n"
      "MAILTO=ann@example.org\n"
      "\n"
      "*/5 * * * * date +%s >> /tmp/ticks  # kept as typed\n";
  text += TCronTab::MarkerLine(disabled).toUtf8() + '\n';
  // A disabled task keeps its marker, and each of its schedule lines is prefixed with '#'.
  for (const QString& line : tab.CronLines(disabled)) text += '#' + line.toUtf8() + '\n';
  text += "0 3 * * 0 echo caf\xe9 \t tabs\n";  // not UTF-8, and a tab
  text += TCronTab::MarkerLine(boot).toUtf8() + '\n';
  for (const QString& line : tab.CronLines(boot)) text += line.toUtf8() + '\n';
  text += "# last line of the user\n";
  return text;
}

TEST(CronTabText, RoundTripKeepsForeignLinesExactly) {
  QTemporaryDir dir;
  TCronTab tab(dir.path());
  const QByteArray text = MixedCrontab(tab);
  tab.Parse(text);
  ASSERT_EQ(tab.Tasks().size(), 2);
  // Parsing and formatting again gives back the input byte for byte, including the non-UTF-8 byte
  // and the tab.
  EXPECT_EQ(tab.Format(), text);
  const TScheduledTask* nightly = tab.Find("Nightly \"orders\"");
  ASSERT_TRUE(nightly);
  EXPECT_TRUE(nightly->Disabled);
  EXPECT_EQ(nightly->Comment, "two\nlines, 100% & more");
  EXPECT_EQ(nightly->Creator, "ann");
  ASSERT_EQ(tab.Find("at boot")->Triggers.size(), 2);
  EXPECT_EQ(tab.Find("at boot")->Triggers[1], Trigger(TTriggerKind::OneTime, QDate(2027, 2, 3), QTime(4, 5)));

  // Changing, removing and adding tasks leaves every foreign line in its place.
  TScheduledTask enabled = *nightly;
  enabled.Disabled = false;
  tab.Put(enabled);
  EXPECT_TRUE(tab.Remove("at boot"));
  tab.Put(Task("new", "/bin/true", {Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(1, 0))}));
  const QByteArray changed = tab.Format();
  QList<QByteArray> foreign;
  for (const QByteArray& line : changed.split('\n'))
    if (!line.contains("run-task.sh") && !line.startsWith("#corvalen-task")) foreign.append(line);
  EXPECT_EQ(foreign, QList<QByteArray>({"# m h dom mon dow command", "MAILTO=ann@example.org", "",
                                        "*/5 * * * * date +%s >> /tmp/ticks  # kept as typed",
                                        "0 3 * * 0 echo caf\xe9 \t tabs", "# last line of the user", ""}));
  TCronTab again(dir.path());
  again.Parse(changed);
  ASSERT_EQ(again.Tasks().size(), 2);
  // The changed task keeps its place and the new task follows it.
  EXPECT_EQ(again.Tasks()[0], enabled);
  EXPECT_EQ(again.Tasks()[1].Name, "new");
  // Enabling the task takes the '#' off its schedule line.
  EXPECT_FALSE(changed.contains("\n#0 2 * * *")) << "the enabled task's line is no longer commented out";
  EXPECT_TRUE(changed.contains("\n0 2 * * *"));
}

TEST(CronTabText, UnreadableMarkersAreRefused) {
  QTemporaryDir dir;
  TCronTab tab(dir.path());
  const TScheduledTask one = Task("one", "/bin/true",
                                  {Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(2, 0)),
                                   Trigger(TTriggerKind::Weekly, QDate(2027, 1, 1), QTime(2, 0))});
  TScheduledTask weekly = one;
  // Giving the weekly trigger a weekday makes the task yield two lines, which the cases below
  // combine.
  weekly.Triggers[1].Weekdays = 2;
  const QByteArray marker = TCronTab::MarkerLine(weekly).toUtf8() + '\n';
  const QStringList lines = tab.CronLines(weekly);
  const QByteArray first = lines[0].toUtf8() + '\n', second = lines[1].toUtf8() + '\n';
  const struct {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"a schedule line missing", marker + first},
      {"a schedule line that is no crontab line", marker + first + "# just a comment\n"},
      {"partly disabled", marker + first + '#' + second},
      {"the same task twice", marker + first + second + marker + first + second},
      {"a trigger that cannot be read",
       "#corvalen-task name=x trigger=9,2027-01-01,02:00,1,0,1,0,0,4095,1\n* * * * * x\n"},
      {"a word without a value", "#corvalen-task name=x junk\n"},
      {"no name", "#corvalen-task app=%2Fbin%2Ftrue\n"},
  };
  const QByteArray good = marker + first + second;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is reset to a good state before each case, so the check that follows shows that a
    // failed Parse keeps the previous tasks.
    tab.Parse(good);
    EXPECT_THROW(tab.Parse("MAILTO=x\n" + c.text), ECronTab);
    EXPECT_EQ(tab.Format(), good) << "a failed read changes nothing";
  }
}

// Whatever a name, comment, path or parameter holds, it can neither add a
// crontab line nor reach sh as anything but itself.
TEST(CronTabText, QuotingKeepsEveryValueInItsPlace) {
  // Every value is wrapped in single quotes. An inner ' becomes '\'' and % becomes \%, since cron
  // turns an unescaped % in a command into a newline. A newline or carriage return cannot be
  // quoted and throws ECronTab.
  EXPECT_EQ(TCronTab::CronWord("plain"), "'plain'");
  EXPECT_EQ(TCronTab::CronWord("a b"), "'a b'");
  EXPECT_EQ(TCronTab::CronWord("it's"), "'it'\\''s'");
  EXPECT_EQ(TCronTab::CronWord("100%"), "'100\\%'");
  EXPECT_EQ(TCronTab::CronWord("$(rm -rf x) `y` \"z\""), "'$(rm -rf x) `y` \"z\"'");
  EXPECT_THROW(TCronTab::CronWord("a\nb"), ECronTab);
  EXPECT_THROW(TCronTab::CronWord("a\rb"), ECronTab);

  QTemporaryDir dir;
  // A state folder with a blank and a % puts the wrapper path itself through the quoting.
  TCronTab tab(dir.path() + "/state 100%");
  TScheduledTask task =
      Task("evil\n* * * * * rm -rf / %", "/bin/true", {Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(2, 0))});
  task.Comment = "line\nbreak";
  tab.Put(task);
  const QByteArray text = tab.Format();
  // Two newlines mean only the marker and one schedule line exist, so the newline in the name
  // added no line of its own.
  EXPECT_EQ(text.count('\n'), 2) << text.toStdString();
  TCronTab again(dir.path() + "/state 100%");
  again.Parse(text);
  ASSERT_EQ(again.Tasks().size(), 1);
  EXPECT_EQ(again.Tasks()[0], task);

  TScheduledTask broken = task;
  broken.Name = "ok";
  broken.Application = "/tmp/a\nb";
  // A newline in the program path or in the parameters is refused at Put.
  EXPECT_THROW(tab.Put(broken), ECronTab);
  broken.Application = "/bin/true";
  broken.Parameters = "\"two\nlines\"";
  EXPECT_THROW(tab.Put(broken), ECronTab);
  EXPECT_EQ(tab.Tasks().size(), 1) << "a refused task is not added";
}

// The user's crontab, written through the real "crontab" program; put back
// as it was after every test.
class UserCrontab : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Saved.Save();
  }
  void TearDown() override { Saved.Restore(); }

  // A script in a folder whose name needs quoting, with a % that cron would
  // otherwise cut at.
  QString Script(const QByteArray& body) {
    const QString folder = Dir.filePath("it's 100% here");
    QDir().mkpath(folder);
    const QString path = folder + "/job $1.sh";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  // Polls the task's run state every 20 ms and gives up after 20 s.
  bool WaitForEnd(TCronTab& tab, const QString& name) {
    QElapsedTimer timer;
    timer.start();
    while (!tab.RunState(name).Ended) {
      if (timer.elapsed() > 20000) return false;
      QThread::msleep(20);
    }
    return true;
  }

  QTemporaryDir Dir;
  UserCronTab Saved;
};

TEST_F(UserCrontab, SavedTasksAreReadBackAndForeignLinesStay) {
  UserCronTab::Install("MAILTO=\"\"\n17 4 * * * echo 50%% done\n");
  TCronTab tab(Dir.filePath("state"));
  tab.Load();
  // A crontab of the user's own lines yields no tasks.
  EXPECT_TRUE(tab.Tasks().isEmpty());
  TScheduledTask task =
      Task("Orders export", Script("exit 0\n"), {Trigger(TTriggerKind::Weekly, QDate(2027, 1, 4), QTime(23, 45))});
  task.Triggers[0].Weekdays = 2 | 8;
  tab.Put(task);
  tab.Save();
  const QByteArray written = UserCronTab::Current();
  // The new task is written after the user's lines, with the blank in its name encoded as %20 in
  // the marker.
  EXPECT_TRUE(written.startsWith("MAILTO=\"\"\n17 4 * * * echo 50%% done\n#corvalen-task name=Orders%20export "))
      << written.toStdString();
  // Save leaves the wrapper script executable.
  EXPECT_TRUE(QFileInfo(tab.WrapperScript()).isExecutable());

  TCronTab other(Dir.filePath("state"));
  other.Load();
  ASSERT_EQ(other.Tasks().size(), 1);
  EXPECT_EQ(other.Tasks()[0], task);
  task.Disabled = true;
  other.Put(task);
  other.Save();
  // Disabling comments out the line; Weekdays 2 | 8 is Monday and Wednesday, which gives "1,3" at
  // 23:45.
  EXPECT_TRUE(UserCronTab::Current().contains("\n#45 23 * * 1,3 "));
  other.Remove(task.Name);
  other.Save();
  // Removing the last task leaves exactly the user's lines.
  EXPECT_EQ(UserCronTab::Current(), "MAILTO=\"\"\n17 4 * * * echo 50%% done\n");
}

TEST_F(UserCrontab, AnUnreadableCrontabIsLeftAlone) {
  // The marker's trigger cannot be read, so Load must throw.
  const QByteArray text = "5 5 * * * true\n#corvalen-task name=broken trigger=1,x\n";
  UserCronTab::Install(text);
  TCronTab tab(Dir.filePath("state"));
  EXPECT_THROW(tab.Load(), ECronTab);
  EXPECT_FALSE(tab.Loaded());
  // An unloaded table refuses to Save, and the crontab stays exactly as installed.
  EXPECT_THROW(tab.Save(), ECronTab);
  EXPECT_EQ(UserCronTab::Current(), text);
}

// "Run" starts the program at once through the wrapper, which keeps the
// start, end and exit code; the arguments reach the program as typed.
TEST_F(UserCrontab, RunRecordsStartEndAndExitCode) {
  TCronTab tab(Dir.filePath("state"));
  tab.Load();
  // The script writes each argument followed by '|' into out.txt in its working folder, then the
  // folder itself, and exits with 3.
  TScheduledTask task = Task("run me", Script("printf '%s|' \"$@\" > out.txt; pwd >> out.txt; exit 3\n"),
                             {Trigger(TTriggerKind::Daily, QDate(2027, 1, 1), QTime(1, 0))});
  // The parameters are split into shell words: the quoted pair stays one argument and the %
  // reaches the program as typed.
  task.Parameters = "one \"two words\" 50%";
  task.WorkingFolder = Dir.path();
  tab.Put(task);
  tab.Save();
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  EXPECT_EQ(TaskStatus(task, tab.RunState(task.Name), before), TTaskStatus::HasNotRun);
  tab.Run(task.Name);
  ASSERT_TRUE(WaitForEnd(tab, task.Name));
  const TTaskRunState state = tab.RunState(task.Name);
  ASSERT_TRUE(state.Started);
  EXPECT_GE(*state.Started, before);
  EXPECT_GE(*state.Ended, *state.Started);
  EXPECT_EQ(state.ExitCode, 3);
  // A finished run with a nonzero exit code still shows "Ready" for a daily task.
  EXPECT_EQ(TaskStatusText(int(TaskStatus(task, state, QDateTime::currentDateTime()))), "Ready");
  QFile out(Dir.filePath("out.txt"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), "one|two words|50%|" + Dir.path().toUtf8() + "\n");

  // The scheduled line itself, as cron hands it to sh, runs the same way.
  QFile::remove(tab.StateFile(task.Name));
  QString line = tab.CronLines(task)[0];
  // Adding 4 to the position of " && sh " skips " && " and leaves "sh ...". The replace undoes the
  // \% escapes as cron does before it hands the command to sh.
  QString command = line.mid(line.lastIndexOf(" && sh ") + 4).replace("\\%", "%");
  QProcess sh;
  sh.start("/bin/sh", {"-c", command});
  ASSERT_TRUE(sh.waitForFinished(20000));
  EXPECT_EQ(sh.exitCode(), 3);
  // The wrapper passes the program's exit code on to sh and also records it in the state file.
  EXPECT_EQ(tab.RunState(task.Name).ExitCode, 3);
}

}  // namespace
