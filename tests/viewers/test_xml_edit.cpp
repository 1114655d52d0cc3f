// The Xml tab: the field's document as a tree that is edited in place, every
// change written back into the field as the whole compact document.
#include "../workspace/GuiTestSupport.h"

#include "base/UCodePage.h"
#include "db/UFieldDataLink.h"
#include "viewers/UXmlDBViewForm.h"
#include "viewers/XmlEdit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <vector>

namespace {

// Copies the raw UTF-16 code units in host byte order with no byte order mark, two bytes per
// character. For example, "<r>" gives 6 bytes.
QByteArray Utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Compact document used by most tests. The document's children are the declaration at index 0 and
// root at index 1. Under root, first is at 0 and second at 1, so path {1, 0} is <first>.
const QByteArray Sample(R"(<?xml version="1.0"?><root a="1"><first>one</first><second/></root>)");

// Builds the viewer per test and keeps the link it was loaded from. Tests reach the tree,
// attribute list and source pane by object name.
class XmlEditTest : public testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    Viewer = std::make_unique<TXmlDBViewForm>();
    Viewer->resize(900, 500);
    Viewer->show();
  }
  // The viewer was handed a raw pointer to the link. It is cleared and destroyed before the link
  // is released, so it never outlives it.
  void TearDown() override {
    if (Viewer) Viewer->ClearView();
    Viewer.reset();
    Link.reset();
  }

  // Each call makes a new link whose rows start at row 1 and loads the viewer from it. A test may
  // call this twice to switch documents.
  void Open(TFieldType type, QList<QByteArray> rows) {
    Link = std::make_unique<TMemoryFieldDataLink>(QStringLiteral("Doc"), type, std::move(rows));
    Viewer->LoadField(Link.get());
  }

  TXmlForm* Form() const { return Viewer->XmlEdit()->Editor(); }
  // The findChild lookups return null when no child has that object name, so callers assert before
  // using them.
  QTreeWidget* Tree() const { return Viewer->findChild<QTreeWidget*>(QStringLiteral("stXmlTree")); }
  QTreeWidget* Attributes() const { return Viewer->findChild<QTreeWidget*>(QStringLiteral("stAttributes")); }
  QPlainTextEdit* Source() const { return Viewer->findChild<QPlainTextEdit*>(QStringLiteral("mmXMLSource")); }
  // An ASSERT here only returns from this helper; the calling test goes on after the failure is
  // recorded.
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
  // Fails the test if the path reaches no node, or if the form does not report that node as
  // selected afterwards.
  void Select(const std::vector<int>& path) const {
    const pugi::xml_node node = NodeAt(path);
    ASSERT_TRUE(node);
    Form()->SelectNode(node);
    ASSERT_EQ(Form()->SelectedElement(), node);
  }

  std::unique_ptr<TXmlDBViewForm> Viewer;
  std::unique_ptr<TMemoryFieldDataLink> Link;
};

// The first character goes to upper case and the rest to lower case; the colon in "ns:Tag" is not
// special. A leading digit stays as it is ("9Z" gives "9z"), and an empty name stays empty.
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

