#include "viewers/UPdfDBViewForm.h"

#include "base/URttiUtil.h"
#include "db/UContentKind.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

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

}  // namespace

TPdfDBViewForm::TPdfDBViewForm(QWidget* parent)
    : TDBViewForm(parent), FDocument(new QPdfDocument(this)), FView(new QPdfView(this)), FBuffer(new QBuffer(this)) {
  FView->setObjectName(QStringLiteral("PdfView"));
  FView->setPageMode(QPdfView::PageMode::MultiPage);
  FView->setDocument(FDocument);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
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
}
