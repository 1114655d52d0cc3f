#include "db/UXmlDocument.h"

namespace {

// The layout is kept: whitespace between nodes, line ends as they were
// (XML readers fold CR LF themselves), the declaration, document type,
// comments and processing instructions. As a fragment the parser also keeps
// the whitespace between the top-level nodes; a document element is still
// required (see Parse).
constexpr unsigned ParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) & ~pugi::parse_eol;

// Typed text: "&name;" other than the five predefined is a reference.
QByteArray TypedUtf8(const QString& text) { return MarkXmlEntities(text.toUtf8()); }

bool IsText(const pugi::xml_node& node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

bool IsBlank(const pugi::char_t* text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

bool HoldsMarkup(const pugi::xml_node& parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (!IsText(child)) return true;
  return false;
}

bool IsLayoutIn(const pugi::xml_node& node, bool parentHoldsMarkup) {
  return node.type() == pugi::node_pcdata && parentHoldsMarkup && IsBlank(node.value());
}

pugi::xml_node ShownSibling(pugi::xml_node node, int delta) {
  do node = delta < 0 ? node.previous_sibling() : node.next_sibling();
  while (node && IsXmlLayout(node));
  return node;
}

// The text an element shows as its value: its first text node that is not
// layout.
pugi::xml_node ValueNode(const pugi::xml_node& element) {
  const bool markup = HoldsMarkup(element);
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (IsText(child) && !IsLayoutIn(child, markup)) return child;
  return {};
}

// The source shows a node as it stands when it holds layout of its own, and
// indented for reading when it holds none (a document written compact).
bool HoldsLayout(const pugi::xml_node& node) {
  struct TFinder : pugi::xml_tree_walker {
    bool Found = false;
    bool for_each(pugi::xml_node& n) override {
      Found = n.type() == pugi::node_pcdata && IsBlank(n.value()) && HoldsMarkup(n.parent());
      return !Found;
    }
  } finder;
  pugi::xml_node walked = node;
  walked.traverse(finder);
  return finder.Found;
}

struct TByteWriter : pugi::xml_writer {
  QByteArray Out;
  void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), qsizetype(size)); }
};

// Thrown by TBudgetWriter to leave the library's writer as soon as the
// budget is spent: an indented deep subtree is quadratic in its
// indentation, and writing it all only to drop it would still take seconds.
struct TBudgetSpent {};

struct TBudgetWriter : pugi::xml_writer {
  explicit TBudgetWriter(qsizetype budget) : Budget(budget) {}
  QByteArray Out;
  qsizetype Budget;
  void write(const void* data, size_t size) override {
    const qsizetype room = Budget - Out.size();
    if (qsizetype(size) <= room) {
      Out.append(static_cast<const char*>(data), qsizetype(size));
      return;
    }
    Out.append(static_cast<const char*>(data), room);
    // The cut must not leave half a character behind.
    qsizetype lead = Out.size() - 1;
    while (lead > 0 && Out.size() - lead < 4 && (uchar(Out[lead]) & 0xC0) == 0x80) --lead;
    if (lead >= 0) {
      const uchar byte = uchar(Out[lead]);
      const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (lead + length > Out.size()) Out.truncate(lead);
    }
    throw TBudgetSpent{};
  }
};

int AttributeCount(const pugi::xml_node& node) {
  int count = 0;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

// A declaration must stay the first node of a document and a document type
// must stay before the document element: an exchange that breaks either
// would write a document that no longer parses.
bool CanExchange(const pugi::xml_node& first, const pugi::xml_node& second) {
  if (first.type() == pugi::node_declaration || second.type() == pugi::node_declaration) return false;
  const bool doctype = first.type() == pugi::node_doctype || second.type() == pugi::node_doctype;
  const bool element = first.type() == pugi::node_element || second.type() == pugi::node_element;
  return !(doctype && element);
}

// A node put beside an indented one gets the same line start, so the lines
// around it keep theirs.
void InsertLayoutLike(const pugi::xml_node& model, const pugi::xml_node& node, bool after) {
  const pugi::xml_node layout = after ? model.previous_sibling() : node.previous_sibling();
  if (!layout || !IsXmlLayout(layout)) return;
  pugi::xml_node parent = model.parent();
  if (after)
    parent.insert_copy_before(layout, node);
  else
    parent.insert_copy_after(layout, node);
}

}  // namespace

