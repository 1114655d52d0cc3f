// The "Text" viewer: what it shows and writes back must be the field's own
// bytes (line ends and the 0x80-0x9F range included), it edits only what
// the user typed, and its files are lines ended by CR LF.
#include "../workspace/GuiTestSupport.h"
#include "ViewerTestFiles.h"

#include "base/URegistry.h"
#include "db/UFieldDataLink.h"
#include "viewers/UMemoDBViewForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <Qsci/qsciscintilla.h>

#include <vector>

namespace {

// Checks the memo viewer against in-memory field links. Loading and committing keep a value's
// bytes unless the user typed. Typed text goes back in the value's own text form or, after one
// question, as UTF-8, and a read-only link or a Cancel on the link is honoured. Files load and
// save as lines ended by CR LF, search and replace run through calls, actions and dialogs, and the
// chosen font round-trips through a registry value. The fixture clears the stored font before and
// after each test so no test sees another's choice.
QByteArray Utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The field's bytes in its kind's storage form, in the text form of the
// value it replaces.
QByteArray Stored(TFieldType type, const QString& text, const QByteArray& replaced = QByteArray("")) {
  // A fresh link whose one value is replaced takes the text through SetText, so the result is the
  // text in that value's form; the link is thrown away without a Post.
  TMemoryFieldDataLink link(QStringLiteral("x"), type, {replaced});
  link.Edit();
  link.SetText(text);
  return link.Bytes();
}

using guitest::TypeText;

using viewertest::ReadFile;
using viewertest::WriteFile;

struct TTextCase {
  const char* Name;
  TFieldType Type;
  QByteArray Bytes;
};

// CR LF, LF and CR alone in one value, every byte of 0x80-0x9F (the five
// holes of the code page included), a NUL, and wide text outside Latin-1.
std::vector<TTextCase> MixedTexts() {
  // The 32 bytes 0x80 to 0x9F, in order.
  QByteArray high;
  for (int b = 0x80; b <= 0x9F; ++b) high.append(char(b));
  // The memo value spells its NUL with an explicit length of 5; the wide value carries a surrogate
  // pair and U+0081 as UTF-16 units.
  return {
      {"memo", TFieldType::ftMemo, QByteArray("one\r\ntwo\nthree\rfour\r\n\r\n") + high + QByteArray("\0end\n", 5)},
      {"wide memo", TFieldType::ftWideMemo,
       Utf16(QString::fromUtf16(u"one\r\ntwo\nthree\rfour\r\n€ ‚ Ÿ Ω 日本 \U0001F600\u0081\r\n"))},
  };
}

class MemoViewer : public testing::Test {
protected:
  // The application must exist before any viewer, and an empty font value makes each viewer start
  // from the default font.
  void SetUp() override {
    guitest::App();
    WriteRegString(TMemoDBViewForm::FontKey(), QStringLiteral("font"), QString());
  }
  void TearDown() override { WriteRegString(TMemoDBViewForm::FontKey(), QStringLiteral("font"), QString()); }
  // Each call gives a new shown viewer owned by the caller, so one made inside a loop is destroyed
  // at the end of each pass.
  std::unique_ptr<TMemoDBViewForm> Create() {
    auto viewer = std::make_unique<TMemoDBViewForm>();
    viewer->resize(600, 400);
    viewer->show();
    return viewer;
  }
  // One temporary directory per test holds the files loaded and saved.
  QTemporaryDir Dir;
};

TEST_F(MemoViewer, UneditedTextIsShownAsStoredAndNeverWrittenBack) {
  for (const TTextCase& c : MixedTexts()) {
    TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {c.Bytes});
    auto viewer = Create();
    viewer->LoadField(&link);
    // Lets queued work from the load run before the text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->Text(), link.AsText()) << c.Name;
    EXPECT_FALSE(viewer->Editor()->isReadOnly()) << c.Name;
    // Committing and clearing without typing must leave the link out of edit and its bytes as they
    // were, NUL and high bytes included.
    viewer->CommitEdit();
    viewer->ClearView();
    EXPECT_FALSE(link.Editing()) << c.Name;
    EXPECT_EQ(link.Bytes(), c.Bytes) << c.Name;
  }
}

