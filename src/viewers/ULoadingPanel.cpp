/*
 * A label that shows a loading line while a viewer's work runs and switches to a message if the
 * single-shot budget timer fires first. The state records which text is shown; Finish, ShowNote
 * and the timeout each stop or end the timer, so the budget fires at most once per Start.
 */
#include "viewers/ULoadingPanel.h"

TLoadingPanel::TLoadingPanel(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("lblLoading"));
  setWordWrap(true);
  setAlignment(Qt::AlignCenter);
  setMargin(12);
  setVisible(false);
  FBudget.setSingleShot(true);
  connect(&FBudget, &QTimer::timeout, this, [this] {
    // A timeout that arrives after Finish or a note is ignored; only a panel still loading reports
    // the budget spent.
    if (FState != TState::Loading) return;
    ShowTooLong();
    emit BudgetSpent();
  });
}

QString TLoadingPanel::LoadingText() { return QStringLiteral("Loading…"); }

QString TLoadingPanel::TooLongText() {
  return QStringLiteral("This document takes too long to show; see it on the Hex tab or open it with another program");
}

void TLoadingPanel::Start(int budgetMs) {
  FState = TState::Loading;
  setText(LoadingText());
  setVisible(true);
  FBudget.start(budgetMs);
}

void TLoadingPanel::Finish() {
  FBudget.stop();
  FState = TState::Idle;
  setVisible(false);
}

void TLoadingPanel::ShowTooLong() {
  ShowNote(TooLongText());
  FState = TState::TooLong;
}

void TLoadingPanel::ShowNote(const QString& text) {
  FBudget.stop();
  FState = TState::Note;
  setText(text);
  setVisible(true);
}
