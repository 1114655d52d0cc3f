#include "workspace/UMirelleFormManager.h"

#include "base/ULogger.h"
#include "workspace/ULogViewerForm.h"
#include "workspace/UPendingCommand.h"

QMdiSubWindow* TMirelleFormManager::OpenForm(std::unique_ptr<QWidget> form, const QString& title) {
  return Pager().OpenForm(std::move(form), title);
}

QMdiSubWindow* TMirelleFormManager::OpenForm(const TMDIPager::TFormCreator& create, const QString& title) {
  return Pager().OpenForm(create, title);
}

void TMirelleFormManager::ShowImportDialog(const QString& schema, const QString& table) {
  if (ImportDialogHook)
    ImportDialogHook(MainWindow(), schema, table);
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Import LOB"));
}

void TMirelleFormManager::ShowExportDialog(const QString& schema, const QString& table) {
  if (ExportDialogHook)
    ExportDialogHook(MainWindow(), schema, table);
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Export LOB"));
}

void TMirelleFormManager::ShowMergeDialog() {
  if (MergeDialogHook)
    MergeDialogHook(MainWindow());
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Merge LOBs to a file"));
}

void TMirelleFormManager::OpenImportTaskFile(const QString& fileName) {
  if (ImportTaskFileHook)
    ImportTaskFileHook(MainWindow(), fileName);
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Import Lob Task"));
}

void TMirelleFormManager::OpenExportTaskFile(const QString& fileName) {
  if (ExportTaskFileHook)
    ExportTaskFileHook(MainWindow(), fileName);
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Export Lob Task"));
}

void TMirelleFormManager::ShowScheduledTasks() {
  if (ScheduledTasksHook)
    ScheduledTasksHook(MainWindow());
  else
    ShowPendingCommand(MainWindow(), QStringLiteral("Scheduled Tasks"));
}

void TMirelleFormManager::ShowLogViewer() {
  TLogViewerForm viewer(MainWindow());
  viewer.LoadText(TDebugHelper::GetLogText());
  viewer.exec();
}
