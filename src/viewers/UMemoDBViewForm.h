#pragma once

#include "base/UBackgroundJob.h"
#include "viewers/UDBViewForm.h"
#include "viewers/UFontText.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QLabel;
class QsciScintilla;
class TLoadingPanel;

// What a search looks for besides the text.
struct TTextSearch {
  bool MatchCase = false;
  bool WholeWord = false;
  bool Down = true;
};

// The find dialog and the replace dialog of the text viewer: modeless, as
// the user keeps typing between two finds. Find shows the direction; Replace
// shows the replacement and its two buttons.
class TTextSearchDialog : public QDialog {
  Q_OBJECT
public:
  enum class TMode { Find, Replace };
  TTextSearchDialog(TMode mode, QWidget* parent = nullptr);

  TMode Mode() const { return FMode; }
  QString FindText() const;
  QString ReplaceText() const;
  TTextSearch Options() const;

  QLineEdit* edtFind = nullptr;
  QLineEdit* edtReplace = nullptr;
  QCheckBox* chkMatchCase = nullptr;
  QCheckBox* chkWholeWord = nullptr;
  QRadioButton* rbUp = nullptr;
  QRadioButton* rbDown = nullptr;
  QPushButton* btnFindNext = nullptr;
  QPushButton* btnReplace = nullptr;
  QPushButton* btnReplaceAll = nullptr;

signals:
  void FindNextClicked();
  void ReplaceClicked();
  void ReplaceAllClicked();

private:
  TMode FMode;
};

// "Text": the field in its text form (8-bit values by the text rule, wide
// text as UTF-16) in a plain text editor.
//
// The editor is QScintilla rather than QPlainTextEdit: it keeps every line
// end as it is (CR, LF and CR LF mixed in one value), so editing one word
// writes back all other bytes unchanged, and it copes with values of many
// megabytes. The field is written only when the text was changed: an
// unedited value is never re-encoded.
//
// Typing puts the row into the edit state; CommitEdit writes the text into
// the field. The font comes from the "font" value of the settings store.
class TMemoDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TMemoDBViewForm(QWidget* parent = nullptr);
  ~TMemoDBViewForm() override;

  QString Caption() const override { return QStringLiteral("Text"); }
  QString GetFileFilter() const override;
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  using TDBViewForm::LoadFieldFromFile;
  using TDBViewForm::SaveFieldToFile;
  // The lines of the field's text, each ended by CR LF: an 8-bit value in
  // the form it was read in (so loading the file back gives the same bytes),
  // wide text in UTF-8.
  void SaveFieldToFile(const QString& fileName) override;
  // The file's lines read by the text rule, each ended by CR LF, stored in
  // the form of the field's value (asking when that form cannot hold them).
  void LoadFieldFromFile(const QString& fileName) override;
  bool CommitEdit() override;
  void ChooseFont() override;

  // Searches in the editor from the cursor and selects what it finds.
  bool FindText(const QString& text, const TTextSearch& options);
  // Repeats the last FindText; false when there was none or nothing more.
  bool FindNext();
  // Replaces the selection when it is the text, then selects the next one;
  // with all, every occurrence from the start. Returns how many were replaced.
  int ReplaceText(const QString& text, const QString& replacement, const TTextSearch& options, bool all);

  QsciScintilla* Editor() const { return memText; }
  // The editor's whole text, NUL characters included.
  QString Text() const;
  const TFontText& Font() const { return FFontText; }
  TTextSearchDialog* FindDialog() const { return FFindDialog; }
  TTextSearchDialog* ReplaceDialog() const { return FReplaceDialog; }

  // Lines as the text file routines see them: a line ends at CR LF, CR or
  // LF, and a final line break starts no empty line.
  static QStringList SplitLines(const QString& text);

  static QString FontKey() { return QStringLiteral("Software\\vellmark\\Corvalen"); }

  // Lines longer than the limit are shown in pieces of this many characters.
  // The editor lays out every character of each line it paints: a screen of
  // pieces of 4,096 took 80 ms to paint, of 1,024 a quarter of that.
  static constexpr qsizetype LongLineLimit = 100000;
  static constexpr qsizetype LongLinePiece = 1024;
  // The text with a line break after every piece characters of each line
  // that is longer than limit (never inside a surrogate pair); a null
  // string when no line is that long.
  static QString BreakLongLines(const QString& text, qsizetype limit, qsizetype piece);
  // The note shown above a value whose lines are shown in pieces.
  static QString LongLinesNote(qsizetype limit, qsizetype piece);
  // Whether the value shown has such lines (then the editor is read-only).
  bool ShowsLongLinesInPieces() const { return FLongLines; }

  // A value of more bytes than this is read (decoded, its long lines
  // broken, the editor's document made of it) on a thread of its own while
  // the tab shows "Loading…"; the window then only swaps the document in.
  // 16 MB on one line held the window for 0.3 s when done on its thread.
  // Smaller values show at once.
  static constexpr qsizetype LoadBesideSize = 1024 * 1024;
  // Past this the tab gives up with the message; the work is linear, so
  // only values of hundreds of megabytes on a busy machine come near it.
  static constexpr int LoadBudgetMs = 10000;
  // Whether a value is still being read into the editor.
  bool IsLoading() const;

private:
  void ShowText(const QString& text);
  void FinishShowing();
  void CancelLoading();
  void ShowField();
  void ApplyFont();
  void memTextChanged();
  void actFindExecute();
  void actFindNextExecute();
  void actReplaceExecute();

  QsciScintilla* memText = nullptr;
  QLabel* lblLongLines = nullptr;
  TLoadingPanel* FLoadingPanel = nullptr;
  // Counts loads: a result of an earlier one that comes late is dropped.
  TBackgroundJob FLoader{nullptr, TJobEnd::Detach};
  // The value has a line over LongLineLimit: shown broken and read-only.
  bool FLongLines = false;
  TFontText FFontText;
  bool FShowing = false;
  QMetaObject::Connection FDataChanged;
  QString FLastFind;
  TTextSearch FLastOptions;
  bool FHasLastFind = false;
  TTextSearchDialog* FFindDialog = nullptr;
  TTextSearchDialog* FReplaceDialog = nullptr;
};
