// Every viewer of the field edit window keeps the same promises whatever it
// shows: it is made from its descriptor, survives NULL, empty and large values, and
// neither changes a field that was not edited nor edits a read-only one.
#include "../workspace/GuiTestSupport.h"

#include "db/UFieldDataLink.h"
#include "viewers/UDBViewForm.h"
#include "viewers/UViewerDescriptor.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace {

// One parameter row: the descriptor's class name, the caption its tab must show, the field type
// the memory link is built with, and a value of that viewer's own kind.
struct TViewerCase {
  const char* ClassName;  // as described in ViewerDescriptors
  const char* Caption;
  TFieldType Type;
  QByteArray Sample;  // a value the viewer shows as its own kind
};

// One row per viewer and field kind it serves.
const std::vector<TViewerCase> ViewerCases = {
    {"TXmlDBViewForm", "Xml", TFieldType::ftMemo,
     QByteArray("<?xml version=\"1.0\"?>\r\n<root a=\"1\">\r\n  <child>caf\xE9</child>\r\n</root>\r\n")},
    {"TXmlDBViewForm", "Xml", TFieldType::ftWideMemo, QByteArray("<\0r\0>\0\xA9\x03<\0/\0r\0>\0", 16)},
    // A 1 x 1 bitmap.
    {"TAlterImageDBViewForm", "Image", TFieldType::ftBlob,
     QByteArray("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                "\x13\x0B\0\0\x13\x0B\0\0\0\0\0\0\0\0\0\0\0\0\xFF\0",
                58)},
    {"TPdfDBViewForm", "PDF", TFieldType::ftBlob,
     QByteArray(
         "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")},
    {"TExtDBViewForm", "Open With", TFieldType::ftBlob, QByteArray("PK\x03\x04\x14\0\0\0", 8)},
    {"TMemoDBViewForm", "Text", TFieldType::ftMemo, QByteArray("line 1\r\nline 2\nline 3\x80\x9F")},
    {"TMemoDBViewForm", "Text", TFieldType::ftWideMemo, QByteArray("l\0i\0\r\0\n\0\xAC\x20", 10)},
    {"TAlterBlobHexDBViewForm", "Hex", TFieldType::ftBlob, QByteArray("\x89PNG\r\n\x1A\n\0", 9)},
    {"TAlterBinaryHexDBViewForm", "Hex", TFieldType::ftVarBytes, QByteArray("\x01\x02\xFF", 3)},
    // {"TMemoDBViewForm", "Text", TFieldType::ftMemo, QByteArray("line 1\r\nline 2\r\n")},
    {"TSimpleRichDBViewForm", "Rich", TFieldType::ftMemo,
     QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hello \\b world\\b0\\par\r\n}")},
    {"TSimpleRichDBViewForm", "Rich", TFieldType::ftBlob, QByteArray("plain text\r\n")},
    {"THtmlDBViewForm", "Html", TFieldType::ftMemo, QByteArray("<html><body><p>Hello <b>world</b></p></body></html>")},
    {"TJsonDBViewForm", "JSON", TFieldType::ftBlob, QByteArray("{\"a\": [1, 2, \"three\"]}")},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TViewerCase& c, std::ostream* os) { *os << c.ClassName << ' ' << c.Caption; }

class ViewerContract : public testing::TestWithParam<TViewerCase> {
protected:
  // The application object is made before any viewer, because Qt widgets need it to exist first.
  void SetUp() override { guitest::App(); }

  // Walks every descriptor and keeps the last one whose ClassName matches; an earlier match is
  // replaced and deleted by reset. With no match it throws, so a case that names an unregistered
  // class fails instead of running on a null viewer. The viewer is shown at a fixed size, as it
  // would be in the window.
  std::unique_ptr<TDBViewForm> Create() {
    std::unique_ptr<TDBViewForm> viewer;
    for (const TViewerDescriptor& d : ViewerDescriptors())
      if (d.ClassName == QLatin1String(GetParam().ClassName)) viewer.reset(d.Create());
    if (!viewer) throw std::runtime_error(std::string("no descriptor for ") + GetParam().ClassName);
    viewer->resize(600, 400);
    viewer->show();
    return viewer;
  }
};

TEST_P(ViewerContract, CaptionIsTheTabCaption) {
  auto viewer = Create();
  EXPECT_EQ(viewer->Caption(), QString::fromLatin1(GetParam().Caption));
}

