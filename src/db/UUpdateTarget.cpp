#include "db/UUpdateTarget.h"

#include "db/UDBDictionary.h"
#include "db/UTableInfo.h"

namespace {

// A word or quoted name (Name true, unquoted text), a string literal, or
// one character of punctuation.
struct TToken {
  QString Text;
  bool Name = false;
  bool Quoted = false;  // [..] or ".."

  bool Is(const char* keyword) const {
    return Name && !Quoted && Text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
  }
  bool IsChar(char c) const { return !Name && Text.size() == 1 && Text[0] == QLatin1Char(c); }
};

bool IsWordChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#') ||
         c == QLatin1Char('$');
}

QList<TToken> Tokenize(const QString& sql) {
  QList<TToken> tokens;
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
      while (i < n && sql[i] != QLatin1Char('\n')) ++i;
    } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
      QString text;
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          if (i + 1 < n && sql[i + 1] == close) {
            text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += sql[i++];
      }
      tokens << TToken{text, true, true};
    } else if (c == QLatin1Char('\'')) {
      qsizetype j = i + 1;
      while (j < n) {
        if (sql[j] == QLatin1Char('\'')) {
          if (j + 1 < n && sql[j + 1] == QLatin1Char('\'')) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      tokens << TToken{sql.mid(i, j + 1 - i), false, false};
      i = j + 1;
    } else if (IsWordChar(c)) {
      qsizetype j = i;
      while (j < n && IsWordChar(sql[j])) ++j;
      // N'...' is a string literal, not a name followed by one.
      if (j - i == 1 && (c == QLatin1Char('N') || c == QLatin1Char('n')) && j < n && sql[j] == QLatin1Char('\'')) {
        ++i;
        continue;
      }
      tokens << TToken{sql.mid(i, j - i), true, false};
      i = j;
    } else {
      tokens << TToken{QString(c), false, false};
      ++i;
    }
  }
  return tokens;
}

// Words after which a name in the FROM clause is no alias.
bool IsClauseWord(const TToken& t) {
  for (const char* w :
       {"WHERE", "ORDER", "GROUP", "HAVING", "UNION", "EXCEPT", "INTERSECT", "OPTION",      "FOR",    "JOIN",
        "INNER", "LEFT",  "RIGHT", "FULL",   "CROSS", "OUTER",  "WITH",      "TABLESAMPLE", "OFFSET", "FETCH"})
    if (t.Is(w)) return true;
  return false;
}

// A dotted name [a.]b.c starting at i; returns the parts, i after it.
QStringList DottedName(const QList<TToken>& t, qsizetype& i) {
  QStringList parts;
  while (i < t.size() && t[i].Name) {
    parts << t[i].Text;
    ++i;
    if (i + 1 < t.size() && t[i].IsChar('.') && (t[i + 1].Name || t[i + 1].IsChar('*'))) {
      ++i;
      continue;
    }
    break;
  }
  return parts;
}

// The column a select item shows: a plain (qualified) column with or
// without alias; "*" for a star; "" for anything else.
QString ItemColumn(const QList<TToken>& item) {
  if (item.size() == 1 && item[0].IsChar('*')) return QStringLiteral("*");
  qsizetype i = 0;
  // alias = column
  if (item.size() >= 3 && item[0].Name && item[1].IsChar('=')) i = 2;
  const qsizetype start = i;
  QStringList parts = DottedName(item, i);
  if (parts.isEmpty()) return {};
  if (i < item.size() && item[i].IsChar('*') && i == item.size() - 1 && i > start) return QStringLiteral("*");
  if (!item[start].Quoted && (item[start].Text.startsWith(QLatin1Char('@')) || item[start].Is("NULL"))) return {};
  if (i == item.size()) return parts.last();
  if (start > 0) return {};
  if (item[i].Is("AS")) ++i;
  if (i == item.size() - 1 && (item[i].Name || item[i].Text.startsWith(QLatin1Char('\'')))) return parts.last();
  return {};
}

}  // namespace

