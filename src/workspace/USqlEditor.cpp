#include "workspace/USqlEditor.h"

#include <QFont>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

QsciScintilla* NewSqlEditor(QWidget* parent, const char* objectName) {
  auto* editor = new QsciScintilla(parent);
  editor->setObjectName(QString::fromLatin1(objectName));
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // In points: the editor sizes its text by point size (a pixel-sized font
  // comes out minute), and points already follow the screen's resolution.
  font.setPointSize(10);
  auto* lexer = new QsciLexerSQL(editor);
  lexer->setDefaultFont(font);
  lexer->setFont(font, -1);
  editor->setLexer(lexer);
  editor->setFont(font);
  editor->setUtf8(true);
  return editor;
}