// XmlInputOf hands the parser bytes plus an encoding. Each case checks that the document element's
// text comes out as the intended characters.
TEST(XmlEditPure, ParserInputKeepsEveryCharacter) {
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    bool Wide;
    QString Text;  // what the parsed document element holds
  };
  // Bytes that are not valid UTF-8 read as Windows-1252. A declared Windows-1252 encoding wins
  // even over valid UTF-8, so C3 A9 reads as two characters. A UTF-16 byte order mark is honoured
  // in a blob. A wide field is UTF-16 without a mark, even with a leading blank.
  const TCase cases[] = {
      {"utf-8", QByteArray("<r>\xC3\xA9\xE4\xB8\xAD</r>"), false, QStringLiteral("\u00E9\u4E2D")},
      {"utf-8 with bom", QByteArray("\xEF\xBB\xBF<r>\xC3\xA9</r>"), false, QStringLiteral("\u00E9")},
      {"windows-1252 written back", QByteArray("<r>\xE9\x80</r>"), false, QStringLiteral("\u00E9\u20AC")},
      {"declared latin code page", QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xC3\xA9</r>"),
       false, QStringLiteral("\u00C3\u00A9")},
      {"utf-16 with bom in a blob", QByteArray("\xFF\xFE") + Utf16(QStringLiteral("<r>\u4E2D</r>")), false,
       QStringLiteral("\u4E2D")},
      {"wide field", Utf16(QStringLiteral("<r>\u03A9\u4E2D</r>")), true, QStringLiteral("\u03A9\u4E2D")},
      {"wide field with leading blank", Utf16(QStringLiteral(" <r>x</r>")), true, QStringLiteral("x")},
  };
  for (const TCase& c : cases) {
    const TXmlInput input = XmlInputOf(c.Bytes, c.Wide);
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(input.Data.constData(), size_t(input.Data.size()), pugi::parse_full, input.Encoding);
    ASSERT_TRUE(result) << c.Name << ": " << result.description();
    EXPECT_EQ(QString::fromUtf8(document.document_element().child_value()), c.Text) << c.Name;
  }
}

// The offset is in bytes, while lines and columns count characters, starting from 1.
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
    pugi::xml_parse_result result;
    // Only status and offset are set, because the message must begin with that status's own
    // description.
    result.status = pugi::status_bad_start_element;
    result.offset = ptrdiff_t(c.Offset);
    const QString text = XmlErrorText(result, c.Text);
    EXPECT_TRUE(text.endsWith(QLatin1String(" at ") + QLatin1String(c.Place))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(result.description()))) << text.toStdString();
  }
}

// With parse_full the top level holds four nodes. Column 0 shows a readable name and column 1 a
// value, such as a comment's text.
TEST_F(XmlEditTest, TopLevelListsDeclarationCommentAndDocumentElement) {
  Open(TFieldType::ftMemo, {R"(<?xml version="1.0"?><!--note--><?xml-stylesheet href="a.xsl"?><itemList/>)"});
  ASSERT_EQ(Tree()->topLevelItemCount(), 4);
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("Xml"));
  EXPECT_EQ(Tree()->topLevelItem(1)->text(1), QStringLiteral("note"));
  EXPECT_EQ(Tree()->topLevelItem(3)->text(0), QStringLiteral("Itemlist"));
  const TXmlNodeImage images[] = {TXmlNodeImage::Declaration, TXmlNodeImage::Comment, TXmlNodeImage::StyleSheet,
                                  TXmlNodeImage::Element};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(XmlNodeImageOf(NodeAt({i})), images[i]) << i;
  // Loading alone must not put the link into edit mode.
  EXPECT_TRUE(Viewer->XmlEdit()->Loaded());
  EXPECT_FALSE(Link->Editing());
}

struct TCommandCase {
  const char* Name;
  std::vector<int> Selected;
  const char* Action;
  // Field is compared byte for byte with the link.
  const char* Field;  // what the field holds afterwards; null: the field was not written
};

class XmlElementCommand : public XmlEditTest, public testing::WithParamInterface<TCommandCase> {};

// When Field is given, the write must mark the link modified. When it is null, the link must never
// enter edit mode and must keep Sample.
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
  EXPECT_EQ(Tree()->topLevelItemCount(), int(std::distance(Form()->Document().begin(), Form()->Document().end())));
}

