#pragma once

class QsciScintilla;
class QWidget;

// An SQL editor as every window of the program shows one: the SQL lexer,
// a monospace font, UTF-8 text.
QsciScintilla* NewSqlEditor(QWidget* parent, const char* objectName);
