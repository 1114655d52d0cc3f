#include "workspace/UMDIPager.h"

#include "base/UException.h"
#include "base/ULogger.h"
#include "base/UVersion.h"
#include "workspace/UTabRenameDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>

#include <exception>

namespace {

const char* const ChildIdProperty = "corvalenChildId";

// Tab captions are titles, not mnemonics: "Edit A&B" must read as typed.
QString TabCaption(const QString& title) {
  QString caption = title;
  return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Blank in the sense of a name: nothing but spaces and control characters.
bool IsBlankName(const QString& name) {
  for (const QChar c : name)
    if (c.unicode() > 0x20 && !c.isSpace() && c.category() != QChar::Other_Control) return false;
  return true;
}

// The frame of a child opened by the pager. Its tab goes when it really
// closes, that is after the form inside agreed, whichever way the close
// came (its close button, Ctrl+F4, the Window menu, CloseAllForms).
class TPagerSubWindow : public QMdiSubWindow {
public:
  TPagerSubWindow(TMDIPager* pager, quint64 id) : FPager(pager), FId(id) {
    setProperty(ChildIdProperty, QVariant::fromValue(id));
  }

protected:
  void closeEvent(QCloseEvent* event) override {
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted() && FPager) FPager->ChildClosed(FId);
  }

private:
  QPointer<TMDIPager> FPager;
  quint64 FId;
};

}  // namespace

TMDIPager::TMDIPager(QMdiArea* area, QTabBar* pgcChild, QWidget* mainWindow)
    : FArea(area), FTabs(pgcChild), FMainWindow(mainWindow) {
  connect(FTabs, &QTabBar::currentChanged, this, &TMDIPager::pgcChildChange);
  // Tabs as wide as their captions: the strip is a list of windows, not pages to fill.
  FTabs->setExpanding(false);
  FTabs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FTabs, &QWidget::customContextMenuRequested, this, &TMDIPager::pgcChildContextPopup);
  connect(FArea, &QMdiArea::subWindowActivated, this, &TMDIPager::SubWindowActivated);

  FTabMenu = new QMenu(mainWindow);
  FTabMenu->setObjectName(QStringLiteral("pmTab"));
  FCloseItem = FTabMenu->addAction(QStringLiteral("Close"));
  FCloseItem->setObjectName(QStringLiteral("pmiClose"));
  FRenameItem = FTabMenu->addAction(QStringLiteral("Rename"));
  FRenameItem->setObjectName(QStringLiteral("pmiRename"));
  connect(FCloseItem, &QAction::triggered, this, &TMDIPager::CloseItemClick);
  connect(FRenameItem, &QAction::triggered, this, &TMDIPager::RenameItemClick);

  FRenameDlg = new TTabRenameDlg(mainWindow);
  UpdateStrip();
}

TMDIPager::~TMDIPager() {
  delete FRenameDlg.data();
  delete FTabMenu.data();
}

quint64 TMDIPager::ChildId(const QMdiSubWindow* child) {
  return child ? child->property(ChildIdProperty).toULongLong() : 0;
}

int TMDIPager::TabOfId(quint64 id) const {
  if (!id || !FTabs) return -1;
  for (int i = 0; i < FTabs->count(); ++i)
    if (FTabs->tabData(i).toULongLong() == id) return i;
  return -1;
}

QMdiSubWindow* TMDIPager::ChildOfId(quint64 id) const {
  if (!id || !FArea) return nullptr;
  for (QMdiSubWindow* child : FArea->subWindowList())
    if (ChildId(child) == id) return child;
  return nullptr;
}

int TMDIPager::TabOfChild(const QMdiSubWindow* child) const { return TabOfId(ChildId(child)); }

QMdiSubWindow* TMDIPager::ChildOfTab(int index) const {
  if (!FTabs || index < 0 || index >= FTabs->count()) return nullptr;
  return ChildOfId(FTabs->tabData(index).toULongLong());
}

