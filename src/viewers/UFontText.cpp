/*
 * Converts fonts and colours between the stored text form, the TFontText fields and Qt's QFont and
 * QColor. Colours are written by name where the name table has the value, otherwise as "$" and hex
 * digits. Reading them back accepts either form through a strict number parser. FontTextFromString
 * cuts the text field by field at its commas with the 1-based helpers, and a field that does not
 * parse stops the reading there.
 */
#include "viewers/UFontText.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

namespace {

// One entry of the name table: the stored 32-bit colour value and the name written for it.
struct TColorName {
  std::int32_t Value;
  const char* Name;
};

// The names the Windows form library knows; system colours carry the high
// byte 0xFF and the system colour index.
constexpr std::int32_t SystemColor(int index) { return std::int32_t(0xFF000000u | std::uint32_t(index)); }

constexpr TColorName ColorNames[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
    {SystemColor(0), "clScrollBar"},
    {SystemColor(1), "clBackground"},
    {SystemColor(2), "clActiveCaption"},
    {SystemColor(3), "clInactiveCaption"},
    {SystemColor(4), "clMenu"},
    {SystemColor(5), "clWindow"},
    {SystemColor(6), "clWindowFrame"},
    {SystemColor(7), "clMenuText"},
    {SystemColor(8), "clWindowText"},
    {SystemColor(9), "clCaptionText"},
    {SystemColor(10), "clActiveBorder"},
    {SystemColor(11), "clInactiveBorder"},
    {SystemColor(12), "clAppWorkSpace"},
    {SystemColor(13), "clHighlight"},
    {SystemColor(14), "clHighlightText"},
    {SystemColor(15), "clBtnFace"},
    {SystemColor(16), "clBtnShadow"},
    {SystemColor(17), "clGrayText"},
    {SystemColor(18), "clBtnText"},
    {SystemColor(19), "clInactiveCaptionText"},
    {SystemColor(20), "clBtnHighlight"},
    {SystemColor(21), "cl3DDkShadow"},
    {SystemColor(22), "cl3DLight"},
    {SystemColor(23), "clInfoText"},
    {SystemColor(24), "clInfoBk"},
    {SystemColor(26), "clHotLight"},
    {SystemColor(27), "clGradientActiveCaption"},
    {SystemColor(28), "clGradientInactiveCaption"},
    {SystemColor(29), "clMenuHighlight"},
};

// Substring by 1-based position and count, clipped as the text functions of
// the stored form's writer clip: a count of zero or less gives "".
QString Copy(const QString& s, qsizetype index, qsizetype count) {
  // Positions below 1 count as 1, so a count reaching past the end is clipped by mid rather than
  // failing.
  if (index < 1) index = 1;
  if (count <= 0 || index > s.size()) return QString();
  return s.mid(index - 1, count);
}

// Removes the first count characters; nothing when count is zero or less.
void DeleteFirst(QString& s, qsizetype count) {
  if (count > 0) s.remove(0, count);
}

// A whole number: leading blanks, a sign, decimal or "$"/"0x" hexadecimal,
// nothing after it. Values wrap to 32 bits as the writer's integers do.
std::optional<std::int32_t> ParseInt(const QString& text) {
  // Only blanks are skipped before the sign; any other character where a digit is expected,
  // trailing blanks included, rejects the whole text.
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == QLatin1Char('$')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  // A text that is empty after its sign or prefix, such as "-" or "$", is rejected rather than
  // read as zero.
  if (i >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    int digit = -1;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * std::uint64_t(base) + std::uint64_t(digit);
    // Checked after each digit, so a value needing more than 32 bits is rejected instead of
    // wrapping; "$FFFFFFFF" is still accepted.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  const auto bits = std::uint32_t(value);
  // The sign negates the 32-bit pattern: "-8" gives -8, and "0x10" gives 16.
  return negative ? -std::int32_t(bits) : std::int32_t(bits);
}

}  // namespace

// Names are searched first, so a value in the table is always written by its name. Any other value
// is written as "$" and eight hex digits of its unsigned bits, for example 0x00123456 giving
// "$00123456".
QString ColorToString(std::int32_t color) {
  for (const TColorName& entry : ColorNames)
    if (entry.Value == color) return QString::fromLatin1(entry.Name);
  return QStringLiteral("$%1").arg(std::uint32_t(color), 8, 16, QLatin1Char('0')).toUpper();
}

bool StringToColor(const QString& text, std::int32_t& color) {
  for (const TColorName& entry : ColorNames) {
    // Names match in any letter case; only when no name matches is the text read as a number.
    if (text.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) {
      color = entry.Value;
      return true;
    }
  }
  const std::optional<std::int32_t> number = ParseInt(text);
  if (!number) return false;
  color = *number;
  return true;
}

// Styles are joined with "|" in the fixed order Bold, Italic, Underline, Strikeout, and no styles
// give "[]".
QString FontTextToString(const TFontText& font, bool withColor) {
  QStringList styles;
  if (font.Bold) styles << QStringLiteral("Bold");
  if (font.Italic) styles << QStringLiteral("Italic");
  if (font.Underline) styles << QStringLiteral("Underline");
  if (font.Strikeout) styles << QStringLiteral("Strikeout");
  QString text = QStringLiteral("%1, \"%2\", %3, [%4]")
                     .arg(QString::number(font.Charset), font.Name, QString::number(font.Size), styles.join('|'));
  if (withColor) text += QStringLiteral(", [%1]").arg(ColorToString(font.Color));
  return text;
}

void FontTextFromString(const QString& text, TFontText& font) {
  QString s = text;
  // Each step finds the next comma and turns it into a 1-based position p, which is 0 when no
  // comma remains.
  qsizetype p = s.indexOf(QLatin1Char(',')) + 1;  // 1-based; 0 when there is none
  const std::optional<std::int32_t> charset = ParseInt(Copy(s, 1, p - 1));
  if (!charset) return;
  font.Charset = *charset;
  // Removing through the comma leaves the rest starting with the blank that follows it; the
  // offsets below rely on that blank.
  DeleteFirst(s, p);

  p = s.indexOf(QLatin1Char(',')) + 1;
  // Position 3 skips the blank and the opening quote, and p - 4 also drops the quote and the
  // comma: for ` "Tahoma", 8, …` p is 10, so 6 characters give Tahoma.
  font.Name = Copy(s, 3, p - 4);
  DeleteFirst(s, p);

  p = s.indexOf(QLatin1Char(',')) + 1;
  // Position 2 skips the blank: for " 8, [Bold]…" p is 3, so one character gives "8".
  const std::optional<std::int32_t> size = ParseInt(Copy(s, 2, p - 2));
  if (!size) return;
  font.Size = *size;
  DeleteFirst(s, p);

  p = s.indexOf(QLatin1Char(',')) + 1;
  // Like the name, position 3 and p - 4 strip the blank, the brackets and the comma; for "
  // [Bold|Italic], …" p is 15 and 11 characters remain.
  const QString styles = Copy(s, 3, p - 4);
  DeleteFirst(s, p);

  std::int32_t color = 0;
  // What is left is " [colour]", so dropping three characters strips the blank, the "[" and the
  // "]". A text without a colour part fails here, which also leaves the styles as they were, since
  // they are set only below.
  if (!StringToColor(Copy(s, 3, s.size() - 3), color)) return;
  font.Color = color;

  // A leading "|" lets the first style match the same "|Name" pattern as the others.
  const QString marked = QLatin1Char('|') + styles;
  font.Bold = marked.contains(QLatin1String("|Bold"));
  font.Italic = marked.contains(QLatin1String("|Italic"));
  font.Underline = marked.contains(QLatin1String("|Underline"));
  font.Strikeout = marked.contains(QLatin1String("|Strikeout"));
}

QFont FontTextToQFont(const TFontText& font, const QFont& base) {
  QFont qfont = base;
  if (!font.Name.isEmpty()) qfont.setFamily(font.Name);
  // A size of zero or less keeps the size of base.
  if (font.Size > 0) qfont.setPointSize(font.Size);
  qfont.setBold(font.Bold);
  qfont.setItalic(font.Italic);
  qfont.setUnderline(font.Underline);
  qfont.setStrikeOut(font.Strikeout);
  return qfont;
}

void QFontToFontText(const QFont& qfont, TFontText& font) {
  font.Name = qfont.family();
  // Qt reports -1 for a font sized in pixels; the stored size is kept then.
  if (qfont.pointSize() > 0) font.Size = qfont.pointSize();
  font.Bold = qfont.bold();
  font.Italic = qfont.italic();
  font.Underline = qfont.underline();
  font.Strikeout = qfont.strikeOut();
}

// The value is laid out 0x00BBGGRR, so red is the low byte: 0x00332211 gives red 0x11, green 0x22
// and blue 0x33.
QColor FontTextColor(const TFontText& font) {
  const auto value = std::uint32_t(font.Color);
  if (value & 0xFF000000u) return QColor();  // system colours, clNone, clDefault
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}
