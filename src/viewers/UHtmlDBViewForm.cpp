#include "viewers/UHtmlDBViewForm.h"

#include "base/URttiUtil.h"

#include <QImage>
#include <QTextDocument>
#include <QVBoxLayout>

CORVALEN_REGISTER_COMPONENT(UHtmlDBViewForm, THtmlDBViewForm, TDBViewForm);

namespace {

constexpr qsizetype MaxRenderedPage = 2 * 1024 * 1024;

}  // namespace

TOfflineTextBrowser::TOfflineTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

QVariant TOfflineTextBrowser::loadResource(int type, const QUrl& name) {
  Q_UNUSED(name);
  ++FRefused;
  return Placeholder(type);
}

QVariant TOfflineTextBrowser::Placeholder(int type) {
  if (type == QTextDocument::ImageResource) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
  }
  return QString(QLatin1String(""));
}

THtmlDBViewForm::THtmlDBViewForm(QWidget* parent) : TDBViewForm(parent), FBrowser(new TOfflineTextBrowser(this)) {
  FBrowser->setObjectName(QStringLiteral("Browser"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBrowser);
}

THtmlDBViewForm::~THtmlDBViewForm() = default;

QString THtmlDBViewForm::Caption() const { return QStringLiteral("Html"); }

QString THtmlDBViewForm::GetFileFilter() const {
  return QStringLiteral("Html file (*.htm;*.html)|*.htm;*.html|Text file (*.txt)|*.txt|All (*.*)|*.*");
}

void THtmlDBViewForm::LoadField(TFieldDataLink* link) {
  TDBViewForm::LoadField(link);
  if (!link) return;
  QString source = link->AsText().trimmed();
  if (!source.startsWith(QLatin1String("<html>"))) source.prepend(QLatin1String("<html>"));
  FPageSource = source;
  // The HTML parser takes minutes over many megabytes of markup-like bytes,
  // which would freeze the window on a hostile or binary value: a page that
  // large shows as its source text instead.
  if (source.size() > MaxRenderedPage) {
    FBrowser->setPlainText(source);
  } else {
    FBrowser->setHtml(source);
  }
}
