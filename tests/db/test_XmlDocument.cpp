// The XML document of the Xml tab without a window: what each command makes
// of a document, what it refuses, which changes it announces, and the bytes
// an edited document is written back as.
#include "db/UXmlDocument.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <vector>

namespace {

// Copies the string's UTF-16 code units as raw bytes, two per QChar, in the host's byte order and
// with no byte-order mark; the cases that want a mark put it in front themselves.
QByteArray Utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The node reached from the document by indexes among all its children,
// layout included.
pugi::xml_node NodeAt(const TXmlDocument& document, const std::vector<int>& path) {
  // An empty path gives the document node itself; each index steps to the first child and then
  // along the siblings. If an index runs past the last child the node turns null, the inner loop
  // stops on it, and later indexes keep it null, so {5} in Sample yields the null node that
  // DeleteNothing hands to Delete.
  pugi::xml_node node = document.Document();
  for (int index : path) {
    node = node.first_child();
    for (int i = 0; i < index && node; ++i) node = node.next_sibling();
  }
  return node;
}

// No layout text here: at the top level the declaration is 0 and root is 1, and below root, first
// is 0 and second is 1.
const char* const Sample = R"(<?xml version="1.0"?><root a="1"><first>one</first><second/></root>)";
// Below list, layout text and elements alternate: 0 is "\n  ", 1 is a, 2 text, 3 b, 4 text, 5 c, 6
// the closing newline. So {0, 3} is b and {0, 5} is c.
const char* const Indented = "<list>\n  <a>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>\n";
// Top level: declaration 0, document type 1, comment 2, element r 3; {2} is the comment used for
// the refusals that only an element can take.
const char* const WithDoctype = "<?xml version=\"1.0\"?><!DOCTYPE r><!--c--><r><x/></r>";

using TCommand = std::function<TXmlEdit(TXmlDocument&, const pugi::xml_node&)>;

// One table row: Xml is loaded, Path picks the node, Command runs on it, and the result must equal
// Edit with the document reading After.
struct TCommandCase {
  const char* Name;
  const char* Xml;
  std::vector<int> Path;  // indexes among all children, layout included
  TCommand Command;
  TXmlEdit Edit;
  const char* After;  // the document afterwards; null: as it was
};

// gtest prints a failing parameter through this; printing only the name keeps the std::function
// member out of the message.
void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.Name; }

// Each factory binds a TXmlDocument command's arguments into a lambda of one shape, so the table's
// rows differ only in data.
TCommand Delete() {
  return [](TXmlDocument& d, const pugi::xml_node& n) { return d.Delete(n); };
}
TCommand Sibling(bool after) {
  return [after](TXmlDocument& d, const pugi::xml_node& n) { return d.InsertSibling(n, after); };
}
TCommand Sub() {
  return [](TXmlDocument& d, const pugi::xml_node& n) { return d.InsertSub(n); };
}
TCommand Comment() {
  return [](TXmlDocument& d, const pugi::xml_node& n) { return d.InsertComment(n); };
}
TCommand Move(int delta) {
  return [delta](TXmlDocument& d, const pugi::xml_node& n) { return d.Move(n, delta); };
}
// The pointer captured is a string literal from the table, which lives for the whole run; it is
// turned into a QString only when the command runs.
TCommand Rename(const char* name) {
  return [name](TXmlDocument& d, const pugi::xml_node& n) { return d.Rename(n, QString::fromUtf8(name)); };
}
TCommand Value(const char* value) {
  return [value](TXmlDocument& d, const pugi::xml_node& n) { return d.SetValue(n, QString::fromUtf8(value)); };
}
TCommand AddAttribute() {
  return [](TXmlDocument& d, const pugi::xml_node& n) { return d.AddAttribute(n); };
}
TCommand DeleteAttribute(int index) {
  return [index](TXmlDocument& d, const pugi::xml_node& n) { return d.DeleteAttribute(n, index); };
}
TCommand MoveAttribute(int index, int delta) {
  return [index, delta](TXmlDocument& d, const pugi::xml_node& n) { return d.MoveAttribute(n, index, delta); };
}
TCommand AttributeName(int index, const char* name) {
  return [index, name](TXmlDocument& d, const pugi::xml_node& n) {
    return d.RenameAttribute(n, index, QString::fromUtf8(name));
  };
}
TCommand AttributeValue(int index, const char* value) {
  return [index, value](TXmlDocument& d, const pugi::xml_node& n) {
    return d.SetAttributeValue(n, index, QString::fromUtf8(value));
  };
}

