#include "viewers/UPdfDBViewForm.h"

#include "db/UContentKind.h"
#include "viewers/ULoadingPanel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QHideEvent>
#include <QProcess>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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
// A fit in a window too small to show anything still keeps a scale.
constexpr qreal SmallestFit = 0.01;

}  // namespace

TPdfDBViewForm::TPdfDBViewForm(QWidget* parent)
    : TDBViewForm(parent), FDocument(new QPdfDocument(this)), FView(new QPdfView(this)), FBuffer(new QBuffer(this)) {
  FView->setObjectName(QStringLiteral("PdfView"));
  FView->setPageMode(QPdfView::PageMode::MultiPage);
  FView->setDocument(FDocument);
  FView->setZoomMode(QPdfView::ZoomMode::Custom);
  FView->viewport()->installEventFilter(this);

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
  // The count comes while the document loads, before the view paints a
  // page of it: by then the zoom is one its pages can take.
  connect(FDocument, &QPdfDocument::pageCountChanged, this, [this] {
    MeasurePages();
    ApplyZoom();
    UpdatePageControls();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  FLoadingPanel = new TLoadingPanel(this);
  layout->addWidget(FLoadingPanel, 1);
  connect(FLoadingPanel, &TLoadingPanel::BudgetSpent, this, [this] {
    StopCheck();
    FChecked.clear();
    UpdatePageControls();
  });
  layout->addWidget(FView, 1);
  UpdatePageControls();
}

TPdfDBViewForm::~TPdfDBViewForm() {
  StopCheck();
  // Checks stopped before are killed already; only their ends are waited
  // for, so that none outlives the window.
  for (QProcess* check : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    disconnect(check, nullptr, nullptr, nullptr);
    check->kill();
    check->waitForFinished(1000);
  }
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
  StopCheck();
  FChecked.clear();
  FCheckInterrupted = false;
  FLoadingPanel->Finish();
  FView->setVisible(true);
  FDocument->close();
  FBuffer->close();
  FBuffer->setData(QByteArray());
  // A new document starts on its first page.
  FView->pageNavigator()->clear();
  MeasurePages();
  UpdatePageControls();
}

void TPdfDBViewForm::LoadFieldFromFile(const QString& fileName) {
  TDBViewForm::LoadFieldFromFile(fileName);
  if (DataLink()) {
    ClearView();
    Show(DataLink()->Bytes());
  }
}

namespace {

QString CheckProgramSet;
bool CheckProgramWasSet = false;
int CheckBudgetMs = TPdfDBViewForm::DefaultCheckBudgetMs;

}  // namespace

QString TPdfDBViewForm::CheckProgram() {
  if (CheckProgramWasSet) return CheckProgramSet;
  const QString name = QStringLiteral("corvalen-pdf-check");
  const QString here = QCoreApplication::applicationDirPath();
  // Beside the program in the build folder, in libexec where installed.
  for (const QString& candidate :
       {here + QLatin1Char('/') + name, here + QStringLiteral("/../libexec/corvalen/") + name})
    if (QFileInfo(candidate).isExecutable()) return QDir::cleanPath(candidate);
  return QString();
}

void TPdfDBViewForm::SetCheckProgram(const QString& program, int budgetMs) {
  CheckProgramSet = program;
  CheckProgramWasSet = true;
  CheckBudgetMs = budgetMs;
}

QString TPdfDBViewForm::CannotShowText() {
  return QStringLiteral(
      "The PDF library cannot read this document; see it on the Hex tab or open it with another program");
}

bool TPdfDBViewForm::IsLoading() const { return FLoadingPanel->Loading(); }

bool TPdfDBViewForm::ShowsTooLong() const { return FLoadingPanel->ShowsTooLong(); }

void TPdfDBViewForm::Show(const QByteArray& bytes) {
  if (CheckProgram().isEmpty()) {
    Open(bytes);
    return;
  }
  FChecked = bytes;
  StartCheck();
}

void TPdfDBViewForm::StartCheck() {
  StopCheck();
  FCheckInterrupted = false;
  FView->setVisible(false);
  FLoadingPanel->Start(CheckBudgetMs);
  auto* check = new QProcess(this);
  FCheck = check;
  check->setProgram(CheckProgram());
  check->setStandardErrorFile(QProcess::nullDevice());
  connect(check, &QProcess::finished, this,
          [this, check](int exitCode, QProcess::ExitStatus status) { CheckFinished(check, exitCode, int(status)); });
  connect(check, &QProcess::errorOccurred, this, [this, check](QProcess::ProcessError error) {
    // A check program that cannot start checks nothing: the document opens
    // as it would without one.
    if (error != QProcess::FailedToStart || check != FCheck) return;
    FCheck = nullptr;
    check->deleteLater();
    FLoadingPanel->Finish();
    Open(FChecked);
  });
  check->start();
  // Written as the pipe takes it, from the event loop.
  check->write(FChecked);
  check->closeWriteChannel();
  UpdatePageControls();
}

void TPdfDBViewForm::StopCheck() {
  if (!FCheck) return;
  QProcess* check = FCheck;
  FCheck = nullptr;
  disconnect(check, nullptr, this, nullptr);
  if (check->state() == QProcess::NotRunning) {
    check->deleteLater();
    return;
  }
  // Killed, and gone once it has ended; a viewer that goes first takes it
  // along (its child), which waits only for an already killed process.
  connect(check, &QProcess::finished, check, &QObject::deleteLater);
  check->kill();
}

void TPdfDBViewForm::CheckFinished(QProcess* check, int exitCode, int exitStatus) {
  if (check != FCheck) return;
  FCheck = nullptr;
  check->deleteLater();
  // A document the library failed on (it crashed, or could not read it)
  // is not given to the window's library: a damaged page tree can still
  // name a million pages, which the window would then measure.
  if (exitStatus == QProcess::CrashExit || exitCode != 0) {
    FLoadingPanel->ShowNote(CannotShowText());
    FChecked.clear();
    UpdatePageControls();
    return;
  }
  // "<pages> <milliseconds>".
  const QList<QByteArray> answer = check->readAllStandardOutput().simplified().split(' ');
  if (answer.size() == 2 && answer[1].toLongLong() > MaxLibraryMs) {
    FLoadingPanel->ShowTooLong();
    FChecked.clear();
    UpdatePageControls();
    return;
  }
  FLoadingPanel->Finish();
  const QByteArray bytes = FChecked;
  FChecked.clear();
  Open(bytes);
}

void TPdfDBViewForm::Open(const QByteArray& bytes) {
  FView->setVisible(true);
  // The buffer shares the value's bytes; the engine reads them on demand.
  FBuffer->setData(bytes);
  FBuffer->open(QIODevice::ReadOnly);
  FDocument->load(FBuffer);
  UpdatePageControls();
}

void TPdfDBViewForm::hideEvent(QHideEvent* event) {
  TDBViewForm::hideEvent(event);
  // Another tab, or the window closes: the check stops with it. A window
  // the user minimised (spontaneous) goes on checking.
  if (FCheck && !event->spontaneous()) {
    StopCheck();
    FLoadingPanel->Finish();
    FCheckInterrupted = true;
  }
}

void TPdfDBViewForm::showEvent(QShowEvent* event) {
  TDBViewForm::showEvent(event);
  if (FCheckInterrupted && !FChecked.isNull()) StartCheck();
}

int TPdfDBViewForm::CurrentPage() const { return FView->pageNavigator()->currentPage(); }

void TPdfDBViewForm::Zoom(qreal factor) {
  // From a fit, or from a zoom held down by the ceiling, zooming goes on
  // from the scale the view shows. A fit may be smaller than MinZoom:
  // zooming in from it goes one step, not to MinZoom at once.
  FFit = TFit::None;
  const qreal from = FView->zoomFactor();
  const qreal wanted = std::clamp(from * factor, std::min(MinZoom, from), MaxZoom);
  // Zooming in past the ceiling shows nothing new; the zoom chosen before
  // stays for the next document.
  if (wanted <= ZoomCeiling() || FZoom < wanted) FZoom = wanted;
  ApplyZoom();
}

void TPdfDBViewForm::ZoomIn() { Zoom(ZoomStep); }

void TPdfDBViewForm::ZoomOut() { Zoom(1 / ZoomStep); }

void TPdfDBViewForm::FitWidth() {
  FFit = TFit::Width;
  ApplyZoom();
}

void TPdfDBViewForm::FitPage() {
  FFit = TFit::Page;
  ApplyZoom();
}

void TPdfDBViewForm::MeasurePages() {
  FLargestPageArea = 0;
  FLargestPageExtent = QSizeF();
  const int count = FDocument->pageCount();
  for (int page = 0; page < count; ++page) {
    const QSizeF size = FDocument->pagePointSize(page);
    FLargestPageArea = std::max(FLargestPageArea, size.width() * size.height());
    FLargestPageExtent = FLargestPageExtent.expandedTo(size);
  }
}

qreal TPdfDBViewForm::PixelsPerPoint() const {
  // The view lays pages out at the primary screen's resolution.
  const QScreen* screen = QGuiApplication::primaryScreen();
  return (screen ? screen->logicalDotsPerInch() : 96.0) / 72.0;
}

qreal TPdfDBViewForm::ZoomCeiling() const {
  if (FLargestPageArea <= 0) return MaxZoom;
  // The window may move to a screen of more device pixels without telling
  // the viewer; the densest screen counts.
  qreal ratio = FView->devicePixelRatioF();
  for (const QScreen* screen : QGuiApplication::screens()) ratio = std::max(ratio, screen->devicePixelRatio());
  const qreal pixelsPerPoint = PixelsPerPoint() * ratio;
  // A little under the ceiling: the view rounds a page's size to whole pixels.
  return std::sqrt(0.98 * MaxPagePixels / FLargestPageArea) / pixelsPerPoint;
}

void TPdfDBViewForm::ApplyZoom() {
  qreal zoom = FZoom;
  if (FFit != TFit::None && !FLargestPageExtent.isEmpty()) {
    // Measured as if the vertical scroll bar were shown, so that the bar
    // coming and going does not change the fit and resize the view again.
    const QMargins margins = FView->documentMargins();
    const QRect area = FView->contentsRect();
    const qreal width =
        area.width() - FView->verticalScrollBar()->sizeHint().width() - margins.left() - margins.right();
    const qreal height = area.height() - margins.top() - margins.bottom();
    zoom = width / (FLargestPageExtent.width() * PixelsPerPoint());
    if (FFit == TFit::Page) zoom = std::min(zoom, height / (FLargestPageExtent.height() * PixelsPerPoint()));
    zoom = std::max(zoom, SmallestFit);
  }
  FView->setZoomMode(QPdfView::ZoomMode::Custom);
  FView->setZoomFactor(std::min(zoom, ZoomCeiling()));
}

bool TPdfDBViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FView->viewport() && event->type() == QEvent::Resize && FFit != TFit::None) ApplyZoom();
  return TDBViewForm::eventFilter(watched, event);
}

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
