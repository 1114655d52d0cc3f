#pragma once

#include "db/UTableDesign.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QStringList>

class TTableCreator;
class TTableDesignModel;

// The rows of a design for a table view: the parts columns and indexes
// share. Text fields edit as text; read-only, nothing takes an edit.
class TDesignRowsModel : public QAbstractTableModel {
  Q_OBJECT
public:
  TDesignRowsModel(TTableDesignModel& owner, QStringList captions);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

protected:
  virtual int Count() const = 0;
  // The text of a field of a row; null for a field that is not text.
  virtual QString* TextOf(int row, int field) const = 0;
  // Any other field; false when the value is not taken.
  virtual QVariant OtherData(int row, int field, int role) const = 0;
  virtual bool SetOtherData(int row, int field, const QVariant& value, int role) = 0;

  TTableDesignModel& FOwner;

private:
  QStringList FCaptions;
};

// The columns of a design; the flags are check boxes (CheckStateRole).
class TDesignColumnsModel : public TDesignRowsModel {
  Q_OBJECT
public:
  explicit TDesignColumnsModel(TTableDesignModel& owner);
  Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
  int Count() const override;
  QString* TextOf(int row, int field) const override;
  QVariant OtherData(int row, int field, int role) const override;
  // A column that may hold NULL can be neither key nor identity: clearing
  // Not Null clears both in that row.
  bool SetOtherData(int row, int field, const QVariant& value, int role) override;

private:
  friend class TTableDesignModel;  // resets and moves the rows
};

// The indexes of a design; the type is "UNIQUE" or "NON_UNIQUE".
class TDesignIndexesModel : public TDesignRowsModel {
  Q_OBJECT
public:
  explicit TDesignIndexesModel(TTableDesignModel& owner);

protected:
  int Count() const override;
  QString* TextOf(int row, int field) const override;
  QVariant OtherData(int row, int field, int role) const override;
  bool SetOtherData(int row, int field, const QVariant& value, int role) override;

private:
  friend class TTableDesignModel;  // resets and moves the rows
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
  TDesignColumnsModel* Columns() const { return FColumns; }
  TDesignIndexesModel* Indexes() const { return FIndexes; }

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
  friend class TDesignColumnsModel;
  friend class TDesignIndexesModel;
  // The proposed columns, names cleaned and numbered apart.
  void SetProposedColumns(const QList<TColumnDesign>& columns);

  const TTableCreator* FCreator = nullptr;
  bool FReadOnly = false;
  TTableDesign FDesign;
  TDesignColumnsModel* FColumns;
  TDesignIndexesModel* FIndexes;
};
