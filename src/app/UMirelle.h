#pragma once

#include "app/UDataApp.h"
#include "db/UDBObjectFactory.h"
#include "transfer/ULobObjectFactory.h"

#include <functional>
#include <memory>

class TCmdLineProcessor;
class TLogonBatchFileCreator;
class TSessionManager;

// The LOB editor product: owns the database object factory, the LOB object
// factory, the batch file creator and the session manager for the whole
// life of the object; runs the command line or the main window.
//
// The core library has no widgets: the graphical workspace is started
// through a runner that the GUI library installs (SetGUIRunner) before Run.
// Other parts reach the object with TMirelle::GetMirelle().
class TMirelle : public TDataApp {
public:
  using TGUIRunner = std::function<void()>;

  TMirelle();
  ~TMirelle() override;

  void Run() override;                     // the run sequence, then the instance is destroyed
  bool ProcessCmdLine() override;          // the headless run
  void RunGUI() override;                  // the installed GUI runner; returns when the main window closed
  QString GetSystemInfo() const override;  // adds "DB Version: " while connected

  virtual std::unique_ptr<TDBObjectFactory> CreateDBObjectFactory();
  virtual std::unique_ptr<TLobObjectFactory> CreateLobObjectFactory() = 0;
  // Closes the connection, then logs on through the logon dialog;
  // true when the connection is open afterwards.
  virtual bool Logon();
  // The processor of a headless run.
  virtual std::unique_ptr<TCmdLineProcessor> CreateCmdLineProcessor();

  // The instance as a TMirelle; raises "TMirelle not create." when none.
  static TMirelle* GetMirelle();

  TDBObjectFactory* DBObjectFactory() const { return FDBObjectFactory.get(); }
  TLobObjectFactory* LobObjectFactory() const { return FLobObjectFactory.get(); }
  TLogonBatchFileCreator* BatchFileCreator() const { return FBatchFileCreator.get(); }
  TSessionManager* SessionManager() const { return FSessionManager.get(); }
  // The graphical layer attaches its batch file creator and session manager
  // (they have windows, which the core cannot build).
  void AttachTaskServices(std::shared_ptr<TLogonBatchFileCreator> creator, std::shared_ptr<TSessionManager> sessions) {
    FBatchFileCreator = std::move(creator);
    FSessionManager = std::move(sessions);
  }

  // Installed by the GUI library (or the entry point); RunGUI without one
  // raises an error, so a core-only build never opens a window.
  static void SetGUIRunner(TGUIRunner runner);

  // The parameters the headless run understands, printed for --help
  // (TCmdLineParameters::Help).
  static QString CommandLineHelp();

protected:
  // Builds the owned services; called by the most derived constructor so
  // that its overrides of slots 7 and 8 are the ones used. A failure shows
  // the exception report and raises the abort error.
  void CreateServices();

  std::unique_ptr<TDBObjectFactory> FDBObjectFactory;
  std::unique_ptr<TLobObjectFactory> FLobObjectFactory;
  // Attached by the workspace; shared_ptr so this unit needs no complete
  // type. Freed after the factories, batch file creator first.
  std::shared_ptr<TLogonBatchFileCreator> FBatchFileCreator;
  std::shared_ptr<TSessionManager> FSessionManager;
};
