#include "viewers/UDBViewFormSelector.h"

#include "base/URttiUtil.h"
#include "db/UFieldDataLink.h"
#include "viewers/UDBViewForm.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The tab images by index: 0 text, 1 rich, 2 xml, 3 html, 4 picture, 5 hex,
// 6 another program, 7 pdf, 8 json.
QIcon TabIcon(int imageIndex) {
  QStyle* style = QApplication::style();
  switch (imageIndex) {
    case 0: return style->standardIcon(QStyle::SP_FileIcon);
    case 1: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case 2: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 3: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 4: return style->standardIcon(QStyle::SP_DesktopIcon);
    case 5: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case 6: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case 7: return style->standardIcon(QStyle::SP_FileDialogInfoView);
    case 8: return style->standardIcon(QStyle::SP_FileDialogListView);
    default: return {};
  }
}

}  // namespace

TDBViewFormSelector::TDBViewFormSelector(QObject* parent) : QObject(parent) {}

TDBViewFormSelector::~TDBViewFormSelector() = default;

int TDBViewFormSelector::GetDefaultIndex() const { return 0; }

void TDBViewFormSelector::SelectViewer() {}

bool TDBViewFormSelector::BeforeViewerChange() {
  TDBViewForm* viewer = GetActiveViewer();
  return !viewer || viewer->CommitEdit();
}

void TDBViewFormSelector::AddViewer(int imageIndex, const QString& qualifiedName) {
  if (!FPageControl) return;
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tab") + qualifiedName.section(QLatin1Char('.'), 1));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  int index = -1;
  {
    const QSignalBlocker blocker(FPageControl);
    index = FPageControl->addTab(page, TabIcon(imageIndex), QString());
  }
  TEntry entry;
  try {
    std::unique_ptr<TDBViewForm> viewer =
        TRttiUtil::CreateComponent<TDBViewForm>(qualifiedName, QStringLiteral("TDBViewForm"));
    viewer->setParent(page);
    layout->addWidget(viewer.get());
    viewer->setVisible(true);
    entry.Caption = viewer->Caption();
    entry.ClassName = qualifiedName.section(QLatin1Char('.'), 1);
    entry.Form = viewer.release();
    FPageControl->setTabText(index, entry.Caption);
  } catch (const std::exception&) {
    // The class registry has logged why; the window goes on without this tab.
    FPageControl->setTabVisible(index, false);
    entry = TEntry();
  }
  FViewers << entry;
}

TDBViewForm* TDBViewFormSelector::Viewer(int index) const {
  return index >= 0 && index < FViewers.size() ? FViewers[index].Form.data() : nullptr;
}

QString TDBViewFormSelector::ViewerCaption(int index) const {
  return index >= 0 && index < FViewers.size() ? FViewers[index].Caption : QString();
}

TDBViewForm* TDBViewFormSelector::GetActiveViewer() const {
  return FPageControl ? Viewer(FPageControl->currentIndex()) : nullptr;
}

int TDBViewFormSelector::IndexOfViewer(const QString& className) const {
  const QByteArray name = className.toLatin1();
  for (qsizetype i = 0; i < FViewers.size(); ++i) {
    const TEntry& e = FViewers[i];
    if (e.Form && (e.ClassName == className || e.Form->inherits(name.constData()))) return int(i);
  }
  return -1;
}

TDBViewForm* TDBViewFormSelector::FindViewer(const QString& className) const {
  return Viewer(IndexOfViewer(className));
}

void TDBViewFormSelector::SetActiveIndex(int index) {
  if (!FPageControl || index < 0 || index >= FPageControl->count()) return;
  const QSignalBlocker blocker(FPageControl);
  FPageControl->setCurrentIndex(index);
}
