/*
 * A widget that edits an XML document in three views: a tree of its nodes through TXmlTreeModel,
 * the attribute list of the selected node, and that node's editable source. The form keeps the
 * selection as FSelected (a node) and FSelectedAttribute (a row index), and rebuilds the attribute
 * list and source pane from them. Every change is a TXmlDocument command run through Run, which
 * sets FInCommand. While that flag is set, the tree's current-change handler and the document's
 * NodeChanged handler do nothing. Once the command returns, its caller brings the views up to date
 * once, through Refresh or RebuildAttributes and ShowElementSource. LoadDocument, ShowDocument and
 * Clear drop the selection before the document they point into is replaced.
 */
#include "viewers/UXmlForm.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Draws a 16×16 rounded badge per node kind, with a bold white letter on the kind's colour, and
// keeps it in a static cache. The kind's integer value indexes the looks table directly, so the
// table's order has to follow TXmlNodeImage.
QIcon NodeIcon(TXmlNodeImage image) {
  static QHash<int, QIcon> cache;
  const int index = int(image);
  if (auto it = cache.constFind(index); it != cache.constEnd()) return *it;
  struct TLook {
    const char* Text;
    QColor Colour;
  };
  static const TLook looks[] = {
      {"a", QColor(0x2e, 0x7d, 0x32)}, {"E", QColor(0x15, 0x65, 0xc0)}, {"!", QColor(0x75, 0x75, 0x75)},
      {"C", QColor(0x6a, 0x1b, 0x9a)}, {"T", QColor(0x45, 0x5a, 0x64)}, {"?", QColor(0xef, 0x6c, 0x00)},
      {"S", QColor(0xad, 0x14, 0x57)}, {"D", QColor(0x4e, 0x34, 0x2e)}, {"e", QColor(0x5d, 0x40, 0x37)},
      {"l", QColor(0x5d, 0x40, 0x37)}, {"&", QColor(0x5d, 0x40, 0x37)}, {"n", QColor(0x5d, 0x40, 0x37)},
      {"<", QColor(0x61, 0x61, 0x61)}, {"*", QColor(0x9e, 0x9e, 0x9e)},
  };
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(looks[index].Colour);
  // The badge spans 1 to 15, leaving a transparent pixel on each side.
  painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(looks[index].Text));
  painter.end();
  // The assignment stores the icon in the cache and returns it in one step.
  return cache[index] = QIcon(pixmap);
}

// The cells show readable names and shortened values, and the tree's rows
// the image of their node's kind; the editor starts from the real text and
// hands what was typed to the form, which runs the document's command.
class TCellDelegate : public QStyledItemDelegate {
public:
  // FText gives a cell's real, unshortened text, and FCommit hands typed text to the form, which
  // runs the matching document command.
  TCellDelegate(QObject* parent, std::function<QString(const QModelIndex&)> text,
                std::function<void(const QModelIndex&, const QString&)> commit)
      : QStyledItemDelegate(parent), FText(std::move(text)), FCommit(std::move(commit)) {}

  // The line editor starts from the real text rather than the shown one, which may be a readable
  // name or a shortened value.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setText(FText(index));
    else
      QStyledItemDelegate::setEditorData(editor, index);
  }
  // The model is never written directly: the form's command runs only when the typed text differs
  // from the real text, so an edit closed without change writes nothing.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      const QString typed = line->text();
      if (typed != FText(index)) FCommit(index, typed);
    }
  }

protected:
  // Adds the node-kind badge only when the model answers ImageRole. Without one, such as for the
  // attribute list's items, the default decoration is kept. The decoration size is narrowed to the
  // icon's actual size.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant image = index.data(TXmlTreeModel::ImageRole);
    if (!image.isValid()) return;
    option->icon = NodeIcon(TXmlNodeImage(image.toInt()));
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = option->icon.actualSize(option->decorationSize);
  }

private:
  std::function<QString(const QModelIndex&)> FText;
  std::function<void(const QModelIndex&, const QString&)> FCommit;
};

