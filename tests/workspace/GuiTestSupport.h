#pragma once
// Helpers for window tests: one QApplication per test process, and answering
// modal windows (dialogs, message boxes) the way a user would, from a timer,
// while the code under test sits in exec().

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace guitest {

// The application object of the test process (offscreen platform).
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "corvalen-test";
  static char* argv[] = {name, nullptr};
  static auto* app =
      QApplication::instance() ? static_cast<QApplication*>(QApplication::instance()) : new QApplication(argc, argv);
  return *app;
}

// Calls act with the next modal window that opens (polled every 20 ms, for up
// to timeoutMs). A window that never opens leaves *opened false.
inline void OnModal(std::function<void(QWidget*)> act, int timeoutMs = 20000, bool* opened = nullptr) {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (opened) *opened = true;
      act(modal);
      return;
    }
    if (timer->elapsed() < timeoutMs) QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// Answers the next message box with the given button and keeps its text.
inline void AnswerMessageBox(QMessageBox::StandardButton button, QString* text = nullptr, int timeoutMs = 20000) {
  OnModal(
      [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        if (text) *text = box->text();
        if (QAbstractButton* b = box->button(button)) b->click();
      },
      timeoutMs);
}

// Processes events until done() or the time is up; true when done.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

// Types text as a keyboard would, characters beyond Latin-1 included (which
// QTest::keyClicks cannot send).
inline void TypeText(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &release);
  }
}

}  // namespace guitest
