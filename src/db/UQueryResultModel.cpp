/*
 * Serves a query result to views, either from an open TDAQuery fetched in blocks by a background
 * job or from a script's in-memory row set. LOB columns hold only a TLobCell marker. Their values
 * are kept only for row sets and for cells set in edit. With a TRowWriter set, one row at a time
 * is in edit: FEditRow, FEditOriginal and FEditChanged track it, Post writes it through Insert or
 * Update, and CancelEdit undoes it. Clear stops any fetch before the query is closed, and each new
 * source goes through it.
 */
#include "db/UQueryResultModel.h"

#include "base/UException.h"
#include "db/UDAQuery.h"
#include "db/URowWriter.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace {

bool IsBytesType(TFieldType type) { return type == TFieldType::ftBytes || type == TFieldType::ftVarBytes; }

// ftFMTBcd and ftGuid count as text here, but ValueOfText sends them through their own checks
// instead of passing the text as typed.
bool IsTextType(TFieldType type) {
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
         type == TFieldType::ftGuid || type == TFieldType::ftUnknown || type == TFieldType::ftFMTBcd;
}

// The text an in-place editor starts from: dates in ISO order, so what the
// user types back is read the same in every locale.
QVariant EditText(const QVariant& value) {
  // Bools go through unchanged so a check-box editor gets a bool; NULL starts the editor from an
  // empty string.
  switch (value.typeId()) {
    case QMetaType::QDateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case QMetaType::QDate: return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: return value.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::Bool:
    case QMetaType::QByteArray: return value;  // bytes are not typed in place; their value stays whole
    default: return value.isNull() ? QString() : value.toString();
  }
}

}  // namespace

TQueryResultModel::TQueryResultModel(QObject* parent) : QAbstractTableModel(parent) {}

TQueryResultModel::~TQueryResultModel() { StopFetching(); }

// Clear and the destructor call this before the query is closed or freed, so no block read is
// still running on it.
void TQueryResultModel::StopFetching() {
  if (!FFetching) return;
  FFetcher.Forget();
  FFetcher.WaitIdle();
  FFetching = false;
}

void TQueryResultModel::Clear() {
  StopFetching();
  // One reset wraps all the clearing, so views and field links drop their indexes together.
  beginResetModel();
  if (FQuery) FQuery->Close();
  FQuery.reset();
  FFieldNames.clear();
  FFieldTypes.clear();
  FRows.clear();
  FFailed = false;
  FWriter.reset();
  FReadOnlyReason.clear();
  FEditRow = -1;
  FEditInserted = false;
  FEditOriginal.clear();
  FEditChanged.clear();
  FEditLobs.clear();
  FRowSetLobs.clear();
  endResetModel();
}

void TQueryResultModel::SetQuery(std::unique_ptr<TDAQuery> query) {
  // Clear already emits a reset; the second reset announces the new columns, and the first block
  // is then started at once.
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
  // The script's LOBs are in memory already and cannot be read again
  // without running the script again: they are kept for the field editors.
  bool anyLob = false;
  for (TFieldType type : FFieldTypes) anyLob = anyLob || IsLobType(type);
  // Each row is changed in place. Its LOB cells become markers, and the raw values go to `lobs`,
  // padded with nulls so that lobs[c] is column c. With LOB columns 1 and 3, lobs is [null, v1,
  // null, v3].
  for (QVariantList& row : rows.Rows) {
    QVariantList lobs;
    for (int c = 0; c < row.size() && c < FFieldTypes.size(); ++c)
      if (IsLobType(FFieldTypes[c])) {
        const QVariant v = row[c];
        row[c] = LobCell(FFieldTypes[c], v.isNull() ? 0 : v.toByteArray().size());
        while (lobs.size() < c) lobs << QVariant();
        lobs << v;
      }
    // Without LOB columns nothing is stored, so HeldLobValue finds no row and reports nothing
    // held.
    if (anyLob) FRowSetLobs << std::move(lobs);
    FRows << std::move(row);
  }
  rows.Rows.clear();
  endResetModel();
}

QVariant TQueryResultModel::LobCell(TFieldType type, qint64 length) const {
  // An unknown length (-1) is taken for a value: only a known 0 is empty.
  const TLobCell cell = length == 0 ? TLobCell::Empty : (FLobCellRule ? FLobCellRule(type) : LobCellOf(type));
  return QVariant::fromValue(cell);
}