TSelectSource ParseSelectSource(const QString& sql) {
  TSelectSource source;
  const QList<TToken> t = Tokenize(sql);
  auto fail = [&](const QString& reason) {
    source.Table.clear();
    source.Reason = reason;
    return source;
  };
  qsizetype i = 0;
  if (t.isEmpty() || !t[0].Is("SELECT")) return fail(QStringLiteral("the statement is not a select"));
  ++i;
  if (i < t.size() && t[i].Is("DISTINCT")) return fail(QStringLiteral("the statement reads distinct rows"));
  if (i < t.size() && t[i].Is("ALL")) ++i;
  if (i < t.size() && t[i].Is("TOP")) {
    ++i;
    if (i < t.size() && t[i].IsChar('(')) {
      int depth = 0;
      do {
        if (t[i].IsChar('(')) ++depth;
        if (t[i].IsChar(')')) --depth;
        ++i;
      } while (i < t.size() && depth > 0);
    } else {
      ++i;
    }
    if (i < t.size() && t[i].Is("PERCENT")) ++i;
    if (i + 1 < t.size() && t[i].Is("WITH") && t[i + 1].Is("TIES")) i += 2;
  }
  // The select list, item by item, up to FROM.
  QList<TToken> item;
  int depth = 0;
  bool from = false;
  for (; i < t.size(); ++i) {
    if (t[i].IsChar('(')) ++depth;
    if (t[i].IsChar(')')) --depth;
    if (depth == 0 && t[i].Is("FROM")) {
      from = true;
      ++i;
      break;
    }
    if (depth == 0 && t[i].Is("INTO")) return fail(QStringLiteral("the statement creates a table"));
    if (depth == 0 && t[i].IsChar(',')) {
      source.Items << ItemColumn(item);
      item.clear();
      continue;
    }
    item << t[i];
  }
  source.Items << ItemColumn(item);
  if (!from) return fail(QStringLiteral("the statement reads no table"));
  if (i < t.size() && t[i].IsChar('(')) return fail(QStringLiteral("the statement reads from a subquery"));
  const QStringList parts = DottedName(t, i);
  if (parts.isEmpty()) return fail(QStringLiteral("the statement reads no table"));
  if (parts.size() > 2) return fail(QStringLiteral("the table is named with its database or server"));
  if (i < t.size() && t[i].IsChar('(')) return fail(QStringLiteral("the statement reads from a function"));
  // Optional alias and table hints.
  if (i < t.size() && t[i].Is("AS")) ++i;
  if (i < t.size() && t[i].Name && !IsClauseWord(t[i])) ++i;
  if (i + 1 < t.size() && t[i].Is("WITH") && t[i + 1].IsChar('(')) {
    depth = 0;
    do {
      if (t[i].IsChar('(')) ++depth;
      if (t[i].IsChar(')')) --depth;
      ++i;
    } while (i < t.size() && (depth > 0 || t[i - 1].Is("WITH")));
  }
  if (i < t.size() && t[i].IsChar(',')) return fail(QStringLiteral("the statement reads more than one table"));
  depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i].IsChar('(')) ++depth;
    if (t[i].IsChar(')')) --depth;
    if (depth != 0) continue;
    for (const char* w : {"JOIN", "APPLY", "CROSS", "INNER", "OUTER"})
      if (t[i].Is(w)) return fail(QStringLiteral("the statement reads more than one table"));
    if (t[i].Is("GROUP") || t[i].Is("HAVING")) return fail(QStringLiteral("the statement groups rows"));
    for (const char* w : {"UNION", "EXCEPT", "INTERSECT"})
      if (t[i].Is(w)) return fail(QStringLiteral("the statement combines the rows of several selects"));
    if (t[i].IsChar(';') && i + 1 < t.size()) return fail(QStringLiteral("the text holds more than one statement"));
  }
  source.Schema = parts.size() == 2 ? parts[0] : QString();
  source.Table = parts.last();
  return source;
}

QString TUpdateTarget::DisplayName() const { return Schema.isEmpty() ? Table : Schema + QLatin1Char('.') + Table; }

void TUpdateTarget::MapColumns(const QStringList& resultColumns) {
  ColumnMap.clear();
  KeyColumns.clear();
  KeyResultColumns.clear();
  if (!Reason.isEmpty()) return;
  auto tableColumn = [&](const QString& name) -> QString {
    for (const QString& c : TableColumns)
      if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
    return {};
  };
  for (const QString& item : Items) {
    if (item == QLatin1String("*")) {
      ColumnMap << TableColumns;
    } else {
      ColumnMap << (item.isEmpty() ? QString() : tableColumn(item));
    }
  }
  if (ColumnMap.size() != resultColumns.size()) {
    ColumnMap = QStringList(resultColumns.size(), QString());
    Reason = QStringLiteral("the result's columns could not be matched to the columns of %1").arg(DisplayName());
    return;
  }
  // A column shown twice is written from neither copy: which one the user
  // meant is unknowable.
  QStringList shown;
  for (const QString& c : ColumnMap) shown << c.toLower();
  for (qsizetype c = 0; c < ColumnMap.size(); ++c)
    if (!ColumnMap[c].isEmpty() && shown.count(shown[c]) > 1) ColumnMap[c].clear();
  for (const QStringList& key : KeyCandidates) {
    QList<int> at;
    for (const QString& k : key) {
      const QString name = tableColumn(k);
      const int c = name.isEmpty() ? -1 : int(ColumnMap.indexOf(name));
      if (c < 0) break;
      at << c;
    }
    if (at.size() == key.size()) {
      for (const QString& k : key) KeyColumns << tableColumn(k);
      KeyResultColumns = at;
      return;
    }
  }
  const QStringList& first = KeyCandidates.constFirst();
  Reason = QStringLiteral("the result does not show the key (%1) of %2")
               .arg(first.join(QStringLiteral(", ")), DisplayName());
}

TUpdateTarget FindUpdateTarget(const QString& sql, TDBDictionary& dictionary) {
  TUpdateTarget target;
  const TSelectSource source = ParseSelectSource(sql);
  target.Items = source.Items;
  if (source.Table.isEmpty()) {
    target.Reason = source.Reason;
    return target;
  }
  target.Schema = source.Schema;
  target.Table = source.Table;
  const QString schema = source.Schema.isEmpty() ? dictionary.GetDefaultSchema() : source.Schema;
  TTableInfo info;
  dictionary.LoadColumns(schema, source.Table, info);
  if (info.FieldNames.isEmpty()) {
    target.Reason = QStringLiteral("the catalog has no table %1").arg(target.DisplayName());
    return target;
  }
  target.TableColumns = info.FieldNames;
  dictionary.LoadIndexes(schema, source.Table, info);

  const QStringList primary = info.PrimaryKeys.Names();
  if (!primary.isEmpty()) target.KeyCandidates << primary;
  for (int k = 0; k < info.IndexTypes.Count(); ++k)
    if (info.IndexTypes.ValueFromIndex(k) == QLatin1String("UNIQUE"))
      target.KeyCandidates << info.IndexColumns.Value(info.IndexTypes.Name(k)).split(QLatin1Char(','));
  if (target.KeyCandidates.isEmpty())
    target.Reason = QStringLiteral("%1 has no primary key or unique index").arg(target.DisplayName());
  return target;
}
