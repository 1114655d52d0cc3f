/*
 * Converts booleans to and from the text kept in the settings store. Parsing tries a number first,
 * then the words true and false, and falls back to the default otherwise.
 */
#include "base/UBoolText.h"

bool TextToBool(const QString& text, bool defaultValue) {
  const QString t = text.trimmed();
  bool isNumber = false;
  // A number wins before the words: " -1 " gives true, "0.0" false, "yes" the default.
  const double number = t.toDouble(&isNumber);
  if (isNumber) return number != 0.0;
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return defaultValue;
}

QString BoolToText(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

QString BoolToTrueFalse(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
