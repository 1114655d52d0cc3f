/*
 * Shows an XML document as a two-column tree of its nodes, a list of the selected node's
 * attributes and an editable source text of that node, and ties it to a database field through
 * TDBXmlEdit. Bytes go through ParseDocument, which keeps whitespace and line ends, and then
 * ShowDocument, which makes only the top rows; deeper rows are made when a branch opens, and
 * FItems maps each live node to its row. Blank text between markup counts as layout: it gets no
 * row, but commands keep it, copy it for new nodes and remove it with deleted ones. Each command
 * edits the pugixml tree, remakes the affected rows with Refresh and then calls Changed, whose
 * DocumentChanged signal makes TDBXmlEdit write the document back in the field's charset.
 */
#include "viewers/XmlEdit.h"

#include "db/UFieldDataLink.h"
#include "viewers/ULoadingPanel.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Column 0 of each tree row holds its node's internal pointer as a quintptr; NodeOf turns it back
// into a pugi::xml_node.
constexpr int NodeRole = Qt::UserRole;
// Set once a row's children have been made, so that opening the row again does not add them a
// second time.
constexpr int PopulatedRole = Qt::UserRole + 1;
// Longer values are cut in the tree; the editors and the source show them whole.
constexpr qsizetype MaxShownValue = 1024;

// The layout is kept: whitespace between nodes, line ends as they were
// (XML readers fold CR LF themselves), the declaration, document type,
// comments and processing instructions. As a fragment the parser also keeps
// the whitespace between the top-level nodes; a document element is still
// required (see LoadDocument).
constexpr unsigned ParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~pugi::parse_eol;

// Text as shown and edited: an entity reference shows as written.
QString FromUtf8(const pugi::char_t* text) { return UnmarkXmlEntities(QString::fromUtf8(text)); }
// Same as the overload above, for bytes such as a writer's output.
QString FromUtf8(const QByteArray& text) { return UnmarkXmlEntities(QString::fromUtf8(text)); }
// Typed text: "&name;" other than the five predefined is a reference.
QByteArray TypedUtf8(const QString& text) { return MarkXmlEntities(text.toUtf8()); }

// CDATA counts as text here, so it can be an element's value and never counts as markup.
bool IsText(const pugi::xml_node& node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// True when every character is a space, tab, CR or LF, the four XML whitespace characters.
bool IsBlank(const pugi::char_t* text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// True when any child is not text, so comments and processing instructions count too:
// "<a>x<!--c--></a>" holds markup, "<a>x</a>" does not.
bool HoldsMarkup(const pugi::xml_node& parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (!IsText(child)) return true;
  return false;
}

// The caller passes the parent's HoldsMarkup result, worked out once per parent, because scanning
// all siblings again for each child would make a loop over children quadratic.
bool IsLayoutIn(const pugi::xml_node& node, bool parentHoldsMarkup) {
  return node.type() == pugi::node_pcdata && parentHoldsMarkup && IsBlank(node.value());
}

// Decides the expand arrow of a row before its children have rows, looking only one level down.
bool HasShownChild(const pugi::xml_node& node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (!IsXmlLayout(child)) return true;
  return false;
}

// Steps past layout text; returns a null node when no shown sibling lies in that direction.
pugi::xml_node ShownSibling(pugi::xml_node node, int delta) {
  do node = delta < 0 ? node.previous_sibling() : node.next_sibling();
  while (node && IsXmlLayout(node));
  return node;
}

// The text an element shows as its value: its first text node that is not
// layout.
pugi::xml_node ValueNode(const pugi::xml_node& element) {
  // Example: in "<a>\n  <b/>text</a>" the element holds markup, so "\n  " is layout and is
  // skipped, and "text" is returned; in "<a> </a>" the blank text is the value.
  const bool markup = HoldsMarkup(element);
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (IsText(child) && !IsLayoutIn(child, markup)) return child;
  return {};
}

// The source shows a node as it stands when it holds layout of its own, and
// indented for reading when it holds none (a document written compact).
bool HoldsLayout(const pugi::xml_node& node) {
  // The walker stops at the first blank text whose parent holds markup, because returning false
  // from for_each ends the traversal.
  struct TFinder : pugi::xml_tree_walker {
    bool Found = false;
    bool for_each(pugi::xml_node& n) override {
      Found = n.type() == pugi::node_pcdata && IsBlank(n.value()) && HoldsMarkup(n.parent());
      return !Found;
    }
  } finder;
  // traverse is not a const member, so it runs on a copy of the handle; the copy points at the
  // same node.
  pugi::xml_node walked = node;
  walked.traverse(finder);
  return finder.Found;
}

// Collects everything the library writes, with no limit.
struct TByteWriter : pugi::xml_writer {
  QByteArray Out;
  void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), qsizetype(size)); }
};

// Thrown by TBudgetWriter to leave the library's writer as soon as the
// budget is spent: an indented deep subtree is quadratic in its
// indentation, and writing it all only to drop it would still take seconds.
struct TBudgetSpent {};

// Keeps at most Budget bytes and then ends the print by throwing, which ShowElementSource catches.
struct TBudgetWriter : pugi::xml_writer {
  explicit TBudgetWriter(qsizetype budget) : Budget(budget) {}
  QByteArray Out;
  qsizetype Budget;
  void write(const void* data, size_t size) override {
    // Bytes still free under the budget; the first write that does not fit fills exactly this
    // many.
    const qsizetype room = Budget - Out.size();
    if (qsizetype(size) <= room) {
      Out.append(static_cast<const char*>(data), qsizetype(size));
      return;
    }
    // Fills the budget to the byte before the UTF-8 cut is tidied below.
    Out.append(static_cast<const char*>(data), room);
    // The cut must not leave half a character behind.
    qsizetype lead = Out.size() - 1;
    while (lead > 0 && Out.size() - lead < 4 && (uchar(Out[lead]) & 0xC0) == 0x80) --lead;
    // The loop above walked back over at most three continuation bytes (10xxxxxx) to the lead byte
    // of the last character.
    if (lead >= 0) {
      const uchar byte = uchar(Out[lead]);
      // The lead byte's top bits give the character's length in UTF-8: 11110xxx four bytes,
      // 1110xxxx three, 110xxxxx two, else one.
      const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      // Example: the budget ends after the first two bytes of a three-byte character; lead is the
      // index of the first of them, lead + 3 exceeds the size, so both bytes are dropped.
      if (lead + length > Out.size()) Out.truncate(lead);
    }
    // Unwinds through the library's print; the bytes gathered so far stay in Out.
    throw TBudgetSpent{};
  }
};

