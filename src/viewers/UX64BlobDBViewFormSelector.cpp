#include "viewers/UX64BlobDBViewFormSelector.h"

#include "db/UContentKind.h"
#include "db/UFieldDataLink.h"
#include "viewers/UDBViewForm.h"

#include <QVariant>

namespace {

const char* const MemoViewer = "TMemoDBViewForm";
const char* const RichViewer = "TSimpleRichDBViewForm";
const char* const XmlViewer = "TXmlDBViewForm";
const char* const HtmlViewer = "THtmlDBViewForm";
const char* const JsonViewer = "TJsonDBViewForm";
const char* const ImageViewer = "TAlterImageDBViewForm";
const char* const PdfViewer = "TPdfDBViewForm";
const char* const HexViewer = "TAlterBlobHexDBViewForm";

}  // namespace

int TX64BlobDBViewFormSelector::GetDefaultIndex() const { return IndexOfViewer(QLatin1String(HexViewer)); }

void TX64BlobDBViewFormSelector::AddViewers() {
  AddViewer(0, QStringLiteral("UMemoDBViewForm.TMemoDBViewForm"));
  AddViewer(1, QStringLiteral("USimpleRichDBViewForm.TSimpleRichDBViewForm"));
  AddViewer(2, QStringLiteral("UXmlDBViewForm.TXmlDBViewForm"));
  AddViewer(3, QStringLiteral("UHtmlDBViewForm.THtmlDBViewForm"));
  AddViewer(8, QStringLiteral("UJsonDBViewForm.TJsonDBViewForm"));
  AddViewer(4, QStringLiteral("UAlterImageDBViewForm.TAlterImageDBViewForm"));
  AddViewer(7, QStringLiteral("UPdfDBViewForm.TPdfDBViewForm"));
  AddViewer(5, QStringLiteral("UAlterBlobHexDBViewForm.TAlterBlobHexDBViewForm"));
  AddViewer(6, QStringLiteral("UExtDBViewForm.TExtDBViewForm"));
  SetActiveIndex(0);
}

void TX64BlobDBViewFormSelector::SelectViewer() {
  TFieldDataLink* link = DataLink();
  if (!link) return;
  // Shared with the link, not copied; the decision reads only its head.
  const QByteArray value = link->Bytes();
  // The picture test is the image viewer's own decoding of the value, asked
  // only when the first bytes name a picture format.
  auto isPicture = [&] {
    TDBViewForm* image = FindViewer(QLatin1String(ImageViewer));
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
  const char* viewer = HexViewer;
  switch (ChooseBlobViewer(link->FieldType(), link->IsNull(), value, isPicture)) {
    case TBlobViewerKind::Text: viewer = MemoViewer; break;
    case TBlobViewerKind::Rich: viewer = RichViewer; break;
    case TBlobViewerKind::Xml: viewer = XmlViewer; break;
    case TBlobViewerKind::Html: viewer = HtmlViewer; break;
    case TBlobViewerKind::Json: viewer = JsonViewer; break;
    case TBlobViewerKind::Image: viewer = ImageViewer; break;
    case TBlobViewerKind::Pdf: viewer = PdfViewer; break;
    case TBlobViewerKind::Hex: break;
  }
  int index = IndexOfViewer(QLatin1String(viewer));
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
