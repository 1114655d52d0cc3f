/*
 * Gives the dialect defaults: names stay unquoted, parameters are written as ":name", the
 * row-limit and LOB piece and append texts are empty, and SQL texts for reading one LOB value by
 * key are built. The builders go through the virtual QuoteName, so a subclass's quoting reaches
 * every qualified name and key condition.
 */
#include "db/UDBHelper.h"

#include "base/UException.h"
#include "base/UTextRule.h"

QString TDBHelper::TrimName(const QString& text) { return TrimControl(text); }

QString TDBHelper::QuoteName(const QString& name) const { return name; }

QString TDBHelper::EscapeQuotes(const QString& text) const {
  QString result = text;
  // Each single quote is doubled: O'Brien becomes O''Brien.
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
  // A helper that reports needing a conversion function must override this method; otherwise the
  // call throws and names its class.
  if (NeedsStringToDateFunction())
    throw Exception(QStringLiteral("Class: ") + ClassName() +
                    QStringLiteral(" Should implement GetStringToDateFunction"));
  return {};
}

QString TDBHelper::GetTopSql(const QString& sql, int) const { return sql; }

QString TDBHelper::GetQualifiedName(const QString& schema, const QString& name) const {
  const QString quoted = QuoteName(TrimName(name));
  const QString s = TrimName(schema);
  // A schema that is blank after TrimName leaves the name unqualified; ("dbo","T") gives "dbo.T"
  // with the base quoting.
  if (s.isEmpty()) return quoted;
  return QuoteName(s) + QLatin1Char('.') + quoted;
}

QString TDBHelper::GetKeyWhere(const QStringList& keyColumns) const {
  QStringList terms;
  for (qsizetype i = 0; i < keyColumns.size(); ++i)
    terms << QuoteName(TrimName(keyColumns[i])) + QStringLiteral(" = :k") + QString::number(i);
  return terms.isEmpty() ? QString() : QStringLiteral(" where ") + terms.join(QStringLiteral(" and "));
}

QString TDBHelper::GetLobPieceSql(const QString&, const QString&, const QString&, const QString&,
                                  const QStringList&) const {
  return {};
}

QString TDBHelper::GetReadLimitSql(qint64) const { return {}; }

QString TDBHelper::GetLobValueSql(const QString& schema, const QString& table, const QString& lobColumn,
                                  const QStringList& keyColumns) const {
  // Without key columns the text is empty rather than a select over every row.
  if (keyColumns.isEmpty()) return {};
  return QStringLiteral("select ") + QuoteName(TrimName(lobColumn)) + QStringLiteral(" from ") +
         GetQualifiedName(schema, table) + GetKeyWhere(keyColumns);
}

QString TDBHelper::GetLobIsNullSql(const QString& schema, const QString& table, const QString& lobColumn,
                                   const QStringList& keyColumns) const {
  if (keyColumns.isEmpty()) return {};
  // The query gives 1 for a NULL value and 0 otherwise, for the row that matches the key.
  return QStringLiteral("select case when ") + QuoteName(TrimName(lobColumn)) +
         QStringLiteral(" is null then 1 else 0 end from ") + GetQualifiedName(schema, table) + GetKeyWhere(keyColumns);
}

QString TDBHelper::GetLobAppendSql(const QString&, const QString&, const QString&, const QString&,
                                   const QStringList&) const {
  return {};
}
