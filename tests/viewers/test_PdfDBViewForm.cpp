// The PDF tab shows a document straight from the field: a PDF value shows
// its pages, anything else shows nothing, and no copy of the untrusted
// document is ever written to disk.
#include "../workspace/GuiTestSupport.h"

#include "ProcessState.h"
#include "ViewerTestFiles.h"
#include "db/UFieldDataLink.h"
#include "viewers/ULoadingPanel.h"
#include "viewers/UPdfDBViewForm.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QFileDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

QByteArray OnePagePdf() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A6));
  QPainter painter(&writer);
  painter.fillRect(QRect(100, 100, 800, 400), Qt::darkBlue);
  painter.end();
  return bytes;
}

QByteArray NumberedPagesPdf(int count) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A6));
  QPainter painter(&writer);
  for (int page = 0; page < count; ++page) {
    if (page > 0) writer.newPage();
    painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, QString::number(page + 1));
  }
  painter.end();
  return bytes;
}

class PdfViewer : public testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    ASSERT_TRUE(Root.isValid());
    // Where a temporary copy would go: the application data and temp folders.
    State.SetEnv("XDG_DATA_HOME", Root.filePath("data").toUtf8());
    State.SetEnv("TMPDIR", Root.filePath("tmp").toUtf8());
    ASSERT_TRUE(QDir().mkpath(Root.filePath("data")) && QDir().mkpath(Root.filePath("tmp")));
    Viewer = std::make_unique<TPdfDBViewForm>();
    Viewer->resize(500, 400);
    Viewer->show();
  }
  void TearDown() override { State.Restore(); }

  QStringList FilesWritten() const {
    QStringList files;
    for (const char* folder : {"data", "tmp"}) {
      QDirIterator it(Root.filePath(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) files << it.next();
    }
    return files;
  }
  int Pages() const { return Viewer->Document()->pageCount(); }
  template <typename T>
  T* Child(const char* name) const {
    T* child = Viewer->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  void Click(const char* button) const { QTest::mouseClick(Child<QToolButton>(button), Qt::LeftButton); }
  int ScrollPosition() const { return Viewer->View()->verticalScrollBar()->value(); }
  // The size the view lays a page out at, in logical pixels, and the
  // device pixels of the image it renders for it: its zoom times the page's
  // size in points at the screen's resolution.
  QSizeF LaidOut(int page) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return Viewer->Document()->pagePointSize(page) * (Viewer->View()->zoomFactor() * screen->logicalDotsPerInch() / 72);
  }
  qreal LargestPagePixels() const {
    const qreal ratio = Viewer->View()->devicePixelRatioF();
    qreal largest = 0;
    for (int page = 0; page < Pages(); ++page) {
      const QSizeF size = LaidOut(page) * ratio;
      largest = std::max(largest, size.width() * size.height());
    }
    return largest;
  }
  // The width a page filling the view's width takes: the viewport less the
  // document's margins and, shown or not, the vertical scroll bar.
  int FitWidth() const {
    const QPdfView* view = Viewer->View();
    const QMargins margins = view->documentMargins();
    return view->contentsRect().width() - view->verticalScrollBar()->sizeHint().width() - margins.left() -
           margins.right();
  }
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString fileName = Root.filePath(name);
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return fileName;
  }

  QTemporaryDir Root;
  ProcessState State;
  std::unique_ptr<TPdfDBViewForm> Viewer;
};

struct TPdfCase {
  const char* Name;
  TFieldType Type;
  QByteArray (*Value)();  // made when the test runs: painting needs the application
  int Pages;
};

class PdfViewerCases : public PdfViewer, public testing::WithParamInterface<TPdfCase> {};

// Each case is loaded after a PDF was shown, as when the edit window steps
// from row to row.
TEST_P(PdfViewerCases, ShowsOnlyPdfValuesFromMemory) {
  const QByteArray pdf = OnePagePdf();
  ASSERT_TRUE(pdf.startsWith("%PDF"));
  TMemoryFieldDataLink previous(QStringLiteral("Doc"), TFieldType::ftBlob, {pdf});
  Viewer->LoadField(&previous);
  QCoreApplication::processEvents();
  EXPECT_EQ(Pages(), 1);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), GetParam().Type, {GetParam().Value()});
  Viewer->LoadField(&link);
  QCoreApplication::processEvents();
  EXPECT_EQ(Pages(), GetParam().Pages);
  EXPECT_EQ(FilesWritten(), QStringList());
  Viewer->ClearView();
  EXPECT_EQ(Pages(), 0);
  EXPECT_NE(Viewer->Document()->status(), QPdfDocument::Status::Ready);
  EXPECT_FALSE(link.Modified());
}

