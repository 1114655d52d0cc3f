/*
 * Applies one byte-to-text rule. TextFormOf picks the form, and DecodeText strips that form's mark
 * and decodes. EncodeText writes text back in a given form with its mark. UnfitCharacters lets
 * callers find characters Windows-1252 would lose before they encode. The remaining helpers
 * convert wide-column bytes and trim typed input.
 */
#include "base/UTextRule.h"

#include "base/UCodePage.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF", 3);
const QByteArray Utf16LEMark("\xFF\xFE", 2);
const QByteArray Utf16BEMark("\xFE\xFF", 2);

// Qt's converters drop a mark at the start by default: a second mark after
// ours is text and must come back.
constexpr auto KeepMark = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

QString DecodeUnicode(QByteArrayView bytes, QStringConverter::Encoding encoding) {
  QStringDecoder decoder(encoding, KeepMark);
  return decoder.decode(bytes);
}

QByteArray EncodeUtf16(const QString& text, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding, KeepMark);
  return encoder.encode(text);
}

// ASCII and U+00A0–U+00FF map directly, and nothing past the BMP fits. The rest is asked of the
// converter, whose '?' marks a character it could not map, since none of these inputs is '?'
// itself.
bool FitsCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  if (c > 0xFFFF) return false;
  const QString one{QChar(char16_t(c))};
  return UnicodeToCp1252(one) != "?";
}

}  // namespace

// Example: three bytes starting FF FE have odd length, so no UTF-16 mark counts. They are not
// valid UTF-8 either, so they read as Windows-1252.
TTextForm TextFormOf(const QByteArray& bytes) {
  // A mark whose bytes cannot follow it is no mark: such bytes go on to the
  // next test, so that every value reads and writes back whole.
  if (bytes.startsWith(Utf8Mark) && IsValidUtf8(bytes)) return TTextForm::Utf8Bom;
  if (bytes.size() % 2 == 0) {
    if (bytes.startsWith(Utf16LEMark)) return TTextForm::Utf16LE;
    if (bytes.startsWith(Utf16BEMark)) return TTextForm::Utf16BE;
  }
  return IsValidUtf8(bytes) ? TTextForm::Utf8 : TTextForm::Cp1252;
}

TDecodedText DecodeText(const QByteArray& bytes) {
  TDecodedText decoded;
  decoded.Form = TextFormOf(bytes);
  const QByteArrayView view(bytes);
  switch (decoded.Form) {
    case TTextForm::Utf8: decoded.Text = DecodeUnicode(view, QStringConverter::Utf8); break;
    case TTextForm::Utf8Bom: decoded.Text = DecodeUnicode(view.sliced(3), QStringConverter::Utf8); break;
    case TTextForm::Utf16LE: decoded.Text = DecodeUnicode(view.sliced(2), QStringConverter::Utf16LE); break;
    case TTextForm::Utf16BE: decoded.Text = DecodeUnicode(view.sliced(2), QStringConverter::Utf16BE); break;
    case TTextForm::Cp1252: decoded.Text = Cp1252ToUnicode(bytes); break;
  }
  return decoded;
}

// Example: U+FEFF followed by "ab" in Utf8 form gives a mark, then the bytes of all three
// characters. DecodeText sees Utf8Bom, drops only the first three bytes, and its decoder keeps the
// second mark, giving the text back whole. The return after the switch is reached only for values
// outside the enum.
QByteArray EncodeText(const QString& text, TTextForm form) {
  switch (form) {
    case TTextForm::Cp1252: return UnicodeToCp1252(text);
    case TTextForm::Utf8:
      // Text that starts with a mark character would read back without it:
      // a mark of its own in front keeps it.
      return text.startsWith(QChar(0xFEFF)) ? Utf8Mark + text.toUtf8() : text.toUtf8();
    case TTextForm::Utf8Bom: return Utf8Mark + text.toUtf8();
    case TTextForm::Utf16LE: return Utf16LEMark + EncodeUtf16(text, QStringConverter::Utf16LE);
    case TTextForm::Utf16BE: return Utf16BEMark + EncodeUtf16(text, QStringConverter::Utf16BE);
  }
  return text.toUtf8();
}

// Works on code points, so a surrogate pair counts as one character. For example "日本日" in
// Windows-1252 gives "日本", and any other form returns empty at once.
QString UnfitCharacters(const QString& text, TTextForm form) {
  QString unfit;
  if (form != TTextForm::Cp1252) return unfit;
  QSet<char32_t> seen;
  for (const char32_t c : text.toUcs4()) {
    if (FitsCp1252(c) || seen.contains(c)) continue;
    seen.insert(c);
    unfit += QString::fromUcs4(&c, 1);
  }
  return unfit;
}

QString TextFormName(TTextForm form) {
  switch (form) {
    case TTextForm::Cp1252: return QStringLiteral("Windows-1252");
    case TTextForm::Utf8: return QStringLiteral("UTF-8");
    case TTextForm::Utf8Bom: return QStringLiteral("UTF-8 with byte-order mark");
    case TTextForm::Utf16LE: return QStringLiteral("UTF-16 LE");
    case TTextForm::Utf16BE: return QStringLiteral("UTF-16 BE");
  }
  return QString();
}

// Two bytes make one code unit, and an odd trailing byte is dropped.
QString WideBytesToText(const QByteArray& bytes) {
  return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

QByteArray TextToWideBytes(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// For example "\t name \n" becomes "name". U+007F and U+00A0 stay because they lie above U+0020.
QString TrimControl(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}