// The driver hands the columns of a row out left to right: LOBs are only
// probed for their length and passed, never read.
QVariant TQueryResultModel::CellOfCurrentRow(int column) {
  const TFieldType type = FFieldTypes[column];
  // For a LOB, only LobLength is asked for, so an open query never reads a LOB's bytes while rows
  // are fetched.
  if (IsLobType(type)) return LobCell(type, FQuery->LobLength(column));
  return FQuery->Value(column);
}

int TQueryResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int TQueryResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FFieldNames.size());
}

QVariant TQueryResultModel::data(const QModelIndex& index, int role) const {
  // Out-of-range indexes answer nothing for every role.
  if (!index.isValid() || index.row() >= FRows.size() || index.column() >= FFieldTypes.size()) return {};
  const TFieldType type = FFieldTypes[index.column()];
  const QVariantList& row = FRows[index.row()];
  const QVariant value = row.value(index.column());
  if (role == FieldTypeRole) return int(type);
  if (IsLobType(type)) {
    // LOB columns answer only LobCellRole and FieldTypeRole, so the grid shows their marker and
    // never a text.
    if (role == LobCellRole) return value;
    return {};
  }
  if (role == LobCellRole) return {};
  if (role == Qt::EditRole) return EditText(value);
  if (role != Qt::DisplayRole) return {};
  if (value.isNull()) return {};
  // Bytes {0x0A, 0xFF} are shown as "0x0AFF"; EditRole still gets the whole array.
  if (IsBytesType(type) && role == Qt::DisplayRole)
    return QString(QLatin1String("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper()));
  return value;
}

QVariant TQueryResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal) return FFieldNames.value(section);
  // The row indicator marks the row in edit: "*" a new row, "n *" a changed one.
  if (section == FEditRow) return FEditInserted ? QStringLiteral("*") : QStringLiteral("%1 *").arg(section + 1);
  return section + 1;
}

Qt::ItemFlags TQueryResultModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (IsColumnWritable(index.column())) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TQueryResultModel::IsColumnWritable(int column) const {
  if (!FWriter || column < 0 || column >= FFieldTypes.size()) return false;
  const TFieldType type = FFieldTypes[column];
  if (IsLobType(type) || IsBytesType(type)) return false;
  // A column is writable only if the writer's ColumnMap gives it a non-empty target; LOB and bytes
  // cells are set through SetCellValue instead.
  return !FWriter->Target().ColumnMap.value(column).isEmpty();
}

void TQueryResultModel::SetRowWriter(std::unique_ptr<TRowWriter> writer) {
  FWriter = std::move(writer);
  if (FWriter) FReadOnlyReason.clear();
  // All cells are announced as changed so the views repaint under the new editable flags.
  if (!FRows.isEmpty()) emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, int(FFieldTypes.size()) - 1));
}

// ok is false only for text that does not parse. A blank cell of a non-text column gives NULL with
// ok true. Numbers try the C form first, then the current locale, so "3,5" becomes 3.5 under a
// comma-decimal locale. Date-times try the listed formats in order, then ISO with a "T".
QVariant TQueryResultModel::ValueOfText(int column, const QVariant& value, bool* ok) const {
  using enum TFieldType;
  *ok = true;
  const TFieldType type = FFieldTypes[column];
  if (value.typeId() == QMetaType::Bool) return value;
  const QString text = value.toString();
  // String columns keep the text exactly, spaces included; an emptied string cell is an empty
  // string, not NULL.
  if (IsTextType(type) && type != ftFMTBcd && type != ftGuid) return text;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QVariant();  // an emptied cell of a number or date is NULL
  switch (type) {
    case ftBoolean:
      if (trimmed == QLatin1String("1") || trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
      if (trimmed == QLatin1String("0") || trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
      break;
    case ftByte:
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
      const qint64 v = trimmed.toLongLong(ok);
      if (*ok) return v;
      const qint64 local = QLocale().toLongLong(trimmed, ok);
      if (*ok) return local;
      break;
    }
    case ftSingle:
    case ftFloat:
    case ftCurrency: {
      const double v = trimmed.toDouble(ok);
      if (*ok) return v;
      const double local = QLocale().toDouble(trimmed, ok);
      if (*ok) return local;
      break;
    }
    case ftFMTBcd: {
      trimmed.toDouble(ok);
      if (*ok) return trimmed;  // kept as text: every digit reaches the server
      break;
    }
    case ftDate: {
      const QDate d = QDate::fromString(trimmed, Qt::ISODate);
      if (d.isValid()) return d;
      break;
    }
    case ftTime: {
      const QTime t = QTime::fromString(trimmed, Qt::ISODateWithMs);
      if (t.isValid()) return t;
      break;
    }
    case ftDateTime: {
      for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                    QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime dt = QDateTime::fromString(trimmed, format);
        if (dt.isValid()) return dt;
      }
      const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
      if (iso.isValid()) return iso;
      break;
    }
    // Other types, ftGuid among them, keep the trimmed text as typed.
    default: return trimmed;
  }
  *ok = false;
  return {};
}

