#include "app/UMirelle.h"

#include "base/UException.h"
#include "db/UDBLogon.h"
#include "tasks/UCmdLineParameters.h"
#include "tasks/ULobCmdLineProcessor.h"
#include "tasks/USessionObjectFactory.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

TMirelle::TGUIRunner& GUIRunner() {
  static TMirelle::TGUIRunner runner;
  return runner;
}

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

TMirelle::TMirelle() { TCmdLineParameters::RegisterSecrets(); }

void TMirelle::CreateServices() {
  try {
    FDBObjectFactory = CreateDBObjectFactory();
    FLobObjectFactory = CreateLobObjectFactory();
    // The batch file creator and the session manager have windows: the
    // workspace attaches them (AttachTaskServices) when it first needs them.
  } catch (const std::exception& e) {
    const QString message = ErrorMessage(e);
    if (TAppHooks::ShowExceptionReport)
      TAppHooks::ShowExceptionReport(message);
    else
      std::fprintf(stderr, "%s\n", qPrintable(message));
    throw EAbort();
  }
}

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
  logon->GetConnection()->Close();
  return logon->LogonWithDialog();
}

TMirelle* TMirelle::GetMirelle() {
  auto* mirelle = dynamic_cast<TMirelle*>(Instance);
  if (!mirelle) throw Exception(QStringLiteral("TMirelle not create."));
  return mirelle;
}

void TMirelle::Run() {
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
  return TCmdLineParameters::Help(Arguments().isEmpty() ? QStringLiteral("corvalen") : AppNameOf(Arguments().first()));
}

bool TMirelle::ProcessCmdLine() {
  // Headless: a core application object only, never a windowing one.
  std::optional<QCoreApplication> application;
  if (!QCoreApplication::instance() && Argc()) application.emplace(*Argc(), Argv());
  const QStringList arguments = Arguments();
  if (IsHelpRequest(arguments)) {
    std::fputs(CommandLineHelp().toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return true;
  }
  std::unique_ptr<TCmdLineProcessor> processor = CreateCmdLineProcessor();
  processor->SetDBObjectFactory(DBObjectFactory());
  TMirelleSessionObjectFactory sessionFactory(DBObjectFactory(), LobObjectFactory());
  processor->SetSessionObjectFactory(&sessionFactory);
  const bool result = processor->Process(arguments.mid(1));
  ExitCode = processor->ExitCode();
  return result;
}

std::unique_ptr<TCmdLineProcessor> TMirelle::CreateCmdLineProcessor() {
  return std::make_unique<TLobCmdLineProcessor>();
}

QString TMirelle::GetSystemInfo() const {
  QString info = TDataApp::GetSystemInfo();
  if (FDBObjectFactory) {
    TDAConnection* connection = FDBObjectFactory->GetConnection();
    if (connection && connection->Connected())
      info += QStringLiteral("\r\nDB Version: ") + connection->ServerVersionFull();
  }
  return info;
}
