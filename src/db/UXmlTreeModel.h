#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <vector>

class TXmlDocument;

// The nodes of a TXmlDocument as a tree: at the top the document's top-level
// nodes (declaration, comments, document type, the document element), below
// each node its children; layout (whitespace between markup) is not shown.
// Columns "Tag" (the readable name) and "Value" (shortened past
// MaxShownValue; the edit role gives it whole).
//
// The rows below a node are made when they are first asked for (a view asks
// when it opens the node): a document of a million nodes opens as fast as
// one of ten. Below MaxTreeDepth levels there are no rows: a view lays out
// its open branches recursively, and opened all the way on a document tens
// of thousands deep it would run out of stack.
//
// The model follows the document's signals; an edit through setData goes to
// the document's commands.
class TXmlTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum TRole {
    ImageRole = Qt::UserRole + 1,  // column "Tag": a TXmlNodeImage
  };
  static constexpr int MaxTreeDepth = 1000;
  static constexpr qsizetype MaxShownValue = 1024;
  // A value as a cell shows it: cut past MaxShownValue characters.
  static QString ShownValue(QString value);

  // The document is not owned and must outlive the model.
  explicit TXmlTreeModel(TXmlDocument* document, QObject* parent = nullptr);
  ~TXmlTreeModel() override;

  TXmlDocument* Document() const { return FDocument; }
  pugi::xml_node NodeOf(const QModelIndex& index) const;
  // The node's row; invalid when the node is not in the document's tree or
  // lies below MaxTreeDepth.
  QModelIndex IndexOf(const pugi::xml_node& node, int column = 0) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  // A row: its node and where it stands. The view's indexes point at rows,
  // never at nodes, so a row that is gone never reads a freed node.
  struct TRow {
    pugi::xml_node Node;
    TRow* Parent = nullptr;
    int Number = 0;     // its row under Parent
    int Depth = 0;      // 1 at the top level; 0 for the document
    bool Made = false;  // Children are made
    std::vector<std::unique_ptr<TRow>> Children;
  };

  TRow* RowOf(const QModelIndex& index) const;
  QModelIndex IndexOfRow(const TRow* row, int column = 0) const;
  TRow* FindRow(const pugi::xml_node& node) const;
  bool MayHaveRows(const TRow* row) const;
  std::vector<std::unique_ptr<TRow>> MakeRows(TRow* row) const;
  TRow* Rows(TRow* row) const;
  void Rebuild();
  void ChildrenAboutToChange(const pugi::xml_node& parent);
  void ChildrenChanged(const pugi::xml_node& parent);
  void NodeChanged(const pugi::xml_node& node);

  TXmlDocument* FDocument;
  TRow FRoot;
};
