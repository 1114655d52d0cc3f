#pragma once

#include "base/UBackgroundJob.h"

#include <QLabel>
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

// Runs work as the job's newest request and hands its result to done on
// the job's thread. A load that a newer one replaced, or that the viewer
// forgot (TBackgroundJob::Forget), delivers nothing: the ticket is the
// viewers' one guard against a stale result. A QObject the work makes must
// be moved to the receiver's thread (moveToThread) before the work returns
// it. A viewer's loads run on a detached job: the work owns what it reads,
// and the window may close without waiting for it.
template <typename T>
void LoadBeside(TBackgroundJob& job, std::function<T()> work, std::function<void(T)> done) {
  auto result = std::make_shared<std::optional<T>>();
  job.Start([result, work = std::move(work)](const TJobContext&) { result->emplace(work()); },
            [result, done = std::move(done)](const TJobOutcome& outcome) {
              if (outcome.Ok() && *result) done(std::move(**result));
            });
}
