#pragma once

#include "viewers/UDBViewForm.h"

class TDBXmlEdit;

// The field as an XML document: a tree of its nodes that can be edited, each
// change written back into the field (TDBXmlEdit).
class TXmlDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TXmlDBViewForm(QWidget* parent = nullptr);
  ~TXmlDBViewForm() override;

  QString Caption() const override { return QStringLiteral("Xml"); }
  QString GetFileFilter() const override;
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  using TDBViewForm::LoadFieldFromFile;
  void LoadFieldFromFile(const QString& fileName) override;

  TDBXmlEdit* XmlEdit() const { return FXmlEdit; }

private:
  TDBXmlEdit* FXmlEdit = nullptr;
};