// A value of 1025 or more characters is cut to 1024 and an ellipsis is added, giving 1025 shown
// characters.
QString ShownValue(QString value) {
  if (value.size() > MaxShownValue) {
    value.truncate(MaxShownValue);
    value += QChar(0x2026);
  }
  return value;
}

// Elements without a value text give the value of a null node, which the library reads as empty
// text.
QString NodeValue(const pugi::xml_node& node) {
  // An element's value is its text: what a user edits is the text between
  // its tags, not the element's own (empty) node value.
  if (node.type() == pugi::node_element) return FromUtf8(ValueNode(node).value());
  return FromUtf8(node.value());
}

// Walks the list from the start; a negative or too large index returns a null attribute.
pugi::xml_attribute AttributeAt(const pugi::xml_node& node, int index) {
  int i = 0;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute(), ++i)
    if (i == index) return a;
  return {};
}

// Counted by walking the list, as the library keeps no count.
int AttributeCount(const pugi::xml_node& node) {
  int count = 0;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

// A declaration must stay the first node of a document and a document type
// must stay before the document element: an exchange that breaks either
// would write a document that no longer parses.
bool CanExchange(const pugi::xml_node& first, const pugi::xml_node& second) {
  // A declaration never moves, whatever its partner is.
  if (first.type() == pugi::node_declaration || second.type() == pugi::node_declaration) return false;
  // A document type may still change places with a comment or processing instruction, just not
  // with an element.
  const bool doctype = first.type() == pugi::node_doctype || second.type() == pugi::node_doctype;
  const bool element = first.type() == pugi::node_element || second.type() == pugi::node_element;
  return !(doctype && element);
}

// Icons are drawn once per image and cached; looks is indexed by the enumeration's value, so it
// must list one entry per value in the enumeration's order.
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
  // A 16 by 16 rounded square in the entry's colour with its letter in white, matching the toolbar
  // icon size.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(looks[index].Colour);
  painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(looks[index].Text));
  painter.end();
  // Stores the icon and returns the stored copy.
  return cache[index] = QIcon(pixmap);
}

}  // namespace

// The tree and the attribute list: Delete runs the delete command; other
// keys only move, open and close, and change nothing.
class TXmlTreeWidget : public QTreeWidget {
public:
  using QTreeWidget::QTreeWidget;
  // When unset, Delete reaches QTreeWidget's default handling like any other key.
  std::function<void()> OnDelete;

protected:
  // Only Delete is taken; every other key keeps the widget's own moving, opening and closing.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Delete && OnDelete)
      OnDelete();
    else
      QTreeWidget::keyPressEvent(event);
  }
};

namespace {

// The cells show readable names and shortened values; the editor starts
// from the real text and hands what was typed to the form, not to the item.
class TCellDelegate : public QStyledItemDelegate {
public:
  // text gives a cell's full real text; commit receives what the user typed.
  TCellDelegate(QObject* parent, std::function<QString(const QModelIndex&)> text,
                std::function<void(const QModelIndex&, const QString&)> commit)
      : QStyledItemDelegate(parent), FText(std::move(text)), FCommit(std::move(commit)) {}

  // The editor starts from the real name or full value, not from the readable or shortened text
  // shown in the cell.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setText(FText(index));
    else
      QStyledItemDelegate::setEditorData(editor, index);
  }
  // The model is never written: the form remakes the row's text after the command, so the cell
  // never holds typed text the document did not take.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      const QString typed = line->text();
      // Closing the editor without a change runs no command and so emits no DocumentChanged.
      if (typed != FText(index)) FCommit(index, typed);
    }
  }

private:
  std::function<QString(const QModelIndex&)> FText;
  std::function<void(const QModelIndex&, const QString&)> FCommit;
};

}  // namespace

// A processing instruction named xml-stylesheet, in any letter case, gets the style sheet image;
// other instructions get Other.
TXmlNodeImage XmlNodeImageOf(const pugi::xml_node& node) {
  switch (node.type()) {
    case pugi::node_element: return TXmlNodeImage::Element;
    case pugi::node_comment: return TXmlNodeImage::Comment;
    case pugi::node_cdata: return TXmlNodeImage::CData;
    case pugi::node_pcdata: return TXmlNodeImage::CharData;
    case pugi::node_declaration: return TXmlNodeImage::Declaration;
    case pugi::node_pi:
      return QByteArray(node.name()).toLower() == "xml-stylesheet" ? TXmlNodeImage::StyleSheet : TXmlNodeImage::Other;
    case pugi::node_doctype: return TXmlNodeImage::DocType;
    default: return TXmlNodeImage::Other;
  }
}

// Lowers every ASCII capital and then raises the first letter: "ROOT" shows as "Root" and "myTag"
// as "Mytag"; other characters stay as they are.
QString ReadableXmlName(const QString& name) {
  QString readable = name;
  for (QChar& c : readable)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  if (!readable.isEmpty() && readable[0] >= QLatin1Char('a') && readable[0] <= QLatin1Char('z'))
    readable[0] = QChar(readable[0].unicode() - ('a' - 'A'));
  return readable;
}

