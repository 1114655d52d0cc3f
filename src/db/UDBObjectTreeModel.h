#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

class TDBDictionary;

// The object tree of one schema as an item model: a root named after the
// database (or, after a schema change, the schema), under it the folders
// "Tables" and "Views", and under those the names the dictionary lists, in
// its order and exactly as the catalog spells them.
//
// The shape is fixed once built: a reload replaces only the rows of the two
// folders, so the root and the folders keep their indexes (and a view keeps
// them expanded and selected) across any number of reloads.
class TDBObjectTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum TNodeKind { nkNone = -1, nkDatabase = 0, nkTablesFolder, nkViewsFolder, nkTable, nkView };
  enum TRole {
    KindRole = Qt::UserRole + 1,  // a TNodeKind
    IconIndexRole,                // 0 database, 1 "Tables", 2 "Views", 3 table, 4 view
  };

  explicit TDBObjectTreeModel(QObject* parent = nullptr);

  // The dictionary Reload asks; not owned.
  void SetDictionary(TDBDictionary* dictionary) { FDictionary = dictionary; }
  TDBDictionary* Dictionary() const { return FDictionary; }

  // Replaces everything by a root with this text and the two empty folders.
  void Build(const QString& rootText);
  // No nodes at all.
  void Clear();
  bool IsBuilt() const { return FBuilt; }
  void SetRootText(const QString& text);
  QString RootText() const { return FRootText; }

  // Reads the tables and views of the schema from the dictionary and puts
  // them into the folders. Both lists are read before anything changes, so a
  // failed catalog read leaves the tree as it was. Does nothing on an
  // empty model.
  void Reload(const QString& schema);
  // The names of one folder (nkTablesFolder or nkViewsFolder).
  void SetNames(TNodeKind folder, const QStringList& names);
  QStringList Names(TNodeKind folder) const;

  QModelIndex RootIndex() const;
  QModelIndex FolderIndex(TNodeKind folder) const;
  static TNodeKind Kind(const QModelIndex& index);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  // internalId of an index: the node's parent. Leaves carry their folder's
  // slot, folders the root's, the root none.
  enum TParentId : quintptr { piNone = 0, piRoot, piTables, piViews };
  QStringList& FolderNames(TNodeKind folder);
  const QStringList& FolderNames(TNodeKind folder) const;
  TNodeKind NodeKind(const QModelIndex& index) const;

  TDBDictionary* FDictionary = nullptr;
  bool FBuilt = false;
  QString FRootText;
  QStringList FTables;
  QStringList FViews;
};
