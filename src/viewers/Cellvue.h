#pragma once

#include "viewers/UFieldEditor.h"

// The field editor of large-object columns.
class TCellvue : public TFieldEditor {
  Q_OBJECT
public:
  explicit TCellvue(QWidget* owner = nullptr);

protected:
  void CreateEditForm() override;
  void CreateSelector() override;
};
