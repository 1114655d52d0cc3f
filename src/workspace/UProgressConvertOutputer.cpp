/*
 * Passes a conversion's start, progress, errors and finish to a GUI progress monitor and an
 * optional text box. SetControls must come before a run. DoStart sizes the bar from the total,
 * DoProgress moves it, and DoFinish completes it and writes the summary line to both the status
 * label and the text box.
 */
#include "workspace/UProgressConvertOutputer.h"

#include "app/UApp.h"

#include <QPlainTextEdit>

TProgressConvertOutputer::TProgressConvertOutputer() : FMonitor(std::make_unique<TGUIProgressMonitor>()) {}

TProgressConvertOutputer::~TProgressConvertOutputer() = default;

void TProgressConvertOutputer::SetControls(QProgressBar* bar, QLabel* statusLabel, QLabel* noticeLabel,
                                           QLabel* percentLabel, QPlainTextEdit* outputMemo) {
  // The memo may be null. Every memo access checks for that.
  FMonitor->Attach(bar, statusLabel, noticeLabel, percentLabel);
  FOutputMemo = outputMemo;
}

void TProgressConvertOutputer::Reset() {
  if (FOutputMemo) FOutputMemo->clear();
  FMonitor->Reset();
}

void TProgressConvertOutputer::WriteLine(const QString& text) {
  if (FOutputMemo) FOutputMemo->appendPlainText(text);
  // The base WriteLine runs even when there is no memo.
  TConvertOutputer::WriteLine(text);
}

// Each failed record adds its error text as one line.
void TProgressConvertOutputer::DoError(TConvertStatus* sender) { WriteLine(sender->LastError); }

void TProgressConvertOutputer::DoStart(TConvertStatus* sender) {
  FMonitor->StartTime = TickCount();
  FMonitor->SetMax(sender->Total);
  // The step depends on the total and is capped by TApp::MaxProgressStep.
  FMonitor->SetStep(ProgressStepFor(sender->Total, TApp::MaxProgressStep));
  FMonitor->Progress(0);
}

void TProgressConvertOutputer::DoProgress(TConvertStatus* sender) { FMonitor->Progress(sender->Converted); }

void TProgressConvertOutputer::DoFinish(TConvertStatus* sender) {
  // The maximum is set again from the total at finish, before the bar is completed at the
  // converted count.
  FMonitor->SetMax(sender->Total);
  FMonitor->Complete(sender->Converted);
  // For example, with 1200 converted and ErrorCount 3, the line reads "1200", the unit name, ",
  // Elapsed: " with the formatted time and ".    ", then "3 rows can not convert.".
  QString line = QString::number(sender->Converted) + QStringLiteral(" ") + FMonitor->UnitName +
                 QStringLiteral(",    Elapsed: ") + FormatElapsed(sender->GetElapsed(), true) + QStringLiteral(".    ");
  if (sender->ErrorCount > 0) line += QString::number(sender->ErrorCount) + QStringLiteral(" rows can not convert.");
  FMonitor->SetStatusText(line);
  WriteLine(line);
  // The notice depends on LastError being non-empty, not on ErrorCount.
  if (!sender->LastError.isEmpty()) FMonitor->SetNotice(ErrorNotice());
}
