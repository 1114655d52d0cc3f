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

#include "HostileValues.h"
#include "ViewerTestFiles.h"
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
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfView>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>

#include <Qsci/qsciscintilla.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr qint64 MaxGapMs = 100;
constexpr long MaxGrowthKib = 384 * 1024;

using namespace hostile;

// Shown: the viewer shows the value (Shows); Either: that, or the message
// that the value takes too long.
enum class TEnd { Shown, Either };

struct THostileCase {
  const char* Name;
  TFieldType Type;
  QByteArray (*Value)();
  const char* OpensOn;  // the tab the content picks
  const char* Tab;      // the tab the user then clicks; "" to stay
  TEnd End;
  const char* Ends;  // how the value shows, for the report line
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

bool ShowsMessage(TDBViewForm* viewer) {
  const auto* panel = viewer ? viewer->findChild<TLoadingPanel*>() : nullptr;
  return panel && panel->ShowsTooLong() && panel->isVisible() && panel->text() == TLoadingPanel::TooLongText();
}

bool HtmlAsSource(TDBViewForm* viewer) {
  auto* html = As<THtmlDBViewForm>(viewer);
  return html && !html->SourceReason().isEmpty() && html->Browser()->toPlainText().size() > 100;
}

const THostileCase Cases[] = {
    {"50 nested tables",
     TFieldType::ftBlob,
     [] { return NestedTables(50); },
     "Html",
     "",
     TEnd::Shown,
     "as source text with a note",
     HtmlAsSource,
     {}},
    {"2,000 universal descendant rules over 8,000 elements",
     TFieldType::ftBlob,
     SelectorPage,
     "Html",
     "",
     TEnd::Shown,
     "as source text with a note",
     HtmlAsSource,
     {}},
    {"tables nested as deep as the Html tab lays out",
     TFieldType::ftBlob,
     [] { return NestedTables(THtmlDBViewForm::MaxTableNesting); },
     "Html",
     "",
     TEnd::Shown,
     "laid out",
     [](TDBViewForm* viewer) {
       auto* html = As<THtmlDBViewForm>(viewer);
       return html && html->SourceReason().isEmpty() &&
              html->Browser()->toPlainText().contains(
                  QStringLiteral("cell %1").arg(THtmlDBViewForm::MaxTableNesting - 1));
     },
     {}},
    {"style rules at the budget, laid out",
     TFieldType::ftBlob,
     SelectorPageAtTheBudget,
     "Html",
     "",
     TEnd::Shown,
     "laid out",
     [](TDBViewForm* viewer) {
       auto* html = As<THtmlDBViewForm>(viewer);
       return html && html->SourceReason().isEmpty();
     },
     {}},
    {"2 MB page of paragraphs, laid out",
     TFieldType::ftBlob,
     [] { return LargePage(2 * 1024 * 1024); },
     "Html",
     "",
     TEnd::Shown,
     "laid out",
     [](TDBViewForm* viewer) {
       auto* html = As<THtmlDBViewForm>(viewer);
       return html && html->SourceReason().isEmpty() && html->Browser()->document()->blockCount() > 10000;
     },
     {}},
    {"16 MB page, past the size the Html tab lays out",
     TFieldType::ftBlob,
     [] { return hostile::LargePage(16 * 1024 * 1024); },
     "Html",
     "",
     TEnd::Shown,
     "as source text with a note",
     HtmlAsSource,
     {}},
    {"64 KB of a mutated JPEG on Html",
     TFieldType::ftBlob,
     MutatedJpeg,
     "Hex",
     "Html",
     TEnd::Shown,
     "as source text with a note",
     HtmlAsSource,
     {}},
    {"PDF whose page tree names itself",
     TFieldType::ftBlob,
     SelfReferencingPageTree,
     "PDF",
     "",
     TEnd::Either,
     "the note that the PDF library cannot read it",
     // The library here reads it as broken (the tab then says so and keeps
     // it from the window's library); one that loops on it ends in the message.
     [](TDBViewForm* viewer) {
       auto* pdf = As<TPdfDBViewForm>(viewer);
       return pdf && pdf->Document()->pageCount() == 0 && pdf->LoadingPanel()->isVisible() &&
              pdf->LoadingPanel()->text() == TPdfDBViewForm::CannotShowText();
     },
     {}},
    {"PDF page of 14,400 points",
     TFieldType::ftBlob,
     [] { return viewertest::PdfWithPages({QSizeF(14400, 14400)}); },
     "PDF",
     "",
     TEnd::Shown,
     "its page under the pixel ceiling",
     [](TDBViewForm* viewer) {
       auto* pdf = As<TPdfDBViewForm>(viewer);
       if (!pdf || pdf->Document()->pageCount() != 1) return false;
       const QScreen* screen = QGuiApplication::primaryScreen();
       const QSizeF pixels =
           pdf->Document()->pagePointSize(0) *
           (pdf->View()->zoomFactor() * screen->logicalDotsPerInch() / 72 * pdf->View()->devicePixelRatioF());
       return pixels.width() * pixels.height() <= TPdfDBViewForm::MaxPagePixels;
     },
     {}},
    {"RTF of 100,000 groups in one paragraph",
     TFieldType::ftMemo,
     [] { return RtfGroups(100000); },
     "Rich",
     "",
     TEnd::Shown,
     "in pieces",
     [](TDBViewForm* viewer) {
       auto* rich = As<TSimpleRichDBViewForm>(viewer);
       return rich && rich->Editor()->document()->characterCount() > 100000;
     },
     {}},
    {"XML of 30,000 nested elements, root selected", TFieldType::ftBlob, [] { return DeepXml(30000); }, "Xml", "",
     TEnd::Shown, "its source cut",
     [](TDBViewForm* viewer) {
       auto* xml = As<TXmlDBViewForm>(viewer);
       auto* source = viewer->findChild<QPlainTextEdit*>(QStringLiteral("mmXMLSource"));
       return xml && source && xml->XmlEdit()->Editor()->SourceCut() && source->toPlainText().endsWith(u'…');
     },
     [](TDBViewForm* viewer) {
       auto* tree = viewer->findChild<QTreeView*>(QStringLiteral("stXmlTree"));
       ASSERT_NE(tree, nullptr);
       ASSERT_GT(tree->model()->rowCount(), 0);
       const QRect row = tree->visualRect(tree->model()->index(0, 0));
       QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
     }},
    {"16 MB of XML in 300,000 elements",
     TFieldType::ftBlob,
     [] { return WideXml(16 * 1024 * 1024); },
     "Xml",
     "",
     TEnd::Shown,
     "as a tree",
     [](TDBViewForm* viewer) {
       auto* xml = As<TXmlDBViewForm>(viewer);
       auto* tree = viewer->findChild<QTreeView*>(QStringLiteral("stXmlTree"));
       return xml && tree && tree->model()->rowCount() > 0;
     },
     {}},
    {"400 KB of one line on Rich",
     TFieldType::ftMemo,
     [] { return OneLine(400 * 1024); },
     "Text",
     "Rich",
     TEnd::Shown,
     "in pieces",
     [](TDBViewForm* viewer) {
       auto* rich = As<TSimpleRichDBViewForm>(viewer);
       return rich && rich->ShowsLongLinesInPieces();
     },
     {}},
    {"16 MB of one line on Text",
     TFieldType::ftBlob,
     [] { return OneLine(16 * 1024 * 1024); },
     "Text",
     "",
     TEnd::Shown,
     "in pieces",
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
        finished = guitest::WaitFor([&] { return !StillLoading(viewer); }, 20000);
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
    case TEnd::Either: EXPECT_TRUE(shown || message) << "neither the value nor the message"; break;
  }
  EXPECT_GT(probe.Ticks(), 5);
  EXPECT_LT(probe.MaxCpuMs(), MaxGapMs) << "the window's thread stayed away from its event loop that long";
  EXPECT_LT(growth, MaxGrowthKib) << "memory grew by " << growth / 1024 << " MiB";
  std::printf(
      "[ hostile  ] %s (%lld bytes) on %s, %s; largest gap %lld ms of the thread's time (%lld ms wall), "
      "memory +%ld MiB%s\n",
      c.Name, static_cast<long long>(value.size()), qPrintable(shownOn),
      message ? "the message"
      : shown ? c.Ends
              : "neither",
      static_cast<long long>(probe.MaxCpuMs()), static_cast<long long>(probe.MaxWallMs()), growth / 1024,
      peakKnown ? " (peak)" : "");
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
