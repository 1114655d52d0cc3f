#pragma once

#include "viewers/UDBViewForm.h"

class QsciScintilla;

// The field as JSON source with highlighting, read-only. Each byte of the
// value shows as one Windows-1252 character, as the column's 8-bit text
// form reads: a UTF-8 document shows its multi-byte characters as the
// single bytes they are stored as.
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