// Delete in the tree and in the attribute list runs the delete command;
// other keys only move, open and close, and change nothing.
class TDeleteKey : public QObject {
public:
  // The filter is parented to the widget it watches, so it goes away with that widget.
  TDeleteKey(QWidget* widget, std::function<void()> run) : QObject(widget), FRun(std::move(run)) {
    widget->installEventFilter(this);
  }

protected:
  // Returning true consumes the Delete press so the view does not also act on it. All other events
  // pass through untouched.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
    FRun();
    return true;
  }

private:
  std::function<void()> FRun;
};

}  // namespace

TXmlForm::TXmlForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("XmlForm"));
  setWindowTitle(QStringLiteral("Xml Edit"));
  FDocument = new TXmlDocument(this);
  FModel = new TXmlTreeModel(FDocument, this);
  // Commands update the view themselves, so this handler ignores them and any change to a node
  // other than the selected one.
  connect(FDocument, &TXmlDocument::Changed, this, &TXmlForm::DocumentChanged);
  // The write-back may set the declaration's encoding: a shown declaration
  // shows it. A command brings the view up to date itself.
  connect(FDocument, &TXmlDocument::NodeChanged, this, [this](const pugi::xml_node& node) {
    if (FInCommand || node != FSelected) return;
    RebuildAttributes();
    ShowElementSource();
  });
  // The actions are made first because the toolbars, menus and buttons built by CreateLayout take
  // these action pointers.
  CreateActions();
  CreateLayout();
}

TXmlForm::~TXmlForm() = default;

