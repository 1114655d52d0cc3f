#include "db/UQueryResultModel.h"

#include "db/UDAQuery.h"

namespace {

bool IsBytesType(TFieldType type) { return type == TFieldType::ftBytes || type == TFieldType::ftVarBytes; }

}  // namespace

TQueryResultModel::TQueryResultModel(QObject* parent) : QAbstractTableModel(parent) {}

TQueryResultModel::~TQueryResultModel() = default;

QString TQueryResultModel::DefaultLobCellText(TFieldType type) {
  return type == TFieldType::ftMemo ? QStringLiteral("5") : QStringLiteral("1");
}

void TQueryResultModel::Clear() {
  beginResetModel();
  if (FQuery) FQuery->Close();
  FQuery.reset();
  FFieldNames.clear();
  FFieldTypes.clear();
  FRows.clear();
  FFailed = false;
  endResetModel();
}

void TQueryResultModel::SetQuery(std::unique_ptr<TDAQuery> query) {
  Clear();
  beginResetModel();
  FQuery = std::move(query);
  if (FQuery) {
    for (int c = 0; c < FQuery->FieldCount(); ++c) {
      FFieldNames << FQuery->Field(c).FieldName();
      FFieldTypes << FQuery->Field(c).DataType();
    }
  }
  endResetModel();
  if (canFetchMore()) fetchMore();
}

void TQueryResultModel::SetRowSet(TDARowSet rows) {
  Clear();
  beginResetModel();
  FFieldNames = rows.FieldNames;
  FFieldTypes = rows.FieldTypes;
  FRows.reserve(rows.Rows.size());
  for (QVariantList& row : rows.Rows) {
    for (int c = 0; c < row.size() && c < FFieldTypes.size(); ++c)
      if (IsLobType(FFieldTypes[c])) {
        const QVariant& v = row[c];
        row[c] = LobCell(FFieldTypes[c], v.isNull() ? 0 : v.toByteArray().size());
      }
    FRows << std::move(row);
  }
  rows.Rows.clear();
  endResetModel();
}

QVariant TQueryResultModel::LobCell(TFieldType type, qint64 length) const {
  // An unknown length (-1) is taken for a value: only a known 0 is empty.
  const QString icon =
      length == 0 ? QStringLiteral("0") : (FLobCellText ? FLobCellText(type) : DefaultLobCellText(type));
  return icon;
}

// The driver hands the columns of a row out left to right: LOBs are only
// probed for their length and passed, never read.
QVariant TQueryResultModel::CellOfCurrentRow(int column) {
  const TFieldType type = FFieldTypes[column];
  if (IsLobType(type)) return LobCell(type, FQuery->LobLength(column));
  return FQuery->Value(column);
}

int TQueryResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int TQueryResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FFieldNames.size());
}

QVariant TQueryResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows.size() || index.column() >= FFieldTypes.size()) return {};
  const TFieldType type = FFieldTypes[index.column()];
  const QVariantList& row = FRows[index.row()];
  const QVariant value = row.value(index.column());
  if (role == FieldTypeRole) return int(type);
  if (IsLobType(type)) {
    if (role == LobIconRole) return value.toString();
    return {};
  }
  if (role == LobIconRole) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (value.isNull()) return {};
  if (IsBytesType(type) && role == Qt::DisplayRole)
    return QString(QLatin1String("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper()));
  return value;
}

QVariant TQueryResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal) return FFieldNames.value(section);
  return section + 1;
}

Qt::ItemFlags TQueryResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool TQueryResultModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && FQuery && FQuery->Active() && !FQuery->Eof() && !FFailed;
}

void TQueryResultModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  QList<QVariantList> block;
  QString error;
  try {
    FQuery->FetchBlock(FBlockSize, [&](TDAQuery&) {
      QVariantList row;
      row.reserve(FFieldTypes.size());
      for (int c = 0; c < FFieldTypes.size(); ++c) row << CellOfCurrentRow(c);
      block << std::move(row);
    });
  } catch (const EDatabaseError& e) {
    FFailed = true;
    error = e.Message();
  }
  if (!block.isEmpty()) {
    beginInsertRows(QModelIndex(), int(FRows.size()), int(FRows.size() + block.size() - 1));
    FRows.append(std::move(block));
    endInsertRows();
  }
  // A finished result frees the connection for the next statement.
  if (FQuery->Eof() || FFailed) FQuery->Close();
  if (!error.isEmpty()) emit FetchFailed(error);
}
