#pragma once

#include "viewers/UDBViewForm.h"

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QSpinBox;
class QToolButton;

// Shows a field holding a PDF document. The document is read straight from
// the field's value (shared, not copied) and never written to disk, so no
// temporary file of an untrusted document is left behind; the PDF engine
// only renders, it runs no script and opens no link by itself.
//
// A toolbar zooms (in, out, fit width, fit page) and pages (up, down, and a
// page box reading "Page 3 of 12" that also takes a typed page number).
//
// A page's size comes from the untrusted document, and the view renders each
// page as one image of that size times the zoom; so every zoom is held to
// what keeps the document's largest page image within MaxPagePixels. The
// fits are worked out here, as a custom zoom, for the same reason: the
// view's own fit width makes a long narrow page as tall as it likes.
class TPdfDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TPdfDBViewForm(QWidget* parent = nullptr);
  ~TPdfDBViewForm() override;

  // The most pixels one rendered page image may hold: 16 megapixels, 64 MB
  // at four bytes a pixel. That is twice a 4K screen, so a fit page on such
  // a screen and an A4 page zoomed to about four times still render sharp.
  static constexpr qreal MaxPagePixels = 16.0 * 1024 * 1024;

  // How long a document may keep the PDF library busy in the check that
  // runs before the tab opens it; past that the tab says so instead.
  static constexpr int DefaultCheckBudgetMs = 5000;
  // The check program: corvalen-pdf-check beside the program or in its
  // libexec folder; empty when there is none (the tab then opens documents
  // unchecked). Tests set the one they mean.
  static QString CheckProgram();
  static void SetCheckProgram(const QString& program, int budgetMs = DefaultCheckBudgetMs);
  // The message shown instead of a document that took too long.
  static QString TooLongText();
  // Whether the last value was refused for taking too long.
  bool ShowsTooLong() const;

  QString Caption() const override { return QStringLiteral("PDF"); }
  QString GetFileFilter() const override;
  // Shows the value when its text form starts with "%PDF"; anything else
  // shows nothing.
  void LoadField(TFieldDataLink* link) override;
  void ClearView() override;
  using TDBViewForm::LoadFieldFromFile;
  // The field takes the file's bytes and the view shows them, whatever
  // they are: the user chose the file for this tab.
  void LoadFieldFromFile(const QString& fileName) override;

  // The document shown; no pages when nothing is shown.
  QPdfDocument* Document() const { return FDocument; }
  QPdfView* View() const { return FView; }
  // The page at the top of the view, from 0.
  int CurrentPage() const;

  void ZoomIn();
  void ZoomOut();
  void FitWidth();
  void FitPage();
  void PageUp();
  void PageDown();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  enum class TFit { None, Width, Page };

  void Show(const QByteArray& bytes);
  // Runs the check program on the bytes within the budget; false only when
  // the budget ran out.
  static bool CheckedInTime(const QByteArray& bytes);
  void GoToPage(int page);
  void Zoom(qreal factor);
  void MeasurePages();
  // Pixels per point at zoom 1, before the screen's device pixel ratio.
  qreal PixelsPerPoint() const;
  qreal ZoomCeiling() const;
  // Sets the view's zoom from the fit or the zoom the user chose, held
  // under the ceiling.
  void ApplyZoom();
  void UpdatePageControls();

  QPdfDocument* FDocument;
  QPdfView* FView;
  QLabel* lblTooLong = nullptr;
  QBuffer* FBuffer;
  TFit FFit = TFit::None;
  // The zoom the user chose; the view shows it unless the document's pages
  // are too large for it.
  qreal FZoom = 1.0;
  // In points, over all pages of the document shown: the largest area, and
  // the widest and the tallest page.
  qreal FLargestPageArea = 0;
  QSizeF FLargestPageExtent;
  QToolButton* btnZoomIn = nullptr;
  QToolButton* btnZoomOut = nullptr;
  QToolButton* btnFitWidth = nullptr;
  QToolButton* btnFitPage = nullptr;
  QToolButton* btnPageUp = nullptr;
  QToolButton* btnPageDown = nullptr;
  QSpinBox* spnPage = nullptr;
};
