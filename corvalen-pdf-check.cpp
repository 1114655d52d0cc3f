// Opens the PDF on standard input the way the PDF tab does (the document,
// every page's size, the first page drawn small) and exits 0 when that
// worked, 1 when the document cannot be shown. On success it prints the
// page count and the milliseconds of processor time the PDF library took.
// The PDF tab runs it with a time budget before it opens a document itself:
// the PDF library cannot be interrupted, so a document that keeps it busy
// must hold this process, not the window; and a document that kept it busy
// for long but within the budget would hold the window as long, which the
// time printed lets the tab refuse.

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
  QByteArray bytes = in.readAll();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // Processor time, not wall time: a busy machine slows the check down but
  // does not make the document any harder.
  const std::clock_t start = std::clock();
  QPdfDocument document;
  document.load(&buffer);
  while (document.status() == QPdfDocument::Status::Loading) QCoreApplication::processEvents();
  if (document.status() != QPdfDocument::Status::Ready) return 1;
  for (int page = 0; page < document.pageCount(); ++page) document.pagePointSize(page);
  if (document.pageCount() > 0) document.render(0, QSize(32, 32));
  const long long ms = static_cast<long long>((std::clock() - start) * 1000 / CLOCKS_PER_SEC);
  std::printf("%d %lld\n", document.pageCount(), ms);
  return 0;
}
