/*
 * Holds the program's one table of viewers in tab order. Each entry makes its viewer, names its
 * class and tab icon, and lists the field editors it serves. For large objects it may also give
 * the content kind for which it is the opening tab. An entry without a content kind, such as the
 * Ext viewer here, is only a tab: no content answer picks it.
 */
#include "viewers/UViewerDescriptor.h"

#include "viewers/UAlterBinaryHexDBViewForm.h"
#include "viewers/UAlterBlobHexDBViewForm.h"
#include "viewers/UAlterImageDBViewForm.h"
#include "viewers/UExtDBViewForm.h"
#include "viewers/UHtmlDBViewForm.h"
#include "viewers/UJsonDBViewForm.h"
#include "viewers/UMemoDBViewForm.h"
#include "viewers/UPdfDBViewForm.h"
#include "viewers/USimpleRichDBViewForm.h"
#include "viewers/UXmlDBViewForm.h"

const QList<TViewerDescriptor>& ViewerDescriptors() {
  using enum TViewerField;
  using K = TBlobViewerKind;
  // A function-local static is built once, on the first call; C++ makes that initialisation
  // thread-safe, and the returned reference stays valid until the program ends.
  static const QList<TViewerDescriptor> viewers = {
      DescribeViewer<TMemoDBViewForm>(QStyle::SP_FileIcon, Lob | Text, K::Text),
      DescribeViewer<TSimpleRichDBViewForm>(QStyle::SP_FileDialogContentsView, Lob, K::Rich),
      DescribeViewer<TXmlDBViewForm>(QStyle::SP_FileDialogDetailedView, Lob, K::Xml),
      DescribeViewer<THtmlDBViewForm>(QStyle::SP_DriveNetIcon, Lob, K::Html),
      DescribeViewer<TJsonDBViewForm>(QStyle::SP_FileDialogListView, Lob, K::Json),
      DescribeViewer<TAlterImageDBViewForm>(QStyle::SP_DesktopIcon, Lob, K::Image),
      DescribeViewer<TPdfDBViewForm>(QStyle::SP_FileDialogInfoView, Lob, K::Pdf),
      DescribeViewer<TAlterBlobHexDBViewForm>(QStyle::SP_DriveHDIcon, Lob, K::Hex),
      DescribeViewer<TExtDBViewForm>(QStyle::SP_DirOpenIcon, Lob),
      DescribeViewer<TAlterBinaryHexDBViewForm>(QStyle::SP_DriveHDIcon, Bytes),
  };
  return viewers;
}
