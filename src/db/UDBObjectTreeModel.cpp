/*
 * Implements a fixed three-level item model: one root, exactly two folder rows under it and one
 * name row per table or view under the folders. Each index's internal id records its parent's
 * slot, so NodeKind works out a node's kind from that id and the row alone, and parent() needs no
 * stored pointers. Build and Clear reset the whole model, while Reload and SetNames change only
 * folder rows through remove and insert notifications. Until Build runs, rowCount is 0, so no
 * index can be made and most setters return at once.
 */
#include "db/UDBObjectTreeModel.h"

#include "db/UDBDictionary.h"

namespace {

// Must match NodeKind, which maps root row 0 to Tables and every other root row to Views.
const int FolderCount = 2;

}  // namespace

TDBObjectTreeModel::TDBObjectTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TDBObjectTreeModel::Build(const QString& rootText) {
  beginResetModel();
  // The new state is set between the reset notifications, so views query it only after
  // endResetModel.
  FBuilt = true;
  FRootText = rootText;
  FTables.clear();
  FViews.clear();
  endResetModel();
}

void TDBObjectTreeModel::Clear() {
  beginResetModel();
  FBuilt = false;
  FRootText.clear();
  FTables.clear();
  FViews.clear();
  endResetModel();
}

void TDBObjectTreeModel::SetRootText(const QString& text) {
  // Before Build the text is dropped; Build takes its own root text.
  if (!FBuilt) return;
  FRootText = text;
  const QModelIndex root = RootIndex();
  emit dataChanged(root, root, {Qt::DisplayRole});
}

void TDBObjectTreeModel::Reload(const QString& schema) {
  // Without a dictionary, or before Build, the folders keep their rows.
  if (!FBuilt || !FDictionary) return;
  const QStringList tables = FDictionary->GetTables(schema);
  const QStringList views = FDictionary->GetViews(schema);
  SetNames(nkTablesFolder, tables);
  SetNames(nkViewsFolder, views);
}

void TDBObjectTreeModel::SetNames(TNodeKind folder, const QStringList& names) {
  // Any other kind is ignored, so FolderNames below never sees a non-folder kind from here.
  if (!FBuilt || (folder != nkTablesFolder && folder != nkViewsFolder)) return;
  QStringList& current = FolderNames(folder);
  const QModelIndex parent = FolderIndex(folder);
  // Rows are removed and inserted rather than reset, so that the indexes of
  // the root and of both folders stay valid.
  if (!current.isEmpty()) {
    // With three current names, rows 0..2 are removed. The empty checks matter because a begin
    // call whose last row is below its first is invalid.
    beginRemoveRows(parent, 0, int(current.size()) - 1);
    current.clear();
    endRemoveRows();
  }
  if (!names.isEmpty()) {
    beginInsertRows(parent, 0, int(names.size()) - 1);
    current = names;
    endInsertRows();
  }
}

QStringList TDBObjectTreeModel::Names(TNodeKind folder) const {
  if (folder != nkTablesFolder && folder != nkViewsFolder) return {};
  return FolderNames(folder);
}

// Every kind other than nkViewsFolder maps to the tables list, so callers check the kind first.
QStringList& TDBObjectTreeModel::FolderNames(TNodeKind folder) { return folder == nkViewsFolder ? FViews : FTables; }

const QStringList& TDBObjectTreeModel::FolderNames(TNodeKind folder) const {
  return folder == nkViewsFolder ? FViews : FTables;
}

QModelIndex TDBObjectTreeModel::RootIndex() const {
  // The root is row 0 with id piNone (0), the same id that index() gives a row under the invalid
  // parent.
  return FBuilt ? createIndex(0, 0, quintptr(piNone)) : QModelIndex();
}

QModelIndex TDBObjectTreeModel::FolderIndex(TNodeKind folder) const {
  if (!FBuilt) return {};
  if (folder == nkTablesFolder) return createIndex(0, 0, quintptr(piRoot));
  if (folder == nkViewsFolder) return createIndex(1, 0, quintptr(piRoot));
  return {};
}

