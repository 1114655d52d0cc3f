#pragma once

#include <QByteArray>

class QTextDocument;

// Writes a text document as rich text (RTF) in the part of RTF that
// TRtfReader reads: paragraphs with their alignment, bold, italic,
// underline, strike-through, fonts, sizes, text and background colours,
// tabs and line breaks. Pictures and other embedded objects are left out.
//
// The output is 7-bit ASCII whatever the text: characters of Windows-1252
// are written as \'hh, the rest as \uN with "?" for readers without Unicode,
// so it can be stored in any text or binary column unchanged.
class TRtfWriter {
public:
  static QByteArray Write(const QTextDocument* document);
};
