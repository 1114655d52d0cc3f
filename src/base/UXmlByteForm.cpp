/*
 * Reads XML bytes into UTF-8, records the byte form they came in, and writes UTF-8 back in a
 * chosen charset. ReadXmlBytes settles the form from the wide flag, then a byte-order mark, then a
 * markless UTF-16 start, then the encoding declaration. It fills NotWritable when the bytes cannot
 * be written back faithfully. WriteXmlBytes turns characters an 8-bit charset lacks into numeric
 * references, and UnreferableXmlCharacters finds those that cannot be written so. MarkXmlEntities
 * and UnmarkXmlEntities swap the '&' of named entity references with the mark character and back.
 */
#include "base/UXmlByteForm.h"

#include "base/UCodePage.h"
#include "base/UTextRule.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {

// Windows-1252 bytes 0x80-0x9F hold characters elsewhere in Unicode.
const QHash<char32_t, char>& Cp1252High() {
  // Built once: the character Cp1252ToUnicode gives for each byte 0x80–0x9F, mapped back to that
  // byte. It covers the Windows-1252 characters outside the direct ranges.
  static const QHash<char32_t, char> table = [] {
    QHash<char32_t, char> high;
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
      const QString c = Cp1252ToUnicode(QByteArray(1, char(byte)));
      high.insert(c.at(0).unicode(), char(byte));
    }
    return high;
  }();
  return table;
}

QString Declaration(const QByteArray& bytes) {
  // Only bytes beginning "<?xml" plus a whitespace byte have a declaration, and its closing "?>"
  // must lie in the first 1024 bytes. Otherwise the result is empty, which reads as no declared
  // encoding.
  if (!bytes.startsWith("<?xml") || bytes.size() < 6 || !QChar::isSpace(uchar(bytes[5]))) return QString();
  const QByteArray head = bytes.left(1024);
  const qsizetype end = head.indexOf("?>");
  return end < 0 ? QString() : QString::fromLatin1(head.left(end));
}

QString EncodingOf(const QString& declaration) {
  // Example: <?xml version="1.0" encoding='cp1252'?> yields "cp1252". Either quote style matches,
  // and no encoding attribute gives "".
  static const QRegularExpression encoding(QStringLiteral("\\sencoding\\s*=\\s*[\"']([^\"']*)[\"']"));
  return encoding.match(declaration).captured(1);
}

TXmlByteForm BoundForm(TXmlCharset charset, bool mark) {
  TXmlByteForm form;
  form.Charset = charset;
  form.Mark = mark;
  form.Bound = true;
  return form;
}

QString Decode(const QByteArray& bytes, QStringDecoder::Encoding encoding) {
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  return decoder.decode(bytes);
}

const QByteArray MarkUtf8 = QString(QChar(XmlEntityMark)).toUtf8();

// Bytes from 0x80 up are accepted so that multi-byte UTF-8 characters count as name characters.
bool IsNameStart(uchar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameChar(uchar c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Appends each character of the UTF-8 text that charset cannot hold, once across all calls sharing
// seen. The mark character is skipped because it stands for an '&' restored on writing.
void AddUnfit(const char* text, TXmlCharset charset, QString& unfit, QSet<char32_t>& seen) {
  if (!text || !*text) return;
  // ASCII always fits; most names and comments are ASCII.
  const char* p = text;
  while (*p && uchar(*p) < 0x80) ++p;
  if (!*p) return;
  for (const char32_t c : QString::fromUtf8(text).toUcs4())
    if (c != XmlEntityMark && !XmlCharsetHolds(charset, c) && !seen.contains(c)) {
      seen.insert(c);
      unfit += QString::fromUcs4(&c, 1);
    }
}

}  // namespace

TXmlCharset XmlCharsetOfName(const QString& name) {
  // Case and surrounding blanks are ignored. Any unlisted name, UTF-16 ones included, is Other.
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("utf-8") || n == QLatin1String("utf8")) return TXmlCharset::Utf8;
  if (n == QLatin1String("windows-1252") || n == QLatin1String("cp1252") || n == QLatin1String("x-cp1252"))
    return TXmlCharset::Cp1252;
  if (n == QLatin1String("iso-8859-1") || n == QLatin1String("iso_8859-1") || n == QLatin1String("latin1") ||
      n == QLatin1String("latin-1") || n == QLatin1String("l1") || n == QLatin1String("iso8859-1"))
    return TXmlCharset::Latin1;
  if (n == QLatin1String("us-ascii") || n == QLatin1String("ascii")) return TXmlCharset::Ascii;
  return TXmlCharset::Other;
}

bool XmlCharsetHolds(TXmlCharset charset, char32_t c) {
  switch (charset) {
    case TXmlCharset::Ascii: return c < 0x80;
    case TXmlCharset::Latin1: return c < 0x100;
    case TXmlCharset::Cp1252: return c < 0x80 || (c >= 0xA0 && c < 0x100) || Cp1252High().contains(c);
    default: return true;
  }
}

