#include "viewers/UPdfDBViewForm.h"

#include "base/URttiUtil.h"
#include "db/UContentKind.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CORVALEN_REGISTER_COMPONENT(UPdfDBViewForm, TPdfDBViewForm, TDBViewForm);

namespace {

// The PDF test works on the field's text form: for a wide text column that
// is the UTF-16 text, whose first four characters take eight bytes.
bool FieldLooksLikePdf(const TFieldDataLink& link) {
  if (link.IsNull()) return false;
  const QByteArray bytes = link.Bytes();
  if (!TFieldDataLink::IsWideType(link.FieldType())) return LooksLikePdf(bytes.left(4));
  const QByteArray head = bytes.left(8);
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(head.constData()), head.size() / 2);
  return LooksLikePdf(text.toLatin1());
}

// One step of zooming in or out, and how far zooming goes either way.
constexpr qreal ZoomStep = 1.25;
constexpr qreal MinZoom = 0.1;
constexpr qreal MaxZoom = 10.0;

}  // namespace

TPdfDBViewForm::TPdfDBViewForm(QWidget* parent)
    : TDBViewForm(parent), FDocument(new QPdfDocument(this)), FView(new QPdfView(this)), FBuffer(new QBuffer(this)) {
  FView->setObjectName(QStringLiteral("PdfView"));
  FView->setPageMode(QPdfView::PageMode::MultiPage);
  FView->setDocument(FDocument);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar"));
  toolbar->setIconSize(QSize(16, 16));
  auto addButton = [this, toolbar](const char* name, const QString& hint, QStyle::StandardPixmap icon,
                                   void (TPdfDBViewForm::*run)()) {
    return AddToolButton(toolbar, name, hint, icon, [this, run] { (this->*run)(); });
  };

  btnZoomIn = addButton("btnZoomIn", QStringLiteral("Zoom In"), QStyle::SP_ArrowUp, &TPdfDBViewForm::ZoomIn);
  btnZoomOut = addButton("btnZoomOut", QStringLiteral("Zoom Out"), QStyle::SP_ArrowDown, &TPdfDBViewForm::ZoomOut);
  btnFitWidth =
      addButton("btnFitWidth", QStringLiteral("Fit Width"), QStyle::SP_TitleBarMaxButton, &TPdfDBViewForm::FitWidth);
  btnFitPage =
      addButton("btnFitPage", QStringLiteral("Fit Page"), QStyle::SP_TitleBarNormalButton, &TPdfDBViewForm::FitPage);
  toolbar->addSeparator();
  btnPageUp = addButton("btnPageUp", QStringLiteral("Page Up"), QStyle::SP_MediaSkipBackward, &TPdfDBViewForm::PageUp);
  btnPageDown =
      addButton("btnPageDown", QStringLiteral("Page Down"), QStyle::SP_MediaSkipForward, &TPdfDBViewForm::PageDown);
  spnPage = new QSpinBox(toolbar);
  spnPage->setObjectName(QStringLiteral("spnPage"));
  spnPage->setPrefix(QStringLiteral("Page "));
  spnPage->setKeyboardTracking(false);
  spnPage->setToolTip(QStringLiteral("Page"));
  toolbar->addWidget(spnPage);
  connect(spnPage, &QSpinBox::valueChanged, this, [this](int page) { GoToPage(page - 1); });
  // Scrolling moves the current page as well; the box follows it.
  connect(FView->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, &TPdfDBViewForm::UpdatePageControls);
  connect(FDocument, &QPdfDocument::pageCountChanged, this, &TPdfDBViewForm::UpdatePageControls);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(FView, 1);
  UpdatePageControls();
}

TPdfDBViewForm::~TPdfDBViewForm() {
  // The document reads from the buffer until it is closed.
  FDocument->close();
}

QString TPdfDBViewForm::GetFileFilter() const { return QStringLiteral("Pdf file (*.pdf)|*.pdf|All (*.*)|*.*"); }

void TPdfDBViewForm::LoadField(TFieldDataLink* link) {
  TDBViewForm::LoadField(link);
  // A row that is no PDF must not go on showing the previous row's document.
  ClearView();
  if (link && FieldLooksLikePdf(*link)) Show(link->Bytes());
}

void TPdfDBViewForm::ClearView() {
  FDocument->close();
  FBuffer->close();
  FBuffer->setData(QByteArray());
  // A new document starts on its first page.
  FView->pageNavigator()->clear();
  UpdatePageControls();
}

void TPdfDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TDBViewForm::LoadFieldFromFile(fileName);
  if (DataLink()) {
    ClearView();
    Show(DataLink()->Bytes());
  }
}

void TPdfDBViewForm::Show(const QByteArray& bytes) {
  // The buffer shares the value's bytes; the engine reads them on demand.
  FBuffer->setData(bytes);
  FBuffer->open(QIODevice::ReadOnly);
  FDocument->load(FBuffer);
  UpdatePageControls();
}

int TPdfDBViewForm::CurrentPage() const { return FView->pageNavigator()->currentPage(); }

void TPdfDBViewForm::Zoom(qreal factor) {
  // From a fit, zooming goes on from the scale the fit shows.
  const qreal from = FView->zoomFactor();
  FView->setZoomMode(QPdfView::ZoomMode::Custom);
  FView->setZoomFactor(std::clamp(from * factor, MinZoom, MaxZoom));
}

void TPdfDBViewForm::ZoomIn() { Zoom(ZoomStep); }

void TPdfDBViewForm::ZoomOut() { Zoom(1 / ZoomStep); }

void TPdfDBViewForm::FitWidth() { FView->setZoomMode(QPdfView::ZoomMode::FitToWidth); }

void TPdfDBViewForm::FitPage() { FView->setZoomMode(QPdfView::ZoomMode::FitInView); }

void TPdfDBViewForm::PageUp() { GoToPage(CurrentPage() - 1); }

void TPdfDBViewForm::PageDown() { GoToPage(CurrentPage() + 1); }

void TPdfDBViewForm::GoToPage(int page) {
  const int count = FDocument->pageCount();
  if (count <= 0) return;
  page = std::clamp(page, 0, count - 1);
  if (page != CurrentPage()) FView->pageNavigator()->jump(page, QPointF(), FView->pageNavigator()->currentZoom());
  UpdatePageControls();
}

void TPdfDBViewForm::UpdatePageControls() {
  const int count = FDocument->pageCount();
  const int page = CurrentPage();
  const QSignalBlocker blocker(spnPage);
  spnPage->setRange(count > 0 ? 1 : 0, std::max(count, 0));
  spnPage->setSuffix(QStringLiteral(" of %1").arg(std::max(count, 0)));
  spnPage->setValue(count > 0 ? page + 1 : 0);
  spnPage->setEnabled(count > 0);
  for (QToolButton* button : {btnZoomIn, btnZoomOut, btnFitWidth, btnFitPage}) button->setEnabled(count > 0);
  btnPageUp->setEnabled(count > 0 && page > 0);
  btnPageDown->setEnabled(count > 0 && page < count - 1);
}