void TXmlForm::CreateActions() {
  // The action is taken by reference so that each call sets the form's member. Each action is
  // parented to the form and runs its lambda when triggered.
  auto make = [this](QAction*& action, const char* name, const QString& text, QStyle::StandardPixmap icon,
                     std::function<void()> run) {
    action = new QAction(style()->standardIcon(icon), text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(text);
    connect(action, &QAction::triggered, this, std::move(run));
  };
  make(acElementUp, "acElementUp", QStringLiteral("Move Up"), QStyle::SP_ArrowUp, [this] { MoveElement(-1); });
  make(acElementDown, "acElementDown", QStringLiteral("Move Down"), QStyle::SP_ArrowDown, [this] { MoveElement(1); });
  make(acElementInsertBefore, "acElementInsertBefore", QStringLiteral("Before Node"), QStyle::SP_ArrowBack,
       [this] { InsertSibling(false); });
  make(acElementInsertAfter, "acElementInsertAfter", QStringLiteral("After Node"), QStyle::SP_ArrowForward,
       [this] { InsertSibling(true); });
  make(acElementInsertSub, "acElementInsertSub", QStringLiteral("As Sub Node"), QStyle::SP_FileDialogNewFolder,
       [this] { acElementInsertSubExecute(); });
  make(acCommentInsert, "acCommentInsert", QStringLiteral("Insert Comment"), QStyle::SP_FileDialogContentsView,
       [this] { acCommentInsertExecute(); });
  make(acElementDelete, "acElementDelete", QStringLiteral("Delete Element"), QStyle::SP_TrashIcon,
       [this] { acElementDeleteExecute(); });
  make(acAttributeAdd, "acAttributeAdd", QStringLiteral("Add Attribute"), QStyle::SP_FileIcon,
       [this] { acAttributeAddExecute(); });
  make(acAttributeDelete, "acAttributeDelete", QStringLiteral("Delete Attribute"), QStyle::SP_DialogDiscardButton,
       [this] { acAttributeDeleteExecute(); });
  make(acAttributeUp, "acAttributeUp", QStringLiteral("Move Up"), QStyle::SP_ArrowUp, [this] { MoveAttribute(-1); });
  make(acAttributeDown, "acAttributeDown", QStringLiteral("Move Down"), QStyle::SP_ArrowDown,
       [this] { MoveAttribute(1); });
}

QWidget* TXmlForm::CreateElementSide() {
  auto* tbarElement = new QToolBar(this);
  tbarElement->setObjectName(QStringLiteral("tbarElement"));
  tbarElement->setOrientation(Qt::Vertical);
  tbarElement->setIconSize(QSize(16, 16));
  auto addButton = [tbarElement](const char* name, QAction* action) {
    auto* button = new QToolButton(tbarElement);
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    tbarElement->addWidget(button);
    return button;
  };
  addButton("tbElementUp", acElementUp);
  addButton("tbElementDown", acElementDown);
  pmAddElement = new QMenu(this);
  pmAddElement->setObjectName(QStringLiteral("pmAddElement"));
  pmAddElement->addAction(acElementInsertBefore);
  pmAddElement->addAction(acElementInsertAfter);
  pmAddElement->addAction(acElementInsertSub);
  // This button has no action of its own: with InstantPopup a click opens the menu of the three
  // insert actions.
  auto* tbElementAdd = new QToolButton(tbarElement);
  tbElementAdd->setObjectName(QStringLiteral("tbElementAdd"));
  tbElementAdd->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  tbElementAdd->setToolTip(QStringLiteral("Add Element"));
  tbElementAdd->setMenu(pmAddElement);
  tbElementAdd->setPopupMode(QToolButton::InstantPopup);
  tbarElement->addWidget(tbElementAdd);
  addButton("tbCommentAdd", acCommentInsert);
  addButton("tbElementDelete", acElementDelete)->setToolTip(QStringLiteral("Delete Element"));

  stXmlTree = new QTreeView(this);
  stXmlTree->setObjectName(QStringLiteral("stXmlTree"));
  stXmlTree->setModel(FModel);
  stXmlTree->setColumnWidth(0, 120);
  stXmlTree->setColumnWidth(1, 120);
  stXmlTree->setRootIsDecorated(true);
  stXmlTree->setExpandsOnDoubleClick(true);
  // A cell is edited only by clicking one already selected or by the edit key, because a double
  // click opens and closes branches.
  stXmlTree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  stXmlTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Tree cells are edited from the model's EditRole text, and the result goes through EditTreeCell
  // as a command.
  stXmlTree->setItemDelegate(new TCellDelegate(
      stXmlTree, [](const QModelIndex& index) { return index.data(Qt::EditRole).toString(); },
      [this](const QModelIndex& index, const QString& text) { EditTreeCell(index, text); }));
  new TDeleteKey(stXmlTree, [this] { acElementDeleteExecute(); });
  // setModel has already run, so this is the selection model of FModel; one taken before setModel
  // would be replaced.
  connect(stXmlTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { stXmlTreeCurrentChanged(current); });
  connect(stXmlTree, &QTreeView::expanded, this, [this] { WidenTagColumn(); });

  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  pmTree->addAction(acElementUp);
  pmTree->addAction(acElementDown);
  pmTree->addSeparator();
  QMenu* insert = pmTree->addMenu(QStringLiteral("Insert Element..."));
  insert->addAction(acElementInsertBefore);
  insert->addAction(acElementInsertAfter);
  insert->addAction(acElementInsertSub);
  pmTree->addAction(acCommentInsert);
  pmTree->addAction(acElementDelete);
  // The position comes in the viewport's coordinates, so the viewport maps it to the screen.
  connect(stXmlTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmTree->popup(stXmlTree->viewport()->mapToGlobal(at)); });

  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(new QLabel(QStringLiteral("Elements"), left));
  auto* leftRow = new QHBoxLayout;
  leftRow->addWidget(tbarElement);
  leftRow->addWidget(stXmlTree, 1);
  leftLayout->addLayout(leftRow, 1);
  return left;
}

