/*
 * Reports whether a cron daemon process is alive, and builds the text that tells the user how to
 * start one. Running walks the numeric entries of the process folder and reads each one's comm
 * name; for a cron or crond process it also reads the state letter from stat. StartCommand picks a
 * command by which files exist, and NotRunningText wraps that command in a message.
 */
#include "tasks/UCronDaemon.h"

#include "tasks/UCronTab.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The state letter of /proc/PID/stat: after the name in parentheses, which
// may itself hold blanks and parentheses.
char ProcessState(const QString& statFile) {
  QFile file(statFile);
  if (!file.open(QIODevice::ReadOnly)) return '?';
  const QByteArray stat = file.readAll();
  // The name may itself hold ')', so the last one ends it, and the state letter follows one blank:
  // "812 (cron) S 1 ..." gives 'S'. A file too short for that gives '?'.
  const int close = stat.lastIndexOf(')');
  return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
}

}  // namespace

bool TCronDaemon::Running(const QString& procFolder) {
  const QDir proc(procFolder);
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    entry.toLongLong(&number);
    // Only numeric entries are processes; names such as "self" or "sys" are skipped.
    if (!number) continue;
    QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
    const QByteArray name = comm.readAll().trimmed();
    if (name != "cron" && name != "crond") continue;
    const char state = ProcessState(proc.filePath(entry + QStringLiteral("/stat")));
    // Z is a zombie and X a dead process. An unreadable stat gives '?' and counts as running.
    if (state != 'Z' && state != 'X') return true;
  }
  return false;
}

QString TCronDaemon::StartCommand() {
  QString command;
  if (QFileInfo::exists(QStringLiteral("/etc/init.d/cron")))
    command = QStringLiteral("service cron start");
  else if (QFileInfo::exists(QStringLiteral("/usr/sbin/cron")))
    command = QStringLiteral("/usr/sbin/cron");
  else
    command = QStringLiteral("apt-get install cron");
  return TCronTab::IsRoot() ? command : QStringLiteral("sudo ") + command;
}

QString TCronDaemon::NotRunningText() {
  return QStringLiteral("The cron service is not running: scheduled tasks will not start. Start it with \"%1\".")
      .arg(StartCommand());
}
