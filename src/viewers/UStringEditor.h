#pragma once

#include "viewers/UFieldEditor.h"

// The field editor of text columns.
class TStringEditor : public TFieldEditor {
  Q_OBJECT
public:
  explicit TStringEditor(QWidget* owner = nullptr);

protected:
  void CreateEditForm() override;
  void CreateSelector() override;
};
