#pragma once

#include "viewers/UDBViewForm.h"

class QBuffer;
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
class TPdfDBViewForm : public TDBViewForm {
  Q_OBJECT
public:
  explicit TPdfDBViewForm(QWidget* parent = nullptr);
  ~TPdfDBViewForm() override;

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

private:
  void Show(const QByteArray& bytes);
  void GoToPage(int page);
  void Zoom(qreal factor);
  void UpdatePageControls();

  QPdfDocument* FDocument;
  QPdfView* FView;
  QBuffer* FBuffer;
  QToolButton* btnZoomIn = nullptr;
  QToolButton* btnZoomOut = nullptr;
  QToolButton* btnFitWidth = nullptr;
  QToolButton* btnFitPage = nullptr;
  QToolButton* btnPageUp = nullptr;
  QToolButton* btnPageDown = nullptr;
  QSpinBox* spnPage = nullptr;
};
