#pragma once

#include <QString>

// Booleans kept as text in the settings store and INI files.

// Any number (zero false, otherwise true) or the words "True"/"False" in any
// case; anything else (empty included) gives defaultValue.
bool TextToBool(const QString& text, bool defaultValue = false);
// "-1" for true, "0" for false.
QString BoolToText(bool value);
// "True" or "False".
QString BoolToTrueFalse(bool value);
