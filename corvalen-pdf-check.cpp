// Opens the PDF on standard input the way the PDF tab does (the document,
// every page's size, the first page drawn small) and exits 0 when that
// worked, 1 when the document cannot be shown. The PDF tab runs it with a
// time budget before it opens a document itself: the PDF library cannot be
// interrupted, so a document that keeps it busy must hold this process, not
// the window.

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
  QByteArray bytes = in.readAll();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  while (document.status() == QPdfDocument::Status::Loading) QCoreApplication::processEvents();
  if (document.status() != QPdfDocument::Status::Ready) return 1;
  for (int page = 0; page < document.pageCount(); ++page) document.pagePointSize(page);
  if (document.pageCount() > 0) document.render(0, QSize(32, 32));
  std::printf("%d\n", document.pageCount());
  return 0;
}