TXmlNodeImage XmlNodeImageOf(const pugi::xml_node& node) {
  switch (node.type()) {
    case pugi::node_element: return TXmlNodeImage::Element;
    case pugi::node_comment: return TXmlNodeImage::Comment;
    case pugi::node_cdata: return TXmlNodeImage::CData;
    case pugi::node_pcdata: return TXmlNodeImage::CharData;
    case pugi::node_declaration: return TXmlNodeImage::Declaration;
    case pugi::node_pi:
      return QByteArray(node.name()).toLower() == "xml-stylesheet" ? TXmlNodeImage::StyleSheet : TXmlNodeImage::Other;
    case pugi::node_doctype: return TXmlNodeImage::DocType;
    default: return TXmlNodeImage::Other;
  }
}

QString ReadableXmlName(const QString& name) {
  QString readable = name;
  for (QChar& c : readable)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  if (!readable.isEmpty() && readable[0] >= QLatin1Char('a') && readable[0] <= QLatin1Char('z'))
    readable[0] = QChar(readable[0].unicode() - ('a' - 'A'));
  return readable;
}

QString XmlErrorText(const pugi::xml_parse_result& result, const QByteArray& utf8) {
  const qsizetype offset = qBound<qsizetype>(0, qsizetype(result.offset), utf8.size());
  int line = 1;
  int column = 1;
  for (qsizetype i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return QStringLiteral("%1 at line %2, column %3")
      .arg(QString::fromLatin1(result.description()))
      .arg(line)
      .arg(column);
}

QByteArray RawXml(const pugi::xml_node& node) {
  TByteWriter writer;
  node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return UnmarkXmlEntities(writer.Out);
}

bool IsXmlLayout(const pugi::xml_node& node) {
  if (node.type() != pugi::node_pcdata || !IsBlank(node.value())) return false;
  const pugi::xml_node parent = node.parent();
  return parent.type() == pugi::node_document || HoldsMarkup(parent);
}

bool HasShownXmlChild(const pugi::xml_node& node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (!IsXmlLayout(child)) return true;
  return false;
}

QString XmlText(const pugi::char_t* utf8) { return UnmarkXmlEntities(QString::fromUtf8(utf8)); }

QString XmlNodeValue(const pugi::xml_node& node) {
  // An element's value is its text: what a user edits is the text between
  // its tags, not the element's own (empty) node value.
  if (node.type() == pugi::node_element) return XmlText(ValueNode(node).value());
  return XmlText(node.value());
}

pugi::xml_attribute XmlAttributeAt(const pugi::xml_node& node, int index) {
  int i = 0;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute(), ++i)
    if (i == index) return a;
  return {};
}

// ------------------------------------------------------------ TXmlDocument

TXmlDocument::TXmlDocument(QObject* parent) : QObject(parent) {}

TXmlDocument::~TXmlDocument() = default;

bool TXmlDocument::LoadBytes(const QByteArray& bytes, bool wide, QString* error) {
  const TXmlText text = ReadXmlBytes(bytes, wide);
  FByteForm = text.Form;
  return Load(text.Utf8, error);
}

bool TXmlDocument::Load(const QByteArray& utf8, QString* error) { return Adopt(Parse(utf8), error); }