TEST_F(MemoViewer, TypingEditsTheRowAndCommitKeepsEveryOtherByte) {
  for (const TTextCase& c : MixedTexts()) {
    TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {c.Bytes});
    auto viewer = Create();
    viewer->LoadField(&link);
    // The cursor starts at the beginning of the value, so the typed text goes in front; the first
    // keystroke puts the link in edit.
    QTest::keyClicks(viewer->Editor(), QStringLiteral("Ab"));
    EXPECT_TRUE(link.Editing()) << c.Name;
    EXPECT_EQ(link.Bytes(), c.Bytes) << c.Name << ": nothing written before the commit";
    viewer->Editor()->insert(QString::fromUtf16(u"€"));  // 0x80 in the 8-bit code page
    viewer->CommitEdit();
    // Stored encodes Ab€ in the form of the original value, so the expected value is those bytes
    // followed by the untouched original; Post then moves it into the row.
    const QByteArray expected = Stored(c.Type, QString::fromUtf16(u"Ab€"), c.Bytes) + c.Bytes;
    EXPECT_EQ(link.Bytes(), expected) << c.Name;
    ASSERT_TRUE(link.Post());
    EXPECT_EQ(link.Rows()[0], expected) << c.Name;
  }
}

// 8-bit values read by the text rule and go back in the form they came in;
// characters the form holds ask nothing.
TEST_F(MemoViewer, TextReadsByTheRuleAndTypingKeepsTheValuesForm) {
  const QString greeting = QString::fromUtf8("Grüße aus Köln");
  const struct {
    const char* Name;
    TFieldType Type;
    QByteArray Bytes;
    QString Typed;
    QByteArray Stored;
  } cases[] = {
      {"UTF-8 in a blob", TFieldType::ftBlob, greeting.toUtf8(), QString::fromUtf8("日本 "),
       QString::fromUtf8("日本 Grüße aus Köln").toUtf8()},
      {"UTF-8 with mark", TFieldType::ftMemo, "\xEF\xBB\xBF" + greeting.toUtf8(), QString::fromUtf8("€"),
       "\xEF\xBB\xBF" + QString::fromUtf8("€Grüße aus Köln").toUtf8()},
      {"UTF-16 LE with mark", TFieldType::ftBlob, EncodeText(greeting, TTextForm::Utf16LE), QString::fromUtf8("日"),
       EncodeText(QString::fromUtf8("日Grüße aus Köln"), TTextForm::Utf16LE)},
      {"UTF-16 BE with mark", TFieldType::ftBlob, EncodeText(greeting, TTextForm::Utf16BE), QString::fromUtf8("日"),
       EncodeText(QString::fromUtf8("日Grüße aus Köln"), TTextForm::Utf16BE)},
      {"Windows-1252", TFieldType::ftMemo,
       "Gr\xFC\xDF"
       "e",
       QString::fromUtf8("€ "),
       "\x80 Gr\xFC\xDF"
       "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {c.Bytes});
    auto viewer = Create();
    viewer->LoadField(&link);
    EXPECT_EQ(viewer->Text(), DecodeText(c.Bytes).Text);
    EXPECT_TRUE(viewer->Text().startsWith(QString::fromUtf8("Grüße"))) << viewer->Text().toStdString();
    viewer->Editor()->setFocus();
    // Typing at the start puts the typed text before the greeting, and every typed character fits
    // the value's form.
    TypeText(viewer->Editor(), c.Typed);
    bool asked = false;
    // Any modal window within 300 ms is closed and sets asked; the wait after CommitEdit outlasts
    // that window, so a late question would still be seen.
    guitest::OnModal([](QWidget* modal) { modal->close(); }, 300, &asked);
    EXPECT_TRUE(viewer->CommitEdit());
    QTest::qWait(350);
    EXPECT_FALSE(asked);
    // Comparing hex text shows the differing bytes when the check fails.
    EXPECT_EQ(link.Bytes().toHex(' ').toStdString(), c.Stored.toHex(' ').toStdString());
  }
}

// A Windows-1252 value and characters it lacks: one question names them;
// going back writes nothing and keeps the typing, UTF-8 stores them.
TEST_F(MemoViewer, CharactersTheValueCannotHoldAreAskedForOnce) {
  // The literal is split because a hex escape takes every hex digit after it, so \xDF followed by
  // e would be read as one escape.
  const QByteArray cp1252(
      "Gr\xFC\xDF"
      "e");
  const struct {
    const char* Name;
    const char* Button;
    bool Committed;
    QByteArray Stored;
  } cases[] = {
      {"go back", "btnGoBack", false, cp1252},
      {"store as UTF-8", "btnStoreUtf8", true, QString::fromUtf8("Grüße 日本 日").toUtf8()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {cp1252});
    auto viewer = Create();
    viewer->LoadField(&link);
    viewer->Editor()->setFocus();
    QTest::keyClick(viewer->Editor(), Qt::Key_End);
    // The End key moves the cursor past the value, so the typed text follows it; 日 is typed twice
    // but must be named once in the question.
    TypeText(viewer->Editor(), QString::fromUtf8(" 日本 日"));
    QStringList asked;
    const char* button = c.Button;
    // Records each message box's text and presses the case's button, found by its object name.
    guitest::OnModal([&asked, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      asked << box->text();
      if (auto* b = box->findChild<QAbstractButton*>(QString::fromLatin1(button))) b->click();
    });
    // Going back returns false and keeps both the stored value and the modified typing; storing as
    // UTF-8 recodes the whole value and clears the modified flag.
    EXPECT_EQ(viewer->CommitEdit(), c.Committed);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QString::fromUtf8("these characters: 日 本\n"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("Windows-1252"))) << asked[0].toStdString();
    EXPECT_EQ(link.Bytes(), c.Stored);
    EXPECT_EQ(viewer->Text(), QString::fromUtf8("Grüße 日本 日"));
    EXPECT_EQ(viewer->Editor()->isModified(), !c.Committed);
  }
}

