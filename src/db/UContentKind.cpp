/*
 * Chooses how a blob or memo field's value is shown: hex, text, rich text, HTML, XML, JSON, image
 * or PDF. ChooseBlobViewer starts from the field type. Binary blobs are checked for picture and
 * PDF signatures first. Any value treated as text goes through TextKindOf, which decodes at most
 * ContentHeadSize bytes. It rejects binary-looking text, then tries RTF, markup (MarkupKindOf) and
 * JSON (IsJson). When the head was cut, the markup and JSON checks accept a document that is valid
 * only as far as the head goes.
 */
#include "db/UContentKind.h"

#include "base/UTextRule.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringView>
#include <QXmlStreamReader>

#include <vector>

namespace {

// False when the head is too short to hold the bytes at that offset, so short values never match a
// signature.
bool HasBytesAt(const QByteArray& head, qsizetype offset, const char* bytes, qsizetype length) {
  return head.size() >= offset + length && QByteArrayView(head).sliced(offset, length) == QByteArrayView(bytes, length);
}

// A head cut in the middle of a UTF-8 sequence would make a UTF-8 value
// look like Windows-1252: the incomplete sequence at the end is dropped.
QByteArray WithoutCutUtf8Sequence(QByteArray head) {
  qsizetype lead = head.size();
  int continuations = 0;
  // Walks back over at most three continuation bytes to the sequence's lead byte. Example: a head
  // ending E2 82 stops at E2 with one continuation; E2 needs 3 bytes, so both bytes are dropped.
  while (continuations < 3 && lead > 0 && (uchar(head[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuations;
  }
  // A head made only of continuation bytes has no lead byte to judge and is kept as it is.
  if (lead == 0) return head;
  const uchar first = uchar(head[lead - 1]);
  const int length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (length > continuations + 1) head.truncate(lead - 1);
  return head;
}

// Few control characters and no NUL. A high surrogate at the very end is
// the first half of a pair the head cut off.
bool IsText(QStringView text) {
  qsizetype controls = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = text[i].unicode();
    // A NUL anywhere means binary, whatever the ratio.
    if (c == 0) return false;
    if (c < 0x20) {
      if (c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f') ++controls;
    } else if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      ++controls;
    } else if (QChar::isHighSurrogate(c)) {
      if (i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode()))
        ++i;
      else if (i + 1 < size)
        ++controls;
    } else if (QChar::isLowSurrogate(c)) {
      ++controls;
    }
  }
  // At most one control character per 32 characters: a 64-character head passes with 2 controls
  // and fails with 3.
  return controls * 32 <= size;
}

QStringView SkipSpace(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
  return text.sliced(i);
}

bool IsNameStart(QChar c) { return c.isLetter() || c == u'_' || c == u':'; }

// The markup starts with <name followed by a blank, ">" or "/" (letter case
// ignored).
bool StartsWithTag(QStringView text, QStringView name) {
  // Example: "<p>" matches "p" because '>' follows, while "<pre" does not match "p" because 'r'
  // follows.
  if (text.size() < name.size() + 2 || text[0] != u'<') return false;
  if (text.sliced(1, name.size()).compare(name, Qt::CaseInsensitive) != 0) return false;
  const QChar after = text[name.size() + 1];
  return after.isSpace() || after == u'>' || after == u'/';
}

bool LooksLikeHtml(QStringView text) {
  if (text.startsWith(u"<!DOCTYPE html", Qt::CaseInsensitive)) return true;
  // The elements a page or a fragment of one starts with.
  static const char16_t* const tags[] = {
      u"html", u"head",  u"body", u"meta", u"title",  u"link",    u"style",   u"script", u"div",    u"p",
      u"span", u"table", u"ul",   u"ol",   u"br",     u"hr",      u"a",       u"img",    u"h1",     u"h2",
      u"h3",   u"h4",    u"h5",   u"h6",   u"form",   u"section", u"article", u"header", u"footer", u"nav",
      u"main", u"b",     u"i",    u"em",   u"strong", u"pre",     u"center",  u"font",
  };
  for (const char16_t* tag : tags)
    if (StartsWithTag(text, QStringView(tag))) return true;
  return false;
}

// Markup without a declaration is XML when it parses as XML: all of it, or,
// when the head was cut, as far as the head goes.
bool ParsesAsXml(QStringView text, bool cut) {
  QXmlStreamReader reader(text.toString());
  while (!reader.atEnd()) reader.readNext();
  if (!reader.hasError()) return true;
  return cut && reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

TBlobViewerKind MarkupKindOf(QStringView text, bool cut) {
  // A declaration decides at once, without parsing.
  if (text.startsWith(u"<?xml")) return TBlobViewerKind::Xml;
  QStringView body = text;
  while (body.startsWith(u"<!--")) {
    const qsizetype end = body.indexOf(u"-->", 4);
    // Leading comments are skipped; a comment with no end makes the value plain text.
    if (end < 0) return TBlobViewerKind::Text;
    body = SkipSpace(body.sliced(end + 3));
  }
  if (LooksLikeHtml(body)) return TBlobViewerKind::Html;
  const bool markup = body.size() > 1 && body[0] == u'<' && (IsNameStart(body[1]) || body.startsWith(u"<!DOCTYPE"));
  // The parse covers the whole text, comments included, not just the body after them.
  if (markup && ParsesAsXml(text, cut)) return TBlobViewerKind::Xml;
  return TBlobViewerKind::Text;
}

// Whether text is an object or array so far: every token is valid JSON in
// its place. Closed: the top level ended and nothing but blanks follows.
enum class TJsonScan { Invalid, Open, Closed };

TJsonScan ScanJson(QStringView text) {
  // The parser's state: what token may come next, with a stack of the closers still owed.
  enum class TExpect { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, Done };
  std::vector<char16_t> open;  // the closing character of each open container
  TExpect expect = TExpect::Value;
  const qsizetype size = text.size();
  qsizetype i = 0;
  auto afterValue = [&] { return open.empty() ? TExpect::Done : TExpect::CommaOrClose; };
  // A string from its opening quote: false when it is no valid string;
  // i == size when the text ends inside it.
  auto scanString = [&] {
    for (++i; i < size; ++i) {
      const char16_t c = text[i].unicode();
      if (c == u'"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == u'\\') {
        // A backslash as the last character counts as a string cut by the head.
        if (++i == size) return true;
        if (!QStringView(u"\"\\/bfnrtu").contains(text[i])) return false;
      }
    }
    return true;
  };
  for (;;) {
    while (i < size && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
    // Running out of text inside a container is Open, because the head may have been cut there.
    if (i == size) return expect == TExpect::Done ? TJsonScan::Closed : TJsonScan::Open;
    const char16_t c = text[i].unicode();
    switch (expect) {
      case TExpect::Done: return TJsonScan::Invalid;
      case TExpect::Colon:
        if (c != u':') return TJsonScan::Invalid;
        ++i;
        expect = TExpect::Value;
        continue;
      case TExpect::CommaOrClose:
        if (c == u',') {
          ++i;
          expect = open.back() == u'}' ? TExpect::Key : TExpect::Value;
          continue;
        }
        // A closer must match the innermost open container: "[1}" is Invalid.
        if (c != open.back()) return TJsonScan::Invalid;
        ++i;
        open.pop_back();
        expect = afterValue();
        continue;
      case TExpect::KeyOrClose:
      case TExpect::Key:
        if (expect == TExpect::KeyOrClose && c == u'}') {
          ++i;
          open.pop_back();
          expect = afterValue();
          continue;
        }
        if (c != u'"' || !scanString()) return TJsonScan::Invalid;
        expect = TExpect::Colon;
        continue;
      case TExpect::ValueOrClose:
        if (c == u']') {
          ++i;
          open.pop_back();
          expect = afterValue();
          continue;
        }
        [[fallthrough]];
      case TExpect::Value:
        if (c == u'{' || c == u'[') {
          ++i;
          open.push_back(c == u'{' ? u'}' : u']');
          expect = c == u'{' ? TExpect::KeyOrClose : TExpect::ValueOrClose;
          continue;
        }
        // The document itself is an object or an array.
        if (open.empty()) return TJsonScan::Invalid;
        if (c == u'"') {
          if (!scanString()) return TJsonScan::Invalid;
        } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
          ++i;
          while (i < size && QStringView(u"0123456789+-.eE").contains(text[i])) ++i;
        } else {
          bool literal = false;
          for (QStringView word : {QStringView(u"true"), QStringView(u"false"), QStringView(u"null")}) {
            const QStringView rest = text.sliced(i, std::min(word.size(), size - i));
            // A literal cut short by the end of the text still counts. "tr" at the end is
            // accepted, but "trX" is not a prefix of any literal and is Invalid.
            if (word.startsWith(rest)) {
              literal = true;
              i += rest.size();
              break;
            }
          }
          if (!literal) return TJsonScan::Invalid;
        }
        expect = afterValue();
        continue;
    }
  }
}

bool IsJson(QStringView text, bool cut) {
  // A cut head is judged by the scanner, so an unfinished "{\"a\": [1," counts as JSON.
  if (cut) return ScanJson(text) != TJsonScan::Invalid;
  // The whole value is in the head: the real parser decides.
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Even valid JSON counts only when it is an object or an array.
  return error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
}

}  // namespace

TPictureSignature PictureSignatureOf(const QByteArray& head) {
  if (HasBytesAt(head, 0, "\x89PNG\r\n\x1A\n", 8)) return TPictureSignature::Png;
  if (HasBytesAt(head, 0, "GIF87a", 6) || HasBytesAt(head, 0, "GIF89a", 6)) return TPictureSignature::Gif;
  if (HasBytesAt(head, 0, "\xFF\xD8\xFF", 3)) return TPictureSignature::Jpeg;
  if (HasBytesAt(head, 0, "BM", 2)) return TPictureSignature::Bitmap;
  if (HasBytesAt(head, 0, "RIFF", 4) && HasBytesAt(head, 8, "WEBP", 4)) return TPictureSignature::WebP;
  if (HasBytesAt(head, 0, "II*\x00", 4) || HasBytesAt(head, 0, "MM\x00*", 4)) return TPictureSignature::Tiff;
  if (HasBytesAt(head, 0, "\x00\x00\x01\x00", 4)) return TPictureSignature::Icon;
  return TPictureSignature::None;
}

QByteArray PictureFormatOf(TPictureSignature signature) {
  switch (signature) {
    case TPictureSignature::Png: return "png";
    case TPictureSignature::Gif: return "gif";
    case TPictureSignature::Jpeg: return "jpeg";
    case TPictureSignature::Bitmap: return "bmp";
    case TPictureSignature::WebP: return "webp";
    case TPictureSignature::Tiff: return "tiff";
    case TPictureSignature::Icon: return "ico";
    case TPictureSignature::None: break;
  }
  return {};
}

bool LooksLikeRichText(const QByteArray& head) { return head.left(10).contains("rtf"); }

bool LooksLikePdf(const QByteArray& head) { return head.startsWith("%PDF"); }

TBlobViewerKind TextKindOf(const QByteArray& value, bool wide) {
  // cut is true only when the value is longer than the head, which tells the markup and JSON
  // checks not to demand a complete document.
  const bool cut = value.size() > ContentHeadSize;
  const QByteArray head = value.left(ContentHeadSize);
  QString text;
  if (wide) {
    text = WideBytesToText(head);
    // A leading U+FEFF is dropped so that it does not hide the first character from the checks
    // below.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  } else {
    text = DecodeText(cut ? WithoutCutUtf8Sequence(head) : head).Text;
  }
  // Text that fails IsText is shown in hex before any kind is tried.
  if (!IsText(text)) return TBlobViewerKind::Hex;
  const QStringView body = SkipSpace(text);
  if (body.startsWith(u"{\\rtf")) return TBlobViewerKind::Rich;
  if (body.startsWith(u'<')) {
    const TBlobViewerKind markup = MarkupKindOf(body, cut);
    if (markup != TBlobViewerKind::Text) return markup;
  } else if ((body.startsWith(u'{') || body.startsWith(u'[')) && IsJson(body, cut)) {
    return TBlobViewerKind::Json;
  }
  // A last try: "rtf" anywhere in the first ten characters still chooses the rich text viewer.
  if (QStringView(text).left(10).contains(u"rtf")) return TBlobViewerKind::Rich;
  return TBlobViewerKind::Text;
}

TBlobViewerKind ChooseBlobViewer(TFieldType type, bool isNull, const QByteArray& value,
                                 const std::function<bool()>& isPicture) {
  // A NULL value is always shown in hex, whatever the field type.
  if (isNull) return TBlobViewerKind::Hex;
  switch (type) {
    case TFieldType::ftMemo:
    case TFieldType::ftOraClob: {
      if (value.isEmpty()) return TBlobViewerKind::Text;
      const TBlobViewerKind kind = TextKindOf(value, false);
      // A memo is text, so a value that looks binary is still shown as text rather than in hex.
      return kind == TBlobViewerKind::Hex ? TBlobViewerKind::Text : kind;
    }
    case TFieldType::ftFmtMemo: return TBlobViewerKind::Rich;
    case TFieldType::ftGraphic: return TBlobViewerKind::Image;
    case TFieldType::ftBlob:
    case TFieldType::ftOraBlob:
      if (value.isEmpty()) return TBlobViewerKind::Hex;
      // A signature alone is not enough: isPicture, when given, must confirm the image. An empty
      // callback never chooses Image.
      if (PictureSignatureOf(value.left(16)) != TPictureSignature::None && isPicture && isPicture())
        return TBlobViewerKind::Image;
      if (LooksLikePdf(value.left(4))) return TBlobViewerKind::Pdf;
      return TextKindOf(value, false);
    case TFieldType::ftWideMemo:
      if (value.isEmpty()) return TBlobViewerKind::Hex;
      return TextKindOf(value, true);
    default: return TBlobViewerKind::Hex;
  }
}
