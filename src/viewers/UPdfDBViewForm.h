#pragma once

#include "viewers/UDBViewForm.h"

class QBuffer;
class QPdfDocument;
class QProcess;
class QPdfView;
class QSpinBox;
class QToolButton;
class TLoadingPanel;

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

  // A document is opened only after a separate program (CheckProgram) has
  // opened it the same way within the budget: the PDF library cannot be
  // interrupted, so a document that keeps it busy holds that program, which
  // is stopped, and not the window. The check runs while the tab shows
  // "Loading…"; leaving the tab or closing the window stops it.
  static constexpr int DefaultCheckBudgetMs = 5000;
  // The processor time the check's library may have taken: a document that
  // kept it busy longer would hold the window as long when the tab opens it
  // in turn, and is refused like one past the budget. Ordinary documents of
  // a thousand pages take a few milliseconds.
  static constexpr int MaxLibraryMs = 250;
  // The check program: corvalen-pdf-check beside the program or in its
  // libexec folder; empty when there is none (the tab then opens documents
  // unchecked). Tests set the one they mean.
  static QString CheckProgram();
  static void SetCheckProgram(const QString& program, int budgetMs = DefaultCheckBudgetMs);
  // The text shown instead of a document the check program's library could
  // not read or crashed on: the window's library would fail the same way.
  static QString CannotShowText();
  // Whether the check of the last value is still running ("Loading…").
  bool IsLoading() const;
  // Whether the last value was refused for taking too long.
  bool ShowsTooLong() const;
  TLoadingPanel* LoadingPanel() const { return FLoadingPanel; }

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
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  enum class TFit { None, Width, Page };

  // Checks the bytes (or, without a check program, opens them at once).
  void Show(const QByteArray& bytes);
  void StartCheck();
  // Stops a running check; its process ends on its own time, not the
  // window's.
  void StopCheck();
  void CheckFinished(QProcess* check, int exitCode, int exitStatus);
  // Gives the bytes to the window's own PDF library.
  void Open(const QByteArray& bytes);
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
  TLoadingPanel* FLoadingPanel = nullptr;
  QBuffer* FBuffer;
  // The running check and the bytes it checks; the bytes stay while a
  // check stopped by the tab going hidden waits for the tab to show again.
  QProcess* FCheck = nullptr;
  QByteArray FChecked;
  bool FCheckInterrupted = false;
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