// The read-only link refuses typing and ReplaceText, which reports 0 replacements, and it never
// enters edit.
TEST_F(MemoViewer, EditorIsReadOnlyExactlyWhenTheLinkIs) {
  TMemoryFieldDataLink readOnly(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("fixed")});
  readOnly.SetReadOnly(true);
  TMemoryFieldDataLink writable(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("free")});
  auto viewer = Create();
  viewer->LoadField(&readOnly);
  EXPECT_TRUE(viewer->Editor()->isReadOnly());
  QTest::keyClicks(viewer->Editor(), QStringLiteral("x"));
  EXPECT_EQ(viewer->Text(), QStringLiteral("fixed"));
  EXPECT_FALSE(readOnly.Editing());
  EXPECT_EQ(viewer->ReplaceText(QStringLiteral("fixed"), QStringLiteral("y"), {}, true), 0);
  EXPECT_EQ(viewer->Text(), QStringLiteral("fixed"));
  viewer->ClearView();
  viewer->LoadField(&writable);
  EXPECT_FALSE(viewer->Editor()->isReadOnly());
  viewer->ClearView();
}

TEST_F(MemoViewer, CancelShowsTheFieldAsStoredAgain) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("kept")});
  auto viewer = Create();
  viewer->LoadField(&link);
  QTest::keyClicks(viewer->Editor(), QStringLiteral("dropped "));
  ASSERT_TRUE(link.Editing());
  // Cancel is called on the link, not the viewer, and the viewer must reshow the stored value.
  link.Cancel();
  EXPECT_EQ(viewer->Text(), QStringLiteral("kept"));
  // The dropped typing must not come back on commit.
  viewer->CommitEdit();
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.Bytes(), QByteArray("kept"));
  viewer->ClearView();
}

