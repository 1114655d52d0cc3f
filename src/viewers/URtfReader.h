#pragma once

#include <QByteArray>

class QTextDocument;

// Reads rich text (RTF) into a text document: the part of RTF that word
// processors and rich edit controls write for formatted notes, which is what
// documents kept in database columns are made of. Paragraphs and their
// alignment; bold, italic, underline and strike-through; fonts and sizes;
// text and background colours; tabs, line breaks, Unicode characters and the
// document's code page. Pictures, objects, style sheets, headers and every
// destination this reader does not know are skipped; the text around them
// stays.
//
// The value is untrusted: a broken or hostile document reads as far as it
// goes, never fails and never loads anything from outside.
class TRtfReader {
public:
  // True when the bytes start (after white space) with "{\rtf".
  static bool IsRtf(const QByteArray& bytes);
  // Replaces the document's content with the document in rtf; bytes that
  // are not RTF are put in as plain text in the Windows-1252 code page.
  static void Read(const QByteArray& rtf, QTextDocument* document);
};
