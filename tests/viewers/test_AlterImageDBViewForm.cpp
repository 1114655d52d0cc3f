// The Image tab: which values count as a picture for the viewer choice, what
// it shows when chosen by hand, the fit arithmetic, and its file commands.
#include "../workspace/GuiTestSupport.h"
#include "ViewerTestFiles.h"

#include "db/UFieldDataLink.h"
#include "viewers/Cellvue.h"
#include "viewers/UAlterImageDBViewForm.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Encodes the image into memory in the named format. A format Qt has no writer for fails the check
// with the format named, and the bytes come back empty.
QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

// Every pixel is set from its coordinates, so the same size always gives the same picture: pixel
// (3, 2) is (21, 26, 90).
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, 90));
  return image;
}

// A 12 x 8 JPEG as Qt writes it; Exif checks that "JFIF" sits at offset 6 before replacing that
// segment.
QByteArray Jfif() { return Encode(Pattern(12, 8), "JPEG"); }

// The same picture with an Exif segment in place of the JFIF one, as cameras
// write it: "Exif" at offset 6.
QByteArray Exif() {
  const QByteArray jfif = Jfif();
  EXPECT_EQ(jfif.mid(6, 4), QByteArray("JFIF"));
  return viewertest::ExifOf(jfif);
}

using viewertest::Gif;

TEST(FitPictureSize, FollowsTheDescribedArithmetic) {
  struct TCase {
    QSize Picture, Panel;
    TPictureFit Fit;
    QSize Expected;
  };
  // Width fit scales to the panel's width and Height fit to its height, keeping the aspect ratio.
  // 800 x 400 in 500 x 300 by width is 500 x 400 * 500 / 800 = 250, and by height 800 * 300 / 400
  // = 600 x 300. The last case's product 60000 * 40000 = 2.4e9 exceeds a 32-bit int; 40000 * 59999
  // / 60000 = 39999.33 gives 39999.
  const TCase cases[] = {
      {{800, 400}, {500, 300}, TPictureFit::Width, {500, 250}},
      {{800, 400}, {500, 300}, TPictureFit::Height, {600, 300}},
      {{800, 400}, {500, 300}, TPictureFit::Normal, {800, 400}},
      // A picture smaller than the panel keeps its size.
      {{200, 100}, {500, 300}, TPictureFit::Width, {200, 100}},
      {{200, 100}, {500, 300}, TPictureFit::Height, {200, 100}},
      // Halves go to the even neighbour: 1.5 -> 2, 2.5 -> 2, 3.5 -> 4.
      {{3, 2}, {10, 1}, TPictureFit::Height, {2, 1}},
      {{5, 2}, {10, 1}, TPictureFit::Height, {2, 1}},
      {{7, 2}, {10, 1}, TPictureFit::Height, {4, 1}},
      {{2, 3}, {1, 10}, TPictureFit::Width, {1, 2}},
      {{2, 5}, {1, 10}, TPictureFit::Width, {1, 2}},
      // Other fractions round to the nearest.
      {{3, 1}, {10, 1}, TPictureFit::Height, {3, 1}},
      {{1000, 3}, {10, 2}, TPictureFit::Height, {667, 2}},
      {{1000, 3}, {10, 2}, TPictureFit::Width, {10, 0}},
      // No picture, or a panel with no room.
      {{0, 0}, {500, 300}, TPictureFit::Width, {0, 0}},
      {{0, 0}, {500, 300}, TPictureFit::Height, {0, 0}},
      {{0, 0}, {500, 300}, TPictureFit::Normal, {0, 0}},
      {{800, 400}, {0, 0}, TPictureFit::Width, {0, 0}},
      {{800, 400}, {0, 0}, TPictureFit::Height, {0, 0}},
      // Large pictures do not overflow.
      {{60000, 40000}, {59999, 40000}, TPictureFit::Width, {59999, 39999}},
  };
  // Each failure message names the picture, the panel and the fit, since all cases share one test.
  for (const TCase& c : cases)
    EXPECT_EQ(FitPictureSize(c.Picture, c.Panel, c.Fit), c.Expected)
        << c.Picture.width() << "x" << c.Picture.height() << " in " << c.Panel.width() << "x" << c.Panel.height()
        << " fit " << int(c.Fit);
}

// Each test builds a new viewer at 640 x 480. TearDown clears the view and destroys the viewer
// before the link it was given.
class ImageViewerTest : public testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    Viewer = std::make_unique<TAlterImageDBViewForm>();
    Viewer->resize(640, 480);
    Viewer->show();
  }
  void TearDown() override {
    if (Viewer) Viewer->ClearView();
    Viewer.reset();
    Link.reset();
  }
  // Builds a one-column blob link named "Photo" over the given rows and loads it into the viewer.
  void Open(QList<QByteArray> rows) {
    Link = std::make_unique<TMemoryFieldDataLink>(QStringLiteral("Photo"), TFieldType::ftBlob, std::move(rows));
    Viewer->LoadField(Link.get());
  }

  std::unique_ptr<TAlterImageDBViewForm> Viewer;
  std::unique_ptr<TMemoryFieldDataLink> Link;
};

