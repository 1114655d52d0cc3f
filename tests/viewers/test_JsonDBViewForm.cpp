// The JSON viewer shows a document's text by the text rule, read-only.
#include "../workspace/GuiTestSupport.h"

#include "db/UFieldDataLink.h"
#include "viewers/UJsonDBViewForm.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

namespace {

// Loads several byte forms of one JSON text into a shown JSON viewer and checks the editor's text.
// It also checks that moving to another row replaces that text, that wide text shows unchanged,
// and that typing followed by CommitEdit leaves both the text and the field alone.
class JsonViewer : public testing::Test {
protected:
  void SetUp() override {
    FViewer.resize(500, 300);
    FViewer.show();
  }

  // Declared before FViewer so it is built first.
  QApplication& FApp = guitest::App();  // before any widget
  TJsonDBViewForm FViewer;
};

TEST_F(JsonViewer, ShowsEachDocumentInTheFormItIsStoredIn) {
  // The Windows-1252 case cannot carry the CJK characters, so its expected text is the shorter
  // string.
  const QString json = QStringLiteral(u"{\"name\": \"Zo\u00EB \u20AC \u65E5\u672C\"}");
  const QString latin = QStringLiteral(u"{\"name\": \"Zo\u00EB \u20AC\"}");
  const struct {
    const char* Name;
    QByteArray Bytes;
    QString Text;
  } cases[] = {
      {"UTF-8", json.toUtf8(), json},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + json.toUtf8(), json},
      {"UTF-16 with mark", EncodeText(json, TTextForm::Utf16LE), json},
      {"Windows-1252", QByteArray("{\"name\": \"Zo\xEB \x80\"}"), latin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two rows: the first holds the case's bytes, the second the text [1].
    TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {c.Bytes, QByteArray("[1]")});
    FViewer.LoadField(&link);
    EXPECT_EQ(FViewer.Editor()->text(), c.Text);
    // The next row replaces the text.
    link.MoveTo(2);
    FViewer.LoadField(&link);
    EXPECT_EQ(FViewer.Editor()->text(), QStringLiteral("[1]"));
  }
}

TEST_F(JsonViewer, WideTextShowsAsItIs) {
  const QString json = QStringLiteral(u"[\"caf\u00E9\", \"\u03BB\"]");
  // The bytes are the string's UTF-16 units in host order.
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftWideMemo,
                            {QByteArray(reinterpret_cast<const char*>(json.utf16()), json.size() * 2)});
  FViewer.LoadField(&link);
  EXPECT_EQ(FViewer.Editor()->text(), json);
}

TEST_F(JsonViewer, TypingChangesNeitherTheTextNorTheField) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("{\"a\": 1}")});
  FViewer.LoadField(&link);
  EXPECT_TRUE(FViewer.Editor()->isReadOnly());
  // Keys go to the editor's viewport, where a writable editor would take them.
  QTest::keyClicks(FViewer.Editor()->viewport(), QStringLiteral("typed"));
  QTest::keyClick(FViewer.Editor()->viewport(), Qt::Key_Delete);
  EXPECT_EQ(FViewer.Editor()->text(), QStringLiteral("{\"a\": 1}"));
  // CommitEdit after the ignored typing must not start an edit or change the stored row.
  FViewer.CommitEdit();
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.Rows().first(), QByteArray("{\"a\": 1}"));
}

}  // namespace
