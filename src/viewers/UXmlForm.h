#pragma once

#include <QByteArray>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <pugixml.hpp>

#include <functional>

#include "db/UXmlDocument.h"
#include "db/UXmlTreeModel.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// The editing surface of an XML document: the element tree (a view of
// TXmlTreeModel), the attributes of the selected node and its XML source.
// The commands are the document's (TXmlDocument); this form keeps what is
// selected and shows it. Every change to the document, and only a change,
// emits DocumentChanged; TDBXmlEdit writes the document back into the field
// on it. Moving through the tree, opening branches and selecting change
// nothing.
class TXmlForm : public QWidget {
  Q_OBJECT
public:
  explicit TXmlForm(QWidget* parent = nullptr);
  ~TXmlForm() override;

  TXmlDocument* XmlDocument() const { return FDocument; }
  TXmlTreeModel* Model() const { return FModel; }
  const pugi::xml_document& Document() const { return FDocument->Document(); }
  // Parses the UTF-8 text keeping its layout; true when it parsed.
  // Otherwise the document is empty, the tree shows nothing and the source
  // shows "(" + the error + ")".
  bool LoadDocument(const QByteArray& utf8, QString* error = nullptr);
  // The two halves of LoadDocument: the parse, which may run on another
  // thread, and showing its document.
  static TXmlParsed ParseDocument(const QByteArray& utf8) { return TXmlDocument::Parse(utf8); }
  bool ShowDocument(TXmlParsed parsed, QString* error = nullptr);
  // An empty document: nothing in the tree, the attributes or the source.
  void Clear();

  // Rows below this many levels are not made (see TXmlTreeModel).
  static constexpr int MaxTreeDepth = TXmlTreeModel::MaxTreeDepth;
  // The most UTF-8 bytes of a node's source that the source pane shows.
  static constexpr qsizetype MaxElementSource = TXmlDocument::MaxSource;
  // The source pane shows only the beginning of the selected node.
  bool SourceCut() const { return FSourceCut; }

  pugi::xml_node SelectedElement() const { return FSelected; }
  int SelectedAttribute() const { return FSelectedAttribute; }
  // Selects the node's row in the tree, expanding its ancestors.
  void SelectNode(const pugi::xml_node& node);
  void SelectAttribute(int index);
  // The tree row of a node; invalid below the deepest rows.
  QModelIndex IndexOf(const pugi::xml_node& node, int column = 0) const;

signals:
  void DocumentChanged();

private:
  void CreateActions();
  void CreateLayout();
  QWidget* CreateElementSide();
  QWidget* CreateAttributeSide();
  void Refresh(const pugi::xml_node& parent);
  QModelIndex EnsureIndex(const pugi::xml_node& node);
  void RestoreSelection();
  void RebuildAttributes();
  void ShowElementSource();
  void SetSourceText(const QString& text);
  void WidenTagColumn();
  // Runs a command of the document; the tree, the attributes and the
  // source are brought up to date after it.
  TXmlEdit Run(const std::function<TXmlEdit()>& command);
  void RunAttributeCommand(const std::function<TXmlEdit()>& command);

  void stXmlTreeCurrentChanged(const QModelIndex& current);
  void stAttributesCurrentChanged(QTreeWidgetItem* current);
  void EditTreeCell(const QModelIndex& index, const QString& text);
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

  TXmlDocument* FDocument = nullptr;
  TXmlTreeModel* FModel = nullptr;
  pugi::xml_node FSelected;
  int FSelectedAttribute = -1;
  bool FSourceBeingSet = false;
  bool FApplyingSource = false;
  // A command is changing the document: the tree's row changes on the way
  // are not the user's selection.
  bool FInCommand = false;
  // The source shows the selected node indented because it holds no layout
  // of its own; typed-back whitespace between its nodes is then dropped.
  bool FSourceIndented = false;
  // The source shows only the beginning of the node (read-only, "…" at the
  // end): its whole text is longer than MaxElementSource.
  bool FSourceCut = false;
  bool FWidenPending = false;

  QTreeView* stXmlTree = nullptr;
  QTreeWidget* stAttributes = nullptr;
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
