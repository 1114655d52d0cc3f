#include "viewers/UXmlDBViewForm.h"

#include "viewers/UDBXmlEdit.h"

#include <QVBoxLayout>

TXmlDBViewForm::TXmlDBViewForm(QWidget* parent) : TDBViewForm(parent) {
  setObjectName(QStringLiteral("XmlDBViewForm"));
  FXmlEdit = new TDBXmlEdit(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FXmlEdit);
}

TXmlDBViewForm::~TXmlDBViewForm() = default;

QString TXmlDBViewForm::GetFileFilter() const { return QStringLiteral("Xml file (*.xml)|*.xml"); }

void TXmlDBViewForm::LoadField(TFieldDataLink* link) {
  TDBViewForm::LoadField(link);
  FXmlEdit->SetDataLink(link);
}

void TXmlDBViewForm::ClearView() { FXmlEdit->SetDataLink(nullptr); }

void TXmlDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TDBViewForm::LoadFieldFromFile(fileName);
  // The tree must show the loaded file: a later change in it is a change to
  // that file's document, not to the one shown before.
  FXmlEdit->LoadFromField();
}
