#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFile>
#include <QString>

// A read-only hex dump of a value or of a file: offset, sixteen bytes in hex
// and the same bytes as characters, one line per sixteen bytes.
//
// Values of hundreds of megabytes are common, so the view never builds the
// dump: it paints only the lines in sight, reading their bytes from the
// shared QByteArray (never copied) or from the file a page at a time. The
// scroll bar counts lines; when a value has more lines than a scroll bar's
// int range holds, the bar is scaled onto the lines.
class THexView : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr int BytesPerLine = 16;

  explicit THexView(QWidget* parent = nullptr);
  ~THexView() override;

  // Shows the value without copying it (QByteArray is shared).
  void SetData(const QByteArray& data);
  // Shows the file itself, read lazily; raises EInOutError when it cannot be
  // opened.
  void SetFile(const QString& fileName);
  // Shows nothing and lets go of the value or file.
  void Clear();

  const QByteArray& Data() const { return FData; }
  QString FileName() const { return FFile.isOpen() ? FFile.fileName() : QString(); }
  qint64 Size() const { return FSize; }
  qint64 LineCount() const { return (FSize + BytesPerLine - 1) / BytesPerLine; }
  qint64 TopLine() const { return FTopLine; }
  void SetTopLine(qint64 line);
  // Lines that fit the view (at least one).
  int VisibleLines() const;
  // The text of one line as it is painted; "" past the end.
  QString LineText(qint64 line) const;
  // The character shown for a byte in the character column.
  static QChar ByteChar(unsigned char byte);

  // The scroll bar over a number of top lines 0..maxTop: its maximum, the
  // bar value of a top line and the top line of a bar value (scaled when
  // maxTop exceeds the int range).
  static int BarMaximum(qint64 maxTop);
  static int BarValue(qint64 topLine, qint64 maxTop);
  static qint64 TopLineOf(int barValue, qint64 maxTop);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  // The bytes of [offset, offset + count), clipped to the end.
  QByteArray ReadBytes(qint64 offset, int count) const;
  qint64 MaxTopLine() const;
  int OffsetDigits() const;
  int LineHeight() const;
  int CharWidth() const;
  void UpdateScrollBars();

  QByteArray FData;
  mutable QFile FFile;
  // The page of the file read last.
  mutable QByteArray FPage;
  mutable qint64 FPageStart = -1;
  qint64 FSize = 0;
  qint64 FTopLine = 0;
  bool FSyncingBar = false;
};
