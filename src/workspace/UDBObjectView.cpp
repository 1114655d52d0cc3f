/*
 * Shows a connected database's catalog as a tree of the database, its table and view folders, and
 * its tables and views, with a schema box and a context menu of table actions. FillObjects takes
 * the dictionary and connection from the factory, fills the schema box, adds the five menu actions
 * once and loads the tree for the current schema; ClearObjects empties everything and disables the
 * actions. A schema change renames the root, moves the logon to that schema and reloads. A
 * selection change enables the table-only actions and records the table in the dictionary, and
 * opening data is handed to OnEditData.
 */
#include "workspace/UDBObjectView.h"

#include "db/UDBDictionary.h"
#include "db/UDBLogon.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBObjectTreeModel.h"
#include "db/UTableCreator.h"
#include "db/UUniSqlExecutor.h"
#include "workspace/UCreateTableDlg.h"
#include "workspace/UNewTableCreator.h"
#include "workspace/UScreenScale.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeView>

namespace {

enum TIcon { icDatabase, icTablesFolder, icViewsFolder, icTable, icView, icCount };

// Drawn rather than loaded: five small pictures need no image files, and
// they stay sharp at any scale.
QIcon DrawIcon(TIcon icon, qreal scale) {
  // Example: at scale 1.5 the pixmap is 24 pixels square. The painter is scaled as well, so the
  // shapes below are always drawn in 16-unit coordinates. The .5 offsets put one-unit lines on
  // pixel centres at scale 1.
  const int side = qRound(16 * scale);
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  const QPen outline(QColor(60, 60, 60), 1);

  // A table is a white box with a coloured header band three units high and row lines every three
  // units below it; in a rect from 2.5 to 13.5 these fall at 9 and 12. One centre line splits the
  // columns, and views draw their lines dotted.
  auto grid = [&](const QRectF& r, const QColor& header, bool dashed) {
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 3), header);
    QPen line(QColor(120, 120, 120), 1, dashed ? Qt::DotLine : Qt::SolidLine);
    p.setPen(line);
    for (qreal y = r.top() + 6.5; y < r.bottom(); y += 3) p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.drawLine(QPointF(r.center().x(), r.top() + 3.5), QPointF(r.center().x(), r.bottom()));
  };
  // A folder with a tab, plus a coloured mark inside that tells tables (blue) from views (green).
  auto folder = [&](const QColor& mark) {
    QPainterPath path;
    path.moveTo(1.5, 3.5);
    path.lineTo(6, 3.5);
    path.lineTo(7.5, 5);
    path.lineTo(14.5, 5);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(250, 205, 90));
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawRect(QRectF(5, 7.5, 7, 4));
  };

  switch (icon) {
    case icDatabase: {
      p.setPen(outline);
      p.setBrush(QColor(90, 140, 210));
      p.drawRect(QRectF(2.5, 3.5, 11, 9));
      p.drawEllipse(QRectF(2.5, 10, 11, 4.5));
      p.setBrush(QColor(160, 200, 245));
      p.drawEllipse(QRectF(2.5, 1.5, 11, 4.5));
      break;
    }
    case icTablesFolder: folder(QColor(40, 90, 170)); break;
    case icViewsFolder: folder(QColor(40, 150, 70)); break;
    case icTable: grid(QRectF(1.5, 2.5, 13, 11), QColor(40, 90, 170), false); break;
    case icView: grid(QRectF(1.5, 2.5, 13, 11), QColor(40, 150, 70), true); break;
    default: break;
  }
  return QIcon(pixmap);
}

// The tree model with its pictures: the core model gives each node an icon
// index, the windowing side turns it into a picture.
class TDBObjectIconModel : public TDBObjectTreeModel {
public:
  TDBObjectIconModel(qreal scale, QObject* parent) : TDBObjectTreeModel(parent) {
    // Each picture is drawn once, at the scale of the tree's screen when the view is made.
    for (int i = 0; i < icCount; ++i) FIcons[i] = DrawIcon(TIcon(i), scale);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole) {
      const QVariant icon = TDBObjectTreeModel::data(index, IconIndexRole);
      // A missing or out-of-range index gives no picture instead of reading outside FIcons.
      return icon.isValid() && icon.toInt() >= 0 && icon.toInt() < icCount ? QVariant(FIcons[icon.toInt()])
                                                                           : QVariant();
    }
    return TDBObjectTreeModel::data(index, role);
  }

