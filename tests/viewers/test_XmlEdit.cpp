// The Xml tab: the field's document as a tree that is edited in place. Only a
// change writes the document back, in the bytes its declaration names and
// with its layout kept; looking around writes nothing.
#include "../workspace/GuiTestSupport.h"

#include "base/UCodePage.h"
#include "base/UTextRule.h"
#include "db/UFieldDataLink.h"
#include "viewers/Cellvue.h"
#include "viewers/UCommonFieldEditForm.h"
#include "viewers/UDBViewFormSelector.h"
#include "base/UXmlByteForm.h"
#include "viewers/UXmlDBViewForm.h"
#include "viewers/XmlEdit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include <vector>

namespace {

// The string's UTF-16 code units as raw bytes in host order, with no byte order mark: size() units
// give twice as many bytes. On a little-endian host these are UTF-16LE bytes, which the wide cases
// decode with "UTF-16LE".
QByteArray Utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Its shown top-level rows are the declaration (0) and root (1), so the command paths {1}, {1, 0}
// and {1, 1} mean root, first and second.
const QByteArray Sample(R"(<?xml version="1.0"?><root a="1"><first>one</first><second/></root>)");

// Scrolls the cell into view first, because visualRect is empty for a cell off screen. An ASSERT
// inside a void helper returns only from the helper, so the caller goes on after it fails.
void Click(QTreeView* view, const QModelIndex& row, int column = 0) {
  ASSERT_TRUE(row.isValid());
  const QModelIndex cell = row.siblingAtColumn(column);
  view->scrollTo(cell);
  const QRect rect = view->visualRect(cell);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}
// Turns the item into its model index and clicks it as a tree view row.
void Click(QTreeWidget* view, QTreeWidgetItem* item, int column = 0) {
  ASSERT_NE(item, nullptr);
  Click(view, view->indexFromItem(item), column);
}
// Selects the cell with a click, opens its editor with F2 and enters the
// text as a paste would (QTest types Latin-1 only), then Return.
void TypeCell(QTreeView* view, const QModelIndex& row, int column, const QString& text) {
  ASSERT_TRUE(row.isValid());
  const QModelIndex cell = row.siblingAtColumn(column);
  // A click on the current row would start a delayed edit of its own.
  if (view->currentIndex() != cell) Click(view, cell, column);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F2);
  // The open editor is found through indexWidget; a delegate that opens anything but a QLineEdit
  // fails the assertion.
  auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
  ASSERT_NE(editor, nullptr);
  // Replacing the selection puts the whole text in at once; this is what lets characters outside
  // Latin-1 reach the cell.
  editor->selectAll();
  editor->insert(text);
  QTest::keyClick(editor, Qt::Key_Return);
  // Runs the queued commit, then deletes the closed editor at once, so the next TypeCell starts
  // with no editor left over.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
void TypeCell(QTreeWidget* view, QTreeWidgetItem* item, int column, const QString& text) {
  ASSERT_NE(item, nullptr);
  TypeCell(view, view->indexFromItem(item), column, text);
}
// The text a tree row shows in a column.
QString Shown(const QModelIndex& row, int column) { return row.siblingAtColumn(column).data().toString(); }

// Each test gets a fresh viewer shown at a fixed size; Open makes the link and loads it.
class XmlEditTest : public testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    Viewer = std::make_unique<TXmlDBViewForm>();
    Viewer->resize(900, 500);
    Viewer->show();
  }
  // The view is cleared and the viewer destroyed before the link, so the viewer never outlives the
  // link it points at.
  void TearDown() override {
    if (Viewer) Viewer->ClearView();
    Viewer.reset();
    Link.reset();
  }

  // Replaces any earlier link with a new memory link over rows and loads its current row into the
  // viewer.
  void Open(TFieldType type, QList<QByteArray> rows) {
    Link = std::make_unique<TMemoryFieldDataLink>(QStringLiteral("Doc"), type, std::move(rows));
    Viewer->LoadField(Link.get());
  }

  // The tree form inside the Xml tab. Its selection and document are pugixml nodes, which NodeAt
  // and Select work with.
  TXmlForm* Form() const { return Viewer->XmlEdit()->Editor(); }
  // These lookups go by object name; a renamed widget makes them return null.
  QTreeView* Tree() const { return Viewer->findChild<QTreeView*>(QStringLiteral("stXmlTree")); }
  int TopLevelRows() const { return Tree()->model()->rowCount(); }
  QModelIndex TopLevel(int row) const { return Tree()->model()->index(row, 0); }
  QTreeWidget* Attributes() const { return Viewer->findChild<QTreeWidget*>(QStringLiteral("stAttributes")); }
  QPlainTextEdit* Source() const { return Viewer->findChild<QPlainTextEdit*>(QStringLiteral("mmXMLSource")); }
  // Triggers the named action, as its menu entry or shortcut would. A missing action fails the
  // test instead of doing nothing.
  void Run(const char* action) const {
    QAction* a = Viewer->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
  }

  // The node reached from the document by child indexes.
  pugi::xml_node NodeAt(const std::vector<int>& path) const {
    pugi::xml_node node = Form()->Document();
    for (int index : path) {
      node = node.first_child();
      for (int i = 0; i < index && node; ++i) node = node.next_sibling();
    }
    return node;
  }
  // Selects through the form's own call rather than a click, and checks that the form took it.
  void Select(const std::vector<int>& path) const {
    const pugi::xml_node node = NodeAt(path);
    ASSERT_TRUE(node);
    Form()->SelectNode(node);
    ASSERT_EQ(Form()->SelectedElement(), node);
  }

  // The tree row reached by shown row indexes, its branch opened as a click
  // on each arrow would.
  QModelIndex Row(const std::vector<int>& rows) const {
    QModelIndex item;
    for (int index : rows) {
      if (item.isValid()) Tree()->expand(item);
      item = Tree()->model()->index(index, 0, item);
      if (!item.isValid()) return {};
    }
    return item;
  }
  std::unique_ptr<TXmlDBViewForm> Viewer;
  std::unique_ptr<TMemoryFieldDataLink> Link;
};

// The encoding name must be one QStringDecoder knows. An unknown name fails an EXPECT, so the test
// still goes on.
QString DecodeAs(const QByteArray& bytes, const char* encoding) {
  QStringDecoder decoder(encoding);
  EXPECT_TRUE(decoder.isValid()) << encoding;
  return decoder.decode(bytes);
}

// Documents in four forms whose bytes all survive being read and written
// again: indentation, CR LF, a document type, comments, a processing
// instruction, CDATA, numeric references the encoding needs. Each has a
// <note>old</note> at shown rows {DocumentElement, 0, 0} to edit.
struct TFormCase {
  // Used as the test name.
  const char* Name;
  TFieldType Type;
  QByteArray Bytes;
  int DocumentElement;  // its shown top-level row
  const char* Decoder;  // what reads the bytes as their declaration says
  QByteArray NewNote;   // the note "Grüße € 日本" in the document's bytes
};

// The bytes FF FE, then little-endian UTF-16 units as Utf16 gives them.
QByteArray Utf16WithMark(const QString& text) { return QByteArray("\xFF\xFE") + Utf16(text); }

// Mixes ü and ß, which Latin-1 holds; €, which Windows-1252 holds and Latin-1 does not; and two
// CJK characters, which neither holds. Each 8-bit case's NewNote therefore needs numeric
// references for a different part: Windows-1252 keeps € as byte 80, and Latin-1 writes it as
// &#8364;.
const QString Typed = QStringLiteral("Gr\u00FC\u00DFe \u20AC \u65E5\u672C");

