/*
 * Matches parameter names and pulls values out of "name=value" entries, comparing names
 * case-insensitively and splitting each entry at its first "=".
 */
#include "base/UCmdLineParameter.h"

bool TCmdLineParameter::Matches(const QString& name) const {
  if (name.compare(Name, Qt::CaseInsensitive) == 0) return true;
  for (const QString& alias : Aliases)
    if (name.compare(alias, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString CmdLineParamName(const QString& param) {
  const qsizetype eq = param.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : param.left(eq);
}

QString CmdLineValue(const QStringList& params, const QString& name) {
  for (const QString& param : params) {
    const qsizetype eq = param.indexOf(QLatin1Char('='));
    // Only the first "=" splits, so "pwd=a=b" gives "a=b"; entries without "=" are skipped and the
    // first matching entry wins.
    if (eq >= 0 && param.left(eq).compare(name, Qt::CaseInsensitive) == 0) return TrimControl(param.mid(eq + 1));
  }
  return {};
}

QString CmdLineValue(const QStringList& params, const TCmdLineParameter& parameter) {
  QString value = CmdLineValue(params, parameter.Name);
  // A value that is blank after trimming falls through to the aliases, tried in their listed
  // order.
  for (qsizetype i = 0; value.isEmpty() && i < parameter.Aliases.size(); ++i)
    value = CmdLineValue(params, parameter.Aliases[i]);
  return value;
}
