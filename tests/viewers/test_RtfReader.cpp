// Reading rich text: what a document in a column shows as, formatting and
// characters, and that what the reader does not know costs no text.
#include "../workspace/GuiTestSupport.h"
#include "RichTextDescription.h"

#include "viewers/URtfReader.h"

#include <gtest/gtest.h>

#include <QTextDocument>

namespace {

// One reading case pairs the bytes given to the reader with the description its document must
// match.
struct TReadCase {
  const char* Name;
  QByteArray Rtf;
  // As the cases show, there is one line per paragraph, led by L, C, R or J for its alignment.
  // Runs are split by '|', and a run's formatting sits in brackets before its text.
  QString Expected;  // richtest::Describe of the document read
};

const TReadCase ReadCases[] = {
    {"paragraphs", "{\\rtf1\\ansi Hello\\par World\\par}", QStringLiteral("L:Hello\nL:World")},
    {"empty paragraph kept, last mark opens none", "{\\rtf1 a\\par\\par b\\par\r\n}", QStringLiteral("L:a\nL:\nL:b")},
    {"source line breaks are not text", "{\\rtf1 a\r\nb\nc}", QStringLiteral("L:abc")},
    {"escaped line break is a paragraph", "{\\rtf1 a\\\nb}", QStringLiteral("L:a\nL:b")},
    {"character styles on and off",
     "{\\rtf1 a\\b b\\b0 c\\i d\\i0\\ul e\\ulnone f\\strike g\\strike0 h\\ul i\\ul0 j\\uldb k}",
     QStringLiteral("L:a|[b]b|c|[i]d|[u]e|f|[s]g|h|[u]i|j|[u]k")},
    {"groups restore the outer state", "{\\rtf1 x{\\b y{\\i z}w}v}", QStringLiteral("L:x|[b]y|[b i]z|[b]w|v")},
    {"plain resets character styles", "{\\rtf1\\b\\i\\fs30 x\\plain y}", QStringLiteral("L:[b i 15pt]x|y")},
    {"fonts and sizes",
     "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fmodern Courier New;}}"
     "\\fs20 a\\f1\\fs29 b\\f0 c}",
     QStringLiteral("L:[f=Arial 10pt]a|[f=Courier New 14.5pt]b|[f=Arial 14.5pt]c")},
    {"font table without inner groups and with a panose",
     "{\\rtf1{\\fonttbl\\f0\\fnil Times;\\f1\\fnil{\\*\\panose 020b0604}Verdana{\\*\\falt Tahoma};}\\f1 v}",
     QStringLiteral("L:[f=Verdana]v")},
    {"colours",
     "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
     "\\cf1 red\\cf0 auto\\highlight2 hl\\highlight0 -\\cb1 cb\\cb0\\cf2 blue}",
     QStringLiteral("L:[fg=#ff0000]red|auto|[bg=#0000ff]hl|-|[bg=#ff0000]cb|[fg=#0000ff]blue")},
    {"colour index outside the table is automatic", "{\\rtf1{\\colortbl ;\\red1\\green2\\blue3;}\\cf7 x}",
     QStringLiteral("L:x")},
    {"alignment belongs to paragraphs until pard",
     "{\\rtf1\\pard\\qc c\\par c2\\par\\qr r\\par\\qj j\\par\\pard l\\par\\ql\\qc x\\ql}",
     QStringLiteral("C:c\nC:c2\nR:r\nJ:j\nL:l\nL:x")},
    {"unicode with its fallback skipped", "{\\rtf1 a\\u8364?b\\uc2\\u8212 XYc\\uc0\\u955 d\\uc1\\u1071\\'cf e}",
     QStringLiteral(u"L:a\u20ACb\u2014c\u03BBd\u042F e")},
    {"unicode outside the basic plane", "{\\rtf1 \\u-10179?\\u-8704?!}", QStringLiteral(u"L:\U0001F600!")},
    {"fallback count belongs to the group", "{\\rtf1{\\uc2\\u955 xy}\\u955 zq}", QStringLiteral(u"L:\u03BB\u03BBq")},
    {"bytes in Windows-1252 by default", "{\\rtf1\\ansi caf\\'e9 \\'80 \\'93q\\'94}",
     QStringLiteral(u"L:caf\u00E9 \u20AC \u201Cq\u201D")},
    {"bytes in the document's code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}",
     QStringLiteral(u"L:\u041F\u0440\u0438")},
    {"bytes in the code page of the font's character set",
     "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial CYR;}}\\f1\\'c0\\f0\\'c0}",
     QStringLiteral(u"L:[f=Arial CYR]\u0410|[f=Arial]\u00C0")},
    {"double-byte code page", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", QStringLiteral(u"L:\u3042")},
    {"tab, line break, escapes and special characters",
     "{\\rtf1 a\\tab b\\line c \\{x\\} \\\\ y\\~z\\emdash\\bullet\\ldblquote q\\rdblquote}",
     QStringLiteral(u"L:a\tb\u2028c {x} \\ y\u00A0z\u2014\u2022\u201Cq\u201D")},
    {"known destinations skipped, text around them kept",
     "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}be{\\pict\\wmetafile8 0102ab}fore"
     "{\\header hd}{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} after}",
     QStringLiteral("L:beforelink after")},
    {"unknown optional destinations skipped with their nested groups",
     "{\\rtf1 a{\\*\\unknown{\\nested text{\\deeper more}}tail}b{\\*\\generator Riched20;}c}", QStringLiteral("L:abc")},
    {"unknown words are ignored, not shown", "{\\rtf1\\viewkind4\\nowidctlpar\\sa200\\sl276\\slmult1 text}",
     QStringLiteral("L:text")},
    {"binary data is not text, even braces in it", "{\\rtf1 a{\\*\\blob\\bin5 }zzz{}b}", QStringLiteral("L:ab")},
    {"text after the document is no part of it", "{\\rtf1 a}b{c}", QStringLiteral("L:a")},
    {"a truncated document reads as far as it goes", "{\\rtf1 a{\\b b", QStringLiteral("L:a|[b]b")},
    {"white space before the document", "\r\n  {\\rtf1 x}", QStringLiteral("L:x")},
    {"text that is not rtf reads as plain text", "notes in rtf {\\b no}\ncaf\xE9",
     QStringLiteral(u"L:notes in rtf {\\b no}\nL:caf\u00E9")},
    {"empty value", "", QStringLiteral("L:")},
};

// Documents measure their fonts: they need the application's font database.
class RtfRead : public testing::TestWithParam<TReadCase> {
protected:
  // This runs once before the suite's first case, so the application and its font database exist
  // before any document is made.
  static void SetUpTestSuite() { guitest::App(); }
};

class RtfReader : public testing::Test {
protected:
  // The single-case tests need the application for the same reason, and create it once for their
  // own suite.
  static void SetUpTestSuite() { guitest::App(); }
};

// Each case reads into a new document, so nothing from an earlier case can show in its
// description.
TEST_P(RtfRead, ShowsTextAndFormatting) {
  QTextDocument document;
  TRtfReader::Read(GetParam().Rtf, &document);
  EXPECT_EQ(richtest::Describe(document), GetParam().Expected);
}

// Test names may hold only letters, digits and underscores, so every other character of a case
// name becomes an underscore: "fonts and sizes" becomes fonts_and_sizes. The names must also still
// differ from one another after that replacement.
INSTANTIATE_TEST_SUITE_P(Cases, RtfRead, testing::ValuesIn(ReadCases),
                         [](const testing::TestParamInfo<TReadCase>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Read replaces the earlier content instead of appending to it. The load itself leaves nothing on
// the undo stack, yet undo stays enabled for edits made after it.
TEST_F(RtfReader, ReplacesTheDocumentAndLeavesNothingToUndo) {
  QTextDocument document;
  document.setPlainText(QStringLiteral("old content"));
  TRtfReader::Read("{\\rtf1 new}", &document);
  EXPECT_EQ(document.toPlainText(), QStringLiteral("new"));
  EXPECT_FALSE(document.isUndoAvailable());
  EXPECT_TRUE(document.isUndoRedoEnabled());
}

// A paragraph of tens of thousands of one-character groups, as a hostile
// value has: every character and every format change arrives, and the
// paragraphs stay apart.
TEST_F(RtfReader, ManySmallGroupsKeepEveryCharacterAndFormat) {
  // Each group opens and closes the reader's group state, and every one of them must still leave
  // its character in the document.
  const int groups = 20000;
  QByteArray same = "{\\rtf1 ";
  QByteArray alternating = "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}";
  QString alternatingExpected = QStringLiteral("L:");
  for (int i = 0; i < groups; ++i) {
    same += "{x}";
    // Neighbouring groups always differ in format, so no two runs may merge: 20,000 separate runs
    // in one paragraph.
    alternating += i % 2 == 0 ? "{\\b x}" : "{\\cf1 y}";
    if (i > 0) alternatingExpected += QLatin1Char('|');
    alternatingExpected += i % 2 == 0 ? QStringLiteral("[b]x") : QStringLiteral("[fg=#ff0000]y");
  }
  // The tail checks three things: the first paragraph ends at \par, the second is centred, and two
  // italic groups of equal format join into one run, zz.
  same += "\\par\\qc{\\i z}{\\i z}\\par}";
  alternating += "}";

  QTextDocument document;
  TRtfReader::Read(same, &document);
  // Every group has the outer format, so all 20,000 characters form a single run.
  EXPECT_EQ(richtest::Describe(document), QStringLiteral("L:") + QString(groups, QLatin1Char('x')) + "\nC:[i]zz");

  TRtfReader::Read(alternating, &document);
  // This reads into the same document. The alternating text has no \par, so there is one
  // paragraph, and the earlier two paragraphs are gone.
  EXPECT_EQ(document.blockCount(), 1);
  EXPECT_EQ(richtest::Describe(document), alternatingExpected);
}

// Only white space may come before the opening brace, and the control word matches in lower case
// only.
TEST_F(RtfReader, RecognisesRtfByItsOpening) {
  EXPECT_TRUE(TRtfReader::IsRtf("{\\rtf1\\ansi"));
  EXPECT_TRUE(TRtfReader::IsRtf(" \r\n{\\rtf"));
  EXPECT_FALSE(TRtfReader::IsRtf("x{\\rtf1"));
  EXPECT_FALSE(TRtfReader::IsRtf("{\\RTF1"));
  EXPECT_FALSE(TRtfReader::IsRtf("rtf"));
}

}  // namespace