// DocumentElement is 3 for IndentedUtf8, because the declaration, the comment and the DOCTYPE each
// take a top-level row before list. The other cases have only the declaration before it, so theirs
// is 1.
const TFormCase FormCases[] = {
    {"IndentedUtf8", TFieldType::ftBlob,
     QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!-- Gr\xC3\xBC\xC3\x9F"
                "e -->\n"
                "<!DOCTYPE list [\n  <!ENTITY nbsp \"&#160;\">\n]>\n"
                "<list kind=\"st\xC3\xA4"
                "dte\">\n"
                "  <city name=\"K\xC3\xB6ln&nbsp;Rhein\">\n"
                "    <note>old</note>\n"
                "    <price>5&nbsp;\xE2\x82\xAC &amp; &lt;6&gt;</price>\n"
                "    <?keep this?>\n"
                "  </city>\n"
                "  <city name=\"\xE6\x9D\xB1\xE4\xBA\xAC\"><![CDATA[a < b]]></city>\r\n"
                "\t<empty/>\n"
                "</list>\n"),
     3, "UTF-8",
     QByteArray("Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC")},
    {"Windows1252", TFieldType::ftBlob,
     QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                "<list>\r\n"
                "  <city name=\"K\xF6ln\">\r\n"
                "    <note>old</note>\r\n"
                "    <price>\x80 5, caf\xE9 &#26085;</price>\r\n"
                "  </city>\r\n"
                "</list>"),
     1, "windows-1252",
     QByteArray("Gr\xFC\xDF"
                "e \x80 &#26085;&#26412;")},
    {"Latin1InAMemo", TFieldType::ftMemo,
     QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                "<list>\n"
                "  <city name=\"K\xF6ln\">\n"
                "    <note>old</note>\n"
                "  </city>\n"
                "</list>\n"),
     1, "ISO-8859-1",
     QByteArray("Gr\xFC\xDF"
                "e &#8364; &#26085;&#26412;")},
    {"Utf16WithMark", TFieldType::ftBlob,
     Utf16WithMark(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                  "<list>\n"
                                  "  <city name=\"\u6771\u4EAC\">\n"
                                  "    <note>old</note>\n"
                                  "  </city>\n"
                                  "</list>\n")),
     1, "UTF-16", Utf16(Typed)},
    {"WideField", TFieldType::ftWideMemo,
     Utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<list>\n"
                          "  <city name=\"\u03A9\">\n"
                          "    <note>old</note>\n"
                          "  </city>\n"
                          "</list>")),
     1, "UTF-16LE", Utf16(Typed)},
};

void PrintTo(const TFormCase& c, std::ostream* os) { *os << c.Name; }

class XmlFormCase : public XmlEditTest, public testing::WithParamInterface<TFormCase> {};

// Everything done here reads the document: keys, clicks, branches opened. The field must stay out
// of edit, and the document must still serialize to exactly the bytes it was read from.
TEST_P(XmlFormCase, LookingAroundWritesNothingAndTheDocumentWouldBeWrittenAsItWas) {
  const TFormCase& c = GetParam();
  Open(c.Type, {c.Bytes});
  // A document that failed to parse would pass the checks below without showing anything, so it is
  // ruled out first.
  ASSERT_TRUE(Viewer->XmlEdit()->Loaded());
  // What a user does to read the document: keys, clicks, opening branches.
  Tree()->setFocus();
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Right,
                      Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_Asterisk})
    QTest::keyClick(Tree(), key);
  // Under Qt's default edit triggers a double click can open a cell editor; an editor opened with
  // nothing typed must still write nothing.
  Click(Tree(), Row({c.DocumentElement, 0}));
  QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {},
                     Tree()->visualRect(Row({c.DocumentElement, 0, 0})).center());
  Click(Tree(), Row({c.DocumentElement, 0}), 1);
  // The city row's attributes are listed, so the click lands on a real attribute value cell.
  ASSERT_GT(Attributes()->topLevelItemCount(), 0);
  Click(Attributes(), Attributes()->topLevelItem(0), 1);
  Attributes()->setFocus();
  QTest::keyClick(Attributes(), Qt::Key_Down);
  QTest::keyClick(Attributes(), Qt::Key_Up);
  // The selection ends on city, which shows that the clicks reached the tree.
  EXPECT_EQ(Form()->SelectedElement().name(), std::string("city"));
  EXPECT_FALSE(Link->Editing());
  EXPECT_FALSE(Link->Modified());
  EXPECT_EQ(Link->Bytes(), c.Bytes);
  // Written as it stands, the document gives its bytes back.
  EXPECT_EQ(Viewer->XmlEdit()->DocumentBytes(), c.Bytes);
}

TEST_P(XmlFormCase, AnEditedValueIsWrittenAsTheDeclarationSaysAndTheRestStays) {
  const TFormCase& c = GetParam();
  Open(c.Type, {c.Bytes});
  const QModelIndex note = Row({c.DocumentElement, 0, 0});
  ASSERT_TRUE(note.isValid());
  ASSERT_EQ(Shown(note, 0), QStringLiteral("Note"));
  TypeCell(Tree(), note, 1, Typed);
  ASSERT_TRUE(Link->Modified());
  const QByteArray written = Link->Bytes();

  // Only the edited value changed, byte for byte.
  const bool wide = c.Type == TFieldType::ftWideMemo || c.Name == std::string("Utf16WithMark");
  QByteArray expected = c.Bytes;
  expected.replace(wide ? Utf16(QStringLiteral("<note>old</note>")) : QByteArray("<note>old</note>"),
                   (wide ? Utf16(QStringLiteral("<note>")) : QByteArray("<note>")) + c.NewNote +
                       (wide ? Utf16(QStringLiteral("</note>")) : QByteArray("</note>")));
  EXPECT_EQ(written, expected);

  // Read by a decoder for the declared encoding, the note holds what was typed.
  QString text = DecodeAs(written, c.Decoder);
  // A leading U+FEFF is dropped if the decoder kept one, because the parse below is given bare
  // UTF-8.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  const QByteArray utf8 = text.toUtf8();
  pugi::xml_document document;
  // The encoding is forced to UTF-8, so the declaration's encoding name is not acted on a second
  // time.
  ASSERT_TRUE(document.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8));
  EXPECT_EQ(QString::fromUtf8(document.document_element().child("city").child_value("note")), Typed);
  // Posting stores the written bytes as the row's value.
  Link->Post();
  EXPECT_EQ(Link->Rows().value(0), expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, XmlFormCase, testing::ValuesIn(FormCases),
                         [](const testing::TestParamInfo<TFormCase>& info) { return std::string(info.param.Name); });

// The first character is upper-cased if it is an ASCII letter, and the other ASCII letters are
// lower-cased: "ns:Tag" becomes "Ns:tag" and "9Z" becomes "9z". A leading digit or underscore
// stays, and an empty name stays empty.
TEST(XmlEditPure, ReadableNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"itemName", "Itemname"}, {"ITEM", "Item"}, {"xml", "Xml"}, {"ns:Tag", "Ns:tag"},
      {"_Under", "_under"},     {"", ""},         {"a", "A"},     {"9Z", "9z"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ReadableXmlName(QString::fromUtf8(name)), QString::fromUtf8(shown));
  // Only ASCII letters change: a first letter outside ASCII stays as it is.
  EXPECT_EQ(ReadableXmlName(QStringLiteral("\u00C9LAN")), QStringLiteral("\u00C9lan"));
  EXPECT_EQ(ReadableXmlName(QStringLiteral("\u00E9Tat")), QStringLiteral("\u00E9tat"));
}