// The file reads by the text rule; the value keeps the form it was in.
TEST_F(MemoViewer, FileLoadStoresLinesEachEndedByCrLf) {
  // Text is what the field holds after the load: each line, the last included, ends in CR LF, and
  // an empty file gives no line; Field is the value the file replaces.
  struct TLoadCase {
    const char* Name;
    TFieldType Type;
    QByteArray File;
    QString Text;  // what the field holds afterwards
    QByteArray Field = QByteArray("old");
  };
  const std::vector<TLoadCase> cases = {
      {"no final line break", TFieldType::ftMemo, "a\r\nb", QStringLiteral("a\r\nb\r\n")},
      {"LF and CR lines", TFieldType::ftMemo, "a\nb\rc\n", QStringLiteral("a\r\nb\r\nc\r\n")},
      {"empty lines kept", TFieldType::ftMemo, "\n\nx", QStringLiteral("\r\n\r\nx\r\n")},
      {"8-bit code page", TFieldType::ftMemo, "\x80\x9F\xE9", QString::fromUtf16(u"€Ÿé\r\n")},
      {"UTF-8 mark", TFieldType::ftMemo, "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC", QString::fromUtf16(u"é€\r\n")},
      {"UTF-16 mark", TFieldType::ftWideMemo, QByteArray("\xFF\xFE\xE5\x65\x2C\x67", 6),
       QString::fromUtf16(u"日本\r\n")},
      {"UTF-16 big-endian mark", TFieldType::ftWideMemo, QByteArray("\xFE\xFF\x03\xA9", 4),
       QString::fromUtf16(u"Ω\r\n")},
      {"empty file", TFieldType::ftMemo, "", QString()},
      {"UTF-8 without mark", TFieldType::ftMemo,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       QString::fromUtf16(u"Grüße\r\n")},
      {"UTF-8 into a Windows-1252 value", TFieldType::ftMemo, "\xC3\xA9\xE2\x82\xAC", QString::fromUtf16(u"é€\r\n"),
       QByteArray("\xFC")},
      {"Windows-1252 into a UTF-8 value", TFieldType::ftMemo, "\xE9\x80", QString::fromUtf16(u"é€\r\n"),
       QByteArray("\xC3\xBC")},
  };
  for (const TLoadCase& c : cases) {
    TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {c.Field});
    auto viewer = Create();
    viewer->LoadField(&link);
    viewer->LoadFieldFromFile(WriteFile(Dir, QStringLiteral("in.txt"), c.File));
    // The expected bytes are the text in the old value's form, which the 8-bit cases confirm with
    // TextFormOf; so a UTF-8 file loaded into a Windows-1252 value is stored as Windows-1252, and
    // the other way round.
    const QByteArray stored = Stored(c.Type, c.Text, c.Field);
    if (c.Type != TFieldType::ftWideMemo) EXPECT_EQ(TextFormOf(stored), TextFormOf(c.Field)) << c.Name;
    // The load leaves the link in edit with a non-null value that is not yet committed.
    EXPECT_TRUE(link.Editing()) << c.Name;
    EXPECT_FALSE(link.IsNull()) << c.Name;
    EXPECT_EQ(link.Bytes(), stored) << c.Name;
    EXPECT_EQ(viewer->Text(), c.Text) << c.Name;
    viewer->CommitEdit();
    EXPECT_EQ(link.Bytes(), stored) << c.Name << ": the shown load is not an edit";
  }
}

// An 8-bit value's file is in the value's own form, so loading it back
// gives the same bytes; wide text is written as UTF-8.
TEST_F(MemoViewer, SavedFileHasCrLfLinesInTheValuesForm) {
  // File is the expected file: every line, the last included, ends in CR LF, and an empty value
  // writes an empty file.
  struct TSaveCase {
    const char* Name;
    TFieldType Type;
    QByteArray Value;
    QByteArray File;
  };
  const std::vector<TSaveCase> cases = {
      {"LF lines", TFieldType::ftMemo, "a\nb\n", "a\r\nb\r\n"},
      {"no final break", TFieldType::ftMemo, "a\r\nb", "a\r\nb\r\n"},
      {"CR alone", TFieldType::ftMemo, "a\rb\r\n\r\n", "a\r\nb\r\n\r\n"},
      {"wide text", TFieldType::ftWideMemo, Utf16(QString::fromUtf16(u"€\nΩ")), "\xE2\x82\xAC\r\n\xCE\xA9\r\n"},
      {"Windows-1252 high bytes", TFieldType::ftMemo, "\x81\x9F", "\x81\x9F\r\n"},
      {"UTF-8", TFieldType::ftBlob, "\xC3\xBC\n", "\xC3\xBC\r\n"},
      {"UTF-8 with mark", TFieldType::ftBlob, "\xEF\xBB\xBF\xC3\xBC", "\xEF\xBB\xBF\xC3\xBC\r\n"},
      {"UTF-16 with mark", TFieldType::ftBlob, QByteArray("\xFF\xFEx\0", 4), QByteArray("\xFF\xFEx\0\r\0\n\0", 8)},
      {"empty", TFieldType::ftMemo, "", ""},
  };
  for (const TSaveCase& c : cases) {
    TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {c.Value});
    auto viewer = Create();
    viewer->LoadField(&link);
    const QString path = Dir.filePath(QStringLiteral("out.txt"));
    QString message;
    // The save's message box is answered with Ok and its text captured.
    guitest::AnswerMessageBox(QMessageBox::Ok, &message);
    viewer->SaveFieldToFile(path);
    EXPECT_EQ(ReadFile(path), c.File) << c.Name;
    EXPECT_EQ(message, QStringLiteral("File %1 saved.").arg(path)) << c.Name;
    // Saving only reads the value, so the link stays out of edit.
    EXPECT_FALSE(link.Editing()) << c.Name;
    // Loaded back, the value is what it was with CR LF lines.
    if (c.Type == TFieldType::ftWideMemo) continue;
    // Loading the saved file must put back exactly the file's bytes; Cancel drops that load before
    // the next case.
    const QByteArray saved = ReadFile(path);
    viewer->LoadFieldFromFile(path);
    EXPECT_EQ(link.Bytes(), saved) << c.Name;
    link.Cancel();
  }
}

