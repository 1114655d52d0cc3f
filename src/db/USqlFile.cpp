/*
 * Reads an SQL file's bytes through the text rule's DecodeText and keeps the decoded text and its
 * form. Bytes encodes text back in that form, or in UTF-8 when UnfitCharacters reports any
 * character the form cannot hold. Load and Save throw Exception with the file name and Qt's error
 * string.
 */
#include "db/USqlFile.h"

#include "base/UException.h"

#include <QFile>
#include <QSaveFile>

void TSqlFile::SetBytes(const QByteArray& bytes) {
  TDecodedText decoded = DecodeText(bytes);
  FText = std::move(decoded.Text);
  FForm = decoded.Form;
}

QByteArray TSqlFile::Bytes(const QString& text) const {
  const TTextForm form = UnfitCharacters(text, FForm).isEmpty() ? FForm : TTextForm::Utf8;
  return EncodeText(text, form);
}

void TSqlFile::Load(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Can not open \"%1\": %2").arg(fileName, file.errorString()));
  SetBytes(file.readAll());
}

void TSqlFile::Save(const QString& fileName, const QString& text) const {
  QSaveFile file(fileName);
  const QByteArray bytes = Bytes(text);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw Exception(QStringLiteral("Can not write \"%1\": %2").arg(fileName, file.errorString()));
}
