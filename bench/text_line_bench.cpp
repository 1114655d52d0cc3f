// The Text tab on a value that is one line of millions of characters: the
// time until the first screen is painted, beside the editor given the same
// text whole (what the tab did before it showed such lines in pieces).
//
//   text_line_bench [characters]   (default 12,000,000)

#include "BenchWindows.h"
#include "db/UFieldDataLink.h"
#include "viewers/UMemoDBViewForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <Qsci/qsciscintilla.h>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray OneLine(qsizetype size) {
  // Words of mixed length and a few non-ASCII letters, as real text has.
  static const char* const words[] = {"lorem",
                                      "ipsum",
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e",
                                      "dolor",
                                      "K\xC3\xB6ln",
                                      "sit"};
  QByteArray line;
  line.reserve(size + 16);
  for (int i = 0; line.size() < size; ++i) {
    line += words[i % 6];
    line += ' ';
  }
  line.truncate(size);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const qsizetype size = argc > 1 ? std::atoll(argv[1]) : 12000000;
  const QByteArray value = OneLine(size);

  QElapsedTimer timer;
  timer.start();
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {value});
  TMemoDBViewForm viewer;
  viewer.LoadField(&link);
  PaintFirstScreen(viewer);
  const qint64 tab = timer.elapsed();

  timer.restart();
  QsciScintilla whole;
  whole.setUtf8(true);
  whole.setWrapMode(QsciScintilla::WrapNone);
  whole.SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTHTRACKING, 1);
  whole.SendScintilla(QsciScintilla::SCI_APPENDTEXT, static_cast<unsigned long>(value.size()), value.constData());
  PaintFirstScreen(whole);
  const qint64 baseline = timer.elapsed();

  std::printf(
      "one line of %lld characters: Text tab first screen %lld ms, editor with the whole line %lld ms "
      "(%.2f of the baseline)\n",
      static_cast<long long>(size), static_cast<long long>(tab), static_cast<long long>(baseline),
      baseline > 0 ? double(tab) / double(baseline) : 0.0);
  return 0;
}
