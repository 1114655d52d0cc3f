/*
 * Base behaviour shared by field viewers. It holds a guarded pointer to the data link given to
 * LoadField. It loads and saves the field's whole value as bytes to files picked through dialogs,
 * and converts the viewer's pipe-separated filter to Qt's form. StoreText writes text and asks
 * before switching a value the stored form cannot hold to UTF-8. File reads and writes raise
 * EInOutError on failure, and loading into a field that refuses editing raises Exception. By
 * default ClearView and ChooseFont do nothing and CommitEdit reports success.
 */
#include "viewers/UDBViewForm.h"

#include "base/UException.h"
#include "db/UFieldDataLink.h"
#include "viewers/UFileChooser.h"

#include <QFile>
#include <QToolBar>
#include <QToolButton>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

TDBViewForm::TDBViewForm(QWidget* parent) : QWidget(parent) {}

TDBViewForm::~TDBViewForm() = default;

// After QtFileFilter this becomes the single entry "All (*.*)".
QString TDBViewForm::GetFileFilter() const { return QStringLiteral("All (*.*)|*.*"); }

// FDataLink is a QPointer, so it reads as null once the link object is destroyed. Every method
// below that needs the link then does nothing.
void TDBViewForm::LoadField(TFieldDataLink* link) { FDataLink = link; }

void TDBViewForm::ClearView() {}

bool TDBViewForm::CommitEdit() { return true; }

// Without a link this returns false and writes nothing. When every character fits, the text is
// written in the field's current form and SetText's result is returned.
bool TDBViewForm::StoreText(const QString& text) {
  if (!FDataLink) return false;
  const QString unfit = FDataLink->UnfitCharacters(text);
  if (unfit.isEmpty()) return FDataLink->SetText(text);
  QStringList named;
  // Splitting by UCS-4 code point keeps a surrogate pair as one named character. For example, the
  // unfit "é€" is listed as "é €".
  for (const char32_t c : unfit.toUcs4()) named << QString::fromUcs4(&c, 1);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Save Text"),
                  QStringLiteral("The value of %1 is stored as %2, which cannot hold these characters: %3\n\n"
                                 "Store the value as UTF-8, or go back to the text?")
                      .arg(FDataLink->FieldName(), TextFormName(FDataLink->TextForm()), named.join(QLatin1Char(' '))),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("UnfitCharactersBox"));
  QPushButton* utf8 = box.addButton(QStringLiteral("Store as &UTF-8"), QMessageBox::AcceptRole);
  QPushButton* back = box.addButton(QStringLiteral("&Go Back"), QMessageBox::RejectRole);
  utf8->setObjectName(QStringLiteral("btnStoreUtf8"));
  back->setObjectName(QStringLiteral("btnGoBack"));
  // Enter, Escape and closing the box all choose Go Back, so only an explicit click switches the
  // value to UTF-8.
  box.setDefaultButton(back);
  box.setEscapeButton(back);
  box.exec();
  if (box.clickedButton() != utf8) return false;
  return FDataLink->SetText(text, TTextForm::Utf8);
}

void TDBViewForm::ChooseFont() {}

// An empty name means the dialog was cancelled, and nothing is saved.
void TDBViewForm::SaveFieldToFile() {
  const QString fileName = ChooseSaveFile();
  if (!fileName.isEmpty()) SaveFieldToFile(fileName);
}

void TDBViewForm::LoadFieldFromFile() {
  const QString fileName = ChooseOpenFile();
  if (!fileName.isEmpty()) LoadFieldFromFile(fileName);
}

// If the write throws, ShowSaved is skipped, so the message appears only after a successful save.
void TDBViewForm::SaveFieldToFile(const QString& fileName) {
  if (!FDataLink) return;
  WriteWholeFile(fileName, FDataLink->Bytes());
  ShowSaved(fileName);
}

// The file is read before Edit is called, so a file that cannot be read leaves the field unedited.
void TDBViewForm::LoadFieldFromFile(const QString& fileName) {
  if (!FDataLink) return;
  const QByteArray bytes = ReadWholeFile(fileName);
  if (!FDataLink->Edit())
    throw Exception(QStringLiteral("Cannot modify a read-only field: %1").arg(FDataLink->FieldName()));
  FDataLink->SetBytes(bytes);
}

// Walks description/pattern pairs and ignores a trailing unpaired part. Semicolons in the patterns
// become spaces, and any parenthesised text in the description is replaced by the patterns.
// Example: "Text file (*.txt)|*.txt|All (*.*)|*.*" gives "Text file (*.txt);;All (*.*)". An empty
// filter gives an empty string.
QString TDBViewForm::QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses: give it the pattern list
    // even when the description shows it differently.
    const qsizetype open = description.indexOf(QLatin1Char('('));
    if (open >= 0) description = description.left(open).trimmed();
    out << QStringLiteral("%1 (%2)").arg(description, patterns);
  }
  return out.join(QStringLiteral(";;"));
}

QString TDBViewForm::ChooseSaveFile() {
  return ChooseFile(this, TFileChoice::Save, QStringLiteral("Save"), QtFileFilter(GetFileFilter()), QString(),
                    QStringLiteral("SaveDialog"));
}

QString TDBViewForm::ChooseOpenFile() {
  return ChooseFile(this, TFileChoice::Open, QStringLiteral("Open"), QtFileFilter(GetFileFilter()), QString(),
                    QStringLiteral("OpenDialog"));
}

void TDBViewForm::ShowSaved(const QString& fileName) {
  QMessageBox::information(this, QStringLiteral("Information"), QStringLiteral("File %1 saved.").arg(fileName));
}

// A read error after a successful open also throws, so a partly read file never reaches the field.
QByteArray TDBViewForm::ReadWholeFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));
  // An empty file yields an empty but non-null array rather than a null one.
  if (bytes.isNull()) bytes = QByteArray("");
  return bytes;
}

void TDBViewForm::WriteWholeFile(const QString& fileName, const QByteArray& bytes) {
  // Written beside and renamed: a failed save leaves an existing file whole.
  QSaveFile file(fileName);
  // A short write counts as a failure. Without commit, QSaveFile discards its temporary file when
  // it goes out of scope.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()));
}

// The hint serves as both tooltip and status tip. The connection keeps its own copy of run, and
// this viewer is the context object, so the connection goes away with the viewer.
QToolButton* TDBViewForm::AddToolButton(QToolBar* toolbar, const char* name, const QString& hint,
                                        QStyle::StandardPixmap icon, const std::function<void()>& run) {
  auto* button = new QToolButton(toolbar);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(style()->standardIcon(icon));
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setAutoRaise(true);
  connect(button, &QToolButton::clicked, this, run);
  toolbar->addWidget(button);
  return button;
}
