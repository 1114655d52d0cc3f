/*
 * Keeps the user's crontab as a list of scheduled tasks plus foreign lines, and turns each task
 * into a marker comment followed by one cron line per trigger. Load runs the crontab command to
 * read the text, and Parse splits it into FTasks and FLines; each TLine either holds a foreign
 * line or points at a task and keeps the bytes read for it. Put and Remove edit FTasks and keep
 * those indices in step. Save writes the wrapper script, has Format rebuild the text, hands it to
 * crontab and parses the result again. Run and RunState use the same wrapper and per-task state
 * file outside cron.
 */
#include "tasks/UCronTab.h"

#include "base/ULogger.h"
#include "tasks/UBatchOptions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSysInfo>

#include <unistd.h>

namespace {

// Every marker starts with this exact prefix, trailing blank included. Parse tells a task's marker
// from the user's own comments by this prefix alone.
const QByteArray MarkerPrefix = "#corvalen-task ";

// The wrapper's arguments: STATE FOLDER PROGRAM [ARGUMENTS...]. The state is
// replaced whole (written aside, then moved) so a reader never sees half.
const char* const WrapperText = R"sh(#!/bin/sh
# Runs one scheduled task of Corvalen: STATE FOLDER PROGRAM [ARGUMENTS...].
# STATE keeps the start, the process, the end and the exit code of the run;
# the program's output goes to STATE.out.
state=$1
folder=$2
shift 2
start=$(date +%s)
printf 'start=%s\npid=%s\n' "$start" "$$" > "$state.new" && mv -f "$state.new" "$state"
{ if [ -n "$folder" ]; then cd "$folder"; fi && "$@"; } > "$state.out" 2>&1 < /dev/null
code=$?
printf 'start=%s\npid=%s\nend=%s\nexit=%s\n' "$start" "$$" "$(date +%s)" "$code" > "$state.new" && mv -f "$state.new" "$state"
exit $code
)sh";

// Percent-encoding leaves no blank, '=' or line break in a value, so Parse can split a marker on
// blanks and each pair on its first '='.
QByteArray Encode(const QString& value) { return value.toUtf8().toPercentEncoding(); }
QString Decode(const QByteArray& value) { return QString::fromUtf8(QByteArray::fromPercentEncoding(value)); }

// The ten fields are written in the order ReadTrigger reads them by index. Dates are ISO and times
// HH:mm, so seconds are dropped.
QString TriggerWord(const TTaskTrigger& t) {
  return QStringList{
      QString::number(int(t.Kind)),    t.BeginDate.toString(Qt::ISODate), t.StartTime.toString(QStringLiteral("HH:mm")),
      QString::number(t.DaysInterval), QString::number(t.RepeatMinutes),  QString::number(t.WeeksInterval),
      QString::number(t.Weekdays),     QString::number(t.Days),           QString::number(t.Months),
      QString::number(t.Week)}
      .join(QLatin1Char(','));
}

TTaskTrigger ReadTrigger(const QString& word) {
  const QStringList parts = word.split(QLatin1Char(','));
  // ok is threaded through the number lambda. Once a field fails, every later field reads as 0,
  // and the throw at the end reports the whole word.
  bool ok = parts.size() == 10;
  auto number = [&](int i) {
    bool good = false;
    const qlonglong n = ok ? parts.at(i).toLongLong(&good) : 0;
    ok = ok && good;
    return n;
  };
  TTaskTrigger t;
  const qlonglong kind = number(0);
  // Kind must lie between 0 and AtStart, the highest accepted value. The dates are parsed only
  // when the kind is valid.
  ok = ok && kind >= 0 && kind <= int(TTriggerKind::AtStart);
  t.Kind = TTriggerKind(ok ? kind : 0);
  if (ok) {
    t.BeginDate = QDate::fromString(parts.at(1), Qt::ISODate);
    t.StartTime = QTime::fromString(parts.at(2), QStringLiteral("HH:mm"));
  }
  t.DaysInterval = int(number(3));
  t.RepeatMinutes = int(number(4));
  t.WeeksInterval = int(number(5));
  t.Weekdays = int(number(6));
  t.Days = unsigned(number(7));
  t.Months = int(number(8));
  t.Week = int(number(9));
  // Problem() catches values that parse but make no usable trigger, so such a marker is refused
  // just like a garbled one.
  if (!ok || !t.Problem().isEmpty()) throw ECronTab(QStringLiteral("Unreadable trigger \"%1\"").arg(word));
  return t;
}

