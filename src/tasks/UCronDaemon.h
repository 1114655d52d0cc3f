#pragma once

#include <QString>

// Whether a cron daemon runs for this machine, and how the user starts one.
//
// The crontab only says what should run; nothing runs unless the daemon
// does, and a container, WSL or a minimal image may have installed the cron
// package without ever starting it. The check looks for a live process
// named "cron" (Debian's daemon) or "crond" (cronie, busybox) among the
// processes this account can see: "crontab" and "anacron" do not count, nor
// a zombie left by a daemon that has ended.
class TCronDaemon {
public:
  // procFolder: where the processes are listed; another folder in tests.
  static bool Running(const QString& procFolder = QStringLiteral("/proc"));
  // The command that starts the daemon here: through its init script where
  // the cron package installed one (which works with or without a running
  // init system), else the daemon itself; "sudo " first for other accounts
  // than root.
  static QString StartCommand();
  // "The cron service is not running: ..." with StartCommand.
  static QString NotRunningText();
};
