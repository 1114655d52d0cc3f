// Small hostile values through the field edit window as a user meets them:
// the window shows a harmless row, the user steps to the row holding the
// value, the content picks the tab (or the user clicks the tab the case
// names), and the viewer ends either showing the value or saying that it
// takes too long. Throughout, the window's thread keeps coming back to its
// event loop, and the process's memory stays under a ceiling.
//
// How "the window stays alive" is measured: a timer every 10 ms notes the
// processor time the window's thread used between two of its ticks; the
// largest such gap must stay under 100 ms. Processor time of that one thread
// and not wall time, because the test machine is shared: another process
// taking the core stretches the wall time between ticks without the window
// doing anything, while the thread's own time between ticks is exactly what
// it spent away from its event loop. Work on other threads and in the PDF
// check program is, correctly, not counted. The wall-time gap is printed
// beside it.
//
// Memory: the peak resident size (VmHWM, started afresh for each case) less
// the resident size before the step, under 384 MiB. The cases that freeze a
// window or blow its memory do so at gigabytes.
#include "../workspace/GuiTestSupport.h"

#include "ViewerTestFiles.h"
#include "base/URttiUtil.h"
#include "db/UFieldDataLink.h"
#include "viewers/Cellvue.h"
#include "viewers/UDBViewFormSelector.h"
#include "viewers/UHtmlDBViewForm.h"
#include "viewers/ULoadingPanel.h"
#include "viewers/UMemoDBViewForm.h"
#include "viewers/UPdfDBViewForm.h"
#include "viewers/USimpleRichDBViewForm.h"
#include "viewers/UXmlDBViewForm.h"
#include "viewers/XmlEdit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <Qsci/qsciscintilla.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr qint64 MaxGapMs = 100;
constexpr long MaxGrowthKib = 384 * 1024;

qint64 ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(key));
  return -1;
}

// Starts the peak resident size again from the present size; false where
// the system does not let a process do that.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// The timer that proves the window's thread turns its event loop.
class TGapProbe : public QObject {
public:
  TGapProbe() {
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
  }
  void Start() {
    FLastCpu = ThreadCpuUs();
    FWall.start();
    FLastWall = 0;
    FMaxCpuUs = FMaxWallMs = 0;
    FTicks = 0;
    FTimer.start();
  }
  void Stop() {
    Tick();
    FTimer.stop();
  }
  qint64 MaxCpuMs() const { return FMaxCpuUs / 1000; }
  qint64 MaxWallMs() const { return FMaxWallMs; }
  int Ticks() const { return FTicks; }

private:
  void Tick() {
    const qint64 cpu = ThreadCpuUs();
    const qint64 wall = FWall.elapsed();
    FMaxCpuUs = std::max(FMaxCpuUs, cpu - FLastCpu);
    FMaxWallMs = std::max(FMaxWallMs, wall - FLastWall);
    FLastCpu = cpu;
    FLastWall = wall;
    ++FTicks;
  }
  QTimer FTimer;
  QElapsedTimer FWall;
  qint64 FLastCpu = 0;
  qint64 FLastWall = 0;
  qint64 FMaxCpuUs = 0;
  qint64 FMaxWallMs = 0;
  int FTicks = 0;
};

QByteArray NestedTables(int depth) {
  QByteArray page = "<html><body>";
  for (int i = 0; i < depth; ++i) page += "<table border=1><tr><td>cell " + QByteArray::number(i);
  for (int i = 0; i < depth; ++i) page += "</td></tr></table>";
  return page + "</body></html>";
}

// Universal descendant rules, each matched against every element and its
// ancestors.
QByteArray SelectorPage() {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < 2000; ++i) page += "* * * * * * * * * * { margin-left: " + QByteArray::number(i % 7) + "px }\n";
  page += "</style></head><body>";
  for (int i = 0; i < 2000; ++i) page += "<div><p><span>x</span> <b>y</b></p></div>";
  return page + "</body></html>";
}

// Rules of universal descendant selectors over elements: selector parts
// times elements at the Html tab's budget, laid out whole.
QByteArray SelectorPageAtTheBudget() {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < 400; ++i) page += "* * * * * * * * * * { margin-left: " + QByteArray::number(i % 7) + "px }\n";
  page += "</style></head><body>";
  for (int i = 0; i < 1000; ++i) page += "<div><p><span>x</span> <b>y</b></p></div>";
  return page + "</body></html>";
}