// Short aliases so the table rows stay readable.
constexpr TXmlEdit Done = TXmlEdit::Done;
constexpr TXmlEdit None = TXmlEdit::None;

// In every row whose Edit is not Done, After is null, so those rows also check that a refused
// command leaves the bytes untouched. In DeleteIndentedMiddle, b at {0, 3} goes together with the
// "\n  " before it, leaving one line per remaining element.
const TCommandCase CommandCases[] = {
    // Deleting: never the document element; a node's line goes with it.
    {"DeleteDocumentElement", Sample, {1}, Delete(), None, nullptr},
    {"DeleteDeclaration", Sample, {0}, Delete(), Done, R"(<root a="1"><first>one</first><second/></root>)"},
    {"DeleteChild", Sample, {1, 0}, Delete(), Done, R"(<?xml version="1.0"?><root a="1"><second/></root>)"},
    {"DeleteIndentedMiddle", Indented, {0, 3}, Delete(), Done, "<list>\n  <a>1</a>\n  <c>3</c>\n</list>\n"},
    {"DeleteIndentedFirst", Indented, {0, 1}, Delete(), Done, "<list>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    {"DeleteNothing", Sample, {5}, Delete(), None, nullptr},
    // Siblings: none beside a top-level node; an indented one gets a line.
    {"BeforeDocumentElement", Sample, {1}, Sibling(false), TXmlEdit::RootRefused, nullptr},
    {"AfterDeclaration", Sample, {0}, Sibling(true), TXmlEdit::RootRefused, nullptr},
    {"BeforeChild",
     Sample,
     {1, 1},
     Sibling(false),
     Done,
     R"(<?xml version="1.0"?><root a="1"><first>one</first><element/><second/></root>)"},
    {"AfterIndented",
     Indented,
     {0, 3},
     Sibling(true),
     Done,
     "<list>\n  <a>1</a>\n  <b>2</b>\n  <element/>\n  <c>3</c>\n</list>\n"},
    {"BeforeIndented",
     Indented,
     {0, 3},
     Sibling(false),
     Done,
     "<list>\n  <a>1</a>\n  <element/>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    // Sub nodes come first, on a line of their own below an indented element.
    {"SubOfText",
     Sample,
     {1, 0},
     Sub(),
     Done,
     R"(<?xml version="1.0"?><root a="1"><first><element/>one</first><second/></root>)"},
    {"SubOfIndented",
     Indented,
     {0},
     Sub(),
     Done,
     "<list>\n  <element/>\n  <a>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    {"SubOfEmpty",
     Sample,
     {1, 1},
     Sub(),
     Done,
     R"(<?xml version="1.0"?><root a="1"><first>one</first><second><element/></second></root>)"},
    {"SubOfComment", WithDoctype, {2}, Sub(), None, nullptr},
    // Comments: also at the top level, never before the declaration.
    {"CommentBeforeDocumentElement",
     Sample,
     {1},
     Comment(),
     Done,
     R"(<?xml version="1.0"?><!--comment--><root a="1"><first>one</first><second/></root>)"},
    {"CommentBeforeDeclaration", Sample, {0}, Comment(), None, nullptr},
    {"CommentIndented",
     Indented,
     {0, 5},
     Comment(),
     Done,
     "<list>\n  <a>1</a>\n  <b>2</b>\n  <!--comment-->\n  <c>3</c>\n</list>\n"},
    // Moving: over layout to the next shown node; the declaration stays
    // first and the document type before the document element.
    {"FirstUp", Sample, {1, 0}, Move(-1), None, nullptr},
    {"LastDown", Sample, {1, 1}, Move(1), None, nullptr},
    {"FirstDown",
     Sample,
     {1, 0},
     Move(1),
     Done,
     R"(<?xml version="1.0"?><root a="1"><second/><first>one</first></root>)"},
    {"IndentedUp", Indented, {0, 3}, Move(-1), Done, "<list>\n  <b>2</b>\n  <a>1</a>\n  <c>3</c>\n</list>\n"},
    {"IndentedDown", Indented, {0, 3}, Move(1), Done, "<list>\n  <a>1</a>\n  <c>3</c>\n  <b>2</b>\n</list>\n"},
    {"DeclarationStaysFirst", Sample, {1}, Move(-1), None, nullptr},
    {"DoctypeStaysBeforeElement",
     WithDoctype,
     {2},
     Move(1),
     Done,
     "<?xml version=\"1.0\"?><!DOCTYPE r><r><x/></r><!--c-->"},
    {"ElementStaysAfterDoctype", "<!DOCTYPE r><r/>", {1}, Move(-1), None, nullptr},
    // Names and values, as typed: references other than the five stay.
    {"RenameElement",
     Sample,
     {1, 0},
     Rename("premier"),
     Done,
     R"(<?xml version="1.0"?><root a="1"><premier>one</premier><second/></root>)"},
    {"RenameComment", WithDoctype, {2}, Rename("x"), None, nullptr},
    {"ValueOfElement",
     Sample,
     {1, 0},
     Value("1 < 2 & a&nbsp;b"),
     Done,
     R"(<?xml version="1.0"?><root a="1"><first>1 &lt; 2 &amp; a&nbsp;b</first><second/></root>)"},
    {"ValueOfEmptyElement",
     Sample,
     {1, 1},
     Value("two"),
     Done,
     R"(<?xml version="1.0"?><root a="1"><first>one</first><second>two</second></root>)"},
    {"ValueGoesBeforeLayout",
     Indented,
     {0},
     Value("v"),
     Done,
     "<list>v\n  <a>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    {"ValueOfComment",
     WithDoctype,
     {2},
     Value("new"),
     Done,
     "<?xml version=\"1.0\"?><!DOCTYPE r><!--new--><r><x/></r>"},
    // Attributes by index.
    {"AddAttribute",
     Sample,
     {1},
     AddAttribute(),
     Done,
     R"(<?xml version="1.0"?><root a="1" attribute=""><first>one</first><second/></root>)"},
    {"AddAttributeToComment", WithDoctype, {2}, AddAttribute(), None, nullptr},
    {"DeleteAttribute",
     Sample,
     {1},
     DeleteAttribute(0),
     Done,
     R"(<?xml version="1.0"?><root><first>one</first><second/></root>)"},
    {"DeleteNoAttribute", Sample, {1}, DeleteAttribute(1), None, nullptr},
    {"DeleteUnselectedAttribute", Sample, {1}, DeleteAttribute(-1), None, nullptr},
    {"AttributeDown", "<r a=\"1\" b=\"2\" c=\"3\"/>", {0}, MoveAttribute(0, 1), Done, "<r b=\"2\" a=\"1\" c=\"3\"/>"},
    {"AttributeUp", "<r a=\"1\" b=\"2\" c=\"3\"/>", {0}, MoveAttribute(2, -1), Done, "<r a=\"1\" c=\"3\" b=\"2\"/>"},
    {"LastAttributeDown", "<r a=\"1\" b=\"2\"/>", {0}, MoveAttribute(1, 1), None, nullptr},
    {"FirstAttributeUp", "<r a=\"1\" b=\"2\"/>", {0}, MoveAttribute(0, -1), None, nullptr},
    {"AttributeName",
     Sample,
     {1},
     AttributeName(0, "b"),
     Done,
     R"(<?xml version="1.0"?><root b="1"><first>one</first><second/></root>)"},
    {"AttributeValue",
     Sample,
     {1},
     AttributeValue(0, "\"q\" & <"),
     Done,
     R"(<?xml version="1.0"?><root a="&quot;q&quot; &amp; &lt;"><first>one</first><second/></root>)"},
};

// The fixture holds no state; everything comes from the parameter.
class XmlDocumentCommand : public testing::TestWithParam<TCommandCase> {};

// The spies are made after Load, so the Reset that loading emits is not counted and reset must
// stay at zero for the command alone.
TEST_P(XmlDocumentCommand, ChangesTheDocumentAsTheRuleSaysAndAnnouncesOnlyAChange) {
  const TCommandCase& c = GetParam();
  TXmlDocument document;
  ASSERT_TRUE(document.Load(c.Xml));
  const pugi::xml_node node = NodeAt(document, c.Path);
  QSignalSpy changed(&document, &TXmlDocument::Changed);
  QSignalSpy aboutToChange(&document, &TXmlDocument::ChildrenAboutToChange);
  QSignalSpy below(&document, &TXmlDocument::ChildrenChanged);
  QSignalSpy own(&document, &TXmlDocument::NodeChanged);
  QSignalSpy reset(&document, &TXmlDocument::Reset);
  // Who shows the nodes lets go of them before the change: then the
  // document must still be as it was.
  QByteArray before;
  // The lambda captures the document and before by reference and runs when the signal fires, all
  // on one thread. It snapshots the bytes at that moment, so comparing them to the input proves
  // the signal comes before any node is touched.
  QObject::connect(&document, &TXmlDocument::ChildrenAboutToChange, &document,
                   [&] { before = RawXml(document.Document()); });
  // EXPECT rather than ASSERT, so a wrong result still reports the byte and signal checks that
  // follow.
  EXPECT_EQ(c.Command(document, node), c.Edit);
  // A null After means the bytes must equal the input exactly, so raw writing has to reproduce the
  // layout it read.
  EXPECT_EQ(RawXml(document.Document()), QByteArray(c.After ? c.After : c.Xml));
  // A change says which part of the tree changed, and then that it changed.
  EXPECT_EQ(changed.count(), c.Edit == Done ? 1 : 0);
  EXPECT_EQ(below.count() + own.count(), c.Edit == Done ? 1 : 0);
  // Only ChildrenChanged is paired with an about-to-change signal; NodeChanged has none, which is
  // why this count tracks below and not own.
  EXPECT_EQ(aboutToChange.count(), below.count());
  if (aboutToChange.count() > 0) {
    EXPECT_EQ(before, QByteArray(c.Xml));
    // Both signals' first argument names the parent whose children change, and the pair must name
    // the same node.
    EXPECT_EQ(aboutToChange.at(0).at(0), below.at(0).at(0));
  }
  EXPECT_EQ(reset.count(), 0);
  // What was written parses again.
  if (c.After) {
    TXmlDocument again;
    EXPECT_TRUE(again.Load(c.After));
  }
}

// The test names come from Name, so the names must be unique and made only of letters, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Commands, XmlDocumentCommand, testing::ValuesIn(CommandCases),
                         [](const testing::TestParamInfo<TCommandCase>& info) { return std::string(info.param.Name); });

// The edits run one after another on one document; takeFirst consumes each signal, so a count of 1
// refers to the latest edit only.
TEST(XmlDocument, ChangeSignalsNameThePartOfTheTreeThatChanged) {
  TXmlDocument document;
  ASSERT_TRUE(document.Load(Sample));
  QSignalSpy below(&document, &TXmlDocument::ChildrenChanged);
  QSignalSpy own(&document, &TXmlDocument::NodeChanged);
  // pugi nodes are handles, so root and first still name the same nodes after the declaration is
  // deleted and their paths shift; that is why they are taken once here.
  const pugi::xml_node root = NodeAt(document, {1});
  const pugi::xml_node first = NodeAt(document, {1, 0});

  // A new sibling of first changes root's list of children, so the signal names root.
  document.InsertSibling(first, true);
  ASSERT_EQ(below.count(), 1);
  EXPECT_EQ(below.takeFirst().at(0).value<pugi::xml_node>(), root);
  document.Delete(NodeAt(document, {0}));  // the declaration: the top level changed
  ASSERT_EQ(below.count(), 1);
  // The document node is compared as a plain xml_node handle, the type the signal carries.
  EXPECT_EQ(below.takeFirst().at(0).value<pugi::xml_node>(), pugi::xml_node(document.Document()));
  // An element's text is a child of its own; a name is the node's.
  document.SetValue(first, QStringLiteral("x"));
  ASSERT_EQ(below.count(), 1);
  EXPECT_EQ(below.takeFirst().at(0).value<pugi::xml_node>(), first);
  document.Rename(first, QStringLiteral("y"));
  document.AddAttribute(first);
  // Rename and AddAttribute touch only first itself, so each emits NodeChanged on it and no
  // ChildrenChanged.
  ASSERT_EQ(own.count(), 2);
  EXPECT_EQ(own.at(0).at(0).value<pugi::xml_node>(), first);
  EXPECT_EQ(own.at(1).at(0).value<pugi::xml_node>(), first);
}

TEST(XmlDocument, LoadingSaysWhereItFailedAndLeavesAnEmptyDocument) {
  struct TCase {
    const char* Name;
    QByteArray Xml;
    const char* Place;  // null: it loads
  };
  const TCase cases[] = {
      {"document", Sample, nullptr},
      {"broken attribute", "<root>\n  <a x=1/>\n</root>", "at line 2, column"},
      {"no document element", "<!-- only a comment -->", "at line 1, column 24"},
      {"nothing but blanks", "  \n", "at line 2, column 1"},
  };
  // A fresh document per case; Reset fires once whether loading succeeds or fails.
  for (const TCase& c : cases) {
    TXmlDocument document;
    QSignalSpy reset(&document, &TXmlDocument::Reset);
    QString error;
    // Load returns true exactly when Place is null; the reason comes back through the error
    // pointer.
    EXPECT_EQ(document.Load(c.Xml, &error), c.Place == nullptr) << c.Name;
    EXPECT_EQ(reset.count(), 1) << c.Name;
    if (c.Place) {
      EXPECT_TRUE(error.contains(QLatin1String(c.Place))) << c.Name << ": " << error.toStdString();
      // On failure the document has no children left.
      EXPECT_FALSE(document.Document().first_child()) << c.Name;
    } else {
      EXPECT_TRUE(error.isEmpty()) << c.Name;
      // A loaded document writes back its input byte for byte.
      EXPECT_EQ(RawXml(document.Document()), c.Xml) << c.Name;
    }
  }
}

// The bytes an edit writes back keep the value's form: its charset, its
// byte-order mark, its declaration, and everything the edit did not touch.
TEST(XmlDocument, WrittenBytesKeepTheFormTheValueWasReadIn) {
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    bool Wide;
    // Wide tells LoadBytes the bytes are UTF-16 without a mark, as a field holding wide text gives
    // them.
    QByteArray Written;  // after adding an attribute to the document element
  };
  // The same text, with a declaration naming no encoding and one character beyond 8 bits, feeds
  // both UTF-16 cases.
  const QString wide = QStringLiteral("<?xml version=\"1.0\"?>\n<r>\u03A9</r>");
  const TCase cases[] = {
      {"utf-8", "<r>\xC3\xA9</r>", false, "<r attribute=\"\">\xC3\xA9</r>"},
      {"utf-8 with mark", "\xEF\xBB\xBF<r>\xC3\xA9</r>", false, "\xEF\xBB\xBF<r attribute=\"\">\xC3\xA9</r>"},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9\x80</r>", false,
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r attribute=\"\">\xE9\x80</r>"},
      {"utf-16 with mark", QByteArray("\xFF\xFE") + Utf16(wide), false,
       QByteArray("\xFF\xFE") + Utf16(QStringLiteral("<?xml version=\"1.0\"?>\n<r attribute=\"\">\u03A9</r>"))},
      {"wide field", Utf16(wide), true, Utf16(QStringLiteral("<?xml version=\"1.0\"?>\n<r attribute=\"\">\u03A9</r>"))},
      // Windows-1252 without a declaration is not a document: written as
      // what a document without one is, UTF-8.
      {"8-bit without declaration", "<r>caf\xE9</r>", false, "<r attribute=\"\">caf\xC3\xA9</r>"},
  };
  for (const TCase& c : cases) {
    TXmlDocument document;
    ASSERT_TRUE(document.LoadBytes(c.Bytes, c.Wide)) << c.Name;
    // Unedited, the document gives its bytes back (but for the one read
    // by the text rule).
    if (QByteArray(c.Name) != "8-bit without declaration") {
      EXPECT_EQ(document.Bytes(), c.Bytes) << c.Name;
    }
    // Each case gets the same edit, so Written differs from Bytes only by attribute="" in the
    // case's own charset, except in the 8-bit case, whose é byte is rewritten as two.
    ASSERT_EQ(document.AddAttribute(document.Document().document_element()), Done) << c.Name;
    EXPECT_EQ(document.Bytes(), c.Written) << c.Name;
  }
}

