// The exception report as a user meets it: the screenshot of the window that
// was active, the short message and the log, and "Send Report" posting the
// form to a local web server started here, or saving it as a file when no
// address is set.
#include "base/UExceptionReport.h"
#include "base/ULogger.h"
#include "workspace/UExceptionReportDlg.h"

#include "GuiTestSupport.h"
#include "ProcessState.h"

#include <gtest/gtest.h>

#include <optional>

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <functional>
#include <memory>

namespace {

// Sends the report and waits for its outcome, as the dialog's button does
// while the window goes on; true when the dialog would close.
bool Send(TExceptionReportDlg& dialog) {
  std::optional<bool> close;
  dialog.SendReport([&](bool c) { close = c; });
  if (!QTest::qWaitFor([&] { return close.has_value(); }, 60000)) {
    ADD_FAILURE() << "the report's outcome never came";
    return false;
  }
  return *close;
}

// One part of a received multipart form.
struct TPart {
  QByteArray Headers;  // as sent, CR LF between lines
  QByteArray Body;
};

// A web server of one page on the loopback: answers every POST with the
// given status and body, and keeps the last request's head and form parts.
class TReportServer : public QObject {
public:
  explicit TReportServer(QByteArray status = "200 OK", QByteArray answer = "<p>Thank you, ticket 42</p>")
      : FStatus(std::move(status)), FAnswer(std::move(answer)) {
    FServer.listen(QHostAddress::LocalHost);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          const qsizetype end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          const QByteArray head = buffer->left(end);
          qsizetype length = 0;
          for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
          if (buffer->size() < end + 4 + length) return;
          Head = head;
          ParseForm(head, buffer->mid(end + 4, length));
          ++Requests;
          socket->write("HTTP/1.1 " + FStatus + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        QByteArray::number(FAnswer.size()) + "\r\nConnection: close\r\n\r\n" + FAnswer);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString Address() const {
    return QStringLiteral("http://127.0.0.1:%1/report_exception.php").arg(FServer.serverPort());
  }

  int Requests = 0;
  QByteArray Head;
  QStringList Names;  // part names in the order sent
  QMap<QString, TPart> Parts;

private:
  void ParseForm(const QByteArray& head, const QByteArray& body) {
    Names.clear();
    Parts.clear();
    QByteArray boundary;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-type:") && line.contains("boundary="))
        boundary = line.mid(line.indexOf("boundary=") + 9).trimmed().replace("\"", "");
    if (boundary.isEmpty()) return;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
      const qsizetype start = at + delimiter.size();
      if (body.mid(start, 2) == "--") break;
      const qsizetype next = body.indexOf("\r\n" + delimiter, start);
      if (next < 0) break;
      const QByteArray part = body.mid(start + 2, next - start - 2);  // after the delimiter's CR LF
      const qsizetype split = part.indexOf("\r\n\r\n");
      TPart parsed{part.left(split), part.mid(split + 4)};
      const qsizetype name = parsed.Headers.indexOf("name=\"") + 6;
      const QString partName = QString::fromUtf8(parsed.Headers.mid(name, parsed.Headers.indexOf('"', name) - name));
      Names.append(partName);
      Parts.insert(partName, parsed);
      at = next + 2;
    }
  }

  QTcpServer FServer;
  QByteArray FStatus;
  QByteArray FAnswer;
};

// Calls act with the modal window of that object name once it opens (other
// modal windows may come and go before it).
void OnModalNamed(const QString& name, std::function<void(QWidget*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  auto tries = std::make_shared<int>(0);
  *poll = [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->objectName() == name) return act(modal);
    if (++*tries < 1000) QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

class ExceptionReportDlg : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    ASSERT_TRUE(Home.isValid());
    State.SetEnv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
    State.SetEnv("XDG_DATA_HOME", Home.filePath("data").toUtf8());
    State.Set(TExceptionReport::ScreenshotPath, QString());
    State.OnRestore([] { QApplication::closeAllWindows(); });
  }
  void TearDown() override { State.Restore(); }

  // A window of one colour, shown and active, as the one an error came from.
  std::unique_ptr<QWidget> ActiveWindow(const QColor& colour) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("Documents");
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->resize(320, 200);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  QTemporaryDir Home;
  ProcessState State;
};

TEST_F(ExceptionReportDlg, ScreenshotOfTheActiveWindowIsAJpegInTheDataFolder) {
  auto window = ActiveWindow(QColor(200, 30, 30));
  const QString path = TakeExceptionScreenshot();
  EXPECT_EQ(path, Home.filePath("data") + "/Corvalen/screenshot.jpg");
  EXPECT_EQ(TExceptionReport::ScreenshotPath, path);

  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage picture = reader.read();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), window->grab().size());
  const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  EXPECT_NEAR(middle.red(), 200, 12);
  EXPECT_NEAR(middle.green(), 30, 12);
  // Quality 70: the same picture written at 70 has the same bytes.
  QByteArray expected;
  QBuffer buffer(&expected);
  buffer.open(QIODevice::WriteOnly);
  window->grab().save(&buffer, "JPG", 70);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), expected);

  // The next report overwrites it; without an active window there is none.
  window->hide();
  ASSERT_TRUE(guitest::WaitFor([] { return QApplication::activeWindow() == nullptr; }, 2000));
  EXPECT_EQ(TakeExceptionScreenshot(), "");
  EXPECT_EQ(TExceptionReport::ScreenshotPath, "");
}