// The default TTextSearch ignores case, matches inside words, searches down and does not wrap, as
// the checks below trace; selection() gives the line and index of the selection's start and end.
TEST_F(MemoViewer, FindFindNextAndReplace) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo,
                            {QByteArray("alpha beta\r\nAlpha beta alphabet")});
  auto viewer = Create();
  viewer->LoadField(&link);
  QsciScintilla* editor = viewer->Editor();
  auto selection = [&] {
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    editor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    return std::vector<int>{lineFrom, indexFrom, lineTo, indexTo};
  };
  EXPECT_FALSE(viewer->FindNext()) << "nothing looked for yet";

  ASSERT_TRUE(viewer->FindText(QStringLiteral("alpha"), {}));
  EXPECT_EQ(selection(), (std::vector<int>{0, 0, 0, 5}));
  ASSERT_TRUE(viewer->FindNext());
  EXPECT_EQ(selection(), (std::vector<int>{1, 0, 1, 5})) << "case ignored";
  ASSERT_TRUE(viewer->FindNext());
  EXPECT_EQ(selection(), (std::vector<int>{1, 11, 1, 16})) << "part of a word";
  EXPECT_FALSE(viewer->FindNext()) << "no wrap past the end";

  editor->setCursorPosition(0, 0);
  TTextSearch exact;
  exact.MatchCase = true;
  exact.WholeWord = true;
  ASSERT_TRUE(viewer->FindText(QStringLiteral("Alpha"), exact));
  EXPECT_EQ(selection(), (std::vector<int>{1, 0, 1, 5}));
  EXPECT_FALSE(viewer->FindNext());
  TTextSearch up;
  up.Down = false;
  ASSERT_TRUE(viewer->FindText(QStringLiteral("beta"), up));
  EXPECT_EQ(selection(), (std::vector<int>{0, 6, 0, 10}));
  EXPECT_FALSE(link.Editing()) << "searching is no edit";

  // Replace: the selected match is replaced and the next one selected.
  editor->setCursorPosition(0, 0);
  ASSERT_TRUE(viewer->FindText(QStringLiteral("beta"), {}));
  EXPECT_EQ(viewer->ReplaceText(QStringLiteral("beta"), QStringLiteral("gamma"), {}, false), 1);
  EXPECT_EQ(selection(), (std::vector<int>{1, 6, 1, 10}));
  EXPECT_TRUE(link.Editing());
  TTextSearch words;
  words.WholeWord = true;
  // Whole-word replace-all matches alpha and Alpha but not alphabet, giving 2; the inserted text
  // is not searched again, and Alpha becomes lower case since the replacement is literal.
  EXPECT_EQ(viewer->ReplaceText(QStringLiteral("alpha"), QStringLiteral("alpha alpha"), words, true), 2);
  viewer->CommitEdit();
  EXPECT_EQ(link.Bytes(), QByteArray("alpha alpha gamma\r\nalpha alpha beta alphabet"));
  viewer->ClearView();
}

