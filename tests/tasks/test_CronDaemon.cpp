/*
 * Checks TCronDaemon::Running against a fake /proc built in a temporary folder. Each case lays out
 * one folder per process with its comm and stat files, adds a "sys/cron" folder beside them, and
 * states whether a live cron daemon should be found. The cases say which names count as the daemon
 * (cron, crond) and which do not (crontab, anacron). They also say that states Z and X mean the
 * process has ended, that only numeric folders count, and that a process without its files is
 * skipped.
 */
#include "tasks/UCronDaemon.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// One fake process: Folder is the folder name under the fake /proc, and a null Comm or Stat leaves
// that file unwritten.
struct TProcess {
  const char* Folder;
  QByteArray Comm;
  QByteArray Stat;
};

struct TCase {
  const char* What;
  QList<TProcess> Processes;
  bool Running;
};

// gtest prints a failing parameter by its label alone.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.What; }

// A process list in the shape of /proc: a folder per process id with the
// command name and the status line; other folders and files beside them.
class CronDaemonCheck : public ::testing::TestWithParam<TCase> {};

TEST_P(CronDaemonCheck, FindsALiveDaemonAlone) {
  QTemporaryDir proc;
  ASSERT_TRUE(proc.isValid());
  // A folder whose name is no process id but holds "cron" in its path, which the scan has to pass
  // over.
  ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("sys/cron")));
  for (const TProcess& p : GetParam().Processes) {
    const QString folder = proc.filePath(QString::fromLatin1(p.Folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [name, text] : {std::pair{"comm", p.Comm}, std::pair{"stat", p.Stat}}) {
      // A null array writes no file, modelling a process that ended between the folder listing and
      // the read.
      if (text.isNull()) continue;
      QFile file(folder + QLatin1Char('/') + QLatin1String(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(text);
    }
  }
  EXPECT_EQ(TCronDaemon::Running(proc.path()), GetParam().Running);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CronDaemonCheck,
    ::testing::Values(TCase{"none", {{"1", "sh\n", "1 (sh) S 0"}, {"42", "bash\n", "42 (bash) S 1"}}, false},
                      TCase{"debian", {{"1", "sh\n", "1 (sh) S 0"}, {"77", "cron\n", "77 (cron) S 1"}}, true},
                      TCase{"cronie", {{"310", "crond\n", "310 (crond) S 1"}}, true},
                      TCase{"crontab and anacron are not daemons",
                            {{"5", "crontab\n", "5 (crontab) S 1"}, {"6", "anacron\n", "6 (anacron) S 1"}},
                            false},
                      TCase{"a zombie has ended", {{"77", "cron\n", "77 (cron) Z 1"}}, false},
                      TCase{"a dead one has ended", {{"77", "cron\n", "77 (cron) X 1"}}, false},
                      TCase{"a name with blanks and parentheses before the state",
                            {{"8", "cron\n", "8 (cron) (x) Z 1"}, {"9", "cron\n", "9 (cron) R 1"}},
                            true},
                      TCase{"a folder that is no process id", {{"cron", "cron\n", "1 (cron) S 1"}}, false},
                      TCase{"a process gone before its name was read", {{"12", QByteArray(), QByteArray()}}, false}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in parameter names, so every other
      // character of the label becomes '_', e.g. "a zombie has ended" gives "a_zombie_has_ended".
      QString name = QString::fromLatin1(info.param.What);
      name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
      return name.toStdString();
    });

}  // namespace