// The parser's byte offset becomes a 1-based line and column counted in characters.
QString XmlErrorText(const pugi::xml_parse_result& result, const QByteArray& utf8) {
  // Clamped so that an offset past the end of the text cannot read outside it.
  const qsizetype offset = qBound<qsizetype>(0, qsizetype(result.offset), utf8.size());
  int line = 1;
  int column = 1;
  for (qsizetype i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return QStringLiteral("%1 at line %2, column %3")
      .arg(QString::fromLatin1(result.description()))
      .arg(line)
      .arg(column);
}

// Writes the node exactly as it stands, with no indentation and no declaration added; used to
// compare nodes and to write the document back.
QByteArray RawXml(const pugi::xml_node& node) {
  TByteWriter writer;
  node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return UnmarkXmlEntities(writer.Out);
}

// At document level blank text is always layout, as text there can only be whitespace between the
// top-level nodes.
bool IsXmlLayout(const pugi::xml_node& node) {
  if (node.type() != pugi::node_pcdata || !IsBlank(node.value())) return false;
  const pugi::xml_node parent = node.parent();
  return parent.type() == pugi::node_document || HoldsMarkup(parent);
}

// ---------------------------------------------------------------- TXmlForm

TXmlForm::TXmlForm(QWidget* parent) : QWidget(parent) {
  // Object names let the actions and widgets be found by name.
  setObjectName(QStringLiteral("XmlForm"));
  setWindowTitle(QStringLiteral("Xml Edit"));
  CreateActions();
  CreateLayout();
}

TXmlForm::~TXmlForm() = default;

// Each action gets a standard style icon, a tooltip equal to its text and a handler run on
// triggered.
void TXmlForm::CreateActions() {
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

// The element tree with its vertical toolbar on the left; the attribute list above the node's
// source on the right, with the two sides in splitters.
void TXmlForm::CreateLayout() {
  // Element side.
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
  auto* tbElementAdd = new QToolButton(tbarElement);
  tbElementAdd->setObjectName(QStringLiteral("tbElementAdd"));
  tbElementAdd->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  tbElementAdd->setToolTip(QStringLiteral("Add Element"));
  // The add button only opens its menu of three places to insert; it has no action of its own.
  tbElementAdd->setMenu(pmAddElement);
  tbElementAdd->setPopupMode(QToolButton::InstantPopup);
  tbarElement->addWidget(tbElementAdd);
  addButton("tbCommentAdd", acCommentInsert);
  addButton("tbElementDelete", acElementDelete)->setToolTip(QStringLiteral("Delete Element"));

  // Both trees are TXmlTreeWidget so that Delete runs the matching delete command.
  stXmlTree = new TXmlTreeWidget(this);
  stXmlTree->setObjectName(QStringLiteral("stXmlTree"));
  stXmlTree->setColumnCount(2);
  stXmlTree->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Value")});
  stXmlTree->setColumnWidth(0, 120);
  stXmlTree->setColumnWidth(1, 120);
  stXmlTree->setRootIsDecorated(true);
  stXmlTree->setExpandsOnDoubleClick(true);
  // Double-click is kept for opening branches; a cell is edited by clicking an already selected
  // row or by the edit key.
  stXmlTree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  stXmlTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // The editor reads and writes through the node stored on the row, not through the row's shown
  // text.
  stXmlTree->setItemDelegate(new TCellDelegate(
      stXmlTree,
      [this](const QModelIndex& index) {
        const pugi::xml_node node = NodeOf(stXmlTree->itemFromIndex(index));
        // The tag editor shows the node's real name, while the cell shows the readable form from
        // ReadableXmlName.
        return index.column() == 0 ? FromUtf8(node.name()) : NodeValue(node);
      },
      [this](const QModelIndex& index, const QString& text) {
        EditTreeCell(stXmlTree->itemFromIndex(index), index.column(), text);
      }));
  // Delete in the tree removes the selected node, as the toolbar button does.
  stXmlTree->OnDelete = [this] { acElementDeleteExecute(); };
  connect(stXmlTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { stXmlTreeCurrentChanged(current); });
  // Opening a branch makes its rows then, see stXmlTreeExpanded.
  connect(stXmlTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { stXmlTreeExpanded(item); });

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

  // Attribute side.
  stAttributes = new TXmlTreeWidget(this);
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
        // The row number is the attribute's position, since RebuildAttributes adds the rows in
        // attribute order.
        const pugi::xml_attribute attribute = AttributeAt(FSelected, index.row());
        return FromUtf8(index.column() == 0 ? attribute.name() : attribute.value());
      },
      [this](const QModelIndex& index, const QString& text) { EditAttributeCell(index.row(), index.column(), text); }));
  stAttributes->OnDelete = [this] { acAttributeDeleteExecute(); };
  connect(stAttributes, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { stAttributesCurrentChanged(current); });

  pmAttributes = new QMenu(this);
  pmAttributes->setObjectName(QStringLiteral("pmAttributes"));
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

  mmXMLSource = new QPlainTextEdit(this);
  mmXMLSource->setObjectName(QStringLiteral("mmXMLSource"));
  mmXMLSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmXMLSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmXMLSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mmXMLSource->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Fires on each keystroke as well as on SetSourceText, which FSourceBeingSet tells apart.
  connect(mmXMLSource, &QPlainTextEdit::textChanged, this, [this] { mmXMLSourceChange(); });
  lblSourceError = new QLabel(this);
  lblSourceError->setObjectName(QStringLiteral("lblSourceError"));
  lblSourceError->setWordWrap(true);

  auto* attributesPane = new QWidget(this);
  auto* attributesLayout = new QVBoxLayout(attributesPane);
  attributesLayout->setContentsMargins(0, 0, 0, 0);
  attributesLayout->addWidget(new QLabel(QStringLiteral("Attributes"), attributesPane));
  auto* attributesRow = new QHBoxLayout;
  attributesRow->addWidget(stAttributes, 1);
  attributesRow->addWidget(tbarAttribute);
  attributesLayout->addLayout(attributesRow, 1);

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
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({400, 400});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
}

// Parses and shows in one step on the calling thread.
bool TXmlForm::LoadDocument(const QByteArray& utf8, QString* error) { return ShowDocument(ParseDocument(utf8), error); }

// Safe to run away from the GUI thread: it touches only the new document and the given bytes.
TXmlParsed TXmlForm::ParseDocument(const QByteArray& utf8) {
  TXmlParsed parsed;
  // Entity references are marked before parsing, and the marked bytes are kept so that an error
  // offset refers to the text that was parsed.
  parsed.Marked = MarkXmlEntities(utf8);
  parsed.Document = std::make_shared<pugi::xml_document>();
  parsed.Result = parsed.Document->load_buffer(parsed.Marked.constData(), size_t(parsed.Marked.size()), ParseOptions,
                                               pugi::encoding_utf8);
  // Parsed as a fragment for its layout, it must still be a document.
  if (parsed.Result && !parsed.Document->document_element()) {
    // The fragment option accepts input without any element, so that case is turned into the
    // library's own "no document element" error.
    parsed.Result.status = pugi::status_no_document_element;
    // The error is reported at the end of the input, where the missing element was looked for.
    parsed.Result.offset = ptrdiff_t(utf8.size());
  }
  return parsed;
}

