/*
 * Shows a field's value as a picture with three fit modes, and moves the value to and from picture
 * files. ShowField decodes the link's bytes first in the format named by the leading 16-byte
 * signature, which alone clears FLoadFailed. It then falls back to any raster format Qt detects,
 * and ShowPicture shows the result or the field name in parentheses. The fit buttons only resize
 * the label, and LoadField and ClearView detach every signal of the previous link so only the
 * current one refreshes the view.
 */
#include "viewers/UAlterImageDBViewForm.h"

#include "db/UContentKind.h"
#include "db/UFieldDataLink.h"
#include "viewers/UFileChooser.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// numerator / denominator to the nearest integer, a half to the even one;
// exact in integers, so 500 * 400 / 800 is 250 and never 249.99...
qint64 DivideRoundingHalfToEven(qint64 numerator, qint64 denominator) {
  qint64 quotient = numerator / denominator;
  const qint64 twice = 2 * (numerator % denominator);
  // The doubled remainder against the divisor decides: 7/2 gives quotient 3, twice the remainder
  // is 2, equal to the divisor, and 3 is odd, so 4; 5/2 stays 2. FitPictureSize only passes a
  // numerator of 0 or more and a positive divisor.
  if (twice > denominator || (twice == denominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

// Vector formats may name other files; a value from the database is shown
// only in formats that are pixels and nothing else.
bool IsRasterFormat(const QByteArray& format) { return !format.isEmpty() && !format.startsWith("svg"); }

// Builds a file-dialog filter of one entry with every raster pattern, one entry per format, then
// All (*); png and jpg give "All pictures (*.png *.jpg);;PNG (*.png);;JPG (*.jpg);;All (*)".
QString PictureFilter(const QList<QByteArray>& formats) {
  QStringList patterns;
  QStringList each;
  for (const QByteArray& format : formats) {
    if (!IsRasterFormat(format)) continue;
    const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format);
    patterns << pattern;
    each << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(format).toUpper(), pattern);
  }
  QStringList filter;
  filter << QStringLiteral("All pictures (%1)").arg(patterns.join(QLatin1Char(' '))) << each
         << QStringLiteral("All (*)");
  return filter.join(QStringLiteral(";;"));
}

}  // namespace

QSize FitPictureSize(QSize picture, QSize panel, TPictureFit fit) {
  // Returning here keeps a zero side from ever being a divisor below.
  if (picture.width() <= 0 || picture.height() <= 0) return QSize(0, 0);
  switch (fit) {
    case TPictureFit::Height: {
      // The panel caps the height but never enlarges the picture, and a negative panel counts as
      // 0. An 800x500 picture in a 400-high panel gets height 400 and width 800*400/500 = 640, the
      // product taken in 64 bits.
      const qint64 height = std::min(picture.height(), std::max(panel.height(), 0));
      return QSize(int(DivideRoundingHalfToEven(height * picture.width(), picture.height())), int(height));
    }
    case TPictureFit::Width: {
      const qint64 width = std::min(picture.width(), std::max(panel.width(), 0));
      return QSize(int(width), int(DivideRoundingHalfToEven(width * picture.height(), picture.width())));
    }
    // Normal leaves the switch and returns the picture's own size.
    case TPictureFit::Normal: break;
  }
  return picture;
}