// Paragraphs of words up to the size the Html tab still lays out.
QByteArray LargePage() {
  QByteArray page = "<html><body>";
  for (int i = 0; page.size() < 2 * 1024 * 1024 - 200; ++i)
    page += "<p>Paragraph " + QByteArray::number(i) + " of <b>words</b> that go on and on for a while.</p>\n";
  return page + "</body></html>";
}

// Many elements side by side, each with an attribute and text.
QByteArray WideXml(qsizetype size) {
  QByteArray xml = "<?xml version=\"1.0\"?>\n<rows>\n";
  for (int i = 0; xml.size() < size; ++i)
    xml += "  <row id=\"" + QByteArray::number(i) + "\"><name>item " + QByteArray::number(i) + "</name></row>\n";
  return xml + "</rows>\n";
}

// A JPEG's first bytes, then noise: no picture, no text.
QByteArray MutatedJpeg() {
  QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  quint32 x = 29;
  while (bytes.size() < 64 * 1024) {
    x = x * 1103515245u + 12345u;
    bytes += char((x >> 16) & 0xFF);
  }
  return bytes;
}

// A page tree whose only kid is the tree itself, counting a million pages.
QByteArray SelfReferencingPageTree() {
  return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[2 0 R 2 0 R 2 0 R 2 0 R]/Count 1000000>>endobj\n"
         "trailer<</Root 1 0 R/Size 3>>\n%%EOF\n";
}

QByteArray RtfGroups(int count) {
  QByteArray rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < count; ++i) rtf += (i % 2 == 0) ? "{\\b x}" : "{x}";
  return rtf + "}";
}

QByteArray DeepXml(int depth) {
  QByteArray xml;
  for (int i = 0; i < depth; ++i) xml += "<d>";
  xml += "x";
  for (int i = 0; i < depth; ++i) xml += "</d>";
  return xml;
}

// Words without a line break: a value of one long line.
QByteArray OneLine(qsizetype size) {
  QByteArray line;
  line.reserve(size);
  for (int i = 0; line.size() < size; ++i) line += "word" + QByteArray::number(i % 997) + ' ';
  line.truncate(size);
  return line;
}

enum class TEnd { Shown, Message, Either };

struct THostileCase {
  const char* Name;
  TFieldType Type;
  QByteArray (*Value)();
  const char* OpensOn;  // the tab the content picks
  const char* Tab;      // the tab the user then clicks; "" to stay
  TEnd End;
  // What the viewer shows at the end when it does not show the message:
  // the value, or a note of its own; checked for Shown and Either.
  std::function<bool(TDBViewForm*)> Shows;
  // What the user does next on the shown value (may be empty).
  std::function<void(TDBViewForm*)> Then;
};

template <typename T>
T* As(TDBViewForm* viewer) {
  return qobject_cast<T*>(viewer);
}

bool Loading(TDBViewForm* viewer) {
  const auto* panel = viewer ? viewer->findChild<TLoadingPanel*>() : nullptr;
  return panel && panel->Loading();
}

bool ShowsMessage(TDBViewForm* viewer) {
  const auto* panel = viewer ? viewer->findChild<TLoadingPanel*>() : nullptr;
  return panel && panel->ShowsTooLong() && panel->isVisible() && panel->text() == TLoadingPanel::TooLongText();
}

bool HtmlAsSource(TDBViewForm* viewer) {
  auto* html = As<THtmlDBViewForm>(viewer);
  return html && !html->SourceReason().isEmpty() && html->Browser()->toPlainText().size() > 100;
}

