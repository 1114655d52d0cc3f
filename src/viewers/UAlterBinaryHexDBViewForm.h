#pragma once

#include "viewers/UAlterBlobHexDBViewForm.h"

// "Hex" for bytes columns (binary, varbinary): the value as a read-only hex
// dump. An empty value and NULL are one thing here: a NULL field shows an
// empty dump and saves an empty file, and an empty file loads as NULL.
class TAlterBinaryHexDBViewForm : public TAlterBlobHexDBViewForm {
  Q_OBJECT
public:
  explicit TAlterBinaryHexDBViewForm(QWidget* parent = nullptr);
  ~TAlterBinaryHexDBViewForm() override;

  using TDBViewForm::LoadFieldFromFile;
  using TDBViewForm::SaveFieldToFile;
  void SaveFieldToFile(const QString& fileName) override;
  void LoadFieldFromFile(const QString& fileName) override;

protected:
  void ShowField() override;
};