TXmlParsed TXmlDocument::Parse(const QByteArray& utf8) {
  TXmlParsed parsed;
  parsed.Marked = MarkXmlEntities(utf8);
  parsed.Document = std::make_shared<pugi::xml_document>();
  parsed.Result = parsed.Document->load_buffer(parsed.Marked.constData(), size_t(parsed.Marked.size()), ParseOptions,
                                               pugi::encoding_utf8);
  // Parsed as a fragment for its layout, it must still be a document.
  if (parsed.Result && !parsed.Document->document_element()) {
    parsed.Result.status = pugi::status_no_document_element;
    parsed.Result.offset = ptrdiff_t(utf8.size());
  }
  return parsed;
}

bool TXmlDocument::Adopt(TXmlParsed parsed, QString* error) {
  emit AboutToReset();
  FDocument = std::move(*parsed.Document);
  const bool ok = bool(parsed.Result);
  if (!ok) {
    FDocument.reset();
    if (error) *error = XmlErrorText(parsed.Result, parsed.Marked);
  }
  emit Reset();
  return ok;
}

void TXmlDocument::Clear() {
  emit AboutToReset();
  FDocument.reset();
  emit Reset();
}

QByteArray TXmlDocument::Bytes() {
  TXmlCharset charset = FByteForm.Charset;
  if (!FByteForm.Bound) {
    // The declaration as it is now: an edit of its encoding counts.
    const QString declared = DeclaredXmlEncoding(FDocument);
    charset = declared.isEmpty() ? TXmlCharset::Utf8 : XmlCharsetOfName(declared);
    // A code page this program does not write, or one without room for a
    // character in a name or comment: the document becomes UTF-8 and says so.
    if (charset == TXmlCharset::Other || !UnreferableXmlCharacters(FDocument, charset).isEmpty()) {
      SetDeclaredEncoding("UTF-8");
      charset = TXmlCharset::Utf8;
    }
  }
  return WriteXmlBytes(RawXml(FDocument), charset, FByteForm.Mark);
}

void TXmlDocument::SetDeclaredEncoding(const char* name) {
  for (pugi::xml_node node = FDocument.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_declaration) continue;
    pugi::xml_attribute encoding = node.attribute("encoding");
    if (!encoding) {
      // The encoding comes after the version and before standalone.
      pugi::xml_attribute version = node.attribute("version");
      encoding = version ? node.insert_attribute_after("encoding", version) : node.prepend_attribute("encoding");
    }
    encoding.set_value(name);
    emit NodeChanged(node);
    return;
  }
}

TXmlSource TXmlDocument::Source(const pugi::xml_node& node, qsizetype budget) const {
  TXmlSource source;
  if (!node) return source;
  source.Indented = !HoldsLayout(node);
  // Written to the budget and no further: the root of a document of 30,000
  // nested elements would take gigabytes indented.
  TBudgetWriter writer(budget);
  try {
    if (source.Indented)
      node.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    else
      node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  } catch (const TBudgetSpent&) {
    source.Cut = true;
  }
  source.Text = source.Indented ? UnmarkXmlEntities(QString::fromUtf8(writer.Out))
                                : QString::fromUtf8(UnmarkXmlEntities(writer.Out));
  if (source.Cut) source.Text += QChar(0x2026);
  return source;
}

