#pragma once

#include "viewers/UDBViewForm.h"

#include <QMetaObject>

class QLabel;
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

  // Plain text lines longer than the limit are shown in pieces of this many
  // characters. The text control lays out a paragraph whole, in time that
  // grows faster than its length when it has no space to break at: 10,000
  // characters paint in about 10 ms, 100,000 in 0.4 to 0.7 s, 400,000 in 5 s.
  static constexpr qsizetype LongLineLimit = 10000;
  static constexpr qsizetype LongLinePiece = 4096;
  // Whether the value shown has such lines (then the editor is read-only).
  bool ShowsLongLinesInPieces() const { return FLongLines; }

private:
  void ShowField();
  void EditorModified(bool modified);

  QTextEdit* FEditor;
  QLabel* lblLongLines;
  // The value has a line over LongLineLimit: shown broken and read-only.
  bool FLongLines = false;
  // While the viewer itself fills the control, changes are not the user's.
  bool FLoading = false;
  QMetaObject::Connection FDataChanged;
};