// A crontab line as cron reads it: a schedule of five fields or "@reboot", then a command.
bool IsCronLine(const QByteArray& line) {
  // simplified() folds runs of blanks, so "0  3 * * * cmd" gives six words: five schedule fields
  // plus at least one command word.
  const QList<QByteArray> words = line.simplified().split(' ');
  if (words.value(0) == "@reboot") return words.size() > 1;
  return words.size() > 5;
}

QString List(const QList<int>& values) {
  QStringList words;
  for (int v : values) words.append(QString::number(v));
  return words.join(QLatin1Char(','));
}

// set holds one bit per value, counted from first, and all count bits set gives "*". For months
// (count 12, first 1), bits 0 and 5 give "1,6"; for weekdays (count 7, first 0), all seven bits
// give "*".
QString SetField(int set, int count, int first) {
  if ((set & ((1 << count) - 1)) == (1 << count) - 1) return QStringLiteral("*");
  QList<int> values;
  for (int i = 0; i < count; ++i)
    if (set & (1 << i)) values.append(first + i);
  return List(values);
}

// Turns the weekday bits into a string of digits 0–6 for grep; bits 1 and 3 give "13". Digit i
// stands for bit i, matching the numbers of date +%w.
QString WeekdayDigits(int set) {
  QString digits;
  for (int i = 0; i < 7; ++i)
    if (set & (1 << i)) digits += QString::number(i);
  return digits;
}

// Days since 1970-01-01 of today's local date, as sh computes it in a crontab line.
const QString ShellDayNumber = QStringLiteral("$(date -u -d $(date +\\%F) +\\%s) / 86400");

}  // namespace

TCronTab::TCronTab(QString stateFolder, QString crontabCommand)
    : FStateFolder(std::move(stateFolder)), FCommand(std::move(crontabCommand)) {
  if (FStateFolder.isEmpty()) FStateFolder = GetAppDataDir(QStringLiteral("Corvalen")) + QStringLiteral("scheduler");
  // The path is made absolute because it goes into crontab lines, and cron runs those from its own
  // working folder.
  FStateFolder = QDir::cleanPath(QDir(FStateFolder).absolutePath());
}

QString TCronTab::CronWord(const QString& text) {
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
    throw ECronTab(QStringLiteral("A line break cannot be scheduled: \"%1\"").arg(text.simplified()));
  // cron turns a bare % into a line break; \% reaches sh as %.
  return TBatchOptions::ShellQuote(text).replace(QLatin1Char('%'), QStringLiteral("\\%"));
}

QString TCronTab::StateFile(const QString& name) const {
  // Names may hold anything; the file is named by a digest of the name.
  const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  // The name is "task-" plus the first 16 hex digits of the SHA-1, then ".state". The wrapper
  // keeps STATE.new and STATE.out beside this file.
  return FStateFolder + QStringLiteral("/task-") + QString::fromLatin1(digest) + QStringLiteral(".state");
}

QString TCronTab::WrapperScript() const { return FStateFolder + QStringLiteral("/run-task.sh"); }

// Keys are written in a fixed order, and "trigger" is repeated once per trigger. Parse relies on
// this: the trigger count tells it how many cron lines follow the marker.
QString TCronTab::MarkerLine(const TScheduledTask& task) {
  QByteArray line = MarkerPrefix;
  auto add = [&line](const char* key, const QString& value) {
    // The prefix already ends in a blank, so only the later pairs need one.
    if (!line.endsWith(' ')) line += ' ';
    line += key;
    line += '=';
    line += Encode(value);
  };
  add("name", task.Name);
  add("app", task.Application);
  add("params", task.Parameters);
  add("dir", task.WorkingFolder);
  add("comment", task.Comment);
  add("creator", task.Creator);
  add("account", task.Account);
  add("flags", QString::number(task.Flags));
  for (const TTaskTrigger& trigger : task.Triggers) add("trigger", TriggerWord(trigger));
  return QString::fromUtf8(line);
}