QString TMDIPager::TabTitle(int index) const {
  if (!FTabs || index < 0 || index >= FTabs->count()) return QString();
  return FTabs->tabText(index).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void TMDIPager::UpdateStrip() {
  if (FTabs) FTabs->setVisible(FTabs->count() > 0);
}

QMdiSubWindow* TMDIPager::OpenForm(std::unique_ptr<QWidget> form, const QString& title) {
  return OpenForm([&form] { return std::move(form); }, title);
}

QMdiSubWindow* TMDIPager::OpenForm(const TFormCreator& create, const QString& title) {
  QPointer<QMdiSubWindow> child;
  quint64 id = 0;
  QString reason;
  try {
    std::unique_ptr<QWidget> form = create ? create() : nullptr;
    if (!form) throw Exception(QStringLiteral("no window was created"));
    id = ++FLastId;
    auto* sub = new TPagerSubWindow(this, id);
    child = sub;
    sub->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowTitle(title);
    sub->setWidget(form.release());
    sub->setWindowTitle(title);
    FArea->addSubWindow(sub);
    // Should the child be destroyed without a close event, its tab still goes.
    connect(sub, &QObject::destroyed, this, [this, id] { ChildClosed(id); });
    {
      const QSignalBlocker block(FTabs);
      FTabs->setTabData(FTabs->addTab(TabCaption(title)), QVariant::fromValue(id));
    }
    UpdateStrip();
    sub->showMaximized();
    FArea->setActiveSubWindow(sub);
    const int tab = TabOfId(id);
    if (tab >= 0 && FTabs->currentIndex() != tab) FTabs->setCurrentIndex(tab);
    return sub;
  } catch (const std::exception& e) {
    reason = QString::fromUtf8(e.what());
  } catch (...) {
    reason = QStringLiteral("unknown error");
  }
  // Nothing of a half-opened child stays behind.
  if (const int tab = TabOfId(id); tab >= 0) {
    const QSignalBlocker block(FTabs);
    FTabs->removeTab(tab);
  }
  delete child.data();
  UpdateStrip();
  TLog::GetGlobalLogger()->Error(QStringLiteral("Form create error (%1): %2").arg(title, reason));
  QMessageBox::critical(
      FMainWindow, QStringLiteral("System Error"),
      QStringLiteral("Form create error, please send mail to ") + Corvalen::SupportEmail() + QStringLiteral("!"));
  return nullptr;
}

void TMDIPager::CloseAllForms() {
  if (!FArea) return;
  const QList<QMdiSubWindow*> children = FArea->subWindowList(QMdiArea::CreationOrder);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    // An earlier close may already have taken this one with it.
    if (QPointer<QMdiSubWindow> child = *it) child->close();
  }
}

void TMDIPager::ChildClosed(quint64 id) {
  const int index = TabOfId(id);
  if (index < 0) return;
  FSyncing = true;
  FTabs->removeTab(index);
  QMdiSubWindow* next = nullptr;
  if (FTabs->count() > 0) {
    const int target = index > 0 ? index - 1 : FTabs->count() - 1;
    FTabs->setCurrentIndex(target);
    next = ChildOfTab(target);
  }
  FSyncing = false;
  if (next) FArea->setActiveSubWindow(next);
  UpdateStrip();
}

void TMDIPager::pgcChildChange(int index) {
  if (FSyncing) return;
  QMdiSubWindow* child = ChildOfTab(index);
  if (!child || FArea->activeSubWindow() == child) return;
  FSyncing = true;
  FArea->setActiveSubWindow(child);
  FSyncing = false;
}

void TMDIPager::SubWindowActivated(QMdiSubWindow* child) {
  // Null means the frame lost the focus, not that a tab should change;
  // children without a tab leave the selection where it is.
  if (FSyncing || !child) return;
  const int index = TabOfChild(child);
  if (index < 0 || FTabs->currentIndex() == index) return;
  FSyncing = true;
  FTabs->setCurrentIndex(index);
  FSyncing = false;
}

void TMDIPager::pgcChildContextPopup(const QPoint& pos) {
  const int index = FTabs->tabAt(pos);
  FMenuTabId = index >= 0 ? FTabs->tabData(index).toULongLong() : 0;
  // Outside any tab there is no tab to act on: the menu still opens, so the
  // click is seen to land, but its items are disabled and the selection
  // stays where it is.
  FCloseItem->setEnabled(FMenuTabId != 0);
  FRenameItem->setEnabled(FMenuTabId != 0);
  if (index >= 0) FTabs->setCurrentIndex(index);
  FTabMenu->popup(FTabs->mapToGlobal(pos));
}

void TMDIPager::CloseItemClick() {
  // The tab is found again by its id: tabs may have moved since the click.
  if (QMdiSubWindow* child = ChildOfId(FMenuTabId)) child->close();
}

void TMDIPager::RenameItemClick() {
  const quint64 id = FMenuTabId;
  if (TabOfId(id) < 0) return;
  if (!FRenameDlg->Execute(TabTitle(TabOfId(id)))) return;
  const QString name = FRenameDlg->NewName();
  if (IsBlankName(name)) return;
  // The child may have closed while the dialog was open.
  const int index = TabOfId(id);
  if (index < 0) return;
  FTabs->setTabText(index, TabCaption(name));
  if (QMdiSubWindow* child = ChildOfId(id)) {
    child->setWindowTitle(name);
    if (QWidget* form = child->widget()) form->setWindowTitle(name);
  }
}
