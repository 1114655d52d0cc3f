#pragma once

#include "base/UExceptionReport.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <QString>

class QCheckBox;
class QNetworkAccessManager;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The exception report: the short form of the error, the screenshot of the
// window that was active, the debug log, and "Send Report", which posts it
// all with the system description to the report address of the settings
// store, or, with no address set, saves it as a file the user picks.
// Passwords in the texts are masked before they are shown or sent.
class TExceptionReportDlg : public QDialog {
  Q_OBJECT
public:
  explicit TExceptionReportDlg(QWidget* parent = nullptr);
  ~TExceptionReportDlg() override;

  // Fills the dialog for an error: message, screenshot (path "" when none
  // was taken), report fields, known-problem hint.
  void Prepare(const QString& message, const QString& screenshotPath);
  // Sends or saves the report, then calls done (at once for a saved report,
  // when the server's answer came for a sent one) with false when the
  // dialog should stay open: the user cancelled the file choice, or the
  // address was refused. A failed post shows its error and gives true (the
  // dialog closes, as after a send). The window keeps running meanwhile.
  void SendReport(std::function<void(bool close)> done);

  QString ErrorText;
  TReportFields ReportFields;
  QString Response;  // the body of the server's answer

  QLabel* lblMessage;
  QLabel* lblNotify;
  QCheckBox* chkScreenshot;
  QLabel* imgScreenshot;
  QCheckBox* chkLog;
  QPlainTextEdit* memLog;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

private:
  void OKBtnClick();
  void lblNotifyClick();
  // Kept: nothing left and the dialog stays (refused address, cancelled or
  // failed save); Failed: the post failed, its error was shown; Sent.
  enum class TSendResult { Kept, Failed, Sent };
  void PostReport(const QString& address, std::function<void(TSendResult)> done);
  TSendResult SaveReport();
  // Sends while the dialog lives; its answer is read when it comes.
  std::unique_ptr<QNetworkAccessManager> FNetwork;

  QString FScreenshotPath;
  bool FSending = false;
};

// Takes the screenshot of the active window into TExceptionReport's
// screenshot file (JPEG, quality 70) and returns its path; "" when there is
// no active window or the picture could not be written.
QString TakeExceptionScreenshot();

// The whole report for an error message: screenshot, dialog, and afterwards
// the server's answer, if any, in a window of its own.
void ShowExceptionReport(const QString& message);

// Shows the server's answer (HTML, shown without scripts or network).
void ShowReportResponse(const QString& html, bool maximized);