QStringList TCronTab::CronLines(const TScheduledTask& task) const {
  // The wrapper gets STATE, FOLDER and PROGRAM in the order the script shifts them. The parameters
  // are split as a shell-like command line, and each word is quoted on its own.
  QString command = QStringLiteral("sh ") + CronWord(WrapperScript()) + QLatin1Char(' ') +
                    CronWord(StateFile(task.Name)) + QLatin1Char(' ') + CronWord(task.WorkingFolder) +
                    QLatin1Char(' ') + CronWord(task.Application);
  for (const QString& word : QProcess::splitCommand(task.Parameters)) command += QLatin1Char(' ') + CronWord(word);
  if (task.Application.trimmed().isEmpty()) throw ECronTab(QStringLiteral("The task has no program to run."));

  QStringList lines;
  for (const TTaskTrigger& t : task.Triggers) {
    if (const QString problem = t.Problem(); !problem.isEmpty()) throw ECronTab(problem);
    // An @reboot line gets no guards, because it has no time fields to test.
    if (t.Kind == TTriggerKind::AtStart) {
      lines.append(QStringLiteral("@reboot ") + command);
      continue;
    }
    // The start minute and hour fill the first two fields. The begin guard compares two 12-digit
    // yyyyMMddHHmm numbers, so -ge orders them the same way as the times they stand for.
    const int minute = t.StartTime.minute();
    const int hour = t.StartTime.hour();
    QString minutes = QString::number(minute);
    QString hours = QString::number(hour);
    QString days = QStringLiteral("*");
    QString months = SetField(t.Months, 12, 1);
    QString weekdays = QStringLiteral("*");
    // Not before the start: cron has no year and no begin date of its own.
    QStringList guards = {
        QStringLiteral("[ $(date +\\%Y\\%m\\%d\\%H\\%M) -ge %1 ]")
            .arg(QDateTime(t.BeginDate, QTime(hour, minute)).toString(QStringLiteral("yyyyMMddHHmm")))};
    switch (t.Kind) {
      // A one-time trigger pins the day and month, and the year guard keeps it from firing again
      // in a later year.
      case TTriggerKind::OneTime:
        days = QString::number(t.BeginDate.day());
        months = QString::number(t.BeginDate.month());
        guards.append(QStringLiteral("[ $(date +\\%Y) = %1 ]").arg(t.BeginDate.year()));
        break;
      case TTriggerKind::Daily:
        months = QStringLiteral("*");
        // For day intervals, today's day number modulo the interval must equal the begin date's
        // remainder. With interval 3 and begin day number 19000 the guard ends "= 1", so the task
        // runs on days 19000, 19003 and so on; the begin guard blocks earlier matching days.
        if (t.DaysInterval > 1) {
          const qint64 day = QDate(1970, 1, 1).daysTo(t.BeginDate);
          guards.append(QStringLiteral("[ $(( %1 \\% %2 )) = %3 ]")
                            .arg(ShellDayNumber)
                            .arg(t.DaysInterval)
                            .arg(day % t.DaysInterval));
        } else if (t.RepeatMinutes > 0 && t.RepeatMinutes < 60) {
          // Repeats shorter than an hour list the minutes of every hour, starting from the start
          // minute's remainder. Start minute 5 every 15 minutes gives "5,20,35,50", with hours
          // "*".
          QList<int> values;
          for (int m = minute % t.RepeatMinutes; m < 60; m += t.RepeatMinutes) values.append(m);
          minutes = List(values);
          hours = QStringLiteral("*");
        } else if (t.RepeatMinutes >= 60) {
          // Repeats of an hour or more step through the hours and keep the start minute, dropping
          // any remaining minutes; 90 minutes gives a step of 1. Every 120 minutes from 09:30
          // gives hours "1,3,...,23" at minute 30.
          const int step = t.RepeatMinutes / 60;
          QList<int> values;
          for (int h = hour % step; h < 24; h += step) values.append(h);
          hours = List(values);
        }
        break;
      case TTriggerKind::Weekly:
        months = QStringLiteral("*");
        weekdays = SetField(t.Weekdays, 7, 0);
        if (t.WeeksInterval > 1) {
          // Day 0 of the count was a Thursday, so adding 4 before dividing by 7 makes the week
          // number rise each Sunday, which is cron's weekday 0. The guard compares this week
          // number, modulo the interval, with that of the begin date.
          const qint64 week = (QDate(1970, 1, 1).daysTo(t.BeginDate) + 4) / 7;
          guards.append(QStringLiteral("[ $(( (%1 + 4) / 7 \\% %2 )) = %3 ]")
                            .arg(ShellDayNumber)
                            .arg(t.WeeksInterval)
                            .arg(week % t.WeeksInterval));
        }
        break;
      case TTriggerKind::MonthlyDate: {
        // Days holds bit d-1 for day d, so bits 0 and 14 give "1,15". A day that a month does not
        // have never matches in that month.
        QList<int> values;
        for (int d = 1; d <= 31; ++d)
          if (t.Days & (1u << (d - 1))) values.append(d);
        days = List(values);
        break;
      }
      case TTriggerKind::MonthlyDOW:
        // cron runs a line when the day of the month OR the weekday matches, so
        // the week is the day field and the weekday is tested by the command.
        days =
            t.Week >= 5 ? QStringLiteral("22-31") : QStringLiteral("%1-%2").arg(7 * (t.Week - 1) + 1).arg(7 * t.Week);
        // With all seven weekday bits set, any day of the week's range qualifies, so no grep guard
        // is added. Week n covers days 7n-6 to 7n; week 2 is "8-14".
        if ((t.Weekdays & 0x7F) != 0x7F)
          guards.append(QStringLiteral("echo %1 | grep -q $(date +\\%w)").arg(WeekdayDigits(t.Weekdays)));
        // A Week of 5 or more stands for the last such weekday of the month. Among days 22–31,
        // only a day whose date one week later is at most 7 (that is, in the next month) passes.
        if (t.Week >= 5) guards.append(QStringLiteral("[ $(date -d '+7 days' +\\%-d) -le 7 ]"));
        break;
      case TTriggerKind::AtStart: break;
    }
    // Each line is the five fields, then the guards joined by &&, then the command, so sh runs the
    // wrapper only when every guard succeeds.
    lines.append(QStringList{minutes, hours, days, months, weekdays}.join(QLatin1Char(' ')) + QLatin1Char(' ') +
                 guards.join(QStringLiteral(" && ")) + QStringLiteral(" && ") + command);
  }
  return lines;
}