pugi::xml_node TXmlDocument::ReplaceFromSource(const pugi::xml_node& node, const QString& typedText, bool indented,
                                               QString* error) {
  QString ignored;
  QString& why = error ? *error : ignored;
  why.clear();
  if (!node) return {};
  // Whitespace around a node is not part of it; around a text it is.
  const QByteArray utf8 = TypedUtf8(node.type() == pugi::node_pcdata ? typedText : typedText.trimmed());
  // A node shown indented had no layout: the indentation is not taken in.
  const unsigned options = indented ? (pugi::parse_full | pugi::parse_fragment) : ParseOptions;
  pugi::xml_document fragment;
  const pugi::xml_parse_result result =
      fragment.load_buffer(utf8.constData(), size_t(utf8.size()), options, pugi::encoding_utf8);
  if (!result) {
    why = XmlErrorText(result, utf8);
    return {};
  }
  const pugi::xml_node typed = fragment.first_child();
  if (!typed || typed.next_sibling()) {
    why = QStringLiteral("The source must hold exactly one node.");
    return {};
  }
  if (RawXml(typed) == RawXml(node)) return {};
  pugi::xml_node parent = node.parent();
  const bool topLevel = parent.type() == pugi::node_document;
  if (node == FDocument.document_element() && typed.type() != pugi::node_element) {
    why = QStringLiteral("The document element must stay an element.");
    return {};
  }
  if (topLevel && (typed.type() == pugi::node_pcdata || typed.type() == pugi::node_cdata)) {
    why = QStringLiteral("Text cannot stand outside the document element.");
    return {};
  }
  const pugi::xml_node copy = Changing(parent).insert_copy_before(typed, node);
  if (!copy) {
    emit ChildrenChanged(parent);
    why = QStringLiteral("This node cannot stand here.");
    return {};
  }
  parent.remove_child(node);
  ChangedBelow(parent);
  return copy;
}

pugi::xml_node TXmlDocument::Changing(const pugi::xml_node& parent) {
  emit ChildrenAboutToChange(parent);
  return parent;
}

TXmlEdit TXmlDocument::ChangedBelow(const pugi::xml_node& parent) {
  emit ChildrenChanged(parent);
  emit Changed();
  return TXmlEdit::Done;
}

TXmlEdit TXmlDocument::ChangedNode(const pugi::xml_node& node) {
  emit NodeChanged(node);
  emit Changed();
  return TXmlEdit::Done;
}

TXmlEdit TXmlDocument::Delete(const pugi::xml_node& node) {
  if (!node || node == FDocument.document_element()) return TXmlEdit::None;
  pugi::xml_node parent = node.parent();
  if (!parent) return TXmlEdit::None;
  Changing(parent);
  // The node's line goes with it: the layout before it, or after it when
  // it is the first node.
  pugi::xml_node layout = node.previous_sibling();
  if (!layout || !IsXmlLayout(layout)) layout = node.next_sibling();
  if (layout && IsXmlLayout(layout)) parent.remove_child(layout);
  parent.remove_child(node);
  return ChangedBelow(parent);
}

TXmlEdit TXmlDocument::InsertSibling(const pugi::xml_node& node, bool after) {
  if (!node) return TXmlEdit::None;
  pugi::xml_node parent = node.parent();
  if (parent.type() == pugi::node_document) return TXmlEdit::RootRefused;
  if (!parent) return TXmlEdit::None;
  Changing(parent);
  pugi::xml_node element = after ? parent.insert_child_after(pugi::node_element, node)
                                 : parent.insert_child_before(pugi::node_element, node);
  element.set_name("element");
  InsertLayoutLike(node, element, after);
  return ChangedBelow(parent);
}

TXmlEdit TXmlDocument::InsertSub(const pugi::xml_node& node) {
  // Only elements hold elements.
  if (!node || node.type() != pugi::node_element) return TXmlEdit::None;
  // Indented children get the new one on a line of its own, the same way.
  pugi::xml_node parent = Changing(node);
  const pugi::xml_node first = parent.first_child();
  const bool indented = first && IsXmlLayout(first);
  pugi::xml_node element =
      indented ? parent.insert_child_after(pugi::node_element, first) : parent.prepend_child(pugi::node_element);
  element.set_name("element");
  if (indented) parent.insert_copy_after(first, element);
  return ChangedBelow(parent);
}

TXmlEdit TXmlDocument::InsertComment(const pugi::xml_node& node) {
  if (!node) return TXmlEdit::None;
  pugi::xml_node parent = node.parent();
  // Nothing goes before a declaration: it must stay the document's first node.
  if (!parent || node.type() == pugi::node_declaration) return TXmlEdit::None;
  Changing(parent);
  pugi::xml_node comment = parent.insert_child_before(pugi::node_comment, node);
  comment.set_value("comment");
  InsertLayoutLike(node, comment, false);
  return ChangedBelow(parent);
}

