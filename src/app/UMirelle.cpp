/*
 * Implements the application object the editions share. CreateServices builds the database and LOB
 * factories through virtual creators, and Run wraps the base run sequence so the instance is
 * destroyed afterwards. ProcessCmdLine does the headless run: it prints help, or passes the
 * arguments after the program path to a command-line processor whose exit code becomes ExitCode.
 * The graphical run calls a runner kept in a function-local static that the GUI layer must install
 * before Run.
 */
#include "app/UMirelle.h"

#include "base/UException.h"
#include "db/UDBLogon.h"
#include "tasks/ULobCmdLineProcessor.h"
#include "tasks/USessionObjectFactory.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// A function-local static exists on first use whatever the order in which units are initialised;
// SetGUIRunner and RunGUI both go through it.
TMirelle::TGUIRunner& GUIRunner() {
  static TMirelle::TGUIRunner runner;
  return runner;
}

// Index 0 is the program path and is skipped; any later argument that, once trimmed, is --help,
// -h, -? or help in any letter case makes the whole run a help request, e.g. "task=a.elt HELP".
bool IsHelpRequest(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString a = arguments[i].trimmed();
    if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("-?") ||
        a.compare(QLatin1String("help"), Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

}  // namespace

TMirelle::TMirelle() = default;

void TMirelle::CreateServices() {
  try {
    FDBObjectFactory = CreateDBObjectFactory();
    FLobObjectFactory = CreateLobObjectFactory();
    // The batch file creator and the session manager have windows: the
    // workspace attaches them (AttachTaskServices) when it first needs them.
  } catch (const std::exception& e) {
    // Reported here because the abort error thrown below is returned as exit code 1 by RunProgram
    // without printing; with no report hook attached, the message goes to standard error.
    const QString message = ErrorMessage(e);
    if (TAppHooks::ShowExceptionReport)
      TAppHooks::ShowExceptionReport(message);
    else
      std::fprintf(stderr, "%s\n", qPrintable(message));
    throw EAbort();
  }
}

// The explicit resets free the database factory before the LOB factory; plain member destruction
// would run in reverse declaration order.
TMirelle::~TMirelle() {
  FDBObjectFactory.reset();
  FLobObjectFactory.reset();
  FBatchFileCreator.reset();
  FSessionManager.reset();
}

std::unique_ptr<TDBObjectFactory> TMirelle::CreateDBObjectFactory() {
  return std::make_unique<TDBObjectFactory>(QStringLiteral("Sql Server"));
}

bool TMirelle::Logon() {
  TDBLogon* logon = FDBObjectFactory->GetLogon();
  // Closing first makes the dialog always start from a closed connection, even when one was open.
  logon->GetConnection()->Close();
  return logon->LogonWithDialog();
}

TMirelle* TMirelle::GetMirelle() {
  // dynamic_cast gives null both when no instance exists and when the instance is another kind of
  // TApp, and either case raises the error.
  auto* mirelle = dynamic_cast<TMirelle*>(Instance);
  if (!mirelle) throw Exception(QStringLiteral("TMirelle not create."));
  return mirelle;
}

void TMirelle::Run() {
  // The guard's destructor destroys the instance when TApp::Run returns or throws, so an escaping
  // error still tears the application object down.
  struct TDestroyInstance {
    ~TDestroyInstance() { TApp::DestroyInstance(); }
  } destroy;
  TApp::Run();
}

void TMirelle::SetGUIRunner(TGUIRunner runner) { GUIRunner() = std::move(runner); }

void TMirelle::RunGUI() {
  if (!GUIRunner()) throw Exception(QStringLiteral("This build has no graphical workspace."));
  GUIRunner()();
}

QString TMirelle::CommandLineHelp() {
  // The %1 in the usage line becomes the application name taken from the program path, or
  // "corvalen" when no arguments are known.
  return QStringLiteral(
             "Usage: %1 [name=value ...]\n"
             "\n"
             "Without parameters Corvalen opens its main window. With parameters it runs\n"
             "headless: it logs on, runs one task file or one SQL script file, writes its\n"
             "report to the log file. It exits with code 0 when the run did its job\n"
             "without errors, 2 when a task ran to its end but some records failed, and 1\n"
             "when it could not do its job (no logon, logon failed, task or SQL file\n"
             "missing or invalid, an error ended the task or script, the log file cannot\n"
             "be written). Error lines also go to standard error; on a terminal a task\n"
             "shows a one-line progress there.\n"
             "\n"
             "  task=FILE                  run an export (.elt) or import (.ilt) task file\n"
             "  sql=FILE                   run a SQL script file\n"
             "  logfile=FILE               write the run's log to FILE\n"
             "  mssql_server=HOST          (or server=)    SQL Server host, host\\instance\n"
             "  mssql_port=PORT            (or port=)      TCP port, default 1433\n"
             "  mssql_database=NAME        (or database=)  database to open\n"
             "  mssql_auth=AUTH            (or auth=)      \"server\" for a SQL login, else\n"
             "                                             Windows authentication\n"
             "  mssql_username=USER        (or username=)  SQL login\n"
             "  mssql_password=PASSWORD    (or password=)  its password\n"
             "  mssql_driver=NAME          (or driver=)    ODBC driver as unixODBC lists it,\n"
             "                                             default FreeTDS; also \"ODBC Driver 18\n"
             "                                             for SQL Server\" and the like\n"
             "  mssql_encryption=MODE      (or encryption=) Optional (encrypt when the server\n"
             "                                             offers it), Mandatory, or Strict\n"
             "                                             (TDS 8; not with FreeTDS 1.3)\n"
             "  mssql_trust_server_certificate=yes|no  (or trust_cert=)  accept the server's\n"
             "                                             certificate unchecked; only for a\n"
             "                                             server you know\n"
             "  mssql_ca_file=FILE         (or ca_file=)   CAs to check the certificate\n"
             "                                             against, default the system's store\n"
             "  mssql_cert_host=NAME       (or cert_host=) name the certificate must carry,\n"
             "                                             default the server name\n"
             "\n"
             "A logon from parameters is Mandatory with the certificate checked unless\n"
             "these say otherwise; for a server without TLS give encryption=optional, for\n"
             "a certificate that cannot be checked trust_cert=yes. A task file's logon\n"
             "section without these settings encrypts only when the server offers it and\n"
             "checks no certificate, as it always did.\n"
             "\n"
             "Without logon parameters the task file's \"SourceDB\" section is used.\n")
      .arg(Arguments().isEmpty() ? QStringLiteral("corvalen") : AppNameOf(Arguments().first()));
}

bool TMirelle::ProcessCmdLine() {
  // Headless: a core application object only, never a windowing one.
  std::optional<QCoreApplication> application;
  // An existing application object is reused. One is created only when none exists and the command
  // line is known, and the optional destroys it when this method returns.
  if (!QCoreApplication::instance() && Argc()) application.emplace(*Argc(), Argv());
  const QStringList arguments = Arguments();
  if (IsHelpRequest(arguments)) {
    std::fputs(CommandLineHelp().toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return true;
  }
  std::unique_ptr<TCmdLineProcessor> processor = CreateCmdLineProcessor();
  processor->SetDBObjectFactory(DBObjectFactory());
  // The session factory lives on this stack frame and the processor is given only its address,
  // which stays valid until ProcessCmdLine returns.
  TMirelleSessionObjectFactory sessionFactory(DBObjectFactory(), LobObjectFactory());
  processor->SetSessionObjectFactory(&sessionFactory);
  // mid(1) drops the program path, so the processor sees only the name=value parameters.
  const bool result = processor->Process(arguments.mid(1));
  // Copied even when Process returns false, so the entry point returns the processor's code.
  ExitCode = processor->ExitCode();
  return result;
}

std::unique_ptr<TCmdLineProcessor> TMirelle::CreateCmdLineProcessor() {
  return std::make_unique<TLobCmdLineProcessor>();
}

QString TMirelle::GetSystemInfo() const {
  QString info = TDataApp::GetSystemInfo();
  // The factory may be absent or the connection closed; only an open connection adds its full
  // server version, after CR LF like the base lines.
  if (FDBObjectFactory) {
    TDAConnection* connection = FDBObjectFactory->GetConnection();
    if (connection && connection->Connected())
      info += QStringLiteral("\r\nDB Version: ") + connection->ServerVersionFull();
  }
  return info;
}