// Results are built in locals and assigned only at the end, so a throw anywhere leaves FTasks and
// FLines as they were.
void TCronTab::Parse(const QByteArray& text) {
  QList<QByteArray> raw = text.split('\n');
  // A final newline would leave an empty last element, and Format would write that back as an
  // extra blank line.
  if (!raw.isEmpty() && raw.constLast().isEmpty()) raw.removeLast();
  QList<TScheduledTask> tasks;
  QList<TLine> lines;
  for (int i = 0; i < raw.size(); ++i) {
    const QByteArray& line = raw.at(i);
    if (!line.startsWith(MarkerPrefix)) {
      lines.append({line, -1, {}, {}});
      continue;
    }
    const QString where = QStringLiteral("line %1").arg(i + 1);
    TScheduledTask task;
    bool named = false;
    for (const QByteArray& pair : line.mid(MarkerPrefix.size()).split(' ')) {
      if (pair.isEmpty()) continue;
      // eq <= 0 rejects pairs without '=' as well as pairs with an empty key.
      const int eq = pair.indexOf('=');
      if (eq <= 0) throw ECronTab(QStringLiteral("The crontab's %1 cannot be read").arg(where));
      const QByteArray key = pair.left(eq);
      const QString value = Decode(pair.mid(eq + 1));
      if (key == "name") {
        task.Name = value;
        named = true;
      } else if (key == "app") {
        task.Application = value;
      } else if (key == "params") {
        task.Parameters = value;
      } else if (key == "dir") {
        task.WorkingFolder = value;
      } else if (key == "comment") {
        task.Comment = value;
      } else if (key == "creator") {
        task.Creator = value;
      } else if (key == "account") {
        task.Account = value;
      } else if (key == "flags") {
        task.Flags = value.toInt();
      } else if (key == "trigger") {
        try {
          task.Triggers.append(ReadTrigger(value));
        } catch (const ECronTab& e) {
          throw ECronTab(QStringLiteral("The crontab's %1 cannot be read: %2").arg(where, e.Message()));
        }
      }
      // Keys of a later version are dropped with the next write of the task.
    }
    // Tasks are found by name, so a marker with no name, an empty name, or a name already used by
    // an earlier marker is refused.
    if (!named || task.Name.isEmpty()) throw ECronTab(QStringLiteral("The crontab's %1 names no task").arg(where));
    for (const TScheduledTask& other : tasks)
      if (other.Name == task.Name)
        throw ECronTab(QStringLiteral("The crontab holds the task \"%1\" twice").arg(task.Name));
    // The entry keeps the marker and, below, its schedule lines as read, plus a copy of the task
    // as parsed for Format to compare against.
    TLine entry{{}, int(tasks.size()), {line}, {}};
    int commented = 0;
    // The next Triggers.size() lines must be cron lines, each optionally behind one '#'. A missing
    // line, or a user comment in its place, fails the whole read.
    for (int t = 0; t < task.Triggers.size(); ++t) {
      const QByteArray next = raw.value(i + 1 + t);
      const bool off = next.startsWith('#');
      if (i + 1 + t >= raw.size() || !IsCronLine(off ? next.mid(1) : next))
        throw ECronTab(QStringLiteral("The task \"%1\" in the crontab misses its schedule line").arg(task.Name));
      commented += off ? 1 : 0;
      entry.Read.append(next);
    }
    // Commented-out lines mark a disabled task. A mix of commented and active lines is refused
    // rather than read as either state.
    if (commented != 0 && commented != task.Triggers.size())
      throw ECronTab(QStringLiteral("The task \"%1\" in the crontab is partly disabled").arg(task.Name));
    task.Disabled = commented > 0;
    // Skips past the schedule lines just consumed, so the loop resumes after them.
    i += int(task.Triggers.size());
    entry.Original = task;
    tasks.append(task);
    lines.append(entry);
  }
  FTasks = tasks;
  FLines = lines;
}

