#pragma once

#include <QString>

class TDAQuery;

// What the exporter, importer and merger share beyond the conversion
// engine: opening a counted statement and cleaning filters.
class TLobTransferHelper {
public:
  // Counts the rows of statement, then opens it on query forward only, one
  // row per fetch, with each LOB left with the driver until it is streamed.
  // The text is the user's or our own SQL and goes to the server as written
  // (no ":name" parameters). Counted first: the connection serves one result
  // at a time. Returns the count, or -1 when the server refuses to count the
  // statement (for example one with ORDER BY, which SQL Server does not
  // allow in a derived table); a lost connection is thrown.
  static qint64 CountAndOpen(TDAQuery& query, const QString& statement);

  // Leading and trailing blanks and control characters removed.
  static QString TrimBlanks(const QString& text);

  // The statement without one trailing ";".
  static QString WithoutTrailingSemicolon(const QString& statement);

  // A filter appended to "select ... from table": nothing when it is blank;
  // a blank and the filter as written when its trimmed, lower-case text
  // begins with "where", "order by" or, for the exporter, "limit";
  // otherwise " where " and the filter.
  static QString FilterClause(const QString& filter, bool limitIsClause);
};