bool TQueryResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= FRows.size()) return false;
  const int row = index.row();
  const int column = index.column();
  if (!IsColumnWritable(column)) return false;
  // One row in edit: the previous one is written before another is touched.
  if (FEditRow >= 0 && FEditRow != row && !Post()) return false;
  bool ok = false;
  const QVariant typed = ValueOfText(column, value, &ok);
  if (!ok) {
    emit EditRefused(QStringLiteral("\"%1\" is not a valid value for %2 (%3)")
                         .arg(value.toString(), FFieldNames[column], FieldTypeName(FFieldTypes[column])));
    return false;
  }
  QVariantList& cells = FRows[row];
  const QVariant& current = cells[column];
  // An unchanged value starts no edit. In a new row even an equal value counts, e.g. NULL typed
  // over NULL, so the column goes to Insert. The null test keeps NULL and an empty text apart.
  if (current.isNull() == typed.isNull() && current == typed && !(FEditRow == row && FEditInserted)) return true;
  // The first change on a row keeps the row as read, for Update's key and for CancelEdit and
  // RevertCell.
  if (FEditRow != row) {
    FEditRow = row;
    FEditInserted = false;
    FEditOriginal = cells;
    FEditChanged.clear();
  }
  cells[column] = typed;
  // FEditChanged lists each column once, in the order the columns were first changed.
  if (!FEditChanged.contains(column)) FEditChanged << column;
  emit dataChanged(index, index);
  emit headerDataChanged(Qt::Vertical, row, row);
  emit EditStateChanged();
  return true;
}

// FRows is left alone here: the caller has already written or restored the cells.
void TQueryResultModel::EndEdit() {
  const int row = FEditRow;
  FEditRow = -1;
  FEditInserted = false;
  FEditOriginal.clear();
  FEditChanged.clear();
  FEditLobs.clear();
  if (row >= 0 && row < FRows.size()) emit headerDataChanged(Qt::Vertical, row, row);
  emit EditStateChanged();
}

bool TQueryResultModel::Post() {
  if (FEditRow < 0) return true;
  if (!FWriter) return false;
  QVariantList& cells = FRows[FEditRow];
  // LOB cells hold what they show; the writer takes the values set in edit.
  QVariantList values = cells;
  for (auto it = FEditLobs.cbegin(); it != FEditLobs.cend(); ++it)
    if (it.key() < values.size()) values[it.key()] = it.value().isNull() ? QVariant() : QVariant(it.value());
  try {
    if (FEditInserted) {
      const QVariant identity = FWriter->Insert(values, FEditChanged);
      const TUpdateTarget& target = FWriter->Target();
      // The returned identity goes back into the row only when the key is one result column. With
      // KeyResultColumns {0} and identity 42, cells[0] becomes 42.
      if (!identity.isNull() && target.KeyResultColumns.size() == 1) {
        const int key = target.KeyResultColumns.constFirst();
        cells[key] = identity;
        emit dataChanged(index(FEditRow, key), index(FEditRow, key));
      }
    } else {
      // The row as read locates the server row; `values` carries the new cells.
      FWriter->Update(FEditOriginal, values, FEditChanged);
    }
  } catch (const std::exception& e) {
    emit WriteFailed(ErrorMessage(e));
    // On failure the row stays in edit with what was typed, to be fixed or cancelled.
    return false;
  }
  EndEdit();
  return true;
}

bool TQueryResultModel::BeginEdit(int row) {
  if (!FWriter || row < 0 || row >= FRows.size()) return false;
  if (FEditRow == row) return true;
  if (FEditRow >= 0 && !Post()) return false;
  FEditRow = row;
  FEditInserted = false;
  FEditOriginal = FRows[row];
  FEditChanged.clear();
  FEditLobs.clear();
  emit headerDataChanged(Qt::Vertical, row, row);
  emit EditStateChanged();
  return true;
}

