#pragma once

#include "base/UBackgroundJob.h"
#include "viewers/UDBViewForm.h"

#include <QMetaObject>

#include <memory>

class QLabel;
class QTextDocument;
class QTextEdit;
class TLoadingPanel;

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
  // A piece of rich text with a format change at every character takes the
  // layout about 8 microseconds a character (4,096: 30 ms): pieces of 1,024.
  static constexpr qsizetype LongLineLimit = 10000;
  static constexpr qsizetype LongLinePiece = 1024;
  // Whether the value shown has such lines (then the editor is read-only).
  // Paragraphs of rich text longer than the limit are cut into pieces the
  // same way, after they were read.
  bool ShowsLongLinesInPieces() const { return FLongLines; }
  // Cuts the document's paragraphs longer than limit into paragraphs of
  // piece characters (never inside a surrogate pair); true when it cut any.
  static bool BreakLongBlocks(QTextDocument* document, qsizetype limit, qsizetype piece);

  // Rich text of more bytes than this is read into a document of its own on
  // a worker thread while the tab shows "Loading…"; the window's thread then
  // only lays out the finished document, in pieces. Smaller values show at
  // once (the reader takes about a microsecond a group).
  static constexpr qsizetype ReadBesideSize = 64 * 1024;
  // Past this the tab gives up with the message.
  static constexpr int LoadBudgetMs = 10000;
  static constexpr int StepMs = 10;
  bool IsLoading() const;

private:
  void ShowField();
  // Shows a document read beside the window: it is copied into the
  // editor's document in steps of whole paragraphs, one per turn of the
  // event loop, each sized to take about StepMs of the window's time with
  // its layout (a paragraph with a format change at every character costs
  // the layout a few microseconds a character; paragraphs are at most
  // LongLineLimit long).
  void TakeDocument(QTextDocument* document, bool longLines);
  void CopyNextStep();
  void FinishShowing(TFieldDataLink* link);
  void EditorModified(bool modified);

  QTextEdit* FEditor;
  QLabel* lblLongLines;
  TLoadingPanel* FLoadingPanel;
  // Counts loads: a document read for an earlier one is dropped.
  quint64 FLoadGeneration = 0;  // a copy in steps (the timer) of an older value stops
  TBackgroundJob FLoader{nullptr, TJobEnd::Detach};
  // The document read beside the window while it is copied, how much of it
  // the editor has, and the characters of the next step.
  std::unique_ptr<QTextDocument> FSource;
  int FSourceAt = 0;
  int FStep = 0;
  // The value has a line over LongLineLimit: shown broken and read-only.
  bool FLongLines = false;
  // While the viewer itself fills the control, changes are not the user's.
  bool FLoading = false;
  QMetaObject::Connection FDataChanged;
};
