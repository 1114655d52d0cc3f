#pragma once

#include "viewers/UDBViewForm.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

class QLabel;
class QScrollArea;
class QToolButton;

enum class TPictureFit { Height, Width, Normal };

// The size the picture control takes for a fit: Fit Height makes it as high
// as the picture or the panel, whichever is lower, and keeps the picture's
// proportion (rounded to the nearest pixel, halves to even); Fit Width the
// same across; Normal Size the picture's own size. Without a picture (a zero
// side) the control has nothing to fit and gets the empty size.
QSize FitPictureSize(QSize picture, QSize panel, TPictureFit fit);

// The field as a picture. Whether the value counts as a picture (what the
// viewer selector asks through the pictureLoaded property) follows the
// signatures of UContentKind and must decode in the format they name; chosen
// by hand, the viewer also shows any other raster format Qt decodes.
class TAlterImageDBViewForm : public TDBViewForm {
  Q_OBJECT
  Q_PROPERTY(bool pictureLoaded READ PictureLoaded)
public:
  explicit TAlterImageDBViewForm(QWidget* parent = nullptr);
  ~TAlterImageDBViewForm() override;

  QString Caption() const override { return QStringLiteral("Image"); }
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  using TDBViewForm::LoadFieldFromFile;
  using TDBViewForm::SaveFieldToFile;
  // Without a picture shown there is nothing to save: a message says so.
  void SaveFieldToFile(const QString& fileName) override;
  void LoadFieldFromFile(const QString& fileName) override;

  // The last LoadField produced a picture by the signature test.
  bool PictureLoaded() const { return !FLoadFailed; }
  // What is shown: null when the value decodes as nothing.
  const QImage& Picture() const { return FPicture; }
  QByteArray PictureFormat() const { return FFormat; }
  QSize PictureControlSize() const;

  void FitHeight();
  void FitWidth();
  void NormalSize();

protected:
  QString ChooseSaveFile() override;
  QString ChooseOpenFile() override;

private:
  void ShowField();
  void ShowPicture();
  void ApplyFit(TPictureFit fit);
  // Says "There is no picture to save." when there is none.
  bool HasPictureToSave();

  QToolButton* btnFitHeight = nullptr;
  QToolButton* btnFitWidth = nullptr;
  QToolButton* btnNormalSize = nullptr;
  QScrollArea* pnlImage = nullptr;
  QLabel* imgPicture = nullptr;
  QImage FPicture;
  QByteArray FFormat;
  bool FLoadFailed = true;
};