// Text is what the parsed document element must hold. Charset, Mark and Bound are compared with
// the form ReadXmlBytes records. Wide says the bytes come from a wide column.
TEST(XmlEditPure, ReadBytesKeepEveryCharacterAndTheirForm) {
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    bool Wide;
    QString Text;  // what the parsed document element holds
    TXmlCharset Charset;
    bool Mark;
    bool Bound;
  };
  // Some rows show how the reading is chosen. Bytes E9 80 with no declaration are not UTF-8 and
  // are read by the text rule as é €, yet the charset recorded is UTF-8. A declared windows-1252
  // wins over bytes that look like UTF-8: C3 A9 reads as two characters. Declared ISO-8859-1 reads
  // 80 as U+0080, not €. A UTF-16 declaration over 8-bit bytes is read as UTF-8 and recorded as
  // Other.
  const TCase cases[] = {
      {"utf-8", QByteArray("<r>\xC3\xA9\xE4\xB8\xAD</r>"), false, QStringLiteral("\u00E9\u4E2D"), TXmlCharset::Utf8,
       false, false},
      {"utf-8 with bom", QByteArray("\xEF\xBB\xBF<r>\xC3\xA9</r>"), false, QStringLiteral("\u00E9"), TXmlCharset::Utf8,
       true, true},
      {"not utf-8, no declaration", QByteArray("<r>\xE9\x80</r>"), false, QStringLiteral("\u00E9\u20AC"),
       TXmlCharset::Utf8, false, false},
      {"declared windows-1252", QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xC3\xA9\x80</r>"),
       false, QStringLiteral("\u00C3\u00A9\u20AC"), TXmlCharset::Cp1252, false, false},
      {"declared iso-8859-1", QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9\x80</r>"), false,
       QStringLiteral("\u00E9\u0080"), TXmlCharset::Latin1, false, false},
      {"declared utf-8 over windows-1252 bytes", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>K\xF6ln</r>"),
       false, QStringLiteral("K\u00F6ln"), TXmlCharset::Utf8, false, false},
      {"declared utf-16 over 8-bit bytes", QByteArray("<?xml version=\"1.0\" encoding=\"utf-16\"?><r>\xC3\xA9</r>"),
       false, QStringLiteral("\u00E9"), TXmlCharset::Other, false, false},
      {"declared windows-1251", QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xC4\xE0</r>"), false,
       QStringLiteral("\u0414\u0430"), TXmlCharset::Other, false, false},
      {"utf-16 le with bom in a blob", QByteArray("\xFF\xFE") + Utf16(QStringLiteral("<r>\u4E2D</r>")), false,
       QStringLiteral("\u4E2D"), TXmlCharset::Utf16LE, true, true},
      {"utf-16 le without bom in a blob", Utf16(QStringLiteral("<?xml version=\"1.0\"?><r>\u4E2D</r>")), false,
       QStringLiteral("\u4E2D"), TXmlCharset::Utf16LE, false, true},
      {"wide field", Utf16(QStringLiteral("<r>\u03A9\u4E2D</r>")), true, QStringLiteral("\u03A9\u4E2D"),
       TXmlCharset::Utf16LE, false, true},
      {"wide field with U+FEFF", Utf16(QStringLiteral("\uFEFF<r>x</r>")), true, QStringLiteral("x"),
       TXmlCharset::Utf16LE, true, true},
      {"wide field with leading blank", Utf16(QStringLiteral(" <r>x</r>")), true, QStringLiteral("x"),
       TXmlCharset::Utf16LE, false, true},
  };
  // The UTF-8 that ReadXmlBytes returns must parse with pugixml and hold the expected characters,
  // and none of these forms may be marked unwritable.
  for (const TCase& c : cases) {
    const TXmlText read = ReadXmlBytes(c.Bytes, c.Wide);
    EXPECT_TRUE(read.Form.NotWritable.isEmpty()) << c.Name;
    EXPECT_EQ(read.Form.Charset, c.Charset) << c.Name;
    EXPECT_EQ(read.Form.Mark, c.Mark) << c.Name;
    EXPECT_EQ(read.Form.Bound, c.Bound) << c.Name;
    pugi::xml_document document;
    // parse_full also keeps the declaration, comments and other nodes, so a form that damaged them
    // would fail here.
    const pugi::xml_parse_result result =
        document.load_buffer(read.Utf8.constData(), size_t(read.Utf8.size()), pugi::parse_full, pugi::encoding_utf8);
    ASSERT_TRUE(result) << c.Name << ": " << result.description();
    EXPECT_EQ(QString::fromUtf8(document.document_element().child_value()), c.Text) << c.Name;
  }
  // A name no decoder knows: read by the text rule, and marked as a guess.
  EXPECT_FALSE(
      ReadXmlBytes("<?xml version=\"1.0\" encoding=\"x-nobody-knows\"?><r/>", false).Form.NotWritable.isEmpty());
  // Nor is a document that holds the character entity references travel as.
  EXPECT_FALSE(ReadXmlBytes("<r>\xEF\xB7\x90</r>", false).Form.NotWritable.isEmpty());
}

// The same document, holding é € 日 and a character beyond the BMP, is written in each charset.
// Windows-1252 keeps é as E9 and € as 80 and writes 日 as &#26085;. The character beyond the BMP
// becomes one reference, &#128512;, not two surrogate halves. Latin-1 also needs &#8364; for €,
// and ASCII needs references for all four.
TEST(XmlEditPure, WrittenBytesHoldWhatTheCharsetLacksAsReferences) {
  const QByteArray utf8("<r a=\"\xC3\xA9\xE2\x82\xAC\">\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80</r>");
  struct TCase {
    const char* Name;
    TXmlCharset Charset;
    bool Mark;
    QByteArray Bytes;
  };
  const TCase cases[] = {
      {"utf-8", TXmlCharset::Utf8, false, utf8},
      {"utf-8 with bom", TXmlCharset::Utf8, true, QByteArray("\xEF\xBB\xBF") + utf8},
      {"windows-1252", TXmlCharset::Cp1252, false, QByteArray("<r a=\"\xE9\x80\">\xE9\x80&#26085;&#128512;</r>")},
      {"iso-8859-1", TXmlCharset::Latin1, false, QByteArray("<r a=\"\xE9&#8364;\">\xE9&#8364;&#26085;&#128512;</r>")},
      {"us-ascii", TXmlCharset::Ascii, false, QByteArray("<r a=\"&#233;&#8364;\">&#233;&#8364;&#26085;&#128512;</r>")},
      {"utf-16 le with bom", TXmlCharset::Utf16LE, true, QByteArray("\xFF\xFE") + Utf16(QString::fromUtf8(utf8))},
  };
  for (const TCase& c : cases) {
    const QByteArray bytes = WriteXmlBytes(utf8, c.Charset, c.Mark);
    EXPECT_EQ(bytes, c.Bytes) << c.Name;
    // Read back under its own form, the document holds the same characters.
    const TXmlText read = ReadXmlBytes(bytes, false);
    pugi::xml_document document;
    ASSERT_TRUE(
        document.load_buffer(read.Utf8.constData(), size_t(read.Utf8.size()), pugi::parse_default, pugi::encoding_utf8))
        << c.Name;
    EXPECT_STREQ(document.document_element().child_value(), "\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80")
        << c.Name;
    EXPECT_STREQ(document.document_element().attribute("a").value(), "\xC3\xA9\xE2\x82\xAC") << c.Name;
  }
}

// A numeric reference can only appear in text and attribute values. So the characters listed are
// those the charset lacks in the comment, the element name, the processing instruction and the
// CDATA. The 本 in the attribute and the text is not listed. Each character appears once, in the
// order met: € shows up in both the instruction and the CDATA but is listed once.
TEST(XmlEditPure, UnreferableCharactersAreThoseOutsideTextAndValues) {
  pugi::xml_document document;
  const char* text =
      "<?xml version=\"1.0\"?><!--\xE6\x97\xA5--><\xC3\xA9l a=\"\xE6\x9C\xAC\">\xE6\x9C\xAC"
      "<?p \xE2\x82\xAC?><![CDATA[\xE2\x82\xAC\xEF\xBC\x81]]></\xC3\xA9l>";
  ASSERT_TRUE(document.load_string(text, pugi::parse_full));
  EXPECT_EQ(UnreferableXmlCharacters(document, TXmlCharset::Cp1252), QStringLiteral("\u65E5\uFF01"));
  EXPECT_EQ(UnreferableXmlCharacters(document, TXmlCharset::Latin1), QStringLiteral("\u65E5\u20AC\uFF01"));
  EXPECT_EQ(UnreferableXmlCharacters(document, TXmlCharset::Ascii), QStringLiteral("\u65E5\u00E9\u20AC\uFF01"));
  EXPECT_TRUE(UnreferableXmlCharacters(document, TXmlCharset::Utf8).isEmpty());
}

