#include "db/UDBHelper.h"

#include "base/UException.h"
#include "base/UTextRule.h"

QString TDBHelper::TrimName(const QString& text) { return TrimControl(text); }

QString TDBHelper::QuoteName(const QString& name) const { return name; }

QString TDBHelper::EscapeQuotes(const QString& text) const {
  QString result = text;
  result.replace(QLatin1Char('\''), QStringLiteral("''"));
  return result;
}

QString TDBHelper::GetParamExpression(const QString& paramName, const QString&) const {
  return QLatin1Char(':') + paramName;
}

QString TDBHelper::GetUpdateParamExpression(const QString& paramName, const QString&) const {
  return QLatin1Char(':') + paramName;
}

QString TDBHelper::GetStringToDateFunction() const {
  if (NeedsStringToDateFunction())
    throw Exception(QStringLiteral("Class: ") + ClassName() +
                    QStringLiteral(" Should implement GetStringToDateFunction"));
  return {};
}

QString TDBHelper::GetTopSql(const QString& sql, int) const { return sql; }

QString TDBHelper::GetQualifiedName(const QString& schema, const QString& name) const {
  const QString quoted = QuoteName(TrimName(name));
  const QString s = TrimName(schema);
  if (s.isEmpty()) return quoted;
  return QuoteName(s) + QLatin1Char('.') + quoted;
}
