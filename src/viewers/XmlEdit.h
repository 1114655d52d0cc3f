#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <pugixml.hpp>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TFieldDataLink;
class TXmlTreeWidget;

// Images of the node kinds, as indexes into the editor's image list: the
// tree's "Tag" column and the attribute list's first column.
enum class TXmlNodeImage {
  Attribute,
  Element,
  Comment,
  CData,
  CharData,
  Declaration,
  StyleSheet,
  DocType,
  DtdElement,
  DtdAttList,
  DtdEntity,
  DtdNotation,
  OtherBang,
  Other,
};

TXmlNodeImage XmlNodeImageOf(const pugi::xml_node& node);

// itemName -> "Itemname": ASCII letters lower-cased, then a first ASCII
// letter upper-cased; other characters stay.
QString ReadableXmlName(const QString& name);

// What the parser is given for a field's bytes. A wide field is UTF-16LE.
// An 8-bit field holds what was stored in it: a document with a byte order
// mark, one in UTF-8, or, once this editor wrote it back, the Windows-1252
// form of the text; bytes that are not valid UTF-8 (or that the declaration
// names a Latin code page for) are read as Windows-1252 so that no character
// turns into a replacement character on the next write.
struct TXmlInput {
  QByteArray Data;
  pugi::xml_encoding Encoding = pugi::encoding_utf8;
};
TXmlInput XmlInputOf(const QByteArray& bytes, bool wide);

// The parser's complaint with its place: "<description> at line L, column C",
// counted in characters of the UTF-8 text the parser saw.
QString XmlErrorText(const pugi::xml_parse_result& result, const QByteArray& utf8);

// The whole document without indentation or line breaks between nodes, in
// UTF-8; a declaration is written only when the document has one.
QByteArray CompactXml(const pugi::xml_document& document);

// The editing surface: the element tree, the attributes of the selected node
// and its XML source. Every change to the document emits DocumentChanged;
// TDBXmlEdit writes the document back into the field on it.
class TXmlForm : public QWidget {
  Q_OBJECT
public:
  explicit TXmlForm(QWidget* parent = nullptr);
  ~TXmlForm() override;

  const pugi::xml_document& Document() const { return FDocument; }
  // Parses the input; true when it parsed. Otherwise the document is empty,
  // the tree shows nothing and the source shows "(" + the error + ")".
  bool LoadDocument(const TXmlInput& input, QString* error = nullptr);
  void RebuildTree();

  pugi::xml_node SelectedElement() const { return FSelected; }
  int SelectedAttribute() const { return FSelectedAttribute; }
  // Selects the node's row in the tree, expanding its ancestors.
  void SelectNode(const pugi::xml_node& node);
  void SelectAttribute(int index);
  // The tree row of a node, or null when its branch was not expanded yet.
  QTreeWidgetItem* ItemOf(const pugi::xml_node& node) const;

signals:
  void DocumentChanged();

private:
  void CreateActions();
  void CreateLayout();
  pugi::xml_node NodeOf(const QTreeWidgetItem* item) const;
  void Populate(QTreeWidgetItem* parentItem, const pugi::xml_node& parent);
  void ShowNode(QTreeWidgetItem* item, const pugi::xml_node& node);
  void ForgetItems(QTreeWidgetItem* item);
  void Refresh(const pugi::xml_node& node);
  QTreeWidgetItem* EnsureItem(const pugi::xml_node& node);
  void RestoreSelection();
  void RebuildAttributes();
  void ShowElementSource();
  void SetSourceText(const QString& text);
  void Changed();

  void stXmlTreeCurrentChanged(QTreeWidgetItem* current);
  void stXmlTreeExpanded(QTreeWidgetItem* item);
  void stAttributesCurrentChanged(QTreeWidgetItem* current);
  void EditTreeCell(QTreeWidgetItem* item, int column, const QString& text);
  void EditAttributeCell(int row, int column, const QString& text);
  void mmXMLSourceChange();

  void acElementDeleteExecute();
  void InsertSibling(bool after);
  void acElementInsertSubExecute();
  void acCommentInsertExecute();
  void MoveElement(int delta);
  void acAttributeAddExecute();
  void acAttributeDeleteExecute();
  void MoveAttribute(int delta);

  pugi::xml_document FDocument;
  pugi::xml_node FSelected;
  int FSelectedAttribute = -1;
  bool FSourceBeingSet = false;
  bool FApplyingSource = false;
  QHash<pugi::xml_node_struct*, QTreeWidgetItem*> FItems;

  TXmlTreeWidget* stXmlTree = nullptr;
  TXmlTreeWidget* stAttributes = nullptr;
  QPlainTextEdit* mmXMLSource = nullptr;
  QLabel* lblSourceError = nullptr;
  QMenu* pmTree = nullptr;
  QMenu* pmAttributes = nullptr;
  QMenu* pmAddElement = nullptr;
  QAction* acElementUp = nullptr;
  QAction* acElementDown = nullptr;
  QAction* acElementInsertBefore = nullptr;
  QAction* acElementInsertAfter = nullptr;
  QAction* acElementInsertSub = nullptr;
  QAction* acCommentInsert = nullptr;
  QAction* acElementDelete = nullptr;
  QAction* acAttributeAdd = nullptr;
  QAction* acAttributeDelete = nullptr;
  QAction* acAttributeUp = nullptr;
  QAction* acAttributeDown = nullptr;
};

// Binds a TXmlForm to a field: loads the document when the field's value
// changes and writes the whole document back after every change, while the
// shown document is the one read from the linked field.
class TDBXmlEdit : public QWidget {
  Q_OBJECT
public:
  explicit TDBXmlEdit(QWidget* parent = nullptr);
  ~TDBXmlEdit() override;

  // Binds (and loads) or, given null, unbinds; the view keeps what it shows.
  void SetDataLink(TFieldDataLink* link);
  TFieldDataLink* DataLink() const { return FDataLink; }
  TXmlForm* Editor() const { return FEditor; }
  // The shown document was read from the linked field.
  bool Loaded() const { return FLoaded; }

  // The data-change step; an empty field keeps the view and sets nothing.
  void LoadFromField();
  void WriteBack();

private:
  void WriteText();

  TXmlForm* FEditor = nullptr;
  QPointer<TFieldDataLink> FDataLink;
  bool FLoaded = false;
  bool FSaving = false;
  bool FLossWarned = false;
};
