#pragma once

#include <QString>

// Corvalen is two programs in one folder: `corvalen`, which links Qt Core
// alone and does every headless run, and the desktop program `corvalen-gui`,
// which carries the windows. Started without parameters, `corvalen` replaces
// itself with the desktop program, so that a headless run (a scheduler may
// start thousands) never waits for the loader to map the GUI libraries.
//
// Whatever the workspace writes for a later run (batch files, scheduled
// tasks) must name `corvalen`, not the desktop program: `corvalen` hands its
// own path over in the environment, and the desktop program takes it from
// there at its start.
class TDesktopProgram {
public:
  static const char* const FileName;          // "corvalen-gui"
  static const char* const HeadlessFileName;  // "corvalen"
  static const char* const HandOverVariable;  // "CORVALEN_HEADLESS_PROGRAM"

  // The executable of this process, symbolic links resolved; empty when
  // the system does not tell.
  static QString RunningProgram();
  // The desktop program that belongs to the program at programPath: the
  // file FileName in the same folder.
  static QString Beside(const QString& programPath);

  // Replaces this process with the desktop program beside the running one,
  // with the same argument vector (argv[0] included: the application name
  // comes from it), and hands the running program's path over. Returns only
  // when that failed, after saying why on standard error: the exit code.
  static int Exec(char** argv);

  // The headless program that the desktop program at desktopProgram names
  // for a later run: handedOver when that is an absolute path, else
  // HeadlessFileName beside desktopProgram when that is executable, else
  // empty (the caller falls back to the running program).
  static QString HeadlessProgramFor(const QString& desktopProgram, const QString& handedOver);
  // The same for this process. Removes the hand-over variable from the
  // environment, so that no program started from the workspace inherits it.
  static QString TakeHeadlessProgram();
};
