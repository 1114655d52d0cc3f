#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

// How an XML document's bytes become the UTF-8 text the parser is given, and
// how an edited document becomes bytes again that match what it declares.
//
// The bytes decide first: a wide column holds UTF-16LE, a byte-order mark
// names its UTF, and "<?" in UTF-16 without a mark is UTF-16 too. Otherwise
// the declaration's encoding decides; without one the project's text rule
// reads the bytes (valid UTF-8 is UTF-8, else Windows-1252), and an edited
// document is written as UTF-8, which is what a document without a
// declaration is.

enum class TXmlCharset {
  Utf8,
  Utf16LE,
  Utf16BE,
  Cp1252,  // windows-1252
  Latin1,  // iso-8859-1
  Ascii,   // us-ascii
  Other,   // a declared encoding this program reads but does not write
};

struct TXmlByteForm {
  TXmlCharset Charset = TXmlCharset::Utf8;
  // The value began with a byte-order mark (in a wide field: with U+FEFF).
  bool Mark = false;
  // The bytes themselves fix the charset: a wide field, a mark, or UTF-16
  // without a mark. The declaration is then left as it is.
  bool Bound = false;
  // The encoding the declaration names; empty when there is none.
  QString Declared;
  // Why the document must not be written back, empty when it may: its
  // declared encoding is not known here (the text was read by the text
  // rule and may be wrong; writing would make that permanent), or it holds
  // the character XmlEntityMark.
  QString NotWritable;
};

struct TXmlText {
  QByteArray Utf8;  // without the mark
  TXmlByteForm Form;
};

TXmlText ReadXmlBytes(const QByteArray& bytes, bool wide);

// The charset of a declared encoding name (case and the usual aliases
// ignored); Other when the name is not one of the charsets this program
// writes.
TXmlCharset XmlCharsetOfName(const QString& name);
// Whether a byte of the charset can hold the character (the UTFs hold all).
bool XmlCharsetHolds(TXmlCharset charset, char32_t c);

// The document serialised as UTF-8, in the charset, with the mark when
// asked. A character an 8-bit charset lacks becomes a decimal character
// reference: the caller makes sure such characters stand only in text and
// attribute values (UnreferableXmlCharacters).
QByteArray WriteXmlBytes(const QByteArray& utf8, TXmlCharset charset, bool mark);

// The characters the charset lacks where a character reference cannot stand
// in for them: names, comments, processing instructions, CDATA sections and
// the document type. Distinct, in document order; empty when all fit.
QString UnreferableXmlCharacters(const pugi::xml_node& root, TXmlCharset charset);

// The encoding named by the document's declaration; empty when none.
QString DeclaredXmlEncoding(const pugi::xml_document& document);

// The parser resolves the five predefined entities and character references
// but keeps any other reference (an "&nbsp;" a document type declares) as
// text, which the writer would then turn into "&amp;nbsp;". Such references
// travel through the document as XmlEntityMark + "name;": marked after the
// bytes are read (and in typed text), unmarked where text is shown or
// written. The mark is a noncharacter that documents do not hold; a text
// that holds it is left unmarked.
constexpr char16_t XmlEntityMark = 0xFDD0;
QByteArray MarkXmlEntities(const QByteArray& utf8);
QByteArray UnmarkXmlEntities(const QByteArray& utf8);
QString UnmarkXmlEntities(QString text);
