#pragma once

#include "viewers/UFieldEditor.h"

// The field editor of bytes columns.
class TBinaryEditor : public TFieldEditor {
  Q_OBJECT
public:
  explicit TBinaryEditor(QWidget* owner = nullptr);

protected:
  void CreateEditForm() override;
  void CreateSelector() override;
};
