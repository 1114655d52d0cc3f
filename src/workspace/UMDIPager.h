#pragma once

#include "workspace/UTabRenameDlg.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QTabBar;
class QWidget;

// Keeps one tab in pgcChild per child window it opened: selecting a tab
// brings its child to the front, activating a child selects its tab, and
// closing a child (any way) removes its tab. The strip is hidden while it
// has no tab. A tab and its child share an id that never changes, so two
// children with the same title are never mixed up.
class TMDIPager : public QObject {
  Q_OBJECT
public:
  using TFormCreator = std::function<std::unique_ptr<QWidget>()>;

  TMDIPager(QMdiArea* area, QTabBar* pgcChild, QWidget* mainWindow);
  ~TMDIPager() override;

  // Adds form as a maximised MDI child with a tab; returns its sub-window, or
  // null after the "System Error" box when it could not be opened (a null
  // form counts as a form that could not be created).
  QMdiSubWindow* OpenForm(std::unique_ptr<QWidget> form, const QString& title);
  // The same, constructing the form inside, so that a constructor that
  // raises ends in the "System Error" box too.
  QMdiSubWindow* OpenForm(const TFormCreator& create, const QString& title);
  // Every child of the area, last to first, tabbed or not. A child that
  // refuses to close stays open with its tab.
  void CloseAllForms();

  // The id shared by a child opened here and its tab; 0 for other windows.
  static quint64 ChildId(const QMdiSubWindow* child);
  int TabOfChild(const QMdiSubWindow* child) const;
  QMdiSubWindow* ChildOfTab(int index) const;
  // A tab's caption as given (the tab shows "&" literally).
  QString TabTitle(int index) const;

  QMenu* TabMenu() const { return FTabMenu; }
  QAction* CloseItem() const { return FCloseItem; }
  QAction* RenameItem() const { return FRenameItem; }
  TTabRenameDlg* RenameDialog() const { return FRenameDlg; }

  // Called by the sub-windows of this pager when they really close.
  void ChildClosed(quint64 id);

private:
  void pgcChildChange(int index);
  void pgcChildContextPopup(const QPoint& pos);
  void SubWindowActivated(QMdiSubWindow* child);
  void CloseItemClick();
  void RenameItemClick();
  int TabOfId(quint64 id) const;
  QMdiSubWindow* ChildOfId(quint64 id) const;
  void UpdateStrip();

  QPointer<QMdiArea> FArea;
  QPointer<QTabBar> FTabs;
  QPointer<QWidget> FMainWindow;
  QPointer<QMenu> FTabMenu;
  QAction* FCloseItem = nullptr;
  QAction* FRenameItem = nullptr;
  QPointer<TTabRenameDlg> FRenameDlg;
  // The child of the tab under the mouse at the last right-click; 0 when the
  // click was outside any tab.
  quint64 FMenuTabId = 0;
  quint64 FLastId = 0;
  // Set while the pager itself moves the selection, so that the two
  // directions of keeping tab and child in step do not feed each other.
  bool FSyncing = false;
};
