#pragma once

#include "viewers/UDBViewForm.h"

#include <QMetaObject>

class QTextEdit;

// The field as formatted text. A value in rich text (RTF) shows with its
// formatting, anything else as plain text read by the text rule. The field
// is edited in place: typing puts the row into the edit state, and the
// content is written back as rich text when the edit is committed. A field
// nobody typed into is never written, so a value this viewer cannot
// represent exactly stays as it was.
class TSimpleRichDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TSimpleRichDBViewForm(QWidget* parent = nullptr);
  ~TSimpleRichDBViewForm() override;

  QString Caption() const override;
  QString GetFileFilter() const override;
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  bool CommitEdit() override;

  QTextEdit* Editor() const { return FEditor; }

private:
  void ShowField();
  void EditorModified(bool modified);

  QTextEdit* FEditor;
  // While the viewer itself fills the control, changes are not the user's.
  bool FLoading = false;
  QMetaObject::Connection FDataChanged;
};
