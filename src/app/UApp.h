#pragma once

#include "base/ULogger.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Exception;

// Services of other parts of the program that the run sequence calls. Each
// is attached with one assignment by the unit that provides it; an empty
// hook does nothing.
struct TAppHooks {
  // Background check for a newer version at the start of a graphical run.
  static inline std::function<void()> UpdateNotice;
  // The exception report dialog, given the error's message.
  static inline std::function<void(const QString&)> ShowExceptionReport;
};

// The application object: one per process, reached through GetInstance.
// Run decides between a headless command-line run (any parameter at all)
// and the graphical workspace (no parameter), sets up the logging of that
// mode, hands over and tears down.
class TApp {
public:
  TApp();
  virtual ~TApp();
  TApp(const TApp&) = delete;
  TApp& operator=(const TApp&) = delete;

  virtual bool IsCmdLineMode() const;  // started with a parameter
  virtual void Init() {}
  // The instance; raises "TApp not create." when there is none.
  static TApp* GetInstance();
  // The instance, or null when there is none.
  static TApp* TryInstance() { return Instance; }
  virtual void Run();
  virtual bool ProcessCmdLine() { return false; }
  virtual void RunGUI() = 0;
  virtual QString GetSystemInfo() const;  // three lines, CR LF between

  // The handler of errors escaping an event handler of the graphical
  // workspace (the GUI application object calls it; abort errors never
  // reach it): logs at error level, shows the report in a GUI run, clears
  // the exception statistics.
  void HandleException(const QString& message);

  // True when an instance exists and runs the graphical workspace.
  static bool IsGUIMode();
  // The process exit code the entry point returns after Run: 0 unless the
  // headless run sets another.
  static inline int ExitCode = 0;
  // Cap on records between two progress updates.
  static inline int MaxProgressStep = 1000;

  // The executable's file name without folder and without its first ".exe".
  const QString& AppName() const { return FAppName; }
  // The folder name of this program's data: AppName, or "Corvalen" when the
  // executable is the product under another letter case ("corvalen"), so
  // that the program and its "Open Exception File" command agree on a
  // case-sensitive file system.
  QString DataFolderName() const;
  const TFileLogAppender* GetFileLogAppender() const { return FileLogAppender.get(); }

  // The process's command line, program path first. Read from the system
  // unless the entry point (or a test) sets it.
  static void SetCommandLine(int* argc, char** argv);
  static void SetArguments(const QStringList& arguments);
  static QStringList Arguments();
  static int* Argc();
  static char** Argv();

  // Destroys the instance (the end of a run).
  static void DestroyInstance();

  static QString AppNameOf(const QString& programPath);

protected:
  static inline TApp* Instance = nullptr;
  bool GUIMode = false;
  std::unique_ptr<TFileLogAppender> FileLogAppender;

private:
  void StartGUILogging();
  void StopGUILogging();
  QString FAppName;
};
