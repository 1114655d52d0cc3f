/*
 * Decides from a select statement's tokens whether its rows are one table's own rows, and then
 * which table columns and which key stand behind the result. ParseSelectSource walks the
 * significant tokens once. It unwraps outer parentheses, finds the verb, collects common table
 * expression names, and skips DISTINCT, ALL and TOP. It then splits the select list at top-level
 * commas, reads the FROM name, alias and hints, and rejects joins, grouping or set operators after
 * them. FindUpdateTarget runs it and adds the table's columns and key candidates from the catalog.
 * MapColumns must come afterwards, once the result's columns are known, because it reads Items,
 * TableColumns and KeyCandidates.
 */
#include "db/UUpdateTarget.h"

#include "db/UDBDictionary.h"
#include "db/UTableInfo.h"
#include "db/UTSqlLexer.h"

namespace {

using TTokens = QList<TSqlToken>;

// Words after which a name in the FROM clause is no alias.
bool IsClauseWord(const TSqlToken& t) {
  // Keeps "FROM Orders WHERE ..." from taking WHERE as the table's alias, so the later checks
  // still see the clause word.
  for (const char* w :
       {"WHERE", "ORDER", "GROUP", "HAVING", "UNION", "EXCEPT", "INTERSECT", "OPTION",      "FOR",    "JOIN",
        "INNER", "LEFT",  "RIGHT", "FULL",   "CROSS", "OUTER",  "WITH",      "TABLESAMPLE", "OFFSET", "FETCH"})
    if (t.IsWord(w)) return true;
  return false;
}

// A dotted name [a.]b.c starting at i; returns the parts, i after it.
QStringList DottedName(const TTokens& t, qsizetype& i) {
  QStringList parts;
  while (i < t.size() && t[i].IsName()) {
    parts << t[i].Text;
    ++i;
    // A '.' is consumed only when a name or '*' follows it. "dbo.Orders o" gives ["dbo", "Orders"]
    // and leaves i on "o". "t.*" gives ["t"] and leaves i on "*", which the caller checks for.
    if (i + 1 < t.size() && t[i].IsSymbol('.') && (t[i + 1].IsName() || t[i + 1].IsSymbol('*'))) {
      ++i;
      continue;
    }
    break;
  }
  return parts;
}

// The column a select item shows: a plain (qualified) column with or
// without alias; "*" for a star; "" for anything else.
QString ItemColumn(const TTokens& item) {
  if (item.size() == 1 && item[0].IsSymbol('*')) return QStringLiteral("*");
  qsizetype i = 0;
  // alias = column
  if (item.size() >= 3 && item[0].IsName() && item[1].IsSymbol('=')) i = 2;
  const qsizetype start = i;
  QStringList parts = DottedName(item, i);
  if (parts.isEmpty()) return {};
  // A name followed by a final '*' is a qualified star such as "t.*".
  if (i < item.size() && item[i].IsSymbol('*') && i == item.size() - 1 && i > start) return QStringLiteral("*");
  // Variables ("@x") and NULL lex as words, but they show no column.
  if (item[start].Kind == TSqlTokenKind::Word &&
      (item[start].Text.startsWith(QLatin1Char('@')) || item[start].IsWord("NULL")))
    return {};
  // The whole item was the name, so the column is its last part: "dbo.T.Col" gives "Col".
  if (i == item.size()) return parts.last();
  // After "Alias = column" nothing may follow.
  if (start > 0) return {};
  if (item[i].IsWord("AS")) ++i;
  // Accepts "Col AS Name", "Col Name" and "Col 'Name'". Anything longer, such as "Col + 1", is an
  // expression and gives "".
  if (i == item.size() - 1 && (item[i].IsName() || item[i].Kind == TSqlTokenKind::String)) return parts.last();
  return {};
}

}  // namespace