TEST_F(ExceptionReportDlg, ShowsTheShortMessageTheScreenshotAndTheMaskedLog) {
  auto window = ActiveWindow(Qt::darkGreen);
  const QString shot = TakeExceptionScreenshot();
  TLog::GetGlobalLogger()->Info("connect DRIVER={FreeTDS};UID=sa;PWD=hunter2;DATABASE=Docs marker-1");
  TExceptionReportDlg dialog;
  dialog.Prepare("Access violation at address 0040A1B2. Read of address 00000000", shot);

  EXPECT_EQ(dialog.windowTitle(), "Error Message");
  EXPECT_EQ(dialog.lblMessage->text(), "Memory Error");
  EXPECT_EQ(dialog.lblMessage->toolTip(), "Memory Error");
  EXPECT_EQ(dialog.lblNotify->text(), "Report error and search the solution");
  EXPECT_EQ(dialog.chkScreenshot->text(), "Include Screenshot");
  EXPECT_EQ(dialog.chkLog->text(), "Include Log");
  EXPECT_EQ(dialog.OKBtn->text(), "Send Report");
  EXPECT_TRUE(dialog.OKBtn->isDefault());
  EXPECT_EQ(dialog.CancelBtn->text(), "Close");
  EXPECT_TRUE(dialog.chkScreenshot->isChecked());
  EXPECT_TRUE(dialog.chkLog->isChecked());
  ASSERT_TRUE(dialog.imgScreenshot->pixmap().toImage().width() > 0);
  EXPECT_EQ(dialog.ErrorText, "Access violation at address 0040A1B2. Read of address 00000000");
  EXPECT_EQ(dialog.ReportFields.Value("msg"), dialog.ErrorText);
  EXPECT_TRUE(dialog.ReportFields.Value("info").startsWith("Exception: " + dialog.ErrorText + "\r\n\r\nSystem Info: "));
  EXPECT_TRUE(dialog.memLog->toPlainText().contains("PWD=***;DATABASE=Docs marker-1"));
  EXPECT_FALSE(dialog.memLog->toPlainText().contains("hunter2"));

  // The check boxes show and hide what they include.
  dialog.show();
  dialog.chkScreenshot->click();
  dialog.chkLog->click();
  EXPECT_FALSE(dialog.imgScreenshot->isVisible());
  EXPECT_FALSE(dialog.memLog->isVisible());
  dialog.chkLog->click();
  EXPECT_TRUE(dialog.memLog->isVisible());

  // Without a screenshot the box starts unchecked.
  TExceptionReportDlg without;
  without.Prepare("UniDAC: lost", "");
  EXPECT_FALSE(without.chkScreenshot->isChecked());
  EXPECT_EQ(without.lblMessage->text(), "Database Error");
}

// The whole report, from the error to the server's answer: the form posted
// with its fields in order, the picture as a file part, the log masked and
// then emptied, and the answer shown.
TEST_F(ExceptionReportDlg, SendReportPostsTheFormAndShowsTheAnswer) {
  TReportServer server;
  TExceptionReport::SetAddress(server.Address());
  auto window = ActiveWindow(Qt::darkBlue);
  TLog::GetGlobalLogger()->Info("task [SourceDB] Password=plain text pw marker-2");

  QString answer;
  bool maximized = true;
  OnModalNamed("ExceptionReportDlg", [&](QWidget* modal) {
    auto* dialog = qobject_cast<TExceptionReportDlg*>(modal);
    OnModalNamed("ReportResponse", [&](QWidget* response) {
      if (auto* browser = response->findChild<QTextBrowser*>("wbResponse")) answer = browser->toPlainText();
      maximized = response->isMaximized();
      response->close();
    });
    QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  });
  ShowExceptionReport("Row 7 failed: Password=abc; more");

  ASSERT_EQ(server.Requests, 1);
  EXPECT_TRUE(server.Head.startsWith("POST /report_exception.php HTTP/1.1"));
  EXPECT_TRUE(server.Head.toLower().contains("content-type: multipart/form-data"));
  EXPECT_EQ(server.Names, (QStringList{"app_name", "os_version", "app_version", "access_version", "excel_version",
                                       "info", "msg", "screenshot", "log"}));
  EXPECT_EQ(server.Parts["app_name"].Body, "Corvalen");
  EXPECT_EQ(server.Parts["msg"].Body, "Row 7 failed: Password=***; more");
  const QByteArray textHeaders = server.Parts["msg"].Headers.toLower();
  EXPECT_TRUE(textHeaders.contains("charset=utf-8")) << textHeaders.constData();
  EXPECT_TRUE(textHeaders.contains("content-transfer-encoding: 8bit")) << textHeaders.constData();
  const QByteArray log = server.Parts["log"].Body;
  EXPECT_TRUE(log.contains("Password=***")) << log.constData();
  EXPECT_FALSE(log.contains("marker-2"));  // masked to the end of the line
  EXPECT_FALSE(log.contains("plain text pw"));
  EXPECT_FALSE(server.Parts["info"].Body.contains("abc"));

  const TPart& shot = server.Parts["screenshot"];
  EXPECT_TRUE(shot.Headers.contains("filename=\"screenshot.jpg\"")) << shot.Headers.constData();
  EXPECT_TRUE(shot.Headers.toLower().contains("content-type: mime/jpeg")) << shot.Headers.constData();
  QFile picture(TExceptionReport::ScreenshotFileName());
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  EXPECT_EQ(shot.Body, picture.readAll());

  EXPECT_EQ(answer, "Thank you, ticket 42");
  EXPECT_FALSE(maximized);  // no known problem, so no keyword
  // The log went with the report.
  EXPECT_FALSE(TDebugHelper::GetLogText().contains("marker-2"));
}

