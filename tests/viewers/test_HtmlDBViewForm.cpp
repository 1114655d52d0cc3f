// The HTML viewer shows untrusted pages: no resource the page names is
// fetched, from a server or from a local file, and nothing in it runs; the
// page's text still shows.
#include "../workspace/GuiTestSupport.h"

#include "db/UFieldDataLink.h"
#include "viewers/UHtmlDBViewForm.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Drives the HTML viewer through a fixture that keeps one shown viewer and swaps in a new field
// link for each page, waiting until the page's parse ends before any check. The tests check
// several things. A page's stylesheets, images, scripts and links reach neither a local TCP server
// nor a file on disk. PageSource turns a field's bytes into a fixed source form. A page past a
// nesting, style or binary budget falls back to its source text with a note. UTF-16 wide text
// shows and stays after ClearView.
class HtmlViewer : public testing::Test {
protected:
  // A real size and a shown window let the page be laid out as it would be for a user.
  void SetUp() override {
    FViewer.resize(500, 300);
    FViewer.show();
  }

  // Each call builds a one-row link holding the page as its only value, ftMemo unless a type is
  // given, and hands it to the viewer; FLink keeps that link alive until the next call.
  void Show(const QByteArray& page, TFieldType type = TFieldType::ftMemo) {
    FLink = std::make_unique<TMemoryFieldDataLink>(QStringLiteral("Page"), type, QList<QByteArray>{page});
    FViewer.LoadField(FLink.get());
    // The page is parsed beside the window; then let a layout, a repaint
    // and anything queued happen.
    EXPECT_TRUE(guitest::WaitFor([this] { return !FViewer.IsLoading(); }, 20000));
    QTest::qWait(300);
  }

  // Plain text of the browser's document, so markup never appears in it and only shown text
  // counts.
  QString Shown() { return FViewer.Browser()->toPlainText(); }

  // Members are built in declaration order, so this must stay above FViewer.
  QApplication& FApp = guitest::App();  // before any widget
  THtmlDBViewForm FViewer;
  std::unique_ptr<TMemoryFieldDataLink> FLink;
};

// A listening local server counts every connection, and a red 40 by 30 picture sits in a temporary
// directory; the page names both, by http, by file URL and by a name relative to the browser's
// search path.
TEST_F(HtmlViewer, PageReachesNoServerAndLoadsNoFile) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
  // The server listens on a port the system picks, so the page's http addresses carry that port.
  const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString imageFile = dir.filePath(QStringLiteral("secret.png"));
  QImage secret(40, 30, QImage::Format_RGB32);
  secret.fill(Qt::red);
  ASSERT_TRUE(secret.save(imageFile));
  const QByteArray fileUrl = QUrl::fromLocalFile(imageFile).toEncoded();
  // With the directory on the search path, the relative name secret.png could be found on disk, so
  // only the viewer's refusal can keep it out.
  FViewer.Browser()->setSearchPaths({dir.path()});

  // Two stylesheets, three images, an external script with inline code and a link to the file
  // surround the one paragraph that must show.
  Show("<html><head><link rel=\"stylesheet\" href=\"" + base +
       "/s.css\">"
       "<link rel=\"stylesheet\" href=\"" +
       fileUrl +
       "\"></head><body>"
       "<p>Visible text</p>"
       "<img src=\"" +
       base + "/x.png\"><img src=\"" + fileUrl +
       "\"><img src=\"secret.png\">"
       "<script src=\"" +
       base +
       "/x.js\">document.write('ran')</script>"
       "<a href=\"" +
       fileUrl + "\">link</a></body></html>");

  EXPECT_TRUE(Shown().contains(QLatin1String("Visible text"))) << Shown().toStdString();
  // The page did ask; every ask was refused.
  EXPECT_GT(FViewer.Browser()->RefusedResources(), 0);
  EXPECT_EQ(connections, 0);
  EXPECT_FALSE(server.hasPendingConnections());
  // Whatever the document holds for the file URL and the relative name must not have the picture's
  // size, so neither was read from disk.
  for (const QUrl& url : {QUrl(QString::fromLatin1(fileUrl)), QUrl(QStringLiteral("secret.png"))}) {
    const QVariant image = FViewer.Browser()->document()->resource(QTextDocument::ImageResource, url);
    EXPECT_NE(image.value<QImage>().size(), secret.size()) << url.toString().toStdString();
  }
  // The inline script would write this word if it ran.
  EXPECT_FALSE(Shown().contains(QLatin1String("ran")));
}

// PageSource trims leading and trailing white space and puts <html> in front unless the trimmed
// text starts with it in lower case, so <HTML> still gets the prefix and an empty field gives
// <html> alone; the last cases show a UTF-8 mark dropped and a byte not valid as UTF-8 read as one
// 8-bit character.
TEST_F(HtmlViewer, PageSourceStartsWithHtml) {
  struct TCase {
    QByteArray Field;
    QString Source;
  };
  const TCase cases[] = {
      {"<b>bold</b>", QStringLiteral("<html><b>bold</b>")},
      {"  \r\n<html><body>x</body></html> \r\n", QStringLiteral("<html><body>x</body></html>")},
      {"\t<HTML>upper", QStringLiteral("<html><HTML>upper")},
      {"plain words", QStringLiteral("<html>plain words")},
      {"", QStringLiteral("<html>")},
      // The page's text by the text rule.
      {QString::fromUtf8("<p>Grüße aus Köln</p>").toUtf8(), QString::fromUtf8("<html><p>Grüße aus Köln</p>")},
      {"\xEF\xBB\xBF<p>\xE2\x82\xAC</p>", QString::fromUtf8("<html><p>€</p>")},
      {"<p>caf\xE9</p>", QString::fromUtf8("<html><p>café</p>")},
  };
  for (const TCase& c : cases) {
    Show(c.Field);
    EXPECT_EQ(FViewer.PageSource(), c.Source) << c.Field.constData();
  }
  // The leading spaces must not show as text.
  Show("  <p>para</p>");
  EXPECT_EQ(Shown(), QStringLiteral("para"));
}

