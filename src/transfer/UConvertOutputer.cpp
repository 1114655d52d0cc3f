/*
 * Turns a conversion status into report lines. Bind hands the status's six events to this
 * outputer's virtual handlers, the base WriteLine appends to the log file when one is named, and
 * the command-line outputer writes each failed record and one summary line at the finish.
 */
#include "transfer/UConvertOutputer.h"

#include "base/UException.h"
#include "base/ULogger.h"
#include "transfer/UProgressMonitor.h"

void TOutputer::WriteLine(const QString& text) {
  if (!FileName.isEmpty()) AppendLogLine(FileName, text);
}

void TConvertOutputer::Bind() {
  // Checked before any event is replaced, so a status-less outputer throws and leaves nothing half
  // bound.
  if (!Status) throw Exception(QStringLiteral("The output has no conversion status to report on."));
  // Each handler captures this, so the outputer must outlive every event the status raises
  // afterwards.
  Status->OnError = [this](TConvertStatus* sender) { DoError(sender); };
  Status->OnStart = [this](TConvertStatus* sender) { DoStart(sender); };
  Status->OnFinish = [this](TConvertStatus* sender) { DoFinish(sender); };
  Status->OnProgress = [this](TConvertStatus* sender) { DoProgress(sender); };
  Status->OnNote = [this](TConvertStatus* sender, const QString& text) { DoNote(sender, text); };
  Status->OnDetail = [this](TConvertStatus* sender, const QString& text) { DoDetail(sender, text); };
}

void TLogConvertOutputer::DoError(TConvertStatus* sender) { WriteLine(sender->LastError); }

void TLogConvertOutputer::DoFinish(TConvertStatus* sender) {
  // Converted 120, ErrorCount 2, Skipped 3 gives "120 records    Elapsed: <time>.  2 rows can not
  // convert.  3 rows skipped, exported by an earlier run."
  QString line = QString::number(sender->Converted) + QStringLiteral(" records") + QStringLiteral("    Elapsed: ") +
                 FormatElapsed(sender->GetElapsed(), true);
  if (sender->ErrorCount > 0)
    line += QStringLiteral(".  ") + QString::number(sender->ErrorCount) + QStringLiteral(" rows can not convert.");
  if (sender->Skipped > 0)
    line += QLatin1String(sender->ErrorCount > 0 ? "  " : ".  ") + QString::number(sender->Skipped) +
            QStringLiteral(" rows skipped, exported by an earlier run.");
  WriteLine(line);
}