TEST_F(ImageViewerTest, PictureTestAndWhatIsShown) {
  struct TCase {
    const char* Name;
    QByteArray Value;
    bool PictureLoaded;  // what the viewer choice hears
    QSize Shown;         // what the tab shows when chosen; empty: nothing
  };
  // Several values carry a real signature but do not decode: text after "BM", garbage after a JFIF
  // header, and a PNG cut to 30 bytes. All count as no picture, so the test decodes rather than
  // matching first bytes. An SVG, plain text, an empty value and NULL count as no picture too.
  const TCase cases[] = {
      {"jpeg with jfif", Jfif(), true, {12, 8}},
      {"jpeg with exif", Exif(), true, {12, 8}},
      {"bitmap", Encode(Pattern(5, 3), "BMP"), true, {5, 3}},
      {"icon", Encode(Pattern(16, 16), "ICO"), true, {16, 16}},
      {"BM that is no bitmap", QByteArray("BM garbage that decodes as nothing at all"), false, {}},
      {"JFIF at 6 that is no jpeg", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00garbage", 18), false, {}},
      {"png", Encode(Pattern(4, 6), "PNG"), true, {4, 6}},
      {"gif", Gif, true, {1, 1}},
      {"webp", Encode(Pattern(3, 2), "WEBP"), true, {3, 2}},
      {"tiff", Encode(Pattern(3, 2), "TIFF"), true, {3, 2}},
      {"png signature that does not decode", Encode(Pattern(4, 6), "PNG").left(30), false, {}},
      {"svg names other files",
       QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                  "<rect width=\"4\" height=\"4\"/></svg>"),
       false,
       {}},
      {"text", QByteArray("plain text"), false, {}},
      {"empty", QByteArray(""), false, {}},
      {"null", QByteArray(), false, {}},
  };
  for (const TCase& c : cases) {
    Open({c.Value});
    // The answer is read through the method and through the Qt property "pictureLoaded", and both
    // must agree.
    EXPECT_EQ(Viewer->PictureLoaded(), c.PictureLoaded) << c.Name;
    EXPECT_EQ(Viewer->property("pictureLoaded").toBool(), c.PictureLoaded) << c.Name;
    EXPECT_EQ(Viewer->Picture().size(), c.Shown.isEmpty() ? QSize(0, 0) : c.Shown) << c.Name;
    auto* label = Viewer->findChild<QLabel*>(QStringLiteral("imgPicture"));
    // With nothing to show, the label gives the field name in parentheses instead of a pixmap.
    if (c.Shown.isEmpty())
      EXPECT_EQ(label->text(), QStringLiteral("(Photo)")) << c.Name;
    else
      EXPECT_FALSE(label->pixmap().isNull()) << c.Name;
    // The check after ClearView holds the answer for the viewer choice, which reads it after the
    // view is cleared.
    Viewer->ClearView();
    // The answer stays for the selector, which reads it after ClearView.
    EXPECT_EQ(Viewer->PictureLoaded(), c.PictureLoaded) << c.Name;
  }
}

// An 800 x 400 bitmap in a 640-wide window: the assertion makes sure Fit Width has to shrink the
// picture.
TEST_F(ImageViewerTest, FitButtonsSizeThePictureInThePanel) {
  Open({Encode(Pattern(800, 400), "BMP")});
  ASSERT_TRUE(Viewer->PictureLoaded());
  auto* panel = Viewer->findChild<QScrollArea*>(QStringLiteral("pnlImage"));
  const QSize room = panel->viewport()->size();
  ASSERT_LT(room.width(), 800);
  Viewer->findChild<QToolButton*>(QStringLiteral("btnFitWidth"))->click();
  EXPECT_EQ(Viewer->PictureControlSize().width(), room.width());
  // The picture is 2:1, so at the fitted width the height is half of it, give or take rounding.
  EXPECT_NEAR(Viewer->PictureControlSize().height(), room.width() / 2.0, 0.5);
  Viewer->findChild<QToolButton*>(QStringLiteral("btnNormalSize"))->click();
  EXPECT_EQ(Viewer->PictureControlSize(), QSize(800, 400));
  Viewer->findChild<QToolButton*>(QStringLiteral("btnFitHeight"))->click();
  const QSize fitted = Viewer->PictureControlSize();
  EXPECT_LE(fitted.height(), panel->viewport()->height());
  // Fit Height may leave width within 1 of twice the height after rounding, and the height never
  // exceeds the viewport.
  EXPECT_NEAR(fitted.width(), fitted.height() * 2.0, 1.0);
  for (const char* name : {"btnFitHeight", "btnFitWidth", "btnNormalSize"})
    EXPECT_FALSE(Viewer->findChild<QToolButton*>(QString::fromLatin1(name))->toolTip().isEmpty()) << name;
  EXPECT_EQ(Viewer->findChild<QToolButton*>(QStringLiteral("btnFitHeight"))->toolTip(), QStringLiteral("Fit Height"));
}

