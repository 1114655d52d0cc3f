// The PDF tab on a value whose one page is 14,400 points square, the
// largest a PDF page may be: the peak resident memory (VmHWM) after the
// first screen and after each zoom button, and the time to the first
// rendered page.
//
//   pdf_page_bench [points]   (default 14400)

#include "ViewerTestFiles.h"
#include "db/UFieldDataLink.h"
#include "viewers/UPdfDBViewForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

namespace {

long PeakKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Paints the view and waits until a page image came back from the renderer
// (or a minute passed: the page may be too large to render at all).
qint64 PaintAndWait(TPdfDBViewForm& viewer) {
  QElapsedTimer timer;
  timer.start();
  bool rendered = false;
  auto* renderer = viewer.View()->findChild<QPdfPageRenderer*>();
  QMetaObject::Connection done;
  if (renderer) done = QObject::connect(renderer, &QPdfPageRenderer::pageRendered, [&] { rendered = true; });
  viewer.View()->viewport()->update();
  // Without the view's renderer to listen to, a few seconds stand in.
  const qint64 limit = renderer ? 60000 : 3000;
  while (!rendered && timer.elapsed() < limit) {
    QApplication::processEvents();
    viewer.View()->viewport()->repaint();
    QThread::msleep(10);
  }
  QObject::disconnect(done);
  return rendered ? timer.elapsed() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const qreal points = argc > 1 ? std::atof(argv[1]) : 14400;
  const QByteArray value = viewertest::PdfWithPages({QSizeF(points, points)});
  std::printf("a %lld-byte PDF, one page of %.0f x %.0f points; peak RSS at start %ld KiB\n",
              static_cast<long long>(value.size()), points, points, PeakKiB());

  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {value});
  TPdfDBViewForm viewer;
  viewer.resize(820, 520);
  viewer.show();
  viewer.LoadField(&link);
  const qint64 first = PaintAndWait(viewer);
  std::printf("%-12s zoom %.3f  first page %lld ms  peak RSS %ld KiB\n", "loaded", viewer.View()->zoomFactor(),
              static_cast<long long>(first), PeakKiB());
  for (const char* button : {"btnZoomIn", "btnFitWidth", "btnFitPage", "btnZoomIn", "btnZoomOut"}) {
    viewer.findChild<QToolButton*>(QString::fromLatin1(button))->click();
    const qint64 ms = PaintAndWait(viewer);
    std::printf("%-12s zoom %.3f  page %lld ms  peak RSS %ld KiB\n", button, viewer.View()->zoomFactor(),
                static_cast<long long>(ms), PeakKiB());
  }
  return 0;
}