// The value is stored as given, without ValueOfText. Unlike setData, LOB and bytes columns are
// accepted here when mapped.
bool TQueryResultModel::SetCellValue(int row, int column, const QVariant& value) {
  if (!FWriter || row < 0 || row >= FRows.size() || column < 0 || column >= FFieldTypes.size()) return false;
  if (FWriter->Target().ColumnMap.value(column).isEmpty()) return false;
  if (!BeginEdit(row)) return false;
  const TFieldType type = FFieldTypes[column];
  QVariantList& cells = FRows[row];
  if (IsLobType(type)) {
    const QByteArray bytes = value.isNull() ? QByteArray() : value.toByteArray();
    FEditLobs.insert(column, bytes);
    // The marker follows the new length, so empty bytes show as TLobCell::Empty.
    cells[column] = LobCell(type, bytes.size());
  } else {
    cells[column] = value;
  }
  if (!FEditChanged.contains(column)) FEditChanged << column;
  emit dataChanged(index(row, column), index(row, column));
  emit headerDataChanged(Qt::Vertical, row, row);
  emit EditStateChanged();
  return true;
}

void TQueryResultModel::RevertCell(int row, int column) {
  if (row < 0 || row != FEditRow || !FEditChanged.contains(column)) return;
  FEditChanged.removeAll(column);
  FEditLobs.remove(column);
  FRows[row][column] = FEditOriginal.value(column);
  emit dataChanged(index(row, column), index(row, column));
  emit EditStateChanged();
}

bool TQueryResultModel::IsCellChanged(int row, int column) const {
  return row >= 0 && row == FEditRow && FEditChanged.contains(column);
}

// An edited value of the row in edit is checked first, then the row set's. *has is false only when
// neither holds one.
QByteArray TQueryResultModel::HeldLobValue(int row, int column, bool* has) const {
  *has = true;
  if (row == FEditRow && FEditLobs.contains(column)) return FEditLobs.value(column);
  if (row >= 0 && row < FRowSetLobs.size()) {
    const QVariant v = FRowSetLobs[row].value(column);
    if (v.isNull()) return QByteArray();
    QByteArray bytes = v.toByteArray();
    if (bytes.isNull()) bytes = QByteArray("");
    return bytes;
  }
  *has = false;
  return QByteArray();
}

std::function<QByteArray()> TQueryResultModel::LobValueReader(int row, int column) {
  if (!FWriter) throw EDatabaseError(QStringLiteral("The rows of this result cannot be read again by their key"));
  if (row == FEditRow && FEditInserted) return [] { return QByteArray(); };  // not on the server yet
  // The writer pointer and a copy of the key row are captured; later typing does not change which
  // row is read, but the writer must outlive the function.
  return [writer = FWriter.get(), original = row == FEditRow ? FEditOriginal : FRows.value(row), column] {
    return writer->ReadValue(original, column);
  };
}

QByteArray TQueryResultModel::ReadLobValue(int row, int column) {
  if (!FWriter) throw EDatabaseError(QStringLiteral("The rows of this result cannot be read again by their key"));
  if (row == FEditRow && FEditInserted) return QByteArray();  // not on the server yet
  return FWriter->ReadValue(row == FEditRow ? FEditOriginal : FRows.value(row), column);
}

QVariant TQueryResultModel::CellValue(int row, int column) const {
  if (row < 0 || row >= FRows.size()) return {};
  return FRows[row].value(column);
}

// This returns true when nothing is in edit or the edit stays on the same row; otherwise the row
// in edit is posted.
bool TQueryResultModel::PostIfLeft(int row) { return FEditRow < 0 || FEditRow == row || Post(); }

void TQueryResultModel::CancelEdit() {
  if (FEditRow < 0) return;
  const int row = FEditRow;
  // A new row that was never written is removed; a changed row gets its cells as read back.
  if (FEditInserted) {
    beginRemoveRows(QModelIndex(), row, row);
    FRows.removeAt(row);
    endRemoveRows();
  } else {
    FRows[row] = FEditOriginal;
    emit dataChanged(index(row, 0), index(row, int(FFieldTypes.size()) - 1));
  }
  EndEdit();
}

