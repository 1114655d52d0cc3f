#include "db/UTableDesignModel.h"

#include "db/UTableCreator.h"

const QStringList TTableDesignModel::IndexTypes = {QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")};

namespace {

bool IsFlagField(int field) { return field == cfNotNull || field == cfPrimaryKey || field == cfAutoIncrement; }

bool& FlagOf(TColumnDesign& column, int field) {
  return field == cfNotNull ? column.NotNull : field == cfPrimaryKey ? column.PrimaryKey : column.AutoIncrement;
}

}  // namespace

// ------------------------------------------------------------ columns

TDesignColumnsModel::TDesignColumnsModel(TTableDesignModel& owner) : QAbstractTableModel(&owner), FOwner(owner) {}

int TDesignColumnsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FOwner.FDesign.Columns.size());
}

int TDesignColumnsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cfColumnFieldCount;
}

QVariant TDesignColumnsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  TColumnDesign& column = FOwner.FDesign.Columns[index.row()];
  const int field = index.column();
  if (IsFlagField(field)) {
    if (role == Qt::CheckStateRole) return FlagOf(column, field) ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (field) {
    case cfName: return column.Name;
    case cfType: return column.Type;
    case cfDefault: return column.DefaultValue;
    default: return {};
  }
}

QVariant TDesignColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  static const QStringList captions = {"Field Name", "Data Type",   "Default ",
                                       "Not Null",   "Primary Key", "Auto Increament"};
  return captions.value(section);
}

Qt::ItemFlags TDesignColumnsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (FOwner.FReadOnly) return flags;
  return flags | (IsFlagField(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool TDesignColumnsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || FOwner.FReadOnly) return false;
  TColumnDesign& column = FOwner.FDesign.Columns[index.row()];
  const int field = index.column();
  if (IsFlagField(field)) {
    if (role != Qt::CheckStateRole) return false;
    const bool on = value.toInt() == Qt::Checked;
    bool& flag = FlagOf(column, field);
    if (flag == on) return true;
    flag = on;
    int last = field;
    if (field == cfNotNull && !on) {
      column.PrimaryKey = false;
      column.AutoIncrement = false;
      last = cfAutoIncrement;
    }
    emit dataChanged(index, this->index(index.row(), last), {Qt::CheckStateRole});
    return true;
  }
  if (role != Qt::EditRole) return false;
  QString* text = field == cfName      ? &column.Name
                  : field == cfType    ? &column.Type
                  : field == cfDefault ? &column.DefaultValue
                                       : nullptr;
  if (!text) return false;
  // An editor that hands back what it was given changes nothing (no echo).
  if (*text == value.toString()) return true;
  *text = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

// ------------------------------------------------------------ indexes

TDesignIndexesModel::TDesignIndexesModel(TTableDesignModel& owner) : QAbstractTableModel(&owner), FOwner(owner) {}

int TDesignIndexesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FOwner.FDesign.Indexes.size());
}

int TDesignIndexesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ifIndexFieldCount;
}

QVariant TDesignIndexesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  const TIndexDesign& design = FOwner.FDesign.Indexes[index.row()];
  switch (index.column()) {
    case ifName: return design.Name;
    case ifColumns: return design.Columns;
    case ifType: return TTableDesignModel::IndexTypes.at(design.Unique ? 0 : 1);
    default: return {};
  }
}

QVariant TDesignIndexesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  static const QStringList captions = {"Index Name", "Columns", "Index Type"};
  return captions.value(section);
}

Qt::ItemFlags TDesignIndexesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return FOwner.FReadOnly ? flags : flags | Qt::ItemIsEditable;
}

bool TDesignIndexesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || FOwner.FReadOnly || role != Qt::EditRole) return false;
  TIndexDesign& design = FOwner.FDesign.Indexes[index.row()];
  const QString text = value.toString();
  switch (index.column()) {
    case ifName:
      if (design.Name == text) return true;
      design.Name = text;
      break;
    case ifColumns:
      if (design.Columns == text) return true;
      design.Columns = text;
      break;
    case ifType: {
      const bool unique = text == TTableDesignModel::IndexTypes.at(0);
      if (design.Unique == unique) return true;
      design.Unique = unique;
      break;
    }
    default: return false;
  }
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

// ------------------------------------------------------------ the design

TTableDesignModel::TTableDesignModel(QObject* parent)
    : QObject(parent), FColumns(new TDesignColumnsModel(*this)), FIndexes(new TDesignIndexesModel(*this)) {}