// Foreign lines come back in their places, and a task that still equals its Original is written
// back byte for byte. A changed task gets a fresh marker and fresh cron lines in its old place.
// Tasks that have no line, such as those added by Put, follow at the end in FTasks order.
QByteArray TCronTab::Format() const {
  QByteArray text;
  QList<bool> written(FTasks.size(), false);
  auto writeTask = [&](int index, const TLine* read) {
    const TScheduledTask& task = FTasks.at(index);
    written[index] = true;
    if (read && read->Original == task) {
      for (const QByteArray& line : read->Read) text += line + '\n';
      return;
    }
    text += MarkerLine(task).toUtf8() + '\n';
    // A disabled task's lines get a leading '#', which is the form Parse reads back as disabled.
    for (const QString& line : CronLines(task)) text += (task.Disabled ? "#" : "") + line.toUtf8() + '\n';
  };
  for (const TLine& line : FLines) {
    if (line.Task < 0)
      text += line.Foreign + '\n';
    else if (line.Task < FTasks.size())
      writeTask(line.Task, &line);
  }
  for (int i = 0; i < FTasks.size(); ++i)
    if (!written.at(i)) writeTask(i, nullptr);
  return text;
}

const TScheduledTask* TCronTab::Find(const QString& name) const {
  for (const TScheduledTask& task : FTasks)
    if (task.Name == name) return &task;
  return nullptr;
}

void TCronTab::Put(const TScheduledTask& task) {
  if (task.Name.trimmed().isEmpty()) throw ECronTab(QStringLiteral("The task has no name."));
  CronLines(task);  // throws for what cron cannot carry
  // Replacing in place keeps the task's index, so its TLine still points at it and Format writes
  // it where it stood.
  for (TScheduledTask& existing : FTasks)
    if (existing.Name == task.Name) {
      existing = task;
      return;
    }
  FTasks.append(task);
}

bool TCronTab::Remove(const QString& name) {
  for (int i = 0; i < FTasks.size(); ++i) {
    if (FTasks.at(i).Name != name) continue;
    FTasks.removeAt(i);
    // Removing task i shifts all later tasks down by one. So lines of task i are dropped and
    // higher indices are decremented; walking backwards keeps removeAt from skipping entries.
    for (int l = FLines.size() - 1; l >= 0; --l) {
      if (FLines.at(l).Task == i)
        FLines.removeAt(l);
      else if (FLines.at(l).Task > i)
        --FLines[l].Task;
    }
    return true;
  }
  return false;
}

