#pragma once

#include "app/UDBFacade.h"
#include "workspace/UStartTaskDlg.h"

#include <QMainWindow>

#include <QSet>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QSplitter;
class QTabBar;
class QToolButton;
class QTreeView;
class QWidget;
class TDBDictionary;
class TDBObjectFactory;
class TDBObjectView;
class TDialogFactory;
class TMirelle;
class TMirelleFormManager;
class TSqlForm;

// The workspace's multiple-document frame: toolbar, menus, the object tree
// with its schema chooser on the left, and the child windows under a tab
// strip. It logs on and off and switches the commands between the two
// connection states.
class TMainForm : public QMainWindow, public TStartTaskTarget {
  Q_OBJECT
public:
  // app: the application object whose connection the window works on
  // (TMirelle::GetMirelle() when none is given).
  explicit TMainForm(TMirelle* app = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  void actLogonExecute();
  void actLogoffExecute();
  void actNewSqlExecute();
  void actEditDataExecute();
  void actOpenExecute();
  void actSaveExecute();
  void actMergeLOBsExecute();
  void actCreateBatchFileExecute();
  void btnTaskListClick();

  // What the start dialog calls back.
  void actImportLobExecute() override;
  void actExportLobExecute() override;
  void actOpenImportTaskExecute() override;
  void actOpenExportTaskExecute() override;
  void OpenImportTask(const QString& fileName) override;
  void OpenExportTask(const QString& fileName) override;

  QMdiArea* MdiArea() const { return FMdiArea; }
  QTabBar* TabStrip() const { return pgcChild; }
  TDBObjectView* ObjectView() const { return FObjectView.get(); }
  TMirelleFormManager* FormManager() const { return FFormManager.get(); }
  TDialogFactory* DialogFactory() const { return FDialogFactory.get(); }

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreatePanels();
  void FormShow();
  void SetConnectedState(bool connected);
  void UpdateWindowCommands();
  void FillWindowMenu();
  void TileWindows(Qt::Orientation orientation);
  void ArrangeIcons();
  TSqlForm* OpenSqlForm(const QString& title);
  QAction* NewAction(const char* name, const QString& caption, const QString& hint, bool enabled);
  int Scaled(int pixels) const;

  TMirelle* FApp;
  TDBObjectFactory* FDBObjectFactory;
  TDBDictionary* FDictionary = nullptr;
  TDBFacade FDBFacade;
  bool FShown = false;

  QAction* actLogon = nullptr;
  QAction* actLogoff = nullptr;
  QAction* actNewSql = nullptr;
  QAction* actEditData = nullptr;
  QAction* actOpen = nullptr;
  QAction* actSave = nullptr;
  QAction* actExit = nullptr;
  QAction* actImportLob = nullptr;
  QAction* actExportLob = nullptr;
  QAction* actMergeLOBs = nullptr;
  QAction* actOpenImportTask = nullptr;
  QAction* actOpenExportTask = nullptr;
  QAction* actCreateBatchFile = nullptr;
  QList<QAction*> FWindowCommands;
  QMenu* mniLoadTask = nullptr;
  QMenu* mniWindow = nullptr;
  QMenu* pmTree = nullptr;
  QAction* pmiEditData = nullptr;
  QToolButton* btnTaskList = nullptr;

  QWidget* pnlBg = nullptr;
  QLabel* lblSchema = nullptr;
  QComboBox* cbbSchema = nullptr;
  QTreeView* tvDB = nullptr;
  QSplitter* FSplitter = nullptr;
  QTabBar* pgcChild = nullptr;
  QMdiArea* FMdiArea = nullptr;

  // Freed in this order: object view, dialog launcher, form manager.
  std::unique_ptr<TMirelleFormManager> FFormManager;
  std::unique_ptr<TDialogFactory> FDialogFactory;
  std::unique_ptr<TDBObjectView> FObjectView;
  // The Table menu follows the tree's commands.
  std::function<void()> FSyncTableMenu;
  QSet<QAction*> FTableMenuFollows;
};
