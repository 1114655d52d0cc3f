/*
 * Drives a progress bar and up to three labels from a conversion's progress reports. Attach must
 * come first to set the controls, and each method ignores a control that is still null. SetMax
 * starts a run, Progress updates the display at most once per Step, and Complete leaves the bar at
 * the final count.
 */
#include "workspace/UGUIProgressMonitor.h"

#include "transfer/UConvertStatus.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include <algorithm>

namespace {

// A null label is ignored; update asks Qt to repaint the label at the next paint event.
void SetLabel(QLabel* label, const QString& text, bool withToolTip) {
  if (!label) return;
  label->setText(text);
  if (withToolTip) label->setToolTip(text);
  label->update();
}

}  // namespace

void TGUIProgressMonitor::Attach(QProgressBar* bar, QLabel* statusLabel, QLabel* noticeLabel, QLabel* percentLabel) {
  ProgressBar = bar;
  StatusLabel = statusLabel;
  NoticeLabel = noticeLabel;
  PercentLabel = percentLabel;
  if (NoticeLabel) {
    QPalette palette = NoticeLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    NoticeLabel->setPalette(palette);
  }
  // Qt shows a tooltip whenever one is set; SetNotice and SetStatusText set it.
  UnitName = QStringLiteral("records");
  Reset();
}

void TGUIProgressMonitor::SetMax(std::int32_t total) {
  // Forgetting the shown step makes the next Progress of the new run display.
  FShownSteps = -1;
  Indeterminate = total == -1;
  // A total of -1 sets the maximum to 0, which with the bar's minimum at 0 makes Qt show a busy
  // indicator.
  if (ProgressBar) ProgressBar->setMaximum(Indeterminate ? 0 : total);
  Max = total;
}

void TGUIProgressMonitor::SetPosition(std::int32_t value) {
  if (!ProgressBar) return;
  // With an unknown total the bar stays just short of full: a count of 500 gives a maximum of 501
  // and a value of 500.
  if (Indeterminate) ProgressBar->setMaximum(value + 1);
  // The value is clamped to 0..maximum; a maximum below 0 clamps it to 0.
  ProgressBar->setValue(std::clamp(value, 0, std::max(0, ProgressBar->maximum())));
  ProgressBar->update();
}

void TGUIProgressMonitor::SetPercent(std::int32_t count) {
  // Example: count 450 and Max 1000 give "45 %". Callers call this only when Max is above 0, which
  // keeps the division defined.
  SetLabel(PercentLabel, QString::asprintf("%.0f %%", double(count) * 100.0 / double(Max)), false);
}

void TGUIProgressMonitor::Progress(std::int32_t count) {
  // A Step of 0 would divide by zero on the next line.
  if (Step == 0) SetStep(1);
  const std::int32_t steps = count / Step;
  // With Step 100, counts of 50, 120, 180 and 250 give 0, 1, 1 and 2 steps, so 50, 120 and 250 are
  // displayed and 180 is skipped.
  if (steps == FShownSteps) return;
  FShownSteps = steps;
  SetPosition(count);
  QString totalText;
  if (Max > 0) {
    SetPercent(count);
    totalText = QString::number(Max);
  } else {
    // With no known total the text reads "> count", the count being only a lower bound.
    totalText = QStringLiteral("> ") + QString::number(count);
  }
  const double elapsed = TickCount() - StartTime;
  const double remaining = EstimateRemaining(elapsed, count, Max);
  SetStatusText(QString::number(count) + QStringLiteral(" ") + UnitName + QStringLiteral(" / ") + totalText +
                QStringLiteral(" ") + UnitName + QStringLiteral("    Elapsed: ") + FormatElapsed(elapsed, false) +
                QStringLiteral("    Remaining: ") + FormatElapsed(remaining, false));
}

void TGUIProgressMonitor::Complete(std::int32_t count) {
  SetPosition(count);
  // With an unknown total the bar's maximum becomes the final count, so it ends full.
  if (Indeterminate && ProgressBar) ProgressBar->setMaximum(count);
  if (Max > 0) SetPercent(count);
}

void TGUIProgressMonitor::Reset() {
  FShownSteps = -1;
  if (ProgressBar) {
    ProgressBar->setValue(0);
    ProgressBar->update();
  }
  SetLabel(StatusLabel, QString(), true);
  SetLabel(PercentLabel, QString(), false);
  SetLabel(NoticeLabel, QString(), true);
}

void TGUIProgressMonitor::SetNotice(const QString& text) { SetLabel(NoticeLabel, text, true); }

void TGUIProgressMonitor::SetStatusText(const QString& text) { SetLabel(StatusLabel, text, true); }
