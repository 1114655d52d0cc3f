#include "transfer/ULobTransferHelper.h"

#include "db/UDAQuery.h"
#include "base/UException.h"

#include <QRegularExpression>

qint64 TLobTransferHelper::CountRows(TDAConnection* connection, const QString& statement) {
  try {
    TDAQuery query(connection);
    query.SetParamCheck(false);
    query.SetSQL(QStringLiteral("select count(1) from (") + statement + QStringLiteral(") a"));
    query.Open();
    const qint64 count = query.Eof() ? 0 : query.AsString(0).trimmed().toLongLong();
    query.Close();
    return count;
  } catch (const Exception&) {
    return -1;
  }
}

QString TLobTransferHelper::TrimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

QString TLobTransferHelper::WithoutTrailingSemicolon(const QString& statement) {
  if (statement.endsWith(QLatin1Char(';'))) return statement.left(statement.size() - 1);
  return statement;
}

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

qint64 TLobTransferHelper::CountAndOpen(TDAQuery& query, const QString& statement) {
  const qint64 total = CountRows(query.Connection(), statement);
  query.SetQueryRecordCount(false);
  query.SetParamCheck(false);
  query.SetSQL(statement);
  query.Open();
  return total;
}