TSelectSource ParseSelectSource(const QString& sql) {
  TSelectSource source;
  TTokens t = TTSqlLexer::Significant(sql);
  // Clears Table and returns the source with its reason. Items collected before the failure stay
  // in it.
  auto fail = [&](const QString& reason) {
    source.Table.clear();
    source.Reason = reason;
    return source;
  };
  // A GO line ends the statement as a ";" does; a ";" at either end says
  // nothing (T-SQL writes ";WITH" where a statement may come before).
  for (TSqlToken& k : t)
    if (k.Kind == TSqlTokenKind::BatchEnd) {
      // Rewritten as ';', so the single-statement check at the end also catches text after a GO
      // line.
      k.Kind = TSqlTokenKind::Symbol;
      k.Text = QStringLiteral(";");
    }
  while (!t.isEmpty() && t.last().IsSymbol(';')) t.removeLast();
  while (!t.isEmpty() && t.first().IsSymbol(';')) t.removeFirst();
  // "(select ...)" reads what the select inside it reads.
  while (!t.isEmpty() && t.first().IsSymbol('(')) {
    const qsizetype close = TTSqlLexer::SkipGroup(t, 0);
    // The group opened by the first token runs to the end, so the whole statement is parenthesized
    // and one layer is stripped. "((select a from T))" takes two rounds.
    if (close == t.size() && t.last().IsSymbol(')')) {
      t = t.mid(1, t.size() - 2);
      continue;
    }
    for (qsizetype k = close; k < t.size(); ++k)
      for (const char* w : {"UNION", "EXCEPT", "INTERSECT"})
        if (t[k].IsWord(w)) return fail(QStringLiteral("the statement combines the rows of several selects"));
    return fail(QStringLiteral("the statement goes on after the select in parentheses"));
  }
  // A verb index below zero, or any verb but SELECT, rejects the text.
  const qsizetype verb = TTSqlLexer::StatementVerb(t);
  if (verb < 0 || !t[verb].IsWord("SELECT")) return fail(QStringLiteral("the statement is not a select"));
  // Rows read from a common table expression are no table's own rows.
  QStringList expressions;
  // Scans the WITH clause before the verb and collects every name at nesting depth 0 except AS and
  // XMLNAMESPACES. For "WITH a AS (...), b (x, y) AS (...) SELECT ..." this gives a and b; the
  // column lists inside parentheses sit at depth 1.
  for (qsizetype k = 1, depth = 0; k < verb; ++k) {
    if (t[k].IsSymbol('(')) ++depth;
    if (t[k].IsSymbol(')')) --depth;
    if (depth == 0 && t[k].IsName() && !t[k].IsWord("AS") && !t[k].IsWord("XMLNAMESPACES")) expressions << t[k].Text;
  }
  qsizetype i = verb + 1;
  if (i < t.size() && t[i].IsWord("DISTINCT")) return fail(QStringLiteral("the statement reads distinct rows"));
  if (i < t.size() && t[i].IsWord("ALL")) ++i;
  // "TOP (n)" skips the whole group and "TOP 10" skips one token. PERCENT and WITH TIES may follow
  // either form.
  if (i < t.size() && t[i].IsWord("TOP")) {
    ++i;
    if (i < t.size() && t[i].IsSymbol('(')) {
      int depth = 0;
      do {
        if (t[i].IsSymbol('(')) ++depth;
        if (t[i].IsSymbol(')')) --depth;
        ++i;
      } while (i < t.size() && depth > 0);
    } else {
      ++i;
    }
    if (i < t.size() && t[i].IsWord("PERCENT")) ++i;
    if (i + 1 < t.size() && t[i].IsWord("WITH") && t[i + 1].IsWord("TIES")) i += 2;
  }
  // The select list, item by item, up to FROM.
  TTokens item;
  int depth = 0;
  bool from = false;
  // Commas inside parentheses belong to an item, so "f(a, b)" stays one item. The item after the
  // last comma is added once the loop ends, so Items always holds one more entry than there are
  // top-level commas.
  for (; i < t.size(); ++i) {
    if (t[i].IsSymbol('(')) ++depth;
    if (t[i].IsSymbol(')')) --depth;
    if (depth == 0 && t[i].IsWord("FROM")) {
      from = true;
      ++i;
      break;
    }
    // SELECT ... INTO writes a new table and returns no rows to edit.
    if (depth == 0 && t[i].IsWord("INTO")) return fail(QStringLiteral("the statement creates a table"));
    if (depth == 0 && t[i].IsSymbol(',')) {
      source.Items << ItemColumn(item);
      item.clear();
      continue;
    }
    item << t[i];
  }
  source.Items << ItemColumn(item);
  if (!from) return fail(QStringLiteral("the statement reads no table"));
  if (i < t.size() && t[i].IsSymbol('(')) return fail(QStringLiteral("the statement reads from a subquery"));
  const QStringList parts = DottedName(t, i);
  if (parts.isEmpty()) return fail(QStringLiteral("the statement reads no table"));
  // Three or more parts name the database or server as well.
  if (parts.size() > 2) return fail(QStringLiteral("the table is named with its database or server"));
  // Only an unqualified name can refer to a common table expression. The match ignores case.
  if (parts.size() == 1 && expressions.contains(parts.last(), Qt::CaseInsensitive))
    return fail(QStringLiteral("the statement reads the common table expression %1").arg(parts.last()));
  if (i < t.size() && t[i].IsSymbol('(')) return fail(QStringLiteral("the statement reads from a function"));
  // Optional alias and table hints.
  if (i < t.size() && t[i].IsWord("AS")) ++i;
  if (i < t.size() && t[i].IsName() && !IsClauseWord(t[i])) ++i;
  // Skips table hints such as "WITH (NOLOCK)". The loop keeps going while inside the parentheses
  // or right after WITH, so it steps onto '(' first and stops just after the matching ')'.
  if (i + 1 < t.size() && t[i].IsWord("WITH") && t[i + 1].IsSymbol('(')) {
    depth = 0;
    do {
      if (t[i].IsSymbol('(')) ++depth;
      if (t[i].IsSymbol(')')) --depth;
      ++i;
    } while (i < t.size() && (depth > 0 || t[i - 1].IsWord("WITH")));
  }
  if (i < t.size() && t[i].IsSymbol(',')) return fail(QStringLiteral("the statement reads more than one table"));
  depth = 0;
  // WHERE and ORDER BY may follow. Subqueries are skipped by depth, so only top-level joins,
  // grouping and set operators reject the statement.
  for (; i < t.size(); ++i) {
    if (t[i].IsSymbol('(')) ++depth;
    if (t[i].IsSymbol(')')) --depth;
    if (depth != 0) continue;
    for (const char* w : {"JOIN", "APPLY", "CROSS", "INNER", "OUTER"})
      if (t[i].IsWord(w)) return fail(QStringLiteral("the statement reads more than one table"));
    if (t[i].IsWord("GROUP") || t[i].IsWord("HAVING")) return fail(QStringLiteral("the statement groups rows"));
    for (const char* w : {"UNION", "EXCEPT", "INTERSECT"})
      if (t[i].IsWord(w)) return fail(QStringLiteral("the statement combines the rows of several selects"));
    // Trailing ';' tokens were removed at the start, so a ';' with anything after it starts a
    // second statement.
    if (t[i].IsSymbol(';') && i + 1 < t.size()) return fail(QStringLiteral("the text holds more than one statement"));
  }
  source.Schema = parts.size() == 2 ? parts[0] : QString();
  source.Table = parts.last();
  return source;
}

