/*
 * Lays the hex view over the whole form and keeps it in step with the field link. LoadField first
 * drops the previous DataChanged connection and dump through ClearView, then connects the new link
 * and shows its bytes, so only one link drives the view at a time.
 */
#include "viewers/UAlterBlobHexDBViewForm.h"

#include "viewers/UHexView.h"

#include <QVBoxLayout>

TAlterBlobHexDBViewForm::TAlterBlobHexDBViewForm(QWidget* parent) : TDBViewForm(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FHexView = new THexView(this);
  FHexView->setObjectName(QStringLiteral("hexView"));
  layout->addWidget(FHexView);
}

TAlterBlobHexDBViewForm::~TAlterBlobHexDBViewForm() = default;

void TAlterBlobHexDBViewForm::LoadField(TFieldDataLink* link) {
  ClearView();
  TDBViewForm::LoadField(link);
  if (!link) return;
  // A cancelled edit or another row shows the field as it now is.
  FDataChanged = connect(link, &TFieldDataLink::DataChanged, this, &TAlterBlobHexDBViewForm::ShowField);
  ShowField();
}

void TAlterBlobHexDBViewForm::ShowField() {
  // Without a link the previous dump stays; only ClearView empties it.
  if (TFieldDataLink* link = DataLink()) FHexView->SetData(link->Bytes());
}

void TAlterBlobHexDBViewForm::ClearView() {
  disconnect(FDataChanged);
  FHexView->Clear();
}

void TAlterBlobHexDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TDBViewForm::LoadFieldFromFile(fileName);
  FHexView->SetFile(fileName);
}
