/*
 * Finds the running executable through /proc/self/exe and replaces the process with the desktop
 * program in the same folder through execv. It also works out which headless program a later run
 * should name. Exec puts its own path in the hand-over variable before the exec, and
 * TakeHeadlessProgram in the started program reads and removes it. That order across the exec is
 * what lets the workspace name the headless program rather than itself.
 */
#include "app/UDesktopProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

const char* const TDesktopProgram::FileName = "corvalen-gui";
const char* const TDesktopProgram::HeadlessFileName = "corvalen";
const char* const TDesktopProgram::HandOverVariable = "CORVALEN_HEADLESS_PROGRAM";

// canonicalFilePath resolves symbolic links and gives an empty string when the path cannot be
// resolved, which Exec reports as failure.
QString TDesktopProgram::RunningProgram() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QString TDesktopProgram::Beside(const QString& programPath) {
  return QFileInfo(programPath).absoluteDir().filePath(QString::fromLatin1(FileName));
}

int TDesktopProgram::Exec(char** argv) {
  const QString self = RunningProgram();
  if (self.isEmpty()) {
    std::fprintf(stderr, "Corvalen: cannot find this program's own file to start the workspace beside it.\n");
    return 1;
  }
  // Kept in a local byte array so the 8-bit path passed to execv stays valid for the call and for
  // the error messages below.
  const QByteArray desktop = QFile::encodeName(Beside(self));
  ::setenv(HandOverVariable, QFile::encodeName(self).constData(), 1);
  // A process started with an empty argument vector still gives the desktop
  // program a name to take the application name from.
  static char fallbackName[] = "corvalen";
  char* fallbackArgv[] = {fallbackName, nullptr};
  ::execv(desktop.constData(), argv && argv[0] ? argv : fallbackArgv);
  // execv returns only on failure; errno is saved before the fprintf calls, which may change it.
  const int error = errno;
  if (error == ENOENT)
    std::fprintf(stderr,
                 "Corvalen: the workspace program %s is missing; it belongs beside %s. "
                 "A run with parameters (corvalen --help) works without it.\n",
                 desktop.constData(), QFile::encodeName(self).constData());
  else
    std::fprintf(stderr, "Corvalen: cannot start the workspace program %s: %s\n", desktop.constData(),
                 std::strerror(error));
  return 1;
}

QString TDesktopProgram::HeadlessProgramFor(const QString& desktopProgram, const QString& handedOver) {
  // A relative hand-over value is ignored, so "corvalen" alone falls through to the lookup beside
  // the desktop program.
  if (!handedOver.isEmpty() && QFileInfo(handedOver).isAbsolute()) return handedOver;
  if (desktopProgram.isEmpty()) return QString();
  const QFileInfo sibling(QFileInfo(desktopProgram).absoluteDir().filePath(QString::fromLatin1(HeadlessFileName)));
  return sibling.isFile() && sibling.isExecutable() ? sibling.absoluteFilePath() : QString();
}

QString TDesktopProgram::TakeHeadlessProgram() {
  const QString handedOver = qEnvironmentVariable(HandOverVariable);
  qunsetenv(HandOverVariable);
  return HeadlessProgramFor(RunningProgram(), handedOver);
}