// The selection is dropped first, as it points into the document being replaced.
bool TXmlForm::ShowDocument(TXmlParsed parsed, QString* error) {
  // The parsed document's nodes are moved into the form's document, so nodes held from before are
  // no longer valid.
  FDocument = std::move(*parsed.Document);
  const pugi::xml_parse_result& result = parsed.Result;
  FSelected = pugi::xml_node();
  FSelectedAttribute = -1;
  // On a parse error the document is emptied, the tree shows no rows and the source pane shows the
  // message in parentheses.
  if (!result) {
    FDocument.reset();
    const QString message = XmlErrorText(result, parsed.Marked);
    if (error) *error = message;
    // Rebuilt even on failure so that rows of the previous document, which point at freed nodes,
    // are removed.
    RebuildTree();
    SetSourceText(QStringLiteral("(%1)").arg(message));
    lblSourceError->clear();
    return false;
  }
  RebuildTree();
  lblSourceError->clear();
  return true;
}

// Leaves the source empty with no message, unlike a failed load.
void TXmlForm::Clear() {
  FDocument.reset();
  FSelected = pugi::xml_node();
  FSelectedAttribute = -1;
  RebuildTree();
  SetSourceText(QString());
  lblSourceError->clear();
}

// Only the first declaration is changed; with none the document is left as it is.
void TXmlForm::SetDeclaredEncoding(const char* name) {
  for (pugi::xml_node node = FDocument.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_declaration) continue;
    pugi::xml_attribute encoding = node.attribute("encoding");
    if (!encoding) {
      // The encoding comes after the version and before standalone.
      pugi::xml_attribute version = node.attribute("version");
      // With no version the encoding goes first among the declaration's attributes.
      encoding = version ? node.insert_attribute_after("encoding", version) : node.prepend_attribute("encoding");
    }
    encoding.set_value(name);
    // The attribute list and source of the declaration are shown again when it is the selected
    // node.
    if (node == FSelected) {
      RebuildAttributes();
      ShowElementSource();
    }
    return;
  }
}

// A null item gives a null node, so callers may pass the current item when nothing is selected.
pugi::xml_node TXmlForm::NodeOf(const QTreeWidgetItem* item) const {
  if (!item) return {};
  // The pointer is valid only while its node lives, which is why rows are forgotten and remade
  // whenever their nodes are removed.
  return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(item->data(0, NodeRole).value<quintptr>()));
}

// Rows exist only for nodes whose parent has been opened, so a null result is normal for deep or
// unopened nodes.
QTreeWidgetItem* TXmlForm::ItemOf(const pugi::xml_node& node) const {
  return FItems.value(node.internal_object(), nullptr);
}

// Fills one row from its node; the expand arrow is shown when any child has a row of its own, even
// before those rows are made.
void TXmlForm::ShowNode(QTreeWidgetItem* item, const pugi::xml_node& node) {
  item->setData(0, NodeRole, QVariant::fromValue(quintptr(node.internal_object())));
  item->setText(0, ReadableXmlName(FromUtf8(node.name())));
  item->setText(1, ShownValue(NodeValue(node)));
  item->setIcon(0, NodeIcon(XmlNodeImageOf(node)));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // A node whose only children are layout shows no arrow.
  item->setChildIndicatorPolicy(HasShownChild(node) ? QTreeWidgetItem::ShowIndicator
                                                    : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Makes the rows of one level under parentItem, or the top-level rows when parentItem is null,
// skipping layout text.
void TXmlForm::Populate(QTreeWidgetItem* parentItem, const pugi::xml_node& parent) {
  // The tree view lays out its open branches recursively, a level of the
  // stack for each: opened all the way ("*") on a document tens of
  // thousands deep it would run out of stack. Rows stop at a depth instead;
  // the source of the last row shows what lies below.
  int depth = 0;
  // depth is the number of row levels from the top down to parentItem: 0 for the top level, 1
  // under a top-level row.
  for (const QTreeWidgetItem* p = parentItem; p; p = p->parent()) ++depth;
  const auto markLast = [](QTreeWidgetItem* item) {
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    item->setToolTip(0, QStringLiteral("Deeper levels are not shown in the tree; see them in the element source."));
  };
  // Past the limit no rows are made; the parent is marked populated so that opening it again does
  // not try once more.
  if (depth > MaxTreeDepth) {
    markLast(parentItem);
    parentItem->setData(0, PopulatedRole, true);
    return;
  }
  // Rows are made one level at a time, when their parent opens: a document
  // of a million nodes opens as fast as one of ten.
  QList<QTreeWidgetItem*> items;
  // At the document level blank text counts as layout even without markup around it, as in
  // IsXmlLayout.
  const bool markup = parent.type() == pugi::node_document || HoldsMarkup(parent);
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (IsLayoutIn(child, markup)) continue;
    auto* item = new QTreeWidgetItem;
    ShowNode(item, child);
    // At the last allowed level a row with children gets no arrow and a tooltip instead, as its
    // children will never get rows.
    if (depth == MaxTreeDepth && HasShownChild(child)) markLast(item);
    // Every new row is registered, so ItemOf can find it for Refresh and EnsureItem.
    FItems.insert(child.internal_object(), item);
    items << item;
  }
  // Only child rows are marked populated; top-level rows are always made at once.
  if (parentItem) {
    parentItem->addChildren(items);
    parentItem->setData(0, PopulatedRole, true);
  } else {
    stXmlTree->addTopLevelItems(items);
  }
}

// Removes every descendant row from FItems; the row itself stays, as Refresh keeps it and shows it
// again.
void TXmlForm::ForgetItems(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    FItems.remove(NodeOf(child).internal_object());
    ForgetItems(child);
  }
}

// Throws away every row, makes the top level again and then selects FSelected once more if it
// still has a place.
void TXmlForm::RebuildTree() {
  {
    // Blocked so that clearing the tree does not report a null current row, which would drop
    // FSelected and the attribute selection.
    const QSignalBlocker blocker(stXmlTree);
    stXmlTree->clear();
    FItems.clear();
    Populate(nullptr, FDocument);
  }
  // Runs after the blocker ends, so the attribute list and source are rebuilt for the restored
  // node.
  RestoreSelection();
}