// Runs FCommand with input on its standard input. A null input writes nothing, but the write
// channel is closed either way, so crontab sees the end of input. Waits 10 s for the start and 30
// s for the finish, then kills the process and throws.
QByteArray TCronTab::Crontab(const QStringList& arguments, const QByteArray& input, bool* none) const {
  QProcess process;
  process.start(FCommand, arguments);
  if (!process.waitForStarted(10000))
    throw ECronTab(QStringLiteral("Cannot run %1: %2").arg(FCommand, process.errorString()));
  if (!input.isNull()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(5000);
    throw ECronTab(QStringLiteral("%1 did not finish").arg(FCommand));
  }
  const QByteArray out = process.readAllStandardOutput();
  const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    // When none is given, crontab's "no crontab for ..." failure counts as an empty crontab: none
    // is set and an empty text is returned.
    if (none && err.startsWith(QStringLiteral("no crontab for"))) {
      *none = true;
      return QByteArray();
    }
    throw ECronTab(QStringLiteral("%1 %2 failed: %3").arg(FCommand, arguments.join(QLatin1Char(' ')), err));
  }
  return out;
}

// FLoaded drops first, so a failed read or Parse leaves Save refusing. A missing crontab parses as
// an empty one.
void TCronTab::Load() {
  FLoaded = false;
  bool none = false;
  const QByteArray text = Crontab({QStringLiteral("-l")}, QByteArray(), &none);
  Parse(text);
  FLoaded = true;
}

void TCronTab::Save() {
  if (!FLoaded) throw ECronTab(QStringLiteral("The crontab was not read; it is left as it is."));
  // The wrapper is written before the crontab, so no saved line points at a script that does not
  // exist yet.
  WriteWrapper();
  const QByteArray text = Format();
  Crontab({QStringLiteral("-")}, text);
  // What is written is what the next write starts from.
  Parse(text);
}

// An identical script is left alone. Otherwise QSaveFile writes it aside and commits, so cron
// never starts a half-written script; only the owner may then read, write and run it.
void TCronTab::WriteWrapper() const {
  if (!QDir().mkpath(FStateFolder)) throw ECronTab(QStringLiteral("Cannot create \"%1\"").arg(FStateFolder));
  const QByteArray text(WrapperText);
  QFile current(WrapperScript());
  if (current.open(QIODevice::ReadOnly) && current.readAll() == text) return;
  QSaveFile file(WrapperScript());
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    throw ECronTab(QStringLiteral("Cannot write \"%1\": %2").arg(WrapperScript(), file.errorString()));
  QFile::setPermissions(WrapperScript(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Passes the same arguments as a cron line, but unquoted, since no shell parses them here. The
// process starts in the state folder, and the wrapper changes to the task's folder itself.
void TCronTab::Run(const QString& name) {
  const TScheduledTask* task = Find(name);
  if (!task) throw ECronTab(QStringLiteral("There is no task \"%1\"").arg(name));
  WriteWrapper();
  QStringList arguments = {WrapperScript(), StateFile(name), task->WorkingFolder, task->Application};
  arguments += QProcess::splitCommand(task->Parameters);
  if (!QProcess::startDetached(QStringLiteral("/bin/sh"), arguments, FStateFolder))
    throw ECronTab(QStringLiteral("Cannot start the task \"%1\"").arg(name));
}

// A missing state file gives a default state. Lines are key=number, and any other line is skipped.
// A state with start and pid but no end means the run has not written its end; ProcessAlive then
// says whether /proc still lists that pid.
TTaskRunState TCronTab::RunState(const QString& name) const {
  TTaskRunState state;
  QFile file(StateFile(name));
  if (!file.open(QIODevice::ReadOnly)) return state;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const int eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    bool ok = false;
    const qint64 value = line.mid(eq + 1).trimmed().toLongLong(&ok);
    if (!ok) continue;
    if (key == "start")
      state.Started = QDateTime::fromSecsSinceEpoch(value);
    else if (key == "end")
      state.Ended = QDateTime::fromSecsSinceEpoch(value);
    else if (key == "exit")
      state.ExitCode = int(value);
    else if (key == "pid")
      state.Pid = value;
  }
  state.ProcessAlive = state.Pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(state.Pid));
  return state;
}

QString TCronTab::ComputerName() { return QSysInfo::machineHostName(); }

// Tries USER, then LOGNAME, then "root" or the numeric user id when neither is set.
QString TCronTab::UserName() {
  QString name = qEnvironmentVariable("USER");
  if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME");
  if (name.isEmpty()) name = IsRoot() ? QStringLiteral("root") : QString::number(::getuid());
  return name;
}

bool TCronTab::IsRoot() { return ::geteuid() == 0; }
