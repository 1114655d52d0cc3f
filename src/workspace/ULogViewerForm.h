#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QTimer;

// The in-memory debug log as it was when the window opened; not refreshed,
// and nothing typed into it goes anywhere.
class TLogViewerForm : public QDialog {
  Q_OBJECT
public:
  explicit TLogViewerForm(QWidget* parent);

  // Shows text. A long text goes in piece by piece from the event loop, so
  // the window answers at once however large the log is.
  void LoadText(const QString& text);
  // Whether all of the text given to LoadText is in memLog.
  bool Loaded() const;

  QPlainTextEdit* memLog;

  // How much text goes in at once: a piece of this size takes some tens of
  // milliseconds to lay out, short enough not to be felt.
  static constexpr qsizetype ChunkSize = 128 * 1024;

private:
  void AppendNextChunk();

  QTimer* FTimer;
  QString FPending;
  qsizetype FPendingPos = 0;
};
