#pragma once

#include "transfer/UProgressMonitor.h"

class QLabel;
class QProgressBar;

// Shows a conversion's progress on a progress bar and three labels of a
// dialog. The conversion holds the thread while it runs, so every change is
// repainted at once instead of waiting for the event loop.
class TGUIProgressMonitor : public TProgressMonitor {
public:
  // The controls, not owned; unset until Attach.
  QProgressBar* ProgressBar = nullptr;
  QLabel* StatusLabel = nullptr;   // running counts and times
  QLabel* NoticeLabel = nullptr;   // the final notice, in blue
  QLabel* PercentLabel = nullptr;  // "45 %"
  std::int32_t Max = 0;            // expected total; -1 unknown
  bool Indeterminate = false;      // Max is -1: the bar follows the count

  // Stores the controls, colours the notice blue, names the unit "records"
  // and resets the display.
  void Attach(QProgressBar* bar, QLabel* statusLabel, QLabel* noticeLabel, QLabel* percentLabel);

  void SetMax(std::int32_t total) override;
  // Display work only for counts that are a multiple of Step.
  void Progress(std::int32_t count) override;
  void Complete(std::int32_t count) override;
  void Reset() override;
  void SetNotice(const QString& text) override;
  void SetStatusText(const QString& text) override;

private:
  void SetPosition(std::int32_t value);
  void SetPercent(std::int32_t count);
};
