// Small hostile values on each viewer: the time until the first screen of
// the value (or of the message) is painted, the largest stretch the window's
// thread stayed away from its event loop meanwhile (its own processor time
// between two ticks of a 10 ms timer) and the growth of the peak resident
// memory. Then the Html tab's budgets: the tab shows pages past them as
// source text; beside it, Qt's browser given small cases of the same pages
// whole, which is what the budgets were set from.
//
//   viewer_hostile_bench

#include "BenchWindows.h"
#include "HostileValues.h"
#include "ViewerTestFiles.h"
#include "db/UFieldDataLink.h"
#include "viewers/UHtmlDBViewForm.h"
#include "viewers/UMemoDBViewForm.h"
#include "viewers/UPdfDBViewForm.h"
#include "viewers/USimpleRichDBViewForm.h"
#include "viewers/UXmlDBViewForm.h"
#include "viewers/XmlEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBrowser>
#include <QTreeView>

#include <cstdio>

namespace {

// Each opening tag is followed by its level number, so every level has text: Nested("<div>",
// "</div>", 3) gives <div>0<div>1<div>2</div></div></div> inside the body.
QByteArray Nested(const QByteArray& open, const QByteArray& close, int depth) {
  QByteArray page = "<html><body>";
  for (int i = 0; i < depth; ++i) page += open + QByteArray::number(i);
  for (int i = 0; i < depth; ++i) page += close;
  return page + "</body></html>";
}

using hostile::NestedTables;

// Rules of long descendant selectors over groups of nested blocks.
QByteArray SelectorPage(int rules, int groups) {
  QByteArray page = "<html><head><style>";
  // Rule i targets class c<i>, but every group's span has class c1, so only rule 1 can match, and
  // only when rules is at least 2. Each selector has ten parts: eight divs, then p, then span.
  for (int i = 0; i < rules; ++i)
    page += "div div div div div div div div p span.c" + QByteArray::number(i) + " { color: red }\n";
  page += "</style></head><body>";
  for (int g = 0; g < groups; ++g)
    page +=
        "<div><div><div><div><div><div><div><div><p><span "
        "class=c1>text</span></p></div></div></div></div></div></div></div></div>";
  return page + "</body></html>";
}

// Rules of long descendant selectors over blocks nested deep: each rule
// looks at every ancestor of every element.
QByteArray DeepSelectorPage(int rules, int depth) {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < rules; ++i)
    page += "div div div div div div div div p span.c" + QByteArray::number(i) + " { color: red }\n";
  page += "</style></head><body>";
  // The page has no p element, so no rule ever matches. Each level adds one div and one span;
  // depth 600 gives 600 of each.
  for (int i = 0; i < depth; ++i) page += "<div><span class=c1>x</span>";
  for (int i = 0; i < depth; ++i) page += "</div>";
  return page + "</body></html>";
}

// Rules any element may match: universal or by element name only, over
// many elements a few levels deep.
QByteArray WideSelectorPage(const QByteArray& selector, int rules, int elements) {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < rules; ++i) page += selector + " { margin-left: " + QByteArray::number(i % 7) + "px }\n";
  page += "</style></head><body>";
  // Each group holds four elements (div, p, span, b), hence elements / 4 groups: 2000 elements
  // give 500 groups. The margins cycle through 0 to 6 px.
  for (int i = 0; i < elements / 4; ++i) page += "<div><p><span>x</span> <b>y</b></p></div>";
  return page + "</body></html>";
}

// A picture's bytes: a JPEG header and noise.
QByteArray Binary(qsizetype size) {
  // The length is passed because the header holds zero bytes, which would end a plain C string.
  // The fixed seed gives the same noise on every run, so runs can be compared.
  QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  QRandomGenerator random(29);
  while (bytes.size() < size) bytes += char(random.bounded(256));
  return bytes;
}

using hostile::DeepXml;

// One value through its viewer: first screen, largest gap, memory.
template <typename TViewer>
void ViewerLine(const char* what, TFieldType type, const QByteArray& value) {
  // ResetPeak tells whether the peak can be restarted for this line.
  const bool peakKnown = hostile::ResetPeak();
  const long before = hostile::StatusKib("VmRSS:");
  hostile::TGapProbe probe;
  QElapsedTimer timer;
  // The timer and the probe start before the link and viewer are built, so construction and
  // loading count towards the first screen.
  timer.start();
  probe.Start();
  TMemoryFieldDataLink link(QStringLiteral("Value"), type, {value});
  TViewer viewer;
  viewer.LoadField(&link);
  PaintFirstScreen(viewer);
  const qint64 firstPaint = timer.elapsed();
  probe.Stop();
  // With a reset peak, growth is the new peak (VmHWM) minus the resident size before. Otherwise it
  // compares resident sizes only and misses memory freed in between. The KiB figure is divided
  // down to whole MiB when printed.
  const long growth = hostile::StatusKib(peakKnown ? "VmHWM:" : "VmRSS:") - before;
  // A TLoadingPanel child showing the too-long message marks the line as having painted the
  // message rather than the value.
  const auto* panel = viewer.template findChild<TLoadingPanel*>();
  std::printf(
      "%s tab, %s (%lld bytes): first screen %lld ms%s, largest gap %lld ms of the window's thread (%lld ms "
      "wall), memory +%ld MiB\n",
      qPrintable(viewer.Caption()), what, static_cast<long long>(value.size()), static_cast<long long>(firstPaint),
      panel && panel->ShowsTooLong() ? " (the message)" : "", static_cast<long long>(probe.MaxCpuMs()),
      static_cast<long long>(probe.MaxWallMs()), growth / 1024);
  viewer.ClearView();
}

