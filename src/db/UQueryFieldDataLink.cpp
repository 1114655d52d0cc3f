/*
 * Links a field editor to one column of a TQueryResultModel, on the row held by a persistent
 * index. Plain values are read from the model's cells and converted to bytes by column type. LOBs
 * come first from the model's held values, then from a per-row cache filled by a LobReader run.
 * Writes go through the model's row edit (BeginEdit, SetCellValue, Post, CancelEdit). Moving to
 * another row or a model reset empties the LOB cache.
 */
#include "db/UQueryFieldDataLink.h"

#include "base/UException.h"
#include "base/UTextRule.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/ULobStream.h"
#include "db/UQueryResultModel.h"

namespace {

// Bytes columns pass the cell's QByteArray through unchanged in both Bytes and SetBytes.
bool IsBytesType(TFieldType type) { return type == TFieldType::ftBytes || type == TFieldType::ftVarBytes; }

// An 8-bit text cell holds the text the driver read: it goes out as UTF-8,
// which holds every character, and comes back by the text rule.
QByteArray CellTextToBytes(const QString& text) { return EncodeText(text, TTextForm::Utf8); }

QString CellTextFromBytes(const QByteArray& bytes) { return DecodeText(bytes).Text; }

}  // namespace

// The index points at column 0, since only its row is used; the model's edit-state signal is
// passed on as the link's StateChanged.
TQueryFieldDataLink::TQueryFieldDataLink(TQueryResultModel* model, int column, int row, QObject* parent)
    : TFieldDataLink(parent), FModel(model), FColumn(column), FRowIndex(model->index(row, 0)) {
  connect(model, &TQueryResultModel::EditStateChanged, this, &TFieldDataLink::StateChanged);
  // A reset invalidates the persistent row, so Row() becomes -1; the cached LOB is dropped so no
  // old value outlives the reset.
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    FLobRead = false;
    FLob = QByteArray();
    emit DataChanged();
  });
}

TQueryFieldDataLink::~TQueryFieldDataLink() = default;

void TQueryFieldDataLink::SetSelectSource(TDAConnection* connection, const QString& sql) {
  FSelectConnection = connection;
  FSelectSql = sql;
}

void TQueryFieldDataLink::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  emit StateChanged();
}

QString TQueryFieldDataLink::FieldName() const { return FModel ? FModel->FieldNames().value(FColumn) : QString(); }

TFieldType TQueryFieldDataLink::FieldType() const {
  return FModel ? FModel->FieldType(FColumn) : TFieldType::ftUnknown;
}

// Every non-NULL plain value comes back from Bytes as a non-null array, so a null array means NULL
// only.
bool TQueryFieldDataLink::IsNull() const { return Bytes().isNull(); }

QByteArray TQueryFieldDataLink::Bytes() const {
  // A gone row (-1) or a row past the end reads as NULL.
  if (!FModel || Row() < 0 || Row() >= FModel->rowCount()) return QByteArray();
  const TFieldType type = FieldType();
  if (IsLobType(type)) return LobValue();
  const QVariant cell = FModel->CellValue(Row(), FColumn);
  if (cell.isNull()) return QByteArray();
  QByteArray bytes;
  if (IsBytesType(type))
    bytes = cell.toByteArray();
  else if (IsWideType(type)) {
    bytes = TextToWideBytes(cell.toString());
  } else
    bytes = CellTextToBytes(cell.toString());
  // This keeps an empty text, e.g. '', from reading as NULL: QByteArray("") is empty but not null.
  if (bytes.isNull()) bytes = QByteArray("");
  return bytes;
}

QByteArray TQueryFieldDataLink::LobValue() const {
  bool held = false;
  // A value the model holds (an edited LOB or a script's LOB) comes before the cache.
  const QByteArray value = FModel->HeldLobValue(Row(), FColumn, &held);
  if (held) return value;
  if (!FLobRead) {
    // An empty and a NULL LOB show alike (TLobCell::Empty); the value tells them apart.
    FLob = LobReader()();
    FLobRead = true;
  }
  return FLob;
}

std::function<QByteArray()> TQueryFieldDataLink::LobReader() const {
  // An empty function tells the caller that LobValue already has the answer.
  if (!FModel || Row() < 0 || Row() >= FModel->rowCount() || !IsLobType(FieldType()) || FLobRead) return {};
  bool held = false;
  FModel->HeldLobValue(Row(), FColumn, &held);
  if (held) return {};
  if (FModel->IsEditable()) return FModel->LobValueReader(Row(), FColumn);
  if (!FSelectConnection || FSelectSql.isEmpty())
    throw EDatabaseError(QStringLiteral("The value of %1 cannot be read again").arg(FieldName()));
  // Copies of the session pointer, the SQL, the row and the column are captured so that the read
  // never touches the link; the session itself must stay alive until the function runs.
  return [connection = FSelectConnection, sql = FSelectSql, row = Row(), column = FColumn] {
    return ReadBySelect(connection, sql, row, column);
  };
}

void TQueryFieldDataLink::TakeLob(const QByteArray& value) {
  FLob = value;
  FLobRead = true;
}

