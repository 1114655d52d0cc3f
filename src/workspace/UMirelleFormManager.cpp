/*
 * Opens the workspace's child windows through the pager and runs the transfer, merge, batch-file,
 * scheduled-task and log dialogs modally. Each dialog method takes the application from
 * TMirelle::GetMirelle(), builds its dialog on the stack, fills its lists and execs it. The
 * import, export and batch-file paths go through TaskServices first. TaskServices attaches the
 * batch file creator and session manager when either is missing, then points both of the creator's
 * logon options at the program's current logon.
 */
#include "workspace/UMirelleFormManager.h"

#include "app/UMirelle.h"
#include "base/ULogger.h"
#include "db/UDBLogon.h"
#include "workspace/UBatchFileCreator.h"
#include "workspace/ULobExportForm.h"
#include "workspace/ULobImportForm.h"
#include "workspace/ULobMergeForm.h"
#include "workspace/USessionManager.h"
#include "workspace/ULogViewerForm.h"
#include "workspace/UPendingCommand.h"

QMdiSubWindow* TMirelleFormManager::OpenForm(std::unique_ptr<QWidget> form, const QString& title) {
  return Pager().OpenForm(std::move(form), title);
}

QMdiSubWindow* TMirelleFormManager::OpenForm(const TMDIPager::TFormCreator& create, const QString& title) {
  return Pager().OpenForm(create, title);
}

TSessionManager* TMirelleFormManager::TaskServices(TMirelle& app) {
  // If either service is missing, both are created anew. The session manager is built over the new
  // creator, and the application is given shared ownership of both.
  if (!app.SessionManager() || !app.BatchFileCreator()) {
    auto creator = std::make_shared<TLogonBatchFileCreator>();
    app.AttachTaskServices(creator, std::make_shared<TSessionManager>(creator.get()));
  }
  // Both roles are the one logon of the program, as it is now.
  TDBLogon* logon = app.DBObjectFactory() ? app.DBObjectFactory()->GetLogon() : nullptr;
  TDBLogonOption* option = logon ? logon->GetLogonOption() : nullptr;
  // With no object factory or no logon, both options become null, so the creator does not keep an
  // earlier logon's options once the program has none.
  app.BatchFileCreator()->SourceLogonOption = option;
  app.BatchFileCreator()->TargetLogonOption = option;
  return app.SessionManager();
}

void TMirelleFormManager::ShowImportDialog(const QString& schema, const QString& table) {
  TMirelle* app = TMirelle::GetMirelle();
  TLobImportForm dialog(*app->DBObjectFactory(), app->LobObjectFactory(), TaskServices(*app), MainWindow());
  dialog.InitLists();
  // An empty table leaves the dialog's initial selection in place; the schema is used only
  // together with a table.
  if (!table.isEmpty()) dialog.SelectTable(schema, table);
  dialog.exec();
}

void TMirelleFormManager::ShowExportDialog(const QString& schema, const QString& table) {
  TMirelle* app = TMirelle::GetMirelle();
  TLobExportForm dialog(*app->DBObjectFactory(), TaskServices(*app), MainWindow());
  dialog.InitLists();
  if (!table.isEmpty()) dialog.SelectTable(schema, table);
  dialog.exec();
}

void TMirelleFormManager::ShowMergeDialog() {
  TMirelle* app = TMirelle::GetMirelle();
  TLobMergeForm dialog(*app->DBObjectFactory(), MainWindow());
  dialog.InitLists();
  dialog.exec();
}

void TMirelleFormManager::OpenImportTaskFile(const QString& fileName) {
  TMirelle* app = TMirelle::GetMirelle();
  TLobImportForm dialog(*app->DBObjectFactory(), app->LobObjectFactory(), TaskServices(*app), MainWindow());
  dialog.InitLists();
  // The task file is loaded after the lists are filled, the same order the show methods use for
  // SelectTable.
  dialog.LoadTask(fileName);
  dialog.exec();
}

void TMirelleFormManager::OpenExportTaskFile(const QString& fileName) {
  TMirelle* app = TMirelle::GetMirelle();
  TLobExportForm dialog(*app->DBObjectFactory(), TaskServices(*app), MainWindow());
  dialog.InitLists();
  dialog.LoadTask(fileName);
  dialog.exec();
}

void TMirelleFormManager::ShowBatchFileDialog() {
  TMirelle* app = TMirelle::GetMirelle();
  // Called only for its effect: the creator must exist and carry the current logon's options
  // before its dialog opens.
  TaskServices(*app);
  app->BatchFileCreator()->ShowDialog(MainWindow());
}

void TMirelleFormManager::ShowScheduledTasks() {
  // The runner's hook takes priority. Without it, the pending-command notice is shown under this
  // title.
  if (ScheduledTasksHook)
    ScheduledTasksHook(MainWindow());
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Scheduled Tasks"));
}

void TMirelleFormManager::ShowLogViewer() {
  TLogViewerForm viewer(MainWindow());
  // The log text is read once, when the viewer is built, so lines logged later do not appear in
  // it.
  viewer.LoadText(TDebugHelper::GetLogText());
  viewer.exec();
}
