#pragma once

#include "viewers/UDBViewForm.h"

class QsciScintilla;

// The field as JSON source with highlighting, read-only: the field's text
// form, by the text rule for 8-bit columns (a UTF-8 document shows its
// characters, not their bytes).
class TJsonDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TJsonDBViewForm(QWidget* parent = nullptr);
  ~TJsonDBViewForm() override;

  QString Caption() const override;
  QString GetFileFilter() const override;
  void LoadField(TFieldDataLink* link) override;

  QsciScintilla* Editor() const { return FEditor; }

private:
  QsciScintilla* FEditor;
};
