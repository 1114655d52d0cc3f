// Writing rich text: what the rich text viewer stores in a column. Written,
// read back and compared, a document keeps its text and formatting; the
// bytes are 7-bit ASCII whatever the text.
#include "../workspace/GuiTestSupport.h"
#include "RichTextDescription.h"

#include "viewers/URtfReader.h"
#include "viewers/URtfWriter.h"

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace {

// Both documents start from this family, and Describe is given it too, so the default font
// compares the same on each side.
const QString DefaultFamily = QStringLiteral("Tahoma");

// Builds a character format from a lambda, so each case can set its format inline beside its text.
QTextCharFormat Format(const std::function<void(QTextCharFormat&)>& set) {
  QTextCharFormat format;
  set(format);
  return format;
}

// A case fills an empty document through a cursor; the test then writes that document, reads it
// back and compares the two.
struct TRoundTripCase {
  const char* Name;
  std::function<void(QTextCursor&)> Build;
};

// The second Courier New run and the second red run repeat a font and a colour already used, so
// reading back must map them to the same entries again. In the word-like case, digits follow a
// change of format. Digits straight after a control word would read as its number, and a lone
// space after one would be taken as its delimiter.
const TRoundTripCase RoundTripCases[] = {
    {"character styles",
     [](QTextCursor& c) {
       c.insertText(QStringLiteral("plain "));
       c.insertText(QStringLiteral("bold"), Format([](auto& f) { f.setFontWeight(QFont::Bold); }));
       c.insertText(QStringLiteral("italic"), Format([](auto& f) { f.setFontItalic(true); }));
       c.insertText(QStringLiteral("under"), Format([](auto& f) { f.setFontUnderline(true); }));
       c.insertText(QStringLiteral("strike"), Format([](auto& f) { f.setFontStrikeOut(true); }));
       c.insertText(QStringLiteral("all"), Format([](auto& f) {
                      f.setFontWeight(QFont::Bold);
                      f.setFontItalic(true);
                      f.setFontUnderline(true);
                      f.setFontStrikeOut(true);
                    }));
       c.insertText(QStringLiteral(" end"), QTextCharFormat());
     }},
    {"fonts and sizes",
     [](QTextCursor& c) {
       c.insertText(QStringLiteral("courier"),
                    Format([](auto& f) { f.setFontFamilies({QStringLiteral("Courier New")}); }));
       c.insertText(QStringLiteral("arial 14.5"), Format([](auto& f) {
                      f.setFontFamilies({QStringLiteral("Arial")});
                      f.setFontPointSize(14.5);
                    }));
       c.insertText(QStringLiteral("small"), Format([](auto& f) { f.setFontPointSize(6); }));
       c.insertText(QStringLiteral("courier again"),
                    Format([](auto& f) { f.setFontFamilies({QStringLiteral("Courier New")}); }));
     }},
    {"colours",
     [](QTextCursor& c) {
       c.insertText(QStringLiteral("red"), Format([](auto& f) { f.setForeground(QColor(255, 0, 0)); }));
       c.insertText(QStringLiteral("on yellow"), Format([](auto& f) { f.setBackground(QColor(255, 255, 0)); }));
       c.insertText(QStringLiteral("both"), Format([](auto& f) {
                      f.setForeground(QColor(0, 0, 128));
                      f.setBackground(QColor(255, 0, 0));
                    }));
       c.insertText(QStringLiteral("red again"), Format([](auto& f) { f.setForeground(QColor(255, 0, 0)); }));
     }},
    {"alignment and empty paragraphs",
     [](QTextCursor& c) {
       QTextBlockFormat centre;
       centre.setAlignment(Qt::AlignHCenter);
       c.setBlockFormat(centre);
       c.insertText(QStringLiteral("centre"));
       QTextBlockFormat right;
       right.setAlignment(Qt::AlignRight);
       c.insertBlock(right);
       c.insertText(QStringLiteral("right"));
       QTextBlockFormat justify;
       justify.setAlignment(Qt::AlignJustify);
       // The justified paragraph is left empty, and the last insertBlock leaves an empty centred
       // paragraph at the end; both must keep their place.
       c.insertBlock(justify);
       c.insertBlock(QTextBlockFormat());
       c.insertText(QStringLiteral("left"));
       c.insertBlock(centre);
     }},
    {"characters RTF itself uses, tabs and line breaks",
     [](QTextCursor& c) {
       // Braces and backslashes need escaping. One backslash is followed by a space, and the
       // doubled spaces must not shrink to one.
       c.insertText(QStringLiteral(u"{braces} \\back\\slash\\ tab\there line\u2028break nb\u00A0sp  two  spaces "));
     }},
    {"Windows-1252 and other characters",
     [](QTextCursor& c) {
       c.insertText(QStringLiteral(u"caf\u00E9 \u20AC \u201Cquoted\u201D "));
       // These characters lie outside Windows-1252, in a bold run: Cyrillic, Greek, kana and one
       // outside the basic plane.
       c.insertText(QStringLiteral(u"\u041F\u0440\u0438\u0432\u0435\u0442 \u03BB \u3042 \U0001F600"),
                    Format([](auto& f) { f.setFontWeight(QFont::Bold); }));
     }},
    {"control characters", [](QTextCursor& c) { c.insertText(QStringLiteral(u"a\u0001b\u001Fc\u007Fd")); }},
    {"text after a word-like run",
     [](QTextCursor& c) {
       c.insertText(QStringLiteral("x"), Format([](auto& f) { f.setFontWeight(QFont::Bold); }));
       c.insertText(QStringLiteral("123 digits"));
       c.insertText(QStringLiteral(" "), Format([](auto& f) { f.setFontItalic(true); }));
     }},
    {"empty document", [](QTextCursor&) {}},
};

class RtfRoundTrip : public testing::TestWithParam<TRoundTripCase> {
protected:
  static void SetUpTestSuite() { guitest::App(); }
};

// Besides the formats matching, writing the read document again must give the same bytes, so the
// output is a fixed point.
TEST_P(RtfRoundTrip, KeepsTextAndFormatting) {
  QTextDocument original;
  original.setDefaultFont(QFont(DefaultFamily));
  QTextCursor cursor(&original);
  GetParam().Build(cursor);

  const QByteArray rtf = TRtfWriter::Write(&original);
  // Every byte must be below 0x80; ASSERT stops the case at the first byte that is not, and prints
  // the whole output.
  for (const char b : rtf) ASSERT_LT(static_cast<unsigned char>(b), 0x80) << rtf.constData();
  // The output must open with this header: code page 1252 and font 0 as the default.
  ASSERT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0")) << rtf.constData();

  QTextDocument read;
  read.setDefaultFont(QFont(DefaultFamily));
  TRtfReader::Read(rtf, &read);
  // The descriptions compare formatting run by run, and the plain-text comparison catches any
  // character that changed.
  EXPECT_EQ(richtest::Describe(read, DefaultFamily), richtest::Describe(original, DefaultFamily)) << rtf.constData();
  EXPECT_EQ(read.toPlainText(), original.toPlainText());

  // Read and written again, the document is written the same way.
  EXPECT_EQ(TRtfWriter::Write(&read), rtf);
}

// Same naming as the reader's cases: each character that is not a letter or digit becomes an
// underscore.
INSTANTIATE_TEST_SUITE_P(Cases, RtfRoundTrip, testing::ValuesIn(RoundTripCases),
                         [](const testing::TestParamInfo<TRoundTripCase>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

class RtfWriter : public testing::Test {
protected:
  static void SetUpTestSuite() { guitest::App(); }
};

TEST_F(RtfWriter, WritesCodePageCharactersAsBytesAndOthersAsUnicodeWithFallback) {
  QTextDocument document;
  document.setPlainText(QStringLiteral(u"\u00E9\u20AC\u03BB\U0001F600"));
  const QByteArray rtf = TRtfWriter::Write(&document);
  EXPECT_TRUE(rtf.contains("\\'e9\\'80\\u955?\\u-10179?\\u-8704?")) << rtf.constData();
}

TEST_F(RtfWriter, ReadsBackADocumentAWordProcessorWrote) {
  // Read, written and read again: the formatting of a document from
  // elsewhere survives a save from the viewer.
  const QByteArray wordPad =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
      "{\\f1\\fnil\\fcharset204 Arial;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
      "\\pard\\sa200\\sl276\\slmult1\\qc\\b\\f0\\fs22\\lang9 Title\\b0\\par\r\n"
      "\\pard\\sa200\\sl276\\slmult1\\cf1\\i red \\i0\\cf0\\f1\\lang1049\\'cf\\'f0\\'e8\\f0\\lang9  "
      "caf\\'e9\\par\r\n}\r\n";
  // The sample mixes words the reader ignores, such as \nouicompat, \lang and \sa, with words it
  // keeps.
  QTextDocument first;
  TRtfReader::Read(wordPad, &first);
  // \fs22 is 11pt. \f1 has \fcharset204, so its bytes read as Cyrillic, while the \f0 bytes read
  // as Windows-1252.
  EXPECT_EQ(richtest::Describe(first),
            QStringLiteral(
                u"C:[b f=Calibri 11pt]Title\n"
                u"L:[i f=Calibri 11pt fg=#ff0000]red |[f=Arial 11pt]\u041F\u0440\u0438|[f=Calibri 11pt] caf\u00E9"));
  QTextDocument second;
  // Writing the first document and reading the result gives the same description, so a save loses
  // none of the formatting that was read.
  TRtfReader::Read(TRtfWriter::Write(&first), &second);
  EXPECT_EQ(richtest::Describe(second), richtest::Describe(first));
}

}  // namespace
