// The hex view paints only the lines in sight, from a shared value or a file
// read in pages; these tests check the text of the lines it paints and that
// scrolling a value larger than any scroll bar reaches every line.
#include "../workspace/GuiTestSupport.h"

#include "viewers/UHexView.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <climits>
#include <vector>

namespace {

QByteArray EveryByte() {
  QByteArray all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = char(i);
  return all;
}

class HexView : public testing::Test {
protected:
  void SetUp() override {
    View.resize(700, 300);
    View.show();
  }
  QApplication& Application = guitest::App();  // before the view
  THexView View;
};

TEST_F(HexView, EveryByteValueShowsItsHexAndCharacterCells) {
  View.SetData(EveryByte());
  ASSERT_EQ(View.LineCount(), 16);
  struct TLine {
    int Line;
    const char16_t* Text;
  };
  const std::vector<TLine> lines = {
      {0, u"00000000  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F  ................"},
      {1, u"00000010  10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E 1F  ................"},
      {2, u"00000020  20 21 22 23 24 25 26 27  28 29 2A 2B 2C 2D 2E 2F   !\"#$%&'()*+,-./"},
      {4, u"00000040  40 41 42 43 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F  @ABCDEFGHIJKLMNO"},
      {7, u"00000070  70 71 72 73 74 75 76 77  78 79 7A 7B 7C 7D 7E 7F  pqrstuvwxyz{|}~."},
      // Windows-1252 above 0x7F; its five holes show as dots.
      {8, u"00000080  80 81 82 83 84 85 86 87  88 89 8A 8B 8C 8D 8E 8F  €.‚ƒ„…†‡ˆ‰Š‹Œ.Ž."},
      {9, u"00000090  90 91 92 93 94 95 96 97  98 99 9A 9B 9C 9D 9E 9F  .‘’“”•–—˜™š›œ.žŸ"},
      {10, u"000000A0  A0 A1 A2 A3 A4 A5 A6 A7  A8 A9 AA AB AC AD AE AF  \u00A0¡¢£¤¥¦§¨©ª«¬.®¯"},
      {15, u"000000F0  F0 F1 F2 F3 F4 F5 F6 F7  F8 F9 FA FB FC FD FE FF  ðñòóôõö÷øùúûüýþÿ"},
  };
  for (const TLine& line : lines)
    EXPECT_EQ(View.LineText(line.Line).toStdString(), QString::fromUtf16(line.Text).toStdString())
        << "line " << line.Line;
  EXPECT_EQ(View.LineText(16), QString());
  EXPECT_EQ(View.LineText(-1), QString());
}

TEST_F(HexView, ShortLastLineKeepsTheCharacterColumnInPlace) {
  View.SetData(QByteArray("0123456789abcdefXYZ"));
  ASSERT_EQ(View.LineCount(), 2);
  const QString full = View.LineText(0);
  const QString last = View.LineText(1);
  EXPECT_EQ(last, QStringLiteral("00000010  58 59 5A") + QString(42, QLatin1Char(' ')) + QStringLiteral("XYZ"));
  EXPECT_EQ(full.mid(60), QStringLiteral("0123456789abcdef"));
  EXPECT_EQ(last.mid(60), QStringLiteral("XYZ"));
}

TEST_F(HexView, AFileShowsTheSameLinesAsItsBytes) {
  QByteArray bytes;
  for (int i = 0; i < 200000; ++i) bytes.append(char((i * 7 + i / 256) & 0xFF));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("value.bin"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  THexView fromBytes;
  fromBytes.SetData(bytes);
  View.SetFile(path);
  ASSERT_EQ(View.Size(), bytes.size());
  ASSERT_EQ(View.LineCount(), fromBytes.LineCount());
  // Across the page boundaries and in no order, as scrolling reads them.
  for (qint64 line : {qint64(0), qint64(4095), qint64(4096), qint64(12499), qint64(4097), qint64(1)})
    EXPECT_EQ(View.LineText(line), fromBytes.LineText(line)) << "line " << line;
  EXPECT_EQ(View.FileName(), path);
  View.Clear();
  EXPECT_EQ(View.Size(), 0);
  EXPECT_TRUE(View.FileName().isEmpty());
}

TEST_F(HexView, MissingFileRaises) {
  QTemporaryDir dir;
  EXPECT_ANY_THROW(View.SetFile(dir.filePath(QStringLiteral("none.bin"))));
  EXPECT_EQ(View.Size(), 0);
}

TEST_F(HexView, KeysScrollByLinePageAndToEitherEnd) {
  View.SetData(QByteArray(1000 * THexView::BytesPerLine, 'a'));
  const qint64 page = View.VisibleLines();
  const qint64 last = View.LineCount() - page;
  ASSERT_GT(page, 1);
  struct TKey {
    Qt::Key Key;
    qint64 Top;
  };
  const std::vector<TKey> keys = {
      {Qt::Key_Up, 0},          {Qt::Key_Down, 1},      {Qt::Key_Down, 2},   {Qt::Key_PageDown, 2 + page},
      {Qt::Key_PageUp, 2},      {Qt::Key_PageUp, 0},    {Qt::Key_End, last}, {Qt::Key_Down, last},
      {Qt::Key_PageDown, last}, {Qt::Key_Up, last - 1}, {Qt::Key_Home, 0}};
  for (const TKey& key : keys) {
    QTest::keyClick(&View, key.Key);
    EXPECT_EQ(View.TopLine(), key.Top) << "key " << key.Key;
    EXPECT_EQ(View.verticalScrollBar()->value(), key.Top);
  }
  View.verticalScrollBar()->setValue(500);
  EXPECT_EQ(View.TopLine(), 500);
}

TEST(HexViewScrollBar, ScalesLinesBeyondTheIntRangeOntoTheBar) {
  const std::vector<qint64> maxTops = {
      0, 1, 1000, INT_MAX, qint64(INT_MAX) + 1, qint64(5) * INT_MAX + 3, qint64(1) << 40};
  for (qint64 maxTop : maxTops) {
    const int barMax = THexView::BarMaximum(maxTop);
    EXPECT_EQ(barMax, int(qMin<qint64>(maxTop, INT_MAX))) << maxTop;
    EXPECT_EQ(THexView::BarValue(0, maxTop), 0) << maxTop;
    EXPECT_EQ(THexView::BarValue(maxTop, maxTop), barMax) << maxTop;
    EXPECT_EQ(THexView::TopLineOf(0, maxTop), 0) << maxTop;
    EXPECT_EQ(THexView::TopLineOf(barMax, maxTop), maxTop) << maxTop;
    // A line's bar value leads back to that line or one just above it, and
    // bar positions move the top line forward only.
    const qint64 step = maxTop / qMax(1, barMax) + 1;
    qint64 previous = -1;
    for (qint64 line : {maxTop / 3, maxTop / 2, maxTop - 1}) {
      if (line < 0) continue;
      const qint64 back = THexView::TopLineOf(THexView::BarValue(line, maxTop), maxTop);
      EXPECT_LE(back, line) << maxTop;
      EXPECT_LT(line - back, step) << maxTop;
      EXPECT_GE(back, previous) << maxTop;
      previous = back;
    }
  }
}

// A 40 GB file (sparse: it takes no room) has more lines than a scroll bar
// counts; the end must still be reachable by key and by bar, and its last
// line must name its real offset.
TEST_F(HexView, FileBeyondTheScrollBarRangeScrollsToItsEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("huge.bin"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const qint64 size = qint64(40) * 1024 * 1024 * 1024 + 5;
  if (!file.resize(size)) GTEST_SKIP() << "no sparse files here";
  ASSERT_TRUE(file.seek(size - 1));
  file.write("Z");
  file.close();

  View.SetFile(path);
  ASSERT_GT(View.LineCount(), qint64(INT_MAX));
  QTest::keyClick(&View, Qt::Key_End);
  const qint64 lastTop = View.LineCount() - View.VisibleLines();
  EXPECT_EQ(View.TopLine(), lastTop);
  EXPECT_EQ(View.verticalScrollBar()->value(), View.verticalScrollBar()->maximum());
  EXPECT_EQ(View.LineText(View.LineCount() - 1),
            QStringLiteral("A00000000  00 00 00 00 5A") + QString(36, QLatin1Char(' ')) + QStringLiteral("....Z"));
  View.repaint();
  QTest::keyClick(&View, Qt::Key_Up);
  EXPECT_EQ(View.TopLine(), lastTop - 1);
  View.verticalScrollBar()->setValue(View.verticalScrollBar()->maximum() / 2);
  EXPECT_NEAR(double(View.TopLine()), double(lastTop) / 2, double(lastTop) / INT_MAX + 2);
  View.verticalScrollBar()->setValue(0);
  EXPECT_EQ(View.TopLine(), 0);
  View.Clear();
}

}  // namespace
