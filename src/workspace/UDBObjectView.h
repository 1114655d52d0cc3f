#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QContextMenuEvent;
class QItemSelection;
class QLabel;
class QMenu;
class QModelIndex;
class QTreeView;
class TCreateTableDlg;
class TDBDictionary;
class TDBObjectFactory;
class TDBObjectTreeModel;
class TUniSqlExecutor;

// The controller behind the main window's left panel: the schema chooser
// and the tree of the current schema's tables and views, with the tree's
// context menu commands (refresh, create, drop and describe a table, open a
// table's or view's rows). The widgets belong to the main window.
class TDBObjectView : public QObject {
  Q_OBJECT
public:
  TDBObjectView(QTreeView* tvDB, QLabel* lblSchema, QComboBox* cbbSchema, QMenu* pmTree, QObject* parent = nullptr);
  ~TDBObjectView() override;

  // After each log on: schemas, tree, names, context menu.
  void FillObjects(TDBObjectFactory& factory);
  // After log off.
  void ClearObjects();
  // Reads the table and view names of the current schema again.
  void RefreshObjects();
  QString GetCurrentSchema() const;
  // The selected table or view; empty when the root, a folder or nothing is selected.
  QString GetSelectedObject() const;
  // As GetSelectedObject, but only for a table.
  QString GetSelectedTable() const;

  std::function<void()> OnEditData;  // double-click anywhere in the tree, "View Table Data"
  // The view-only create-table dialog that "View Table Struct" shows, one for the view's life.
  TCreateTableDlg* TableDialog() const { return FTableDialog.get(); }

  TDBObjectTreeModel* Model() const { return FModel; }
  // The five context menu items, null before the first FillObjects.
  QAction* RefreshAction() const { return FActions[0]; }
  QAction* CreateTableAction() const { return FActions[1]; }
  QAction* DropTableAction() const { return FActions[2]; }
  QAction* ViewTableStructAction() const { return FActions[3]; }
  QAction* ViewTableDataAction() const { return FActions[4]; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillSchemas();
  void BuildTree();
  void CreateMenuItems();
  void SetMenuItemsEnabled(bool enabled);
  void UpdateSelectionState();
  QModelIndex SelectedIndex() const;
  QWidget* DialogParent() const;
  // Shows "Please select a table." and returns false when no table is selected.
  bool CheckTableSelected(QString& table) const;

  void cbbSchemaChange();
  void tvDBChange();
  void tvDBContextMenu(const QContextMenuEvent& event);
  void pmiRefreshClick();
  void pmiCreateTableClick();
  void pmiDropTableClick();
  void pmiViewTableStructClick();
  void pmiViewTableDataClick();

  QTreeView* FTree;
  QLabel* FSchemaLabel;
  QComboBox* FSchemaBox;
  QMenu* FMenu;
  TDBObjectTreeModel* FModel;
  TDBObjectFactory* FFactory = nullptr;
  TDBDictionary* FDictionary = nullptr;
  std::unique_ptr<TUniSqlExecutor> FSqlExecutor;
  std::unique_ptr<TCreateTableDlg> FTableDialog;
  // Drop and describe are enabled by a log on and then follow the selection
  // (also when a refresh removes the selected node).
  QAction* FActions[5] = {};
};