// Runs the select again and steps forward `row` times. For row 2 that means Next twice, landing on
// the third row. If the result now has fewer rows, the error gives the 1-based number, so row 2 is
// reported as "row 3".
QByteArray TQueryFieldDataLink::ReadBySelect(TDAConnection* connection, const QString& sql, int row, int column) {
  if (!connection->Connected()) connection->Open();
  TDAQuery query(connection);
  query.SetParamCheck(false);
  query.SetSQL(sql);
  query.Open();
  for (int r = 0; r < row && !query.Eof(); ++r) query.Next();
  if (query.Eof()) {
    query.Close();
    throw EDatabaseError(QStringLiteral("The row %1 is no longer in the result").arg(row + 1));
  }
  QByteArray value;
  if (!query.IsNull(column)) {
    TByteArrayLobSink sink;
    query.ReadLob(column, sink);
    value = sink.TakeData();
    // A non-NULL but empty LOB becomes "" so IsNull stays false.
    if (value.isNull()) value = QByteArray("");
  }
  query.Close();
  return value;
}

bool TQueryFieldDataLink::ReadOnly() const {
  if (FReadOnly || !FModel || !FModel->IsEditable()) return true;
  return false;
}

bool TQueryFieldDataLink::Editing() const { return !ReadOnly() && Row() >= 0 && FModel->EditRow() == Row(); }

bool TQueryFieldDataLink::Edit() {
  if (ReadOnly() || Row() < 0) return false;
  // BeginEdit first posts another row in edit; when that post fails, the edit does not start.
  return FModel->BeginEdit(Row()) && Editing();
}

bool TQueryFieldDataLink::SetBytes(const QByteArray& bytes) {
  if (!Editing()) return false;
  const TFieldType type = FieldType();
  // Null bytes are stored as an empty value, not as NULL; NULL is set only through SetNull.
  QByteArray value = bytes.isNull() ? QByteArray("") : bytes;
  QVariant cell;
  if (IsLobType(type) || IsBytesType(type))
    cell = value;
  else if (IsWideType(type))
    cell = WideBytesToText(value);
  else
    cell = CellTextFromBytes(value);
  return FModel->SetCellValue(Row(), FColumn, cell);
}

bool TQueryFieldDataLink::SetNull() {
  if (!Editing()) return false;
  return FModel->SetCellValue(Row(), FColumn, QVariant());
}

bool TQueryFieldDataLink::Modified() const { return FModel && FModel->IsCellChanged(Row(), FColumn); }

// RecNo is 1-based and gives 0 for an empty result.
int TQueryFieldDataLink::RecNo() const { return FModel && FModel->rowCount() > 0 ? Row() + 1 : 0; }

int TQueryFieldDataLink::RecordCount() const { return FModel ? FModel->rowCount() : 0; }

void TQueryFieldDataLink::Prior() {
  // The edit is posted before moving, so a row is never left unsaved; a failed post keeps the link
  // where it is.
  if (!FModel || !Post()) return;
  // A row that is gone has no neighbours: the window stays on nothing.
  if (Row() <= 0) {
    FBof = true;
    emit StateChanged();
    return;
  }
  MoveTo(Row() - 1);
}

void TQueryFieldDataLink::Next() {
  if (!FModel || !Post()) return;
  // At the last loaded row, more rows are fetched on this thread. With 100 rows loaded and Row()
  // 99, FetchNow runs; if the count grows, the link moves to 100, otherwise Eof is set.
  if (Row() >= 0 && Row() + 1 >= FModel->rowCount()) FModel->FetchNow();
  if (Row() < 0 || Row() + 1 >= FModel->rowCount()) {
    FEof = true;
    emit StateChanged();
    return;
  }
  MoveTo(Row() + 1);
}

void TQueryFieldDataLink::MoveTo(int row) {
  // The cache is emptied so the new row's LOB is read afresh; RowMoved is emitted first so the
  // window follows before the editor refreshes.
  FRowIndex = QPersistentModelIndex(FModel->index(row, 0));
  FBof = FEof = false;
  FLobRead = false;
  FLob = QByteArray();
  emit RowMoved(row);
  emit DataChanged();
  emit StateChanged();
}

bool TQueryFieldDataLink::Post() {
  if (!FModel || FModel->EditRow() < 0) return true;
  const bool lobChanged = IsLobType(FieldType()) && Modified();
  bool held = false;
  // The written LOB is taken before the model's Post, because its EndEdit clears the model's
  // edited LOBs.
  const QByteArray posted = lobChanged ? FModel->HeldLobValue(Row(), FColumn, &held) : QByteArray();
  if (!FModel->Post()) return false;
  // What was written is what the server holds now: no second read.
  if (lobChanged) {
    FLob = posted;
    FLobRead = true;
  }
  return true;
}

void TQueryFieldDataLink::RevertField() {
  // Only a changed cell of the row in edit can be reverted.
  if (!Editing() || !Modified()) return;
  FModel->RevertCell(Row(), FColumn);
  emit DataChanged();
}

void TQueryFieldDataLink::Cancel() {
  if (!FModel || FModel->EditRow() < 0) return;
  FModel->CancelEdit();
  emit DataChanged();
}
