// The rich text viewer: shows a column's rich text formatted and plain text
// as it is, leaves a field nobody typed into byte for byte as it was, and
// stores an edit as rich text that reads back with the edit.
#include "../workspace/GuiTestSupport.h"
#include "RichTextDescription.h"

#include "db/UFieldDataLink.h"
#include "viewers/ULoadingPanel.h"
#include "viewers/URtfReader.h"
#include "viewers/USimpleRichDBViewForm.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Written by a word processor: much of it (the generator, the style words,
// the picture) would not come back the same if the viewer rewrote it.
const QByteArray WordProcessorRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22 Dear \\b reader\\b0 ,{\\pict\\pngblip 89504e47}\\par\r\n}\r\n";

QByteArray Wide(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class SimpleRichViewer : public testing::Test {
protected:
  void SetUp() override {
    FViewer.resize(500, 300);
    FViewer.show();
  }

  QTextEdit* Edit() { return FViewer.Editor(); }

  // Typed as a keyboard would, characters beyond ASCII included.
  void TypeAtEnd(const QString& text) {
    Edit()->moveCursor(QTextCursor::End);
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(Edit(), &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(Edit(), &release);
    }
  }

  QApplication& FApp = guitest::App();  // before any widget
  TSimpleRichDBViewForm FViewer;
};

TEST_F(SimpleRichViewer, FieldsNobodyTypedIntoStayByteExact) {
  const QList<QByteArray> rows{WordProcessorRtf, QByteArray("line 1\r\nline 2\r\n"), QByteArray("{\\rtf1 broken{"),
                               QByteArray(), QByteArray("")};
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, rows);
  for (int row = 1; row <= rows.size(); ++row) {
    link.MoveTo(row);
    FViewer.LoadField(&link);
    // Looking around is not editing.
    Edit()->moveCursor(QTextCursor::End);
    QTest::keyClick(Edit(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(Edit(), Qt::Key_C, Qt::ControlModifier);
    FViewer.CommitEdit();
    EXPECT_FALSE(link.Editing()) << "row " << row;
    FViewer.ClearView();
  }
  link.Post();
  EXPECT_EQ(link.Rows(), rows);
  EXPECT_EQ(link.PostCount(), 0);
}

TEST_F(SimpleRichViewer, ShowsRichTextFormattedAndOtherTextPlain) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo,
                            {WordProcessorRtf, QByteArray("my rtf notes {\\b x}\r\nline 2"), QByteArray("caf\xE9"),
                             QString::fromUtf8("Grüße aus Köln 日本").toUtf8()});
  FViewer.LoadField(&link);
  EXPECT_EQ(richtest::Describe(*Edit()->document()),
            QStringLiteral("L:[f=Calibri 11pt]Dear |[b f=Calibri 11pt]reader|[f=Calibri 11pt],"));
  // "rtf" near the start but no rich text: shown as written, a Windows line
  // end as one line break.
  link.MoveTo(2);
  FViewer.LoadField(&link);
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("my rtf notes {\\b x}\nline 2"));
  link.MoveTo(3);
  FViewer.LoadField(&link);
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral(u"caf\u00E9"));
  // Plain text reads by the text rule: valid UTF-8 is UTF-8.
  link.MoveTo(4);
  FViewer.LoadField(&link);
  EXPECT_EQ(Edit()->toPlainText(), QString::fromUtf8("Grüße aus Köln 日本"));
}

TEST_F(SimpleRichViewer, AnEditIsStoredAsRichTextThatReadsBackWithTheEdit) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {WordProcessorRtf});
  FViewer.LoadField(&link);
  TypeAtEnd(QStringLiteral(u" more \u00E9"));
  // The row is in edit as soon as the user types, so that leaving it asks.
  EXPECT_TRUE(link.Editing());
  FViewer.CommitEdit();
  ASSERT_TRUE(link.Modified());
  ASSERT_TRUE(link.Post());

  const QByteArray stored = link.Rows().first();
  EXPECT_TRUE(TRtfReader::IsRtf(stored)) << stored.constData();
  QTextDocument document;
  TRtfReader::Read(stored, &document);
  EXPECT_EQ(document.toPlainText(), QStringLiteral(u"Dear reader, more \u00E9"));
  // The bold word kept its formatting.
  EXPECT_TRUE(richtest::Describe(document).contains(QStringLiteral("[b f=Calibri 11pt]reader|"))) << stored.constData();
}

