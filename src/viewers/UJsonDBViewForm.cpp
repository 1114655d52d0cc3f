/*
 * Shows a field's text read-only in a Scintilla editor with JSON highlighting and a fixed 13-pixel
 * monospace font, filling the form edge to edge; LoadField replaces the text each time a field is
 * loaded.
 */
#include "viewers/UJsonDBViewForm.h"

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>

#include <QVBoxLayout>

TJsonDBViewForm::TJsonDBViewForm(QWidget* parent) : TDBViewForm(parent), FEditor(new QsciScintilla(this)) {
  FEditor->setObjectName(QStringLiteral("JsonEdit"));
  // Asked for with a monospace hint, so another fixed-pitch family stands in where Courier New is
  // missing.
  QFont font(QStringLiteral("Courier New"));
  font.setPixelSize(13);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  auto* lexer = new QsciLexerJSON(FEditor);
  lexer->setDefaultFont(font);
  lexer->setFont(font);
  FEditor->setLexer(lexer);
  FEditor->setFont(font);
  FEditor->setUtf8(true);
  FEditor->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FEditor);
}

TJsonDBViewForm::~TJsonDBViewForm() = default;

QString TJsonDBViewForm::Caption() const { return QStringLiteral("JSON"); }

QString TJsonDBViewForm::GetFileFilter() const {
  return QStringLiteral("Json file (*.js;*.json)|*.js;*.json|Text file (*.txt)|*.txt|All (*.*)|*.*");
}

void TJsonDBViewForm::LoadField(TFieldDataLink* link) {
  TDBViewForm::LoadField(link);
  if (!link) return;
  // A read-only editor refuses its own text too.
  FEditor->setReadOnly(false);
  FEditor->setText(link->AsText());
  FEditor->setReadOnly(true);
}