// A named reference the parser does not know has its & replaced by the mark bytes EF B7 90, so it
// passes through parsing as text. The parser's five references, numeric references, "&nbsp" with
// no semicolon, and text that is not a reference are left alone. Names may hold - . : and
// non-ASCII letters. UnmarkXmlEntities undoes each case exactly.
TEST(XmlEditPure, EntityReferencesTravelMarked) {
  const QByteArray mark("\xEF\xB7\x90");
  const std::pair<QByteArray, QByteArray> cases[] = {
      {"a&nbsp;b", "a" + mark + "nbsp;b"},
      {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"},  // the parser's own
      {"&#160;&#x20AC;", "&#160;&#x20AC;"},
      {"& x; &; &1a; &a b;", "& x; &; &1a; &a b;"},  // not references
      {"&e-1.x:y;&\xC3\xA9t\xC3\xA9;", mark + "e-1.x:y;" + mark + "\xC3\xA9t\xC3\xA9;"},
      {"&nbsp", "&nbsp"},
  };
  for (const auto& [text, marked] : cases) {
    EXPECT_EQ(MarkXmlEntities(text), marked) << text.constData();
    EXPECT_EQ(UnmarkXmlEntities(marked), text) << text.constData();
  }
}

TEST(XmlEditPure, ErrorPlaceCountsLinesAndCharacters) {
  struct TCase {
    QByteArray Text;
    qsizetype Offset;
    const char* Place;
  };
  const TCase cases[] = {
      {"<a>", 0, "line 1, column 1"},
      {"<a>", 2, "line 1, column 3"},
      {"<a>\n<b>\n  <c", 10, "line 3, column 3"},
      {"<a>\xC3\xA9\xC3\xA9<", 7, "line 1, column 6"},  // two characters of two bytes each
      {"<a>", 99, "line 1, column 4"},                  // past the end: the end
  };
  for (const TCase& c : cases) {
    // A hand-made result: the status only chooses the description text, and the offset is the byte
    // position placed.
    pugi::xml_parse_result result;
    result.status = pugi::status_bad_start_element;
    result.offset = ptrdiff_t(c.Offset);
    const QString text = XmlErrorText(result, c.Text);
    EXPECT_TRUE(text.endsWith(QLatin1String(" at ") + QLatin1String(c.Place))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(result.description()))) << text.toStdString();
  }
}

// The top level shows the declaration, the comment, the stylesheet instruction and the element.
// The declaration row's name is the readable form of "xml", and the comment shows its text in the
// value column.
TEST_F(XmlEditTest, TopLevelListsDeclarationCommentAndDocumentElement) {
  Open(TFieldType::ftMemo, {R"(<?xml version="1.0"?><!--note--><?xml-stylesheet href="a.xsl"?><itemList/>)"});
  ASSERT_EQ(TopLevelRows(), 4);
  EXPECT_EQ(Shown(TopLevel(0), 0), QStringLiteral("Xml"));
  EXPECT_EQ(Shown(TopLevel(1), 1), QStringLiteral("note"));
  EXPECT_EQ(Shown(TopLevel(3), 0), QStringLiteral("Itemlist"));
  const TXmlNodeImage images[] = {TXmlNodeImage::Declaration, TXmlNodeImage::Comment, TXmlNodeImage::StyleSheet,
                                  TXmlNodeImage::Element};
  // Each top-level node gets the image of its kind; the xml-stylesheet instruction has an image of
  // its own.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(XmlNodeImageOf(NodeAt({i})), images[i]) << i;
  EXPECT_TRUE(Viewer->XmlEdit()->Loaded());
  EXPECT_FALSE(Link->Editing());
}

struct TCommandCase {
  const char* Name;
  std::vector<int> Selected;
  const char* Action;
  const char* Field;  // what the field holds afterwards; null: the field was not written
};

void PrintTo(const TCommandCase& c, std::ostream* os) { *os << c.Name; }

class XmlElementCommand : public XmlEditTest, public testing::WithParamInterface<TCommandCase> {};

// Selects the path, runs the action, then checks either the exact bytes written or that the field
// was left alone.
TEST_P(XmlElementCommand, ChangesTheDocumentAndWritesItBack) {
  const TCommandCase& c = GetParam();
  Open(TFieldType::ftMemo, {Sample});
  Select(c.Selected);
  Run(c.Action);
  if (c.Field) {
    EXPECT_TRUE(Link->Modified());
    EXPECT_EQ(Link->Bytes(), QByteArray(c.Field));
  } else {
    EXPECT_FALSE(Link->Editing());
    EXPECT_EQ(Link->Bytes(), Sample);
  }
  // The tree shows the document as it now is.
  EXPECT_EQ(TopLevelRows(), int(std::distance(Form()->Document().begin(), Form()->Document().end())));
}

// Notable rules: the document element cannot be deleted, though the declaration can. A new element
// is an empty <element/>, and a sub node goes first. A comment cannot go before the declaration,
// and nothing moves above it. Moves at either end of a list change nothing. A new attribute is
// attribute="".
const TCommandCase CommandCases[] = {
    {"DeleteDocumentElementDoesNothing", {1}, "acElementDelete", nullptr},
    {"DeleteDeclaration", {0}, "acElementDelete", R"(<root a="1"><first>one</first><second/></root>)"},
    {"DeleteChild", {1, 0}, "acElementDelete", R"(<?xml version="1.0"?><root a="1"><second/></root>)"},
    {"BeforeChild",
     {1, 1},
     "acElementInsertBefore",
     R"(<?xml version="1.0"?><root a="1"><first>one</first><element/><second/></root>)"},
    {"AfterChild",
     {1, 0},
     "acElementInsertAfter",
     R"(<?xml version="1.0"?><root a="1"><first>one</first><element/><second/></root>)"},
    {"SubNodeComesFirst",
     {1, 0},
     "acElementInsertSub",
     R"(<?xml version="1.0"?><root a="1"><first><element/>one</first><second/></root>)"},
    {"CommentBeforeDocumentElement",
     {1},
     "acCommentInsert",
     R"(<?xml version="1.0"?><!--comment--><root a="1"><first>one</first><second/></root>)"},
    {"CommentBeforeChild",
     {1, 1},
     "acCommentInsert",
     R"(<?xml version="1.0"?><root a="1"><first>one</first><!--comment--><second/></root>)"},
    {"NoCommentBeforeDeclaration", {0}, "acCommentInsert", nullptr},
    {"FirstChildUpChangesNothing", {1, 0}, "acElementUp", nullptr},
    {"LastChildDownChangesNothing", {1, 1}, "acElementDown", nullptr},
    {"FirstChildDown",
     {1, 0},
     "acElementDown",
     R"(<?xml version="1.0"?><root a="1"><second/><first>one</first></root>)"},
    {"LastChildUp", {1, 1}, "acElementUp", R"(<?xml version="1.0"?><root a="1"><second/><first>one</first></root>)"},
    {"DeclarationStaysFirst", {1}, "acElementUp", nullptr},
    {"AddAttribute",
     {1, 0},
     "acAttributeAdd",
     R"(<?xml version="1.0"?><root a="1"><first attribute="">one</first><second/></root>)"},
};

INSTANTIATE_TEST_SUITE_P(Commands, XmlElementCommand, testing::ValuesIn(CommandCases),
                         [](const testing::TestParamInfo<TCommandCase>& info) { return std::string(info.param.Name); });

// The commands on an indented document: the lines around the change keep
// their indentation, and a new node gets a line like its neighbour's.
struct TLayoutCase {
  const char* Name;
  std::vector<int> Row;  // shown rows
  const char* Action;    // an action, or "Delete" for the key
  const char* Field;     // the bytes afterwards; null: not written
};

void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.Name; }

