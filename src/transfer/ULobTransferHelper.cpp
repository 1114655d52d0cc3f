/*
 * Helpers for building and opening the transfer statements. FilterClause decides whether a user's
 * filter needs " where " in front, and CountAndOpen counts a statement's rows before opening it on
 * the same query.
 */
#include "transfer/ULobTransferHelper.h"

#include "base/UTextRule.h"
#include "db/UDAQuery.h"

#include <QRegularExpression>

QString TLobTransferHelper::TrimBlanks(const QString& text) { return TrimControl(text); }

QString TLobTransferHelper::WithoutTrailingSemicolon(const QString& statement) {
  if (statement.endsWith(QLatin1Char(';'))) return statement.left(statement.size() - 1);
  return statement;
}

// The filter is tested trimmed and in lower case but appended as written: "id > 5" gives " where
// id > 5", and "Order By x" gives " Order By x".
QString TLobTransferHelper::FilterClause(const QString& filter, bool limitIsClause) {
  const QString w = TrimBlanks(filter).toLower();
  if (w.isEmpty()) return QString();
  // A filter that only sorts needs no "where": "where order by" is no
  // statement the server accepts.
  static const QRegularExpression orderBy(QStringLiteral("^order\\s+by\\b"));
  if (w.startsWith(QLatin1String("where")) || (limitIsClause && w.startsWith(QLatin1String("limit"))) ||
      orderBy.match(w).hasMatch())
    return QLatin1Char(' ') + filter;
  return QStringLiteral(" where ") + filter;
}

// The record count and parameter check are switched off before the SQL is set. A count the server
// refuses becomes -1.
qint64 TLobTransferHelper::CountAndOpen(TDAQuery& query, const QString& statement) {
  query.SetQueryRecordCount(false);
  query.SetParamCheck(false);
  query.SetSQL(statement);
  const qint64 total = query.CountRows().value_or(-1);
  query.Open();
  return total;
}
