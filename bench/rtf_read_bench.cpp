// The rich text reader on a paragraph of many small groups, and the Rich tab
// on a value that is one long line of plain text: the times show whether
// the work grows with the size of the value or faster.
//
//   rtf_read_bench

#include "BenchWindows.h"
#include "db/UFieldDataLink.h"
#include "viewers/URtfReader.h"
#include "viewers/USimpleRichDBViewForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>

namespace {

// One paragraph of groups, each one character: {x}{x}... or, with formats
// that change at every group, {\b x}{x}{\b x}...
QByteArray Groups(int count, bool alternate) {
  QByteArray rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < count; ++i) rtf += (alternate && i % 2 == 0) ? "{\\b x}" : "{x}";
  rtf += "}";
  return rtf;
}

// One line of words, or of letters with no space to break at (as encoded
// binary data is).
QByteArray OneLine(qsizetype size, bool spaces) {
  static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur"};
  QByteArray line;
  line.reserve(size + 16);
  for (int i = 0; line.size() < size; ++i) {
    line += words[i % 6];
    if (spaces) line += ' ';
  }
  line.truncate(size);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  for (const bool alternate : {false, true}) {
    std::printf("reader, %s:\n", alternate ? "groups alternating bold and plain" : "{x} groups");
    for (const int count : {10000, 20000, 50000, 100000}) {
      const QByteArray rtf = Groups(count, alternate);
      QTextDocument document;
      QElapsedTimer timer;
      timer.start();
      TRtfReader::Read(rtf, &document);
      const qint64 ns = timer.nsecsElapsed();
      std::printf("  %6d groups: %8.1f ms, %6.2f us per group (%lld characters read)\n", count, ns / 1e6,
                  ns / 1e3 / count, static_cast<long long>(document.characterCount() - 1));
    }
  }

  // The Rich tab lays out the paragraph as well: {x} groups make one run,
  // alternating formats one run per group, each a separate item to lay out.
  for (const bool alternate : {false, true}) {
    for (const int count : {20000, alternate ? 50000 : 100000}) {
      QElapsedTimer timer;
      timer.start();
      TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {Groups(count, alternate)});
      TSimpleRichDBViewForm viewer;
      viewer.LoadField(&link);
      PaintFirstScreen(viewer);
      std::printf("Rich tab, %d %s: first paint %lld ms\n", count,
                  alternate ? "groups alternating bold and plain" : "{x} groups",
                  static_cast<long long>(timer.elapsed()));
    }
  }

  // What the limit for lines shown whole rests on: a text control given one
  // line of plain text, by its length.
  for (const bool spaces : {true, false}) {
    for (const qsizetype size : {2000, 5000, 10000, 20000, 50000, 100000}) {
      QElapsedTimer timer;
      timer.start();
      QTextEdit edit;
      edit.setPlainText(QString::fromLatin1(OneLine(size, spaces)));
      PaintFirstScreen(edit);
      std::printf("text control, one line of %lld characters%s: first paint %lld ms\n", static_cast<long long>(size),
                  spaces ? "" : " without spaces", static_cast<long long>(timer.elapsed()));
    }
  }

  for (const bool spaces : {true, false}) {
    for (const qsizetype size : {200000, 400000}) {
      QElapsedTimer timer;
      timer.start();
      TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {OneLine(size, spaces)});
      TSimpleRichDBViewForm viewer;
      viewer.LoadField(&link);
      PaintFirstScreen(viewer);
      std::printf("Rich tab, plain text of one line of %lld characters%s: first paint %lld ms\n",
                  static_cast<long long>(size), spaces ? "" : " without spaces",
                  static_cast<long long>(timer.elapsed()));
    }
  }
  return 0;
}
