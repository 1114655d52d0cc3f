/*
 * Keeps the process's single application object and the command line it runs with. SetCommandLine
 * or SetArguments fills a record built on first use; until one of them runs, Arguments reads the
 * process's own command line from /proc. The constructor takes the program name from the first
 * argument and registers the instance that GetInstance and IsGUIMode read. Run takes the headless
 * path when any parameter follows the program path and the window path otherwise. Only the window
 * path adds the error-level file log and starts the exception statistics, both undone by
 * StopGUILogging.
 */
#include "app/UApp.h"

#include "base/UException.h"
#include "base/UExceptionStat.h"
#include "base/UVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <cstdio>

#include <sys/utsname.h>

namespace {

// The end of a task run in the workspace reports through the same report as
// every other error.
const bool ExceptionStatReportAttached = [] {
  // The hook is looked up at each report, so a ShowExceptionReport set after this static
  // initialization is still used. With none set, the report is dropped.
  TExceptionStat::ShowReport = [](const QString& message) {
    if (TAppHooks::ShowExceptionReport) TAppHooks::ShowExceptionReport(message);
  };
  return true;
}();

// Set tells a given command line, even an empty one, apart from none given. Argc and Argv keep the
// caller's pointers as passed.
struct TCommandLine {
  int* Argc = nullptr;
  char** Argv = nullptr;
  bool Set = false;
  QStringList Arguments;
};

TCommandLine& CommandLine() {
  // A function-local static is built on its first use, so the record exists whenever it is first
  // reached, whatever the static initialization order.
  static TCommandLine commandLine;
  return commandLine;
}

QStringList ReadProcCommandLine() {
  QFile file(QStringLiteral("/proc/self/cmdline"));
  QStringList arguments;
  if (!file.open(QIODevice::ReadOnly)) return arguments;
  const QByteArray data = file.readAll();
  // Arguments there are separated and ended by NUL bytes. Splitting "prog\0-x\0" gives "prog",
  // "-x" and an empty last part, which the next line drops. An unreadable file gives an empty
  // list.
  for (const QByteArray& part : data.split('\0')) arguments.append(QString::fromLocal8Bit(part));
  if (!arguments.isEmpty() && data.endsWith('\0')) arguments.removeLast();
  return arguments;
}

QString OsReleaseName() {
  QFile file(QStringLiteral("/etc/os-release"));
  if (!file.open(QIODevice::ReadOnly)) return QSysInfo::prettyProductName();
  QString name;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (!line.startsWith(QLatin1String("PRETTY_NAME="))) continue;
    // 12 is the length of "PRETTY_NAME=". Surrounding quotes are removed only when both ends
    // match, and a later PRETTY_NAME line replaces an earlier one.
    name = line.mid(12);
    if (name.size() >= 2 && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\'')) &&
        name.back() == name.front())
      name = name.mid(1, name.size() - 2);
  }
  return name.isEmpty() ? QSysInfo::prettyProductName() : name;
}

}  // namespace

TApp::TApp() {
  // At most one application object per process.
  if (Instance) throw EAbort();
  const QStringList arguments = Arguments();
  // With no arguments the name is empty.
  FAppName = AppNameOf(arguments.isEmpty() ? QString() : arguments.first());
  Instance = this;
}

TApp::~TApp() {
  // StopGUILogging returns at once if the file log never started.
  StopGUILogging();
  if (Instance == this) Instance = nullptr;
}

QString TApp::AppNameOf(const QString& programPath) {
  QString name = QFileInfo(programPath).fileName();
  const qsizetype exe = name.indexOf(QLatin1String(".exe"));  // case-sensitive, first one
  // For example, "/opt/bin/corvalen.exe" gives "corvalen", and "a.exe.b" gives "a.b".
  if (exe >= 0) name.remove(exe, 4);
  return name;
}

QString TApp::DataFolderName() const {
  const QString product = Corvalen::ProductName();
  // A name that equals the product's except for case takes the product's own spelling, so the
  // folder name does not vary with how the program file is capitalised; any other name is kept.
  return FAppName.compare(product, Qt::CaseInsensitive) == 0 ? product : FAppName;
}

// The first argument is the program path, so any parameter after it means a headless run.
bool TApp::IsCmdLineMode() const { return Arguments().size() > 1; }

TApp* TApp::GetInstance() {
  if (!Instance) throw Exception(QStringLiteral("TApp not create."));
  return Instance;
}

bool TApp::IsGUIMode() { return Instance && Instance->GUIMode; }

void TApp::DestroyInstance() {
  TApp* instance = Instance;
  delete instance;
  Instance = nullptr;
}