// Children are made on the first opening only; later openings find PopulatedRole set.
void TXmlForm::stXmlTreeExpanded(QTreeWidgetItem* item) {
  if (!item->data(0, PopulatedRole).toBool()) {
    const QSignalBlocker blocker(stXmlTree);
    Populate(item, NodeOf(item));
  }
  // Each level moves the names right: widen the Tag column instead of cutting
  // them off, once the new rows are laid out; once for all the branches
  // opened together ("*").
  if (FWidenPending) return;
  // Branches opened together with "*" each arrive here; only the first one schedules the widening,
  // and later ones return above.
  FWidenPending = true;
  // The zero-delay timer runs after the new rows have been laid out, when their widths can be
  // measured.
  QTimer::singleShot(0, stXmlTree, [this] {
    FWidenPending = false;
    const int width = stXmlTree->columnWidth(0);
    stXmlTree->resizeColumnToContents(0);
    // The column only grows: a column already wider than its contents keeps its width.
    if (stXmlTree->columnWidth(0) < width) stXmlTree->setColumnWidth(0, width);
  });
}

// Remakes the rows under the node's row and opens it; without a row, as for the document itself or
// a node below the deepest rows, the whole tree is rebuilt.
void TXmlForm::Refresh(const pugi::xml_node& node) {
  QTreeWidgetItem* item = ItemOf(node);
  // Example: a command on a top-level node passes the document, which has no row, so RebuildTree
  // runs.
  if (!item) {
    RebuildTree();
    return;
  }
  {
    const QSignalBlocker blocker(stXmlTree);
    // Forgets the child rows in FItems before deleting them, so no stale row pointer remains in
    // the map.
    ForgetItems(item);
    qDeleteAll(item->takeChildren());
    ShowNode(item, node);
    Populate(item, node);
    // Opened so that the result of the command is in view.
    item->setExpanded(true);
  }
  RestoreSelection();
}

// Opens and fills each ancestor from the top down and returns the node's row, or null when an
// ancestor has no row because it lies below the deepest rows.
QTreeWidgetItem* TXmlForm::EnsureItem(const pugi::xml_node& node) {
  // Open the branch down to the node so that its row exists.
  QList<pugi::xml_node> path;
  for (pugi::xml_node n = node; n && n.type() != pugi::node_document; n = n.parent()) path.prepend(n);
  for (const pugi::xml_node& n : path) {
    QTreeWidgetItem* item = ItemOf(n);
    // Reached when the branch stops at the depth limit; no row can be made further down.
    if (!item) return nullptr;
    if (n == node) return item;
    if (!item->data(0, PopulatedRole).toBool()) {
      const QSignalBlocker blocker(stXmlTree);
      Populate(item, n);
    }
    item->setExpanded(true);
  }
  return nullptr;
}

void TXmlForm::SelectNode(const pugi::xml_node& node) {
  // Changing the current row runs stXmlTreeCurrentChanged, which shows the node's attributes and
  // source.
  if (QTreeWidgetItem* item = EnsureItem(node)) stXmlTree->setCurrentItem(item);
}

// Keeps FSelected when its row can still be reached and drops it otherwise; the attribute list and
// source then follow whatever remains selected.
void TXmlForm::RestoreSelection() {
  {
    QTreeWidgetItem* item = FSelected ? EnsureItem(FSelected) : nullptr;
    if (!item) FSelected = pugi::xml_node();
    // Blocked so that setting the current row does not run stXmlTreeCurrentChanged, which would
    // reset the attribute selection when the node is the same.
    const QSignalBlocker blocker(stXmlTree);
    stXmlTree->setCurrentItem(item);
    if (!item) stXmlTree->clearSelection();
  }
  RebuildAttributes();
  ShowElementSource();
}

// The user moved to another row, or the tree changed its current row itself.
void TXmlForm::stXmlTreeCurrentChanged(QTreeWidgetItem* current) {
  const pugi::xml_node node = NodeOf(current);
  // The attribute index is kept only when the same node is chosen again.
  if (node != FSelected) FSelectedAttribute = -1;
  FSelected = node;
  RebuildAttributes();
  ShowElementSource();
}

// Remakes the rows from the selected node's attributes; with no node selected the list stays
// empty.
void TXmlForm::RebuildAttributes() {
  // Blocked because clearing would otherwise report no current row and reset FSelectedAttribute
  // before it is reapplied below.
  const QSignalBlocker blocker(stAttributes);
  stAttributes->clear();
  QList<QTreeWidgetItem*> rows;
  for (pugi::xml_attribute a = FSelected.first_attribute(); a; a = a.next_attribute()) {
    auto* row = new QTreeWidgetItem;
    row->setText(0, ReadableXmlName(FromUtf8(a.name())));
    row->setText(1, ShownValue(FromUtf8(a.value())));
    row->setIcon(0, NodeIcon(TXmlNodeImage::Attribute));
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    rows << row;
  }
  stAttributes->addTopLevelItems(rows);
  // The index stays where it was, not with a moved attribute.
  if (FSelectedAttribute >= rows.size()) FSelectedAttribute = -1;
  // Example: with three attributes and index 1, the second row is selected again even if another
  // attribute has moved into that place.
  if (FSelectedAttribute >= 0) stAttributes->setCurrentItem(rows[FSelectedAttribute]);
}

// A null current row means no attribute is selected.
void TXmlForm::stAttributesCurrentChanged(QTreeWidgetItem* current) {
  FSelectedAttribute = current ? stAttributes->indexOfTopLevelItem(current) : -1;
}

// An index past the last row selects nothing and stores -1.
void TXmlForm::SelectAttribute(int index) {
  stAttributes->setCurrentItem(index >= 0 ? stAttributes->topLevelItem(index) : nullptr);
  // Set after setCurrentItem, overwriting what stAttributesCurrentChanged stored on the way.
  FSelectedAttribute = index >= 0 && index < stAttributes->topLevelItemCount() ? index : -1;
}

// The flag makes mmXMLSourceChange ignore the textChanged signal that setPlainText emits.
void TXmlForm::SetSourceText(const QString& text) {
  FSourceBeingSet = true;
  mmXMLSource->setPlainText(text);
  FSourceBeingSet = false;
}