TEST_F(SimpleRichViewer, EditedPlainTextIsStoredAsRichText) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("first\r\nsecond")});
  FViewer.LoadField(&link);
  TypeAtEnd(QStringLiteral("!"));
  FViewer.CommitEdit();
  link.Post();
  QTextDocument document;
  TRtfReader::Read(link.Rows().first(), &document);
  EXPECT_TRUE(TRtfReader::IsRtf(link.Rows().first()));
  EXPECT_EQ(document.toPlainText(), QStringLiteral("first\nsecond!"));
}

TEST_F(SimpleRichViewer, WideColumnGetsTheRichTextAsUtf16) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftWideMemo,
                            {Wide(QStringLiteral(u"\u041F\u0440\u0438"))});
  FViewer.LoadField(&link);
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral(u"\u041F\u0440\u0438"));
  TypeAtEnd(QStringLiteral(u"\u03BB"));
  FViewer.CommitEdit();
  link.Post();
  const QByteArray stored = link.Rows().first();
  const QString text(reinterpret_cast<const QChar*>(stored.constData()), stored.size() / 2);
  ASSERT_TRUE(text.startsWith(QLatin1String("{\\rtf1"))) << text.toStdString();
  QTextDocument document;
  TRtfReader::Read(text.toLatin1(), &document);
  EXPECT_EQ(document.toPlainText(), QStringLiteral(u"\u041F\u0440\u0438\u03BB"));
}

TEST_F(SimpleRichViewer, ReadOnlyExactlyWhenTheLinkIs) {
  TMemoryFieldDataLink readOnly(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("fixed")});
  readOnly.SetReadOnly(true);
  FViewer.LoadField(&readOnly);
  EXPECT_TRUE(Edit()->isReadOnly());
  TypeAtEnd(QStringLiteral("typed"));
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("fixed"));
  FViewer.ClearView();

  TMemoryFieldDataLink writable(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("open")});
  FViewer.LoadField(&writable);
  EXPECT_FALSE(Edit()->isReadOnly());
  TypeAtEnd(QStringLiteral("!"));
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("open!"));
}

// One line of letters with no space to break at, as encoded binary data is.
QByteArray OneLine(qsizetype size) {
  QByteArray line;
  for (int i = 0; line.size() < size; ++i) line += char('a' + i % 26);
  return line;
}

TEST_F(SimpleRichViewer, PlainTextWithAnOverlongLineShowsInPiecesReadOnlyAndIsNeverWritten) {
  const qsizetype limit = TSimpleRichDBViewForm::LongLineLimit;
  const qsizetype piece = TSimpleRichDBViewForm::LongLinePiece;
  const QList<QByteArray> rows{OneLine(400000), OneLine(limit) + "\r\n" + OneLine(limit + 1),
                               OneLine(limit) + "\r\n" + OneLine(limit), QByteArray("short")};
  struct TCase {
    qsizetype Blocks;  // paragraphs the editor shows
    bool InPieces;
  };
  const auto pieces = [piece](qsizetype length) { return (length + piece - 1) / piece; };
  // Once one line is over the limit, every line longer than a piece is cut.
  const TCase cases[] = {{pieces(400000), true}, {pieces(limit) + pieces(limit + 1), true}, {2, false}, {1, false}};
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, rows);
  auto* note = FViewer.findChild<QLabel*>(QStringLiteral("lblLongLines"));
  ASSERT_NE(note, nullptr);
  for (int row = 1; row <= rows.size(); ++row) {
    SCOPED_TRACE(row);
    const TCase& expected = cases[row - 1];
    link.MoveTo(row);
    FViewer.LoadField(&link);
    // The pieces joined are the value: nothing lost, nothing added.
    QString shown = Edit()->toPlainText();
    if (expected.InPieces) shown.remove(QLatin1Char('\n'));
    QString value = QString::fromLatin1(rows[row - 1]);
    if (expected.InPieces)
      value.remove(QStringLiteral("\r\n"));
    else
      value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(shown, value);
    EXPECT_EQ(Edit()->document()->blockCount(), expected.Blocks);
    EXPECT_EQ(FViewer.ShowsLongLinesInPieces(), expected.InPieces);
    EXPECT_EQ(note->isVisible(), expected.InPieces);
    EXPECT_EQ(Edit()->isReadOnly(), expected.InPieces);

    TypeAtEnd(QStringLiteral("!"));
    FViewer.CommitEdit();
    EXPECT_EQ(link.Editing(), !expected.InPieces);
    link.Cancel();
  }
  EXPECT_EQ(link.Rows(), rows);
  EXPECT_EQ(link.PostCount(), 0);
}