// Notable rows: deleting the document element is refused silently. A new sub-element goes before
// existing text. A comment goes before the selected node but never before the declaration. Up on a
// first child, Down on a last child, and Up on the document element still write, leaving the bytes
// equal to Sample.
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
    {"FirstChildUpWritesUnchanged", {1, 0}, "acElementUp", Sample.constData()},
    {"LastChildDownWritesUnchanged", {1, 1}, "acElementDown", Sample.constData()},
    {"FirstChildDown",
     {1, 0},
     "acElementDown",
     R"(<?xml version="1.0"?><root a="1"><second/><first>one</first></root>)"},
    {"LastChildUp", {1, 1}, "acElementUp", R"(<?xml version="1.0"?><root a="1"><second/><first>one</first></root>)"},
    {"DeclarationStaysFirst", {1}, "acElementUp", Sample.constData()},
    {"AddAttribute",
     {1, 0},
     "acAttributeAdd",
     R"(<?xml version="1.0"?><root a="1"><first attribute="">one</first><second/></root>)"},
};

// Each test is named by the case's Name, so names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(Commands, XmlElementCommand, testing::ValuesIn(CommandCases),
                         [](const testing::TestParamInfo<TCommandCase>& info) { return std::string(info.param.Name); });

// Inserting beside the document element raises a message box instead of a second root. The
// document and the field both stay as loaded.
TEST_F(XmlEditTest, SiblingOfTheDocumentElementIsRefused) {
  Open(TFieldType::ftMemo, {Sample});
  Select({1});
  for (const char* action : {"acElementInsertBefore", "acElementInsertAfter"}) {
    QString text;
    // The answer is set again before each action because each refusal raises its own box.
    guitest::AnswerMessageBox(QMessageBox::Ok, &text);
    Run(action);
    EXPECT_EQ(text, QStringLiteral("You cannot insert another root element!")) << action;
  }
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(QByteArray(CompactXml(Form()->Document())), Sample);
}

// Moving or deleting an attribute leaves the selected index where it was, not on the attribute
// that moved.
TEST_F(XmlEditTest, AttributeCommandsKeepTheSelectedIndex) {
  Open(TFieldType::ftMemo, {R"(<r a="1" b="2" c="3"/>)"});
  Select({0});
  ASSERT_EQ(Attributes()->topLevelItemCount(), 3);
  Form()->SelectAttribute(0);
  Run("acAttributeDown");
  // Down on index 0 swaps a and b, and the selection stays at 0, now on b. A second Down therefore
  // swaps them back.
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r b="2" a="1" c="3"/>)"));
  // The index stays at 0: a second Down moves the attribute now at 0.
  EXPECT_EQ(Form()->SelectedAttribute(), 0);
  Run("acAttributeDown");
  EXPECT_EQ(Link->Bytes(), QByteArray(R"(<r a="1" b="2" c="3"/>)"));
  Form()->SelectAttribute(2);
  Run("acAttributeDown");  // the last one cannot move down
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

// A parse failure shows the error, bracketed and with its line and column, in the source pane. The
// tree stays empty, so keys in it have nothing to write.
TEST_F(XmlEditTest, UnparsableFieldShowsWhereAndIsNeverWritten) {
  const QByteArray broken("<root>\n  <a x=1/>\n</root>");
  Open(TFieldType::ftMemo, {broken});
  EXPECT_FALSE(Viewer->XmlEdit()->Loaded());
  const QString shown = Source()->toPlainText();
  EXPECT_TRUE(shown.startsWith(QLatin1Char('('))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QLatin1Char(')'))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QLatin1String("at line 2, column"))) << shown.toStdString();
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Down);
  QTest::keyClick(Tree(), Qt::Key_Delete);
  EXPECT_FALSE(Link->Editing());
  EXPECT_EQ(Link->Bytes(), broken);
}

// Row 2 is empty and row 3 is null. Neither replaces the first row's tree, and commands on that
// stale tree must not write into the current row.
TEST_F(XmlEditTest, EmptyFieldKeepsThePreviousViewAndIsNeverWritten) {
  Open(TFieldType::ftMemo, {Sample, QByteArray(""), QByteArray()});
  for (int row : {2, 3}) {
    Link->MoveTo(row);
    EXPECT_FALSE(Viewer->XmlEdit()->Loaded()) << row;
    EXPECT_EQ(Tree()->topLevelItemCount(), 2) << row;  // still the first row's document
    Tree()->setFocus();
    QTest::keyClick(Tree(), Qt::Key_Down);
    Select({1, 0});
    Run("acElementDelete");
    EXPECT_FALSE(Link->Editing()) << row;
  }
  EXPECT_EQ(Link->Rows(), (QList<QByteArray>{Sample, QByteArray(""), QByteArray()}));
}

