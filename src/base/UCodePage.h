#pragma once

#include <QByteArray>
#include <QString>

// The "8-bit code page" of the program is Windows-1252: files written on
// Windows (task files, INI files) arrive in it. Which bytes are read in it is
// the text rule's decision (UTextRule); the hex view's character column
// shows every byte through it.

// Each byte becomes one character (the five undefined bytes map to the
// C1 control character of the same value, as Windows does).
QString Cp1252ToUnicode(const QByteArray& bytes);
// Characters without a Windows-1252 byte become '?'.
QByteArray UnicodeToCp1252(const QString& text);
bool IsValidUtf8(const QByteArray& bytes);
