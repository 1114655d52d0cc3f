#include "db/UMsSqlDBHelper.h"

#include "base/UException.h"

#include <QRegularExpression>

namespace {
// True when text is one or more bracketed identifiers joined by dots, each with
// its inner "]" doubled: "[My Table]", "[dbo].[T]", "[a]]b]". Such names were
// quoted by the user or by us already and go out unchanged.
bool IsBracketQuoted(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (true) {
    if (i >= n || text[i] != QLatin1Char('[')) return false;
    ++i;
    bool closed = false;
    while (i < n) {
      if (text[i] == QLatin1Char(']')) {
        if (i + 1 < n && text[i + 1] == QLatin1Char(']')) {
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      ++i;
    }
    if (!closed) return false;
    if (i == n) return true;
    if (text[i] != QLatin1Char('.')) return false;
    ++i;
  }
}
}  // namespace

// A name that is not already bracket-quoted is quoted with its "]" doubled, so
// a table or column name taken from a task file or the catalog can never end
// the identifier early and change the statement around it.
QString TMsSqlDBHelper::QuoteName(const QString& name) const {
  if (IsBracketQuoted(name)) return name;
  QString inner = name;
  inner.replace(QLatin1Char(']'), QStringLiteral("]]"));
  return QLatin1Char('[') + inner + QLatin1Char(']');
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
  // The keyword in any letter case; a text without one is no query to cut,
  // and dropping it for a bare "select top N" would lose the statement.
  static const QRegularExpression keyword(QStringLiteral("\\bselect\\b"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = keyword.match(sql);
  if (!m.hasMatch()) return sql;
  return QStringLiteral("select top ") + QString::number(rowCount) + sql.mid(m.capturedEnd());
}

QString TMsSqlDBHelper::GetLobPieceSql(const QString& schema, const QString& table, const QString& lobColumn,
                                       const QString& typeName, const QStringList& keyColumns) const {
  if (keyColumns.isEmpty()) return {};
  QString value = QuoteName(TrimName(lobColumn));
  // xml has no substring(); its text form is what the driver delivers.
  if (typeName.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
    value = QStringLiteral("cast(%1 as nvarchar(max))").arg(value);
  return QStringLiteral("select substring(%1, :pos, :len) from ").arg(value) + GetQualifiedName(schema, table) +
         GetKeyWhere(keyColumns);
}

QString TMsSqlDBHelper::GetReadLimitSql(qint64 maxBytes) const {
  return QStringLiteral("set textsize ") + QString::number(maxBytes > 0 ? maxBytes : 2147483647);
}

QString TMsSqlDBHelper::GetLobAppendSql(const QString& schema, const QString& table, const QString& lobColumn,
                                        const QString& typeName, const QStringList& keyColumns) const {
  const QString type = typeName.toLower();
  if (keyColumns.isEmpty() ||
      !(type == QLatin1String("varbinary") || type == QLatin1String("varchar") || type == QLatin1String("nvarchar")))
    return {};
  return QStringLiteral("update ") + GetQualifiedName(schema, table) + QStringLiteral(" set ") +
         QuoteName(TrimName(lobColumn)) + QStringLiteral(".write(:piece, null, null)") + GetKeyWhere(keyColumns);
}
