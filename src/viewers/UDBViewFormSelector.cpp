/*
 * Builds one tab per viewer descriptor whose Fields share a bit with the selector's, and keeps
 * FViewers parallel to the tab positions. Each AddViewer that has a page control appends exactly
 * one entry. That entry is empty when the viewer could not be made, and its tab is hidden. The
 * lookups by class and content skip empty entries. Tab changes made here run with the tab widget's
 * signals blocked. BeforeViewerChange lets the active viewer commit before a switch.
 */
#include "viewers/UDBViewFormSelector.h"

#include "db/UFieldDataLink.h"
#include "viewers/UDBViewForm.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

TDBViewFormSelector::TDBViewFormSelector(TViewerFields fields, QObject* parent) : QObject(parent), FFields(fields) {}

TDBViewFormSelector::~TDBViewFormSelector() = default;

int TDBViewFormSelector::GetDefaultIndex() const { return 0; }

// Tabs follow the order of ViewerDescriptors. A descriptor serving several field kinds is added
// when any of them is among FFields.
void TDBViewFormSelector::AddViewers() {
  for (const TViewerDescriptor& descriptor : ViewerDescriptors())
    if (descriptor.Fields & FFields) AddViewer(descriptor);
  SetActiveIndex(0);
}

void TDBViewFormSelector::SelectViewer() {}

// With no active viewer, such as a failed tab or none at all, the change is allowed.
bool TDBViewFormSelector::BeforeViewerChange() {
  TDBViewForm* viewer = GetActiveViewer();
  return !viewer || viewer->CommitEdit();
}

void TDBViewFormSelector::AddViewer(const TViewerDescriptor& descriptor) {
  // Without a page control not even an empty entry is added, so SetPageControl must come before
  // AddViewers.
  if (!FPageControl) return;
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tab") + descriptor.ClassName);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  int index = -1;
  {
    // Blocked because adding the first tab makes it current, which would otherwise emit
    // currentChanged before any viewer exists.
    const QSignalBlocker blocker(FPageControl);
    index = FPageControl->addTab(page, QApplication::style()->standardIcon(descriptor.Icon), QString());
  }
  TEntry entry;
  try {
    // The unique_ptr deletes a half-set-up viewer if a later step throws. Ownership passes to the
    // page only after the last step that can fail.
    std::unique_ptr<TDBViewForm> viewer(descriptor.Create());
    viewer->setParent(page);
    layout->addWidget(viewer.get());
    viewer->setVisible(true);
    entry.Caption = viewer->Caption();
    entry.Content = descriptor.Content;
    entry.Form = viewer.release();
    FPageControl->setTabText(index, entry.Caption);
  } catch (const std::exception& e) {
    // The window goes on without this tab.
    qWarning("The viewer %s could not be made: %s", qPrintable(descriptor.ClassName), e.what());
    // The hidden tab keeps its position. The entry is reset so a caption set before the failure
    // does not remain.
    FPageControl->setTabVisible(index, false);
    entry = TEntry();
  }
  // Appended in both cases, so entry i always describes tab i.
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

// Returns the first match in tab order. Asking for TDBViewForm itself returns the first viewer
// that was made.
int TDBViewFormSelector::IndexOfViewer(const QMetaObject& type) const {
  for (qsizetype i = 0; i < FViewers.size(); ++i)
    if (const TDBViewForm* form = FViewers[i].Form; form && form->metaObject()->inherits(&type)) return int(i);
  return -1;
}

// An entry without a Content value never equals a given content, so such viewers are never found
// here.
int TDBViewFormSelector::IndexOfContent(TBlobViewerKind content) const {
  for (qsizetype i = 0; i < FViewers.size(); ++i)
    if (FViewers[i].Form && FViewers[i].Content == content) return int(i);
  return -1;
}

// An out-of-range index is ignored. The change is made with signals blocked, so the tab change
// handlers do not run.
void TDBViewFormSelector::SetActiveIndex(int index) {
  if (!FPageControl || index < 0 || index >= FPageControl->count()) return;
  const QSignalBlocker blocker(FPageControl);
  FPageControl->setCurrentIndex(index);
}