TEST_F(ExceptionReportDlg, UncheckedPartsAreNotSentAndTheLogStays) {
  TReportServer server("200 OK", "");
  TExceptionReport::SetAddress(server.Address());
  TLog::GetGlobalLogger()->Info("kept line marker-3");
  TExceptionReportDlg dialog;
  dialog.Prepare("Something failed", "");
  dialog.chkLog->click();
  EXPECT_TRUE(Send(dialog));
  ASSERT_EQ(server.Requests, 1);
  EXPECT_FALSE(server.Names.contains("log"));
  EXPECT_FALSE(server.Names.contains("screenshot"));
  EXPECT_TRUE(TDebugHelper::GetLogText().contains("marker-3"));
  // An empty answer: nothing to show afterwards.
  EXPECT_EQ(dialog.Response, "");
}

TEST_F(ExceptionReportDlg, AFailedPostIsShownAndKeepsTheLog) {
  TReportServer server("500 Internal Server Error", "broken");
  TExceptionReport::SetAddress(server.Address());
  TLog::GetGlobalLogger()->Info("kept line marker-4");
  TExceptionReportDlg dialog;
  dialog.Prepare("Something failed", "");
  QString shown;
  guitest::AnswerMessageBox(QMessageBox::Ok, &shown);
  EXPECT_TRUE(Send(dialog));  // the dialog still closes
  EXPECT_EQ(server.Requests, 1);
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_EQ(dialog.Response, "");
  EXPECT_TRUE(TDebugHelper::GetLogText().contains("marker-4"));
}

TEST_F(ExceptionReportDlg, PlainHttpToAnotherMachineIsRefused) {
  TExceptionReport::SetAddress("http://reports.example.org/report_exception.php");
  TLog::GetGlobalLogger()->Info("kept line marker-5");
  TExceptionReportDlg dialog;
  dialog.Prepare("Something failed", "");
  QString shown;
  guitest::AnswerMessageBox(QMessageBox::Ok, &shown);
  EXPECT_FALSE(Send(dialog));  // stays open: nothing left
  EXPECT_TRUE(shown.contains("plain http")) << qPrintable(shown);
  EXPECT_TRUE(shown.contains("http://reports.example.org/report_exception.php")) << qPrintable(shown);
  EXPECT_EQ(dialog.Response, "");
  EXPECT_TRUE(TDebugHelper::GetLogText().contains("marker-5"));
}

TEST_F(ExceptionReportDlg, WithoutAnAddressTheReportIsSavedAsAFile) {
  auto window = ActiveWindow(Qt::darkCyan);
  const QString shot = TakeExceptionScreenshot();
  TLog::GetGlobalLogger()->Info("saved line SSHPassword=gw-secret marker-6");
  TExceptionReportDlg dialog;
  dialog.Prepare("Cannot write file", shot);

  // Cancelled: nothing saved, the dialog stays, the log too.
  guitest::OnModal([](QWidget* modal) {
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) chooser->reject();
  });
  EXPECT_FALSE(Send(dialog));
  EXPECT_TRUE(TDebugHelper::GetLogText().contains("marker-6"));

  const QString fileName = Home.filePath("report.txt");
  guitest::OnModal([fileName](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    if (!chooser) return;
    chooser->selectFile(fileName);
    static_cast<QDialog*>(chooser)->accept();
  });
  EXPECT_TRUE(Send(dialog));
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith("[app_name]\r\nCorvalen\r\n\r\n[os_version]\r\n")) << qPrintable(text);
  EXPECT_TRUE(text.contains("[msg]\r\nCannot write file\r\n"));
  EXPECT_TRUE(text.contains("SSHPassword=***"));
  EXPECT_FALSE(text.contains("gw-secret"));
  // The picture beside the text, named in it.
  const QString picture = Home.filePath("report-screenshot.jpg");
  EXPECT_TRUE(text.contains("[screenshot]\r\n" + picture + "\r\n")) << qPrintable(text);
  EXPECT_TRUE(QFile::exists(picture));
  EXPECT_FALSE(TDebugHelper::GetLogText().contains("marker-6"));
}

}  // namespace