void TApp::Run() {
  TLog::GetGlobalLogger()->Debug(QStringLiteral("Start ") + FAppName);
  Init();
  if (IsCmdLineMode()) {
    try {
      ProcessCmdLine();
    } catch (const std::exception& e) {
      // The processor reports on its own log file; here only the debug log
      // and standard error. The run did not do its job, so the exit code says so.
      const QString message = ErrorMessage(e);
      TLog::GetGlobalLogger()->Debug(message);
      std::fprintf(stderr, "%s: %s\n", qPrintable(AppName()), qPrintable(message));
      ExitCode = 1;
    }
    return;
  }
  if (TAppHooks::UpdateNotice) TAppHooks::UpdateNotice();
  // GUIMode is set before logging starts, so HandleException shows its report from here on.
  GUIMode = true;
  StartGUILogging();
  // The guard stops the file log whether RunGUI returns or throws. The destructor's later
  // StopGUILogging then finds no appender and does nothing.
  struct TStopGUILogging {
    TApp* App;
    ~TStopGUILogging() { App->StopGUILogging(); }
  } stop{this};
  RunGUI();
}

void TApp::StartGUILogging() {
  // The appender takes errors only, written to the exception log file in this program's data
  // folder.
  FileLogAppender = std::make_unique<TFileLogAppender>(GetExceptionLogFile(DataFolderName()));
  FileLogAppender->SetErrorLevel();
  // The global logger holds only a raw pointer to the appender, so StopGUILogging removes it
  // before the appender is destroyed.
  TLog::GetGlobalLogger()->AddAppender(FileLogAppender.get());
  TExceptionStat::Start();
}

void TApp::StopGUILogging() {
  if (!FileLogAppender) return;
  TLog::GetGlobalLogger()->RemoveAppender(FileLogAppender.get());
  FileLogAppender.reset();
  TExceptionStat::Stop();
}

QString TApp::GetSystemInfo() const {
  struct utsname uts {};
  QString kernel;
  // If uname fails, the kernel part stays empty and the line reads "Name (, 64-bit)".
  if (::uname(&uts) == 0)
    kernel = QStringLiteral("%1 %2 %3")
                 .arg(QString::fromLocal8Bit(uts.sysname), QString::fromLocal8Bit(uts.release),
                      QString::fromLocal8Bit(uts.machine));
  const QString edition = QSysInfo::WordSize == 64 ? QStringLiteral("64-bit") : QStringLiteral("32-bit");
  const QString os = QStringLiteral("%1 (%2, %3)").arg(OsReleaseName(), kernel, edition);
  const QLocale locale = QLocale::system();
  return os + QStringLiteral("\r\nSystem Language: ") + QLocale::languageToString(locale.language()) +
         QStringLiteral("\r\nSystem Decimal Separator: ") + locale.decimalPoint();
}

void TApp::HandleException(const QString& message) {
  try {
    TLog::GetGlobalLogger()->Error(message);
  } catch (const Exception& e) {
    // The exception log itself failed; the user still gets the report.
    std::fprintf(stderr, "%s\n%s\n", qPrintable(message), qPrintable(e.Message()));
  }
  // The report window appears only on the window path, through the hook the GUI installs; headless
  // runs get the log alone.
  if (GUIMode && TAppHooks::ShowExceptionReport) TAppHooks::ShowExceptionReport(message);
  TExceptionStat::Clear();
}

void TApp::SetCommandLine(int* argc, char** argv) {
  TCommandLine& commandLine = CommandLine();
  commandLine.Argc = argc;
  commandLine.Argv = argv;
  commandLine.Arguments.clear();
  // A null argc gives an empty list. Each entry is decoded in the local 8-bit encoding, as
  // ReadProcCommandLine does.
  for (int i = 0; argc && i < *argc; ++i) commandLine.Arguments.append(QString::fromLocal8Bit(argv[i]));
  commandLine.Set = true;
}

void TApp::SetArguments(const QStringList& arguments) {
  TCommandLine& commandLine = CommandLine();
  // Only the argument list changes; Argc and Argv keep whatever SetCommandLine stored.
  commandLine.Arguments = arguments;
  commandLine.Set = true;
}

QStringList TApp::Arguments() {
  const TCommandLine& commandLine = CommandLine();
  // Once either setter has run, its list wins even when empty. Otherwise /proc is read afresh on
  // each call.
  return commandLine.Set ? commandLine.Arguments : ReadProcCommandLine();
}

int* TApp::Argc() { return CommandLine().Argc; }
char** TApp::Argv() { return CommandLine().Argv; }
