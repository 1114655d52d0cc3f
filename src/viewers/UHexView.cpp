/*
 * Paints a hex dump of a byte array or an open file by working out each visible line on demand.
 * LineText builds a line from ReadBytes, which slices the array or serves file bytes from one
 * cached page. paintEvent draws only the lines from FTopLine down to the bottom of the viewport.
 * FTopLine is the single scroll position: SetTopLine and UpdateScrollBars set it and move the bar
 * to match, and FSyncingBar keeps the resulting scrollContentsBy call from reading it back from
 * the bar. A bar change by the user goes the other way, through TopLineOf.
 */
#include "viewers/UHexView.h"

#include "base/UCodePage.h"
#include "base/UException.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <climits>

namespace {

// File pages read at a time; a multiple of the line length, so that a line
// never spans two pages.
constexpr qint64 PageSize = 64 * 1024;
static_assert(PageSize % THexView::BytesPerLine == 0);

constexpr int HexColumnWidth = THexView::BytesPerLine * 3;  // "XX" and a blank each, two in the middle, none at the end

// Falls back to the system's fixed-pitch font when Courier New is not installed; the fixed pixel
// size keeps line height and column width the same on every screen.
QFont HexFont() {
  QFont font(QStringLiteral("Courier New"));
  if (!QFontDatabase::hasFamily(font.family())) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(13);
  return font;
}

}  // namespace

THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(HexFont());
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  UpdateScrollBars();
}

THexView::~THexView() = default;

// Clear closes any open file first, so the view never holds both a file and a value.
void THexView::SetData(const QByteArray& data) {
  Clear();
  FData = data;
  FSize = data.size();
  UpdateScrollBars();
  viewport()->update();
}

// The view is cleared before the open, so when opening fails the exception leaves an empty view
// behind.
void THexView::SetFile(const QString& fileName) {
  Clear();
  FFile.setFileName(fileName);
  if (!FFile.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, FFile.errorString()));
  FSize = FFile.size();
  UpdateScrollBars();
  viewport()->update();
}

// The top line is reset before the scroll bars are rebuilt, so a later value starts at its first
// line.
void THexView::Clear() {
  FData = QByteArray();
  if (FFile.isOpen()) FFile.close();
  FPage = QByteArray();
  FPageStart = -1;
  FSize = 0;
  FTopLine = 0;
  UpdateScrollBars();
  viewport()->update();
}

qint64 THexView::MaxTopLine() const { return qMax<qint64>(0, LineCount() - VisibleLines()); }

// The line is clamped to 0..MaxTopLine, so callers may pass values out of range, such as the key
// handler's top line minus one on the first line.
void THexView::SetTopLine(qint64 line) {
  FTopLine = qBound<qint64>(0, line, MaxTopLine());
  FSyncingBar = true;
  verticalScrollBar()->setValue(BarValue(FTopLine, MaxTopLine()));
  FSyncingBar = false;
  viewport()->update();
}

int THexView::LineHeight() const { return qMax(1, QFontMetrics(font()).lineSpacing()); }