// Three children, each on its own line with a two-space indent; the whitespace between them is
// text nodes in the document but not rows.
const char* const Indented = "<list>\n  <a>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>\n";

// A moved node keeps its own line and indent: Up on b gives "\n  <b>2</b>\n  <a>1</a>". A new node
// gets a line with its neighbour's indent. Under a whose only child is text, a sub node goes
// inline before the text, with no new line.
const TLayoutCase LayoutCases[] = {
    {"Up", {0, 1}, "acElementUp", "<list>\n  <b>2</b>\n  <a>1</a>\n  <c>3</c>\n</list>\n"},
    {"Down", {0, 1}, "acElementDown", "<list>\n  <a>1</a>\n  <c>3</c>\n  <b>2</b>\n</list>\n"},
    {"LastDown", {0, 2}, "acElementDown", nullptr},
    {"FirstUp", {0, 0}, "acElementUp", nullptr},
    {"DeleteMiddle", {0, 1}, "acElementDelete", "<list>\n  <a>1</a>\n  <c>3</c>\n</list>\n"},
    {"DeleteFirstByKey", {0, 0}, "Delete", "<list>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    {"After", {0, 1}, "acElementInsertAfter", "<list>\n  <a>1</a>\n  <b>2</b>\n  <element/>\n  <c>3</c>\n</list>\n"},
    {"Before", {0, 1}, "acElementInsertBefore", "<list>\n  <a>1</a>\n  <element/>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    {"Comment", {0, 2}, "acCommentInsert", "<list>\n  <a>1</a>\n  <b>2</b>\n  <!--comment-->\n  <c>3</c>\n</list>\n"},
    {"SubNodeOfIndented",
     {0},
     "acElementInsertSub",
     "<list>\n  <element/>\n  <a>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
    {"SubNodeOfText", {0, 0}, "acElementInsertSub", "<list>\n  <a><element/>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>\n"},
};

class XmlLayoutCommand : public XmlEditTest, public testing::WithParamInterface<TLayoutCase> {};

// Clicks the shown row, then presses the Delete key or triggers the action.
TEST_P(XmlLayoutCommand, KeepsTheLinesAroundTheChange) {
  const TLayoutCase& c = GetParam();
  Open(TFieldType::ftBlob, {QByteArray(Indented)});
  // Layout is not shown as nodes: the list shows its three elements.
  ASSERT_EQ(TopLevelRows(), 1);
  ASSERT_TRUE(Row({0, 0}).isValid());
  ASSERT_EQ(Tree()->model()->rowCount(Row({0})), 3);
  Click(Tree(), Row(c.Row));
  if (std::string(c.Action) == "Delete") {
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Delete);
  } else {
    Run(c.Action);
  }
  if (c.Field) {
    EXPECT_EQ(Link->Bytes(), QByteArray(c.Field));
  } else {
    EXPECT_FALSE(Link->Editing());
    EXPECT_EQ(Link->Bytes(), QByteArray(Indented));
  }
  // The document in memory serializes to the expected bytes, or to Indented when the command was
  // refused, so a refused command also leaves the tree's document unchanged.
  EXPECT_EQ(RawXml(Form()->Document()), QByteArray(c.Field ? c.Field : Indented));
}

INSTANTIATE_TEST_SUITE_P(Layout, XmlLayoutCommand, testing::ValuesIn(LayoutCases),
                         [](const testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.Name); });

// A reference the parser does not know shows as written, "&nbsp;", while &amp;, &lt; and &gt; show
// as the characters they stand for. Typed text keeps a well-formed named reference as it is and
// escapes a bare &: "a&nbsp;b & c" is stored as "a&nbsp;b &amp; c".
TEST_F(XmlEditTest, EntityReferencesShowAsWrittenAndTypedOnesAreKept) {
  const TFormCase& c = FormCases[0];
  Open(c.Type, {c.Bytes});
  EXPECT_EQ(Shown(Row({c.DocumentElement, 0, 1}), 1), QStringLiteral("5&nbsp;\u20AC & <6>"));
  Click(Tree(), Row({c.DocumentElement, 0}));
  EXPECT_EQ(Attributes()->topLevelItem(0)->text(1), QStringLiteral("K\u00F6ln&nbsp;Rhein"));
  TypeCell(Tree(), Row({c.DocumentElement, 0, 0}), 1, QStringLiteral("a&nbsp;b & c"));
  QByteArray expected = c.Bytes;
  expected.replace("<note>old</note>", "<note>a&nbsp;b &amp; c</note>");
  EXPECT_EQ(Link->Bytes(), expected);
}

// The whole way through the edit window: the Xml tab, keys, Prior and Next
// over a NULL row, closing; then one edit and "Save Changes?" Yes.
TEST(XmlEditWindow, LookingThroughRowsAsksNothingAndAnEditIsStoredAsDeclared) {
  guitest::App();
  QWidget owner;
  TCellvue editor(&owner);
  // Rows: the document, a NULL row, the document again.
  const TFormCase& c = FormCases[1];  // Windows-1252, CR LF
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {c.Bytes, QByteArray(), c.Bytes});
  editor.SetDataLink(&link);
  // The cast takes the window for a TCommonFieldEditForm; the test relies on TCellvue giving that
  // form.
  auto* form = static_cast<TCommonFieldEditForm*>(editor.EditForm());
  // Each tab page has widgets of its own, so the tree is looked up under the page now shown.
  auto tree = [&] { return form->PageControl()->currentWidget()->findChild<QTreeView*>(QStringLiteral("stXmlTree")); };
  auto openXmlTab = [&] {
    QTabBar* bar = form->PageControl()->tabBar();
    // The & of a mnemonic is removed before the tab text is compared.
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabText(i).remove(QLatin1Char('&')) == QLatin1String("Xml"))
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    ASSERT_NE(tree(), nullptr);
  };
  auto browse = [&] {
    tree()->setFocus();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up})
      QTest::keyClick(tree(), key);
  };
  // A step lets the window pick the tab for the new row's content: the user
  // goes back to Xml.
  auto step = [&](const char* action) {
    form->findChild<QAction*>(QString::fromLatin1(action))->trigger();
    openXmlTab();
  };

  QString asked;
  // Set up before EditField is called, which opens the window; the callback then drives that
  // window.
  guitest::OnModal([&](QWidget*) {
    openXmlTab();
    browse();
    // Were the row in edit now, the step would ask: answer and remember.
    guitest::AnswerMessageBox(QMessageBox::No, &asked, 500);
    step("actNext");  // onto the NULL row: an empty tree
    // The NULL row shows an empty tree, and stepping over it asks nothing.
    EXPECT_EQ(link.RecNo(), 2);
    EXPECT_EQ(tree()->model()->rowCount(), 0);
    step("actNext");
    EXPECT_EQ(link.RecNo(), 3);
    ASSERT_GT(tree()->model()->rowCount(), 0);
    browse();
    step("actPrior");
    step("actPrior");
    // Any question asked when the window closes would be answered Yes and its text kept in asked.
    guitest::AnswerMessageBox(QMessageBox::Yes, &asked, 500);
    form->reject();
  });
  ASSERT_TRUE(editor.EditField());
  // Waits out the 500 ms answerer, so that it cannot answer a box from the second round.
  QTest::qWait(550);
  // No question was asked, which shows that no row was in edit at any step, and nothing was posted
  // or changed.
  EXPECT_EQ(asked, QString());
  EXPECT_EQ(link.PostCount(), 0);
  EXPECT_EQ(link.Rows(), (QList<QByteArray>{c.Bytes, QByteArray(), c.Bytes}));

  guitest::OnModal([&](QWidget*) {
    openXmlTab();
    // list, then city, then note, by model index: DocumentElement is 1 in this case.
    const QModelIndex list = tree()->model()->index(c.DocumentElement, 0);
    ASSERT_TRUE(list.isValid());
    tree()->expand(list);
    tree()->expand(tree()->model()->index(0, 0, list));
    TypeCell(tree(), tree()->model()->index(0, 0, tree()->model()->index(0, 0, list)), 1, Typed);
    // Answers the "Save Changes?" question that closing the window asks after the edit.
    guitest::AnswerMessageBox(QMessageBox::Yes, &asked, 2000);
    form->reject();
  });
  ASSERT_TRUE(editor.EditField());
  EXPECT_EQ(asked, QStringLiteral("Save Changes?"));
  QByteArray expected = c.Bytes;
  // The note is written as Windows-1252 bytes, with numeric references for the characters that
  // charset lacks.
  expected.replace("<note>old</note>", "<note>" + c.NewNote + "</note>");
  EXPECT_EQ(link.Rows(), (QList<QByteArray>{expected, QByteArray(), c.Bytes}));
  // The link is declared after the editor and so is destroyed first; it is detached here so the
  // editor never holds a destroyed link.
  editor.SetDataLink(nullptr);
}

