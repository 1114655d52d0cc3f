/*
 * Presents a TXmlDocument as a two-column Qt item model whose indexes point at TRow objects rather
 * than at nodes. The rows under a row are built lazily by Rows and MakeRows the first time they
 * are asked for; layout whitespace is skipped, and nothing is built past MaxTreeDepth. The
 * document's signals drive all updates. AboutToReset and Reset wrap a full model reset.
 * ChildrenAboutToChange removes every row under the parent, and ChildrenChanged builds them again,
 * so the about-to signal must come before the changed one. NodeChanged only refreshes cells. Edits
 * made through setData go to the document's Rename or SetValue, and the rows then follow the
 * signals those commands send.
 */
#include "db/UXmlTreeModel.h"

#include "db/UXmlDocument.h"

#include <QList>

// Example: a value of 1030 characters becomes its first 1024 characters plus an ellipsis, 1025 in
// all; a value of exactly MaxShownValue characters stays whole.
QString TXmlTreeModel::ShownValue(QString value) {
  if (value.size() > MaxShownValue) {
    value.truncate(MaxShownValue);
    value += QChar(0x2026);
  }
  return value;
}

TXmlTreeModel::TXmlTreeModel(TXmlDocument* document, QObject* parent)
    : QAbstractItemModel(parent), FDocument(document) {
  // beginResetModel runs straight from AboutToReset, while the old nodes still exist; Rebuild ends
  // the reset once the new document is in place.
  connect(document, &TXmlDocument::AboutToReset, this, &TXmlTreeModel::beginResetModel);
  connect(document, &TXmlDocument::Reset, this, &TXmlTreeModel::Rebuild);
  connect(document, &TXmlDocument::ChildrenAboutToChange, this, &TXmlTreeModel::ChildrenAboutToChange);
  connect(document, &TXmlDocument::ChildrenChanged, this, &TXmlTreeModel::ChildrenChanged);
  connect(document, &TXmlDocument::NodeChanged, this, &TXmlTreeModel::NodeChanged);
  // FRoot stands for the document node itself at depth 0 and has no index; its Children are made
  // on the first request.
  FRoot.Node = document->Document();
}

TXmlTreeModel::~TXmlTreeModel() = default;

// An invalid index means the top, so it maps to the root row; the const_cast lets const queries
// make rows lazily.
TXmlTreeModel::TRow* TXmlTreeModel::RowOf(const QModelIndex& index) const {
  if (!index.isValid()) return const_cast<TRow*>(&FRoot);
  return static_cast<TRow*>(index.internalPointer());
}

// Any row other than the root gets an index whose row is its Number and whose internal pointer is
// the row itself.
QModelIndex TXmlTreeModel::IndexOfRow(const TRow* row, int column) const {
  if (!row || row == &FRoot) return {};
  return createIndex(row->Number, column, const_cast<TRow*>(row));
}

pugi::xml_node TXmlTreeModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return RowOf(index)->Node;
}

// A row at depth 1000 still gets children at depth 1001, but a row at depth 1001 gets none, so
// 1001 is the deepest level shown.
bool TXmlTreeModel::MayHaveRows(const TRow* row) const { return row->Depth <= MaxTreeDepth; }

std::vector<std::unique_ptr<TXmlTreeModel::TRow>> TXmlTreeModel::MakeRows(TRow* row) const {
  std::vector<std::unique_ptr<TRow>> rows;
  if (!MayHaveRows(row)) return rows;
  // Number counts only the children that are shown, so skipped layout nodes leave no gaps in the
  // row numbers.
  for (pugi::xml_node child = row->Node.first_child(); child; child = child.next_sibling()) {
    if (IsXmlLayout(child)) continue;
    auto made = std::make_unique<TRow>();
    made->Node = child;
    made->Parent = row;
    made->Number = int(rows.size());
    made->Depth = row->Depth + 1;
    rows.push_back(std::move(made));
  }
  return rows;
}

TXmlTreeModel::TRow* TXmlTreeModel::Rows(TRow* row) const {
  // The rows were there all along for whoever asks: making them is no change.
  if (!row->Made) {
    row->Children = MakeRows(row);
    row->Made = true;
  }
  return row;
}

TXmlTreeModel::TRow* TXmlTreeModel::FindRow(const pugi::xml_node& node) const {
  if (!node) return nullptr;
  // Collects the node's ancestors below the document, outermost first, and matches each one among
  // the made rows. A node from another document, or one below the deepest level, yields null.
  QList<pugi::xml_node> path;
  for (pugi::xml_node n = node; n && n.type() != pugi::node_document; n = n.parent()) path.prepend(n);
  TRow* row = const_cast<TRow*>(&FRoot);
  for (const pugi::xml_node& n : path) {
    TRow* found = nullptr;
    // Rows builds the children if they are not yet made, so the search may create rows along the
    // path.
    for (const auto& child : Rows(row)->Children)
      if (child->Node == n) {
        found = child.get();
        break;
      }
    if (!found) return nullptr;
    row = found;
  }
  return row;
}

