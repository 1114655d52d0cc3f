// The tab a large object opens on: the column type and what its first bytes
// are, tried on real file signatures made here.
#include "base/UTextRule.h"
#include "db/UContentKind.h"
#include "../viewers/ViewerTestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QStringEncoder>

namespace {

// Encodes a 1×1 image of one colour in the given format into memory. A format this Qt cannot write
// is flagged, and whatever bytes were written, possibly none, are returned.
QByteArray Saved(const char* format) {
  QImage image(1, 1, QImage::Format_RGB32);
  image.fill(qRgb(200, 40, 10));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

// Qt writes a JFIF segment (APP0) after the start marker; without it the
// file is a bare JPEG, as some scanners write it.
QByteArray BareJpeg() {
  const QByteArray jfif = Saved("JPEG");
  // The identifier must sit at bytes 6–9, so the segment starts at byte 2 as the cut below
  // assumes.
  EXPECT_EQ(jfif.mid(6, 4), QByteArray("JFIF"));
  // The big-endian length at bytes 4–5 counts itself but not the marker, so the segment runs from
  // byte 2 to 4 + length. A length of 16 keeps bytes 0–1 and everything from byte 20 on.
  const int app0Length = (uchar(jfif[4]) << 8) | uchar(jfif[5]);
  return jfif.left(2) + jfif.mid(4 + app0Length);
}

// The same picture with an Exif segment added by the viewer test helper.
QByteArray ExifJpeg() { return viewertest::ExifOf(Saved("JPEG")); }

using viewertest::Gif;

// A minimal PDF with a header, a catalog, an empty page tree, a trailer and the end marker.
QByteArray Pdf() {
  return QByteArray(
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
}

// WriteBom makes the bytes start with the byte-order mark in the chosen byte order.
QByteArray Utf16(const QString& text, QStringEncoder::Encoding encoding) {
  QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
  return encoder.encode(text);
}

// Gives the bytes a wide text column holds.
QByteArray Wide(const QString& text) { return TextToWideBytes(text); }

// Every byte value once, including NUL and the control bytes.
QByteArray Binary() {
  QByteArray bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  return bytes;
}

// %1 takes the encoding name. The umlauts make each encoding give different bytes.
const QString XmlDeclared =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<catalog><item>Grüße</item></catalog>");
const QString XmlBare = QStringLiteral("<catalog id=\"7\">\n  <item>Grüße</item>\n</catalog>\n");

// An array longer than the head; broken: the same with an error at byte
// `at`.
QByteArray LongJson(qsizetype brokenAt = -1) {
  QByteArray json("[");
  for (int i = 0; json.size() < 3 * ContentHeadSize; ++i)
    json += "{\"id\": " + QByteArray::number(i) + ", \"ok\": true},";
  json += "null]";
  if (brokenAt >= 0) json[brokenAt] = '\x01';
  return json;
}

// Grows past three heads of well-formed entries before the closing tag.
QByteArray LongXml() {
  QByteArray xml("<log>");
  while (xml.size() < 3 * ContentHeadSize) xml += "<entry level=\"info\">started</entry>\n";
  return xml + "</log>";
}

struct TChoiceCase {
  const char* Name;
  TFieldType Type;
  bool IsNull;
  // Captureless lambdas and plain functions both convert to this pointer.
  QByteArray (*Value)();  // made when the test runs
  TBlobViewerKind Expected;
};

// With no arguments it yields a null QByteArray. A pointer and a length keep the embedded NULs
// that a string literal alone would cut off.
#define VALUE(...) [] { return QByteArray(__VA_ARGS__); }

// A blob counts as a picture only if its signature matches and it decodes; otherwise it is judged
// like any other bytes. "rtf" must start within the first eight bytes and is matched in lower case
// only. A NUL makes bytes Hex before any text kind is tried.
const TChoiceCase ChoiceCases[] = {
    // Pictures Qt decodes.
    {"png", TFieldType::ftBlob, false, [] { return Saved("PNG"); }, TBlobViewerKind::Image},
    {"gif", TFieldType::ftBlob, false, [] { return Gif; }, TBlobViewerKind::Image},
    {"jpeg with jfif", TFieldType::ftBlob, false, [] { return Saved("JPEG"); }, TBlobViewerKind::Image},
    {"jpeg with exif", TFieldType::ftBlob, false, ExifJpeg, TBlobViewerKind::Image},
    {"jpeg without jfif or exif", TFieldType::ftBlob, false, BareJpeg, TBlobViewerKind::Image},
    {"bmp", TFieldType::ftBlob, false, [] { return Saved("BMP"); }, TBlobViewerKind::Image},
    {"webp", TFieldType::ftBlob, false, [] { return Saved("WEBP"); }, TBlobViewerKind::Image},
    {"tiff", TFieldType::ftBlob, false, [] { return Saved("TIFF"); }, TBlobViewerKind::Image},
    {"ico", TFieldType::ftBlob, false, [] { return Saved("ICO"); }, TBlobViewerKind::Image},
    // A signature that does not decode is judged like anything else.
    {"BM that is no bitmap", TFieldType::ftBlob, false, VALUE(QByteArray("BM\x00\x01\x02\x03\x04\x05", 8)),
     TBlobViewerKind::Hex},
    {"BM that is text", TFieldType::ftBlob, false, VALUE("BMW and Audi, sales by quarter"), TBlobViewerKind::Text},
    {"png cut short", TFieldType::ftBlob, false, [] { return Saved("PNG").left(20); }, TBlobViewerKind::Hex},
    // Documents.
    {"pdf", TFieldType::ftBlob, false, Pdf, TBlobViewerKind::Pdf},
    {"pdf not at the start", TFieldType::ftBlob, false, [] { return " " + Pdf(); }, TBlobViewerKind::Text},
    {"rtf", TFieldType::ftBlob, false, VALUE("{\\rtf1\\ansi\\deff0 Letter}"), TBlobViewerKind::Rich},
    {"rtf within ten bytes", TFieldType::ftBlob, false, VALUE("1234567rtf"), TBlobViewerKind::Rich},
    {"binary with rtf", TFieldType::ftBlob, false, VALUE(QByteArray("\x01\x02\x03rtf\x00\x00", 8)),
     TBlobViewerKind::Hex},
    {"xml utf-8", TFieldType::ftBlob, false, [] { return XmlDeclared.arg(QStringLiteral("UTF-8")).toUtf8(); },
     TBlobViewerKind::Xml},
    {"xml utf-8 bom", TFieldType::ftBlob, false,
     [] { return EncodeText(XmlDeclared.arg(QStringLiteral("UTF-8")), TTextForm::Utf8Bom); }, TBlobViewerKind::Xml},
    {"xml utf-16le bom", TFieldType::ftBlob, false,
     [] { return Utf16(XmlDeclared.arg(QStringLiteral("UTF-16")), QStringEncoder::Utf16LE); }, TBlobViewerKind::Xml},
    {"xml utf-16be bom", TFieldType::ftBlob, false,
     [] { return Utf16(XmlDeclared.arg(QStringLiteral("UTF-16")), QStringEncoder::Utf16BE); }, TBlobViewerKind::Xml},
    {"xml windows-1252", TFieldType::ftBlob, false,
     [] { return EncodeText(XmlDeclared.arg(QStringLiteral("windows-1252")), TTextForm::Cp1252); },
     TBlobViewerKind::Xml},
    {"bare xml utf-8", TFieldType::ftBlob, false, [] { return XmlBare.toUtf8(); }, TBlobViewerKind::Xml},
    {"bare xml utf-8 bom", TFieldType::ftBlob, false, [] { return EncodeText(XmlBare, TTextForm::Utf8Bom); },
     TBlobViewerKind::Xml},
    {"bare xml utf-16le bom", TFieldType::ftBlob, false, [] { return Utf16(XmlBare, QStringEncoder::Utf16LE); },
     TBlobViewerKind::Xml},
    {"bare xml utf-16be bom", TFieldType::ftBlob, false, [] { return Utf16(XmlBare, QStringEncoder::Utf16BE); },
     TBlobViewerKind::Xml},
    {"bare xml windows-1252", TFieldType::ftBlob, false, [] { return EncodeText(XmlBare, TTextForm::Cp1252); },
     TBlobViewerKind::Xml},
    {"xml after a comment", TFieldType::ftBlob, false, VALUE("<!-- export 7 -->\n<rows><row/></rows>"),
     TBlobViewerKind::Xml},
    {"xml longer than the head", TFieldType::ftBlob, false, LongXml, TBlobViewerKind::Xml},
    {"markup that is no xml", TFieldType::ftBlob, false, VALUE("<Note to self> buy milk"), TBlobViewerKind::Text},
    {"xml that never closes", TFieldType::ftBlob, false, VALUE("<doc><b></b>"), TBlobViewerKind::Text},
    {"json object", TFieldType::ftBlob, false, VALUE("{\"name\": \"Grüße\", \"tags\": [1, 2.5e3, true, null]}"),
     TBlobViewerKind::Json},
    {"json array", TFieldType::ftBlob, false, VALUE("  [\n {\"a\": {}}, [], \"x\"\n]\n"), TBlobViewerKind::Json},
    {"json longer than the head", TFieldType::ftBlob, false, [] { return LongJson(); }, TBlobViewerKind::Json},
    // Only the head is read: an error past it is not seen.
    {"json broken past the head", TFieldType::ftBlob, false, [] { return LongJson(2 * ContentHeadSize); },
     TBlobViewerKind::Json},
    {"json broken within the head", TFieldType::ftBlob, false, [] { return LongJson(ContentHeadSize / 2); },
     TBlobViewerKind::Text},
    {"ini section", TFieldType::ftBlob, false, VALUE("[Section]\nkey=value\n"), TBlobViewerKind::Text},
    {"braces that are no json", TFieldType::ftBlob, false, VALUE("{ name: 1 }"), TBlobViewerKind::Text},
    {"json with text after it", TFieldType::ftBlob, false, VALUE("{} and more"), TBlobViewerKind::Text},
    {"html doctype", TFieldType::ftBlob, false, VALUE("<!DOCTYPE html>\n<html><body><p>Hi</p></body></html>"),
     TBlobViewerKind::Html},
    {"html element", TFieldType::ftBlob, false, VALUE("<HTML lang=\"de\"><head><title>t</title></head></html>"),
     TBlobViewerKind::Html},
    {"html fragment", TFieldType::ftBlob, false, VALUE("\r\n<p>Dear colleagues,<br>thanks.</p>"),
     TBlobViewerKind::Html},
    {"html after a comment", TFieldType::ftBlob, false, VALUE("<!-- saved page --><div class=\"x\">a</div>"),
     TBlobViewerKind::Html},
    {"text utf-8", TFieldType::ftBlob, false, VALUE("Grüße aus Köln\r\nZeile 2\tmit Tab\n"), TBlobViewerKind::Text},
    {"text windows-1252", TFieldType::ftBlob, false,
     VALUE("Gr\xFC\xDF"
           "e aus K\xF6ln"),
     TBlobViewerKind::Text},
    {"text utf-16le bom", TFieldType::ftBlob, false,
     [] { return Utf16(QStringLiteral("Grüße 日本"), QStringEncoder::Utf16LE); }, TBlobViewerKind::Text},
    // "x" then 3000 times U+0101 (C4 81): the head ends between C4 and 81;
    // read as Windows-1252 each 81 would be a control character.
    {"utf-8 text cut inside a character", TFieldType::ftBlob, false,
     [] { return "x" + QString(3000, QChar(0x0101)).toUtf8(); }, TBlobViewerKind::Text},
    {"text with a few controls", TFieldType::ftBlob, false,
     [] { return QByteArray(100, 'a') + "\x1B[0m" + QByteArray(100, 'b'); }, TBlobViewerKind::Text},
    {"binary", TFieldType::ftBlob, false, Binary, TBlobViewerKind::Hex},
    {"text with a nul", TFieldType::ftBlob, false, VALUE(QByteArray("abc\0def", 7)), TBlobViewerKind::Hex},
    {"controls only", TFieldType::ftBlob, false, VALUE("\x01\x02\x03\x04"), TBlobViewerKind::Hex},
    {"empty blob", TFieldType::ftBlob, false, VALUE(""), TBlobViewerKind::Hex},
    {"null blob", TFieldType::ftBlob, true, VALUE(), TBlobViewerKind::Hex},
    {"image column", TFieldType::ftOraBlob, false, [] { return Saved("PNG"); }, TBlobViewerKind::Image},

    // 8-bit text columns hold text: Rich, a more specific kind, else Text.
    {"memo rtf", TFieldType::ftMemo, false, VALUE("{\\rtf1\\ansi"), TBlobViewerKind::Rich},
    {"memo rtf at 8", TFieldType::ftMemo, false, VALUE("1234567rtf"), TBlobViewerKind::Rich},
    {"memo rtf too late", TFieldType::ftMemo, false, VALUE("12345678rtf"), TBlobViewerKind::Text},
    {"memo RTF upper case", TFieldType::ftMemo, false, VALUE("{\\RTF1\\ansi"), TBlobViewerKind::Text},
    {"memo plain", TFieldType::ftMemo, false, VALUE("hello"), TBlobViewerKind::Text},
    {"memo xml", TFieldType::ftMemo, false, [] { return XmlDeclared.arg(QStringLiteral("windows-1252")).toLatin1(); },
     TBlobViewerKind::Xml},
    {"memo xml named rtf", TFieldType::ftMemo, false, VALUE("<rtf>x</rtf>"), TBlobViewerKind::Xml},
    {"memo json", TFieldType::ftMemo, false, VALUE("{\"rtf\": 1}"), TBlobViewerKind::Json},
    {"memo html", TFieldType::ftMemo, false, VALUE("<table><tr><td>1</td></tr></table>"), TBlobViewerKind::Html},
    {"memo pdf", TFieldType::ftMemo, false, Pdf, TBlobViewerKind::Text},
    {"memo png", TFieldType::ftMemo, false, [] { return Saved("PNG"); }, TBlobViewerKind::Text},
    {"memo binary", TFieldType::ftMemo, false, Binary, TBlobViewerKind::Text},
    {"memo empty", TFieldType::ftMemo, false, VALUE(""), TBlobViewerKind::Text},
    {"memo null", TFieldType::ftMemo, true, VALUE(), TBlobViewerKind::Hex},
    {"clob xml", TFieldType::ftOraClob, false, [] { return XmlBare.toUtf8(); }, TBlobViewerKind::Xml},

    // nvarchar(max), ntext and xml: UTF-16LE without a mark.
    {"wide xml", TFieldType::ftWideMemo, false, [] { return Wide(XmlDeclared.arg(QStringLiteral("UTF-16"))); },
     TBlobViewerKind::Xml},
    {"wide bare xml", TFieldType::ftWideMemo, false, [] { return Wide(XmlBare); }, TBlobViewerKind::Xml},
    {"wide xml with a mark", TFieldType::ftWideMemo, false, [] { return Wide(QChar(0xFEFF) + XmlBare); },
     TBlobViewerKind::Xml},
    {"wide json", TFieldType::ftWideMemo, false, [] { return Wide(QStringLiteral("{\"city\": \"東京\"}")); },
     TBlobViewerKind::Json},
    {"wide html", TFieldType::ftWideMemo, false, [] { return Wide(QStringLiteral("<!doctype html><p>x</p>")); },
     TBlobViewerKind::Html},
    {"wide rtf", TFieldType::ftWideMemo, false, [] { return Wide(QStringLiteral("{\\rtf1\\ansi x}")); },
     TBlobViewerKind::Rich},
    {"wide text", TFieldType::ftWideMemo, false, [] { return Wide(QStringLiteral("Grüße 日本 😀\r\n")); },
     TBlobViewerKind::Text},
    {"wide text with a nul", TFieldType::ftWideMemo, false, [] { return Wide(QStringLiteral("ab") + QChar(0)); },
     TBlobViewerKind::Hex},
    {"wide binary", TFieldType::ftWideMemo, false, VALUE("\x01\x00\x02\x00\x00\x00\x03\x00", 8), TBlobViewerKind::Hex},
    {"wide lone surrogates", TFieldType::ftWideMemo, false, [] { return Wide(QString(40, QChar(0xDC00))); },
     TBlobViewerKind::Hex},
    {"wide png bytes", TFieldType::ftWideMemo, false, [] { return Saved("PNG"); }, TBlobViewerKind::Hex},
    {"wide empty", TFieldType::ftWideMemo, false, VALUE(""), TBlobViewerKind::Hex},
    {"wide null", TFieldType::ftWideMemo, true, VALUE(), TBlobViewerKind::Hex},

    // Fixed by the column type alone.
    {"formatted memo", TFieldType::ftFmtMemo, false, VALUE("x"), TBlobViewerKind::Rich},
    {"graphic", TFieldType::ftGraphic, false, VALUE("x"), TBlobViewerKind::Image},
    {"bytes", TFieldType::ftVarBytes, false, [] { return Saved("PNG"); }, TBlobViewerKind::Hex},
};

TEST(ContentKind, DecisionTable) {
  for (const auto& c : ChoiceCases) {
    // A null case never calls Value and passes an empty array.
    const QByteArray value = c.IsNull ? QByteArray() : c.Value();
    int asked = 0;
    // The image viewer's answer: the value decodes in the format its
    // signature names.
    const auto kind = ChooseBlobViewer(c.Type, c.IsNull, value, [&] {
      ++asked;
      // PictureFormatOf gives the format name, and constData gives the char pointer
      // QImage::fromData takes.
      return !QImage::fromData(value, PictureFormatOf(PictureSignatureOf(value)).constData()).isNull();
    });
    // The kinds are compared as ints, so a failure prints numbers.
    EXPECT_EQ(int(kind), int(c.Expected)) << c.Name;
    const bool blob = c.Type == TFieldType::ftBlob || c.Type == TFieldType::ftOraBlob;
    const bool signature = PictureSignatureOf(value) != TPictureSignature::None;
    // The decoder is asked exactly once for a non-null blob or Oracle blob with a picture
    // signature, and never otherwise. Memo and wide columns holding PNG bytes never ask.
    EXPECT_EQ(asked, blob && !c.IsNull && signature ? 1 : 0) << c.Name << ": decoded only for a picture signature";
  }
}

// Only the leading bytes decide the signature. A cut-short signature, a RIFF header without WEBP,
// or an identifier at the wrong offset gives None.
TEST(ContentKind, PictureSignatures) {
  const struct {
    const char* Name;
    QByteArray Head;
    TPictureSignature Expected;
  } cases[] = {
      {"png", Saved("PNG"), TPictureSignature::Png},
      {"gif87a", "GIF87a\x01\x00", TPictureSignature::Gif},
      {"gif89a", Gif, TPictureSignature::Gif},
      {"jpeg jfif", Saved("JPEG"), TPictureSignature::Jpeg},
      {"jpeg exif", ExifJpeg(), TPictureSignature::Jpeg},
      {"jpeg bare", BareJpeg(), TPictureSignature::Jpeg},
      {"bmp", Saved("BMP"), TPictureSignature::Bitmap},
      {"webp", Saved("WEBP"), TPictureSignature::WebP},
      {"tiff", Saved("TIFF"), TPictureSignature::Tiff},
      {"tiff big-endian", QByteArray("MM\x00*\x00\x00\x00\x08", 8), TPictureSignature::Tiff},
      {"ico", Saved("ICO"), TPictureSignature::Icon},
      {"riff that is no webp", QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16), TPictureSignature::None},
      {"JFIF at 0", "JFIF", TPictureSignature::None},
      {"two of three jpeg bytes", "\xFF\xD8", TPictureSignature::None},
      {"png signature cut", "\x89PNG\r\n", TPictureSignature::None},
      {"metafile", "\xD7\xCD\xC6\x9A", TPictureSignature::None},  // Qt has no decoder
      {"one byte", "B", TPictureSignature::None},
      {"empty", QByteArray(), TPictureSignature::None},
  };
  for (const auto& c : cases) EXPECT_EQ(int(PictureSignatureOf(c.Head)), int(c.Expected)) << c.Name;
  // Each format named is one Qt reads here.
  for (const auto& c : cases) {
    // The short heads made by hand here are no whole pictures, so only encoded files of more than
    // 16 bytes are decoded.
    if (c.Expected == TPictureSignature::None || c.Head.size() <= 16) continue;
    // Each full file must decode in the format its signature maps to, so every name
    // PictureFormatOf gives is one Qt reads.
    EXPECT_FALSE(QImage::fromData(c.Head, PictureFormatOf(c.Expected).constData()).isNull()) << c.Name;
  }
}

// The marker counts only at byte 0 and only when complete.
TEST(ContentKind, PdfTest) {
  EXPECT_TRUE(LooksLikePdf("%PDF-1.7"));
  EXPECT_FALSE(LooksLikePdf(" %PDF"));
  EXPECT_FALSE(LooksLikePdf("%PD"));
}

}  // namespace