TXmlEdit TXmlDocument::Move(const pugi::xml_node& node, int delta) {
  if (!node) return TXmlEdit::None;
  pugi::xml_node parent = node.parent();
  if (!parent) return TXmlEdit::None;
  const pugi::xml_node other = ShownSibling(node, delta);
  if (!other || !CanExchange(node, other)) return TXmlEdit::None;
  // The two nodes change places; the layout between and around them stays.
  const pugi::xml_node first = delta < 0 ? other : node;
  const pugi::xml_node second = delta < 0 ? node : other;
  const pugi::xml_node afterSecond = second.next_sibling();
  Changing(parent);
  parent.insert_move_before(second, first);
  if (afterSecond)
    parent.insert_move_before(first, afterSecond);
  else
    parent.append_move(first);
  return ChangedBelow(parent);
}

TXmlEdit TXmlDocument::Rename(const pugi::xml_node& node, const QString& name) {
  pugi::xml_node target = node;
  // Only elements and processing instructions have a name to change.
  if (!target || !target.set_name(TypedUtf8(name).constData())) return TXmlEdit::None;
  return ChangedNode(target);
}

TXmlEdit TXmlDocument::SetValue(const pugi::xml_node& node, const QString& value) {
  pugi::xml_node target = node;
  if (!target) return TXmlEdit::None;
  const QByteArray utf8 = TypedUtf8(value);
  if (target.type() != pugi::node_element) {
    if (!target.set_value(utf8.constData())) return TXmlEdit::None;
    return ChangedNode(target);
  }
  // The element's text is a row of its own below it.
  Changing(target);
  pugi::xml_node text = ValueNode(target);
  if (!text) {
    // A new text goes first, where the value is read from, and before the
    // layout of any children.
    text = target.first_child() ? target.prepend_child(pugi::node_pcdata) : target.append_child(pugi::node_pcdata);
  }
  text.set_value(utf8.constData());
  return ChangedBelow(target);
}

TXmlEdit TXmlDocument::AddAttribute(const pugi::xml_node& node) {
  pugi::xml_node target = node;
  if (!target || !target.append_attribute("attribute")) return TXmlEdit::None;
  return ChangedNode(target);
}

TXmlEdit TXmlDocument::DeleteAttribute(const pugi::xml_node& node, int index) {
  pugi::xml_node target = node;
  if (!target || index < 0 || !target.remove_attribute(XmlAttributeAt(target, index))) return TXmlEdit::None;
  return ChangedNode(target);
}

TXmlEdit TXmlDocument::MoveAttribute(const pugi::xml_node& node, int index, int delta) {
  const int other = index + delta;
  if (!node || index < 0 || other < 0 || other >= AttributeCount(node)) return TXmlEdit::None;
  pugi::xml_attribute a = XmlAttributeAt(node, index);
  pugi::xml_attribute b = XmlAttributeAt(node, other);
  const QByteArray name = a.name(), value = a.value();
  a.set_name(b.name());
  a.set_value(b.value());
  b.set_name(name.constData());
  b.set_value(value.constData());
  return ChangedNode(node);
}

TXmlEdit TXmlDocument::RenameAttribute(const pugi::xml_node& node, int index, const QString& name) {
  pugi::xml_attribute attribute = XmlAttributeAt(node, index);
  if (!attribute || !attribute.set_name(TypedUtf8(name).constData())) return TXmlEdit::None;
  return ChangedNode(node);
}

TXmlEdit TXmlDocument::SetAttributeValue(const pugi::xml_node& node, int index, const QString& value) {
  pugi::xml_attribute attribute = XmlAttributeAt(node, index);
  if (!attribute || !attribute.set_value(TypedUtf8(value).constData())) return TXmlEdit::None;
  return ChangedNode(node);
}