// An empty SourceReason means the tab laid the page out. Otherwise the page went past a budget,
// and the reason is printed with the line.
qint64 HtmlTab(const QByteArray& page, QString* reason) {
  QElapsedTimer timer;
  timer.start();
  TMemoryFieldDataLink link(QStringLiteral("Page"), TFieldType::ftBlob, {page});
  THtmlDBViewForm viewer;
  viewer.LoadField(&link);
  PaintFirstScreen(viewer);
  *reason = viewer.SourceReason();
  return timer.elapsed();
}

// Qt's browser gets the whole page with no budget, and its time includes building the widget, as
// the tab's does. Binary pages go through fromUtf8 like text, invalid sequences included.
qint64 BrowserWhole(const QByteArray& page) {
  QElapsedTimer timer;
  timer.start();
  QTextBrowser browser;
  browser.setHtml(QString::fromUtf8(page));
  PaintFirstScreen(browser);
  return timer.elapsed();
}

void HtmlLine(const char* what, const QByteArray& page) {
  QString reason;
  const qint64 ms = HtmlTab(page, &reason);
  std::printf("Html tab, %s (%lld bytes): first screen %lld ms, %s\n", what, static_cast<long long>(page.size()),
              static_cast<long long>(ms),
              reason.isEmpty() ? "laid out" : qPrintable(QStringLiteral("as source: ") + reason));
}

}  // namespace