TEST_F(MemoViewer, SearchActionsAndDialogsDriveTheSearch) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("one two one two")});
  auto viewer = Create();
  viewer->LoadField(&link);
  struct TActionCase {
    QAction* Action;
    const char* Text;
    QKeySequence Shortcut;
    const char* Tip;
    const char* StatusTip;
  };
  // Replace has no shortcut, shown by an empty QKeySequence.
  const std::vector<TActionCase> actions = {
      {viewer->FindAction(), "&Find...", QKeySequence(Qt::CTRL | Qt::Key_F), "Find", "Finds the specified text"},
      {viewer->FindNextAction(), "Find &Next", QKeySequence(Qt::Key_F3), "Find Next", "Repeats the last find"},
      {viewer->ReplaceAction(), "&Replace", QKeySequence(), "Replace", "Replaces specific text with different text"},
  };
  for (const TActionCase& a : actions) {
    ASSERT_NE(a.Action, nullptr) << a.Text;
    EXPECT_EQ(a.Action->text(), QString::fromLatin1(a.Text));
    EXPECT_EQ(a.Action->shortcut(), a.Shortcut) << a.Text;
    EXPECT_EQ(a.Action->toolTip(), QString::fromLatin1(a.Tip));
    EXPECT_EQ(a.Action->statusTip(), QString::fromLatin1(a.StatusTip));
  }

  // Find Next with nothing looked for asks what to look for.
  viewer->FindNextAction()->trigger();
  TTextSearchDialog* find = viewer->FindDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->isVisible());
  // Typing in the dialog and pressing Find Next selects the first two at index 4 to 7, leaving the
  // cursor at 7; the next Find Next moves to the second two, which ends at 15.
  find->edtFind->setText(QStringLiteral("two"));
  find->btnFindNext->click();
  EXPECT_EQ(viewer->Editor()->selectedText(), QStringLiteral("two"));
  int line = 0, index = 0;
  viewer->Editor()->getCursorPosition(&line, &index);
  EXPECT_EQ(index, 7);
  viewer->FindNextAction()->trigger();
  viewer->Editor()->getCursorPosition(&line, &index);
  EXPECT_EQ(index, 15);

  viewer->ReplaceAction()->trigger();
  TTextSearchDialog* replace = viewer->ReplaceDialog();
  ASSERT_NE(replace, nullptr);
  // Replace All with case ignored turns both one into 1; with Match Case set, TWO matches nothing
  // and the text stays.
  replace->edtFind->setText(QStringLiteral("ONE"));
  replace->edtReplace->setText(QStringLiteral("1"));
  replace->btnReplaceAll->click();
  EXPECT_EQ(viewer->Text(), QStringLiteral("1 two 1 two"));
  replace->chkMatchCase->setChecked(true);
  replace->edtFind->setText(QStringLiteral("TWO"));
  replace->btnReplaceAll->click();
  EXPECT_EQ(viewer->Text(), QStringLiteral("1 two 1 two"));
  viewer->CommitEdit();
  EXPECT_EQ(link.Bytes(), QByteArray("1 two 1 two"));
  viewer->ClearView();
}

TEST_F(MemoViewer, StoredFontIsUsedAndAChosenFontIsStored) {
  {
    auto viewer = Create();
    EXPECT_EQ(viewer->Font(), TFontText());
    EXPECT_EQ(viewer->Editor()->font().pointSize(), 8);
  }
  // The stored form is a number, the quoted name, the point size, the styles in brackets and the
  // colour in brackets; clRed reads back as Color 0x0000FF.
  WriteRegString(TMemoDBViewForm::FontKey(), QStringLiteral("font"),
                 QStringLiteral("0, \"Courier New\", 12, [Bold|Italic], [clRed]"));
  auto viewer = Create();
  EXPECT_EQ(viewer->Font().Name, QStringLiteral("Courier New"));
  EXPECT_EQ(viewer->Font().Color, 0x0000FF);
  EXPECT_EQ(viewer->Editor()->font().pointSize(), 12);
  EXPECT_TRUE(viewer->Editor()->font().bold());
  EXPECT_TRUE(viewer->Editor()->font().italic());

  // The handler sets the size to 14, drops bold and italic, adds underline and accepts; other
  // dialogs are left alone.
  guitest::OnModal([](QWidget* modal) {
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    if (!dialog) return;
    QFont font = dialog->currentFont();
    font.setPointSize(14);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(true);
    dialog->setCurrentFont(font);
    dialog->accept();
  });
  viewer->ChooseFont();
  EXPECT_EQ(viewer->Editor()->font().pointSize(), 14);
  const QString stored = ReadRegString(TMemoDBViewForm::FontKey(), QStringLiteral("font"));
  TFontText expected = viewer->Font();
  EXPECT_EQ(expected.Size, 14);
  EXPECT_TRUE(expected.Underline);
  EXPECT_FALSE(expected.Bold);
  // The name is taken from the viewer, since the dialog may keep or replace it; the styles become
  // [Underline] and the colour is unchanged.
  EXPECT_EQ(stored, QStringLiteral("0, \"%1\", 14, [Underline], [clRed]").arg(expected.Name));
}

}  // namespace

