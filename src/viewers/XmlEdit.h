#pragma once

#include "base/UBackgroundJob.h"
#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <pugixml.hpp>

#include <memory>

#include "viewers/UXmlByteForm.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TFieldDataLink;
class TLoadingPanel;
class TXmlTreeWidget;

// A document parsed from UTF-8 (anywhere: parsing touches no widget), with
// the parser's answer and the text it saw.
struct TXmlParsed {
  std::shared_ptr<pugi::xml_document> Document;
  pugi::xml_parse_result Result;
  QByteArray Marked;
};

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

// The parser's complaint with its place: "<description> at line L, column C",
// counted in characters of the UTF-8 text the parser saw.
QString XmlErrorText(const pugi::xml_parse_result& result, const QByteArray& utf8);

// The node (a document: the whole document) in UTF-8 as it is written back:
// the whitespace it holds and nothing added, a declaration only when the
// document has one. The writer has one spelling for what has several: all
// attributes in double quotes with single blanks between them, empty
// elements as <a/>, "&apos;" and most character references as the
// character itself (under UTF-8), ">" in text as "&gt;", '"' in values as
// "&quot;". A document written in those forms comes back byte for byte.
QByteArray RawXml(const pugi::xml_node& node);

// Whitespace-only text beside markup, or between the top-level nodes, is the
// document's layout: it is kept and written back, but not shown as a node.
bool IsXmlLayout(const pugi::xml_node& node);

// The editing surface: the element tree, the attributes of the selected node
// and its XML source. Every change to the document, and only a change, emits
// DocumentChanged; TDBXmlEdit writes the document back into the field on it.
// Moving through the tree, opening branches and selecting change nothing.
class TXmlForm : public QWidget {
  Q_OBJECT
public:
  explicit TXmlForm(QWidget* parent = nullptr);
  ~TXmlForm() override;

  const pugi::xml_document& Document() const { return FDocument; }
  // Parses the UTF-8 text keeping its layout; true when it parsed.
  // Otherwise the document is empty, the tree shows nothing and the source
  // shows "(" + the error + ")".
  bool LoadDocument(const QByteArray& utf8, QString* error = nullptr);
  // The two halves of LoadDocument: the parse, which may run on another
  // thread, and showing its document.
  static TXmlParsed ParseDocument(const QByteArray& utf8);
  bool ShowDocument(TXmlParsed parsed, QString* error = nullptr);
  // An empty document: nothing in the tree, the attributes or the source.
  void Clear();
  void RebuildTree();
  // Sets the declaration's encoding (the document has a declaration).
  void SetDeclaredEncoding(const char* name);

  // Rows below this many levels are not made (see Populate).
  static constexpr int MaxTreeDepth = 1000;
  // The most UTF-8 bytes of a node's source that the source pane shows.
  static constexpr qsizetype MaxElementSource = 64 * 1024;
  // The source pane shows only the beginning of the selected node.
  bool SourceCut() const { return FSourceCut; }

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
  void InsertLayoutLike(const pugi::xml_node& model, const pugi::xml_node& node, bool after);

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
  // The source shows the selected node indented because it holds no layout
  // of its own; typed-back whitespace between its nodes is then dropped.
  bool FSourceIndented = false;
  // The source shows only the beginning of the node (read-only, "…" at the
  // end): its whole text is longer than MaxElementSource.
  bool FSourceCut = false;
  bool FWidenPending = false;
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
// shown document is the one read from the linked field. An unchanged
// document is never written. What is written matches the declaration: the
// encoding the document declares (characters an 8-bit encoding lacks as
// character references), or UTF-8 with the declaration saying so when the
// declared encoding cannot hold the document; a wide field gets UTF-16LE.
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

  // How the shown document's bytes were read.
  const TXmlByteForm& ByteForm() const { return FByteForm; }

  // The data-change step; NULL, empty or unparsable shows an empty tree.
  // A value of more than LoadBesideSize bytes is read and parsed on a
  // worker thread while the tab shows "Loading…" (16 MB held the window for
  // 0.14 s); past LoadBudgetMs the tab gives up with the message.
  void LoadFromField();
  static constexpr qsizetype LoadBesideSize = 1024 * 1024;
  static constexpr int LoadBudgetMs = 10000;
  bool IsLoading() const;
  void WriteBack();
  // The bytes an edited document is written as; may switch the declaration
  // to UTF-8 (see the class comment).
  QByteArray DocumentBytes();

private:
  TXmlForm* FEditor = nullptr;
  TLoadingPanel* FLoadingPanel = nullptr;
  // Counts loads: a document parsed for an earlier one is dropped.
  TBackgroundJob FLoader{nullptr, TJobEnd::Detach};
  QPointer<TFieldDataLink> FDataLink;
  TXmlByteForm FByteForm;
  bool FLoaded = false;
  bool FSaving = false;
  bool FNotWritableWarned = false;
};