TEST(XmlDocument, ANameTheDeclaredEncodingLacksMakesTheDocumentUtf8) {
  TXmlDocument document;
  ASSERT_TRUE(document.LoadBytes("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>K\xF6ln</r>", false));
  const pugi::xml_node r = document.Document().document_element();
  // A value the encoding lacks becomes a character reference...
  ASSERT_EQ(document.SetValue(r, QStringLiteral("K\u00F6ln \u65E5")), Done);
  EXPECT_EQ(document.Bytes(), QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>K\xF6ln &#26085;</r>"));
  // ...a name cannot be one: the document goes over to UTF-8 and says so,
  // and tells who shows the declaration.
  QSignalSpy own(&document, &TXmlDocument::NodeChanged);
  ASSERT_EQ(document.Rename(r, QStringLiteral("\u90FD")), Done);
  // Clearing drops the rename's own NodeChanged, so the one counted afterwards arrives while
  // Bytes() writes the document and names the declaration.
  own.clear();
  EXPECT_EQ(
      document.Bytes(),
      QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><\xE9\x83\xBD>K\xC3\xB6ln \xE6\x97\xA5</\xE9\x83\xBD>"));
  ASSERT_EQ(own.count(), 1);
  EXPECT_EQ(own.at(0).at(0).value<pugi::xml_node>().type(), pugi::node_declaration);
  // An encoding this program does not write is never written.
  TXmlDocument unknown;
  ASSERT_TRUE(unknown.LoadBytes("<?xml version=\"1.0\" encoding=\"x-nobody-knows\"?><r/>", false));
  // An unknown encoding name still loads, but ByteForm reports through NotWritable that it cannot
  // be written.
  EXPECT_FALSE(unknown.ByteForm().NotWritable.isEmpty());
}

TEST(XmlDocument, SourceIsTheNodeAsItStandsOrIndentedAndCutAtTheBudget) {
  TXmlDocument document;
  ASSERT_TRUE(document.Load(Indented));
  // With layout of its own: as it stands.
  TXmlSource source = document.Source(document.Document().document_element());
  EXPECT_EQ(source.Text, QString::fromUtf8(Indented).trimmed());
  EXPECT_FALSE(source.Indented);
  EXPECT_FALSE(source.Cut);

  ASSERT_TRUE(document.Load("<r><a>\xC3\xA9</a><b x=\"1\"/></r>"));
  // With no layout of its own, the node is laid out with two spaces per level, a newline at the
  // end, and a space before "/>".
  source = document.Source(document.Document().document_element());
  EXPECT_TRUE(source.Indented);
  EXPECT_EQ(source.Text, QStringLiteral("<r>\n  <a>\u00E9</a>\n  <b x=\"1\" />\n</r>\n"));
  // Cut between characters: "<r>\n  <a>" is 9 bytes, "é" two more.
  for (qsizetype budget : {10, 11}) {
    source = document.Source(document.Document().document_element(), budget);
    EXPECT_TRUE(source.Cut) << budget;
    EXPECT_EQ(source.Text,
              (budget == 10 ? QStringLiteral("<r>\n  <a>") : QStringLiteral("<r>\n  <a>\u00E9")) + QChar(0x2026))
        << budget;
  }
  // A null node gives empty text.
  EXPECT_TRUE(document.Source(pugi::xml_node()).Text.isEmpty());
}

TEST(XmlDocument, TypedSourceReplacesTheNodeWhenItFitsItsPlace) {
  struct TCase {
    const char* Name;
    std::vector<int> Path;
    const char* Typed;
    const char* Error;  // part of the reason; null: replaced, or "" when the text is the node
    const char* After;
  };
  const TCase cases[] = {
      {"element",
       {1, 0},
       "  <first b=\"2\">uno</first>\n",
       nullptr,
       R"(<?xml version="1.0"?><root a="1"><first b="2">uno</first><second/></root>)"},
      {"comment for an element",
       {1, 1},
       "<!--was second-->",
       nullptr,
       R"(<?xml version="1.0"?><root a="1"><first>one</first><!--was second--></root>)"},
      {"the same again", {1, 0}, "\n<first>one</first>\n", "", Sample},
      {"unparsable", {1, 0}, "<first>uno</fir", "at line 1", Sample},
      {"two nodes", {1, 0}, "<x/><y/>", "exactly one node", Sample},
      {"document element as comment", {1}, "<!--gone-->", "must stay an element", Sample},
      {"text at the top level", {0}, "plain", "outside the document element", Sample},
  };
  for (const TCase& c : cases) {
    TXmlDocument document;
    ASSERT_TRUE(document.Load(Sample));
    QSignalSpy changed(&document, &TXmlDocument::Changed);
    // The error starts out as "stale", so the checks below show that a success, or the unchanged
    // case, clears it.
    QString error = QStringLiteral("stale");
    const pugi::xml_node made =
        document.ReplaceFromSource(NodeAt(document, c.Path), QString::fromUtf8(c.Typed), false, &error);
    EXPECT_EQ(RawXml(document.Document()), QByteArray(c.After)) << c.Name;
    if (!c.Error) {
      EXPECT_TRUE(made) << c.Name;
      EXPECT_TRUE(error.isEmpty()) << c.Name;
      // The new node stands at the old node's path, taking its place among the siblings.
      EXPECT_EQ(made, NodeAt(document, c.Path)) << c.Name;
      EXPECT_EQ(changed.count(), 1) << c.Name;
    } else {
      EXPECT_FALSE(made) << c.Name;
      EXPECT_TRUE(error.contains(QLatin1String(c.Error))) << c.Name << ": " << error.toStdString();
      // contains("") is true for any error, so this line is what checks the unchanged case: an
      // empty Error expects no reason at all.
      EXPECT_EQ(*c.Error == 0, error.isEmpty()) << c.Name;
      EXPECT_EQ(changed.count(), 0) << c.Name;
    }
  }
}

TEST(XmlDocument, AnIndentedSourceTypedBackDropsItsIndentation) {
  TXmlDocument document;
  ASSERT_TRUE(document.Load("<r><a>1</a><b/></r>"));
  const pugi::xml_node r = document.Document().document_element();
  // The root has no layout, so Source lays it out and marks it Indented.
  const TXmlSource source = document.Source(r);
  ASSERT_TRUE(source.Indented);
  QString typed = source.Text;
  typed.replace(QLatin1String(">1<"), QLatin1String(">2<"));
  // Passing Indented back makes ReplaceFromSource drop that added layout, so the document returns
  // to one line with only the value changed; a null error pointer is accepted.
  ASSERT_TRUE(document.ReplaceFromSource(r, typed, source.Indented, nullptr));
  EXPECT_EQ(RawXml(document.Document()), QByteArray("<r><a>2</a><b/></r>"));
}

}  // namespace