QWidget* TXmlForm::CreateAttributeSide() {
  stAttributes = new QTreeWidget(this);
  stAttributes->setObjectName(QStringLiteral("stAttributes"));
  stAttributes->setColumnCount(2);
  stAttributes->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  stAttributes->setColumnWidth(0, 150);
  stAttributes->setColumnWidth(1, 200);
  stAttributes->setRootIsDecorated(false);
  stAttributes->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  stAttributes->setContextMenuPolicy(Qt::CustomContextMenu);
  stAttributes->setItemDelegate(new TCellDelegate(
      stAttributes,
      [this](const QModelIndex& index) {
        // The editor starts from the attribute's real name or value at that row of FSelected, not
        // from the readable or shortened text shown in the row.
        const pugi::xml_attribute attribute = XmlAttributeAt(FSelected, index.row());
        return XmlText(index.column() == 0 ? attribute.name() : attribute.value());
      },
      [this](const QModelIndex& index, const QString& text) { EditAttributeCell(index.row(), index.column(), text); }));
  new TDeleteKey(stAttributes, [this] { acAttributeDeleteExecute(); });
  connect(stAttributes, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { stAttributesCurrentChanged(current); });

  pmAttributes = new QMenu(this);
  pmAttributes->setObjectName(QStringLiteral("pmAttributes"));
  // The menu and the toolbar share the same four actions, so enabling and running them are the
  // same in both places.
  for (QAction* action : {acAttributeAdd, acAttributeDelete, acAttributeUp, acAttributeDown})
    pmAttributes->addAction(action);
  connect(stAttributes, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmAttributes->popup(stAttributes->viewport()->mapToGlobal(at)); });

  auto* tbarAttribute = new QToolBar(this);
  tbarAttribute->setObjectName(QStringLiteral("tbarAttribute"));
  tbarAttribute->setOrientation(Qt::Vertical);
  tbarAttribute->setIconSize(QSize(16, 16));
  for (QAction* action : {acAttributeAdd, acAttributeDelete, acAttributeUp, acAttributeDown})
    tbarAttribute->addAction(action);

  auto* attributesPane = new QWidget(this);
  auto* attributesLayout = new QVBoxLayout(attributesPane);
  attributesLayout->setContentsMargins(0, 0, 0, 0);
  attributesLayout->addWidget(new QLabel(QStringLiteral("Attributes"), attributesPane));
  auto* attributesRow = new QHBoxLayout;
  attributesRow->addWidget(stAttributes, 1);
  attributesRow->addWidget(tbarAttribute);
  attributesLayout->addLayout(attributesRow, 1);
  return attributesPane;
}

void TXmlForm::CreateLayout() {
  QWidget* left = CreateElementSide();
  QWidget* attributesPane = CreateAttributeSide();

  mmXMLSource = new QPlainTextEdit(this);
  mmXMLSource->setObjectName(QStringLiteral("mmXMLSource"));
  mmXMLSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmXMLSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmXMLSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mmXMLSource->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Every change of the text, each keystroke included, tries to replace the selected node from the
  // source.
  connect(mmXMLSource, &QPlainTextEdit::textChanged, this, [this] { mmXMLSourceChange(); });
  lblSourceError = new QLabel(this);
  lblSourceError->setObjectName(QStringLiteral("lblSourceError"));
  lblSourceError->setWordWrap(true);

  auto* sourcePane = new QWidget(this);
  auto* sourceLayout = new QVBoxLayout(sourcePane);
  sourceLayout->setContentsMargins(0, 0, 0, 0);
  sourceLayout->addWidget(new QLabel(QStringLiteral("Element Source"), sourcePane));
  sourceLayout->addWidget(mmXMLSource, 1);
  sourceLayout->addWidget(lblSourceError);

  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(attributesPane);
  right->addWidget(sourcePane);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(left);
  splitter->addWidget(right);
  // The element side takes the extra width when the form grows; both sides start at 400.
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({400, 400});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
}

bool TXmlForm::LoadDocument(const QByteArray& utf8, QString* error) { return ShowDocument(ParseDocument(utf8), error); }