// Shows the selected node as its source text, cut off at MaxElementSource bytes.
void TXmlForm::ShowElementSource() {
  // While typed source is being applied, the text is the user's own and is left as it is, so the
  // cursor does not jump.
  if (FApplyingSource) return;
  lblSourceError->clear();
  FSourceCut = false;
  mmXMLSource->setReadOnly(false);
  if (!FSelected) {
    SetSourceText(QString());
    return;
  }
  // A node whose blank texts are all outside markup is shown indented and parsed back without its
  // whitespace texts.
  FSourceIndented = !HoldsLayout(FSelected);
  // Written to the budget and no further: the root of a document of 30,000
  // nested elements would take gigabytes indented.
  TBudgetWriter writer(MaxElementSource);
  // Indented output of a deep subtree grows with the square of its depth, so the writer stops at
  // the budget instead of printing it all.
  try {
    if (FSourceIndented)
      FSelected.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    else
      FSelected.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  } catch (const TBudgetSpent&) {
    FSourceCut = true;
  }
  // Either way the entity marking is undone, so references show as they were written.
  QString text = FSourceIndented ? FromUtf8(writer.Out) : QString::fromUtf8(UnmarkXmlEntities(writer.Out));
  if (FSourceCut) {
    // A cut source typed back would replace the node with its first part.
    text += QChar(0x2026);
    mmXMLSource->setReadOnly(true);
    lblSourceError->setText(QStringLiteral("This node's source is longer than %L1 KB: only its beginning is shown, "
                                           "read-only. Select a node inside it to see or edit that one.")
                                .arg(MaxElementSource / 1024));
  }
  // Set through SetSourceText so that showing the text is not taken as an edit.
  SetSourceText(text);
}

// Each command ends here after the document has changed.
void TXmlForm::Changed() { emit DocumentChanged(); }

// Column 0 renames the node; column 1 sets an element's text or another node's value.
void TXmlForm::EditTreeCell(QTreeWidgetItem* item, int column, const QString& text) {
  pugi::xml_node node = NodeOf(item);
  if (!node) return;
  const QByteArray utf8 = TypedUtf8(text);
  // set_name fails for node types without a name, and then nothing changes and no signal is sent.
  if (column == 0) {
    // Only elements and processing instructions have a name to change.
    if (!node.set_name(utf8.constData())) return;
    const QSignalBlocker blocker(stXmlTree);
    ShowNode(item, node);
  } else if (node.type() == pugi::node_element) {
    // The value text is the one ValueNode finds, so editing it never touches layout texts.
    pugi::xml_node value = ValueNode(node);
    if (!value) {
      // A new text goes first, where the value is read from, and before the
      // layout of any children.
      value = node.first_child() ? node.prepend_child(pugi::node_pcdata) : node.append_child(pugi::node_pcdata);
    }
    // Setting a blank value on an element holding markup turns its text into layout, which then
    // loses its row.
    value.set_value(utf8.constData());
    // The whole branch is remade, as the edited text may gain or lose a child row of its own.
    Refresh(node);
  } else {
    // set_value fails for node types that hold no value, and then nothing changes.
    if (!node.set_value(utf8.constData())) return;
    const QSignalBlocker blocker(stXmlTree);
    ShowNode(item, node);
  }
  // The source pane is shown again after the signal, so it reflects the edited node.
  Changed();
  ShowElementSource();
}

// The row number picks the attribute on the selected node; a row without an attribute changes
// nothing.
void TXmlForm::EditAttributeCell(int row, int column, const QString& text) {
  pugi::xml_attribute attribute = AttributeAt(FSelected, row);
  if (!attribute) return;
  const QByteArray utf8 = TypedUtf8(text);
  if (column == 0)
    attribute.set_name(utf8.constData());
  else
    attribute.set_value(utf8.constData());
  // Remade so that the row shows the readable name and shortened value of what was stored.
  RebuildAttributes();
  Changed();
  ShowElementSource();
}

// Replaces the selected node with what the user typed, if it parses as exactly one node allowed in
// that place.
void TXmlForm::mmXMLSourceChange() {
  if (FSourceBeingSet) return;
  // A cut source is read-only and is never parsed back, as it holds only part of the node.
  if (!FSelected || FSourceCut) return;
  // The typed text replaces the selected node when it is one node that fits
  // its place; otherwise the node stays and the label says why.
  // Whitespace around a node is not part of it; around a text it is.
  const QString typedText = mmXMLSource->toPlainText();
  // Text nodes keep their surrounding whitespace because it is part of their value; any other node
  // is trimmed first.
  const QByteArray utf8 = TypedUtf8(FSelected.type() == pugi::node_pcdata ? typedText : typedText.trimmed());
  // A node shown indented had no layout: the indentation is not taken in.
  const unsigned options = FSourceIndented ? (pugi::parse_full | pugi::parse_fragment) : ParseOptions;
  pugi::xml_document fragment;
  const pugi::xml_parse_result result =
      fragment.load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8);
  if (!result) {
    lblSourceError->setText(XmlErrorText(result, utf8));
    return;
  }
  const pugi::xml_node typed = fragment.first_child();
  // Zero nodes or two and more are refused, and the label says so; the node stays as it was.
  if (!typed || typed.next_sibling()) {
    lblSourceError->setText(QStringLiteral("The source must hold exactly one node."));
    return;
  }
  // A source typed back unchanged changes nothing, so no DocumentChanged is sent.
  if (RawXml(typed) == RawXml(FSelected)) {
    lblSourceError->clear();
    return;
  }
  pugi::xml_node parent = FSelected.parent();
  const bool topLevel = parent.type() == pugi::node_document;
  // The document element may be replaced only by another element.
  if (FSelected == FDocument.document_element() && typed.type() != pugi::node_element) {
    lblSourceError->setText(QStringLiteral("The document element must stay an element."));
    return;
  }
  // Text is refused at the top level here; the library's own place check follows.
  if (topLevel && (typed.type() == pugi::node_pcdata || typed.type() == pugi::node_cdata)) {
    lblSourceError->setText(QStringLiteral("Text cannot stand outside the document element."));
    return;
  }
  // The copy is made before the old node is removed, so a refused copy leaves the document as it
  // was.
  const pugi::xml_node copy = parent.insert_copy_before(typed, FSelected);
  if (!copy) {
    lblSourceError->setText(QStringLiteral("This node cannot stand here."));
    return;
  }
  // The old node is removed and the new copy becomes the selection.
  parent.remove_child(FSelected);
  FSelected = copy;
  lblSourceError->clear();
  // Refresh would show the source again and replace the text being typed; the flag stops that.
  FApplyingSource = true;
  Refresh(parent);
  FApplyingSource = false;
  Changed();
}

