#pragma once

#include "workspace/UMDIFormManager.h"
#include "workspace/UMDIPager.h"

#include <QString>

#include <functional>
#include <memory>

class QMdiSubWindow;
class TMirelle;
class TSessionManager;

// Opens the workspace's child windows (with a tab) and its modal dialogs.
class TMirelleFormManager : public TMDIFormManager {
public:
  using TMDIFormManager::TMDIFormManager;

  // Null after the "System Error" box when the window could not be opened;
  // the caller then has no window to fill.
  QMdiSubWindow* OpenForm(std::unique_ptr<QWidget> form, const QString& title);
  QMdiSubWindow* OpenForm(const TMDIPager::TFormCreator& create, const QString& title);

  void ShowImportDialog(const QString& schema, const QString& table);
  void ShowExportDialog(const QString& schema, const QString& table);
  void ShowMergeDialog();
  void OpenImportTaskFile(const QString& fileName);
  void OpenExportTaskFile(const QString& fileName);
  void ShowScheduledTasks();
  // "Create Batch File" with empty boxes.
  void ShowBatchFileDialog();

  // The application's batch file creator (for its current logon) and
  // session manager, attached on first use.
  static TSessionManager* TaskServices(TMirelle& app);
  // The in-memory debug log as it is now, modally.
  void ShowLogViewer();

  // Set by the GUI runner (UGUIApplication), which builds the task list over
  // the user's crontab; when empty the command calls ShowPendingCommand.
  static inline std::function<void(QWidget* parent)> ScheduledTasksHook;
};
