/*
 * Turns a field's stored bytes into text and back, and implements the in-memory data set whose
 * single column these links read. Wide kinds always use UTF-16LE; every other kind uses the form
 * the text rule reads from the bytes. The memory link keeps committed values in FRows and, while
 * editing, a separate FEditValue that Bytes returns instead. Post copies FEditValue into the
 * current row, Cancel drops it and RevertField reloads it from the row. Prior, Next and MoveTo
 * each post a pending edit before moving, so stepping keeps typed changes.
 */
#include "db/UFieldDataLink.h"

#include "base/UCodePage.h"

bool TFieldDataLink::IsWideType(TFieldType type) {
  return type == TFieldType::ftWideMemo || type == TFieldType::ftWideString;
}

QString TFieldDataLink::AsText() const {
  if (IsNull()) return QString();
  const QByteArray bytes = Bytes();
  if (IsWideType(FieldType())) return WideBytesToText(bytes);
  return DecodeText(bytes).Text;
}

TTextForm TFieldDataLink::TextForm() const {
  if (IsWideType(FieldType())) return TTextForm::Utf16LE;
  // A non-wide value's form is read from its own bytes, so SetText without a form writes back in
  // the form the value came in.
  return TextFormOf(Bytes());
}

QString TFieldDataLink::UnfitCharacters(const QString& text) const {
  if (IsWideType(FieldType())) return QString();
  return ::UnfitCharacters(text, TextForm());
}

QByteArray TFieldDataLink::AsSingleByte() const {
  if (IsNull()) return QByteArray();
  if (IsWideType(FieldType())) return UnicodeToCp1252(AsText());
  return Bytes();
}

bool TFieldDataLink::SetText(const QString& text) { return SetText(text, TextForm()); }

bool TFieldDataLink::SetText(const QString& text, TTextForm form) {
  QByteArray bytes = IsWideType(FieldType()) ? TextToWideBytes(text) : EncodeText(text, form);
  // Only SetNull stores NULL, so a null array from an encoder for empty text becomes a zero-length
  // value.
  if (bytes.isNull()) bytes = QByteArray("");  // an empty text is not NULL
  return SetBytes(bytes);
}

TMemoryFieldDataLink::TMemoryFieldDataLink(QString fieldName, TFieldType type, QList<QByteArray> rows, QObject* parent)
    : TFieldDataLink(parent), FName(std::move(fieldName)), FType(type), FRows(std::move(rows)) {}

bool TMemoryFieldDataLink::IsNull() const { return Bytes().isNull(); }

QByteArray TMemoryFieldDataLink::Bytes() const {
  if (FEditing) return FEditValue;
  return FRows.isEmpty() ? QByteArray() : FRows[FRow];
}

bool TMemoryFieldDataLink::Edit() {
  if (FReadOnly || FRows.isEmpty()) return false;
  if (!FEditing) {
    FEditValue = FRows[FRow];
    FEditing = true;
    FModified = false;
    emit StateChanged();
  }
  return true;
}

bool TMemoryFieldDataLink::SetBytes(const QByteArray& bytes) {
  if (!FEditing) return false;
  // The same rule at the storage level: a null array passed here is stored as an empty value, not
  // as NULL.
  FEditValue = bytes.isNull() ? QByteArray("") : bytes;
  FModified = true;
  emit StateChanged();
  return true;
}

bool TMemoryFieldDataLink::SetNull() {
  if (!FEditing) return false;
  FEditValue = QByteArray();
  FModified = true;
  emit StateChanged();
  return true;
}

void TMemoryFieldDataLink::Prior() {
  Post();
  if (FRow == 0) {
    FBof = true;
    emit StateChanged();
    return;
  }
  // MoveTo takes a 1-based number, so FRow (0-based) names the row before: at FRow 3, MoveTo(3)
  // lands on index 2.
  MoveTo(FRow);
}

void TMemoryFieldDataLink::Next() {
  Post();
  if (FRow + 1 >= FRows.size()) {
    FEof = true;
    emit StateChanged();
    return;
  }
  // FRow + 2 is the 1-based number of the row after: at FRow 3, MoveTo(5) lands on index 4.
  MoveTo(FRow + 2);
}

void TMemoryFieldDataLink::MoveTo(int recNo) {
  if (FRows.isEmpty()) return;
  Post();
  FRow = qBound(0, recNo - 1, int(FRows.size()) - 1);
  FBof = FEof = false;
  emit DataChanged();
  emit StateChanged();
}

bool TMemoryFieldDataLink::Post() {
  if (!FEditing) return true;
  if (FModified) {
    FRows[FRow] = FEditValue;
    // Counts only posts that actually changed the row; an unmodified edit ends without writing.
    ++FPostCount;
  }
  FEditing = FModified = false;
  FEditValue = QByteArray();
  emit StateChanged();
  return true;
}

void TMemoryFieldDataLink::RevertField() {
  if (!FEditing || !FModified) return;
  // Stays in the edit state; only the typed value is replaced by the stored one.
  FEditValue = FRows[FRow];
  FModified = false;
  emit DataChanged();
  emit StateChanged();
}

void TMemoryFieldDataLink::Cancel() {
  if (!FEditing) return;
  FEditing = FModified = false;
  FEditValue = QByteArray();
  emit DataChanged();
  emit StateChanged();
}
