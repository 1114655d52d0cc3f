// The JSON viewer shows a document's bytes one Windows-1252 character each,
// read-only.
#include "../workspace/GuiTestSupport.h"

#include "db/UFieldDataLink.h"
#include "viewers/UJsonDBViewForm.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

namespace {

// Each test shows a fresh viewer at a fixed size and loads it from its own in-memory link.
class JsonViewer : public testing::Test {
protected:
  void SetUp() override {
    FViewer.resize(500, 300);
    FViewer.show();
  }

  // Members are built in declaration order. This reference must stay above FViewer so the
  // application exists when the widget is constructed.
  QApplication& FApp = guitest::App();  // before any widget
  TJsonDBViewForm FViewer;
};

TEST_F(JsonViewer, ShowsUtf8BytesAsTheirSingleByteCharacters) {
  // "Zoë €" in UTF-8: C3 AB for ë, E2 82 AC for the euro sign.
  const QByteArray utf8 = QStringLiteral(u"{\"name\": \"Zo\u00EB \u20AC\"}").toUtf8();
  // Rows are numbered from 1: MoveTo(2) below reaches "[1]".
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {utf8, QByteArray("[1]")});
  FViewer.LoadField(&link);
  // Worked bytes: C3 AB become Ã and «, and E2 82 AC become â, ‚ and ¬, one character per byte.
  EXPECT_EQ(FViewer.Editor()->text(), QStringLiteral(u"{\"name\": \"Zo\u00C3\u00AB \u00E2\u201A\u00AC\"}"));
  // The next row replaces the text.
  link.MoveTo(2);
  FViewer.LoadField(&link);
  EXPECT_EQ(FViewer.Editor()->text(), QStringLiteral("[1]"));
}

TEST_F(JsonViewer, WideTextShowsInTheSingleByteCodePage) {
  const QString json = QStringLiteral(u"[\"caf\u00E9\", \"\u03BB\"]");
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftWideMemo,
                            {QByteArray(reinterpret_cast<const char*>(json.utf16()), json.size() * 2)});
  FViewer.LoadField(&link);
  // é exists in Windows-1252 and survives; λ does not and becomes '?'.
  EXPECT_EQ(FViewer.Editor()->text(), QStringLiteral(u"[\"caf\u00E9\", \"?\"]"));
}

TEST_F(JsonViewer, TypingChangesNeitherTheTextNorTheField) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("{\"a\": 1}")});
  FViewer.LoadField(&link);
  EXPECT_TRUE(FViewer.Editor()->isReadOnly());
  QTest::keyClicks(FViewer.Editor()->viewport(), QStringLiteral("typed"));
  QTest::keyClick(FViewer.Editor()->viewport(), Qt::Key_Delete);
  EXPECT_EQ(FViewer.Editor()->text(), QStringLiteral("{\"a\": 1}"));
  // After the typing, committing must leave the link out of edit mode with its first row
  // untouched.
  FViewer.CommitEdit();
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(link.Rows().first(), QByteArray("{\"a\": 1}"));
}

}  // namespace