QModelIndex TXmlTreeModel::IndexOf(const pugi::xml_node& node, int column) const {
  // The document node maps to the invalid index, which views treat as the root.
  if (!node || node.type() == pugi::node_document) return {};
  return IndexOfRow(FindRow(node), column);
}

void TXmlTreeModel::Rebuild() {
  // The rows of the document before went at its AboutToReset.
  FRoot.Children.clear();
  // Made is reset so the new document's top level is built on the first request, instead of
  // keeping rows from the old document.
  FRoot.Made = false;
  FRoot.Node = FDocument->Document();
  endResetModel();
}

void TXmlTreeModel::ChildrenAboutToChange(const pugi::xml_node& parent) {
  TRow* row = FindRow(parent);
  if (!row) return;  // below the deepest rows
  // Rows first builds the children if needed, so the removal covers every shown child and Made is
  // true. The row then holds no children until ChildrenChanged inserts the new ones.
  Rows(row);
  if (!row->Children.empty()) {
    beginRemoveRows(IndexOfRow(row), 0, int(row->Children.size()) - 1);
    row->Children.clear();
    endRemoveRows();
  }
}

void TXmlTreeModel::ChildrenChanged(const pugi::xml_node& parent) {
  TRow* row = FindRow(parent);
  if (!row) return;
  // The rows are made fresh from the changed children and inserted as one block; their own
  // children are made lazily again later.
  std::vector<std::unique_ptr<TRow>> rows = MakeRows(row);
  if (!rows.empty()) {
    beginInsertRows(IndexOfRow(row), 0, int(rows.size()) - 1);
    row->Children = std::move(rows);
    endInsertRows();
  }
  // Its value may have changed with its children.
  if (row != &FRoot) emit dataChanged(IndexOfRow(row, 0), IndexOfRow(row, 1));
}

void TXmlTreeModel::NodeChanged(const pugi::xml_node& node) {
  TRow* row = FindRow(node);
  // The root has no cells, so a change to the document node itself emits nothing.
  if (!row || row == &FRoot) return;
  emit dataChanged(IndexOfRow(row, 0), IndexOfRow(row, 1));
  // A text is its element's value too.
  const bool text = node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
  // Example: editing the text in <a>x</a> refreshes the text's row and also the row of a, whose
  // Value column shows that text.
  if (text && row->Parent != &FRoot) emit dataChanged(IndexOfRow(row->Parent, 0), IndexOfRow(row->Parent, 1));
}

QModelIndex TXmlTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (!hasIndex(row, column, parent)) return {};
  // hasIndex checks against rowCount, which has already made the parent's rows, so Children[row]
  // exists.
  return createIndex(row, column, Rows(RowOf(parent))->Children[size_t(row)].get());
}

QModelIndex TXmlTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOfRow(RowOf(child)->Parent);
}

int TXmlTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children.
  if (parent.column() > 0) return 0;
  return int(Rows(RowOf(parent))->Children.size());
}

int TXmlTreeModel::columnCount(const QModelIndex&) const { return 2; }

bool TXmlTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  const TRow* row = RowOf(parent);
  if (!MayHaveRows(row)) return false;
  // Before the rows are made, HasShownXmlChild answers from the node, so a view can draw expand
  // arrows without building rows.
  return row->Made ? !row->Children.empty() : HasShownXmlChild(row->Node);
}

QVariant TXmlTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TRow* row = RowOf(index);
  const pugi::xml_node& node = row->Node;
  const bool tag = index.column() == 0;
  switch (role) {
    case Qt::DisplayRole: return tag ? ReadableXmlName(XmlText(node.name())) : ShownValue(XmlNodeValue(node));
    case Qt::EditRole: return tag ? XmlText(node.name()) : XmlNodeValue(node);
    // The image index is given only for the Tag column, as an int.
    case ImageRole: return tag ? QVariant(int(XmlNodeImageOf(node))) : QVariant();
    case Qt::ToolTipRole:
      // The last level made: what lies below shows in the node's source.
      if (tag && !MayHaveRows(row) && HasShownXmlChild(node))
        return QStringLiteral("Deeper levels are not shown in the tree; see them in the element source.");
      return {};
    default: return {};
  }
}

bool TXmlTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const QString text = value.toString();
  // An unchanged text runs no command, so no Changed signal goes out, and the call reports false.
  if (text == data(index, Qt::EditRole).toString()) return false;
  const pugi::xml_node node = NodeOf(index);
  // Column 0 renames and column 1 sets the value. None and RootRefused both report failure to the
  // view. The rows are updated by the document's signals, not here.
  const TXmlEdit edit = index.column() == 0 ? FDocument->Rename(node, text) : FDocument->SetValue(node, text);
  return edit == TXmlEdit::Done;
}

QVariant TXmlTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return QStringLiteral("Tag");
  if (section == 1) return QStringLiteral("Value");
  return {};
}

Qt::ItemFlags TXmlTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell is editable; whether an edit takes effect is decided by the document's
  // command.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}