const THostileCase Cases[] = {
    {"50 nested tables", TFieldType::ftBlob, [] { return NestedTables(50); }, "Html", "", TEnd::Shown, HtmlAsSource,
     {}},
    {"2,000 universal descendant rules over 8,000 elements", TFieldType::ftBlob, SelectorPage, "Html", "",
     TEnd::Shown, HtmlAsSource, {}},
    {"tables nested as deep as the Html tab lays out", TFieldType::ftBlob,
     [] { return NestedTables(THtmlDBViewForm::MaxTableNesting); }, "Html", "",
     TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* html = As<THtmlDBViewForm>(viewer);
       return html && html->SourceReason().isEmpty() &&
              html->Browser()->toPlainText().contains(QStringLiteral("cell %1").arg(THtmlDBViewForm::MaxTableNesting - 1));
     },
     {}},
    {"style rules at the budget, laid out", TFieldType::ftBlob, SelectorPageAtTheBudget, "Html", "", TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* html = As<THtmlDBViewForm>(viewer);
       return html && html->SourceReason().isEmpty();
     },
     {}},
    {"2 MB page of paragraphs, laid out", TFieldType::ftBlob, LargePage, "Html", "", TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* html = As<THtmlDBViewForm>(viewer);
       return html && html->SourceReason().isEmpty() && html->Browser()->document()->blockCount() > 10000;
     },
     {}},
    {"64 KB of a mutated JPEG on Html", TFieldType::ftBlob, MutatedJpeg, "Hex", "Html", TEnd::Shown, HtmlAsSource,
     {}},
    {"PDF whose page tree names itself", TFieldType::ftBlob, SelfReferencingPageTree, "PDF", "", TEnd::Either,
     // The library here reads it as broken (the tab then says so and keeps
     // it from the window's library); one that loops on it ends in the message.
     [](TDBViewForm* viewer) {
       auto* pdf = As<TPdfDBViewForm>(viewer);
       return pdf && pdf->Document()->pageCount() == 0 && pdf->LoadingPanel()->isVisible() &&
              pdf->LoadingPanel()->text() == TPdfDBViewForm::CannotShowText();
     },
     {}},
    {"PDF page of 14,400 points", TFieldType::ftBlob,
     [] { return viewertest::PdfWithPages({QSizeF(14400, 14400)}); }, "PDF", "", TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* pdf = As<TPdfDBViewForm>(viewer);
       return pdf && pdf->Document()->pageCount() == 1;
     },
     {}},
    {"RTF of 100,000 groups in one paragraph", TFieldType::ftMemo, [] { return RtfGroups(100000); }, "Rich", "",
     TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* rich = As<TSimpleRichDBViewForm>(viewer);
       return rich && rich->Editor()->document()->characterCount() > 100000;
     },
     {}},
    {"XML of 30,000 nested elements, root selected", TFieldType::ftBlob, [] { return DeepXml(30000); }, "Xml", "",
     TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* xml = As<TXmlDBViewForm>(viewer);
       auto* source = viewer->findChild<QPlainTextEdit*>(QStringLiteral("mmXMLSource"));
       return xml && source && xml->XmlEdit()->Editor()->SourceCut() && source->toPlainText().endsWith(u'…');
     },
     [](TDBViewForm* viewer) {
       auto* tree = viewer->findChild<QTreeWidget*>(QStringLiteral("stXmlTree"));
       ASSERT_NE(tree, nullptr);
       ASSERT_GT(tree->topLevelItemCount(), 0);
       const QRect row = tree->visualItemRect(tree->topLevelItem(0));
       QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
     }},
    {"16 MB of XML in 300,000 elements", TFieldType::ftBlob, [] { return WideXml(16 * 1024 * 1024); }, "Xml", "",
     TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* xml = As<TXmlDBViewForm>(viewer);
       auto* tree = viewer->findChild<QTreeWidget*>(QStringLiteral("stXmlTree"));
       return xml && tree && tree->topLevelItemCount() > 0;
     },
     {}},
    {"400 KB of one line on Rich", TFieldType::ftMemo, [] { return OneLine(400 * 1024); }, "Text", "Rich",
     TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* rich = As<TSimpleRichDBViewForm>(viewer);
       return rich && rich->ShowsLongLinesInPieces();
     },
     {}},
    {"16 MB of one line on Text", TFieldType::ftBlob, [] { return OneLine(16 * 1024 * 1024); }, "Text", "",
     TEnd::Shown,
     [](TDBViewForm* viewer) {
       auto* memo = As<TMemoDBViewForm>(viewer);
       return memo && memo->ShowsLongLinesInPieces() &&
              memo->Editor()->SendScintilla(QsciScintilla::SCI_GETLENGTH) > 16 * 1024 * 1024;
     },
     {}},
};

QString TabText(const QTabWidget* pages, int index) { return pages->tabText(index).remove(QLatin1Char('&')); }

void PrintTo(const THostileCase& c, std::ostream* out) { *out << c.Name; }

class HostileValues : public testing::TestWithParam<THostileCase> {};

