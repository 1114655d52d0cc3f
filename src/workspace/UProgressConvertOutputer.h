#pragma once

#include "transfer/UConvertOutputer.h"
#include "workspace/UGUIProgressMonitor.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// The output of the export, import and merge dialogs: a progress bar, three
// labels and an output text box that receives the failed records and the
// summary line.
class TProgressConvertOutputer : public TConvertOutputer {
public:
  TProgressConvertOutputer();
  ~TProgressConvertOutputer() override;

  // Attaches the bar and the labels to the monitor and keeps the text box
  // (which may be null). The controls are not owned and must outlive every
  // run reported to them.
  void SetControls(QProgressBar* bar, QLabel* statusLabel, QLabel* noticeLabel, QLabel* percentLabel,
                   QPlainTextEdit* outputMemo);

  TGUIProgressMonitor* Monitor() const { return FMonitor.get(); }
  QPlainTextEdit* OutputMemo() const { return FOutputMemo; }

  void Reset() override;
  // Adds the text as a new line of the text box, then the file append.
  void WriteLine(const QString& text) override;

  void DoError(TConvertStatus* sender) override;
  void DoStart(TConvertStatus* sender) override;
  void DoFinish(TConvertStatus* sender) override;
  void DoProgress(TConvertStatus* sender) override;

  // The notice shown after a run in which a record failed.
  static QString ErrorNotice() { return QStringLiteral("Error, please see log.    "); }

private:
  std::unique_ptr<TGUIProgressMonitor> FMonitor;
  QPlainTextEdit* FOutputMemo = nullptr;
};