const TPdfCase PdfCases[] = {
    {"BlobPdf", TFieldType::ftBlob, [] { return OnePagePdf(); }, 1},
    {"MemoPdf", TFieldType::ftMemo, [] { return OnePagePdf(); }, 1},
    // Without a cross-reference table, as hand-made files often are.
    {"MinimalPdf", TFieldType::ftBlob,
     [] {
       return QByteArray(
           "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n");
     },
     1},
    {"Null", TFieldType::ftBlob, [] { return QByteArray(); }, 0},
    {"Empty", TFieldType::ftBlob, [] { return QByteArray(""); }, 0},
    {"ShortHeader", TFieldType::ftBlob, [] { return QByteArray("%PD"); }, 0},
    {"LowerCaseHeader", TFieldType::ftBlob, [] { return OnePagePdf().replace(0, 4, "%pdf"); }, 0},
    {"HeaderNotAtTheStart", TFieldType::ftBlob, [] { return " " + OnePagePdf(); }, 0},
    {"Png", TFieldType::ftBlob, [] { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); }, 0},
    {"DamagedPdf", TFieldType::ftBlob, [] { return QByteArray("%PDF-1.4\n1 0 obj garbage\n"); }, 0},
    {"WideText", TFieldType::ftWideMemo, [] { return QByteArray("%\0P\0D\0F\0-\0", 10); }, 0},
};

INSTANTIATE_TEST_SUITE_P(Values, PdfViewerCases, testing::ValuesIn(PdfCases),
                         [](const testing::TestParamInfo<TPdfCase>& info) { return std::string(info.param.Name); });

TEST_F(PdfViewer, LoadingAFileStoresItAndShowsIt) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("plain")});
  Viewer->LoadField(&link);
  EXPECT_EQ(Pages(), 0);
  const QByteArray pdf = OnePagePdf();
  const QString fileName = WriteFile(QStringLiteral("in.pdf"), pdf);
  QStringList filters;
  guitest::OnModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) return;
    filters = dialog->nameFilters();
    dialog->selectFile(fileName);
    static_cast<QDialog*>(dialog)->accept();
  });
  Viewer->LoadFieldFromFile();
  EXPECT_EQ(filters, QStringList({"Pdf file (*.pdf)", "All (*.*)"}));
  EXPECT_TRUE(link.Editing());
  EXPECT_EQ(link.Bytes(), pdf);
  EXPECT_EQ(Pages(), 1);
}

