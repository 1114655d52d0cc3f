#include "viewers/UAlterBinaryHexDBViewForm.h"

#include "base/UException.h"
#include "base/URttiUtil.h"
#include "viewers/UHexView.h"

#include <QVBoxLayout>

CORVALEN_REGISTER_COMPONENT(UAlterBinaryHexDBViewForm, TAlterBinaryHexDBViewForm, TDBViewForm);

TAlterBinaryHexDBViewForm::TAlterBinaryHexDBViewForm(QWidget* parent) : TDBViewForm(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FHexView = new THexView(this);
  FHexView->setObjectName(QStringLiteral("hexView"));
  layout->addWidget(FHexView);
}

TAlterBinaryHexDBViewForm::~TAlterBinaryHexDBViewForm() = default;

void TAlterBinaryHexDBViewForm::LoadField(TFieldDataLink* link) {
  ClearView();
  TDBViewForm::LoadField(link);
  if (!link) return;
  FDataChanged = connect(link, &TFieldDataLink::DataChanged, this, &TAlterBinaryHexDBViewForm::ShowField);
  ShowField();
}

void TAlterBinaryHexDBViewForm::ShowField() {
  TFieldDataLink* link = DataLink();
  if (!link || link->IsNull()) {
    FHexView->Clear();
    return;
  }
  FHexView->SetData(link->Bytes());
}

void TAlterBinaryHexDBViewForm::ClearView() {
  disconnect(FDataChanged);
  FHexView->Clear();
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
  if (!link->Edit()) throw Exception(QStringLiteral("Cannot modify a read-only field: %1").arg(link->FieldName()));
  FHexView->Clear();
  const QByteArray bytes = ReadWholeFile(fileName);
  if (bytes.isEmpty())
    link->SetNull();
  else
    link->SetBytes(bytes);
  FHexView->SetFile(fileName);
}