// A two-character CJK name is typed into the name column of the city row.
TEST_F(XmlEditTest, AValueAnEightBitEncodingCannotReferToMakesTheDocumentUtf8) {
  // A name, unlike a value, cannot be a character reference: the document
  // goes over to UTF-8 and its declaration says so; nothing else changes.
  const QByteArray cp1252(
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<list>\n  <city>K\xF6ln \x80</city>\n"
      "  <!-- caf\xE9 -->\n</list>\n");
  Open(TFieldType::ftBlob, {cp1252});
  // The UTF-8 output shows the whole conversion: ö F6 becomes C3 B6, € 80 becomes E2 82 AC, the é
  // in the comment becomes C3 A9, and the encoding in the declaration becomes UTF-8.
  TypeCell(Tree(), Row({1, 0}), 0, QStringLiteral("\u90FD\u5E02"));
  EXPECT_EQ(Link->Bytes(),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>\n  <\xE9\x83\xBD\xE5\xB8\x82>K\xC3\xB6ln "
                       "\xE2\x82\xAC</\xE9\x83\xBD\xE5\xB8\x82>\n  <!-- caf\xC3\xA9 -->\n</list>\n"));
  // The declaration row shows it too.
  Click(Tree(), Row({0}));
  // The declaration row lists version and encoding as its two attributes.
  ASSERT_EQ(Attributes()->topLevelItemCount(), 2);
  EXPECT_EQ(Attributes()->topLevelItem(1)->text(1), QStringLiteral("UTF-8"));
}

// Changing the encoding attribute rewrites the whole document in the new charset: ö goes from C3
// B6 to F6, and 日, which Windows-1252 lacks, becomes &#26085;.
TEST_F(XmlEditTest, EditingTheDeclaredEncodingChangesTheBytes) {
  Open(TFieldType::ftBlob, {QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>K\xC3\xB6ln \xE6\x97\xA5</r>")});
  Click(Tree(), Row({0}));
  TypeCell(Attributes(), Attributes()->topLevelItem(1), 1, QStringLiteral("windows-1252"));
  EXPECT_EQ(Link->Bytes(), QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>K\xF6ln &#26085;</r>"));
}

TEST_F(XmlEditTest, EightBitDocumentWithoutDeclarationIsWrittenAsUtf8) {
  struct TCase {
    const char* Name;
    TFieldType Type;
    QByteArray Bytes;
    QByteArray Written;
  };
  const TCase cases[] = {
      // UTF-8 with a character Windows-1252 lacks: no warning, nothing lost.
      {"utf-8 in a blob", TFieldType::ftBlob, QByteArray("<r>\xE4\xB8\xAD \xC3\xA9</r>"),
       QByteArray("<r attribute=\"\">\xE4\xB8\xAD \xC3\xA9</r>")},
      // Windows-1252 bytes are not a document without a declaration; read
      // by the text rule, written as what such a document is.
      {"windows-1252 in a memo", TFieldType::ftMemo, QByteArray("<r>caf\xE9 \x80</r>"),
       QByteArray("<r attribute=\"\">caf\xC3\xA9 \xE2\x82\xAC</r>")},
      // What this editor wrote before: a UTF-8 declaration over Windows-1252.
      {"utf-8 declared over windows-1252", TFieldType::ftBlob,
       QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>K\xF6ln</r>"),
       QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r attribute=\"\">K\xC3\xB6ln</r>")},
      // A UTF-16 declaration over 8-bit bytes: the bytes were never UTF-16.
      {"utf-16 declared over 8-bit", TFieldType::ftMemo,
       QByteArray("<?xml version=\"1.0\" encoding=\"utf-16\"?><r>\xC3\xA9</r>"),
       QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r attribute=\"\">\xC3\xA9</r>")},
  };
  // Adding an attribute to the document element is the smallest edit that writes the document
  // back. The answerer waits 300 ms for any warning, and the 350 ms wait outlasts it, so a warning
  // shown late is still caught before message is checked.
  for (const TCase& c : cases) {
    Open(c.Type, {c.Bytes});
    QString message;
    guitest::AnswerMessageBox(QMessageBox::Ok, &message, 300);
    // The document element is the last top-level row whether or not a declaration comes before it.
    Click(Tree(), Row({TopLevelRows() - 1}));
    Run("acAttributeAdd");
    EXPECT_EQ(Link->Bytes(), c.Written) << c.Name;
    QTest::qWait(350);
    EXPECT_TRUE(message.isEmpty()) << c.Name << ": " << message.toStdString();
  }
}

// The bytes were read by guessing, so an edit must not write them. The warning names the encoding,
// and the field stays out of edit.
TEST_F(XmlEditTest, UnknownDeclaredEncodingIsNeverWritten) {
  const QByteArray bytes("<?xml version=\"1.0\" encoding=\"x-nobody-knows\"?><r>\xC3\xA9</r>");
  Open(TFieldType::ftBlob, {bytes});
  ASSERT_TRUE(Viewer->XmlEdit()->Loaded());
  QString message;
  guitest::AnswerMessageBox(QMessageBox::Ok, &message);
  Click(Tree(), Row({1}));
  Run("acAttributeAdd");
  EXPECT_TRUE(message.contains(QLatin1String("x-nobody-knows"))) << message.toStdString();
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(Link->Bytes(), bytes);
}

// Both insertions beside the document element are refused with a message. The document in memory
// still serializes to Sample.
TEST_F(XmlEditTest, SiblingOfTheDocumentElementIsRefused) {
  Open(TFieldType::ftMemo, {Sample});
  Select({1});
  for (const char* action : {"acElementInsertBefore", "acElementInsertAfter"}) {
    QString text;
    guitest::AnswerMessageBox(QMessageBox::Ok, &text);
    Run(action);
    EXPECT_EQ(text, QStringLiteral("You cannot insert another root element!")) << action;
  }
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(RawXml(Form()->Document()), Sample);
}

// a, b, c with a selected: Down gives b, a, c, and the index stays at 0, so Down again gives back
// a, b, c. With c selected, Down changes nothing; Post first makes that visible as not Editing. Up
// then gives a, c, b. Deleting index 1, which is c, leaves a, b, shown by the readable name "B".
TEST_F(XmlEditTest, AttributeCommandsKeepTheSelectedIndex) {
  Open(TFieldType::ftMemo, {R"(<r a="1" b="2" c="3"/>)"});
  Select({0});
  ASSERT_EQ(Attributes()->topLevelItemCount(), 3);
  Form()->SelectAttribute(0);
  Run("acAttributeDown");
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r b="2" a="1" c="3"/>)"));
  // The index stays at 0: a second Down moves the attribute now at 0.
  EXPECT_EQ(Form()->SelectedAttribute(), 0);
  Run("acAttributeDown");
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r a="1" b="2" c="3"/>)"));
  Form()->SelectAttribute(2);
  Link->Post();
  Run("acAttributeDown");  // the last one cannot move down: nothing changes
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r a="1" b="2" c="3"/>)"));
  Run("acAttributeUp");
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r a="1" c="3" b="2"/>)"));
  Form()->SelectAttribute(1);
  Run("acAttributeDelete");
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r a="1" b="2"/>)"));
  EXPECT_EQ(Attributes()->topLevelItemCount(), 2);
  EXPECT_EQ(Attributes()->topLevelItem(1)->text(0), QStringLiteral("B"));
  // The Delete key in the list deletes the selected attribute too.
  Form()->SelectAttribute(0);
  Attributes()->setFocus();
  QTest::keyClick(Attributes(), Qt::Key_Delete);
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r b="2"/>)"));
}