// The error string is written only on failure, so on success the caller's string stays as it was.
// RestoreSelection with no node selected empties the source pane first, and the failure message is
// then put in its place.
bool TXmlForm::ShowDocument(TXmlParsed parsed, QString* error) {
  // The nodes selected so far go with the document they belong to.
  FSelected = pugi::xml_node();
  FSelectedAttribute = -1;
  QString message;
  const bool ok = FDocument->Adopt(std::move(parsed), &message);
  if (error && !ok) *error = message;
  RestoreSelection();
  if (!ok) SetSourceText(QStringLiteral("(%1)").arg(message));
  lblSourceError->clear();
  return ok;
}

void TXmlForm::Clear() {
  FSelected = pugi::xml_node();
  FSelectedAttribute = -1;
  FDocument->Clear();
  RestoreSelection();
  SetSourceText(QString());
  lblSourceError->clear();
}

QModelIndex TXmlForm::IndexOf(const pugi::xml_node& node, int column) const { return FModel->IndexOf(node, column); }

// The singleShot(0) waits until the opened rows are laid out. FWidenPending folds many expanded
// signals into one resize. The column never narrows: at 120 wide with contents needing 90 it goes
// back to 120, and with contents needing 200 it stays at 200.
void TXmlForm::WidenTagColumn() {
  // Each level moves the names right: widen the Tag column instead of cutting
  // them off, once the new rows are laid out; once for all the branches
  // opened together ("*").
  if (FWidenPending) return;
  FWidenPending = true;
  // Because the tree is the timer's context, the call is dropped if the tree is gone first.
  QTimer::singleShot(0, stXmlTree, [this] {
    FWidenPending = false;
    const int width = stXmlTree->columnWidth(0);
    stXmlTree->resizeColumnToContents(0);
    if (stXmlTree->columnWidth(0) < width) stXmlTree->setColumnWidth(0, width);
  });
}

// If the parent has no row, such as the document root, nothing is expanded, but the selection is
// still looked up again.
void TXmlForm::Refresh(const pugi::xml_node& parent) {
  // The model has made the parent's rows again; it opens to show them.
  const QModelIndex index = FModel->IndexOf(parent);
  if (index.isValid()) stXmlTree->expand(index);
  RestoreSelection();
}

// Expands only the ancestors, not the node itself. The index returned is invalid when the model
// has no row for the node.
QModelIndex TXmlForm::EnsureIndex(const pugi::xml_node& node) {
  // Open the branch down to the node so that its row exists.
  const QModelIndex index = FModel->IndexOf(node);
  for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) stXmlTree->expand(p);
  return index;
}

void TXmlForm::SelectNode(const pugi::xml_node& node) {
  const QModelIndex index = EnsureIndex(node);
  if (index.isValid()) stXmlTree->setCurrentIndex(index);
}

// While the current index is set, FInCommand keeps stXmlTreeCurrentChanged from resetting
// FSelectedAttribute. If the node no longer has a row, the selection is dropped. The flag is
// restored before the attribute list and source are rebuilt.
void TXmlForm::RestoreSelection() {
  {
    const QScopedValueRollback<bool> quiet(FInCommand, true);
    const QModelIndex index = FSelected ? EnsureIndex(FSelected) : QModelIndex();
    if (!index.isValid()) FSelected = pugi::xml_node();
    stXmlTree->setCurrentIndex(index);
    if (!index.isValid()) stXmlTree->clearSelection();
  }
  RebuildAttributes();
  ShowElementSource();
}

// Picking another node drops the attribute selection; picking the same node again keeps it.
void TXmlForm::stXmlTreeCurrentChanged(const QModelIndex& current) {
  if (FInCommand) return;
  const pugi::xml_node node = FModel->NodeOf(current);
  if (node != FSelected) FSelectedAttribute = -1;
  FSelected = node;
  RebuildAttributes();
  ShowElementSource();
}