private:
  QIcon FIcons[icCount];
};

// The busy cursor for the length of a catalog read, also when it fails.
class TBusyCursor {
public:
  // Override cursors stack, so nested busy cursors restore in order, and the destructor also runs
  // when a read throws.
  TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

TDBObjectView::TDBObjectView(QTreeView* tvDB, QLabel* lblSchema, QComboBox* cbbSchema, QMenu* pmTree, QObject* parent)
    : QObject(parent), FTree(tvDB), FSchemaLabel(lblSchema), FSchemaBox(cbbSchema), FMenu(pmTree),
      FModel(new TDBObjectIconModel(ScreenScale(tvDB), this)), FSqlExecutor(std::make_unique<TUniSqlExecutor>()),
      FTableDialog(std::make_unique<TCreateTableDlg>()) {
  // The single structure dialog is reused for every table and only ever shows a structure.
  FTableDialog->SetViewOnly();
  FTree->setModel(FModel);
  FTree->setHeaderHidden(true);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Matches the side of the drawn pixmaps, so they are shown without rescaling.
  const int iconSide = qRound(16 * ScreenScale(tvDB));
  FTree->setIconSize(QSize(iconSide, iconSide));
  // The selected node stays as visible as with focus when the focus moves on
  // (to a query window opened from it, for example).
  QPalette palette = FTree->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  FTree->setPalette(palette);

  connect(FTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TDBObjectView::tvDBChange);
  // Mouse events arrive at the viewport, not the tree, whereas the context event from the menu key
  // goes to the tree itself.
  FTree->viewport()->installEventFilter(this);  // double-clicks and mouse context menus
  FTree->installEventFilter(this);              // keyboard context menus
  // Schema changes are ignored until FillObjects has set the factory; see cbbSchemaChange.
  connect(FSchemaBox, &QComboBox::currentIndexChanged, this, &TDBObjectView::cbbSchemaChange);
}

TDBObjectView::~TDBObjectView() = default;

void TDBObjectView::FillObjects(TDBObjectFactory& factory) {
  FFactory = &factory;
  FDictionary = factory.GetDictionary();
  FSqlExecutor->SetConnection(factory.GetConnection());
  FModel->SetDictionary(FDictionary);
  FillSchemas();
  BuildTree();
  RefreshObjects();
  SetMenuItemsEnabled(true);
}

void TDBObjectView::FillSchemas() {
  // Blocked so that clearing and refilling the box does not run cbbSchemaChange, which would
  // reload the tree and move the logon.
  const QSignalBlocker blocker(FSchemaBox);
  FSchemaBox->clear();
  const bool hasSchemas = FDictionary->HasSchemas();
  FSchemaLabel->setVisible(hasSchemas);
  FSchemaBox->setVisible(hasSchemas);
  if (!hasSchemas) return;
  FSchemaBox->addItems(FDictionary->GetSchemas());
  // Exact: the box must not settle on a schema that only resembles the default.
  FSchemaBox->setCurrentIndex(
      FSchemaBox->findText(FDictionary->GetDefaultSchema(), Qt::MatchExactly | Qt::MatchCaseSensitive));
  FSchemaBox->setEnabled(true);
  // If the default schema is not in the list, findText gives -1, the box shows nothing and
  // CurrentSchema becomes empty.
  FDictionary->CurrentSchema = FSchemaBox->currentText();
}

void TDBObjectView::BuildTree() {
  CreateMenuItems();
  FModel->Build(FDictionary->GetDatabaseName());
}

void TDBObjectView::CreateMenuItems() {
  // Runs once per view: a later FillObjects finds the actions already made and adds none.
  if (FActions[0]) return;
  struct TItem {
    const char* name;
    const char* caption;
    const char* hint;
    void (TDBObjectView::*click)();
  };
  static const TItem items[] = {
      {"pmiRefresh", "Refresh", "Refresh Object Tree", &TDBObjectView::pmiRefreshClick},
      {"pmiCreateTable", "Create Table", "Create New Table", &TDBObjectView::pmiCreateTableClick},
      {"pmiDropTable", "Drop Table", "Drop Table", &TDBObjectView::pmiDropTableClick},
      {"pmiViewTableStruct", "View Table Struct", "View Table Struct", &TDBObjectView::pmiViewTableStructClick},
      {"pmiViewTableData", "View Table Data", "View Table Data", &TDBObjectView::pmiViewTableDataClick},
  };
  const QList<QAction*> existing = FMenu->actions();
  // Each new action goes in front of the same first existing one, so the five end up above the
  // menu's earlier items, in table order.
  QAction* before = existing.isEmpty() ? nullptr : existing.first();
  for (int i = 0; i < 5; ++i) {
    auto* action = new QAction(QString::fromLatin1(items[i].caption), FMenu);
    action->setObjectName(QString::fromLatin1(items[i].name));
    action->setStatusTip(QString::fromLatin1(items[i].hint));
    action->setToolTip(QString::fromLatin1(items[i].hint));
    connect(action, &QAction::triggered, this, items[i].click);
    FMenu->insertAction(before, action);
    FActions[i] = action;
  }
}

void TDBObjectView::SetMenuItemsEnabled(bool enabled) {
  for (QAction* action : FActions)
    if (action) action->setEnabled(enabled);
}

void TDBObjectView::ClearObjects() {
  {
    // Scoped so that only the clearing is silent.
    const QSignalBlocker blocker(FSchemaBox);
    FSchemaBox->clear();
  }
  FSchemaBox->setEnabled(false);
  FModel->Clear();
  SetMenuItemsEnabled(false);
}

void TDBObjectView::RefreshObjects() {
  const TBusyCursor busy;
  // An empty schema box passes an empty schema name to Reload.
  FModel->Reload(GetCurrentSchema());
  FTree->expandAll();
  FTree->scrollToTop();
}

QString TDBObjectView::GetCurrentSchema() const { return FSchemaBox->currentText(); }

QModelIndex TDBObjectView::SelectedIndex() const {
  const QModelIndexList selected = FTree->selectionModel()->selectedIndexes();
  // With single selection there is at most one index, or an invalid one when nothing is selected.
  return selected.isEmpty() ? QModelIndex() : selected.first();
}

QString TDBObjectView::GetSelectedObject() const {
  const QModelIndex index = SelectedIndex();
  const auto kind = TDBObjectTreeModel::Kind(index);
  // Folders and the database node give an empty name.
  if (kind != TDBObjectTreeModel::nkTable && kind != TDBObjectTreeModel::nkView) return {};
  return index.data().toString();
}

QString TDBObjectView::GetSelectedTable() const {
  const QModelIndex index = SelectedIndex();
  return TDBObjectTreeModel::Kind(index) == TDBObjectTreeModel::nkTable ? index.data().toString() : QString();
}

QWidget* TDBObjectView::DialogParent() const { return FTree->window(); }

void TDBObjectView::UpdateSelectionState() {
  const QString table = GetSelectedTable();
  // Only Drop Table and View Table Struct depend on a table being selected; the other actions keep
  // their state.
  for (QAction* action : {DropTableAction(), ViewTableStructAction()})
    if (action) action->setEnabled(!table.isEmpty());
  // Empty when a view, a folder or nothing is selected.
  if (FDictionary) FDictionary->CurrentObject = table;
}

void TDBObjectView::tvDBChange() {
  // Before FillObjects there is no dictionary to update.
  if (!FFactory) return;
  UpdateSelectionState();
}

void TDBObjectView::cbbSchemaChange() {
  if (!FFactory) return;
  const QString schema = GetCurrentSchema();
  FModel->SetRootText(schema);
  // The logon's database is switched before the reload, and the dictionary's schema is set only
  // after it.
  FFactory->GetLogon()->SetDatabase(schema);
  RefreshObjects();
  FDictionary->CurrentSchema = schema;
}

bool TDBObjectView::eventFilter(QObject* watched, QEvent* event) {
  // The double-click is not consumed, so the tree still expands or collapses the node as well.
  if (watched == FTree->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // Anywhere in the tree, on a node or not: the main window tells the user
    // when nothing it can open is selected.
    if (OnEditData) OnEditData();
  } else if ((watched == FTree->viewport() || watched == FTree) && event->type() == QEvent::ContextMenu) {
    tvDBContextMenu(*static_cast<QContextMenuEvent*>(event));
    // Consumed, so the event goes no further than this menu.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// A menu opened with the mouse acts on the node under it, as in any tree:
// that node is selected first. One opened from the keyboard acts on the
// selection as it is and opens beside the current node.
void TDBObjectView::tvDBContextMenu(const QContextMenuEvent& event) {
  if (event.reason() == QContextMenuEvent::Mouse) {
    const QModelIndex index = FTree->indexAt(FTree->viewport()->mapFromGlobal(event.globalPos()));
    if (index.isValid()) FTree->setCurrentIndex(index);
    FMenu->popup(event.globalPos());
    return;
  }
  const QRect current = FTree->visualRect(FTree->currentIndex());
  // With no current row, the menu opens at the viewport's top-left corner.
  const QPoint at = current.isValid() ? current.bottomLeft() : QPoint(0, 0);
  FMenu->popup(FTree->viewport()->mapToGlobal(at));
}

bool TDBObjectView::CheckTableSelected(QString& table) const {
  // The out-parameter is set either way, and it is empty when false is returned.
  table = GetSelectedTable();
  if (!table.isEmpty()) return true;
  QMessageBox::information(DialogParent(), QStringLiteral("Corvalen"), QStringLiteral("Please select a table."));
  return false;
}

void TDBObjectView::pmiRefreshClick() { RefreshObjects(); }

void TDBObjectView::pmiCreateTableClick() {
  if (!FFactory) return;
  TNewTableCreator(*FFactory, DialogParent()).Execute();
  // Refreshed whether or not a table was created.
  RefreshObjects();
}

void TDBObjectView::pmiDropTableClick() {
  QString table;
  if (!FFactory || !CheckTableSelected(table)) return;
  QMessageBox confirm(QMessageBox::Question, QStringLiteral("Confirm"),
                      QStringLiteral("Drop table ") + table + QLatin1Char('?'), QMessageBox::Ok | QMessageBox::Cancel,
                      DialogParent());
  // Dropping cannot be undone: Enter alone must not do it.
  confirm.setDefaultButton(QMessageBox::Cancel);
  if (confirm.exec() != QMessageBox::Ok) return;
  // A failure raises from here to the application's handler; the tree then
  // still shows what it showed.
  if (FSqlExecutor->Execute(FDictionary->GetDropTableSql(GetCurrentSchema(), table))) RefreshObjects();
}

void TDBObjectView::pmiViewTableStructClick() {
  QString table;
  if (!FFactory || !CheckTableSelected(table)) return;
  // The structure is read from the catalog of the current schema.
  const auto info = FDictionary->GetTableInfo(GetCurrentSchema(), table);
  const auto creator = TDBObjectFactory::CreateTableCreator(FFactory->GetDBType());
  FTableDialog->SetCreator(creator.get());
  FTableDialog->SetDictionary(FDictionary);
  FTableDialog->LoadTableInfo(*info);
  FTableDialog->ShowForm();
  // The dialog lives without a parent (it outlives no window but is made
  // before the tree has one): modal to the whole program instead.
  FTableDialog->setWindowModality(Qt::ApplicationModal);
  FTableDialog->exec();
  // The creator is freed when this method returns, so the dialog must not keep a pointer to it.
  FTableDialog->SetCreator(nullptr);
}

void TDBObjectView::pmiViewTableDataClick() {
  // Takes the same path as a double-click in the tree.
  if (OnEditData) OnEditData();
}