TEST_F(PdfViewer, ToolbarZoomsFitsAndTurnsPages) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {NumberedPagesPdf(3), OnePagePdf()});
  Viewer->LoadField(&link);
  QCoreApplication::processEvents();
  ASSERT_EQ(Pages(), 3);
  auto* page = Child<QSpinBox>("spnPage");
  auto* view = Viewer->View();
  EXPECT_EQ(page->text(), QStringLiteral("Page 1 of 3"));
  EXPECT_FALSE(Child<QToolButton>("btnPageUp")->isEnabled());

  // Paging moves the view, not only the number.
  const int top = ScrollPosition();
  Click("btnPageDown");
  EXPECT_EQ(Viewer->CurrentPage(), 1);
  EXPECT_EQ(page->text(), QStringLiteral("Page 2 of 3"));
  const int second = ScrollPosition();
  EXPECT_GT(second, top);
  Click("btnPageDown");
  EXPECT_EQ(page->text(), QStringLiteral("Page 3 of 3"));
  EXPECT_GT(ScrollPosition(), second);
  EXPECT_FALSE(Child<QToolButton>("btnPageDown")->isEnabled());
  Click("btnPageUp");
  EXPECT_EQ(Viewer->CurrentPage(), 1);
  EXPECT_EQ(ScrollPosition(), second);
  // A page number typed into the box.
  page->setFocus();
  page->selectAll();
  QTest::keyClicks(page, QStringLiteral("1"));
  QTest::keyClick(page, Qt::Key_Return);
  EXPECT_EQ(Viewer->CurrentPage(), 0);
  EXPECT_LT(ScrollPosition(), second);
  EXPECT_EQ(page->text(), QStringLiteral("Page 1 of 3"));
  // Scrolling to the end: the box follows.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  EXPECT_EQ(page->text(), QStringLiteral("Page 3 of 3"));
  Click("btnPageUp");
  EXPECT_EQ(page->text(), QStringLiteral("Page 2 of 3"));

  const qreal start = view->zoomFactor();
  Click("btnZoomIn");
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::Custom);
  EXPECT_DOUBLE_EQ(view->zoomFactor(), start * 1.25);
  Click("btnZoomOut");
  Click("btnZoomOut");
  EXPECT_DOUBLE_EQ(view->zoomFactor(), start / 1.25);
  // The fits fill the view's width, or its height for a page taller than
  // the view; zooming goes on from the scale the fit shows.
  Click("btnFitWidth");
  EXPECT_NEAR(LaidOut(0).width(), FitWidth(), 1);
  EXPECT_GT(LaidOut(0).height(), view->viewport()->height());
  Click("btnFitPage");
  const qreal fit = view->zoomFactor();
  EXPECT_NEAR(LaidOut(0).height(),
              view->viewport()->height() - view->documentMargins().top() - view->documentMargins().bottom(), 1);
  Click("btnZoomIn");
  EXPECT_DOUBLE_EQ(view->zoomFactor(), fit * 1.25);
  for (int i = 0; i < 30; ++i) Click("btnZoomOut");
  EXPECT_GT(view->zoomFactor(), 0.0);

  // The next row starts on its first page; a row without a document has
  // nothing to page or zoom.
  Click("btnPageDown");
  link.MoveTo(2);
  Viewer->LoadField(&link);
  QCoreApplication::processEvents();
  EXPECT_EQ(page->text(), QStringLiteral("Page 1 of 1"));
  EXPECT_EQ(Viewer->CurrentPage(), 0);
  Viewer->ClearView();
  EXPECT_FALSE(page->isEnabled());
  for (const char* name : {"btnZoomIn", "btnZoomOut", "btnFitWidth", "btnFitPage", "btnPageUp", "btnPageDown"})
    EXPECT_FALSE(Child<QToolButton>(name)->isEnabled()) << name;
}

// A page's size is the document's to say, up to 14,400 points a side; the
// view renders each page whole as one image, so its zoom must keep that
// image within the ceiling whatever the document and the button.
struct TPageSizeCase {
  const char* Name;
  QList<QSizeF> Pages;
};

class PdfViewerPageSizes : public PdfViewer, public testing::WithParamInterface<TPageSizeCase> {};

TEST_P(PdfViewerPageSizes, RenderedPagesStayUnderTheCeiling) {
  const QByteArray pdf = viewertest::PdfWithPages(GetParam().Pages);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {pdf});
  Viewer->LoadField(&link);
  ASSERT_EQ(Pages(), GetParam().Pages.size());
  EXPECT_EQ(Viewer->Document()->pagePointSize(Pages() - 1), GetParam().Pages.last());
  EXPECT_LE(LargestPagePixels(), TPdfDBViewForm::MaxPagePixels) << "loaded";
  EXPECT_GT(LargestPagePixels(), 0);
  // Paging as well, since a jump to a page carries a zoom.
  for (const char* button : {"btnZoomIn", "btnZoomIn", "btnPageDown", "btnFitWidth", "btnZoomIn", "btnFitPage",
                             "btnZoomIn", "btnZoomOut", "btnPageUp", "btnFitWidth"}) {
    if (!Child<QToolButton>(button)->isEnabled()) continue;
    Click(button);
    EXPECT_EQ(Viewer->View()->zoomMode(), QPdfView::ZoomMode::Custom) << button;
    EXPECT_LE(LargestPagePixels(), TPdfDBViewForm::MaxPagePixels) << button;
  }
  // A fit follows the window as it grows, still under the ceiling.
  Viewer->resize(1600, 1200);
  QCoreApplication::processEvents();
  EXPECT_LE(LargestPagePixels(), TPdfDBViewForm::MaxPagePixels) << "resized";
  EXPECT_LE(LaidOut(0).width(), Viewer->View()->viewport()->width());
}

const TPageSizeCase PageSizeCases[] = {
    {"LargestSquarePage", {QSizeF(14400, 14400)}},
    // Fit width makes it as tall as the width allows.
    {"LongNarrowPage", {QSizeF(100, 14400)}},
    {"WideShortPage", {QSizeF(14400, 50)}},
    // The ceiling comes from the largest page, not the first.
    {"NormalThenHugePage", {QSizeF(595, 842), QSizeF(14400, 14400)}},
};

