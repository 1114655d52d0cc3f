#include "workspace/UHostKeyDlg.h"

#include "db/USSHConnection.h"
#include "workspace/UScreenScale.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

QString HostKeyDetailsText(const TSSHHostKeyInfo& info) {
  return QStringLiteral("Server: %1\nKey type: %2\nFingerprint (SHA256): %3\nFingerprint (MD5): %4")
      .arg(info.KeyName, info.KeyType, info.FingerprintSHA256, info.FingerprintMD5);
}

bool AskHostKey(const TSSHHostKeyInfo& info, QWidget* parent) {
  QString question = info.QuestionText();
  question.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Question, QStringLiteral("Corvalen"), question, QMessageBox::Ok | QMessageBox::Cancel,
                  parent);
  box.setObjectName(QStringLiteral("HostKeyDlg"));
  box.setInformativeText(HostKeyDetailsText(info));
  // A stray Enter must not trust a key nobody has looked at.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wide enough that a fingerprint stays on one line, to be read and compared.
  box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: %1px; }")
                        .arg(ScreenPixels(&box, 680)));
  return box.exec() == QMessageBox::Ok;
}

namespace {

// parent null and activeWindow: the window the user works in, looked up on
// the GUI thread (widgets must not be touched from a worker).
bool AskOnGuiThread(const TSSHHostKeyInfo& info, QWidget* parent, bool activeWindow) {
  QCoreApplication* app = QCoreApplication::instance();
  if (qobject_cast<QApplication*>(app) == nullptr) return false;
  QPointer<QWidget> owner(parent);
  auto ask = [&] {
    QWidget* p = owner ? owner.data() : (activeWindow ? QApplication::activeWindow() : nullptr);
    return AskHostKey(info, p);
  };
  if (QThread::currentThread() == app->thread()) return ask();
  bool accepted = false;
  QMetaObject::invokeMethod(
      app, [&] { accepted = ask(); }, Qt::BlockingQueuedConnection);
  return accepted;
}

}  // namespace

bool AskHostKeyFromAnyThread(const TSSHHostKeyInfo& info, QWidget* parent) {
  return AskOnGuiThread(info, parent, false);
}

void InstallHostKeyPrompt() {
  TSSHConnection::SetDefaultHostKeyConfirm(
      [](const TSSHHostKeyInfo& info) { return AskOnGuiThread(info, nullptr, true); });
}