// In a writable field any key in the tree writes the whole document back in compact form. Here
// that drops the indentation, so the bytes differ even without an edit.
TEST_F(XmlEditTest, AnyKeyInTheTreeWritesTheDocumentOfAWritableField) {
  const QByteArray indented("<root>\n  <a>1</a>\n</root>\n");
  Open(TFieldType::ftMemo, {indented});
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Down);
  EXPECT_TRUE(Link->Editing());
  EXPECT_TRUE(Link->Modified());
  EXPECT_EQ(Link->Bytes(), QByteArray("<root><a>1</a></root>"));
  // Delete on the document element keeps it but still ends with a write.
  Link->Cancel();
  Select({0});
  QTest::keyClick(Tree(), Qt::Key_Delete);
  EXPECT_TRUE(Link->Modified());
  EXPECT_EQ(Link->Bytes(), QByteArray("<root><a>1</a></root>"));
}

// With a read-only link, deletes and keys change only the view; the link never enters edit mode.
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

// Edits a name, a text value and an attribute value through the cell editors. It then checks that
// the field holds them escaped and that parsing the field gives them back unchanged.
TEST_F(XmlEditTest, TypedCellsRoundTripThroughTheField) {
  Open(TFieldType::ftMemo, {R"(<root><itemName kind="x">old</itemName></root>)"});
  Select({0, 0});
  QTreeWidgetItem* item = Form()->ItemOf(NodeAt({0, 0}));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(0), QStringLiteral("Itemname"));
  // Opens the cell's editor, types, confirms, and then runs the queued commit and the deferred
  // deletion of the editor before returning.
  auto type = [this](QTreeWidget* view, QTreeWidgetItem* row, int column, const QString& text) {
    ASSERT_NE(row, nullptr);
    view->editItem(row, column);
    // The line editor is found as the index widget on the current row at the edited column; null
    // would mean no editor opened.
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
  type(Tree(), Form()->ItemOf(NodeAt({0, 0})), 1, QStringLiteral("n\u00E9w & <more>"));
  type(Attributes(), Attributes()->topLevelItem(0), 1, QStringLiteral("\"q\""));
  // & < > and the quotes come back as entities, and é is written as UTF-8 because the field was
  // read as UTF-8.
  const QByteArray field = Link->Bytes();
  // The value was UTF-8 (ASCII) and stays so.
  EXPECT_EQ(field, QByteArray("<root><newName kind=\"&quot;q&quot;\">n\xC3\xA9w &amp; &lt;more&gt;</newName></root>"));

  // What was written parses back into the same document.
  const TXmlInput input = XmlInputOf(field, false);
  pugi::xml_document again;
  ASSERT_TRUE(again.load_buffer(input.Data.constData(), size_t(input.Data.size()), pugi::parse_full, input.Encoding));
  const pugi::xml_node element = again.document_element().first_child();
  EXPECT_STREQ(element.name(), "newName");
  EXPECT_EQ(QString::fromUtf8(element.child_value()), QStringLiteral("n\u00E9w & <more>"));
  EXPECT_STREQ(element.attribute("kind").value(), "\"q\"");
}

// Text typed into the source pane replaces the selected node when it parses to exactly one node.
// Otherwise an error label is filled, and the field keeps its last good bytes.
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

// A wide memo is written back as UTF-16, so characters outside Windows-1252 survive and no warning
// is raised.
TEST_F(XmlEditTest, WideMemoKeepsEveryCharacter) {
  const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u03A9 \u20AC \u4E2D</r>");
  Open(TFieldType::ftWideMemo, {Utf16(text)});
  ASSERT_TRUE(Viewer->XmlEdit()->Loaded());
  EXPECT_EQ(Tree()->topLevelItem(1)->text(1), QStringLiteral("\u03A9 \u20AC \u4E2D"));
  Select({1});
  Run("acAttributeAdd");  // no lost-character warning: a wide field holds them all
  EXPECT_EQ(
      Link->Bytes(),
      Utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r attribute=\"\">\u03A9 \u20AC \u4E2D</r>")));
}

