/*
 * Converts between bytes and text in Windows-1252 through one 32-entry table for 0x80..0x9F. Every
 * other byte equals its own code point, so each byte maps to exactly one character and back. Also
 * tests bytes for well-formed UTF-8.
 */
#include "base/UCodePage.h"

#include <QStringDecoder>

namespace {

// 0x80..0x9F of Windows-1252; the undefined bytes keep their C1 value.
constexpr char16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString Cp1252ToUnicode(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Bytes 0x80..0x9F index the table by b - 0x80, so 0x85 reads entry 5.
    out[i] = (b >= 0x80 && b <= 0x9F) ? QChar(HighControls[b - 0x80]) : QChar(b);
  }
  return text;
}

QByteArray UnicodeToCp1252(const QString& text) {
  QByteArray bytes(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    char out = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out = static_cast<char>(c);
    } else {
      // A linear search of the table reverses the mapping; a character in neither range nor the
      // table keeps '?'.
      for (int k = 0; k < 32; ++k) {
        if (HighControls[k] == c) {
          out = static_cast<char>(0x80 + k);
          break;
        }
      }
    }
    bytes[i] = out;
  }
  return bytes;
}

bool IsValidUtf8(const QByteArray& bytes) {
  // Stateless decoding counts a sequence cut off at the end as an error; the decoded text itself
  // is discarded.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}
