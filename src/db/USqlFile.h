#pragma once

#include "base/UTextRule.h"

#include <QByteArray>
#include <QString>

// An SQL file as the query windows open and save it. The bytes are read by
// the text rule and written back in the form they were read in, so an
// unchanged file is saved byte for byte; a new text is UTF-8, and so is a
// text the file's form cannot hold (never '?').
class TSqlFile {
public:
  // The file's text and form from its bytes.
  void SetBytes(const QByteArray& bytes);
  // The text as the file's bytes.
  QByteArray Bytes(const QString& text) const;
  // Throws Exception naming the file and the reason.
  void Load(const QString& fileName);
  // All or nothing: an existing file is replaced only by a complete one.
  void Save(const QString& fileName, const QString& text) const;

  QString Text() const { return FText; }
  TTextForm Form() const { return FForm; }

private:
  QString FText;
  TTextForm FForm = TTextForm::Utf8;
};