// An 8-bit field is written in the form it was read. A Windows-1252 field that cannot hold a typed
// character gets a warning, and the character is replaced by '?'.
TEST_F(XmlEditTest, EightBitFieldKeepsItsFormAndWarnsOnceAboutLostCharacters) {
  // A blob holding UTF-8 with a character Windows-1252 lacks stays UTF-8.
  Open(TFieldType::ftBlob, {QByteArray("<r>\xE4\xB8\xAD \xC3\xA9</r>")});
  Select({0});
  bool warned = false;
  // Any modal window within 300 ms sets warned. The wait below outlasts that window, so a missing
  // warning is really missing.
  guitest::OnModal([](QWidget* modal) { modal->close(); }, 300, &warned);
  Run("acAttributeAdd");
  QTest::qWait(350);
  EXPECT_FALSE(warned);
  EXPECT_EQ(Link->Bytes(), QByteArray("<r attribute=\"\">\xE4\xB8\xAD \xC3\xA9</r>"));
  Link->Cancel();

  // A Windows-1252 one cannot hold that character.
  Open(TFieldType::ftBlob, {QByteArray("<r>x \xE9</r>")});
  Select({0});
  QString text;
  guitest::AnswerMessageBox(QMessageBox::Ok, &text);
  Source()->setPlainText(QString::fromUtf8("<r attribute=\"\">中 é</r>"));
  EXPECT_EQ(text, QStringLiteral("WARNING: Some characters in this unicode XML document cannot be converted to the\n"
                                 "internal Ansi representation. Do NOT save the XML document under the same name if "
                                 "you\nwant to preserve the original unicode characters."));
  // 中 became '?', while é stays the single byte E9.
  EXPECT_EQ(Link->Bytes(), QByteArray("<r attribute=\"\">? \xE9</r>"));
  // The edit window's Save Changes? question still decides; Cancel keeps the field.
  Link->Cancel();
  EXPECT_EQ(Link->Bytes(), QByteArray("<r>x \xE9</r>"));
}

// Windows-1252 bytes E9 and 80 are written back unchanged and without a warning.
TEST_F(XmlEditTest, EightBitFieldWithoutLossIsWrittenSilently) {
  Open(TFieldType::ftMemo, {QByteArray("<r>caf\xE9 \x80</r>")});
  Select({0});
  Run("acAttributeAdd");
  EXPECT_EQ(Link->Bytes(), QByteArray("<r attribute=\"\">caf\xE9 \x80</r>"));
}

// Loading a file replaces the shown document. The next key writes the file's document, not the
// previous field, into the link.
TEST_F(XmlEditTest, FileLoadedIntoTheFieldIsWhatTheTreeShows) {
  Open(TFieldType::ftMemo, {Sample});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("other.xml"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("<other><x/></other>");
  out.close();
  Viewer->LoadFieldFromFile(file);
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("Other"));
  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Down);
  EXPECT_EQ(Link->Bytes(), QByteArray("<other><x/></other>"));
}

// Moving to row 2 reloads the tree from that row. Post commits the edit to row 2 alone and leaves
// row 1 as Sample.
TEST_F(XmlEditTest, AnotherRowIsLoadedAndWrittenToItsOwnRow) {
  Open(TFieldType::ftMemo, {Sample, QByteArray("<b/>")});
  Link->MoveTo(2);
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("B"));
  Select({0});
  Run("acElementInsertSub");
  Link->Post();
  EXPECT_EQ(Link->Rows(), (QList<QByteArray>{Sample, QByteArray("<b><element/></b>")}));
}

}  // namespace