// A wide column is taken as UTF-16LE without testing its bytes, and a leading U+FEFF only sets
// Mark.
static TXmlText ReadXmlBytesAsIs(const QByteArray& bytes, bool wide) {
  TXmlText read;
  TXmlByteForm& form = read.Form;
  if (wide) {
    form.Charset = TXmlCharset::Utf16LE;
    form.Bound = true;
    QString text = WideBytesToText(bytes);
    if (text.startsWith(QChar(0xFEFF))) {
      form.Mark = true;
      text.remove(0, 1);
    }
    read.Utf8 = text.toUtf8();
    return read;
  }
  switch (TextFormOf(bytes)) {
    case TTextForm::Utf8Bom:
      form = BoundForm(TXmlCharset::Utf8, true);
      read.Utf8 = DecodeText(bytes).Text.toUtf8();
      return read;
    case TTextForm::Utf16LE:
      form = BoundForm(TXmlCharset::Utf16LE, true);
      read.Utf8 = DecodeText(bytes).Text.toUtf8();
      return read;
    case TTextForm::Utf16BE:
      form = BoundForm(TXmlCharset::Utf16BE, true);
      read.Utf8 = DecodeText(bytes).Text.toUtf8();
      return read;
    default: break;
  }
  // "<?" as UTF-16LE without a mark; the next test is the same in big-endian.
  if (bytes.startsWith(QByteArray("<\0?\0", 4))) {
    form = BoundForm(TXmlCharset::Utf16LE, false);
    read.Utf8 = Decode(bytes, QStringDecoder::Utf16LE).toUtf8();
    return read;
  }
  if (bytes.startsWith(QByteArray("\0<\0?", 4))) {
    form = BoundForm(TXmlCharset::Utf16BE, false);
    read.Utf8 = Decode(bytes, QStringDecoder::Utf16BE).toUtf8();
    return read;
  }
  form.Declared = EncodingOf(Declaration(bytes));
  // No declaration, or one without encoding, reads as UTF-8. Declared keeps the name as written.
  form.Charset = form.Declared.isEmpty() ? TXmlCharset::Utf8 : XmlCharsetOfName(form.Declared);
  switch (form.Charset) {
    case TXmlCharset::Cp1252: read.Utf8 = Cp1252ToUnicode(bytes).toUtf8(); break;
    case TXmlCharset::Latin1: read.Utf8 = QString::fromLatin1(bytes).toUtf8(); break;
    case TXmlCharset::Other: {
      // UTF-16 declared over 8-bit bytes is a common mislabel (a string
      // serialised in memory, stored in a varchar): the bytes say otherwise.
      const bool utf16 = form.Declared.startsWith(QLatin1String("utf-16"), Qt::CaseInsensitive) ||
                         form.Declared.compare(QLatin1String("unicode"), Qt::CaseInsensitive) == 0;
      // Qt decodes any other name it knows. A UTF-16 name takes the text rule below without
      // setting NotWritable, while an unknown name sets it and also falls through.
      QStringDecoder decoder(form.Declared.toLatin1().constData(), QStringDecoder::Flag::Stateless);
      if (!utf16 && decoder.isValid()) {
        read.Utf8 = QString(decoder.decode(bytes)).toUtf8();
        break;
      }
      if (!utf16)
        form.NotWritable =
            QStringLiteral("The document declares the encoding \"%1\", which this program does not know.")
                .arg(form.Declared);
      [[fallthrough]];
    }
    default:
      // UTF-8 or ASCII as declared, or nothing declared: the text rule, so
      // that 8-bit bytes under a wrong declaration still read as written.
      read.Utf8 = IsValidUtf8(bytes) ? bytes : Cp1252ToUnicode(bytes).toUtf8();
      break;
  }
  return read;
}

// Bytes already holding the mark character would not survive marking and unmarking, since
// unmarking turns every mark into '&'. Such documents are read but flagged not writable.
TXmlText ReadXmlBytes(const QByteArray& bytes, bool wide) {
  TXmlText read = ReadXmlBytesAsIs(bytes, wide);
  if (read.Utf8.contains(MarkUtf8))
    read.Form.NotWritable =
        QStringLiteral("The document holds the noncharacter U+FDD0, which this program uses itself.");
  return read;
}

