#pragma once

#include "transfer/UProgressMonitor.h"

class QLabel;
class QProgressBar;

// Shows a conversion's progress on a progress bar and three labels of a
// dialog. The conversion runs on a worker and its reports arrive coalesced,
// so a count may skip numbers: the display changes once per Step reached.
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
  // Display work only when count has reached another multiple of Step
  // since the last display (or is the first count of the run).
  void Progress(std::int32_t count) override;
  void Complete(std::int32_t count) override;
  void Reset() override;
  void SetNotice(const QString& text) override;
  void SetStatusText(const QString& text) override;

private:
  std::int32_t FShownSteps = -1;  // count / Step at the last display; -1 none yet
  void SetPosition(std::int32_t value);
  void SetPercent(std::int32_t count);
};