int main(int argc, char** argv) {
  // A platform chosen by the caller is kept; otherwise offscreen lets the bench run without a
  // display.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // The PDF tab checks each document with a separate program before opening it. Its path comes
  // from the CORVALEN_PDF_CHECK build setting and must be set before the PDF lines.
  TPdfDBViewForm::SetCheckProgram(QStringLiteral(CORVALEN_PDF_CHECK));

  // Each line builds and clears its own viewer, and the peak memory is restarted per line when
  // ResetPeak allows it.
  ViewerLine<THtmlDBViewForm>("50 nested tables", TFieldType::ftBlob, NestedTables(50));
  ViewerLine<THtmlDBViewForm>("tables nested as deep as the tab lays out", TFieldType::ftBlob,
                              NestedTables(THtmlDBViewForm::MaxTableNesting));
  ViewerLine<THtmlDBViewForm>("2,000 universal descendant rules over 8,000 elements", TFieldType::ftBlob,
                              hostile::SelectorPage());
  ViewerLine<THtmlDBViewForm>("style rules at the budget", TFieldType::ftBlob, hostile::SelectorPageAtTheBudget());
  ViewerLine<THtmlDBViewForm>("2 MB page of paragraphs", TFieldType::ftBlob, hostile::LargePage(2 * 1024 * 1024));
  ViewerLine<THtmlDBViewForm>("16 MB page", TFieldType::ftBlob, hostile::LargePage(16 * 1024 * 1024));
  ViewerLine<THtmlDBViewForm>("64 KB of a mutated JPEG", TFieldType::ftBlob, hostile::MutatedJpeg());
  ViewerLine<TPdfDBViewForm>("a page tree that names itself", TFieldType::ftBlob, hostile::SelfReferencingPageTree());
  ViewerLine<TPdfDBViewForm>("a page of 14,400 points", TFieldType::ftBlob,
                             viewertest::PdfWithPages({QSizeF(14400, 14400)}));
  ViewerLine<TSimpleRichDBViewForm>("100,000 groups in one paragraph", TFieldType::ftMemo, hostile::RtfGroups(100000));
  ViewerLine<TSimpleRichDBViewForm>("400 KB of one line", TFieldType::ftMemo, hostile::OneLine(400 * 1024));
  ViewerLine<TXmlDBViewForm>("30,000 nested elements", TFieldType::ftBlob, DeepXml(30000));
  ViewerLine<TXmlDBViewForm>("16 MB in 300,000 elements", TFieldType::ftBlob, hostile::WideXml(16 * 1024 * 1024));
  ViewerLine<TMemoDBViewForm>("16 MB of one line", TFieldType::ftBlob, hostile::OneLine(16 * 1024 * 1024));

  // The same kinds of pages through the Html tab alone, each reported as laid out or shown as
  // source with its reason.
  HtmlLine("50 nested tables", NestedTables(50));
  HtmlLine("2,000 rules of 10-part universal descendant selectors over 8,000 elements",
           WideSelectorPage("* * * * * * * * * *", 2000, 8000));
  HtmlLine("400 rules of 10-part descendant selectors", SelectorPage(400, 200));
  HtmlLine("100 rules of 10-part descendant selectors over 600 nested blocks", DeepSelectorPage(100, 600));
  HtmlLine("64 KB of binary", Binary(64 * 1024));
  HtmlLine("tables nested as deep as the tab lays out", NestedTables(THtmlDBViewForm::MaxTableNesting));
  HtmlLine("20 rules over 200 groups", SelectorPage(20, 200));

  // Each sweep grows one size while the rest stay fixed, so the time's growth with that size can
  // be read off consecutive lines.
  for (int depth : {4, 6, 8, 10, 12, 14, 16})
    std::printf("browser whole, %d nested tables: %lld ms\n", depth,
                static_cast<long long>(BrowserWhole(NestedTables(depth))));
  for (int depth : {50, 200, 800})
    std::printf("browser whole, %d nested divs: %lld ms, lists: %lld ms, quotes %lld ms\n", depth,
                static_cast<long long>(BrowserWhole(Nested("<div>", "</div>", depth))),
                static_cast<long long>(BrowserWhole(Nested("<ul><li>", "</li></ul>", depth))),
                static_cast<long long>(BrowserWhole(Nested("<blockquote>", "</blockquote>", depth))));
  for (int rules : {10, 40, 100})
    std::printf("browser whole, %d selector rules over 600 nested blocks: %lld ms\n", rules,
                static_cast<long long>(BrowserWhole(DeepSelectorPage(rules, 600))));
  // Three selector shapes, from all universal to two plain names, each at 100 and 400 rules over
  // the same 2000 elements (500 groups).
  for (const char* selector : {"* * * * * * * * * *", "div p span b i u a div p span", "div span"})
    for (int rules : {100, 400})
      std::printf("browser whole, %d rules \"%s\" over 2000 elements: %lld ms\n", rules, selector,
                  static_cast<long long>(BrowserWhole(WideSelectorPage(selector, rules, 2000))));
  for (int rules : {10, 100, 400})
    std::printf("browser whole, %d selector rules over 200 groups: %lld ms\n", rules,
                static_cast<long long>(BrowserWhole(SelectorPage(rules, 200))));
  for (qsizetype size : {16384, 65536, 262144})
    std::printf("browser whole, %lld bytes of binary: %lld ms\n", static_cast<long long>(size),
                static_cast<long long>(BrowserWhole(Binary(size))));

  {
    // The Xml tab's own operations on a deep document: loading, selecting the root and opening the
    // whole tree. The timer restarts before each, so each figure is timed separately.
    constexpr int Depth = 30000;
    const QByteArray xml = DeepXml(Depth);
    QElapsedTimer timer;
    timer.start();
    TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {xml});
    TXmlDBViewForm viewer;
    viewer.LoadField(&link);
    PaintFirstScreen(viewer);
    const qint64 load = timer.elapsed();
    timer.restart();
    TXmlForm* form = viewer.XmlEdit()->Editor();
    form->SelectNode(form->Document().document_element());
    PaintFirstScreen(viewer);
    const qint64 select = timer.elapsed();
    // The source pane's text is read after the root is selected, and SourceCut reports whether the
    // text shown there was cut.
    const QString source = viewer.findChild<QPlainTextEdit*>(QStringLiteral("mmXMLSource"))->toPlainText();
    timer.restart();
    auto* tree = viewer.findChild<QTreeView*>(QStringLiteral("stXmlTree"));
    // In a QTreeView, the * key expands every item below the current one. The event is sent
    // straight to the tree, so no focus is needed.
    QKeyEvent star(QEvent::KeyPress, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
    QApplication::sendEvent(tree, &star);
    PaintFirstScreen(viewer);
    const qint64 openAll = timer.elapsed();
    int levels = 1;
    const QAbstractItemModel* model = tree->model();
    // Levels are counted by following the first child down while it has children. For a chain of
    // three elements, the loop runs twice and levels ends at 3.
    for (QModelIndex item = model->index(0, 0); model->rowCount(item) > 0; item = model->index(0, 0, item)) ++levels;
    std::printf(
        "Xml tab, %d nested elements (%lld bytes): first screen %lld ms, root selected and painted %lld ms, "
        "source %lld characters%s, the tree opened all the way (\"*\", %d levels) %lld ms\n",
        Depth, static_cast<long long>(xml.size()), static_cast<long long>(load), static_cast<long long>(select),
        static_cast<long long>(source.size()), form->SourceCut() ? " (cut)" : "", levels,
        static_cast<long long>(openAll));
  }
  return 0;
}