// Removes the selected node and one line of layout with it; the document element cannot be
// deleted.
void TXmlForm::acElementDeleteExecute() {
  // Example: deleting c in "<a>\n  <b/>\n  <c/>\n</a>" removes the "\n  " before it and leaves
  // "<a>\n  <b/>\n</a>".
  if (!FSelected || FSelected == FDocument.document_element()) return;
  pugi::xml_node parent = FSelected.parent();
  // The node's line goes with it: the layout before it, or after it when
  // it is the first node.
  pugi::xml_node layout = FSelected.previous_sibling();
  // With no layout before the node, as for a first child, the layout after it goes instead.
  if (!layout || !IsXmlLayout(layout)) layout = FSelected.next_sibling();
  if (layout && IsXmlLayout(layout)) parent.remove_child(layout);
  parent.remove_child(FSelected);
  FSelected = pugi::xml_node();
  Refresh(parent);
  Changed();
}

// Inserts an element named "element" before or after the selected node and copies its line start.
void TXmlForm::InsertSibling(bool after) {
  if (!FSelected) return;
  pugi::xml_node parent = FSelected.parent();
  // Any selected node at the top level is refused with this message, since a document holds only
  // one element.
  if (parent.type() == pugi::node_document) {
    QMessageBox::information(this, QStringLiteral("Information"),
                             QStringLiteral("You cannot insert another root element!"));
    return;
  }
  if (!parent) return;
  pugi::xml_node element = after ? parent.insert_child_after(pugi::node_element, FSelected)
                                 : parent.insert_child_before(pugi::node_element, FSelected);
  element.set_name("element");
  // The new element gets a copy of the layout beside the selected node, so both stay on lines of
  // their own.
  InsertLayoutLike(FSelected, element, after);
  Refresh(parent);
  Changed();
}

// Adds an element named "element" as the first child of the selected element.
void TXmlForm::acElementInsertSubExecute() {
  if (!FSelected) return;
  if (FSelected.type() != pugi::node_element) return;  // only elements hold elements
  // Indented children get the new one on a line of its own, the same way.
  const pugi::xml_node first = FSelected.first_child();
  // When the first child is layout, the new element goes after it and a copy of that layout
  // follows: "<a>\n  <b/>\n</a>" becomes "<a>\n  <element/>\n  <b/>\n</a>".
  const bool indented = first && IsXmlLayout(first);
  pugi::xml_node element =
      indented ? FSelected.insert_child_after(pugi::node_element, first) : FSelected.prepend_child(pugi::node_element);
  element.set_name("element");
  // The copied layout starts the line of the old first shown child.
  if (indented) FSelected.insert_copy_after(first, element);
  Refresh(FSelected);
  Changed();
}

// Puts a comment holding "comment" just before the selected node.
void TXmlForm::acCommentInsertExecute() {
  if (!FSelected) return;
  pugi::xml_node parent = FSelected.parent();
  // Nothing goes before a declaration: it must stay the document's first node.
  if (!parent || FSelected.type() == pugi::node_declaration) return;
  // Before and not after, so a comment added at the document element still sits inside the
  // document and before it.
  pugi::xml_node comment = parent.insert_child_before(pugi::node_comment, FSelected);
  comment.set_value("comment");
  InsertLayoutLike(FSelected, comment, false);
  Refresh(parent);
  Changed();
}

// Gives node, just inserted beside model, a copy of the layout before model, so each keeps its own
// line.
void TXmlForm::InsertLayoutLike(const pugi::xml_node& model, const pugi::xml_node& node, bool after) {
  // A node put beside an indented one gets the same line start, so the
  // lines around it keep theirs.
  const pugi::xml_node layout = after ? model.previous_sibling() : node.previous_sibling();
  // Nothing is copied when the node before is not layout, as in a compact document.
  if (!layout || !IsXmlLayout(layout)) return;
  pugi::xml_node parent = model.parent();
  // Example after: "\n  <b/>" becomes "\n  <b/>\n  <new/>"; before: node.previous_sibling() is b's
  // old layout, and "\n  <b/>" becomes "\n  <new/>\n  <b/>".
  if (after)
    parent.insert_copy_before(layout, node);
  else
    parent.insert_copy_after(layout, node);
}

// Swaps the selected node with the shown sibling above (delta -1) or below (delta 1).
void TXmlForm::MoveElement(int delta) {
  if (!FSelected) return;
  pugi::xml_node parent = FSelected.parent();
  if (!parent) return;
  // Layout texts are skipped, so a move passes over whitespace to the next node with a row.
  const pugi::xml_node other = ShownSibling(FSelected, delta);
  if (!other || !CanExchange(FSelected, other)) return;
  // The two nodes change places; the layout between and around them stays.
  const pugi::xml_node first = delta < 0 ? other : FSelected;
  const pugi::xml_node second = delta < 0 ? FSelected : other;
  // Remembered before anything moves; it marks where the first node goes.
  const pugi::xml_node afterSecond = second.next_sibling();
  // Example: for "L1 A L2 B L3" with A moving down, this gives "L1 B A L2 L3", and the next move
  // gives "L1 B L2 A L3".
  parent.insert_move_before(second, first);
  if (afterSecond)
    parent.insert_move_before(first, afterSecond);
  else
    parent.append_move(first);
  Refresh(parent);
  Changed();
}

// Appends an attribute named "attribute" with an empty value at the end of the list.
void TXmlForm::acAttributeAddExecute() {
  if (!FSelected) return;
  // The selected attribute row is not moved to the new one.
  FSelected.append_attribute("attribute");
  RebuildAttributes();
  Changed();
  ShowElementSource();
}

// Removes the attribute at the selected row; with no row selected nothing happens.
void TXmlForm::acAttributeDeleteExecute() {
  if (!FSelected || FSelectedAttribute < 0) return;
  // remove_attribute returns false when the attribute is not on the node, and then no signal is
  // sent.
  if (!FSelected.remove_attribute(AttributeAt(FSelected, FSelectedAttribute))) return;
  // The index stays, so the row that moved up into its place is selected; deleting the last row
  // clears the selection.
  RebuildAttributes();
  Changed();
  ShowElementSource();
}

// Moves an attribute one place by swapping the names and values of two attributes, rather than
// moving the attributes themselves.
void TXmlForm::MoveAttribute(int delta) {
  if (!FSelected) return;
  const int index = FSelectedAttribute;
  const int other = index + delta;
  // Nothing happens at the list's ends or without a selected attribute.
  if (index < 0 || other < 0 || other >= AttributeCount(FSelected)) return;
  pugi::xml_attribute a = AttributeAt(FSelected, index);
  pugi::xml_attribute b = AttributeAt(FSelected, other);
  // Copied first because setting a's name and value replaces the text that a.name() and a.value()
  // point to.
  const QByteArray name = a.name(), value = a.value();
  a.set_name(b.name());
  a.set_value(b.value());
  b.set_name(name.constData());
  b.set_value(value.constData());
  // FSelectedAttribute is not changed, so the selection stays at the same row and does not follow
  // the moved attribute.
  RebuildAttributes();
  Changed();
  ShowElementSource();
}

