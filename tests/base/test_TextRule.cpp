/*
 * Tests the rule that works out how bytes are encoded, decodes them, writes text back in a chosen
 * form and lists the characters a form cannot hold. TextFormOf and DecodeText must choose the same
 * form. Encoding the decoded text in that form must give back the input bytes exactly, so the
 * inputs probe marks, odd lengths and invalid UTF-8. The wide-column helpers are checked on their
 * own as UTF-16LE without a mark.
 */
#include "base/UTextRule.h"

#include <gtest/gtest.h>

namespace {

// The explicit size keeps embedded zero bytes, which a plain char pointer would cut off.
QByteArray Bytes(const char* data, qsizetype size) { return QByteArray(data, size); }

// Space-separated hex makes byte mismatches readable in the failure output.
std::string Hex(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// Compared as std::string so gtest can print both sides.
std::string Utf8(const QString& text) { return text.toStdString(); }

const QString Greeting = QString::fromUtf8("Grüße aus Köln");

}  // namespace

// How bytes read: the form the rule picks and the text, and that the text
// goes back to the very same bytes in that form.
TEST(TextRule, ReadsEachFormAndWritesItBackByteForByte) {
  // Per the table, only one leading mark is taken off, and a second one stays in the text as
  // U+FEFF. A UTF-16 mark with an odd byte count counts as no mark. Any invalid UTF-8 makes the
  // whole input Windows-1252, and its five undefined bytes map to control characters of the same
  // value.
  const struct {
    const char* Name;
    QByteArray Bytes;
    TTextForm Form;
    QString Text;
  } cases[] = {
      {"empty", QByteArray(""), TTextForm::Utf8, QString()},
      {"ASCII", QByteArray("plain\r\ntext"), TTextForm::Utf8, QStringLiteral("plain\r\ntext")},
      {"UTF-8 without mark", Greeting.toUtf8(), TTextForm::Utf8, Greeting},
      {"UTF-8 beyond Windows-1252", QString::fromUtf8("日本 €").toUtf8(), TTextForm::Utf8, QString::fromUtf8("日本 €")},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + Greeting.toUtf8(), TTextForm::Utf8Bom, Greeting},
      {"UTF-8 mark only", Bytes("\xEF\xBB\xBF", 3), TTextForm::Utf8Bom, QString()},
      {"two UTF-8 marks keep the second", Bytes("\xEF\xBB\xBF\xEF\xBB\xBFx", 7), TTextForm::Utf8Bom,
       QChar(0xFEFF) + QStringLiteral("x")},
      {"UTF-16 LE",
       Bytes("\xFF\xFE"
             "G\0\xFC\0\xE5"
             "e",
             8),
       TTextForm::Utf16LE, QString::fromUtf8("Gü日")},
      {"UTF-16 BE", Bytes("\xFE\xFF\0G\0\xFC", 6), TTextForm::Utf16BE, QString::fromUtf8("Gü")},
      {"UTF-16 LE, a second mark is text",
       Bytes("\xFF\xFE\xFF\xFE"
             "A\0",
             6),
       TTextForm::Utf16LE, QChar(0xFEFF) + QStringLiteral("A")},
      {"UTF-16 LE surrogate pair", Bytes("\xFF\xFE\x3D\xD8\x00\xDE", 6), TTextForm::Utf16LE, QString::fromUtf8("😀")},
      {"Windows-1252",
       Bytes("Gr\xFC\xDF"
             "e \x80 \x93q\x94",
             11),
       TTextForm::Cp1252, QString::fromUtf8("Grüße € “q”")},
      {"Windows-1252, its five holes", Bytes("\x81\x8D\x8F\x90\x9D", 5), TTextForm::Cp1252,
       QString::fromUtf8("\u0081\u008D\u008F\u0090\u009D")},
      {"UTF-8 cut in a character", Bytes("K\xC3", 2), TTextForm::Cp1252, QString::fromUtf8("KÃ")},
      {"overlong UTF-8", Bytes("\xC0\xAF", 2), TTextForm::Cp1252, QString::fromUtf8("À¯")},
      {"UTF-8 surrogate", Bytes("\xED\xA0\x80", 3), TTextForm::Cp1252, QString::fromUtf8("í\u00A0€")},
      {"UTF-8 mark before invalid bytes", Bytes("\xEF\xBB\xBF\xFC", 4), TTextForm::Cp1252, QString::fromUtf8("ï»¿ü")},
      {"UTF-16 mark with an odd length",
       Bytes("\xFF\xFE"
             "A",
             3),
       TTextForm::Cp1252, QString::fromUtf8("ÿþA")},
      {"UTF-16 BE mark with an odd length", Bytes("\xFE\xFF\0", 3), TTextForm::Cp1252,
       QString::fromUtf8("þÿ") + QChar(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TextFormOf(c.Bytes), c.Form);
    const TDecodedText decoded = DecodeText(c.Bytes);
    EXPECT_EQ(decoded.Form, c.Form);
    EXPECT_EQ(Utf8(decoded.Text), Utf8(c.Text));
    // The round trip must give back the very same bytes.
    EXPECT_EQ(Hex(EncodeText(decoded.Text, decoded.Form)), Hex(c.Bytes));
    // Decoded text must fit the form it was read in.
    EXPECT_TRUE(UnfitCharacters(decoded.Text, decoded.Form).isEmpty());
  }
}

// Every byte value reads as Windows-1252 and comes back.
TEST(TextRule, EveryWindows1252ByteComesBack) {
  QByteArray all;
  // Bytes 0x80 to 0xFF make this invalid UTF-8, so it falls back to Windows-1252; the 256
  // characters show one character per byte, the five holes included.
  for (int b = 0; b < 256; ++b) all += char(b);
  const TDecodedText decoded = DecodeText(all);
  ASSERT_EQ(decoded.Form, TTextForm::Cp1252);
  EXPECT_EQ(decoded.Text.size(), 256);
  EXPECT_EQ(Hex(EncodeText(decoded.Text, decoded.Form)), Hex(all));
}

// Text typed into a value: what each form makes of it, and which characters
// a form cannot hold.
TEST(TextRule, TextInAFormThatCannotHoldIt) {
  // Mixes characters that Windows-1252 holds, CJK characters that it cannot, and one character
  // outside the BMP.
  const QString typed = QString::fromUtf8("Köln 日本 € 日 😀");
  const struct {
    TTextForm Form;
    QByteArray Bytes;
    QString Unfit;
  } cases[] = {
      {TTextForm::Cp1252, QByteArray("K\xF6ln ?? \x80 ? ??"), QString::fromUtf8("日本😀")},
      {TTextForm::Utf8, typed.toUtf8(), QString()},
      {TTextForm::Utf8Bom, "\xEF\xBB\xBF" + typed.toUtf8(), QString()},
      {TTextForm::Utf16LE,
       Bytes("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(typed.utf16()), typed.size() * 2), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(TextFormName(c.Form)));
    EXPECT_EQ(Utf8(UnfitCharacters(typed, c.Form)), Utf8(c.Unfit));
    EXPECT_EQ(Hex(EncodeText(typed, c.Form)), Hex(c.Bytes));
    // The round trip is checked only when no character was lost.
    if (c.Unfit.isEmpty()) {
      EXPECT_EQ(Utf8(DecodeText(EncodeText(typed, c.Form)).Text), Utf8(typed));
    }
  }
  // UTF-8 text that starts with a mark character keeps it behind a mark.
  const QString marked = QChar(0xFEFF) + QStringLiteral("x");
  // A leading U+FEFF gets a mark of its own in front, so decoding removes only the added mark.
  EXPECT_EQ(Hex(EncodeText(marked, TTextForm::Utf8)), "ef bb bf ef bb bf 78");
  EXPECT_EQ(Utf8(DecodeText(EncodeText(marked, TTextForm::Utf8)).Text), Utf8(marked));
  // UTF-16 BE is the mark and the units high byte first.
  EXPECT_EQ(Hex(EncodeText(QString::fromUtf8("Aü"), TTextForm::Utf16BE)), "fe ff 00 41 00 fc");
}

TEST(TextRule, WideColumnsAreUtf16LEWithoutMark) {
  const QString text = QString::fromUtf8("Grüße 日本");
  const QByteArray wide = TextToWideBytes(text);
  // Two bytes per UTF-16 unit and no mark.
  EXPECT_EQ(wide.size(), text.size() * 2);
  EXPECT_EQ(Hex(wide.left(4)), "47 00 72 00");
  EXPECT_EQ(Utf8(WideBytesToText(wide)), Utf8(text));
  EXPECT_TRUE(WideBytesToText(QByteArray("")).isEmpty());
}