// The unquoted attribute value does not parse. The source pane shows the error in parentheses with
// its place, the tree stays empty, and neither keys nor Delete write anything.
TEST_F(XmlEditTest, UnparsableFieldShowsWhereAndIsNeverWritten) {
  const QByteArray broken("<root>\n  <a x=1/>\n</root>");
  Open(TFieldType::ftMemo, {broken});
  EXPECT_FALSE(Viewer->XmlEdit()->Loaded());
  const QString shown = Source()->toPlainText();
  EXPECT_TRUE(shown.startsWith(QLatin1Char('('))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QLatin1Char(')'))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QLatin1String("at line 2, column"))) << shown.toStdString();
  EXPECT_EQ(TopLevelRows(), 0);
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Down);
  QTest::keyClick(Tree(), Qt::Key_Delete);
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(Link->Bytes(), broken);
}

// MoveTo(row - 1) puts the link on a Sample row, so each pass starts from a loaded document with a
// selection. Next then steps onto the empty row (2) or the NULL row (4), and the viewer must drop
// the tree, the attributes, the source and the selection.
TEST_F(XmlEditTest, NullOrEmptyRowShowsAnEmptyTreeAndIsNeverWritten) {
  Open(TFieldType::ftBlob, {Sample, QByteArray(""), Sample, QByteArray()});
  for (int row : {2, 4}) {
    Link->MoveTo(row - 1);
    Select({1, 0});
    ASSERT_GT(TopLevelRows(), 0);
    ASSERT_FALSE(Source()->toPlainText().isEmpty());
    // A step onto the NULL or empty row, as the edit window's Next does.
    Link->Next();
    ASSERT_EQ(Link->RecNo(), row);
    EXPECT_FALSE(Viewer->XmlEdit()->Loaded()) << row;
    EXPECT_EQ(TopLevelRows(), 0) << row;
    EXPECT_EQ(Attributes()->topLevelItemCount(), 0) << row;
    EXPECT_TRUE(Source()->toPlainText().isEmpty()) << row;
    EXPECT_FALSE(Form()->SelectedElement()) << row;
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Down);
    QTest::keyClick(Tree(), Qt::Key_Delete);
    // With nothing selected, these actions must write nothing.
    for (const char* action : {"acElementInsertSub", "acAttributeAdd", "acCommentInsert"}) Run(action);
    EXPECT_FALSE(Link->Editing()) << row;
  }
  EXPECT_EQ(Link->Rows(), (QList<QByteArray>{Sample, QByteArray(""), Sample, QByteArray()}));
  EXPECT_EQ(Link->PostCount(), 0);
}

// The link turns read-only after the document is loaded; a delete may still change the view, but
// the field is never put into edit.
TEST_F(XmlEditTest, ReadOnlyFieldIsEditedInTheViewOnly) {
  Open(TFieldType::ftMemo, {Sample});
  Link->SetReadOnly(true);
  Select({1, 0});
  Run("acElementDelete");
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Up);
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(Link->Bytes(), Sample);
}

TEST_F(XmlEditTest, TypedCellsRoundTripThroughTheField) {
  Open(TFieldType::ftMemo, {R"(<root><itemName kind="x">old</itemName></root>)"});
  Select({0, 0});
  const QModelIndex item = Form()->IndexOf(NodeAt({0, 0}));
  ASSERT_TRUE(item.isValid());
  EXPECT_EQ(Shown(item, 0), QStringLiteral("Itemname"));
  // Opens the editor with edit() rather than F2 and sets its whole text; Return then commits it.
  auto type = [this](QTreeView* view, const QModelIndex& row, int column, const QString& text) {
    ASSERT_TRUE(row.isValid());
    view->edit(row.siblingAtColumn(column));
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(view->currentIndex().siblingAtColumn(column)));
    ASSERT_NE(editor, nullptr);
    // The editor starts from the real name, not from the readable one.
    if (view == Tree() && column == 0) {
      EXPECT_EQ(editor->text(), QStringLiteral("itemName"));
    }
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from a queued call.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  type(Tree(), item, 0, QStringLiteral("newName"));
  // The row is looked up again after the rename instead of reusing the earlier index.
  type(Tree(), Form()->IndexOf(NodeAt({0, 0})), 1, QStringLiteral("n\u00E9w & <more>"));
  // Row 0 of the attribute list is kind; its value column is typed.
  type(Attributes(), Attributes()->model()->index(0, 0), 1, QStringLiteral("\"q\""));
  // With no declaration the bytes are UTF-8. The quotes in the attribute become &quot;, and & < >
  // in the text become &amp; &lt; &gt;.
  const QByteArray field = Link->Bytes();
  // No declaration: UTF-8.
  EXPECT_EQ(field, QByteArray("<root><newName kind=\"&quot;q&quot;\">n\xC3\xA9w &amp; &lt;more&gt;</newName></root>"));

  // What was written parses back into the same document.
  pugi::xml_document again;
  ASSERT_TRUE(again.load_buffer(field.constData(), size_t(field.size()), pugi::parse_full, pugi::encoding_utf8));
  const pugi::xml_node element = again.document_element().first_child();
  EXPECT_STREQ(element.name(), "newName");
  EXPECT_EQ(QString::fromUtf8(element.child_value()), QStringLiteral("n\u00E9w & <more>"));
  EXPECT_STREQ(element.attribute("kind").value(), "\"q\"");
}

// Text in the source pane that parses to one node replaces the selected node, writes the field and
// refreshes the attribute list. Text that fails to parse, two nodes, or a comment put in place of
// the document element each show an error and leave the node and the field as they were.
TEST_F(XmlEditTest, ElementSourceTypedBackReplacesTheNode) {
  Open(TFieldType::ftMemo, {Sample});
  Select({1, 0});
  EXPECT_EQ(Source()->toPlainText().trimmed(), QStringLiteral("<first>one</first>"));
  Source()->setPlainText(QStringLiteral("<first b=\"2\">uno</first>"));
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<?xml version="1.0"?><root a="1"><first b="2">uno</first><second/></root>)"));
  EXPECT_EQ(Attributes()->topLevelItemCount(), 1);
  // Text that does not parse leaves the node and says why.
  auto* error = Viewer->findChild<QLabel*>(QStringLiteral("lblSourceError"));
  Source()->setPlainText(QStringLiteral("<first b=\"2\">uno</fir"));
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<?xml version="1.0"?><root a="1"><first b="2">uno</first><second/></root>)"));
  // Two nodes cannot replace one.
  Source()->setPlainText(QStringLiteral("<x/><y/>"));
  EXPECT_FALSE(error->text().isEmpty());
  // The document element must stay an element.
  Select({1});
  Source()->setPlainText(QStringLiteral("<!--gone-->"));
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_TRUE(Form()->Document().document_element());
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<?xml version="1.0"?><root a="1"><first b="2">uno</first><second/></root>)"));
}