// The blocker keeps clear and setCurrentItem from emitting currentItemChanged, which would
// overwrite FSelectedAttribute. An empty pugixml node has no attributes, so with nothing selected
// the list stays empty.
void TXmlForm::RebuildAttributes() {
  const QSignalBlocker blocker(stAttributes);
  stAttributes->clear();
  QList<QTreeWidgetItem*> rows;
  for (pugi::xml_attribute a = FSelected.first_attribute(); a; a = a.next_attribute()) {
    auto* row = new QTreeWidgetItem;
    row->setText(0, ReadableXmlName(XmlText(a.name())));
    row->setText(1, TXmlTreeModel::ShownValue(XmlText(a.value())));
    row->setIcon(0, NodeIcon(TXmlNodeImage::Attribute));
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    rows << row;
  }
  stAttributes->addTopLevelItems(rows);
  // The index stays where it was, not with a moved attribute.
  if (FSelectedAttribute >= rows.size()) FSelectedAttribute = -1;
  if (FSelectedAttribute >= 0) stAttributes->setCurrentItem(rows[FSelectedAttribute]);
}

void TXmlForm::stAttributesCurrentChanged(QTreeWidgetItem* current) {
  FSelectedAttribute = current ? stAttributes->indexOfTopLevelItem(current) : -1;
}

// An index past the end gives no item, so nothing is current and the stored index becomes -1. The
// explicit assignment after setCurrentItem leaves a value that is right in every case.
void TXmlForm::SelectAttribute(int index) {
  stAttributes->setCurrentItem(index >= 0 ? stAttributes->topLevelItem(index) : nullptr);
  FSelectedAttribute = index >= 0 && index < stAttributes->topLevelItemCount() ? index : -1;
}

// The flag marks the textChanged from setPlainText as the form's own, so mmXMLSourceChange does
// not treat it as typing.
void TXmlForm::SetSourceText(const QString& text) {
  FSourceBeingSet = true;
  mmXMLSource->setPlainText(text);
  FSourceBeingSet = false;
}

// While typed source is being applied, the pane keeps what the user typed and where the cursor is
// instead of being refilled from the document. Read-only is reset on every call and set again only
// for a cut source.
void TXmlForm::ShowElementSource() {
  if (FApplyingSource) return;
  lblSourceError->clear();
  FSourceCut = false;
  mmXMLSource->setReadOnly(false);
  if (!FSelected) {
    SetSourceText(QString());
    return;
  }
  const TXmlSource source = FDocument->Source(FSelected, MaxElementSource);
  // The indentation the source was written with is handed back to ReplaceFromSource when typed
  // text is read.
  FSourceIndented = source.Indented;
  FSourceCut = source.Cut;
  if (FSourceCut) {
    // A cut source typed back would replace the node with its first part.
    mmXMLSource->setReadOnly(true);
    lblSourceError->setText(QStringLiteral("This node's source is longer than %L1 KB: only its beginning is shown, "
                                           "read-only. Select a node inside it to see or edit that one.")
                                .arg(MaxElementSource / 1024));
  }
  SetSourceText(source.Text);
}

// The rollback puts FInCommand back even if the command throws. Signals the document or model send
// during the command are ignored by the form's handlers.
TXmlEdit TXmlForm::Run(const std::function<TXmlEdit()>& command) {
  const QScopedValueRollback<bool> quiet(FInCommand, true);
  return command();
}

// Without a selected node no command runs, and the views are rebuilt only when the command answers
// Done.
void TXmlForm::RunAttributeCommand(const std::function<TXmlEdit()>& command) {
  if (!FSelected || Run(command) != TXmlEdit::Done) return;
  RebuildAttributes();
  ShowElementSource();
}

// The model's setData result stands for the command's result: true counts as Done and false as
// None, which changes nothing in the view.
void TXmlForm::EditTreeCell(const QModelIndex& index, const QString& text) {
  const pugi::xml_node node = FModel->NodeOf(index);
  if (!node || Run([&] { return FModel->setData(index, text) ? TXmlEdit::Done : TXmlEdit::None; }) != TXmlEdit::Done)
    return;
  // An element's new text may be a new row below it.
  if (index.column() == 1 && node.type() == pugi::node_element) Refresh(node);
  ShowElementSource();
}