int THexView::CharWidth() const { return qMax(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'))); }

int THexView::VisibleLines() const { return qMax(1, viewport()->height() / LineHeight()); }

// At least 8 hex digits and at most 16, grown to fit the last offset: for a size of 0x123456789
// the last offset needs 9 digits.
int THexView::OffsetDigits() const {
  int digits = 8;
  for (qint64 last = FSize > 0 ? FSize - 1 : 0; digits < 16 && (last >> (4 * digits)) != 0;) ++digits;
  return digits;
}

int THexView::BarMaximum(qint64 maxTop) { return maxTop <= INT_MAX ? int(maxTop) : INT_MAX; }

int THexView::BarValue(qint64 topLine, qint64 maxTop) {
  if (maxTop <= INT_MAX) return int(qBound<qint64>(0, topLine, maxTop));
  // Above INT_MAX the top line is scaled onto the bar's int range, using a 128-bit product so that
  // top line times INT_MAX cannot overflow. With maxTop = 2 × INT_MAX, top line INT_MAX gives bar
  // value INT_MAX / 2.
  return int(static_cast<__int128>(qBound<qint64>(0, topLine, maxTop)) * INT_MAX / maxTop);
}

qint64 THexView::TopLineOf(int barValue, qint64 maxTop) {
  if (maxTop <= INT_MAX) return qBound<qint64>(0, qint64(barValue), maxTop);
  // The inverse of BarValue: bar value INT_MAX / 2 gives back about half of maxTop, the last line
  // still reachable at INT_MAX.
  return qint64(static_cast<__int128>(qBound(0, barValue, INT_MAX)) * maxTop / INT_MAX);
}

QChar THexView::ByteChar(unsigned char byte) {
  // Built once on the first call: every byte is decoded through the code page and the characters
  // that cannot be shown are replaced by dots.
  static const QString table = [] {
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = char(i);
    QString chars = Cp1252ToUnicode(all);
    for (int i = 0; i < 256; ++i) {
      const char16_t c = chars[i].unicode();
      // Controls, the code page's holes and the invisible soft hyphen would
      // leave a cell empty or move the column: they show as dots.
      if (i < 0x20 || i == 0x7F || (c >= 0x80 && c <= 0x9F) || i == 0xAD) chars[i] = QLatin1Char('.');
    }
    return chars;
  }();
  return table[byte];
}

QByteArray THexView::ReadBytes(qint64 offset, int count) const {
  if (offset < 0 || offset >= FSize) return QByteArray();
  // Clipped to the bytes left, so the last line of a value may return fewer than BytesPerLine.
  count = int(qMin<qint64>(count, FSize - offset));
  if (!FFile.isOpen()) return FData.mid(offset, count);
  QByteArray out;
  while (count > 0) {
    const qint64 pageStart = offset - offset % PageSize;
    if (pageStart != FPageStart) {
      // The cache is marked empty before seeking, so a failed seek never leaves an old page passed
      // off as this one.
      FPageStart = -1;
      if (!FFile.seek(pageStart)) break;
      // Pages start at multiples of PageSize, a multiple of the line length, so a line-aligned
      // read of one line is served by a single page.
      FPage = FFile.read(PageSize);
      FPageStart = pageStart;
    }
    const qint64 inPage = offset - FPageStart;
    // The file may have shrunk since it was opened: show what is there.
    if (inPage >= FPage.size()) break;
    const int take = int(qMin<qint64>(count, FPage.size() - inPage));
    out.append(FPage.constData() + inPage, take);
    offset += take;
    count -= take;
  }
  return out;
}

QString THexView::LineText(qint64 line) const {
  if (line < 0 || line >= LineCount()) return QString();
  const qint64 offset = line * BytesPerLine;
  const QByteArray bytes = ReadBytes(offset, BytesPerLine);
  // The offset is written in OffsetDigits uppercase hex digits, zero-padded.
  QString text = QStringLiteral("%1").arg(offset, OffsetDigits(), 16, QLatin1Char('0')).toUpper();
  text += QLatin1String("  ");
  QString hex;
  hex.reserve(HexColumnWidth);
  for (int i = 0; i < bytes.size(); ++i) {
    // Bytes are split by a single blank, with a double blank before the second half of the line.
    if (i > 0) hex += QLatin1String(i == BytesPerLine / 2 ? "  " : " ");
    hex += QStringLiteral("%1").arg(uchar(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
  }
  // A short last line is padded to the full hex width so its characters start in the same column
  // as every other line.
  text += hex.leftJustified(HexColumnWidth, QLatin1Char(' '));
  text += QLatin1String("  ");
  for (char byte : bytes) text += ByteChar(uchar(byte));
  return text;
}

void THexView::UpdateScrollBars() {
  const qint64 maxTop = MaxTopLine();
  QScrollBar* bar = verticalScrollBar();
  FSyncingBar = true;
  bar->setRange(0, BarMaximum(maxTop));
  bar->setSingleStep(1);
  // When the bar is scaled, the page step is scaled with it, with a floor of 1 so paging still
  // moves.
  bar->setPageStep(maxTop <= INT_MAX ? VisibleLines() : qMax(1, BarValue(VisibleLines(), maxTop)));
  FTopLine = qBound<qint64>(0, FTopLine, maxTop);
  bar->setValue(BarValue(FTopLine, maxTop));
  FSyncingBar = false;

  // The width of one line plus one character of margin on each side; the horizontal bar covers
  // what does not fit the viewport.
  const int lineWidth = (OffsetDigits() + 2 + HexColumnWidth + 2 + BytesPerLine) * CharWidth() + 2 * CharWidth();
  horizontalScrollBar()->setRange(0, qMax(0, lineWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(CharWidth());
}

void THexView::scrollContentsBy(int, int) {
  // While FSyncingBar is set the bar is only following FTopLine; a scaled bar value read back
  // could land on another line.
  if (!FSyncingBar) FTopLine = TopLineOf(verticalScrollBar()->value(), MaxTopLine());
  viewport()->update();
}

void THexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void THexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QFontMetrics metrics(font());
  const int lineHeight = LineHeight();
  const int charWidth = CharWidth();
  // The first column starts one character in, shifted left by the horizontal scroll.
  const int left = charWidth - horizontalScrollBar()->value();
  const int charsColumn = OffsetDigits() + 2 + HexColumnWidth + 2;
  // One more line than fit whole, so a partly visible line at the bottom is still drawn.
  const int lines = viewport()->height() / lineHeight + 1;
  for (int i = 0; i < lines; ++i) {
    const QString text = LineText(FTopLine + i);
    // LineText is empty past the last line, which ends the loop early for short values.
    if (text.isEmpty()) break;
    const int baseline = i * lineHeight + metrics.ascent();
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(left, baseline, text.left(charsColumn));
    // One cell per character: a glyph from a fallback font must not move
    // the next one.
    for (qsizetype c = charsColumn; c < text.size(); ++c)
      painter.drawText(left + int(c) * charWidth, baseline, QString(text[c]));
  }
}

void THexView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: SetTopLine(FTopLine - 1); break;
    case Qt::Key_Down: SetTopLine(FTopLine + 1); break;
    case Qt::Key_PageUp: SetTopLine(FTopLine - VisibleLines()); break;
    case Qt::Key_PageDown: SetTopLine(FTopLine + VisibleLines()); break;
    case Qt::Key_Home: SetTopLine(0); break;
    case Qt::Key_End: SetTopLine(MaxTopLine()); break;
    // Left and right step the horizontal bar by one character width, its single step.
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    // Other keys go to the base class without being accepted here.
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void THexView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // A standard notch of 120 scrolls three lines, towards the top for a positive delta: 120 gives
  // -3.
  qint64 lines = -qint64(delta) * 3 / 120;
  // Small deltas from fine-grained wheels, such as 20 giving 0, still move one line.
  if (lines == 0) lines = delta > 0 ? -1 : 1;
  SetTopLine(FTopLine + lines);
  event->accept();
}