TAlterImageDBViewForm::TAlterImageDBViewForm(QWidget* parent) : TDBViewForm(parent) {
  setObjectName(QStringLiteral("AlterImageDBViewForm"));
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar"));
  toolbar->setIconSize(QSize(16, 16));
  auto addButton = [this, toolbar](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                                   void (TAlterImageDBViewForm::*run)()) {
    // Each button gets a callback that runs the given member function on this form.
    return AddToolButton(toolbar, name, hint, icon, [this, run] { (this->*run)(); });
  };
  btnFitHeight = addButton("btnFitHeight", QStringLiteral("Fit Height"), QStyle::SP_TitleBarShadeButton,
                           &TAlterImageDBViewForm::FitHeight);
  btnFitWidth = addButton("btnFitWidth", QStringLiteral("Fit Width"), QStyle::SP_TitleBarMaxButton,
                          &TAlterImageDBViewForm::FitWidth);
  btnNormalSize = addButton("btnNormalSize", QStringLiteral("Normal Size"), QStyle::SP_TitleBarNormalButton,
                            &TAlterImageDBViewForm::NormalSize);

  pnlImage = new QScrollArea(this);
  pnlImage->setObjectName(QStringLiteral("pnlImage"));
  pnlImage->setAlignment(Qt::AlignCenter);
  imgPicture = new QLabel;
  imgPicture->setObjectName(QStringLiteral("imgPicture"));
  imgPicture->setAlignment(Qt::AlignCenter);
  pnlImage->setWidget(imgPicture);
  // Resizable, so the label fills the viewport and centres the picture until a fit fixes its size.
  pnlImage->setWidgetResizable(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(pnlImage, 1);
  // FPicture is still null here, so the label starts with the parenthesised placeholder.
  ShowPicture();
}

TAlterImageDBViewForm::~TAlterImageDBViewForm() = default;

void TAlterImageDBViewForm::LoadField(TFieldDataLink* link) {
  // Every connection from the old link to this form is dropped, not only DataChanged, before the
  // base switches link.
  if (DataLink()) disconnect(DataLink(), nullptr, this, nullptr);
  TDBViewForm::LoadField(link);
  if (link) connect(link, &TFieldDataLink::DataChanged, this, &TAlterImageDBViewForm::ShowField);
  // Runs for a null link too, so the previous picture is cleared.
  ShowField();
}

void TAlterImageDBViewForm::ClearView() {
  if (DataLink()) disconnect(DataLink(), nullptr, this, nullptr);
  FPicture = QImage();
  FFormat.clear();
  imgPicture->clear();
}

void TAlterImageDBViewForm::ShowField() {
  FPicture = QImage();
  FFormat.clear();
  // Assumed failed until the signature path decodes. The fallback below can show a picture yet
  // leaves this true, so PictureLoaded reports only signature matches.
  FLoadFailed = true;
  TFieldDataLink* link = DataLink();
  if (link && !link->IsNull()) {
    try {
      QByteArray bytes = link->Bytes();  // shared with the link, not copied
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      // Only the first 16 bytes go to the signature test; an empty format means no signature
      // matched.
      const QByteArray signatureFormat = PictureFormatOf(PictureSignatureOf(bytes.left(16)));
      if (!signatureFormat.isEmpty()) {
        QImageReader reader(&buffer, signatureFormat);
        // The format is forced, so the content cannot steer the reader to another decoder.
        reader.setDecideFormatFromContent(false);
        QImage image = reader.read();
        if (!image.isNull()) {
          FPicture = std::move(image);
          FFormat = signatureFormat;
          FLoadFailed = false;
        }
      }
      if (FPicture.isNull()) {
        // Rewound because the first reader may have consumed bytes; the second read rewinds again
        // after detection.
        buffer.seek(0);
        const QByteArray format = QImageReader::imageFormat(&buffer);
        // SVG and undetected formats are skipped, so a database value never reaches a vector
        // decoder.
        if (IsRasterFormat(format)) {
          buffer.seek(0);
          QImageReader reader(&buffer, format);
          reader.setDecideFormatFromContent(false);
          QImage image = reader.read();
          if (!image.isNull()) {
            FPicture = std::move(image);
            FFormat = format;
          }
        }
      }
    } catch (...) {
      // A value that breaks the decoder is no picture.
      FPicture = QImage();
      FFormat.clear();
      FLoadFailed = true;
    }
  }
  ShowPicture();
}

void TAlterImageDBViewForm::ShowPicture() {
  // Undoes any fit: the label follows the panel again, stops stretching and loses its fixed size.
  pnlImage->setWidgetResizable(true);
  imgPicture->setScaledContents(false);
  imgPicture->setMinimumSize(0, 0);
  imgPicture->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (FPicture.isNull()) {
    imgPicture->setPixmap(QPixmap());
    // Without a link the text is just "()".
    imgPicture->setText(QStringLiteral("(%1)").arg(DataLink() ? DataLink()->FieldName() : QString()));
  } else {
    imgPicture->setPixmap(QPixmap::fromImage(FPicture));
  }
}

QSize TAlterImageDBViewForm::PictureControlSize() const { return imgPicture->size(); }

void TAlterImageDBViewForm::ApplyFit(TPictureFit fit) {
  if (FPicture.isNull()) return;
  // Fits against the viewport, the visible part of the scroll area, not its frame.
  const QSize size = FitPictureSize(FPicture.size(), pnlImage->viewport()->size(), fit);
  // The control stops following the panel and keeps the fitted size.
  pnlImage->setWidgetResizable(false);
  // The label stretches the pixmap to the fixed size, so a fit never rescales FPicture itself.
  imgPicture->setScaledContents(true);
  imgPicture->setFixedSize(size);
}

void TAlterImageDBViewForm::FitHeight() { ApplyFit(TPictureFit::Height); }

void TAlterImageDBViewForm::FitWidth() { ApplyFit(TPictureFit::Width); }

void TAlterImageDBViewForm::NormalSize() { ApplyFit(TPictureFit::Normal); }

bool TAlterImageDBViewForm::HasPictureToSave() {
  // A link alone is not enough: a NULL value or one that did not decode counts as no picture.
  if (DataLink() && !FPicture.isNull()) return true;
  // Nothing went wrong: the row simply holds no picture.
  QMessageBox::information(this, QStringLiteral("Information"), QStringLiteral("There is no picture to save."));
  return false;
}

void TAlterImageDBViewForm::SaveFieldToFile(const QString& fileName) {
  if (!HasPictureToSave()) return;
  // The value is the picture in its own format; its bytes are written as
  // they are, so a JPEG keeps its quality and its Exif data.
  WriteWholeFile(fileName, DataLink()->Bytes());
  ShowSaved(fileName);
}

void TAlterImageDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TDBViewForm::LoadFieldFromFile(fileName);
  // Decodes again so the picture, its format and FLoadFailed follow the loaded file.
  ShowField();
}

QString TAlterImageDBViewForm::ChooseSaveFile() {
  // Asked before the dialog: choosing a file to write nothing into helps no one.
  if (!HasPictureToSave()) return {};
  // The filter lists the raster formats Qt can write, and FFormat, the decoded picture's format,
  // is passed along to the chooser.
  return ChooseFile(this, TFileChoice::Save, QStringLiteral("Save Picture"),
                    PictureFilter(QImageWriter::supportedImageFormats()), QString::fromLatin1(FFormat),
                    QStringLiteral("SavePictureDialog"));
}

QString TAlterImageDBViewForm::ChooseOpenFile() {
  // The filter lists the raster formats Qt can read, and an empty format is passed, as nothing is
  // decoded from the file yet.
  return ChooseFile(this, TFileChoice::Open, QStringLiteral("Open Picture"),
                    PictureFilter(QImageReader::supportedImageFormats()), QString(),
                    QStringLiteral("OpenPictureDialog"));
}
