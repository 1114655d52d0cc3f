/*
 * Holds one table design and shows it through two row models, one for columns and one for indexes,
 * which read and write the owner's design directly. Fill and Load replace the rows through
 * SetProposedColumns, which has the creator clean and number the names; the creator must therefore
 * be set first. Edits arrive through setData and are refused in read-only mode. Structural changes
 * go through the owner so that the matching begin/end reset, insert or remove notifications
 * surround each change.
 */
#include "db/UTableDesignModel.h"

#include "db/UTableCreator.h"

// The position matters: entry 0 means unique, and both data and SetIndexType map the Unique flag
// through it.
const QStringList TTableDesignModel::IndexTypes = {QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")};

namespace {

const QStringList ColumnCaptions = {"Field Name", "Data Type",   "Default ",
                                    "Not Null",   "Primary Key", "Auto Increament"};
const QStringList IndexCaptions = {"Index Name", "Columns", "Index Type"};

}  // namespace

// The owner is the QObject parent of each row model, so the models are deleted with the owner; the
// destructor therefore needs no code.
TDesignRowsModel::TDesignRowsModel(TTableDesignModel& owner, TRows rows)
    : QAbstractTableModel(&owner), FOwner(owner), FRows(rows) {}

int TDesignRowsModel::rowCount(const QModelIndex& parent) const {
  // The rows are flat, so no row has children.
  if (parent.isValid()) return 0;
  return int(FRows == TRows::Columns ? FOwner.FDesign.Columns.size() : FOwner.FDesign.Indexes.size());
}

int TDesignRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int((FRows == TRows::Columns ? ColumnCaptions : IndexCaptions).size());
}

QVariant TDesignRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  return (FRows == TRows::Columns ? ColumnCaptions : IndexCaptions).value(section);
}

QString* TDesignRowsModel::TextOf(int row, int field) const {
  if (FRows == TRows::Indexes) {
    TIndexDesign& index = FOwner.FDesign.Indexes[row];
    return field == ifName ? &index.Name : field == ifColumns ? &index.Columns : nullptr;
  }
  TColumnDesign& column = FOwner.FDesign.Columns[row];
  return field == cfName      ? &column.Name
         : field == cfType    ? &column.DataType
         : field == cfDefault ? &column.DefaultValue
                              : nullptr;
}

bool* TDesignRowsModel::FlagOf(int row, int field) const {
  if (FRows == TRows::Indexes) return nullptr;
  TColumnDesign& column = FOwner.FDesign.Columns[row];
  return field == cfNotNull         ? &column.NotNull
         : field == cfPrimaryKey    ? &column.PrimaryKey
         : field == cfAutoIncrement ? &column.AutoIncrement
                                    : nullptr;
}

QVariant TDesignRowsModel::data(const QModelIndex& index, int role) const {
  // An index can outlive its row after a removal, so the row is checked against the current count
  // before TextOf or FlagOf touches the list.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  const int field = index.column();
  // Flag fields answer only CheckStateRole, so a view draws a check box there and no text.
  if (const bool* flag = FlagOf(row, field))
    return role == Qt::CheckStateRole ? QVariant(*flag ? Qt::Checked : Qt::Unchecked) : QVariant();
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (const QString* text = TextOf(row, field)) return *text;
  if (FRows == TRows::Indexes && field == ifType)
    return TTableDesignModel::IndexTypes.at(FOwner.FDesign.Indexes[row].Unique ? 0 : 1);
  return {};
}

bool TDesignRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || FOwner.FReadOnly) return false;
  const int row = index.row();
  const int field = index.column();
  // A view sends Qt::Checked (2) or Qt::Unchecked (0) as an int.
  if (FlagOf(row, field)) return role == Qt::CheckStateRole && SetFlag(row, field, value.toInt() == Qt::Checked);
  if (role != Qt::EditRole) return false;
  if (FRows == TRows::Indexes && field == ifType) return SetIndexType(row, value.toString());
  QString* text = TextOf(row, field);
  if (!text) return false;
  // An editor that hands back what it was given changes nothing (no echo).
  if (*text == value.toString()) return true;
  *text = value.toString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