TEST_P(HostileValues, TheWindowKeepsTurningAndTheViewerEndsShowingTheValueOrTheMessage) {
  guitest::App();
  for (const char* name : {"UMemoDBViewForm.TMemoDBViewForm", "USimpleRichDBViewForm.TSimpleRichDBViewForm",
                           "UXmlDBViewForm.TXmlDBViewForm", "UHtmlDBViewForm.THtmlDBViewForm",
                           "UPdfDBViewForm.TPdfDBViewForm"})
    if (!TRttiUtil::IsRegistered(QString::fromLatin1(name))) GTEST_SKIP() << name << " is not in this build";
  const THostileCase& c = GetParam();
  struct TRestoreCheck {
    QString Program = TPdfDBViewForm::CheckProgram();
    ~TRestoreCheck() { TPdfDBViewForm::SetCheckProgram(Program); }
  } restore;
  TPdfDBViewForm::SetCheckProgram(QStringLiteral(CORVALEN_PDF_CHECK));

  QWidget owner;
  TCellvue editor(&owner);
  const QByteArray value = c.Value();
  TMemoryFieldDataLink link(QStringLiteral("Doc"), c.Type, {QByteArray("a harmless first row"), value});
  editor.SetDataLink(&link);
  TGapProbe probe;
  bool opened = false;
  bool finished = false;
  TDBViewForm* viewer = nullptr;
  long before = 0;
  bool peakKnown = false;
  QString openedOn;
  QString shownOn;
  bool message = false;
  bool shown = false;
  guitest::OnModal(
      [&](QWidget* dialog) {
        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pgcData"));
        auto* next = dialog->findChild<QAction*>(QStringLiteral("actNext"));
        if (!pages || !next) {
          ADD_FAILURE() << "no tabs or no Next in the field edit window";
          dialog->close();
          return;
        }
        dialog->resize(820, 520);
        QTest::qWait(50);
        peakKnown = ResetPeak();
        before = StatusKib("VmRSS:");
        probe.Start();
        next->trigger();
        openedOn = TabText(pages, pages->currentIndex());
        if (*c.Tab) {
          int tab = -1;
          for (int i = 0; i < pages->count(); ++i)
            if (TabText(pages, i) == QLatin1String(c.Tab)) tab = i;
          if (tab >= 0) QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(tab).center());
        }
        viewer = editor.Selector()->GetActiveViewer();
        finished = guitest::WaitFor([&] { return !Loading(viewer); }, 20000);
        // The first screen painted, and the work a view does after it (the
        // layout's later steps, the PDF page rendered) given time to run.
        dialog->grab();
        QTest::qWait(300);
        if (finished && c.Then) {
          c.Then(viewer);
          dialog->grab();
          QTest::qWait(300);
        }
        probe.Stop();
        // Read before the window closes: closing clears the viewer.
        message = ShowsMessage(viewer);
        shown = !message && c.Shows(viewer);
        shownOn = TabText(pages, pages->currentIndex());
        dialog->close();
      },
      60000, &opened);
  EXPECT_TRUE(editor.EditField());
  ASSERT_TRUE(opened);
  const long growth = (peakKnown ? StatusKib("VmHWM:") : StatusKib("VmRSS:")) - before;

  EXPECT_EQ(openedOn, QLatin1String(c.OpensOn)) << "the tab the content picked";
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(finished) << "still loading";
  switch (c.End) {
    case TEnd::Shown: EXPECT_TRUE(shown) << "the viewer does not show the value"; break;
    case TEnd::Message: EXPECT_TRUE(message) << "no message"; break;
    case TEnd::Either: EXPECT_TRUE(shown || message) << "neither the value nor the message"; break;
  }
  EXPECT_GT(probe.Ticks(), 5);
  EXPECT_LT(probe.MaxCpuMs(), MaxGapMs) << "the window's thread stayed away from its event loop that long";
  EXPECT_LT(growth, MaxGrowthKib) << "memory grew by " << growth / 1024 << " MiB";
  std::printf("[ hostile  ] %s (%lld bytes) on %s: %s; largest gap %lld ms of the thread's time (%lld ms wall), "
              "memory +%ld MiB%s\n",
              c.Name, static_cast<long long>(value.size()), qPrintable(shownOn),
              message ? "the message" : shown ? "shown" : "neither", static_cast<long long>(probe.MaxCpuMs()),
              static_cast<long long>(probe.MaxWallMs()), growth / 1024, peakKnown ? " (peak)" : "");
  editor.SetDataLink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileValues, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<THostileCase>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
