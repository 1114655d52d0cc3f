#include "viewers/UX64BlobDBViewFormSelector.h"

#include "db/UContentKind.h"
#include "db/UFieldDataLink.h"
#include "viewers/UDBViewForm.h"

#include <QVariant>

TX64BlobDBViewFormSelector::TX64BlobDBViewFormSelector(QObject* parent)
    : TDBViewFormSelector(TViewerField::Lob, parent) {}

int TX64BlobDBViewFormSelector::GetDefaultIndex() const { return IndexOfContent(TBlobViewerKind::Hex); }

void TX64BlobDBViewFormSelector::SelectViewer() {
  TFieldDataLink* link = DataLink();
  if (!link) return;
  // Shared with the link, not copied; the decision reads only its head.
  const QByteArray value = link->Bytes();
  // The picture test is the image viewer's own decoding of the value, asked
  // only when the first bytes name a picture format.
  auto isPicture = [&] {
    TDBViewForm* image = Viewer(IndexOfContent(TBlobViewerKind::Image));
    if (!image) return false;
    bool picture = false;
    try {
      image->LoadField(link);
      picture = image->property("pictureLoaded").toBool();
    } catch (const std::exception&) {
      picture = false;
    }
    image->ClearView();
    return picture;
  };
  int index = IndexOfContent(ChooseBlobViewer(link->FieldType(), link->IsNull(), value, isPicture));
  // The chosen viewer is missing in this build: hex, else the first that exists.
  if (index < 0) index = GetDefaultIndex();
  for (int i = 0; index < 0 && i < ViewerCount(); ++i)
    if (Viewer(i)) index = i;
  if (index >= 0) SetActiveIndex(index);
}

bool TX64BlobDBViewFormSelector::BeforeViewerChange() {
  if (TDBViewForm* viewer = GetActiveViewer()) {
    if (!viewer->CommitEdit()) return false;
    viewer->ClearView();
  }
  return true;
}