// The stored bytes are written as they are, not re-encoded, so the Exif segment and the JPEG
// quality survive; saving leaves the link out of editing.
TEST_F(ImageViewerTest, SaveWritesThePictureAsStored) {
  const QByteArray exif = Exif();
  Open({exif});
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("photo.jpg"));
  QString text;
  guitest::AnswerMessageBox(QMessageBox::Ok, &text);
  Viewer->SaveFieldToFile(file);
  EXPECT_EQ(text, QStringLiteral("File %1 saved.").arg(file));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), exif);  // same quality, same Exif data
  EXPECT_FALSE(Link->Editing());

  // Nothing shown: nothing to save, a plain message and no file.
  Open({QByteArray("not a picture")});
  text.clear();
  guitest::AnswerMessageBox(QMessageBox::Ok, &text);
  // A value that is no picture gives the plain message and writes no file.
  EXPECT_NO_THROW(Viewer->SaveFieldToFile(dir.filePath(QStringLiteral("none.jpg"))));
  EXPECT_EQ(text, QStringLiteral("There is no picture to save."));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.jpg"))));
}

// "Save" in the edit window while the Image tab shows no picture: the
// message instead of a file dialog or an error report.
TEST(ImageTabInTheEditWindow, SaveWithoutAPictureSaysSo) {
  guitest::App();
  // The editor is built on an owner widget.
  QWidget owner;
  TCellvue editor(&owner);
  TMemoryFieldDataLink link(QStringLiteral("Photo"), TFieldType::ftBlob, {QByteArray("BM, but no bitmap")});
  editor.SetDataLink(&link);
  // Every modal window that opens during the edit is recorded here, so an unexpected file dialog
  // or error box makes the final comparison fail.
  QStringList seen;  // every window that opened over the edit window
  bool opened = false;
  // The handler drives the edit window that EditField opens; opened is checked afterwards to prove
  // it ran at all.
  guitest::OnModal(
      [&](QWidget* window) {
        auto* pages = window->findChild<QTabWidget*>(QStringLiteral("pgcData"));
        ASSERT_NE(pages, nullptr);
        int image = -1;
        for (int i = 0; i < pages->count(); ++i)
          if (pages->tabText(i).remove(QLatin1Char('&')) == QLatin1String("Image")) image = i;
        ASSERT_GE(image, 0);
        // The tab is chosen with a mouse click on the tab bar, the way a user changes pages.
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(image).center());
        EXPECT_EQ(pages->currentIndex(), image);
        // Registered before Save is clicked: a message box is answered Ok and its text recorded;
        // any other window is recorded by class name and closed.
        guitest::OnModal([&](QWidget* modal) {
          if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->text();
            box->button(QMessageBox::Ok)->click();
          } else {
            seen << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
          }
        });
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("tbSave")), Qt::LeftButton);
        // Closing the edit window lets EditField return.
        window->close();
      },
      20000, &opened);
  EXPECT_NO_THROW(editor.EditField());
  EXPECT_TRUE(opened);
  EXPECT_EQ(seen, QStringList{QStringLiteral("There is no picture to save.")});
  EXPECT_FALSE(link.Modified());
  // Detaching the link first matters: link is declared after the editor, so it is destroyed before
  // it.
  editor.SetDataLink(nullptr);
}

TEST_F(ImageViewerTest, LoadReplacesTheFieldAndShowsTheNewPicture) {
  Open({QByteArray("not a picture")});
  EXPECT_FALSE(Viewer->PictureLoaded());
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("new.jpg"));
  const QByteArray jpeg = Jfif();
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(jpeg);
  out.close();
  // Loading a file marks the link modified, stores the file's bytes and shows the 12 x 8 picture.
  Viewer->LoadFieldFromFile(file);
  EXPECT_TRUE(Link->Modified());
  EXPECT_EQ(Link->Bytes(), jpeg);
  EXPECT_EQ(Viewer->Picture().size(), QSize(12, 8));
  // Another row shows that row's value.
  Link->Post();
  Link = nullptr;
  Open({jpeg, QByteArray("BM")});
  // Row 2 holds only "BM", so moving to it clears the picture and the answer.
  Link->MoveTo(2);
  EXPECT_TRUE(Viewer->Picture().isNull());
  EXPECT_FALSE(Viewer->PictureLoaded());
}

}  // namespace