// -------------------------------------------------------------- TDBXmlEdit

TDBXmlEdit::TDBXmlEdit(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DBXmlEdit"));
  // The form sits below the loading panel; the panel shows only while a large document loads.
  FEditor = new TXmlForm(this);
  FLoadingPanel = new TLoadingPanel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FLoadingPanel);
  layout->addWidget(FEditor);
  connect(FEditor, &TXmlForm::DocumentChanged, this, &TDBXmlEdit::WriteBack);
  // When the panel's budget runs out, the pending load is forgotten and the editor is hidden.
  connect(FLoadingPanel, &TLoadingPanel::BudgetSpent, this, [this] {
    FLoader.Forget();
    FEditor->setVisible(false);
  });
}

// True while a background load is in progress.
bool TDBXmlEdit::IsLoading() const { return FLoadingPanel->Loading(); }

TDBXmlEdit::~TDBXmlEdit() = default;

// Connections to the old link are dropped before the new one is connected, so an old field can no
// longer reload this view.
void TDBXmlEdit::SetDataLink(TFieldDataLink* link) {
  if (FDataLink) disconnect(FDataLink, nullptr, this, nullptr);
  FDataLink = link;
  // Nothing counts as loaded until LoadFromField succeeds, so WriteBack does not write to the new
  // field before that.
  FLoaded = false;
  if (!link) return;
  connect(link, &TFieldDataLink::DataChanged, this, &TDBXmlEdit::LoadFromField);
  LoadFromField();
}

// Reloads the field into the form, in place for small values and on another thread for large ones.
void TDBXmlEdit::LoadFromField() {
  // During WriteBack the field reports its own new data; reloading then would replace the document
  // and selection being edited.
  if (!FDataLink || FSaving) return;
  FLoader.Forget();
  FLoadingPanel->Finish();
  FEditor->setVisible(true);
  FEditor->setEnabled(true);
  FLoaded = false;
  FNotWritableWarned = false;
  // Only large-object field types are read; any other type shows as an empty document.
  const QByteArray bytes = IsLobType(FDataLink->FieldType()) ? FDataLink->Bytes() : QByteArray();
  if (bytes.isEmpty()) {
    // NULL or empty: nothing to show, and not another row's document.
    FEditor->Clear();
    return;
  }
  const bool wide = TFieldDataLink::IsWideType(FDataLink->FieldType());
  // Up to LoadBesideSize bytes are read and parsed here on the GUI thread.
  if (bytes.size() <= LoadBesideSize) {
    const TXmlText text = ReadXmlBytes(bytes, wide);
    FByteForm = text.Form;
    // A failed parse leaves FLoaded false, so a field that does not parse is never overwritten
    // with an empty document.
    FLoaded = FEditor->LoadDocument(text.Utf8);
    return;
  }
  // Nothing of the previous document can be changed meanwhile.
  FEditor->Clear();
  // Disabled until the parsed document arrives, so no command can run on the emptied form
  // meanwhile.
  FEditor->setEnabled(false);
  FLoadingPanel->Start(LoadBudgetMs);
  // Carries the byte form and the parse from the worker to the GUI thread.
  struct TRead {
    TXmlByteForm Form;
    TXmlParsed Parsed;
  };
  LoadBeside<std::shared_ptr<TRead>>(
      FLoader,
      [bytes, wide] {
        // Runs away from the GUI thread and touches only the captured bytes, not the form.
        auto read = std::make_shared<TRead>();
        const TXmlText text = ReadXmlBytes(bytes, wide);
        read->Form = text.Form;
        read->Parsed = TXmlForm::ParseDocument(text.Utf8);
        return read;
      },
      [this](std::shared_ptr<TRead> read) {
        // Runs with the result: the panel goes away, the editor is enabled again and the document
        // is shown.
        FLoadingPanel->Finish();
        FEditor->setEnabled(true);
        FByteForm = read->Form;
        FLoaded = FEditor->ShowDocument(std::move(read->Parsed));
      });
}

// Writes the edited document into the field after each change.
void TDBXmlEdit::WriteBack() {
  // Nothing is written before a successful load, without a link, or to a read-only field.
  if (!FLoaded || !FDataLink || FDataLink->ReadOnly()) return;
  // A byte form that cannot be written keeps changes in the view; the warning is shown once per
  // load.
  if (!FByteForm.NotWritable.isEmpty()) {
    if (!FNotWritableWarned) {
      FNotWritableWarned = true;
      QMessageBox::information(
          this, QStringLiteral("Information"),
          FByteForm.NotWritable + QStringLiteral(" Changes stay in this view and are not stored."));
    }
    return;
  }
  const QByteArray bytes = DocumentBytes();
  // Marks the write as ours, so LoadFromField ignores the DataChanged it causes.
  FSaving = true;
  // Bytes are set only when the link enters editing.
  if (FDataLink->Edit()) FDataLink->SetBytes(bytes);
  FSaving = false;
}

// The document's raw text in the charset it is to be stored in, with the byte form's mark.
QByteArray TDBXmlEdit::DocumentBytes() {
  TXmlCharset charset = FByteForm.Charset;
  // When the byte form does not fix a charset, it comes from the document's declaration as it now
  // stands.
  if (!FByteForm.Bound) {
    // The declaration as it is now: an edit of its encoding counts.
    const QString declared = DeclaredXmlEncoding(FEditor->Document());
    // With no encoding declared the document is written as UTF-8.
    charset = declared.isEmpty() ? TXmlCharset::Utf8 : XmlCharsetOfName(declared);
    // A code page this program does not write, or one without room for a
    // character in a name or comment: the document becomes UTF-8 and says so.
    if (charset == TXmlCharset::Other || !UnreferableXmlCharacters(FEditor->Document(), charset).isEmpty()) {
      // The declaration is changed to UTF-8 as well, so the stored bytes and their declaration
      // agree.
      FEditor->SetDeclaredEncoding("UTF-8");
      charset = TXmlCharset::Utf8;
    }
  }
  // Written raw, so the layout kept at parse time is stored as it is.
  return WriteXmlBytes(RawXml(FEditor->Document()), charset, FByteForm.Mark);
}
