#include "db/UMsSqlDBHelper.h"

#include "app/UException.h"

QString TMsSqlDBHelper::QuoteName(const QString& name) const {
  if (name.contains(QLatin1Char('['))) return name;
  return QLatin1Char('[') + name + QLatin1Char(']');
}

QString TMsSqlDBHelper::GetUpsertSql(const QString& schema, const QString& table, const QString& keyField,
                                     const QStringList& fieldNames, const QStringList& valueTexts) const {
  QString columns;
  QString values;
  QString assignments;
  for (qsizetype i = 0; i < fieldNames.size(); ++i) {
    const QString q = QuoteName(fieldNames[i]);
    const QString v = valueTexts.value(i);
    columns += q;
    values += v;
    assignments += q + QLatin1Char('=') + v;
    if (i + 1 < fieldNames.size()) {
      columns += QLatin1Char(',');
      values += QLatin1Char(',');
      assignments += QLatin1Char(',');
    }
  }
  qsizetype keyIndex = -1;
  for (qsizetype i = 0; i < fieldNames.size() && keyIndex < 0; ++i)
    if (fieldNames[i].compare(keyField, Qt::CaseInsensitive) == 0) keyIndex = i;
  if (keyIndex < 0 || keyIndex >= valueTexts.size())
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(keyIndex));
  const QString condition = QuoteName(keyField) + QLatin1Char('=') + valueTexts[keyIndex];
  const QString t = GetQualifiedName(schema, table);
  return QStringLiteral("if not exists (select 1 from ") + t + QStringLiteral(" where ") + condition +
         QStringLiteral(")\r\n\tinsert into ") + t + QStringLiteral(" (") + columns + QStringLiteral(") values (") +
         values + QStringLiteral(")\r\nelse\r\n\tupdate ") + t + QStringLiteral(" set ") + assignments +
         QStringLiteral(" where ") + condition;
}

QString TMsSqlDBHelper::GetParamExpression(const QString& paramName, const QString& typeName) const {
  return QStringLiteral("convert(") + typeName + QStringLiteral(",:") + paramName + QLatin1Char(')');
}

QString TMsSqlDBHelper::GetUpdateParamExpression(const QString& paramName, const QString& typeName) const {
  return GetParamExpression(paramName, typeName);
}

QString TMsSqlDBHelper::GetTopSql(const QString& sql, int rowCount) const {
  const qsizetype at = sql.indexOf(QLatin1String("select"));
  const QString rest = at < 0 ? QString() : sql.mid(at + 6);
  return QStringLiteral("select top ") + QString::number(rowCount) + rest;
}