bool TDesignRowsModel::SetFlag(int row, int field, bool on) {
  bool* flag = FlagOf(row, field);
  if (*flag == on) return true;
  *flag = on;
  // Clearing Not Null also clears Primary Key and Auto Increment, so the notice spans fields 3
  // through 5, for example cfNotNull through cfAutoIncrement.
  int last = field;
  if (field == cfNotNull && !on) {
    TColumnDesign& column = FOwner.FDesign.Columns[row];
    column.PrimaryKey = false;
    column.AutoIncrement = false;
    last = cfAutoIncrement;
  }
  emit dataChanged(index(row, field), index(row, last), {Qt::CheckStateRole});
  return true;
}

bool TDesignRowsModel::SetIndexType(int row, const QString& type) {
  // Only the exact text "UNIQUE" makes the index unique; any other text, including "unique", makes
  // it non-unique.
  const bool unique = type == TTableDesignModel::IndexTypes.at(0);
  bool& current = FOwner.FDesign.Indexes[row].Unique;
  if (current == unique) return true;
  current = unique;
  emit dataChanged(index(row, ifType), index(row, ifType), {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags TDesignRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (FOwner.FReadOnly) return flags;
  // Flags become check boxes; every other field, the index type included, is edited as text.
  return flags | (FlagOf(index.row(), index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

// ------------------------------------------------------------ the design

TTableDesignModel::TTableDesignModel(QObject* parent)
    : QObject(parent), FColumns(new TDesignRowsModel(*this, TDesignRowsModel::TRows::Columns)),
      FIndexes(new TDesignRowsModel(*this, TDesignRowsModel::TRows::Indexes)) {}

TTableDesignModel::~TTableDesignModel() = default;

void TTableDesignModel::Clear() {
  // Both resets are open while both lists are cleared, and they are closed in reverse order. The
  // schema and table names are kept.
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
    // A name is compared without regard to letter case against the names already taken. For "id"
    // followed by "ID", the second is numbered by the creator, and numbered again until it is
    // free.
    QString name = FCreator->CleanFieldName(column.Name);
    while (used.contains(name, Qt::CaseInsensitive)) name = FCreator->NumberedFieldName(name);
    used << name;
    column.Name = name;
    if (column.DataType.isEmpty()) column.DataType = FCreator->DefaultFieldType();
    // SetAllTypes with an empty type goes back to this remembered type.
    column.DetectedType = column.DataType;
    named << column;
  }
  FColumns->beginResetModel();
  // Only the columns are replaced; the indexes are left to the caller.
  FDesign.Columns = named;
  FColumns->endResetModel();
}

void TTableDesignModel::Fill(const TNameValueList& fields) {
  // Clear also drops any indexes, so a filled design starts with none.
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
  // A table without columns also gets no indexes loaded.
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
    // Index columns pass through FinishName only; they are not matched against the cleaned or
    // numbered column names.
    FDesign.Indexes << TIndexDesign{name, FCreator->FinishName(info.IndexColumns.ValueFromIndex(i)),
                                    info.IndexTypes.Value(name) == IndexTypes.at(0)};
  }
  FIndexes->endResetModel();
}

int TTableDesignModel::InsertColumn(int at) {
  // For example, with 3 columns, at = -1 becomes 0 and at = 10 becomes 3, so the row is appended.
  at = qBound(0, at, int(FDesign.Columns.size()));
  TColumnDesign column;
  // Without a creator the column starts with an empty type.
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
  // Out-of-range rows are ignored, so no remove notice is sent.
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
  // Without this guard the last row of the range would be -1.
  if (FDesign.Columns.isEmpty()) return;
  for (TColumnDesign& column : FDesign.Columns) column.DataType = type.isEmpty() ? column.DetectedType : type;
  // A single notice covers the type field of every row.
  emit FColumns->dataChanged(FColumns->index(0, cfType), FColumns->index(int(FDesign.Columns.size()) - 1, cfType),
                             {Qt::DisplayRole, Qt::EditRole});
}

// The creator must be set before this call.
TDesignFault TTableDesignModel::Check() const { return FCreator->CheckDesign(FDesign); }