// BreakLongLines with limit 6 and piece 4 leaves lines of up to 6 characters and returns a null
// string when nothing breaks. A longer line is cut every 4 characters with LF, so abcdefghij
// becomes abcd, efgh and ij, and each line keeps its own ending.
TEST(MemoLongLines, OnlyLinesOverTheLimitAreBrokenAndNeverInsideACharacter) {
  const QString pair = QString::fromUtf16(u"\U0001F600");  // a surrogate pair
  struct TCase {
    const char* Name;
    QString Text;
    QString Shown;  // null: shown as it is
  };
  const std::vector<TCase> cases = {
      {"short lines", QStringLiteral("abcd\r\nefgh"), QString()},
      {"a line at the limit", QStringLiteral("abcdef\nab"), QString()},
      {"a line over the limit", QStringLiteral("abcdefghij\r\nab"), QStringLiteral("abcd\nefgh\nij\r\nab")},
      {"each long line on its own", QStringLiteral("abcdefg\nxy\rABCDEFG"), QStringLiteral("abcd\nefg\nxy\rABCD\nEFG")},
      {"a pair at a break stays whole", QStringLiteral("abc") + pair + QStringLiteral("def"),
       QStringLiteral("abc") + pair + QStringLiteral("\ndef")},
  };
  // abc plus the pair is 5 units; a cut after 4 would split the pair, so the first piece takes 5
  // and def follows.
  for (const TCase& c : cases) {
    const QString shown = TMemoDBViewForm::BreakLongLines(c.Text, 6, 4);
    EXPECT_EQ(shown.isNull(), c.Shown.isNull()) << c.Name;
    EXPECT_EQ(shown, c.Shown) << c.Name;
  }
}

// A value that is one line of millions of characters shows at once in
// pieces; the pieces' breaks never reach the field or a saved file.
TEST_F(MemoViewer, OneVeryLongLineShowsInPiecesReadOnlyAndIsSavedWhole) {
  // Three times the limit of x on one line, then a CR LF and a short line.
  QByteArray value(TMemoDBViewForm::LongLineLimit * 3, 'x');
  value.append("\r\nshort line");
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {value});
  auto viewer = Create();
  viewer->LoadField(&link);
  QCoreApplication::processEvents();
  EXPECT_TRUE(viewer->ShowsLongLinesInPieces());
  EXPECT_TRUE(viewer->Editor()->isReadOnly());
  auto* note = viewer->findChild<QLabel*>(QStringLiteral("lblLongLines"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  // The long line in whole pieces and the short line after it.
  const qsizetype pieces =
      (3 * TMemoDBViewForm::LongLineLimit + TMemoDBViewForm::LongLinePiece - 1) / TMemoDBViewForm::LongLinePiece;
  // The long line shows as the rounded-up count of pieces, with one more line for the short one; a
  // line of 18 with pieces of 4 would give (18 + 3) / 4 = 5 pieces and 6 lines.
  EXPECT_EQ(viewer->Editor()->lines(), int(pieces + 1));
  // Typing into the read-only pieces is ignored, so the commit succeeds without touching the
  // value.
  QTest::keyClicks(viewer->Editor(), QStringLiteral("typed"));
  EXPECT_TRUE(viewer->CommitEdit());
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.Bytes(), value);
  const QString path = Dir.filePath(QStringLiteral("long.txt"));
  guitest::AnswerMessageBox(QMessageBox::Ok);
  viewer->SaveFieldToFile(path);
  // The file holds the value unbroken, with the CR LF that ends its last line.
  EXPECT_EQ(ReadFile(path), value + "\r\n");
  // The next value without long lines is editable again.
  TMemoryFieldDataLink shortLink(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("short")});
  // Loading the next link on the same viewer must lift the read-only state and hide the note.
  viewer->LoadField(&shortLink);
  QCoreApplication::processEvents();
  EXPECT_FALSE(viewer->ShowsLongLinesInPieces());
  EXPECT_FALSE(viewer->Editor()->isReadOnly());
  EXPECT_FALSE(note->isVisible());
}