// Asks through KindRole rather than NodeKind, so it also works on indexes of a model stacked on
// this one, which NodeKind rejects.
TDBObjectTreeModel::TNodeKind TDBObjectTreeModel::Kind(const QModelIndex& index) {
  if (!index.isValid()) return nkNone;
  const QVariant kind = index.data(KindRole);
  return kind.isValid() ? TNodeKind(kind.toInt()) : nkNone;
}

TDBObjectTreeModel::TNodeKind TDBObjectTreeModel::NodeKind(const QModelIndex& index) const {
  // Indexes belonging to another model yield nkNone instead of being read by their id.
  if (!index.isValid() || index.model() != this) return nkNone;
  switch (index.internalId()) {
    case piNone: return nkDatabase;
    // Row 0 under the root is Tables, and any other row is Views.
    case piRoot: return index.row() == 0 ? nkTablesFolder : nkViewsFolder;
    case piTables: return nkTable;
    case piViews: return nkView;
    default: return nkNone;
  }
}

QModelIndex TDBObjectTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // The bound comes from rowCount, which is 0 before Build, so an unbuilt model hands out no
  // indexes.
  if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
  switch (NodeKind(parent)) {
    // Under the invalid parent only row 0 passes the check above, and it becomes the root.
    case nkNone: return parent.isValid() ? QModelIndex() : createIndex(row, 0, quintptr(piNone));
    case nkDatabase: return createIndex(row, 0, quintptr(piRoot));
    case nkTablesFolder: return createIndex(row, 0, quintptr(piTables));
    case nkViewsFolder: return createIndex(row, 0, quintptr(piViews));
    default: return {};
  }
}

QModelIndex TDBObjectTreeModel::parent(const QModelIndex& child) const {
  // The root and unknown indexes fall to the default and get no parent.
  switch (NodeKind(child)) {
    case nkTablesFolder:
    case nkViewsFolder: return RootIndex();
    case nkTable: return FolderIndex(nkTablesFolder);
    case nkView: return FolderIndex(nkViewsFolder);
    default: return {};
  }
}

int TDBObjectTreeModel::rowCount(const QModelIndex& parent) const {
  if (!FBuilt) return 0;
  // Only column 0 has children.
  if (parent.isValid() && parent.column() != 0) return 0;
  switch (NodeKind(parent)) {
    case nkNone: return parent.isValid() ? 0 : 1;
    case nkDatabase: return FolderCount;
    case nkTablesFolder: return int(FTables.size());
    case nkViewsFolder: return int(FViews.size());
    default: return 0;
  }
}

int TDBObjectTreeModel::columnCount(const QModelIndex&) const { return 1; }

// The folders show an expander even while empty, as a sign that they hold
// objects of their kind.
bool TDBObjectTreeModel::hasChildren(const QModelIndex& parent) const {
  const TNodeKind kind = NodeKind(parent);
  if (kind == nkTablesFolder || kind == nkViewsFolder) return true;
  return rowCount(parent) > 0;
}

QVariant TDBObjectTreeModel::data(const QModelIndex& index, int role) const {
  const TNodeKind kind = NodeKind(index);
  if (kind == nkNone) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (kind) {
        case nkDatabase: return FRootText;
        case nkTablesFolder: return QStringLiteral("Tables");
        case nkViewsFolder: return QStringLiteral("Views");
        // QStringList::value gives an empty string for a row that is out of range.
        case nkTable: return FTables.value(index.row());
        case nkView: return FViews.value(index.row());
        default: return {};
      }
    case KindRole: return int(kind);
    case IconIndexRole: return int(kind);  // the icon indexes follow the kinds' order
    default: return {};
  }
}

Qt::ItemFlags TDBObjectTreeModel::flags(const QModelIndex& index) const {
  // Unknown and foreign indexes can be neither selected nor enabled.
  if (NodeKind(index) == nkNone) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
