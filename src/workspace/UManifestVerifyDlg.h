#pragma once

#include "base/UBackgroundJob.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TDAConnection;
class TManifestVerifier;

// Tools > Verify Manifest: checks an export's folder against its manifest
// (TManifestVerifier), the rows too when the program is logged on: those of
// the table the manifest came from, or of a target table (a migration's)
// with its key map. The
// check runs on a worker thread with a session of its own; differences and
// the summary come into the output as they are found, and Stop ends it
// before its next row.
class TManifestVerifyDlg : public QDialog {
  Q_OBJECT
public:
  // The program's connection, not owned (may be null or closed: files only).
  TManifestVerifyDlg(TDAConnection* connection, QWidget* parent);
  ~TManifestVerifyDlg() override;

  bool IsRunning() const;
  // Blocks until a running check has ended (tests, closing).
  void WaitForEnd();

  QLineEdit* edtManifest;
  QToolButton* btnBrowse;
  QCheckBox* cbRows;
  QLineEdit* edtTable;   // empty: the manifest's own table
  QLineEdit* edtKeyMap;  // the manifest's columns as the target names them
  QPushButton* btnVerify;
  QPushButton* btnStop;
  QPlainTextEdit* memOutput;

signals:
  void LineFound(const QString& text);
  void Finished();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void Start();
  void RunEnded();

  TDAConnection* FConnection;
  std::unique_ptr<TDAConnection> FOwnConnection;
  std::unique_ptr<TManifestVerifier> FVerifier;
  TBackgroundJob FJob;
  bool FRunning = false;
};
