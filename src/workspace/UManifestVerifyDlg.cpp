/*
 * Builds the manifest-check dialog and runs TManifestVerifier on a TBackgroundJob so the window
 * stays responsive during the check. Start reads the boxes and, for a row check, copies the
 * program's connection settings into a session that only the worker uses. The worker reports every
 * line through LineFound, and a queued connection appends it to the output on the dialog's thread.
 * When the job ends, Finished is queued to RunEnded, which drops that session and re-enables
 * Verify. FRunning is shared by all of these: while it is set, closeEvent refuses to close and the
 * destructor stops the check and waits for it.
 */
#include "workspace/UManifestVerifyDlg.h"

#include "base/UException.h"
#include "db/UDAConnection.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "transfer/UExportManifest.h"
#include "transfer/UManifestVerifier.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

TManifestVerifyDlg::TManifestVerifyDlg(TDAConnection* connection, QWidget* parent)
    : QDialog(parent), FConnection(connection) {
  setWindowTitle(QStringLiteral("Verify Manifest"));
  setObjectName(QStringLiteral("ManifestVerifyDlg"));
  edtManifest = new QLineEdit(this);
  edtManifest->setObjectName(QStringLiteral("edtManifest"));
  btnBrowse = new QToolButton(this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setText(QStringLiteral("..."));
  cbRows = new QCheckBox(QStringLiteral("Check the rows against the database"), this);
  cbRows->setObjectName(QStringLiteral("cbRows"));
  // The row check needs a live connection. With none, or a closed one, the checkbox and both row
  // boxes start disabled and unchecked, which leaves a files-only check.
  const bool connected = FConnection && FConnection->Connected();
  cbRows->setEnabled(connected);
  cbRows->setChecked(connected);
  edtTable = new QLineEdit(this);
  edtTable->setObjectName(QStringLiteral("edtTable"));
  edtTable->setPlaceholderText(QStringLiteral("the manifest's own table; or schema.table of a target"));
  edtTable->setEnabled(connected);
  edtKeyMap = new QLineEdit(this);
  edtKeyMap->setObjectName(QStringLiteral("edtKeyMap"));
  edtKeyMap->setPlaceholderText(QStringLiteral("id:doc_id,data:content where the target names columns otherwise"));
  edtKeyMap->setEnabled(connected);
  // The table and key map boxes follow the checkbox. A checkbox that started disabled cannot be
  // toggled, so those boxes then stay off.
  connect(cbRows, &QCheckBox::toggled, this, [this](bool on) {
    edtTable->setEnabled(on);
    edtKeyMap->setEnabled(on);
  });
  btnVerify = new QPushButton(QStringLiteral("Verify"), this);
  btnVerify->setObjectName(QStringLiteral("btnVerify"));
  btnStop = new QPushButton(QStringLiteral("Stop"), this);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  btnStop->setEnabled(false);
  auto* btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  memOutput = new QPlainTextEdit(this);
  memOutput->setObjectName(QStringLiteral("memOutput"));
  memOutput->setReadOnly(true);

  auto* grid = new QGridLayout(this);
  auto* label = new QLabel(QStringLiteral("Manifest:"), this);
  label->setBuddy(edtManifest);
  grid->addWidget(label, 0, 0);
  grid->addWidget(edtManifest, 0, 1);
  grid->addWidget(btnBrowse, 0, 2);
  grid->addWidget(cbRows, 1, 0, 1, 3);
  auto* tableLabel = new QLabel(QStringLiteral("In table:"), this);
  tableLabel->setBuddy(edtTable);
  grid->addWidget(tableLabel, 2, 0);
  grid->addWidget(edtTable, 2, 1, 1, 2);
  auto* mapLabel = new QLabel(QStringLiteral("Key map:"), this);
  mapLabel->setBuddy(edtKeyMap);
  grid->addWidget(mapLabel, 3, 0);
  grid->addWidget(edtKeyMap, 3, 1, 1, 2);
  grid->addWidget(memOutput, 4, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnVerify);
  buttons->addWidget(btnStop);
  buttons->addWidget(btnClose);
  grid->addLayout(buttons, 5, 0, 1, 3);
  resize(620, 420);

  connect(btnBrowse, &QToolButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Manifest"), edtManifest->text(),
                                                      QStringLiteral("Manifest (*.csv);;All files (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!file.isEmpty()) edtManifest->setText(file);
  });
  connect(btnVerify, &QPushButton::clicked, this, &TManifestVerifyDlg::Start);
  connect(btnStop, &QPushButton::clicked, this, [this] {
    if (FVerifier) FVerifier->Stop();
  });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  // Both signals are emitted on the worker thread. The queued connections make appendPlainText and
  // RunEnded run on the dialog's thread, where the widgets may be touched.
  connect(this, &TManifestVerifyDlg::LineFound, memOutput, &QPlainTextEdit::appendPlainText, Qt::QueuedConnection);
  connect(this, &TManifestVerifyDlg::Finished, this, &TManifestVerifyDlg::RunEnded, Qt::QueuedConnection);
}

// Stop asks the verifier to end before its next row. WaitForEnd then blocks until the worker has
// returned, so the job never reaches members that are being destroyed.
TManifestVerifyDlg::~TManifestVerifyDlg() {
  if (FVerifier) FVerifier->Stop();
  WaitForEnd();
}

bool TManifestVerifyDlg::IsRunning() const { return FRunning; }

// RunEnded is called directly because the queued Finished may not have been delivered yet. When it
// does arrive, RunEnded finds FRunning false and returns.
void TManifestVerifyDlg::WaitForEnd() {
  if (!FRunning) return;
  FJob.WaitIdle();
  RunEnded();
}

void TManifestVerifyDlg::closeEvent(QCloseEvent* event) {
  // The check holds the dialog's objects: it ends first.
  if (IsRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TManifestVerifyDlg::Start() {
  if (IsRunning()) return;
  memOutput->clear();
  // The raw trimmed text is tested as well, because the absolute path of an empty box is not
  // empty. Any path that is not an existing regular file, such as a folder or a missing name, gets
  // the hint and puts the focus back in the box.
  const QString path = QFileInfo(edtManifest->text().trimmed()).absoluteFilePath();
  if (edtManifest->text().trimmed().isEmpty() || !QFileInfo(path).isFile()) {
    memOutput->appendPlainText(QStringLiteral("Choose the manifest (%1) of an export").arg(ManifestFileName));
    edtManifest->setFocus();
    return;
  }
  // The connection is tested again here because the program may have logged off since the dialog
  // was built.
  const bool rows = cbRows->isChecked() && FConnection && FConnection->Connected();
  if (rows) {
    // One session runs one statement at a time: the check has its own.
    FOwnConnection = std::make_unique<TDAConnection>();
    // Only the settings are copied at this point; the new session is opened by the worker.
    FOwnConnection->AssignSettings(*FConnection);
  } else {
    // A files-only run keeps no session from an earlier run.
    FOwnConnection.reset();
  }
  // Replacing FVerifier frees the previous run's verifier. The IsRunning test at the top of Start
  // keeps this from happening while a worker still uses it.
  FVerifier = std::make_unique<TManifestVerifier>(path);
  // With an empty table box the verifier's target fields are left as they are, which means the
  // manifest's own table. Otherwise SplitTableName fills TargetSchema and TargetTable from the
  // text.
  if (rows && !edtTable->text().trimmed().isEmpty())
    TManifestVerifier::SplitTableName(edtTable->text().trimmed(), FVerifier->TargetSchema, FVerifier->TargetTable);
  if (rows) FVerifier->KeyMap = edtKeyMap->text().trimmed();
  btnVerify->setEnabled(false);
  btnStop->setEnabled(true);
  // The job captures raw pointers, not the owners. FVerifier is replaced only by a later Start,
  // and FOwnConnection is reset only in RunEnded; both happen after this job has ended.
  TManifestVerifier* verifier = FVerifier.get();
  TDAConnection* connection = FOwnConnection.get();
  // FRunning is set before the job starts, so from this point a second Verify or a close is
  // refused.
  FRunning = true;
  FJob.Start(
      [this, verifier, connection](const TJobContext&) {
        try {
          // The dictionary lives only inside the try block. That is why the verifier's connection
          // and dictionary pointers are cleared after the block, whether the run finished or
          // threw.
          std::unique_ptr<TDBDictionary> dictionary;
          if (connection) {
            connection->Open();
            dictionary = TDBObjectFactory::CreateDictionary(connection);
            verifier->SetConnection(connection, dictionary.get());
          }
          verifier->OnDifference = [this, verifier](const TManifestDifference& d) {
            // Each difference becomes output text, with CRLF line ends turned into single newlines
            // before it is appended.
            emit LineFound(d.Text(verifier->KeyColumns()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
          };
          verifier->OnNote = [this](const QString& text) { emit LineFound(text); };
          verifier->Run();
          // The rows the check could not reach, if any, come just before the summary, which is the
          // last line of a run that did not throw.
          if (!verifier->RowsNotChecked().isEmpty()) emit LineFound(verifier->RowsNotChecked());
          emit LineFound(verifier->Summary());
        } catch (const std::exception& e) {
          emit LineFound(ErrorMessage(e));
        }
        verifier->SetConnection(nullptr, nullptr);
      },
      [this](const TJobOutcome&) { emit Finished(); });
}

// Both WaitForEnd and the queued Finished call this, so the FRunning guard lets only the first
// call do the reset.
void TManifestVerifyDlg::RunEnded() {
  if (!FRunning) return;
  FRunning = false;
  // The worker's session is released on the dialog's thread, after the worker is done with it.
  FOwnConnection.reset();
  btnVerify->setEnabled(true);
  btnStop->setEnabled(false);
}
