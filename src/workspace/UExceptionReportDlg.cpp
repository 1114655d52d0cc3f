/*
 * Builds the error report dialog, fills it from an error message, and either posts the report as a
 * multipart form or saves it as a text file with a copy of the screenshot beside it.
 * ShowExceptionReport is the entry point: it grabs the active window into a picture before the
 * dialog exists, then Prepare fills the labels and ReportFields. "Send Report" or a click on the
 * hint label runs SendReport, which posts when TExceptionReport::Address is set and saves
 * otherwise. Both paths end in one callback, which clears the log only after a report that carried
 * it has been sent. While a post is awaited, FSending blocks clicks, Escape and closing; the
 * server's answer, if any, is shown afterwards by ShowReportResponse.
 */
#include "workspace/UExceptionReportDlg.h"

#include "app/UApp.h"
#include "base/UException.h"
#include "base/ULogger.h"
#include "viewers/UFileChooser.h"
#include "workspace/UScreenScale.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// An answer of the report page is untrusted HTML: nothing it names is
// loaded, neither from the network nor from local files.
class TResponseBrowser : public QTextBrowser {
public:
  using QTextBrowser::QTextBrowser;
  // Returning an empty variant for every resource leaves all images, style sheets and other files
  // that the answer refers to unloaded.
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Empty when TApp::TryInstance gives no application object.
QString SystemInfo() {
  TApp* app = TApp::TryInstance();
  return app ? app->GetSystemInfo() : QString();
}

// The fixed name is used when there is no application object or its name is empty.
QString AppName() {
  TApp* app = TApp::TryInstance();
  return app && !app->AppName().isEmpty() ? app->AppName() : QStringLiteral("Corvalen");
}

// One plain form field: the field name goes in the Content-Disposition header and the value is
// sent as 8-bit UTF-8 text.
QHttpPart TextPart(const QString& name, const QString& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
  part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=UTF-8"));
  part.setRawHeader("Content-Transfer-Encoding", "8bit");
  part.setBody(value.toUtf8());
  return part;
}

}  // namespace

