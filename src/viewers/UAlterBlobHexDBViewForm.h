#pragma once

#include "viewers/UDBViewForm.h"

class THexView;

// "Hex" for large objects: the field's bytes as a read-only hex dump. The
// view shares the link's value instead of copying it, so a large object is
// held once however large it is.
class TAlterBlobHexDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TAlterBlobHexDBViewForm(QWidget* parent = nullptr);
  ~TAlterBlobHexDBViewForm() override;

  QString Caption() const override { return QStringLiteral("Hex"); }
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  using TDBViewForm::LoadFieldFromFile;
  // Replaces the field by the file's bytes and shows the file itself.
  void LoadFieldFromFile(const QString& fileName) override;

  THexView* HexView() const { return FHexView; }

protected:
  // Shows the field as it now is (called again when the link's data changes).
  virtual void ShowField();

private:
  THexView* FHexView = nullptr;
  QMetaObject::Connection FDataChanged;
};