// Rich text past ReadBesideSize is read on a worker while the tab says
// "Loading…"; a paragraph past LongLineLimit then shows in pieces,
// read-only, every character and format of it kept.
TEST_F(SimpleRichViewer, RichTextOfManySmallGroupsShowsWhole) {
  QByteArray rtf = "{\\rtf1 ";
  for (int i = 0; i < 20000; ++i) rtf += i % 2 == 0 ? "{\\b x}" : "{y}";
  rtf += "\\par second paragraph}";
  ASSERT_GT(rtf.size(), TSimpleRichDBViewForm::ReadBesideSize);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {rtf});
  FViewer.LoadField(&link);
  auto* panel = FViewer.findChild<TLoadingPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(FViewer.IsLoading());
  EXPECT_EQ(panel->text(), TLoadingPanel::LoadingText());
  ASSERT_TRUE(guitest::WaitFor([&] { return !FViewer.IsLoading(); }, 20000));
  EXPECT_FALSE(panel->isVisible());
  const QString shown = Edit()->toPlainText();
  EXPECT_EQ(QString(shown).remove(QLatin1Char('\n')), QStringLiteral("xy").repeated(10000) + "second paragraph");
  EXPECT_EQ(shown.count(QLatin1Char('\n')), 20000 / TSimpleRichDBViewForm::LongLinePiece + 1);
  EXPECT_TRUE(Edit()->isReadOnly());
  EXPECT_TRUE(FViewer.ShowsLongLinesInPieces());
  // Formats come through the pieces: every x bold, every y not.
  QTextDocument expected;
  TRtfReader::Read(rtf, &expected);
  TSimpleRichDBViewForm::BreakLongBlocks(&expected, TSimpleRichDBViewForm::LongLineLimit,
                                         TSimpleRichDBViewForm::LongLinePiece);
  EXPECT_EQ(richtest::Describe(*Edit()->document()), richtest::Describe(expected));
  // A read-only piece never reaches the field.
  EXPECT_FALSE(link.Editing());
}

TEST_F(SimpleRichViewer, CancelledEditShowsTheFieldAgain) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("kept"), QByteArray("next")});
  FViewer.LoadField(&link);
  TypeAtEnd(QStringLiteral(" dropped"));
  link.Cancel();
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("kept"));
  FViewer.CommitEdit();
  EXPECT_FALSE(link.Editing());
  // Typing after the cancel puts the row into edit again.
  TypeAtEnd(QStringLiteral("?"));
  EXPECT_TRUE(link.Editing());
  link.Cancel();
  // Moving to another row shows it.
  link.MoveTo(2);
  EXPECT_EQ(Edit()->toPlainText(), QStringLiteral("next"));
  EXPECT_EQ(link.Rows(), (QList<QByteArray>{"kept", "next"}));
}

}  // namespace