// Example: U+65E5 written as Windows-1252 gives "&#26085;". 8-bit charsets ignore mark. Characters
// below 0x100 go out as their own byte in Latin-1, and from 0xA0 up in Windows-1252, whose other
// held characters take their byte from the table. UTF-8 and Other both write the bytes as given,
// prefixed by a UTF-8 mark when asked.
QByteArray WriteXmlBytes(const QByteArray& utf8, TXmlCharset charset, bool mark) {
  switch (charset) {
    case TXmlCharset::Utf16LE:
    case TXmlCharset::Utf16BE: {
      const bool le = charset == TXmlCharset::Utf16LE;
      QStringEncoder encoder(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
      QByteArray out = encoder.encode(QString::fromUtf8(utf8));
      if (mark) out.prepend(le ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2));
      return out;
    }
    case TXmlCharset::Cp1252:
    case TXmlCharset::Latin1:
    case TXmlCharset::Ascii: {
      QByteArray out;
      out.reserve(utf8.size());
      for (const char32_t c : QString::fromUtf8(utf8).toUcs4()) {
        if (c < 0x80)
          out.append(char(c));
        else if (!XmlCharsetHolds(charset, c))
          out.append("&#").append(QByteArray::number(uint(c))).append(';');
        else if (c < 0x100 && (charset == TXmlCharset::Latin1 || c >= 0xA0))
          out.append(char(c));
        else
          out.append(Cp1252High().value(c));
      }
      return out;
    }
    default: return mark ? QByteArray("\xEF\xBB\xBF") + utf8 : utf8;
  }
}

// Only the 8-bit charsets can yield anything. Names, declarations, processing instructions,
// comments, CDATA and doctype are checked, since XML allows no character references there. Text
// and attribute values are skipped because WriteXmlBytes writes their characters as references.
QString UnreferableXmlCharacters(const pugi::xml_node& root, TXmlCharset charset) {
  QString unfit;
  if (!(charset == TXmlCharset::Cp1252 || charset == TXmlCharset::Latin1 || charset == TXmlCharset::Ascii))
    return unfit;
  QSet<char32_t> seen;
  // Iterative: a deep document must not exhaust the stack.
  pugi::xml_node node = root.first_child();
  while (node) {
    switch (node.type()) {
      case pugi::node_element:
      case pugi::node_declaration:
        AddUnfit(node.name(), charset, unfit, seen);
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
          AddUnfit(a.name(), charset, unfit, seen);
        break;
      case pugi::node_pi:
        AddUnfit(node.name(), charset, unfit, seen);
        AddUnfit(node.value(), charset, unfit, seen);
        break;
      case pugi::node_comment:
      case pugi::node_cdata:
      case pugi::node_doctype: AddUnfit(node.value(), charset, unfit, seen); break;
      default: break;
    }
    // Depth-first: descend to the first child, else climb until an ancestor has a next sibling.
    // Reaching root ends the walk, so only root's descendants are visited.
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return unfit;
}

// Only top-level nodes are searched, and the first declaration's encoding attribute is returned
// ("" when absent).
QString DeclaredXmlEncoding(const pugi::xml_document& document) {
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_declaration) return QString::fromUtf8(node.attribute("encoding").value());
  return QString();
}

// Replaces the '&' of each named entity reference other than the five predefined ones with the
// mark. Character references like &#38; stay because '#' cannot start a name. Example:
// "a&foo;&amp;" becomes "a", the mark, then "foo;&amp;". Input already holding the mark comes back
// unchanged.
QByteArray MarkXmlEntities(const QByteArray& utf8) {
  if (!utf8.contains('&') || utf8.contains(MarkUtf8)) return utf8;
  static const QByteArray predefined[] = {"amp", "lt", "gt", "quot", "apos"};
  QByteArray out;
  qsizetype done = 0;
  for (qsizetype at = utf8.indexOf('&'); at >= 0; at = utf8.indexOf('&', at + 1)) {
    qsizetype end = at + 1;
    if (end >= utf8.size() || !IsNameStart(uchar(utf8[end]))) continue;
    while (end < utf8.size() && IsNameChar(uchar(utf8[end]))) ++end;
    if (end >= utf8.size() || utf8[end] != ';') continue;
    const QByteArray name = utf8.mid(at + 1, end - at - 1);
    if (std::find(std::begin(predefined), std::end(predefined), name) != std::end(predefined)) continue;
    // done counts bytes already copied, and any replacement sets it to at least 1, so done == 0
    // below means nothing changed.
    out.append(utf8.constData() + done, at - done).append(MarkUtf8);
    done = at + 1;
  }
  if (done == 0) return utf8;
  return out.append(utf8.constData() + done, utf8.size() - done);
}

// Turning every mark into '&' inverts MarkXmlEntities for input that held no mark before.
QByteArray UnmarkXmlEntities(const QByteArray& utf8) {
  if (!utf8.contains(MarkUtf8)) return utf8;
  QByteArray out = utf8;
  return out.replace(MarkUtf8, "&");
}

QString UnmarkXmlEntities(QString text) { return text.replace(QChar(XmlEntityMark), QLatin1Char('&')); }