TTableDesignModel::~TTableDesignModel() = default;

void TTableDesignModel::Clear() {
  FColumns->beginResetModel();
  FIndexes->beginResetModel();
  FDesign.Columns.clear();
  FDesign.Indexes.clear();
  FIndexes->endResetModel();
  FColumns->endResetModel();
}

void TTableDesignModel::SetProposedColumns(const QList<TColumnDesign>& columns) {
  QStringList used;
  QList<TColumnDesign> named;
  for (TColumnDesign column : columns) {
    QString name = FCreator->CleanFieldName(column.Name);
    while (used.contains(name, Qt::CaseInsensitive)) name = FCreator->NumberedFieldName(name);
    used << name;
    column.Name = name;
    if (column.Type.isEmpty()) column.Type = FCreator->DefaultFieldType();
    column.DetectedType = column.Type;
    named << column;
  }
  FColumns->beginResetModel();
  FDesign.Columns = named;
  FColumns->endResetModel();
}

void TTableDesignModel::Fill(const TNameValueList& fields) {
  Clear();
  QList<TColumnDesign> columns;
  for (int i = 0; i < fields.Count(); ++i) {
    TColumnDesign column;
    column.Name = fields.Name(i);
    column.Type = fields.ValueFromIndex(i);
    columns << column;
  }
  SetProposedColumns(columns);
}

void TTableDesignModel::Load(const TTableInfo& info) {
  Clear();
  FDesign.SchemaName = info.SchemaName;
  FDesign.TableName = FCreator->CleanTableName(info.TableName);
  if (info.FieldNames.isEmpty()) return;
  QList<TColumnDesign> columns;
  for (const QString& field : info.FieldNames) {
    TColumnDesign column;
    column.Name = field;
    column.Type = info.FieldTypes.Value(field);
    column.DefaultValue = info.DefaultValues.Value(field);
    column.NotNull = info.NotNulls.Value(field);
    column.PrimaryKey = info.PrimaryKeys.Value(field);
    column.AutoIncrement = info.AutoIncrements.Value(field);
    columns << column;
  }
  SetProposedColumns(columns);
  FIndexes->beginResetModel();
  for (int i = 0; i < info.IndexColumns.Count(); ++i) {
    const QString name = info.IndexColumns.Name(i);
    FDesign.Indexes << TIndexDesign{name, FCreator->FinishName(info.IndexColumns.ValueFromIndex(i)),
                                    info.IndexTypes.Value(name) == IndexTypes.at(0)};
  }
  FIndexes->endResetModel();
}

int TTableDesignModel::InsertColumn(int at) {
  at = qBound(0, at, int(FDesign.Columns.size()));
  TColumnDesign column;
  column.Type = FCreator ? FCreator->DefaultFieldType() : QString();
  column.DetectedType = column.Type;
  FColumns->beginInsertRows({}, at, at);
  FDesign.Columns.insert(at, column);
  FColumns->endInsertRows();
  return at;
}

int TTableDesignModel::InsertIndex(int at) {
  at = qBound(0, at, int(FDesign.Indexes.size()));
  FIndexes->beginInsertRows({}, at, at);
  FDesign.Indexes.insert(at, TIndexDesign());
  FIndexes->endInsertRows();
  return at;
}

void TTableDesignModel::RemoveColumn(int row) {
  if (row < 0 || row >= FDesign.Columns.size()) return;
  FColumns->beginRemoveRows({}, row, row);
  FDesign.Columns.removeAt(row);
  FColumns->endRemoveRows();
}

void TTableDesignModel::RemoveIndex(int row) {
  if (row < 0 || row >= FDesign.Indexes.size()) return;
  FIndexes->beginRemoveRows({}, row, row);
  FDesign.Indexes.removeAt(row);
  FIndexes->endRemoveRows();
}

void TTableDesignModel::SetAllTypes(const QString& type) {
  if (FDesign.Columns.isEmpty()) return;
  for (TColumnDesign& column : FDesign.Columns) column.Type = type.isEmpty() ? column.DetectedType : type;
  emit FColumns->dataChanged(FColumns->index(0, cfType), FColumns->index(int(FDesign.Columns.size()) - 1, cfType),
                             {Qt::DisplayRole, Qt::EditRole});
}

TDesignFault TTableDesignModel::Check() const { return FCreator->CheckDesign(FDesign); }