// A node that holds layout shows its exact text as its source. Typed back with a trailing newline,
// it gives a field that still ends in one newline.
TEST_F(XmlEditTest, ElementSourceOfAnIndentedNodeIsItsTextAsItStands) {
  Open(TFieldType::ftBlob, {QByteArray(Indented)});
  Click(Tree(), Row({0}));
  // The node holds layout: the source is its text in the document.
  EXPECT_EQ(Source()->toPlainText(), QStringLiteral("<list>\n  <a>1</a>\n  <b>2</b>\n  <c>3</c>\n</list>"));
  Source()->setPlainText(QStringLiteral("<list>\n  <a>1</a>\n  <b>two</b>\n  <c>3</c>\n</list>\n"));
  EXPECT_EQ(Link->Bytes(), QByteArray("<list>\n  <a>1</a>\n  <b>two</b>\n  <c>3</c>\n</list>\n"));
  // The same text again, or only blanks around it, changes nothing.
  Link->Post();
  Click(Tree(), Row({0, 2}));
  Click(Tree(), Row({0}));
  Source()->setPlainText(QStringLiteral("\n<list>\n  <a>1</a>\n  <b>two</b>\n  <c>3</c>\n</list>\n\n"));
  EXPECT_FALSE(Link->Editing());
}

// A document of 30,000 nested elements beside one small one: written
// whole, the root's source would pass gigabytes indented.
QByteArray DeepDocument(const QByteArray& between) {
  constexpr int Depth = 30000;
  QByteArray xml = "<r>" + between + "<small a=\"1\">s</small>" + between;
  for (int i = 0; i < Depth; ++i) xml += "<d\xC3\xA9>" + between;
  xml += "x";  // not <dé/>, which the writer would make of an empty one
  for (int i = 0; i < Depth; ++i) xml += "</d\xC3\xA9>" + between;
  return xml + "</r>";
}

// Each pass checks three things: the root's source is cut and read-only, a small node can be
// edited through its source, and the deep branch is shown only to a fixed depth yet deleted whole.
TEST_F(XmlEditTest, DeepDocumentShowsTheRootCutAndReadOnlyAndSmallNodesWhole) {
  // Without layout the source is indented; with it, written as it stands.
  for (const QByteArray& between : {QByteArray(), QByteArray("\n")}) {
    SCOPED_TRACE(between.isEmpty() ? "compact" : "laid out");
    const QByteArray document = DeepDocument(between);
    Open(TFieldType::ftMemo, {document});
    ASSERT_TRUE(Viewer->XmlEdit()->Loaded());
    auto* note = Viewer->findChild<QLabel*>(QStringLiteral("lblSourceError"));

    Click(Tree(), Row({0}));
    const QString root = Source()->toPlainText();
    EXPECT_TRUE(Form()->SourceCut());
    EXPECT_TRUE(root.startsWith(QLatin1String("<r>"))) << root.left(40).toStdString();
    EXPECT_TRUE(root.endsWith(QChar(0x2026)));
    // Without the ellipsis the cut text fits in MaxElementSource UTF-8 bytes, and it is longer
    // than a quarter of that, so the cut is not far short of the limit.
    EXPECT_LE(root.chopped(1).toUtf8().size(), TXmlForm::MaxElementSource);
    EXPECT_GT(root.size(), TXmlForm::MaxElementSource / 4);
    // The cut falls between characters.
    EXPECT_FALSE(root.contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_TRUE(Source()->isReadOnly());
    EXPECT_FALSE(note->text().isEmpty());
    // Typing into the cut source changes nothing.
    Source()->setFocus();
    QTest::keyClick(Source(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Source(), "<x/>");
    EXPECT_EQ(Source()->toPlainText(), root);
    EXPECT_FALSE(Link->Editing());
    EXPECT_EQ(Link->Bytes(), document);

    // A small node shows whole and can be typed back.
    Click(Tree(), Row({0, 0}));
    EXPECT_FALSE(Form()->SourceCut());
    EXPECT_FALSE(Source()->isReadOnly());
    EXPECT_TRUE(note->text().isEmpty());
    EXPECT_EQ(Source()->toPlainText().trimmed(), QStringLiteral("<small a=\"1\">s</small>"));
    Source()->setPlainText(QStringLiteral("<small a=\"2\">s</small>"));
    QByteArray expected = document;
    expected.replace("<small a=\"1\">", "<small a=\"2\">");
    EXPECT_TRUE(Link->Bytes() == expected) << Link->Bytes().size() << " bytes";

    // The deep branch opens a level at a time (also asked to open all at
    // once, with "*") and goes as one.
    Click(Tree(), Row({0}));
    QTest::keyClick(Tree(), Qt::Key_Asterisk);
    // Rows stop at a depth: laid out all the way down the view would run out
    // of stack.
    const QAbstractItemModel* model = Tree()->model();
    int levels = 1;
    // Follows the last child at each level and counts the rows, the root's included: MaxTreeDepth
    // + 1.
    for (QModelIndex item = TopLevel(0); model->rowCount(item) > 0;
         item = model->index(model->rowCount(item) - 1, 0, item))
      ++levels;
    EXPECT_EQ(levels, TXmlForm::MaxTreeDepth + 1);
    QModelIndex last = TopLevel(0);
    while (model->rowCount(last) > 0) last = model->index(model->rowCount(last) - 1, 0, last);
    EXPECT_FALSE(model->hasChildren(last));
    // The deepest shown row has no children, and its tooltip tells that rows stop there.
    EXPECT_FALSE(last.data(Qt::ToolTipRole).toString().isEmpty());
    Click(Tree(), Row({0, 1, 0, 0}));
    // In the laid-out document the whitespace text nodes are children too: r holds "\n", small,
    // "\n", dé, so the shown row 1 is node 3, and inside dé the shown row 0 is node 1.
    EXPECT_EQ(Form()->SelectedElement(), between.isEmpty() ? NodeAt({0, 1, 0, 0}) : NodeAt({0, 3, 1, 1}));
    Click(Tree(), Row({0, 1}));
    ASSERT_EQ(Form()->SelectedElement(), NodeAt({0, between.isEmpty() ? 1 : 3}));
    Run("acElementDelete");
    const QByteArray left = Link->Bytes();
    // The deleted branch takes its own line with it, leaving r, small and the layout around them.
    EXPECT_EQ(left, "<r>" + between + "<small a=\"2\">s</small>" + between + "</r>") << left.size();
    Link->Post();
  }
}

// The UTF-16 declaration is kept, and the field is written back as UTF-16 with no mark added, as
// it was read.
TEST_F(XmlEditTest, WideMemoKeepsEveryCharacter) {
  const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u03A9 \u20AC \u4E2D</r>");
  Open(TFieldType::ftWideMemo, {Utf16(text)});
  ASSERT_TRUE(Viewer->XmlEdit()->Loaded());
  EXPECT_EQ(Shown(TopLevel(1), 1), QStringLiteral("\u03A9 \u20AC \u4E2D"));
  Select({1});
  Run("acAttributeAdd");  // no lost-character warning: a wide field holds them all
  EXPECT_EQ(
      Link->Bytes(),
      Utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r attribute=\"\">\u03A9 \u20AC \u4E2D</r>")));
}

// The file's document replaces the field's content and the tree. The later insert writes into that
// document, which shows the field now holds the file's bytes.
TEST_F(XmlEditTest, FileLoadedIntoTheFieldIsWhatTheTreeShows) {
  Open(TFieldType::ftMemo, {Sample});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("other.xml"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("<other><x/></other>");
  out.close();
  Viewer->LoadFieldFromFile(file);
  EXPECT_EQ(Shown(TopLevel(0), 0), QStringLiteral("Other"));
  Select({0});
  Run("acElementInsertSub");
  EXPECT_EQ(Link->Bytes(), QByteArray("<other><element/><x/></other>"));
}

// Moving the link reloads the viewer without a LoadField call, and the edit is stored only in row
// 2; row 1 keeps Sample.
TEST_F(XmlEditTest, AnotherRowIsLoadedAndWrittenToItsOwnRow) {
  Open(TFieldType::ftMemo, {Sample, QByteArray("<b/>")});
  Link->MoveTo(2);
  EXPECT_EQ(Shown(TopLevel(0), 0), QStringLiteral("B"));
  Select({0});
  Run("acElementInsertSub");
  Link->Post();
  EXPECT_EQ(Link->Rows(), (QList<QByteArray>{Sample, QByteArray("<b><element/></b>")}));
}

}  // namespace