INSTANTIATE_TEST_SUITE_P(Documents, PdfViewerPageSizes, testing::ValuesIn(PageSizeCases),
                         [](const testing::TestParamInfo<TPageSizeCase>& info) {
                           return std::string(info.param.Name);
                         });

// The ceiling holds a huge page's zoom down but leaves the zoom the user
// chose for the next document of ordinary pages. The huge page is half the
// largest, so that a step down from the ceiling stays above the smallest
// zoom on screens of two device pixels a pixel as well.
TEST_F(PdfViewer, NormalPagesKeepTheChosenZoom) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob,
                            {OnePagePdf(), viewertest::PdfWithPages({QSizeF(7200, 7200)}), OnePagePdf()});
  Viewer->LoadField(&link);
  auto* view = Viewer->View();
  const qreal start = view->zoomFactor();
  EXPECT_DOUBLE_EQ(start, 1.0);
  Click("btnZoomIn");
  Click("btnZoomIn");
  EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.5625);
  link.MoveTo(2);
  Viewer->LoadField(&link);
  ASSERT_EQ(Pages(), 1);
  EXPECT_LT(view->zoomFactor(), 1.5625);
  EXPECT_LE(LargestPagePixels(), TPdfDBViewForm::MaxPagePixels);
  // Held at the ceiling, zooming in stays there; zooming out goes a step
  // down from what is shown, not from the zoom chosen before.
  const qreal held = view->zoomFactor();
  Click("btnZoomIn");
  EXPECT_DOUBLE_EQ(view->zoomFactor(), held);
  link.MoveTo(3);
  Viewer->LoadField(&link);
  EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.5625);
  link.MoveTo(2);
  Viewer->LoadField(&link);
  Click("btnZoomOut");
  EXPECT_DOUBLE_EQ(view->zoomFactor(), held / 1.25);
}

TEST_F(PdfViewer, ReadOnlyFieldRefusesAFileAndKeepsShowingNothing) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("plain")});
  link.SetReadOnly(true);
  Viewer->LoadField(&link);
  EXPECT_ANY_THROW(Viewer->LoadFieldFromFile(WriteFile(QStringLiteral("in.pdf"), OnePagePdf())));
  EXPECT_EQ(link.Bytes(), QByteArray("plain"));
  EXPECT_EQ(Pages(), 0);
}

}  // namespace

// The check before the tab opens a document: it runs while the tab shows
// "Loading…" and the window goes on (timers fire, events come); the real
// check program lets an ordinary document through, and a document that keeps
// the check busy past its budget is never opened by the window's own PDF
// library. Hiding the tab stops the check; showing it again starts it anew.
TEST_F(PdfViewer, TheCheckRunsBesideTheWindowAndADocumentPastItsBudgetShowsTheMessage) {
  const QString program = QStringLiteral(CORVALEN_PDF_CHECK);
  struct TRestoreCheck {
    QString Program = TPdfDBViewForm::CheckProgram();
    ~TRestoreCheck() { TPdfDBViewForm::SetCheckProgram(Program); }
  } restore;
  TPdfDBViewForm::SetCheckProgram(program);
  auto* panel = Viewer->LoadingPanel();
  ASSERT_NE(panel, nullptr);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {OnePagePdf()});
  Viewer->LoadField(&link);
  EXPECT_TRUE(Viewer->IsLoading());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->text(), TLoadingPanel::LoadingText());
  EXPECT_EQ(Pages(), 0) << "opened before its check";
  ASSERT_TRUE(guitest::WaitFor([&] { return !Viewer->IsLoading(); }, 10000));
  EXPECT_FALSE(Viewer->ShowsTooLong());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(Viewer->View()->isVisible());
  EXPECT_EQ(Pages(), 1);

  // A check that never ends, as the PDF library on a page tree that names
  // itself: a program that sleeps.
  const QString sleeper = Root.filePath(QStringLiteral("busy-check"));
  {
    QFile script(sleeper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  TPdfDBViewForm::SetCheckProgram(sleeper, 300);
  QElapsedTimer clock;
  clock.start();
  Viewer->LoadField(&link);
  EXPECT_LT(clock.elapsed(), 250) << "the window waited for the check";
  EXPECT_TRUE(Viewer->IsLoading());
  ASSERT_TRUE(guitest::WaitFor([&] { return !Viewer->IsLoading(); }, 10000));
  EXPECT_TRUE(Viewer->ShowsTooLong());
  EXPECT_EQ(Pages(), 0) << "the window's library never saw the document";
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->text(), TLoadingPanel::TooLongText());
  EXPECT_FALSE(Viewer->View()->isVisible());
  EXPECT_TRUE(Viewer->findChildren<QProcess*>().isEmpty() ||
              guitest::WaitFor([&] { return Viewer->findChildren<QProcess*>().isEmpty(); }, 5000))
      << "the stopped check is gone";

  // Leaving the tab stops the check; coming back checks again.
  TPdfDBViewForm::SetCheckProgram(sleeper, 60000);
  Viewer->LoadField(&link);
  ASSERT_EQ(Viewer->findChildren<QProcess*>().size(), 1);
  QProcess* check = Viewer->findChildren<QProcess*>().constFirst();
  const qint64 pid = check->processId();
  EXPECT_GT(pid, 0);
  Viewer->hide();
  EXPECT_FALSE(Viewer->IsLoading());
  EXPECT_TRUE(guitest::WaitFor([&] { return Viewer->findChildren<QProcess*>().isEmpty(); }, 5000))
      << "the check goes on after the tab was left";
  EXPECT_TRUE(guitest::WaitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 5000));
  TPdfDBViewForm::SetCheckProgram(program);
  Viewer->show();
  EXPECT_TRUE(Viewer->IsLoading());
  ASSERT_TRUE(guitest::WaitFor([&] { return !Viewer->IsLoading(); }, 10000));
  EXPECT_FALSE(Viewer->ShowsTooLong());
  EXPECT_TRUE(Viewer->View()->isVisible());
  EXPECT_EQ(Pages(), 1);

  // A viewer that goes while its check runs ends the check with it.
  TPdfDBViewForm::SetCheckProgram(sleeper, 60000);
  Viewer->LoadField(&link);
  ASSERT_EQ(Viewer->findChildren<QProcess*>().size(), 1);
  const qint64 running = Viewer->findChildren<QProcess*>().constFirst()->processId();
  clock.restart();
  Viewer.reset();
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(running))) << "the check outlives the viewer";
}

