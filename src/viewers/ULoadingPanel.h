#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// What a viewer shows in place of its content while the content is read or
// checked away from the window's thread: "Loading…", and once the viewer's
// time budget has run out, the message that the document takes too long.
// The window stays alive meanwhile, so the user may leave the tab or close
// the window; the viewer then stops the work it started.
class TLoadingPanel : public QLabel {
  Q_OBJECT
public:
  explicit TLoadingPanel(QWidget* parent = nullptr);

  static QString LoadingText();
  static QString TooLongText();

  // Shows "Loading…" and starts the budget: BudgetSpent comes when it runs
  // out before Finish.
  void Start(int budgetMs);
  // The content is shown: the panel hides and the budget stops.
  void Finish();
  // Shows the message instead of the content.
  void ShowTooLong();
  // Shows the given note instead of the content (a document that cannot be
  // shown for another reason).
  void ShowNote(const QString& text);

  bool Loading() const { return FState == TState::Loading; }
  bool ShowsTooLong() const { return FState == TState::TooLong; }

signals:
  void BudgetSpent();

private:
  enum class TState { Idle, Loading, TooLong, Note };
  TState FState = TState::Idle;
  QTimer FBudget;
};

// Runs work on a thread of its own and hands its result to done on the
// receiver's thread, unless the receiver is gone by then (the work cannot be
// stopped; its result is then dropped). A QObject the work makes must be
// moved to the receiver's thread (moveToThread) before the work returns it.
// Returns the thread, which deletes itself when done.
template <typename T>
QThread* LoadBeside(QObject* receiver, std::function<T()> work, std::function<void(T)> done) {
  auto result = std::make_shared<std::optional<T>>();
  QThread* thread = QThread::create([result, work = std::move(work)] { result->emplace(work()); });
  QObject::connect(thread, &QThread::finished, receiver, [result, done = std::move(done)] {
    if (*result) done(std::move(**result));
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // The program does not end under a worker still reading (the work is
  // bounded by the viewers' budgets).
  if (QCoreApplication* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
  thread->start(QThread::LowPriority);
  return thread;
}