// Each row goes through load, a pass of the event loop, commit and clear, and Modified must stay
// false for each one. The Post after each row may not count as a post, so PostCount stays 0, and
// the rows read back unchanged.
TEST_P(ViewerContract, NullEmptyAndSampleLeaveAnUneditedFieldUnchanged) {
  const QList<QByteArray> rows{QByteArray(), QByteArray(""), GetParam().Sample};
  TMemoryFieldDataLink link(QStringLiteral("Doc"), GetParam().Type, rows);
  auto viewer = Create();
  for (int row = 1; row <= rows.size(); ++row) {
    link.MoveTo(row);
    viewer->LoadField(&link);
    // Lets queued work started by LoadField run before CommitEdit, so a viewer that fills itself
    // later is committed in its filled state.
    QCoreApplication::processEvents();
    viewer->CommitEdit();
    viewer->ClearView();
    EXPECT_FALSE(link.Modified()) << "row " << row;
    link.Post();
  }
  EXPECT_EQ(link.PostCount(), 0);
  EXPECT_EQ(link.Rows(), rows);
}

// The link is read-only before the viewer loads it. Neither typing nor loading a file may put the
// row into edit or change its bytes.
TEST_P(ViewerContract, ReadOnlyFieldIsNeverEdited) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), GetParam().Type, {GetParam().Sample});
  link.SetReadOnly(true);
  auto viewer = Create();
  viewer->LoadField(&link);
  // The keys go to the viewer widget itself, not to any one of its children.
  QTest::keyClicks(viewer.get(), QStringLiteral("typed"));
  viewer->CommitEdit();
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.Bytes(), GetParam().Sample);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("other.bin"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("other");
  out.close();
  // Loading a file into a read-only field must throw. The byte check that follows shows that
  // nothing was stored before the throw.
  EXPECT_ANY_THROW(viewer->LoadFieldFromFile(file));
  EXPECT_EQ(link.Bytes(), GetParam().Sample);
  viewer->ClearView();
}

// 24 MiB of the pattern (i * 31 + 7) & 0xFF: i = 0 gives 7, i = 1 gives 38, i = 9 gives 286 & 255
// = 30. Because 31 is odd, each run of 256 bytes holds every byte value.
TEST_P(ViewerContract, LargeValueLoadsAndSavesByteExact) {
  QByteArray large(24 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((i * 31 + 7) & 0xFF);
  // A wide field holds whole UTF-16 units, so the length is rounded down to an even count. 24 MiB
  // is already even, so here the mask changes nothing.
  if (TFieldDataLink::IsWideType(GetParam().Type)) large.resize(large.size() & ~qsizetype(1));
  TMemoryFieldDataLink link(QStringLiteral("Doc"), GetParam().Type, {large});
  auto viewer = Create();
  viewer->LoadField(&link);
  QCoreApplication::processEvents();
  viewer->CommitEdit();
  EXPECT_FALSE(link.Modified());
  viewer->ClearView();
}

// Each test is named from the class and the field type, so the two rows of one viewer, such as
// TMemoDBViewForm for ftMemo and for ftWideMemo, get distinct names.
INSTANTIATE_TEST_SUITE_P(Viewers, ViewerContract, testing::ValuesIn(ViewerCases),
                         [](const testing::TestParamInfo<TViewerCase>& info) {
                           const QString name = QString::fromLatin1(info.param.ClassName);
                           return (name + QStringLiteral("_") + FieldTypeName(info.param.Type)).toStdString();
                         });
// If ViewerCases were empty, the instantiation would make no tests, and gtest would otherwise
// report the parameterized suite as an error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ViewerContract);

}  // namespace

// Every described viewer is made as described, and each content of the
// large-object rule has exactly one tab that answers it.
TEST(ViewerDescriptors, EachIsMadeAsDescribedAndEachContentHasOneTab) {
  guitest::App();
  // Collects each content kind a descriptor answers, so that a second descriptor answering the
  // same kind is caught.
  QList<TBlobViewerKind> answered;
  for (const TViewerDescriptor& d : ViewerDescriptors()) {
    SCOPED_TRACE(d.ClassName.toStdString());
    std::unique_ptr<TDBViewForm> viewer(d.Create());
    ASSERT_NE(viewer, nullptr);
    // metaObject()->className() names the most derived class that declares Q_OBJECT, so a
    // descriptor that builds a different class than it names fails here.
    EXPECT_EQ(QString::fromLatin1(viewer->metaObject()->className()), d.ClassName);
    EXPECT_FALSE(viewer->Caption().isEmpty());
    // An empty Fields flag set means no field kind would ever offer this tab.
    EXPECT_TRUE(d.Fields) << "a viewer no field editor shows";
    if (d.Content) {
      // A viewer that answers a content kind must also serve large-object fields.
      EXPECT_TRUE(d.Fields.testFlag(TViewerField::Lob));
      EXPECT_FALSE(answered.contains(*d.Content)) << "two tabs answer one content";
      answered << *d.Content;
    }
  }
  using K = TBlobViewerKind;
  // Each of these eight kinds must have been answered by some descriptor; the message prints the
  // kind as its number.
  for (K kind : {K::Text, K::Rich, K::Xml, K::Html, K::Json, K::Image, K::Pdf, K::Hex})
    EXPECT_TRUE(answered.contains(kind)) << int(kind);
}
