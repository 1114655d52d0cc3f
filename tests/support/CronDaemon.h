#pragma once
// A cron daemon for the length of a test: Debian's /usr/sbin/cron in the
// foreground as a child of the test, started only where none runs and
// stopped only when this object started it. Starting one needs root; where
// it cannot be started, Start says why (for GTEST_SKIP).
//
//   CronDaemon Cron;
//   if (const QString why = Cron.Start(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
//   ...
//   Cron.Stop();   // or the destructor

#include "tasks/UCronDaemon.h"
#include "tasks/UCronTab.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

class CronDaemon {
public:
  static inline const QString Program = QStringLiteral("/usr/sbin/cron");

  ~CronDaemon() { Stop(); }

  // Empty when a daemon runs now (one that ran already, or ours); otherwise
  // why none could be started.
  QString Start() {
    if (TCronDaemon::Running()) return QString();
    if (!QFileInfo(Program).isExecutable())
      return QStringLiteral("%1 is not installed (the cron package; scripts/setup.sh installs it)").arg(Program);
    if (!TCronTab::IsRoot()) return QStringLiteral("starting %1 needs root, and no cron daemon runs").arg(Program);
    FProcess = std::make_unique<QProcess>();
    FProcess->setProgram(Program);
    FProcess->setArguments({QStringLiteral("-f")});
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies must not leave the daemon behind.
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FProcess->start();
    if (!FProcess->waitForStarted(10000)) {
      const QString why = FProcess->errorString();
      FProcess.reset();
      return QStringLiteral("%1 did not start: %2").arg(Program, why);
    }
    QElapsedTimer waited;
    waited.start();
    while (!TCronDaemon::Running() && FProcess->state() == QProcess::Running && waited.elapsed() < 10000)
      QThread::msleep(20);
    if (FProcess->state() != QProcess::Running) {
      const QString output = QString::fromLocal8Bit(FProcess->readAll()).trimmed();
      FProcess.reset();
      return QStringLiteral("%1 -f ended at once: %2").arg(Program, output);
    }
    return QString();
  }

  bool Started() const { return FProcess != nullptr; }

  // What the daemon this object started has printed so far.
  QString Output() {
    if (!FProcess) return QStringLiteral("not started by the test");
    FProcess->waitForReadyRead(0);
    FOutput += QString::fromLocal8Bit(FProcess->readAll());
    return FOutput.trimmed();
  }

  // Ends the daemon this object started, and waits for it to go.
  void Stop() {
    if (!FProcess) return;
    FProcess->terminate();
    if (!FProcess->waitForFinished(10000)) {
      FProcess->kill();
      FProcess->waitForFinished(10000);
    }
    FProcess.reset();
  }

private:
  std::unique_ptr<QProcess> FProcess;
  QString FOutput;
};
