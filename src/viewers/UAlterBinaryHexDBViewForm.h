#pragma once

#include "viewers/UDBViewForm.h"

class THexView;

// "Hex" for bytes columns (binary, varbinary): the value as a read-only hex
// dump. An empty value and NULL are one thing here: a NULL field shows an
// empty dump and saves an empty file, and an empty file loads as NULL.
class TAlterBinaryHexDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TAlterBinaryHexDBViewForm(QWidget* parent = nullptr);
  ~TAlterBinaryHexDBViewForm() override;

  QString Caption() const override { return QStringLiteral("Hex"); }
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  using TDBViewForm::LoadFieldFromFile;
  using TDBViewForm::SaveFieldToFile;
  void SaveFieldToFile(const QString& fileName) override;
  void LoadFieldFromFile(const QString& fileName) override;

  THexView* HexView() const { return FHexView; }

private:
  void ShowField();

  THexView* FHexView = nullptr;
  QMetaObject::Connection FDataChanged;
};