// What the check program answers decides what the tab does: a quick check
// opens the document; one whose library took longer than MaxLibraryMs of
// processor time, a check that could not read it and one that crashed keep
// it from the window's library, with the message or the note. Check
// programs that answer as the real one would, written as scripts.
TEST_F(PdfViewer, TheCheckProgramsAnswerDecidesWhetherTheWindowOpensTheDocument) {
  struct TRestoreCheck {
    QString Program = TPdfDBViewForm::CheckProgram();
    ~TRestoreCheck() { TPdfDBViewForm::SetCheckProgram(Program); }
  } restore;
  enum class TEnd { Opened, TooLong, CannotRead };
  const struct {
    const char* Name;
    QByteArray Script;  // after reading the document from standard input
    TEnd End;
  } cases[] = {
      {"quick", "echo '1 3'", TEnd::Opened},
      {"at the limit", "echo '1 " + QByteArray::number(TPdfDBViewForm::MaxLibraryMs) + "'", TEnd::Opened},
      {"the library busy past the limit", "echo '1 " + QByteArray::number(TPdfDBViewForm::MaxLibraryMs + 1) + "'",
       TEnd::TooLong},
      {"unreadable", "exit 1", TEnd::CannotRead},
      {"crashed", "kill -SEGV $$", TEnd::CannotRead},
  };
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {OnePagePdf()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString program = Root.filePath(QString::fromLatin1(c.Name).replace(QLatin1Char(' '), QLatin1Char('-')));
    {
      QFile script(program);
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\ncat >/dev/null\n" + c.Script + "\n");
      script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    TPdfDBViewForm::SetCheckProgram(program);
    Viewer->LoadField(&link);
    ASSERT_TRUE(guitest::WaitFor([&] { return !Viewer->IsLoading(); }, 10000));
    const QString note = Viewer->LoadingPanel()->isVisible() ? Viewer->LoadingPanel()->text() : QString();
    switch (c.End) {
      case TEnd::Opened:
        EXPECT_EQ(Pages(), 1);
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        break;
      case TEnd::TooLong:
        EXPECT_EQ(Pages(), 0);
        EXPECT_EQ(note, TLoadingPanel::TooLongText());
        break;
      case TEnd::CannotRead:
        EXPECT_EQ(Pages(), 0);
        EXPECT_EQ(note, TPdfDBViewForm::CannotShowText());
        break;
    }
  }
}
