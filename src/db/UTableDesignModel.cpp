#include "db/UTableDesignModel.h"

#include "db/UTableCreator.h"

const QStringList TTableDesignModel::IndexTypes = {QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")};

namespace {

bool IsFlagField(int field) { return field == cfNotNull || field == cfPrimaryKey || field == cfAutoIncrement; }

bool& FlagOf(TColumnDesign& column, int field) {
  return field == cfNotNull ? column.NotNull : field == cfPrimaryKey ? column.PrimaryKey : column.AutoIncrement;
}

}  // namespace

// ------------------------------------------------------------ rows

TDesignRowsModel::TDesignRowsModel(TTableDesignModel& owner, QStringList captions)
    : QAbstractTableModel(&owner), FOwner(owner), FCaptions(std::move(captions)) {}

int TDesignRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TDesignRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FCaptions.size());
}

QVariant TDesignRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (const QString* text = TextOf(index.row(), index.column()))
    return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(*text) : QVariant();
  return OtherData(index.row(), index.column(), role);
}

QVariant TDesignRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  return FCaptions.value(section);
}

Qt::ItemFlags TDesignRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return FOwner.FReadOnly ? flags : flags | Qt::ItemIsEditable;
}

bool TDesignRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= Count() || FOwner.FReadOnly) return false;
  QString* text = TextOf(index.row(), index.column());
  if (!text) return SetOtherData(index.row(), index.column(), value, role);
  if (role != Qt::EditRole) return false;
  // An editor that hands back what it was given changes nothing (no echo).
  if (*text == value.toString()) return true;
  *text = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

// ------------------------------------------------------------ columns

TDesignColumnsModel::TDesignColumnsModel(TTableDesignModel& owner)
    : TDesignRowsModel(owner, {"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increament"}) {}

int TDesignColumnsModel::Count() const { return int(FOwner.FDesign.Columns.size()); }

QString* TDesignColumnsModel::TextOf(int row, int field) const {
  TColumnDesign& column = FOwner.FDesign.Columns[row];
  switch (field) {
    case cfName: return &column.Name;
    case cfType: return &column.DataType;
    case cfDefault: return &column.DefaultValue;
    default: return nullptr;
  }
}

Qt::ItemFlags TDesignColumnsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = TDesignRowsModel::flags(index);
  if (flags.testFlag(Qt::ItemIsEditable) && IsFlagField(index.column()))
    flags = (flags & ~Qt::ItemIsEditable) | Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TDesignColumnsModel::OtherData(int row, int field, int role) const {
  if (!IsFlagField(field) || role != Qt::CheckStateRole) return {};
  return FlagOf(FOwner.FDesign.Columns[row], field) ? Qt::Checked : Qt::Unchecked;
}

bool TDesignColumnsModel::SetOtherData(int row, int field, const QVariant& value, int role) {
  if (!IsFlagField(field) || role != Qt::CheckStateRole) return false;
  TColumnDesign& column = FOwner.FDesign.Columns[row];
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
  emit dataChanged(index(row, field), index(row, last), {Qt::CheckStateRole});
  return true;
}

// ------------------------------------------------------------ indexes

TDesignIndexesModel::TDesignIndexesModel(TTableDesignModel& owner)
    : TDesignRowsModel(owner, {"Index Name", "Columns", "Index Type"}) {}

int TDesignIndexesModel::Count() const { return int(FOwner.FDesign.Indexes.size()); }

QString* TDesignIndexesModel::TextOf(int row, int field) const {
  TIndexDesign& design = FOwner.FDesign.Indexes[row];
  return field == ifName ? &design.Name : field == ifColumns ? &design.Columns : nullptr;
}

QVariant TDesignIndexesModel::OtherData(int row, int field, int role) const {
  if (field != ifType || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return TTableDesignModel::IndexTypes.at(FOwner.FDesign.Indexes[row].Unique ? 0 : 1);
}

bool TDesignIndexesModel::SetOtherData(int row, int field, const QVariant& value, int role) {
  if (field != ifType || role != Qt::EditRole) return false;
  const bool unique = value.toString() == TTableDesignModel::IndexTypes.at(0);
  bool& current = FOwner.FDesign.Indexes[row].Unique;
  if (current == unique) return true;
  current = unique;
  emit dataChanged(index(row, field), index(row, field), {Qt::DisplayRole, Qt::EditRole});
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
    if (column.DataType.isEmpty()) column.DataType = FCreator->DefaultFieldType();
    column.DetectedType = column.DataType;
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
    column.DataType = fields.ValueFromIndex(i);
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
    column.DataType = info.FieldTypes.Value(field);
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
  column.DataType = FCreator ? FCreator->DefaultFieldType() : QString();
  column.DetectedType = column.DataType;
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
  for (TColumnDesign& column : FDesign.Columns) column.DataType = type.isEmpty() ? column.DetectedType : type;
  emit FColumns->dataChanged(FColumns->index(0, cfType), FColumns->index(int(FDesign.Columns.size()) - 1, cfType),
                             {Qt::DisplayRole, Qt::EditRole});
}

TDesignFault TTableDesignModel::Check() const { return FCreator->CheckDesign(FDesign); }