QString TUpdateTarget::DisplayName() const { return Schema.isEmpty() ? Table : Schema + QLatin1Char('.') + Table; }

// Clears the outputs first, so each call starts fresh. A target that already has a Reason keeps
// empty maps.
void TUpdateTarget::MapColumns(const QStringList& resultColumns) {
  ColumnMap.clear();
  KeyColumns.clear();
  KeyResultColumns.clear();
  if (!Reason.isEmpty()) return;
  // Looks up a name ignoring case and returns it in catalog spelling, or "" when the table has no
  // such column.
  auto tableColumn = [&](const QString& name) -> QString {
    for (const QString& c : TableColumns)
      if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
    return {};
  };
  for (const QString& item : Items) {
    if (item == QLatin1String("*")) {
      // A star stands for every table column, in table order.
      ColumnMap << TableColumns;
    } else {
      ColumnMap << (item.isEmpty() ? QString() : tableColumn(item));
    }
  }
  // A star makes one item several columns. For example, Items ["*", "Name"] on a three-column
  // table give four entries, so the result must have exactly four columns. On any mismatch no
  // column is writable.
  if (ColumnMap.size() != resultColumns.size()) {
    ColumnMap = QStringList(resultColumns.size(), QString());
    Reason = QStringLiteral("the result's columns could not be matched to the columns of %1").arg(DisplayName());
    return;
  }
  // A column shown twice is written from neither copy: which one the user
  // meant is unknowable.
  QStringList shown;
  // In "SELECT Id, Name, name" both Name entries are cleared. Empty entries are skipped, so
  // unmapped columns never count as duplicates.
  for (const QString& c : ColumnMap) shown << c.toLower();
  for (qsizetype c = 0; c < ColumnMap.size(); ++c)
    if (!ColumnMap[c].isEmpty() && shown.count(shown[c]) > 1) ColumnMap[c].clear();
  // The primary key is tried first. The first candidate with every column shown in the result
  // wins. Because duplicates were cleared, indexOf finds each key column's single result column.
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
  // KeyCandidates is not empty here for a target from FindUpdateTarget: with no key it set Reason,
  // and the early return above stops the call.
  const QStringList& first = KeyCandidates.constFirst();
  Reason = QStringLiteral("the result does not show the key (%1) of %2")
               .arg(first.join(QStringLiteral(", ")), DisplayName());
}

TUpdateTarget FindUpdateTarget(const QString& sql, TDBDictionary& dictionary) {
  TUpdateTarget target;
  const TSelectSource source = ParseSelectSource(sql);
  // Items are kept even when the statement is rejected.
  target.Items = source.Items;
  if (source.Table.isEmpty()) {
    target.Reason = source.Reason;
    return target;
  }
  target.Schema = source.Schema;
  target.Table = source.Table;
  // The default schema is used only for the catalog lookups. target.Schema stays empty, so
  // DisplayName shows the table as the user wrote it.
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
  // Each UNIQUE index adds its columns as one candidate, split from the index's comma-separated
  // column text.
  for (int k = 0; k < info.IndexTypes.Count(); ++k)
    if (info.IndexTypes.ValueFromIndex(k) == QLatin1String("UNIQUE"))
      target.KeyCandidates << info.IndexColumns.Value(info.IndexTypes.Name(k)).split(QLatin1Char(','));
  if (target.KeyCandidates.isEmpty())
    target.Reason = QStringLiteral("%1 has no primary key or unique index").arg(target.DisplayName());
  return target;
}
