/*
 * Shows a text in a read-only editor, fed in pieces of ChunkSize by a zero-interval timer so that
 * each piece is laid out between events. LoadText normalizes line breaks, clears the editor and
 * appends the first piece. AppendNextChunk adds the next piece and keeps the timer going until
 * Loaded, then drops the pending copy.
 */
#include "workspace/ULogViewerForm.h"
#include "workspace/UScreenScale.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

TLogViewerForm::TLogViewerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LogViewerForm"));
  setWindowTitle(QStringLiteral("Log"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);

  memLog = new QPlainTextEdit(this);
  memLog->setObjectName(QStringLiteral("memLog"));
  memLog->setReadOnly(true);
  // No undo history is kept for the text.
  memLog->setUndoRedoEnabled(false);
  memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memLog);

  const double scale = ScreenScale(this);
  resize(QSize(584, 362) * scale);

  FTimer = new QTimer(this);
  // A zero interval fires as soon as the event queue has been handled.
  FTimer->setInterval(0);
  connect(FTimer, &QTimer::timeout, this, &TLogViewerForm::AppendNextChunk);
}

void TLogViewerForm::LoadText(const QString& text) {
  // Stops an earlier load so its remaining pieces do not follow the new text.
  FTimer->stop();
  // Log lines end in CR LF; the editor wants one line break.
  FPending = text;
  FPending.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Runs after the CR LF pass so that a pair gives one line and not two; a lone CR also becomes a
  // break.
  FPending.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FPendingPos = 0;
  memLog->clear();
  AppendNextChunk();
}

bool TLogViewerForm::Loaded() const { return FPendingPos >= FPending.size(); }

void TLogViewerForm::AppendNextChunk() {
  // Example: a 300 KiB text goes in as pieces of 128, 128 and 44 KiB, the last on the timer's
  // second tick.
  const qsizetype length = std::min(ChunkSize, FPending.size() - FPendingPos);
  if (length > 0) {
    // A cursor of its own, so the view stays where the reader put it.
    QTextCursor cursor(memLog->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(FPending.mid(FPendingPos, length));
    FPendingPos += length;
  }
  if (Loaded()) {
    FTimer->stop();
    // Loaded stays true after the reset, since 0 is not below an empty size.
    FPending.clear();
    FPendingPos = 0;
  } else if (!FTimer->isActive()) {
    FTimer->start();
  }
}
