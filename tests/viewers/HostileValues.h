#pragma once
// Small hostile values for the viewers (the ones that held the window or
// its memory), and the probe that shows whether the window's thread keeps
// turning its event loop meanwhile; shared by the hostile-values test and
// its benchmark.

#include "viewers/ULoadingPanel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>

namespace hostile {

// Processor time of the calling thread.
inline qint64 ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

inline long StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(key));
  return -1;
}

// Starts the peak resident size again from the present size; false where
// the system does not let a process do that.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

// A timer every 10 ms on the window's thread: the largest processor time
// the thread used between two ticks is the longest it stayed away from its
// event loop (other threads and machine load do not count); the wall time
// between ticks beside it.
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

inline QByteArray NestedTables(int depth) {
  QByteArray page = "<html><body>";
  for (int i = 0; i < depth; ++i) page += "<table border=1><tr><td>cell " + QByteArray::number(i);
  for (int i = 0; i < depth; ++i) page += "</td></tr></table>";
  return page + "</body></html>";
}

// Universal descendant rules, each matched against every element and its
// ancestors.
inline QByteArray SelectorPage() {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < 2000; ++i) page += "* * * * * * * * * * { margin-left: " + QByteArray::number(i % 7) + "px }\n";
  page += "</style></head><body>";
  for (int i = 0; i < 2000; ++i) page += "<div><p><span>x</span> <b>y</b></p></div>";
  return page + "</body></html>";
}

// Rules of universal descendant selectors over elements: selector parts
// times elements at the Html tab's budget, laid out whole.
inline QByteArray SelectorPageAtTheBudget() {
  QByteArray page = "<html><head><style>";
  for (int i = 0; i < 400; ++i) page += "* * * * * * * * * * { margin-left: " + QByteArray::number(i % 7) + "px }\n";
  page += "</style></head><body>";
  for (int i = 0; i < 1000; ++i) page += "<div><p><span>x</span> <b>y</b></p></div>";
  return page + "</body></html>";
}

// Paragraphs of words, size bytes.
inline QByteArray LargePage(qsizetype size) {
  QByteArray page = "<html><body>";
  for (int i = 0; page.size() < size - 200; ++i)
    page += "<p>Paragraph " + QByteArray::number(i) + " of <b>words</b> that go on and on for a while.</p>\n";
  return page + "</body></html>";
}

// Many elements side by side, each with an attribute and text.
inline QByteArray WideXml(qsizetype size) {
  QByteArray xml = "<?xml version=\"1.0\"?>\n<rows>\n";
  for (int i = 0; xml.size() < size; ++i)
    xml += "  <row id=\"" + QByteArray::number(i) + "\"><name>item " + QByteArray::number(i) + "</name></row>\n";
  return xml + "</rows>\n";
}

// A JPEG's first bytes, then noise: no picture, no text.
inline QByteArray MutatedJpeg() {
  QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  quint32 x = 29;
  while (bytes.size() < 64 * 1024) {
    x = x * 1103515245u + 12345u;
    bytes += char((x >> 16) & 0xFF);
  }
  return bytes;
}

// A page tree whose only kid is the tree itself, counting a million pages.
inline QByteArray SelfReferencingPageTree() {
  return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[2 0 R 2 0 R 2 0 R 2 0 R]/Count 1000000>>endobj\n"
         "trailer<</Root 1 0 R/Size 3>>\n%%EOF\n";
}

inline QByteArray RtfGroups(int count) {
  QByteArray rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < count; ++i) rtf += (i % 2 == 0) ? "{\\b x}" : "{x}";
  return rtf + "}";
}

inline QByteArray DeepXml(int depth) {
  QByteArray xml;
  for (int i = 0; i < depth; ++i) xml += "<d>";
  xml += "x";
  for (int i = 0; i < depth; ++i) xml += "</d>";
  return xml;
}

// Words without a line break: a value of one long line.
inline QByteArray OneLine(qsizetype size) {
  QByteArray line;
  line.reserve(size);
  for (int i = 0; line.size() < size; ++i) line += "word" + QByteArray::number(i % 997) + ' ';
  line.truncate(size);
  return line;
}

// Whether a viewer is still reading its value beside the window.
inline bool StillLoading(const QWidget* viewer) {
  const auto* panel = viewer ? viewer->findChild<TLoadingPanel*>() : nullptr;
  return panel && panel->Loading();
}

}  // namespace hostile
