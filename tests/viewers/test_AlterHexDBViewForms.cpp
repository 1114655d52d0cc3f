// The two "Hex" viewers: the large-object one shows the field without a copy
// of it, however large; the bytes-column one treats an empty value as NULL
// in both directions.
#include "../workspace/GuiTestSupport.h"
#include "ViewerTestFiles.h"

#include "db/UFieldDataLink.h"
#include "viewers/UAlterBinaryHexDBViewForm.h"
#include "viewers/UAlterBlobHexDBViewForm.h"
#include "viewers/UHexView.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using viewertest::ReadFile;
using viewertest::WriteFile;

// Resident memory of the process in bytes.
qint64 ResidentBytes() {
  // Reads /proc/self/statm, whose second field is the resident size in pages, and multiplies by
  // 4096: a line "100 25 ..." gives 25 * 4096 = 102400 bytes. It gives -1 when the file cannot be
  // opened or has fewer than two fields.
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

// Each test gets a fresh temporary folder for the files it writes and saves, and guitest::App is
// called before anything is built.
class HexViewers : public testing::Test {
protected:
  void SetUp() override { guitest::App(); }
  template <class T>
  void Show(T& viewer) {
    viewer.resize(700, 400);
    viewer.show();
    QCoreApplication::processEvents();
  }
  QTemporaryDir Dir;
};

TEST_F(HexViewers, LargeObjectOf300MBScrollsToItsEndWithoutACopy) {
  // 300 MiB is 314,572,800 bytes of 0x5A; the last byte is set to 'E' so the final line can be
  // told from the rest.
  const qint64 size = qint64(300) * 1024 * 1024;
  QByteArray value(size, '\x5A');
  value[size - 1] = 'E';
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {value});
  // With the local array released, resident memory grows by a whole copy if the viewer duplicates
  // the link's bytes.
  value = QByteArray();  // the link holds the only copy
  TAlterBlobHexDBViewForm viewer;
  Show(viewer);
  const qint64 before = ResidentBytes();

  viewer.LoadField(&link);
  THexView* view = viewer.HexView();
  // Equal data pointers show that the view reads the link's own buffer rather than a copy.
  EXPECT_EQ(view->Data().constData(), link.Bytes().constData());
  QTest::keyClick(view, Qt::Key_End);
  view->repaint();
  // End leaves the last page full: the top line is the line count minus the lines that fit.
  EXPECT_EQ(view->TopLine(), view->LineCount() - view->VisibleLines());
  const qint64 end = view->TopLine();
  QTest::keyClick(view, Qt::Key_PageUp);
  view->repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->TopLine(), end - view->VisibleLines());

  // At 16 bytes a line, 314,572,800 bytes make 19,660,800 lines, and the last starts at
  // 314,572,784 = 0x12BFFFF0; it holds fifteen 'Z' (0x5A) and the 'E'.
  EXPECT_TRUE(view->LineText(view->LineCount() - 1).endsWith(QStringLiteral("ZZZZZZZZZZZZZZZE")));
  EXPECT_TRUE(view->LineText(view->LineCount() - 1).startsWith(QStringLiteral("12BFFFF0  5A")));
  EXPECT_EQ(view->Data().constData(), link.Bytes().constData());
  // The 32 MiB limit is far below the 300 MiB a copy would add.
  EXPECT_LT(ResidentBytes() - before, 32 * 1024 * 1024);

  viewer.ClearView();
  EXPECT_TRUE(view->Data().isNull());
  EXPECT_EQ(view->Size(), 0);
}