// Builds depth nested tables, each cell holding the cell text before the next table; depth 2 with
// the defaults gives <table><tr><td>cell<table><tr><td>cell</td></tr></table></td></tr></table>
// inside html and body.
QByteArray NestedTables(int depth, const char* open = "<table><tr><td>", const QByteArray& cell = "cell") {
  QByteArray page = "<html><body>";
  for (int i = 0; i < depth; ++i) page += open + cell;
  for (int i = 0; i < depth; ++i) page += "</td></tr></table>";
  return page + "</body></html>";
}

// Each rule matches any element ten levels down, and elements counts both tags of each <p><b>
// pair, so 1200 gives 600 paragraphs.
QByteArray StylePage(int rules, int elements) {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < rules; ++i) page += "* * * * * * * * * * { margin-left: 1px }\n";
  page += "</style></head><body>";
  for (int i = 0; i < elements / 2; ++i) page += "<p><b>x</b></p>";
  return page + "</body></html>";
}

// An 11-byte header, sized explicitly because it holds a NUL, then bytes from a generator seeded
// with 29, so the same 64 KiB come out on each run.
QByteArray PictureBytes() {
  QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  QRandomGenerator random(29);
  while (bytes.size() < 64 * 1024) bytes += char(random.bounded(256));
  return bytes;
}

// Pages that would hold the window in the layout are shown as their source
// text, in lines of at most a piece, with a note saying why; pages within
// the budgets are laid out.
TEST_F(HtmlViewer, PagePastALayoutBudgetShowsAsSourceWithANote) {
  struct TCase {
    const char* Name;
    QByteArray Page;
    const char* Reason;  // null: laid out
  };
  // Cells longer than a 4096-character piece make the source view break a line in the middle of a
  // cell.
  const QByteArray longCell(5000, 'x');
  // The expected reasons assume MaxTableNesting is 10 and MaxBlockNesting is 400; a comment,
  // tables side by side, a few rules, and tab or form-feed characters stay within the budgets.
  const TCase cases[] = {
      {"50 nested tables on one long line", NestedTables(50, "<table><tr><td>", longCell), "tables 50 deep"},
      {"tables one nesting past the budget",
       NestedTables(THtmlDBViewForm::MaxTableNesting + 1, "<TABLE border=1><tr><td>"), "tables 11 deep"},
      {"tables at the budget", NestedTables(THtmlDBViewForm::MaxTableNesting), nullptr},
      {"many tables one after another", QByteArray("<table><tr><td>t</td></tr></table>").repeated(60), nullptr},
      {"nested tables inside a comment", "<p>seen</p><!--" + NestedTables(50) + "-->", nullptr},
      {"lists nested past their budget", QByteArray("<ul><li>i").repeated(THtmlDBViewForm::MaxBlockNesting + 1),
       "lists or blocks 401 deep"},
      {"many universal descendant rules", StylePage(2500, 1200), "style sheet"},
      {"a few rules", StylePage(20, 1200), nullptr},
      {"a picture's bytes", PictureBytes(), "binary"},
      {"text with a tab and a form feed", "<p>a\tb\fc</p>", nullptr},
  };
  // The note label is found by its object name once and reused, since every case shows in the same
  // viewer.
  auto* note = FViewer.findChild<QLabel*>(QStringLiteral("lblSource"));
  ASSERT_NE(note, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Show(c.Page);
    const QString reason = FViewer.SourceReason();
    // A laid-out page shows no reason, hides the note and shows no tag text.
    if (!c.Reason) {
      EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
      EXPECT_TRUE(note->isHidden());
      EXPECT_FALSE(Shown().contains(QLatin1String("<p>"), Qt::CaseInsensitive));
      EXPECT_FALSE(Shown().contains(QLatin1String("<table"), Qt::CaseInsensitive));
      continue;
    }
    EXPECT_TRUE(reason.contains(QLatin1String(c.Reason))) << reason.toStdString();
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains(reason));
    // QTextBlock::length counts the block's separator, so 4097 allows lines of 4096 characters.
    qsizetype longest = 0;
    for (QTextBlock block = FViewer.Browser()->document()->begin(); block.isValid(); block = block.next())
      longest = qMax(longest, qsizetype(block.length()));
    EXPECT_LE(longest, 4097);
    // The picture's bytes hold NULs, which are not compared as source text.
    if (!c.Page.contains('\0')) {
      // The source whole, only broken into lines.
      EXPECT_EQ(Shown().remove(QLatin1Char('\n')), FViewer.PageSource().remove(QLatin1Char('\n')));
    }
  }
}

// The field holds UTF-16 code units in host order, two bytes each; ClearView must leave the shown
// page in place.
TEST_F(HtmlViewer, WideTextShowsAndThePageStaysAfterClear) {
  const QString page = QStringLiteral(u"<p>\u041F\u0440\u0438\u0432\u0435\u0442</p>");
  Show(QByteArray(reinterpret_cast<const char*>(page.utf16()), page.size() * 2), TFieldType::ftWideMemo);
  EXPECT_EQ(Shown(), QStringLiteral(u"\u041F\u0440\u0438\u0432\u0435\u0442"));
  FViewer.ClearView();
  EXPECT_EQ(Shown(), QStringLiteral(u"\u041F\u0440\u0438\u0432\u0435\u0442"));
}

}  // namespace