bool TQueryResultModel::InsertRow(int row) {
  if (!FWriter || !Post()) return false;
  // The position is clamped: 10 with 3 rows becomes 3, an append, and -1 becomes 0. LOB cells
  // start Empty and the others NULL.
  row = qBound(0, row, int(FRows.size()));
  QVariantList cells;
  for (TFieldType type : FFieldTypes) cells << (IsLobType(type) ? QVariant::fromValue(TLobCell::Empty) : QVariant());
  beginInsertRows(QModelIndex(), row, row);
  FRows.insert(row, cells);
  endInsertRows();
  FEditRow = row;
  FEditInserted = true;
  FEditOriginal = cells;
  FEditChanged.clear();
  emit headerDataChanged(Qt::Vertical, row, row);
  emit EditStateChanged();
  return true;
}

bool TQueryResultModel::DeleteRow(int row) {
  if (!FWriter || row < 0 || row >= FRows.size()) return false;
  // A new row that was never written is only dropped from the model; nothing reaches the server.
  if (row == FEditRow && FEditInserted) {
    CancelEdit();
    return true;
  }
  if (FEditRow >= 0 && FEditRow != row && !Post()) return false;
  // The key as read identifies the row, whatever was typed since.
  const QVariantList original = row == FEditRow ? FEditOriginal : FRows[row];
  try {
    FWriter->Delete(original);
  } catch (const std::exception& e) {
    emit WriteFailed(ErrorMessage(e));
    return false;
  }
  // The edit ends before the removal, so the header signal names a row that still exists.
  if (row == FEditRow) EndEdit();
  beginRemoveRows(QModelIndex(), row, row);
  FRows.removeAt(row);
  endRemoveRows();
  return true;
}

bool TQueryResultModel::canFetchMore(const QModelIndex& parent) const {
  // This is false while a fetch runs, so a view's own fetchMore calls start no second job; it is
  // also false after a failure.
  return !parent.isValid() && FQuery && FQuery->Active() && !FQuery->Eof() && !FFailed && !FFetching;
}

// Runs on the fetch job's thread from fetchMore and on the caller's thread from FetchNow. Only
// EDatabaseError is kept as the block's error; other exceptions leave ReadBlock.
TQueryResultModel::TBlock TQueryResultModel::ReadBlock() {
  TBlock block;
  try {
    FQuery->FetchBlock(FBlockSize, [&](TDAQuery&) {
      QVariantList row;
      row.reserve(FFieldTypes.size());
      for (int c = 0; c < FFieldTypes.size(); ++c) row << CellOfCurrentRow(c);
      block.Rows << std::move(row);
    });
  } catch (const EDatabaseError& e) {
    block.Error = e.Message();
  }
  return block;
}

void TQueryResultModel::AddBlock(TBlock block) {
  // Rows read before an error are still added; FFailed stops every later fetch.
  if (!block.Error.isEmpty()) FFailed = true;
  const int added = int(block.Rows.size());
  if (added > 0) {
    beginInsertRows(QModelIndex(), int(FRows.size()), int(FRows.size()) + added - 1);
    FRows.append(std::move(block.Rows));
    endInsertRows();
  }
  // A finished result frees the connection for the next statement.
  if (FQuery && (FQuery->Eof() || FFailed)) FQuery->Close();
  if (!block.Error.isEmpty()) emit FetchFailed(block.Error);
  // BlockFetched is emitted even when no row came, e.g. at the end or after an error.
  emit BlockFetched(added);
}

void TQueryResultModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  FFetching = true;
  // The block is shared so that the job's read and its completion callback fill and take the same
  // block.
  auto block = std::make_shared<TBlock>();
  FFetcher.Start(
      [this, block](const TJobContext& context) {
        const auto cancel = context.OnCancel([query = FQuery.get()] { query->Cancel(); });
        *block = ReadBlock();
      },
      [this, block](const TJobOutcome& outcome) {
        // FFetching is cleared before AddBlock, so canFetchMore can allow the next block.
        FFetching = false;
        if (!outcome.Ok()) block->Error = outcome.Error;
        AddBlock(std::move(*block));
      });
}

void TQueryResultModel::CancelFetch() {
  if (FFetching) FFetcher.Cancel();
}

void TQueryResultModel::WaitForFetch() {
  if (FFetching) FFetcher.Wait();
}

bool TQueryResultModel::FetchNow() {
  // A running fetch is waited for, and no further block is read: true means rows may have come.
  if (FFetching) {
    // The block being read comes first, in its place.
    WaitForFetch();
    return true;
  }
  if (!canFetchMore()) return false;
  AddBlock(ReadBlock());
  return true;
}
