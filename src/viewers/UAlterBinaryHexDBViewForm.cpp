/*
 * Shows a bytes field in the inherited hex view and moves it to and from files. NULL and empty
 * count as one value: a NULL field clears the dump and saves an empty file, and an empty file sets
 * the field to NULL instead of storing zero bytes.
 */
#include "viewers/UAlterBinaryHexDBViewForm.h"

#include "base/UException.h"
#include "viewers/UHexView.h"

TAlterBinaryHexDBViewForm::TAlterBinaryHexDBViewForm(QWidget* parent) : TAlterBlobHexDBViewForm(parent) {}

TAlterBinaryHexDBViewForm::~TAlterBinaryHexDBViewForm() = default;

void TAlterBinaryHexDBViewForm::ShowField() {
  TFieldDataLink* link = DataLink();
  if (!link || link->IsNull()) {
    HexView()->Clear();
    return;
  }
  HexView()->SetData(link->Bytes());
}

void TAlterBinaryHexDBViewForm::SaveFieldToFile(const QString& fileName) {
  TFieldDataLink* link = DataLink();
  if (!link) return;
  WriteWholeFile(fileName, link->IsNull() ? QByteArray("") : link->Bytes());
  ShowSaved(fileName);
}

void TAlterBinaryHexDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TFieldDataLink* link = DataLink();
  if (!link) return;
  // Edit must succeed before the view is cleared, so a read-only field stays shown and unchanged
  // when this throws.
  if (!link->Edit()) throw Exception(QStringLiteral("Cannot modify a read-only field: %1").arg(link->FieldName()));
  HexView()->Clear();
  const QByteArray bytes = ReadWholeFile(fileName);
  if (bytes.isEmpty())
    link->SetNull();
  else
    link->SetBytes(bytes);
  HexView()->SetFile(fileName);
}