// Builds the fixed layout only; everything that depends on the error is filled in later by
// Prepare. The hint label and the preview react to clicks through eventFilter, and each checkbox
// shows or hides the part it controls.
TExceptionReportDlg::TExceptionReportDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ExceptionReportDlg"));
  setWindowTitle(QStringLiteral("Error Message"));
  setModal(true);

  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setWordWrap(true);
  lblMessage->setTextFormat(Qt::PlainText);
  QFont bold = lblMessage->font();
  bold.setBold(true);
  lblMessage->setFont(bold);

  lblNotify = new QLabel(QStringLiteral("Report error and search the solution"), this);
  lblNotify->setObjectName(QStringLiteral("lblNotify"));
  lblNotify->setWordWrap(true);
  lblNotify->setTextFormat(Qt::PlainText);
  lblNotify->setToolTip(lblNotify->text());
  QFont underlined = lblNotify->font();
  underlined.setUnderline(true);
  lblNotify->setFont(underlined);
  lblNotify->setStyleSheet(QStringLiteral("color: #0000ff;"));
  lblNotify->setCursor(Qt::PointingHandCursor);
  // The label acts as a link: eventFilter catches its left-button release and sends the report,
  // just as the button does.
  lblNotify->installEventFilter(this);

  chkScreenshot = new QCheckBox(QStringLiteral("Include Screenshot"), this);
  chkScreenshot->setObjectName(QStringLiteral("chkScreenshot"));
  chkScreenshot->setChecked(true);
  imgScreenshot = new QLabel(this);
  imgScreenshot->setObjectName(QStringLiteral("imgScreenshot"));
  imgScreenshot->setAlignment(Qt::AlignCenter);
  imgScreenshot->setFixedHeight(ScreenPixels(this, 220));
  imgScreenshot->setCursor(Qt::PointingHandCursor);
  imgScreenshot->installEventFilter(this);
  // Unchecking hides the preview; SendReport reads the checkbox again, so the same state also
  // decides whether the picture goes.
  connect(chkScreenshot, &QCheckBox::toggled, imgScreenshot, &QWidget::setVisible);

  chkLog = new QCheckBox(QStringLiteral("Include Log"), this);
  chkLog->setObjectName(QStringLiteral("chkLog"));
  chkLog->setChecked(true);
  memLog = new QPlainTextEdit(this);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // What the report would carry: the log with its secrets masked.
  memLog->setPlainText(TExceptionReport::MaskPasswords(TDebugHelper::GetLogText())
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  connect(chkLog, &QCheckBox::toggled, memLog, &QWidget::setVisible);

  OKBtn = new QPushButton(QStringLiteral("Send Report"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Close"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  connect(OKBtn, &QPushButton::clicked, this, &TExceptionReportDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TExceptionReportDlg::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblMessage);
  layout->addWidget(lblNotify);
  layout->addWidget(chkScreenshot);
  layout->addWidget(imgScreenshot);
  layout->addWidget(chkLog);
  layout->addWidget(memLog, 1);
  layout->addLayout(buttons);

  // Fixed size, centred on the primary screen's available area; without a primary screen the
  // window keeps its default position.
  setFixedSize(ScreenPixels(this, 600), ScreenPixels(this, 560));
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TExceptionReportDlg::Prepare(const QString& message, const QString& screenshotPath) {
  ErrorText = message;
  FScreenshotPath = screenshotPath;
  // An empty path and a file that fails to load as a picture both take the else branch, which
  // clears FScreenshotPath so that neither SendReport nor a click on the preview uses it.
  const QPixmap picture = screenshotPath.isEmpty() ? QPixmap() : QPixmap(screenshotPath);
  if (!picture.isNull()) {
    // Scaled to fit the preview's width and fixed height while keeping the aspect ratio.
    imgScreenshot->setPixmap(picture.scaled(ScreenPixels(this, 560), imgScreenshot->height(), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
    imgScreenshot->setToolTip(screenshotPath);
    chkScreenshot->setChecked(true);
  } else {
    FScreenshotPath.clear();
    imgScreenshot->clear();
    chkScreenshot->setChecked(false);
  }
  const QString shortMessage = TExceptionReport::ShortMessage(message);
  lblMessage->setText(shortMessage);
  lblMessage->setToolTip(shortMessage);
  // Assigning replaces all earlier fields, so a second Prepare drops the keyword and screenshot
  // fields of the first.
  ReportFields = TExceptionReport::Fields(message, SystemInfo(), AppName());
  // KnownProblemHint is an optional hook; unset, the default link text stays. The message is
  // checked first and the log only when the message matched nothing. A match replaces the link
  // text and adds a keyword field, which later makes ShowExceptionReport open the answer
  // maximized.
  if (TExceptionReport::KnownProblemHint) {
    std::optional<TKnownProblemHint> hint = TExceptionReport::KnownProblemHint(message);
    if (!hint) hint = TExceptionReport::KnownProblemHint(TDebugHelper::GetLogText());
    if (hint) {
      lblNotify->setText(hint->Text);
      lblNotify->setToolTip(hint->Text);
      ReportFields.SetValue(QStringLiteral("keyword"), hint->Keyword);
    }
  }
}

TExceptionReportDlg::~TExceptionReportDlg() = default;

void TExceptionReportDlg::SendReport(std::function<void(bool close)> done) {
  // The picture field is added only when the box is checked and Prepare kept a path; otherwise any
  // earlier screenshot field is removed, so unchecking between two tries takes effect on the
  // second.
  if (chkScreenshot->isChecked() && !FScreenshotPath.isEmpty())
    ReportFields.SetValue(QStringLiteral("screenshot"), FScreenshotPath);
  else
    ReportFields.Remove(QStringLiteral("screenshot"));
  const bool withLog = chkLog->isChecked();
  // The log is read and masked again at send time instead of being taken from memLog, so lines
  // written since the dialog opened are included.
  if (withLog)
    ReportFields.SetValue(QStringLiteral("log"), TExceptionReport::MaskPasswords(TDebugHelper::GetLogText()));
  else
    ReportFields.Remove(QStringLiteral("log"));

  // The log is handed over only once the report has left; a report that
  // did not keeps it for the next try.
  auto finish = [withLog, done = std::move(done)](TSendResult result) {
    if (result == TSendResult::Sent && withLog) TDebugHelper::ClearLog();
    // Kept leaves the dialog open; Failed and Sent both close it.
    done(result != TSendResult::Kept);
  };
  // An empty address means the report is saved locally. SaveReport is synchronous, so finish runs
  // before SendReport returns.
  const QString address = TExceptionReport::Address();
  if (address.isEmpty())
    finish(SaveReport());
  else
    PostReport(address, std::move(finish));
}

void TExceptionReportDlg::PostReport(const QString& address, std::function<void(TSendResult)> done) {
  // An accepted address yields an empty string; anything else is the reason for refusal, which is
  // shown before the report is kept.
  const QString refused = TExceptionReport::CheckAddress(address);
  if (!refused.isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Corvalen"), refused);
    return done(TSendResult::Kept);
  }
  // Fields go into the form in ReportFields order; file fields become file parts streamed from
  // disk, and all other fields become text parts.
  auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  for (const TReportFields::TField& field : ReportFields.Items()) {
    if (!TExceptionReport::IsFilePart(field.Name)) {
      body->append(TextPart(field.Name, field.Value));
      continue;
    }
    // The file is a child of the body, and the body becomes a child of the reply below, so each
    // file stays open until the reply is deleted.
    auto* file = new QFile(field.Value, body);
    if (!file->open(QIODevice::ReadOnly)) continue;  // the picture went meanwhile: the report goes without
    QHttpPart part;
    part.setHeader(
        QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(field.Name, QFileInfo(field.Value).fileName()));
    part.setHeader(QNetworkRequest::ContentTypeHeader, TExceptionReport::FileContentType(field.Value));
    part.setBodyDevice(file);
    body->append(part);
  }

  // Created on the first post and kept for the dialog's life, because the reply it manages is read
  // only after this method has returned.
  if (!FNetwork) FNetwork = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request{QUrl(address)};
  // The transfer is aborted after 60 seconds without data moving, and the timeout then arrives in
  // the failure branch of the handler.
  request.setTransferTimeout(60000);
  // Never follow the answer to a less safe address than the one checked.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = FNetwork->post(request, body);
  // post reads the body while it sends, so the body must outlive this call; as the reply's child
  // it is freed together with the reply.
  body->setParent(reply);

  // Neither a click nor a close gets in while the answer is awaited; the
  // window's own event loop brings it.
  FSending = true;
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // finished comes on success, error and timeout alike. The handler undoes the busy state before
  // any message box appears, so the box runs over an enabled dialog.
  connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    FSending = false;
    const bool ok = reply->error() == QNetworkReply::NoError;
    // The error text is copied before deleteLater hands the reply over for deletion.
    const QString error = reply->errorString();
    // Only a successful answer is kept; ShowExceptionReport shows it only when it is non-empty.
    if (ok) Response = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    if (!ok) {
      QMessageBox::critical(this, QStringLiteral("Corvalen"), error);
      return done(TSendResult::Failed);
    }
    done(TSendResult::Sent);
  });
}

// Synchronous: the file choice and the write both finish before this returns. An empty file name
// means the user cancelled.
TExceptionReportDlg::TSendResult TExceptionReportDlg::SaveReport() {
  const QString fileName =
      ChooseFile(this, TFileChoice::Save, QStringLiteral("Save Error Report"),
                 QStringLiteral("Text file (*.txt);;All (*)"), QStringLiteral("txt"), QStringLiteral("dlgSaveReport"));
  if (fileName.isEmpty()) return TSendResult::Kept;
  // Works on a copy, so the dialog's own fields keep the original screenshot path for a later post
  // or save.
  TReportFields fields = ReportFields;
  if (fields.Contains(QStringLiteral("screenshot"))) {
    // The picture goes beside the text, which names it.
    const QFileInfo info(fileName);
    // Choosing /tmp/err.txt gives /tmp/err-screenshot.jpg. An older file of that name is removed
    // first because QFile::copy does not overwrite an existing target.
    const QString picture = info.dir().filePath(info.completeBaseName() + QStringLiteral("-screenshot.jpg"));
    QFile::remove(picture);
    if (QFile::copy(fields.Value(QStringLiteral("screenshot")), picture))
      fields.SetValue(QStringLiteral("screenshot"), picture);
    else
      fields.Remove(QStringLiteral("screenshot"));
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any earlier file at that name untouched.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(TExceptionReport::Text(fields).toUtf8()) < 0 || !file.commit()) {
    QMessageBox::critical(this, QStringLiteral("Corvalen"),
                          QStringLiteral("Cannot save the report to \"%1\": %2").arg(fileName, file.errorString()));
    return TSendResult::Kept;
  }
  return TSendResult::Sent;
}

// Ignored while a post is awaited; the dialog closes for every result except Kept.
void TExceptionReportDlg::OKBtnClick() {
  if (FSending) return;
  SendReport([this](bool close) {
    if (close) accept();
  });
}

// Behaves like the button, with the label's cursor as the busy sign; the callback puts the cursor
// back, and for a post that callback comes later.
void TExceptionReportDlg::lblNotifyClick() {
  if (FSending) return;
  lblNotify->setCursor(Qt::WaitCursor);
  SendReport([this](bool close) {
    lblNotify->setCursor(Qt::PointingHandCursor);
    if (close) accept();
  });
}

// Only a left-button release counts as a click. Releasing on the preview opens the picture file
// with the desktop's default program, and only when a path was kept; every other event goes on to
// QDialog.
bool TExceptionReportDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == lblNotify) {
      lblNotifyClick();
      return true;
    }
    if (watched == imgScreenshot && !FScreenshotPath.isEmpty()) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(FScreenshotPath));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TExceptionReportDlg::reject() {
  if (FSending) return;  // the answer is awaited; Escape or the title bar's close wait too
  QDialog::reject();
}

// Clearing the shared path first means a failed grab leaves no path from an earlier error behind.
QString TakeExceptionScreenshot() {
  TExceptionReport::ScreenshotPath.clear();
  QWidget* window = QApplication::activeWindow();
  if (!window) return QString();
  try {
    const QString fileName = TExceptionReport::ScreenshotFileName();
    // The window draws itself into the picture: this works where the screen
    // cannot be read (Wayland, offscreen) and shows nothing of other programs.
    const QPixmap picture = window->grab();
    // Saved as JPEG at quality 70; a null grab or a failed write yields an empty path.
    if (picture.isNull() || !picture.save(fileName, "JPG", 70)) return QString();
    TExceptionReport::ScreenshotPath = fileName;
  } catch (const std::exception&) {
    return QString();  // no data folder: the report goes without the picture
  }
  return TExceptionReport::ScreenshotPath;
}

void ShowExceptionReport(const QString& message) {
  // qobject_cast yields null when there is no application object or it is not a widget
  // application; no dialog can be shown then, so the message goes to standard error.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return;
  }
  const QString screenshot = TakeExceptionScreenshot();
  QString keyword;
  QString response;
  {
    TExceptionReportDlg dialog;
    dialog.Prepare(message, screenshot);
    dialog.exec();
    keyword = dialog.ReportFields.Value(QStringLiteral("keyword"));
    response = dialog.Response;
  }
  // A keyword is set only when a known-problem hint matched, and its presence opens the answer
  // maximized.
  if (!response.isEmpty()) ShowReportResponse(response, !keyword.isEmpty());
}

// Modal; exec returns when Close, Escape or the title bar closes the window.
void ShowReportResponse(const QString& html, bool maximized) {
  QDialog window;
  window.setObjectName(QStringLiteral("ReportResponse"));
  window.setWindowTitle(QStringLiteral("Corvalen"));
  auto* browser = new TResponseBrowser(&window);
  browser->setObjectName(QStringLiteral("wbResponse"));
  // With link opening off, a click does not navigate inside the browser; anchorClicked is still
  // emitted and handled below.
  browser->setOpenLinks(false);
  // A link of the answer opens in the user's browser, and only a web one.
  QObject::connect(browser, &QTextBrowser::anchorClicked, [](const QUrl& url) {
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) QDesktopServices::openUrl(url);
  });
  browser->setHtml(html);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &window);
  QObject::connect(close, &QDialogButtonBox::rejected, &window, &QDialog::reject);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(browser);
  layout->addWidget(close);
  window.resize(ScreenPixels(&window, 800), ScreenPixels(&window, 600));
  if (maximized) window.setWindowState(Qt::WindowMaximized);
  window.exec();
}