// Column 0 renames the attribute at that row; any other column sets its value.
void TXmlForm::EditAttributeCell(int row, int column, const QString& text) {
  RunAttributeCommand([&] {
    return column == 0 ? FDocument->RenameAttribute(FSelected, row, text)
                       : FDocument->SetAttributeValue(FSelected, row, text);
  });
}

// The parent is taken first because FSelected is replaced by the new copy. FApplyingSource is held
// through Refresh so that RestoreSelection does not overwrite the pane the user is typing in. When
// the replace fails, the node and the typed text both stay, and the label shows the reason.
void TXmlForm::mmXMLSourceChange() {
  if (FSourceBeingSet) return;
  if (!FSelected || FSourceCut) return;
  // The typed text replaces the selected node when it is one node that fits
  // its place; otherwise the node stays and the label says why.
  const pugi::xml_node parent = FSelected.parent();
  QString error;
  pugi::xml_node copy;
  Run([&] {
    copy = FDocument->ReplaceFromSource(FSelected, mmXMLSource->toPlainText(), FSourceIndented, &error);
    return copy ? TXmlEdit::Done : TXmlEdit::None;
  });
  if (!copy) {
    lblSourceError->setText(error);
    return;
  }
  FSelected = copy;
  lblSourceError->clear();
  const QScopedValueRollback<bool> applying(FApplyingSource, true);
  Refresh(parent);
}

// The parent is read before the delete because the deleted node can no longer give it. Clearing
// FSelected makes Refresh show nothing selected.
void TXmlForm::acElementDeleteExecute() {
  const pugi::xml_node parent = FSelected.parent();
  if (Run([this] { return FDocument->Delete(FSelected); }) != TXmlEdit::Done) return;
  FSelected = pugi::xml_node();
  Refresh(parent);
}

// FSelected stays on the original node, and the new sibling shares its parent, so that parent's
// rows are rebuilt.
void TXmlForm::InsertSibling(bool after) {
  const TXmlEdit edit = Run([&] { return FDocument->InsertSibling(FSelected, after); });
  if (edit == TXmlEdit::RootRefused)
    QMessageBox::information(this, QStringLiteral("Information"),
                             QStringLiteral("You cannot insert another root element!"));
  if (edit == TXmlEdit::Done) Refresh(FSelected.parent());
}

void TXmlForm::acElementInsertSubExecute() {
  // The new node is a child of the selected one, so Refresh expands the selected node to show it.
  if (Run([this] { return FDocument->InsertSub(FSelected); }) == TXmlEdit::Done) Refresh(FSelected);
}

void TXmlForm::acCommentInsertExecute() {
  if (Run([this] { return FDocument->InsertComment(FSelected); }) == TXmlEdit::Done) Refresh(FSelected.parent());
}

// A delta of -1 moves the node up and +1 moves it down among its siblings. The parent's rows are
// rebuilt and FSelected is looked up again.
void TXmlForm::MoveElement(int delta) {
  if (Run([&] { return FDocument->Move(FSelected, delta); }) == TXmlEdit::Done) Refresh(FSelected.parent());
}

void TXmlForm::acAttributeAddExecute() {
  RunAttributeCommand([this] { return FDocument->AddAttribute(FSelected); });
}

void TXmlForm::acAttributeDeleteExecute() {
  // FSelectedAttribute is -1 when no row is current, and it is passed to the document as it is.
  RunAttributeCommand([this] { return FDocument->DeleteAttribute(FSelected, FSelectedAttribute); });
}

void TXmlForm::MoveAttribute(int delta) {
  // The index is passed by value and not changed, so moving row 1 down leaves row 1 selected,
  // which now holds the attribute that was at row 2.
  RunAttributeCommand([&] { return FDocument->MoveAttribute(FSelected, FSelectedAttribute, delta); });
}
