/*
 * Asks whether a changed session should be saved, lets the user pick its file, and can pass the
 * saved file on to the batch file dialog. TSessionSaveDlg completes and checks the name in
 * CheckFileName before either accepting button closes it, and Execute reports the Accepted flag
 * those buttons set. TSessionSaver copies the session's file name, filter and extension into the
 * dialog, saves to the chosen name and keeps the dialog's MakeBatch flag. TSessionManager runs one
 * saver per call and opens the batch dialog once the session's file exists, if that was asked for.
 */
#include "workspace/USessionManager.h"

#include "session/UTaskSession.h"
#include "workspace/UBatchFileCreator.h"
#include "workspace/UScreenScale.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

TSessionSaveDlg::TSessionSaveDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SessionSaveDlg"));
  setWindowTitle(QStringLiteral("Save Session"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  lblSessionDesc = new QLabel(this);
  lblSessionDesc->setObjectName(QStringLiteral("lblSessionDesc"));
  lblSessionDesc->setWordWrap(true);
  // Keeps room for four wrapped lines, so a long session name does not push the rows below it
  // around.
  lblSessionDesc->setMinimumHeight(lblSessionDesc->fontMetrics().lineSpacing() * 4);
  lblSessionDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblSessionFile = new QLabel(QStringLiteral("Session File"), this);
  edtSessionFile = new QLineEdit(this);
  edtSessionFile->setObjectName(QStringLiteral("edtSessionFile"));
  auto* browse = new QToolButton(this);
  browse->setObjectName(QStringLiteral("edtSessionFileBrowse"));
  browse->setText(QStringLiteral("..."));
  btnSave = new QPushButton(QStringLiteral("OK"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setDefault(true);
  btnBatch = new QPushButton(QStringLiteral("Save && Make Batch File"), this);
  btnBatch->setObjectName(QStringLiteral("btnBatch"));
  btnCancel = new QPushButton(QApplication::translate("QPlatformTheme", "Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edtSessionFile, 1);
  fileRow->addWidget(browse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnSave);
  buttons->addWidget(btnBatch);
  buttons->addWidget(btnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(lblSessionDesc);
  main->addWidget(lblSessionFile);
  main->addLayout(fileRow);
  main->addLayout(buttons);
  // 480 pixels at 96 dpi, scaled to the screen.
  setFixedWidth(ScreenPixels(this, 480));

  connect(btnSave, &QPushButton::clicked, this, [this] {
    if (!CheckFileName()) return;
    // Execute returns this flag, not exec's result, so only a name that passed CheckFileName
    // counts as accepted.
    Accepted = true;
    accept();
  });
  connect(btnBatch, &QPushButton::clicked, this, [this] {
    if (!CheckFileName()) return;
    // Only this handler sets MakeBatch, and only after the name passed, so it stays false for a
    // plain OK or a cancel.
    MakeBatch = true;
    Accepted = true;
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Accepted = false;
    reject();
  });
  connect(browse, &QToolButton::clicked, this, [this] {
    // Filter and DefaultExt are read when the button is pressed, so values assigned after
    // construction, as ShowSaveDialog does, still take effect.
    QFileDialog dialog(this, windowTitle(), QString(), Filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(DefaultExt);
    if (!edtSessionFile->text().isEmpty()) dialog.selectFile(edtSessionFile->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      edtSessionFile->setText(dialog.selectedFiles().constFirst());
  });
}

// Escape or the close button reject without touching Accepted, which then keeps its initial false.
bool TSessionSaveDlg::Execute() {
  exec();
  return Accepted;
}

QString TSessionSaveDlg::SessionFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Corvalen");
}

// Example: "my notes" has no slash, so it becomes "my_notes" in the session folder, and having no
// suffix it gets "." and DefaultExt added.
bool TSessionSaveDlg::CheckFileName() {
  QString name = edtSessionFile->text().trimmed();
  auto fail = [this](const QString& message) {
    QMessageBox::information(this, windowTitle(), message);
    edtSessionFile->setFocus(Qt::OtherFocusReason);
    return false;
  };
  if (name.isEmpty()) return fail(QStringLiteral("Please choose/enter Sessoin file."));
  // Only a name containing '/' is treated as a path; any other name is placed under the session
  // folder.
  if (!name.contains(QLatin1Char('/'))) {
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    QDir().mkpath(SessionFolder());  // a new account may not have its documents folder yet
    name = SessionFolder() + QLatin1Char('/') + name;
  }
  // A trailing dot counts as a deliberate empty extension: "notes." is kept, while "notes" gets
  // "." plus DefaultExt.
  if (QFileInfo(name).suffix().isEmpty() && !QFileInfo(name).fileName().endsWith(QLatin1Char('.')))
    name += QLatin1Char('.') + DefaultExt;
  // The completed name is written back, and the caller reads the chosen file from this field.
  edtSessionFile->setText(name);
  // An existing file is accepted as it stands, without a write test.
  if (QFile::exists(name)) return true;
  QFile probe(name);
  // Opening for writing and writing the two bytes CR LF shows that the file can be created; a
  // failed open or a short write keeps the dialog open with the device's error text.
  if (!probe.open(QIODevice::WriteOnly) || probe.write("\r\n") != 2) {
    return fail(QStringLiteral("Can not create Session file \"") + name + QStringLiteral("\": ") + probe.errorString() +
                QStringLiteral(", please select another file."));
  }
  // A task file may come to hold a logon: the owner's file alone from the start.
  probe.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

// Only Yes returns true; No or closing the box gives false.
bool TSessionSaver::ConfirmSave() {
  return QMessageBox::question(FParent, QStringLiteral("Corvalen"),
                               QStringLiteral("Save changed session now?\r\n") + Session.GetName(),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Thanks to the short-circuit order, the question is asked only for a session that is not blank
// and has changed.
bool TSessionSaver::NeedSave() { return !Session.IsBlank() && Session.IsChanged() && ConfirmSave(); }

void TSessionSaver::ShowSaveDialog() {
  TSessionSaveDlg dialog(FParent);
  dialog.edtSessionFile->setText(Session.FileName);
  // Only the part before the first '|' is passed on, so "A|B" gives "A".
  dialog.Filter = Session.FileFilter.section(QLatin1Char('|'), 0, 0);
  dialog.DefaultExt = Session.FileExt;
  // Line breaks in the session name become two spaces, so the label wraps the text itself.
  dialog.lblSessionDesc->setText(QStringLiteral("Save Session (") +
                                 Session.GetName().replace(QStringLiteral("\r\n"), QStringLiteral("  ")) +
                                 QStringLiteral(")"));
  // Nothing is saved after a cancel, but MakeBatch is copied either way, and it is false then.
  if (dialog.Execute()) Session.SaveToFile(dialog.edtSessionFile->text());
  MakeBatch = dialog.MakeBatch;
}

bool TSessionManager::NeedSave(TTaskSession& session, QWidget* parent) {
  return TSessionSaver(session, parent).NeedSave();
}

bool TSessionManager::SaveSession(TTaskSession& session, QWidget* parent) {
  bool makeBatch = false;
  {
    TSessionSaver saver(session, parent);
    saver.ShowSaveDialog();
    makeBatch = saver.MakeBatch;
  }
  // Either just saved or already present: a cancelled dialog over an existing file still returns
  // true, yet with makeBatch false nothing more opens.
  const bool exists = !session.FileName.isEmpty() && QFile::exists(session.FileName);
  // The batch dialog needs all three: an existing file, the batch button, and a creator given to
  // the constructor.
  if (exists && makeBatch && BatchFileCreator) BatchFileCreator->ShowDialogFor(session.FileName, parent);
  return exists;
}
