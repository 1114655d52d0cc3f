#include "viewers/URtfWriter.h"

#include "base/UCodePage.h"

#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

namespace {

// The Windows-1252 byte of each character above ASCII that has one.
const QHash<char16_t, unsigned char>& Cp1252Bytes() {
  // Built once by decoding each byte from 0x80 to 0xFF with Cp1252ToUnicode and mapping every
  // character back to its byte, with position i standing for byte 0x80 + i. If two bytes give the
  // same character, the later byte wins.
  static const QHash<char16_t, unsigned char> bytes = [] {
    QHash<char16_t, unsigned char> map;
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b) high.append(char(b));
    const QString text = Cp1252ToUnicode(high);
    for (int i = 0; i < text.size(); ++i) map.insert(text[i].unicode(), static_cast<unsigned char>(0x80 + i));
    return map;
  }();
  return bytes;
}

// fontFamilies is preferred; the single FontFamily property is the fallback for formats that set
// only that.
QString FamilyOf(const QTextCharFormat& format) {
  const QStringList families = format.fontFamilies().toStringList();
  if (!families.isEmpty()) return families.first();
  return format.stringProperty(QTextFormat::FontFamily);
}

// An unset property or a NoBrush brush gives an invalid colour, which callers treat as no colour.
QColor BrushColor(const QTextCharFormat& format, QTextFormat::Property property) {
  if (!format.hasProperty(property)) return QColor();
  const QBrush brush = format.brushProperty(property);
  return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// Writes two lowercase hex digits, e.g. 0xE9 as \'e9.
void AppendHex(QByteArray& out, unsigned char b) {
  static const char digits[] = "0123456789abcdef";
  out += "\\'";
  out += digits[b >> 4];
  out += digits[b & 0x0F];
}

// Text of a run: RTF's own characters escaped, everything outside
// printable ASCII written so that the output stays 7-bit.
void AppendText(QByteArray& out, const QString& text) {
  const auto& cp1252 = Cp1252Bytes();
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else if (c == '\t') {
      // Tab and line separator are written as words that TRtfReader turns back into the same
      // characters.
      out += "\\tab ";
    } else if (c == 0x2028) {
      out += "\\line ";
    } else if (c == 0x00A0) {
      out += "\\~";
    } else if (c == QChar::ObjectReplacementCharacter) {
      // An embedded picture or object: not part of what is written.
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, static_cast<unsigned char>(c));
    } else if (const auto it = cp1252.constFind(c); it != cp1252.constEnd()) {
      AppendHex(out, *it);
    } else {
      out += "\\u";
      out += QByteArray::number(int(static_cast<qint16>(c)));
      out += '?';
    }
  }
}

}  // namespace

QByteArray TRtfWriter::Write(const QTextDocument* document) {
  // Fonts and colours are numbered in tables at the head of the document;
  // font 0 is the document's default font.
  QStringList fonts{document->defaultFont().family()};
  QList<QColor> colors;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      const QString family = FamilyOf(format);
      if (!family.isEmpty() && !fonts.contains(family)) fonts << family;
      for (const auto property : {QTextFormat::ForegroundBrush, QTextFormat::BackgroundBrush}) {
        const QColor color = BrushColor(format, property);
        // Colours are compared and stored as opaque RGB, so one colour with different alpha values
        // gets one entry.
        if (color.isValid() && !colors.contains(color.rgb())) colors << QColor(color.rgb());
      }
    }
  }

  // The header declares Windows-1252 and default font 0, matching how AppendText encodes text and
  // how fonts are numbered.
  QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (int i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
    AppendText(out, fonts[i]);
    out += ";}";
  }
  // The colour table starts with an empty entry, so colour i of the list becomes index i + 1
  // below.
  out += "}\r\n{\\colortbl ;";
  for (const QColor& color : colors)
    out += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) + "\\blue" +
           QByteArray::number(color.blue()) + ";";
  out += "}\r\n\\viewkind4\\uc1\r\n";

  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    out += "\\pard";
    // Left and unset alignment both write nothing. Centre is tested first, so a mix of flags
    // writes the first one that matches.
    const Qt::Alignment alignment = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter)
      out += "\\qc";
    else if (alignment & Qt::AlignRight)
      out += "\\qr";
    else if (alignment & Qt::AlignJustify)
      out += "\\qj";
    // The space ends the last control word, so the text that follows is not read as part of it.
    out += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      QByteArray controls;
      // Weights from DemiBold up count as bold, since RTF has only bold on and off.
      if (format.fontWeight() >= QFont::DemiBold) controls += "\\b";
      if (format.fontItalic()) controls += "\\i";
      if (format.fontUnderline()) controls += "\\ul";
      if (format.fontStrikeOut()) controls += "\\strike";
      // Font 0 is the default font of the document and needs no word of its own.
      if (const QString family = FamilyOf(format); !family.isEmpty() && family != fonts.first())
        controls += "\\f" + QByteArray::number(fonts.indexOf(family));
      if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        controls += "\\fs" + QByteArray::number(qRound(format.fontPointSize() * 2));
      if (const QColor color = BrushColor(format, QTextFormat::ForegroundBrush); color.isValid())
        controls += "\\cf" + QByteArray::number(colors.indexOf(QColor(color.rgb())) + 1);
      if (const QColor color = BrushColor(format, QTextFormat::BackgroundBrush); color.isValid())
        controls += "\\highlight" + QByteArray::number(colors.indexOf(QColor(color.rgb())) + 1);
      // Each run in a group of its own: the group ends its formatting, so
      // no run needs to switch off what the one before it switched on.
      if (controls.isEmpty()) {
        AppendText(out, fragment.text());
      } else {
        out += '{' + controls + ' ';
        AppendText(out, fragment.text());
        out += '}';
      }
    }
    // Every block, the last one included, ends with \par.
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}
