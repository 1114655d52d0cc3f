#pragma once

#include <QString>

#include <cstdint>

class QColor;
class QFont;

// A font as the text viewer stores it in the settings store, in the text
// form Windows programs of this family write:
//
//   0, "Tahoma", 8, [Bold|Italic], [clWindowText]
//
// charset, name, size in points, styles, and (in the stored form) the colour
// as a colour name or "$" and eight hex digits (0x00BBGGRR). Qt has no
// charset: it is kept only so that a stored text is written back unchanged.
struct TFontText {
  int Charset = 1;  // DEFAULT_CHARSET
  QString Name = QStringLiteral("Tahoma");
  int Size = 8;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strikeout = false;
  std::int32_t Color = -16777208;  // clWindowText

  bool operator==(const TFontText&) const = default;
};

// "0, \"Tahoma\", 8, [Bold|Italic]" and, withColor, ", [clWindowText]".
QString FontTextToString(const TFontText& font, bool withColor = true);
// Reads the text into font step by step (charset, name, size, styles,
// colour, then the styles are applied). A step that fails ends the reading
// silently; what the earlier steps set stays, the rest keeps its value.
void FontTextFromString(const QString& text, TFontText& font);

// Colour names and numbers as the text form writes them.
QString ColorToString(std::int32_t color);
// False when the text is neither a known name nor a number.
bool StringToColor(const QString& text, std::int32_t& color);

// The font for a Qt control; an empty name keeps the default family.
QFont FontTextToQFont(const TFontText& font, const QFont& base);
// Name, size and styles from a Qt font; charset and colour are kept.
void QFontToFontText(const QFont& qfont, TFontText& font);
// The colour a control shows the text in; invalid for a system colour
// (the control's palette then decides).
QColor FontTextColor(const TFontText& font);
