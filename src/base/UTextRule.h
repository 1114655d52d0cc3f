#pragma once

#include <QByteArray>
#include <QString>

// The one rule by which bytes become text and text becomes bytes again,
// wherever the program meets text it did not write itself: LOB values in the
// viewers, SQL files, script files run headless.
//
// A byte-order mark decides (UTF-8, UTF-16 LE, UTF-16 BE); else bytes that
// are valid UTF-8 are UTF-8; else each byte is one Windows-1252 character.
// Writing back uses the form the text was read in, mark included, so an
// unedited text gives its bytes back exactly. Windows-1252 cannot hold every
// character: such text is never narrowed to '?' here; the caller asks
// UnfitCharacters first and lets the user choose another form.
enum class TTextForm {
  Cp1252,   // one byte a character, no mark
  Utf8,     // no mark
  Utf8Bom,  // EF BB BF
  Utf16LE,  // FF FE
  Utf16BE,  // FE FF
};

struct TDecodedText {
  QString Text;
  TTextForm Form = TTextForm::Utf8;
};

// The form of the bytes by the rule (empty bytes are UTF-8: any text fits).
TTextForm TextFormOf(const QByteArray& bytes);
TDecodedText DecodeText(const QByteArray& bytes);
// The text in the form, with the form's byte-order mark (UTF-8 text that
// starts with U+FEFF gets one too, so that it reads back whole). Characters
// the form cannot hold (only Windows-1252 has such) are written as '?':
// callers that must not lose them check UnfitCharacters before.
QByteArray EncodeText(const QString& text, TTextForm form);
// The distinct characters of text that form cannot hold, in order of first
// appearance ("日本"); empty when the text fits.
QString UnfitCharacters(const QString& text, TTextForm form);
// "Windows-1252", "UTF-8", "UTF-8 with byte-order mark", ...
QString TextFormName(TTextForm form);
// UTF-16LE code units of a wide column (no mark) and back.
QString WideBytesToText(const QByteArray& bytes);
QByteArray TextToWideBytes(const QString& text);

// Text without the blanks and control characters (up to U+0020) at both
// ends: how names, values and statements typed or passed in are trimmed.
QString TrimControl(const QString& text);
