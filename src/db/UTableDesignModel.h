#pragma once

#include "db/UTableDesign.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QStringList>

class TTableCreator;
class TTableDesignModel;

// The columns or the indexes of a design for a table view. Text fields edit
// as text; a column's flags are check boxes (CheckStateRole), clearing Not
// Null clears key and identity in that row (a column that may hold NULL can
// be neither); an index's type is "UNIQUE" or "NON_UNIQUE". Read-only, no
// field takes an edit.
class TDesignRowsModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum class TRows { Columns, Indexes };
  TDesignRowsModel(TTableDesignModel& owner, TRows rows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  friend class TTableDesignModel;  // resets and moves the rows
  // The text of a field of a row; null for a flag or the index type.
  QString* TextOf(int row, int field) const;
  // A column's flag; null for any other field.
  bool* FlagOf(int row, int field) const;
  bool SetFlag(int row, int field, bool on);
  bool SetIndexType(int row, const QString& type);

  TTableDesignModel& FOwner;
  TRows FRows;
};

// A table being designed, the creator's rules applied: what the create-table
// dialog shows and edits, and what the creator builds and checks. Proposed
// names are cleaned by the creator and numbered when they repeat; a column
// without a proposed type gets the creator's default type. Read-only, the
// models take no edits (a structure on view).
class TTableDesignModel : public QObject {
  Q_OBJECT
public:
  static const QStringList IndexTypes;  // "UNIQUE", "NON_UNIQUE"

  explicit TTableDesignModel(QObject* parent = nullptr);
  ~TTableDesignModel() override;

  // Not owned; set before anything is filled, loaded or inserted.
  void SetCreator(const TTableCreator* creator) { FCreator = creator; }
  const TTableCreator* Creator() const { return FCreator; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool ReadOnly() const { return FReadOnly; }

  const TTableDesign& Design() const { return FDesign; }
  TDesignRowsModel* Columns() const { return FColumns; }
  TDesignRowsModel* Indexes() const { return FIndexes; }

  void SetSchemaName(const QString& schema) { FDesign.SchemaName = schema; }
  void SetTableName(const QString& name) { FDesign.TableName = name; }

  // Columns proposed by name and type (no indexes).
  void Fill(const TNameValueList& fields);
  // An existing table's structure.
  void Load(const TTableInfo& info);
  void Clear();

  // A new column of the default type, or a new non-unique index, at the
  // row (clamped); returns its row.
  int InsertColumn(int at);
  int InsertIndex(int at);
  void RemoveColumn(int row);
  void RemoveIndex(int row);
  // Every column's type to type; an empty type: back to the type each
  // column was proposed with.
  void SetAllTypes(const QString& type);

  // The creator's check of the design as it stands.
  TDesignFault Check() const;
  TTableInfo TableInfo() const { return FDesign.ToTableInfo(); }

private:
  friend class TDesignRowsModel;
  // The proposed columns, names cleaned and numbered apart.
  void SetProposedColumns(const QList<TColumnDesign>& columns);

  const TTableCreator* FCreator = nullptr;
  bool FReadOnly = false;
  TTableDesign FDesign;
  TDesignRowsModel* FColumns;
  TDesignRowsModel* FIndexes;
};