TEST_F(HexViewers, LargeObjectFileLoadReplacesTheFieldAndShowsTheFile) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("old")});
  TAlterBlobHexDBViewForm viewer;
  Show(viewer);
  viewer.LoadField(&link);
  const QString path = WriteFile(Dir, QStringLiteral("new.bin"), QByteArray("new\0bytes", 9));
  // Loading a file puts the link into editing, replaces its value and shows the file. The length 9
  // keeps the embedded NUL in the value.
  viewer.LoadFieldFromFile(path);
  EXPECT_TRUE(link.Editing());
  EXPECT_EQ(link.Bytes(), QByteArray("new\0bytes", 9));
  EXPECT_EQ(viewer.HexView()->FileName(), path);
  EXPECT_EQ(viewer.HexView()->Size(), 9);

  // An empty file is an empty value here, not NULL.
  viewer.LoadFieldFromFile(WriteFile(Dir, QStringLiteral("empty.bin"), QByteArray()));
  // For this large-object viewer an empty file gives an empty, non-NULL value; the bytes viewer
  // below turns the same file into NULL.
  EXPECT_FALSE(link.IsNull());
  EXPECT_TRUE(link.Bytes().isEmpty());

  // Cancelling drops the file: the view shows the field as it was.
  link.Cancel();
  // After Cancel the view drops the file name and points at the link's bytes again, the 3 bytes of
  // "old".
  EXPECT_TRUE(viewer.HexView()->FileName().isEmpty());
  EXPECT_EQ(viewer.HexView()->Data().constData(), link.Bytes().constData());
  EXPECT_EQ(viewer.HexView()->Size(), 3);
  viewer.ClearView();
}

TEST_F(HexViewers, BytesFieldNullShowsEmptyAndAnEmptyFileLoadsAsNull) {
  // Row 1 is NULL and row 2 holds two bytes; MoveTo counts rows from 1, as the check of Rows()[1]
  // after MoveTo(2) shows.
  TMemoryFieldDataLink link(QStringLiteral("Hash"), TFieldType::ftVarBytes, {QByteArray(), QByteArray("\x01\x02", 2)});
  TAlterBinaryHexDBViewForm viewer;
  Show(viewer);
  viewer.LoadField(&link);
  EXPECT_EQ(viewer.HexView()->Size(), 0);

  // NULL saves as an empty file.
  const QString saved = Dir.filePath(QStringLiteral("null.bin"));
  QString message;
  // The answer is set up before the save so its confirmation box is closed with Ok and its text
  // captured.
  guitest::AnswerMessageBox(QMessageBox::Ok, &message);
  viewer.SaveFieldToFile(saved);
  EXPECT_EQ(message, QStringLiteral("File %1 saved.").arg(saved));
  EXPECT_TRUE(QFile::exists(saved));
  EXPECT_EQ(ReadFile(saved), QByteArray());

  link.MoveTo(2);
  EXPECT_EQ(viewer.HexView()->Size(), 2);  // follows the row
  EXPECT_EQ(viewer.HexView()->Data().constData(), link.Bytes().constData());
  const QString empty = WriteFile(Dir, QStringLiteral("empty.bin"), QByteArray());
  // In this viewer an empty file stores NULL, not an empty value.
  viewer.LoadFieldFromFile(empty);
  EXPECT_TRUE(link.Editing());
  EXPECT_TRUE(link.IsNull());
  EXPECT_EQ(viewer.HexView()->FileName(), empty);
  EXPECT_TRUE(link.Post());
  EXPECT_TRUE(link.Rows()[1].isNull());

  const QByteArray bytes("\x00\xFF\x10", 3);
  link.MoveTo(2);
  viewer.LoadFieldFromFile(WriteFile(Dir, QStringLiteral("three.bin"), bytes));
  EXPECT_EQ(link.Bytes(), bytes);
  const QString copy = Dir.filePath(QStringLiteral("copy.bin"));
  guitest::AnswerMessageBox(QMessageBox::Ok);
  // Saving a non-NULL value writes it back byte for byte, 0x00 and 0xFF included.
  viewer.SaveFieldToFile(copy);
  EXPECT_EQ(ReadFile(copy), bytes);
  viewer.ClearView();
  EXPECT_EQ(viewer.HexView()->Size(), 0);
}

}  // namespace
