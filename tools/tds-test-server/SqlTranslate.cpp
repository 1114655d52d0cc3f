// T-SQL to SQLite, token by token. Names are quoted and resolved against the
// catalog (so a missing table is error 208 with the name as written), TOP
// becomes LIMIT, functions map onto SQLite's or the engine's own, parameters
// and variables become numbered SQLite parameters.

#include "EngineInternal.h"
#include "SqlCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace tds::detail {

namespace {

// Words IsReservedWord accepts: they are never taken as aliases or as "alias =" heads, and most
// cannot start a function call. Any of them except LEFT and RIGHT also ends a string-concatenation
// chain.
const char* const kReserved[] = {
    "ADD",          "ALL",
    "ALTER",        "AND",
    "ANY",          "AS",
    "ASC",          "BEGIN",
    "BETWEEN",      "BREAK",
    "BY",           "CASCADE",
    "CASE",         "CHECK",
    "CLUSTERED",    "COLLATE",
    "COLUMN",       "COMMIT",
    "CONSTRAINT",   "CONTINUE",
    "CREATE",       "CROSS",
    "CURRENT",      "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "DATABASE",
    "DECLARE",      "DEFAULT",
    "DELETE",       "DESC",
    "DISTINCT",     "DROP",
    "ELSE",         "END",
    "ESCAPE",       "EXCEPT",
    "EXEC",         "EXECUTE",
    "EXISTS",       "FOR",
    "FOREIGN",      "FROM",
    "FULL",         "FUNCTION",
    "GOTO",         "GRANT",
    "GROUP",        "HAVING",
    "IDENTITY",     "IDENTITY_INSERT",
    "IF",           "IN",
    "INDEX",        "INNER",
    "INSERT",       "INTERSECT",
    "INTO",         "IS",
    "JOIN",         "KEY",
    "LEFT",         "LIKE",
    "NOCHECK",      "NONCLUSTERED",
    "NOT",          "NULL",
    "NULLIF",       "OF",
    "OFF",          "ON",
    "OPTION",       "OR",
    "ORDER",        "OUTER",
    "OVER",         "PERCENT",
    "PRIMARY",      "PRINT",
    "PROC",         "PROCEDURE",
    "REFERENCES",   "RETURN",
    "REVOKE",       "RIGHT",
    "ROLLBACK",     "SCHEMA",
    "SELECT",       "SESSION_USER",
    "SET",          "SOME",
    "SYSTEM_USER",  "TABLE",
    "THEN",         "TO",
    "TOP",          "TRAN",
    "TRANSACTION",  "TRUNCATE",
    "UNION",        "UNIQUE",
    "UPDATE",       "USE",
    "USER",         "VALUES",
    "VIEW",         "WHEN",
    "WHERE",        "WHILE",
    "WITH",         "APPLY",
    "TIES",
};

const char* const kStatementStarts[] = {
    "SELECT", "INSERT", "UPDATE", "DELETE",   "CREATE", "DROP", "ALTER",     "IF",    "ELSE",
    "BEGIN",  "END",    "COMMIT", "ROLLBACK", "SET",    "USE",  "DECLARE",   "EXEC",  "EXECUTE",
    "PRINT",  "RETURN", "WHILE",  "TRUNCATE", "SAVE",   "WITH", "RAISERROR", "THROW", "GO",
};

struct FunctionMap {
  const char* tsql;
  const char* sqlite;
};
// Looked up by the lower-cased T-SQL name in functionCall; when several entries share a T-SQL name
// the last wins, and a name not listed is emitted as written.
const FunctionMap kFunctions[] = {
    {"isnull", "ifnull"},
    {"len", "tds_len"},
    {"datalength", "tds_datalength"},
    {"left", "tds_left"},
    {"right", "tds_right"},
    {"substring", "substr"},
    {"charindex", "tds_charindex"},
    {"getdate", "tds_getdate"},
    {"sysdatetime", "tds_getdate"},
    {"getutcdate", "tds_getutcdate"},
    {"sysutcdatetime", "tds_getutcdate"},
    {"db_name", "tds_db_name"},
    {"object_id", "tds_object_id"},
    {"object_name", "tds_object_name"},
    {"schema_name", "tds_schema_name"},
    {"schema_id", "tds_schema_id"},
    {"columnproperty", "tds_columnproperty"},
    {"newid", "tds_newid"},
    {"scope_identity", "tds_scope_identity"},
    {"ident_current", "tds_ident_current"},
    {"year", "tds_year"},
    {"month", "tds_month"},
    {"day", "tds_day"},
    {"ceiling", "ceil"},
    {"power", "pow"},
    {"space", "tds_space"},
    {"replicate", "tds_replicate"},
    {"reverse", "tds_reverse"},
    {"user_name", "tds_user_name"},
    {"suser_sname", "tds_login_name"},
    {"suser_name", "tds_login_name"},
    {"serverproperty", "tds_serverproperty"},
    {"isnumeric", "tds_isnumeric"},
    {"quotename", "tds_quotename"},
    {"concat", "tds_concat"},
    {"db_id", "tds_db_id"},
    {"str", "tds_str"},
    {"square", "tds_square"},
    {"trim", "trim"},
};

bool EqualsCi(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// Compares without regard to case and only for bare words, so a bracketed [ORDER] still counts as
// a name.
bool IsReservedWord(const Token& t) {
  if (t.kind != Token::Word) return false;
  for (const char* w : kReserved)
    if (EqualsCi(t.text, w)) return true;
  return false;
}

bool IsStatementStart(const Token& t) {
  if (t.kind != Token::Word) return false;
  for (const char* w : kStatementStarts)
    if (EqualsCi(t.text, w)) return true;
  return false;
}

SqlError SyntaxError(const std::string& near) {
  return SqlError(102, "Incorrect syntax near '" + near + "'.", 15, 1, true);
}

SqlError InvalidObject(const std::string& name) {
  return SqlError(208, "Invalid object name '" + name + "'.", 16, 1, true);
}

SqlError DatabaseMissing(const std::string& name) {
  return SqlError(911, "Database '" + name + "' does not exist. Make sure that the name is entered correctly.", 16, 1,
                  true);
}

// Case-insensitive, first match wins; -1 when the table has no such column.
int TableDef::find(const std::string& col) const {
  for (size_t i = 0; i < cols.size(); ++i)
    if (IEquals(cols[i].name, col)) return int(i);
  return -1;
}

// Reads a dotted name of up to any number of parts and fills in an empty part for each skipped
// one. For example, tokens db . . t give ["db", "", "t"] and written "db..t". A dot not followed
// by a name or another dot is left unread, so "t.*" stops before the dot.
std::vector<std::string> Translator::readName(const std::vector<Token>& t, size_t& p, std::string* written) {
  std::vector<std::string> parts;
  std::string w;
  for (;;) {
    if (t[p].isName()) {
      parts.push_back(t[p].text);
      w += t[p].text;
      ++p;
    } else if (t[p].isPunct(".")) {
      parts.push_back("");  // db..table: the schema left out
    } else {
      break;
    }
    // Only a dot followed by a name or by a second dot continues the name; p then lands on the
    // next part.
    if (t[p].isPunct(".") && (t[p + 1].isName() || t[p + 1].isPunct("."))) {
      w += ".";
      ++p;
      if (t[p].isPunct(".")) {
        parts.push_back("");
        w += ".";
        ++p;
      }
      continue;
    }
    break;
  }
  if (written) *written = w;
  return parts;
}

std::optional<ColumnType> Translator::parseType(const std::vector<Token>& t, size_t& p) {
  // On success p ends just after the type, including its parenthesised arguments. Those arguments
  // are joined without spaces, so decimal(10, 2) reaches ParseTypeDeclaration as "decimal(10,2)".
  if (!t[p].isName()) return std::nullopt;
  std::string name = ToLower(t[p].text);
  // A schema-qualified type name: sys.int, dbo.xyz.
  if (t[p + 1].isPunct(".") && t[p + 2].isName()) {
    p += 2;
    name = ToLower(t[p].text);
  }
  // "double precision" is two words and maps straight to Float without going through
  // ParseTypeDeclaration.
  if (name == "double" && t[p + 1].is("precision")) {
    p += 2;
    ColumnType ct;
    ct.type = SqlType::Float;
    return ct;
  }
  std::string decl = name;
  size_t q = p + 1;
  if (t[q].isPunct("(")) {
    decl += "(";
    ++q;
    while (!t[q].isPunct(")") && t[q].kind != Token::End) {
      decl += t[q].text;
      ++q;
    }
    // An unclosed argument list runs into the End tokens and fails the type.
    if (t[q].kind == Token::End) return std::nullopt;
    decl += ")";
    ++q;
  }
  auto ct = ParseTypeDeclaration(decl);
  if (!ct) return std::nullopt;
  // p moves only once ParseTypeDeclaration accepts the text, so a failed parse after the optional
  // schema skip leaves p where the type name began.
  p = q;
  return ct;
}

size_t Translator::matchParen(size_t open, size_t e) const {
  // Expects a "(" at open and returns the index of its matching ")", searching only below e. If
  // none is found, it throws error 102 near the token at e, clamped to the last token, or near "("
  // when that token is End.
  int depth = 0;
  for (size_t i = open; i < e; ++i) {
    if (t_[i].isPunct("("))
      ++depth;
    else if (t_[i].isPunct(")") && --depth == 0)
      return i;
  }
  throw SyntaxError(t_[std::min(e, t_.size() - 1)].kind == Token::End ? "(" : t_[std::min(e, t_.size() - 1)].text);
}

namespace {
bool IsStringFunction(const Token& w) {
  static const char* names[] = {"left",      "right",     "substring", "upper",    "lower",       "ltrim",
                                "rtrim",     "trim",      "replace",   "concat",   "char",        "nchar",
                                "space",     "replicate", "reverse",   "db_name",  "schema_name", "object_name",
                                "quotename", "str",       "newid",     "datename", "suser_sname", "user_name"};
  if (w.kind != Token::Word) return false;
  for (const char* n : names)
    if (EqualsCi(w.text, n)) return true;
  return false;
}
bool IsCharTypeName(const Token& w) {
  return w.is("varchar") || w.is("nvarchar") || w.is("char") || w.is("nchar") || w.is("text") || w.is("ntext") ||
         w.is("sysname");
}
}  // namespace

// Whether the operand next to a + is a string: a literal, a string function,
// or a conversion to a character type.
bool Translator::stringOperand(size_t idx, size_t bound, bool before) const {
  // A string or N-string literal counts on either side without further checks.
  const Token& t = t_[idx];
  if (t.kind == Token::String || t.kind == Token::NString) return true;
  if (!before) {
    // The operand after the "+" (before is false) is a call: a known string function, CONVERT to a
    // character type, or CAST whose AS at depth 1 names a character type.
    if (t_[idx + 1].isPunct("(") && idx + 1 < bound) {
      if (IsStringFunction(t)) return true;
      if ((t.is("CONVERT") || t.is("TRY_CONVERT")) && IsCharTypeName(t_[idx + 2])) return true;
      if (t.is("CAST") || t.is("TRY_CAST")) {
        int depth = 0;
        for (size_t k = idx + 1; k < bound; ++k) {
          if (t_[k].isPunct("("))
            ++depth;
          else if (t_[k].isPunct(")") && --depth == 0)
            break;
          else if (depth == 1 && t_[k].is("AS"))
            return IsCharTypeName(t_[k + 1]);
        }
      }
    }
    return false;
  }
  // The operand before the "+" counts only when it ends in ")": the loop walks back from idx to
  // the matching "(" and then asks whether the token before that starts a string call. For
  // example, in "LEFT(a, 1) + b" the walk reaches the "(" after LEFT, and LEFT is a string
  // function.
  if (!t.isPunct(")")) return false;
  int depth = 0;
  for (size_t k = idx + 1; k-- > bound;) {
    if (t_[k].isPunct(")"))
      ++depth;
    else if (t_[k].isPunct("(") && --depth == 0) {
      // A "(" right at the lower bound has no function name before it, so a bare parenthesised
      // expression never counts.
      if (k == bound) return false;
      return stringOperand(k - 1, idx + 1, false);
    }
  }
  return false;
}

std::string Translator::param(const std::string& name, Translation& tr) {
  // Names are lower-cased and deduplicated, so @Id and @id share one number. Numbers follow the
  // order of first appearance in the whole translation, because every level shares tr: @a, @b, @a
  // gives ?1, ?2, ?1.
  std::string key = ToLower(name);
  for (size_t i = 0; i < tr.paramNames.size(); ++i)
    if (tr.paramNames[i] == key) return "?" + std::to_string(i + 1);
  tr.paramNames.push_back(key);
  return "?" + std::to_string(tr.paramNames.size());
}

// What the translation of one level has seen so far: which clause it is in,
// the select list's items and stars, and the SQL written.
struct Translator::Level {
  // The half-open token range [b, e) this level translates.
  size_t b, e;
  Translation& tr;
  bool topSelect;  // the statement's own SELECT: its items and sources are recorded
  std::string out;
  // sawSelect, inSelectList and inFrom track the clause; expectTable is true right after FROM,
  // JOIN or a FROM comma, when the next name is a table.
  bool sawSelect = false, inSelectList = false, inFrom = false, expectTable = false;
  // concatChain stays set after one "+" is turned into "||", so later "+" signs of the same
  // expression concatenate too, until a reserved word or another operator resets it.
  bool orderBy = false, hasTop = false, concatChain = false;
  // The translated TOP expression, appended as LIMIT when the level ends.
  std::string limit;
  // Stars of this level's select list, expanded at the end in the catalog's
  // column order (SQLite keeps a table's large columns last).
  bool inList = false;
  // The token where the current select-list item begins; only a "*" at that token is a bare star.
  size_t listItemStart = 0;
  std::vector<std::pair<size_t, std::string>> stars;  // position in out, qualifier
  std::vector<SourceRef> levelSources;
  // Select-list tracking (top level only).
  size_t itemStartTok = 0, itemStartOut = 0;
  std::string itemAlias;

  Level(size_t begin, size_t end, Translation& t, bool top) : b(begin), e(end), tr(t), topSelect(top) {}
  void emit(const std::string& s) {
    // A space goes before each piece unless out is empty or ends in "(" or a space, or the piece
    // is ")", "," or ".".
    if (!out.empty() && out.back() != '(' && out.back() != ' ' && s != ")" && s != "," && s != ".") out += ' ';
    out += s;
  }
  // Where the next emit() puts its text.
  size_t nextPos() const { return out.size() + (out.empty() || out.back() == ' ' || out.back() == '(' ? 0 : 1); }
};

namespace {
// A number literal with more digits than a double holds.
bool BeyondDouble(const std::string& number) {
  // Any exponent makes it fit, and every digit counts, including those after the point and leading
  // zeros. For example, "12345678901234567" has 17 digits and is beyond a double, while "1.5e300"
  // is not.
  size_t digits = 0;
  for (char c : number) {
    if (c == 'e' || c == 'E') return false;
    if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
  }
  return digits > 15;
}

// Matched against the lower-cased token text; each entry is replaced by either a function call or
// a fixed literal.
const FunctionMap kGlobals[] = {
    {"@@version", "tds_version()"},
    {"@@identity", "tds_scope_identity()"},
    {"@@rowcount", "tds_rowcount()"},
    {"@@trancount", "tds_trancount()"},
    {"@@spid", "tds_spid()"},
    {"@@servername", "'localhost'"},
    {"@@servicename", "'MSSQLSERVER'"},
    {"@@error", "0"},
    {"@@language", "'us_english'"},
    {"@@max_precision", "38"},
    {"@@textsize", "tds_textsize()"},
    {"@@langid", "0"},
    {"@@datefirst", "7"},
    {"@@options", "5496"},
    {"@@lock_timeout", "-1"},
    {"@@nestlevel", "0"},
    {"@@microsoftversion", "251660240"},
};
}  // namespace

// One level of a statement (what lies between a pair of parentheses, or the
// whole statement); nested levels are translated by recursion.
std::string Translator::expr(size_t b, size_t e, Translation& tr, bool topSelect) {
  Level lv(b, e, tr, topSelect);
  // Typed calls recorded before this level began belong to outer levels; this level resolves only
  // those from typedFrom on.
  const size_t typedFrom = typedCalls_.size();
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{++depth_};
  size_t i = b;
  while (i < e) i = step(lv, i);
  // The last select item has no comma or clause keyword after it, so it is closed here.
  if (lv.inSelectList) {
    closeItem(lv, e);
    tr.itemsEnd = lv.out.size();
  }
  // Error 1033 is raised only for a nested level that has a SELECT with ORDER BY and no TOP.
  if (lv.orderBy && !lv.hasTop && !topSelect && lv.sawSelect)
    throw SqlError(1033,
                   "The ORDER BY clause is invalid in views, inline functions, derived tables, subqueries, and "
                   "common table expressions, unless TOP, OFFSET or FOR XML is also specified.",
                   15, 1, true);
  // Stars expand before typed calls resolve; both rely on levelSources, which are complete only
  // now.
  expandStars(lv);
  // A function's arguments are a level of their own, without sources: their
  // calls wait for the select around them, or for the statement's end.
  if (!lv.levelSources.empty() || depth_ == 1) resolveTypedCalls(lv, depth_ == 1 ? 0 : typedFrom);
  // LIMIT goes last, after any ORDER BY, where SQLite expects it.
  if (lv.hasTop) lv.out += " LIMIT " + lv.limit;
  return lv.out;
}

namespace {
// The marker and every function that replaces it have this many characters,
// so that no position recorded in the output moves.
constexpr size_t kTypedCallLength = 12;
}  // namespace

std::string Translator::typedCall(const std::string& kind, size_t nameBegin) {
  // Records the column named at nameBegin and returns a placeholder of kTypedCallLength
  // characters. The counter wraps at 10,000,000 and is zero-padded: the 42nd marker is
  // "tds_m0000042", 12 characters like each replacement name.
  size_t q = nameBegin;
  auto parts = readName(t_, q);
  std::string marker = std::to_string(++markers_ % 10000000);
  marker = "tds_m" + std::string(kTypedCallLength - 5 - marker.size(), '0') + marker;
  typedCalls_.push_back({marker, kind, parts.size() >= 2 ? parts[parts.size() - 2] : "", parts.back()});
  return marker;
}

// DATALENGTH (of a stored value, "dlb", or of a text SQLite keeps, "dlt")
// and SUBSTRING ("ss") of a column: UTF-16 for a Unicode column, bytes
// otherwise; DATALENGTH of a Unicode column in UTF-8 bytes when the engine
// answers so.
void Translator::resolveTypedCalls(Level& lv, size_t from) {
  // A call without a qualifier takes the first source whose table has the column; with a qualifier
  // only sources whose alias matches are tried. With no match the column counts as not wide.
  for (size_t c = from; c < typedCalls_.size(); ++c) {
    const TypedCall& call = typedCalls_[c];
    bool wide = false;
    for (const auto& src : lv.levelSources) {
      if (!src.table || (!call.qualifier.empty() && !IEquals(src.alias, call.qualifier))) continue;
      int k = src.table->find(call.column);
      if (k < 0) continue;
      SqlType type = src.table->cols[size_t(k)].type.type;
      wide = type == SqlType::NChar || type == SqlType::NVarChar || type == SqlType::NText;
      break;
    }
    std::string fn;
    const bool utf8 = wide && r_.dataLengthInUtf8();
    if (call.kind == "dlb")
      fn = utf8 ? "tds_dl_utf8_" : "tds_dl_bytes";
    else if (call.kind == "dlt")
      fn = utf8 ? "tds_dl_utf8_" : wide ? "tds_dl_wide_" : "tds_dl_bytes";
    else
      fn = wide ? "tds_ss_wide_" : "tds_ss_plain";
    // Inner levels have already been copied into out, and possibly into tr.sql or an item's SQL,
    // so the marker is patched in all of them. Because the lengths are equal, recorded positions
    // stay valid.
    for (std::string* text : {&lv.out, &lv.tr.sql}) {
      size_t at = text->find(call.marker);
      if (at != std::string::npos) text->replace(at, kTypedCallLength, fn);
    }
    for (auto& item : lv.tr.items) {
      size_t at = item.sql.find(call.marker);
      if (at != std::string::npos) item.sql.replace(at, kTypedCallLength, fn);
    }
  }
  // The resolved calls are dropped; calls pending from outer levels stay below from.
  typedCalls_.resize(from);
}

// Translates what starts at token i; returns where the next token starts.
size_t Translator::step(Level& lv, size_t i) {
  const Token& k = t_[i];
  // T-SQL's "alias = expression" item is recognised only at the start of a top-level select item,
  // and only when the name is not reserved, so "x = 1" inside WHERE is left alone.
  if (lv.topSelect && lv.inSelectList && i == lv.itemStartTok && k.isName() && t_[i + 1].isPunct("=") &&
      !IsReservedWord(k)) {
    // T-SQL's "alias = expression" select item.
    lv.itemAlias = k.text;
    i += 2;
    lv.itemStartTok = i;
    return i;
  }
  if (k.isPunct("(")) return parenthesized(lv, i);
  // LEFT and RIGHT are exempt because they are also string functions inside a concatenation.
  if (k.kind == Token::Word && IsReservedWord(k) && !k.is("LEFT") && !k.is("RIGHT")) lv.concatChain = false;
  if (k.kind == Token::Word && clause(lv, i)) return i;
  // In FROM, a comma introduces another table, which tableSource will read.
  if (lv.inFrom && k.isPunct(",")) {
    lv.emit(",");
    lv.expectTable = true;
    return i + 1;
  }
  // A comma in a nested select list moves the item start so that a star after it is recorded.
  if (lv.inList && !lv.inFrom && k.isPunct(",")) lv.listItemStart = i + 1;
  // In the top select list, a comma closes the item and opens the next one.
  if (lv.topSelect && lv.inSelectList && k.isPunct(",")) {
    closeItem(lv, i);
    lv.emit(",");
    ++i;
    lv.itemStartTok = i;
    lv.itemStartOut = lv.out.size();
    return i;
  }
  if (lv.inFrom && lv.expectTable && k.isName()) return tableSource(lv, i);
  switch (k.kind) {
    case Token::Word:
      // A word followed by "(" is a call unless it is reserved; LEFT, RIGHT and NULLIF are
      // reserved but still treated as calls.
      if (t_[i + 1].isPunct("(") && (!IsReservedWord(k) || k.is("LEFT") || k.is("RIGHT") || k.is("NULLIF")))
        return functionCall(lv, i);
      if (keyword(lv, i)) return i;
      return nameRef(lv, i);
    case Token::QuotedName: return nameRef(lv, i);
    case Token::String:
    case Token::NString: lv.emit(Lit(k.text)); return i + 1;
    case Token::Number:
      // More digits than a double holds: keep the literal exact as text.
      lv.emit(BeyondDouble(k.text) ? Lit(k.text) : k.text);
      return i + 1;
    case Token::Binary: {
      std::string hex = k.text;
      // An odd number of hex digits gets a leading zero: 0xABC becomes X'0ABC'.
      if (hex.size() % 2) hex.insert(hex.begin(), '0');
      lv.emit("X'" + hex + "'");
      return i + 1;
    }
    case Token::Variable: lv.emit(variable(k, lv.tr)); return i + 1;
    case Token::Punct: return punct(lv, i);
    case Token::End: break;
  }
  return i + 1;
}

// A parenthesised part: a derived table in FROM, otherwise a nested level.
size_t Translator::parenthesized(Level& lv, size_t i) {
  size_t close = matchParen(i, lv.e);
  // Right after FROM, JOIN or a FROM comma, a parenthesis is a derived table. Its alias is
  // recorded with a null table, so expandStars turns a star over it into alias.*.
  if (lv.inFrom && lv.expectTable) {
    // A derived table and its alias.
    lv.emit("(" + expr(i + 1, close, lv.tr, false) + ")");
    i = close + 1;
    lv.expectTable = false;
    if (t_[i].is("AS")) ++i;
    std::string alias;
    if (t_[i].isName() && !IsReservedWord(t_[i])) {
      alias = t_[i].text;
      lv.emit("AS " + Q(alias));
      ++i;
    }
    if (lv.topSelect) lv.tr.sources.push_back({alias, nullptr});
    lv.levelSources.push_back({alias, nullptr});
    return i;
  }
  // Any other parenthesis is a nested level translated on its own, such as a subquery or a grouped
  // expression.
  std::string inner = expr(i + 1, close, lv.tr, false);
  if (!lv.out.empty() && lv.out.back() != ' ' && lv.out.back() != '(') lv.out += ' ';
  lv.out += "(" + inner + ")";
  return close + 1;
}

// The select list has ended at token i (a FROM, WHERE, ... follows).
void Translator::endSelectList(Level& lv, size_t i) {
  // inList ends for every level, but the item bookkeeping applies only while the top select list
  // is open.
  lv.inList = false;
  if (lv.inSelectList) {
    closeItem(lv, i);
    lv.inSelectList = false;
    lv.tr.itemsEnd = lv.out.size();
  }
}

// SELECT, FROM, WHERE and the other clause keywords; false when the word at i is none.
bool Translator::clause(Level& lv, size_t& i) {
  const Token& k = t_[i];
  if (k.is("SELECT")) {
    i = selectHead(lv, i);
    return true;
  }
  if (k.is("FROM") || k.is("INTO")) {
    endSelectList(lv, i);
    // The select list is closed before the error, so a SELECT ... INTO fails with 156 rather than
    // 102.
    if (k.is("INTO")) throw SqlError(156, "Incorrect syntax near the keyword 'INTO'.", 15, 1, true);
    lv.emit("FROM");
    lv.inFrom = true;
    lv.expectTable = true;
    ++i;
    return true;
  }
  if (k.is("WHERE") || k.is("GROUP") || k.is("ORDER") || k.is("HAVING") || k.is("UNION") || k.is("EXCEPT") ||
      k.is("INTERSECT")) {
    endSelectList(lv, i);
    lv.inFrom = false;
    lv.expectTable = false;
    if (k.is("ORDER")) lv.orderBy = true;
    // WHERE and ORDER BY keep simpleSelect; GROUP BY, HAVING and set operators clear it.
    if (!k.is("WHERE") && !k.is("ORDER")) lv.tr.simpleSelect = false;
    lv.emit(ToUpper(k.text));
    ++i;
    return true;
  }
  // The hint list is skipped whole, including its parentheses.
  if (k.is("OPTION") && t_[i + 1].isPunct("(")) {  // query hints: nothing to do on SQLite
    i = matchParen(i + 1, lv.e) + 1;
    return true;
  }
  // Only JOIN is written here; words such as LEFT, INNER or OUTER before it go through keyword.
  if (lv.inFrom && (k.is("JOIN") || k.is("APPLY"))) {
    if (k.is("APPLY")) throw SqlError(102, "Incorrect syntax near 'APPLY'.", 15, 1, true);
    lv.emit("JOIN");
    lv.expectTable = true;
    ++i;
    return true;
  }
  return false;
}

// SELECT [DISTINCT | ALL] [TOP n [PERCENT] [WITH TIES]]: the select list starts after it.
size_t Translator::selectHead(Level& lv, size_t i) {
  // TOP takes a parenthesised expression, a number or a variable. PERCENT and WITH TIES are
  // consumed and dropped, so TOP 10 PERCENT becomes LIMIT 10.
  Translation& tr = lv.tr;
  lv.emit("SELECT");
  ++i;
  // simpleSelect is raised only by the first SELECT of the top level; later clauses and calls can
  // clear it.
  if (!lv.sawSelect && lv.topSelect) tr.simpleSelect = true;
  lv.sawSelect = true;
  if (t_[i].is("DISTINCT")) {
    lv.emit("DISTINCT");
    tr.simpleSelect = false;
    ++i;
  } else if (t_[i].is("ALL")) {
    ++i;
  }
  if (t_[i].is("TOP")) {
    ++i;
    lv.hasTop = true;
    if (t_[i].isPunct("(")) {
      size_t close = matchParen(i, lv.e);
      lv.limit = expr(i + 1, close, tr, false);
      i = close + 1;
    } else if (t_[i].kind == Token::Number) {
      lv.limit = t_[i].text;
      ++i;
    } else if (t_[i].kind == Token::Variable) {
      lv.limit = param(t_[i].text, tr);
      ++i;
    } else {
      throw SyntaxError(t_[i].text);
    }
    if (t_[i].is("PERCENT")) ++i;
    if (t_[i].is("WITH") && t_[i + 1].is("TIES")) i += 2;
  }
  lv.inList = true;
  lv.listItemStart = i;
  // Items are recorded only for the first SELECT of the top level; the SELECT after a UNION finds
  // items non-empty and adds none.
  if (lv.topSelect && tr.items.empty()) {
    lv.inSelectList = true;
    lv.itemStartTok = i;
    lv.itemStartOut = lv.out.size();
    tr.itemsBegin = lv.out.size();
  }
  return i;
}

// A table named in FROM or JOIN, with its alias and hints.
size_t Translator::tableSource(Level& lv, size_t i) {
  std::string written;
  size_t p = i;
  auto parts = readName(t_, p, &written);
  auto table = r_.resolveTable(parts, written);
  // Without an alias the table's own name is the alias, and columns and stars are qualified by it.
  std::string alias = table->name;
  i = p;
  if (t_[i].is("AS")) ++i;
  if (t_[i].isName() && !IsReservedWord(t_[i])) {
    alias = t_[i].text;
    ++i;
  }
  // Table hints such as WITH (NOLOCK) change nothing here.
  if (t_[i].is("WITH") && t_[i + 1].isPunct("(")) i = matchParen(i + 1, lv.e) + 1;
  // The source is written as the resolved qualified name with an explicit AS alias.
  lv.emit(table->qualified() + " AS " + Q(alias));
  if (lv.topSelect) lv.tr.sources.push_back({alias, table});
  lv.levelSources.push_back({alias, table});
  lv.expectTable = false;
  return i;
}

namespace {
// The first comma at depth 0 in [b, e), or e.
size_t FirstComma(const std::vector<Token>& t, size_t b, size_t e) {
  // Depth-0 commas only, so a comma inside a nested call does not count.
  int depth = 0;
  for (size_t k = b; k < e; ++k) {
    if (t[k].isPunct("(")) ++depth;
    if (t[k].isPunct(")")) --depth;
    if (depth == 0 && t[k].isPunct(",")) return k;
  }
  return e;
}
// Whether [b, e) is a column's (one- to three-part) name alone.
bool IsColumnName(const std::vector<Token>& t, size_t b, size_t e) {
  // True only when readName consumes the whole range: "t.c" qualifies, but "c + 1" does not.
  if (b >= e || !t[b].isName() || IsReservedWord(t[b])) return false;
  size_t q = b;
  Translator::readName(t, q);
  return q == e;
}
}  // namespace

// A function call at i (its name; the parenthesis follows).
size_t Translator::functionCall(Level& lv, size_t i) {
  const Token& k = t_[i];
  Translation& tr = lv.tr;
  std::string fn = ToLower(k.text);
  // matchParen throws if the call's parenthesis is not closed within the level.
  size_t close = matchParen(i + 1, lv.e);
  if (fn == "cast" || fn == "try_cast") return castCall(lv, i, close);
  if (fn == "convert" || fn == "try_convert") return convertCall(lv, i, close);
  if (fn == "datepart" || fn == "datediff" || fn == "dateadd" || fn == "datename") {
    // The first argument is a date part keyword.
    if (!t_[i + 2].isName()) throw SyntaxError(t_[i + 2].text);
    std::string rest = t_[i + 3].isPunct(",") ? expr(i + 4, close, tr, false) : "";
    lv.emit("tds_" + fn + "(" + Lit(ToLower(t_[i + 2].text)) + (rest.empty() ? "" : ", " + rest) + ")");
    return close + 1;
  }
  // DATALENGTH of a stored value: SQLite's length() of a blob reads the
  // size alone, where a function of ours would load the whole value.
  if (fn == "datalength") {
    // x is translated once and placed three times in the CASE, once for typeof and once for each
    // branch.
    const std::string x = expr(i + 2, close, tr, false);
    // A text that SQLite keeps (a literal stored as given) counts in its
    // column's encoding, which the column's declared type tells.
    const bool column = IsColumnName(t_, i + 2, close);
    // For a plain column the branches become typed-call markers, which resolveTypedCalls replaces
    // once the column's type is known; otherwise the fixed functions are used.
    const std::string blob = column && r_.dataLengthInUtf8() ? typedCall("dlb", i + 2) : std::string("length");
    const std::string text = column ? typedCall("dlt", i + 2) : std::string("tds_datalength");
    lv.emit("(CASE typeof(" + x + ") WHEN 'blob' THEN " + blob + "(" + x + ") ELSE " + text + "(" + x + ") END)");
    return close + 1;
  }
  // SUBSTRING of a Unicode column counts characters, not the bytes SQLite
  // keeps them in.
  if (fn == "substring" && IsColumnName(t_, i + 2, FirstComma(t_, i + 2, close))) {
    const std::string marker = typedCall("ss", i + 2);
    lv.emit(marker + "(" + expr(i + 2, close, tr, false) + ")");
    return close + 1;
  }
  std::string mapped = k.text;
  for (const auto& f : kFunctions)
    if (fn == f.tsql) mapped = f.sqlite;
  // count(*) is written directly, since a star there is not a select-list star.
  if (fn == "count" && t_[i + 2].isPunct("*") && close == i + 3) {
    lv.emit("count(*)");
    if (lv.topSelect) tr.simpleSelect = false;
    return close + 1;
  }
  // An aggregate anywhere in the top select list clears simpleSelect.
  if (lv.topSelect && lv.inSelectList &&
      (fn == "count" || fn == "sum" || fn == "min" || fn == "max" || fn == "avg" || fn == "count_big"))
    tr.simpleSelect = false;
  // count_big maps to SQLite's count.
  if (fn == "count_big") mapped = "count";
  lv.emit(mapped + "(" + expr(i + 2, close, tr, false) + ")");
  return close + 1;
}

// CAST(x AS type) and TRY_CAST.
size_t Translator::castAs(size_t b, size_t e) const {
  // Returns the first depth-0 AS in [b, e), or 0 when there is none; 0 is never a valid answer
  // because a call's arguments start after its name and parenthesis.
  int depth = 0;
  for (size_t q = b; q < e; ++q) {
    if (t_[q].isPunct("("))
      ++depth;
    else if (t_[q].isPunct(")"))
      --depth;
    else if (depth == 0 && t_[q].is("AS"))
      return q;
  }
  return 0;
}

size_t Translator::castCall(Level& lv, size_t i, size_t close) {
  // The type must run exactly to the closing parenthesis; anything after it is a syntax error near
  // the token after AS.
  const size_t as = castAs(i + 2, close);
  if (!as) throw SyntaxError(t_[close].text);
  size_t q = as + 1;
  auto ct = parseType(t_, q);
  if (!ct || q != close) throw SyntaxError(t_[as + 1].text);
  // Text cast to a national type and then to a binary one gives its UTF-16
  // bytes, as SQL Server keeps such text; the inner cast alone gives text.
  std::string fn = t_[i].is("CAST") ? "tds_cast(" : "tds_try_cast(";
  // This case is chosen for CAST(CAST(x AS nvarchar(10)) AS varbinary(20)): the inner cast must
  // end right before the outer AS and name a national type, and the outer call becomes tds_ncast.
  if (IsBinaryType(ct->type) && t_[i].is("CAST") && t_[i + 2].is("CAST") && t_[i + 3].isPunct("(")) {
    const size_t innerClose = matchParen(i + 3, as);
    if (const size_t innerAs = castAs(i + 4, innerClose)) {
      size_t r = innerAs + 1;
      auto inner = parseType(t_, r);
      if (inner && IsNCharType(inner->type) && innerClose + 1 == as) fn = "tds_ncast(";
    }
  }
  // The type goes in as a literal of its declaration, so tds_cast receives both value and target
  // type as arguments.
  lv.emit(fn + expr(i + 2, as, lv.tr, false) + ", " + Lit(TypeDeclaration(*ct, true)) + ")");
  return close + 1;
}

// CONVERT(type, x [, style]) and TRY_CONVERT.
size_t Translator::convertCall(Level& lv, size_t i, size_t close) {
  size_t q = i + 2;
  auto ct = parseType(t_, q);
  // CONVERT's type comes first and must be followed by a comma.
  if (!ct || !t_[q].isPunct(",")) throw SyntaxError(t_[q].text);
  size_t argB = q + 1, argE = close, styleB = 0;
  int depth = 0;
  // The first depth-0 comma after the value starts the optional style argument, which is passed as
  // a third argument.
  for (size_t z = argB; z < close; ++z) {
    if (t_[z].isPunct("("))
      ++depth;
    else if (t_[z].isPunct(")"))
      --depth;
    else if (depth == 0 && t_[z].isPunct(",")) {
      argE = z;
      styleB = z + 1;
      break;
    }
  }
  std::string call = std::string(t_[i].is("CONVERT") ? "tds_cast(" : "tds_try_cast(") + expr(argB, argE, lv.tr, false) +
                     ", " + Lit(TypeDeclaration(*ct, true));
  if (styleB) call += ", " + expr(styleB, close, lv.tr, false);
  lv.emit(call + ")");
  return close + 1;
}

// Keywords written through (upper-cased) and the niladic functions; false
// when the word at i is a name.
bool Translator::keyword(Level& lv, size_t& i) {
  const Token& k = t_[i];
  // The niladic forms take no parentheses, so they are caught here rather than in functionCall.
  if (k.is("CURRENT_TIMESTAMP")) {
    lv.emit("tds_getdate()");
    ++i;
    return true;
  }
  if (k.is("SYSTEM_USER") || k.is("SESSION_USER") || k.is("CURRENT_USER") || k.is("USER")) {
    lv.emit(k.is("SYSTEM_USER") ? "tds_login_name()" : "tds_user_name()");
    ++i;
    return true;
  }
  if (IsReservedWord(k) || k.is("LIKE") || k.is("ESCAPE") || k.is("CASE") || k.is("WHEN") || k.is("THEN") ||
      k.is("ELSE") || k.is("END") || k.is("ASC") || k.is("DESC") || k.is("BETWEEN") || k.is("NULL") || k.is("IS") ||
      k.is("NOT") || k.is("AND") || k.is("OR") || k.is("IN") || k.is("EXISTS") || k.is("ON") || k.is("INNER") ||
      k.is("OUTER") || k.is("LEFT") || k.is("RIGHT") || k.is("CROSS") || k.is("FULL") || k.is("BY") || k.is("AS")) {
    // COLLATE and the collation name after it are both dropped.
    if (k.is("COLLATE")) {  // collations: SQLite keeps its own
      i += 2;
      return true;
    }
    // Remaining keywords are written upper-cased and otherwise unchanged.
    lv.emit(ToUpper(k.text));
    ++i;
    return true;
  }
  return false;
}

// A column or a qualified star.
size_t Translator::nameRef(Level& lv, size_t i) {
  size_t p = i;
  auto parts = readName(t_, p);
  // A qualified star in a select list is recorded for expandStars with its qualifier.
  if (t_[p].isPunct(".") && t_[p + 1].isPunct("*")) {
    if (lv.inList) lv.stars.emplace_back(lv.nextPos(), parts.back());
    lv.emit(Q(parts.back()) + ".*");
    return p + 2;
  }
  // Only the last two parts are written, so db.dbo.t.c becomes "t"."c" and relies on the table's
  // alias.
  if (parts.size() >= 2)
    lv.emit(Q(parts[parts.size() - 2]) + "." + Q(parts.back()));
  else
    lv.emit(Q(parts.back()));
  return p;
}

// A variable or parameter, or one of the @@ functions.
std::string Translator::variable(const Token& k, Translation& tr) {
  std::string v = ToLower(k.text);
  std::string found;
  for (const auto& g : kGlobals)
    if (v == g.tsql) found = g.sqlite;
  // Any other @@ name is error 137; a plain variable becomes a numbered parameter.
  if (!found.empty()) return found;
  if (v.rfind("@@", 0) == 0) throw SqlError(137, "Must declare the scalar variable \"" + k.text + "\".", 15, 2, true);
  return param(k.text, tr);
}

size_t Translator::punct(Level& lv, size_t i) {
  const Token& k = t_[i];
  std::string s = k.text;
  // Statement separators are dropped.
  if (s == ";") return i + 1;
  // A "+" becomes "||" when a chain is running or either neighbour is a string operand. A "+" at
  // the level's first token is never concatenation.
  if (s == "+" && i > lv.b &&
      (lv.concatChain || stringOperand(i - 1, lv.b, true) || stringOperand(i + 1, lv.e, false))) {
    // T-SQL concatenates strings with +.
    lv.concatChain = true;
    lv.emit("||");
    return i + 1;
  }
  // Any other operator, such as "-" or "*", ends the chain.
  if (s != "+" && s != "(" && s != ")" && s != ".") lv.concatChain = false;
  // A minus directly before a number too long for a double is folded into one text literal, but
  // only where it is unary: at the level's start, after an operator other than ")", or after a
  // reserved word.
  if (s == "-" && t_[i + 1].kind == Token::Number && i + 1 < lv.e &&
      (i == lv.b || (t_[i - 1].kind == Token::Punct && !t_[i - 1].isPunct(")")) || IsReservedWord(t_[i - 1])) &&
      BeyondDouble(t_[i + 1].text)) {
    lv.emit(Lit("-" + t_[i + 1].text));
    return i + 2;
  }
  // !< means not less, so it becomes >=; !> becomes <=. A stray ")" or "::" is a syntax error
  // here.
  if (s == "!=")
    s = "<>";
  else if (s == "!<")
    s = ">=";
  else if (s == "!>")
    s = "<=";
  else if (s == ")" || s == "::" || s == "{" || s == "}")
    throw SyntaxError(s);
  // A star is a select-list star only at the start of an item; elsewhere it is multiplication.
  if (s == "*" && lv.inList && i == lv.listItemStart) {
    lv.stars.emplace_back(lv.nextPos(), "");
    lv.emit("*");
    return i + 1;
  }
  // Dots and commas are appended directly; emit would already skip the space, but this bypasses
  // its other checks.
  if (s == "." || s == ",")
    lv.out += s;
  else
    lv.emit(s);
  return i + 1;
}

// The select list item that ends at token endTok: its SQL, alias and what the
// result column's type and origin are.
void Translator::closeItem(Level& lv, size_t endTok) {
  if (!lv.topSelect || !lv.inSelectList) return;
  SelectItem it;
  // The item's SQL is taken before any alias is appended, so it excludes the alias.
  std::string sql = lv.out.substr(lv.itemStartOut);
  while (!sql.empty() && sql.front() == ' ') sql.erase(0, 1);
  if (!lv.itemAlias.empty()) {
    lv.out += " AS " + Q(lv.itemAlias);
    lv.itemAlias.clear();
    it.named = true;
  }
  it.sql = sql;
  size_t p = lv.itemStartTok;
  // The item counts as named after "expr AS alias", and also after an implicit alias following
  // ")", a literal, a number or a variable.
  if (endTok >= p + 2 && t_[endTok - 2].is("AS")) it.named = true;
  if (endTok >= p + 2 && t_[endTok - 1].isName() && !IsReservedWord(t_[endTok - 1]) &&
      (t_[endTok - 2].isPunct(")") || t_[endTok - 2].kind == Token::String || t_[endTok - 2].kind == Token::NString ||
       t_[endTok - 2].kind == Token::Number || t_[endTok - 2].kind == Token::Variable))
    it.named = true;
  itemShape(it, p, endTok);
  itemTypeSource(it, p, endTok);
  lv.tr.items.push_back(it);
}

// Whether the item is a variable, a star or a plain column.
void Translator::itemShape(SelectItem& it, size_t p, size_t endTok) const {
  // A single variable, possibly followed by an alias, records its lower-cased name; @@ functions
  // are excluded.
  if (t_[p].kind == Token::Variable && t_[p].text.rfind("@@", 0) != 0 &&
      (p + 1 == endTok || (t_[p + 1].is("AS") && p + 3 == endTok) || (t_[p + 1].isName() && p + 2 == endTok)))
    it.param = ToLower(t_[p].text);
  if (t_[p].isPunct("*") && p + 1 == endTok) {
    it.star = true;
  } else if (t_[p].isName() && !IsReservedWord(t_[p])) {
    size_t q = p;
    auto parts = readName(t_, q);
    // "t.*" is a qualified star; otherwise a name followed only by an optional alias is a plain
    // column, unless the name starts a call or ends in ")".
    if (t_[q].isPunct(".") && t_[q + 1].isPunct("*") && q + 2 == endTok) {
      it.star = true;
      it.qualifier = parts.back();
    } else if (q == endTok || (t_[q].is("AS") && q + 2 == endTok) ||
               (t_[q].isName() && !IsReservedWord(t_[q]) && q + 1 == endTok)) {
      if (!t_[q - 1].isPunct(")") && !t_[p + 1].isPunct("(")) {
        it.column = parts.back();
        if (parts.size() >= 2) it.qualifier = parts[parts.size() - 2];
      }
    }
  }
}

// The column whose type the item takes (ISNULL, COALESCE, MIN, MAX of it), or
// the type a CAST or CONVERT at its top gives it.
void Translator::itemTypeSource(SelectItem& it, size_t p, size_t endTok) const {
  // ISNULL, COALESCE, MIN, MAX or SUBSTRING whose first argument is a plain column take that
  // column's type.
  if ((t_[p].is("ISNULL") || t_[p].is("COALESCE") || t_[p].is("MIN") || t_[p].is("MAX") || t_[p].is("SUBSTRING")) &&
      t_[p + 1].isPunct("(") && t_[p + 2].isName()) {
    size_t q = p + 2;
    auto parts = readName(t_, q);
    if (t_[q].isPunct(",") || t_[q].isPunct(")")) {
      it.typeColumn = parts.back();
      if (parts.size() >= 2) it.typeQualifier = parts[parts.size() - 2];
    }
  }
  // CASE ... THEN col ... END: SQL Server gives the result the type of its
  // branches, so a LOB column stays a LOB when the other branches are NULL.
  if (t_[p].is("CASE")) {
    // The first depth-0 THEN or ELSE whose value is a plain column, followed by WHEN, ELSE or END,
    // gives the type. For example, CASE WHEN a = 1 THEN t.body ELSE NULL END takes t.body.
    int depth = 0;
    for (size_t q = p + 1; q < endTok; ++q) {
      if (t_[q].isPunct("(")) ++depth;
      if (t_[q].isPunct(")")) --depth;
      if (depth != 0 || !(t_[q].is("THEN") || t_[q].is("ELSE")) || !t_[q + 1].isName() || t_[q + 1].is("NULL"))
        continue;
      size_t r = q + 1;
      auto parts = readName(t_, r);
      if (t_[r].is("WHEN") || t_[r].is("ELSE") || t_[r].is("END")) {
        it.typeColumn = parts.back();
        if (parts.size() >= 2) it.typeQualifier = parts[parts.size() - 2];
        return;
      }
    }
    return;
  }
  if (!(t_[p].is("CAST") || t_[p].is("CONVERT") || t_[p].is("TRY_CAST") || t_[p].is("TRY_CONVERT")) ||
      !t_[p + 1].isPunct("("))
    return;
  size_t close = matchParen(p + 1, endTok);
  // A cast gives the item's type only when nothing but an optional alias follows its closing
  // parenthesis; "CAST(x AS int) + 1" gets no castType.
  if (!(close + 1 == endTok || (t_[close + 1].is("AS") && close + 3 == endTok) ||
        (t_[close + 1].isName() && close + 2 == endTok)))
    return;
  size_t q = p + 2;
  if (t_[p].is("CONVERT") || t_[p].is("TRY_CONVERT")) {
    it.castType = parseType(t_, q);
    return;
  }
  if (const size_t as = castAs(p + 2, close)) {
    q = as + 1;
    it.castType = parseType(t_, q);
  }
}

// Stars of the level's select list become its sources' columns.
void Translator::expandStars(Level& lv) {
  std::string& out = lv.out;
  // Stars are replaced from last to first, so replacing one never moves the positions recorded for
  // those before it.
  for (auto st = lv.stars.rbegin(); st != lv.stars.rend(); ++st) {
    std::string expansion;
    for (const auto& src : lv.levelSources) {
      if (!st->second.empty() && !IEquals(src.alias, st->second)) continue;
      std::string part;
      // Only tables of type 'U' expand to their column list in catalog order; other sources with
      // an alias become alias.*. A source without an alias abandons this star's expansion and
      // leaves it as written.
      if (src.table && src.table->type == 'U') {
        for (const auto& c : src.table->cols) part += (part.empty() ? "" : ", ") + Q(src.alias) + "." + Q(c.name);
      } else if (!src.alias.empty()) {
        part = Q(src.alias) + ".*";
      } else {
        expansion.clear();
        break;
      }
      expansion += (expansion.empty() ? "" : ", ") + part;
    }
    if (expansion.empty()) continue;
    size_t oldLen = st->second.empty() ? 1 : Q(st->second).size() + 2;
    // The text at the recorded position must still be the star; if it is not, that star is left as
    // written.
    if (out.compare(st->first, oldLen, st->second.empty() ? "*" : Q(st->second) + ".*") != 0) continue;
    out.replace(st->first, oldLen, expansion);
    // A star inside the select list shifts itemsEnd by the change in length.
    if (lv.topSelect && st->first < lv.tr.itemsEnd) lv.tr.itemsEnd += expansion.size() - oldLen;
  }
}

Translation Translator::select(size_t b, size_t e) {
  Translation tr;
  tr.kind = Translation::Select;
  // topSelect is true, so items, sources and simpleSelect are recorded for the outermost SELECT.
  tr.sql = expr(b, e, tr, true);
  return tr;
}

Translation Translator::expression(size_t b, size_t e) {
  Translation tr;
  // topSelect is false, so nothing about a select list is recorded.
  tr.sql = expr(b, e, tr, false);
  return tr;
}

namespace {
// Date, time, uniqueidentifier and bit columns get their inserted or updated value wrapped in
// tds_cast to the column's type; all other types are stored as given.
bool NeedsCoercion(const ColumnType& t) {
  switch (t.type) {
    case SqlType::DateTime:
    case SqlType::SmallDateTime:
    case SqlType::DateTime2:
    case SqlType::Date:
    case SqlType::Time:
    case SqlType::DateTimeOffset:
    case SqlType::UniqueIdentifier:
    case SqlType::Bit: return true;
    default: return false;
  }
}
}  // namespace

Translation Translator::insert(size_t b, size_t e) {
  Translation tr;
  tr.kind = Translation::Insert;
  size_t i = b + 1;
  // INTO is optional, as in T-SQL.
  if (t_[i].is("INTO")) ++i;
  if (!t_[i].isName()) throw SyntaxError(t_[i].text);
  std::string written;
  auto parts = readName(t_, i, &written);
  auto table = r_.resolveTable(parts, written);
  if (table->type != 'U')
    throw SqlError(4406,
                   "Update or insert of view or function '" + written +
                       "' failed because it contains a derived or constant field.",
                   16, 1, false);
  tr.target = table;
  std::vector<int> cols;
  bool explicitList = false;
  // A parenthesis that is not followed by SELECT is a column list; each name must be a column of
  // the table, or error 207 is raised.
  if (t_[i].isPunct("(") && !t_[i + 1].is("SELECT")) {
    explicitList = true;
    size_t close = matchParen(i, e);
    for (size_t p = i + 1; p < close;) {
      auto cparts = readName(t_, p);
      if (cparts.empty()) throw SyntaxError(t_[p].text);
      int idx = table->find(cparts.back());
      if (idx < 0) throw SqlError(207, "Invalid column name '" + cparts.back() + "'.", 16, 1, true);
      cols.push_back(idx);
      if (t_[p].isPunct(","))
        ++p;
      else if (p != close)
        throw SyntaxError(t_[p].text);
    }
    i = close + 1;
  } else {
    // Without a list, every column except identity and timestamp columns receives a value, in
    // catalog order.
    for (size_t c = 0; c < table->cols.size(); ++c)
      if (!table->cols[c].identity && table->cols[c].type.type != SqlType::Timestamp) cols.push_back(int(c));
  }
  bool idInList = table->identityCol >= 0 && std::find(cols.begin(), cols.end(), table->identityCol) != cols.end();
  bool idInsert = table->identityCol >= 0 && r_.identityInsertOn(*table);
  // Listing the identity column needs IDENTITY_INSERT on (error 544 otherwise), and with it on the
  // column must be listed (545, or 8101 when there is no list).
  if (idInList && !idInsert)
    throw SqlError(544,
                   "Cannot insert explicit value for identity column in table '" + table->name +
                       "' when IDENTITY_INSERT is set to OFF.",
                   16, 1, false);
  if (table->identityCol >= 0 && idInsert && !idInList)
    throw SqlError(explicitList ? 545 : 8101,
                   explicitList ? "Explicit value must be specified for identity column in table '" + table->name +
                                      "' either when IDENTITY_INSERT is set to ON or when a replication user is "
                                      "inserting into a NOT FOR REPLICATION identity column."
                                : "An explicit value for the identity column in table '" + table->name +
                                      "' can only be specified when a column list is used and IDENTITY_INSERT is ON.",
                   16, 1, false);
  tr.explicitIdentity = idInList;
  bool addIdentity = table->identityCol >= 0 && !idInList;
  // Columns the engine fills itself: the identity and timestamp (rowversion) columns.
  std::vector<std::pair<int, std::string>> extras;
  // Unlisted identity and timestamp columns are filled by the engine's functions. They go after
  // the listed columns, both in the column list and at the end of each row.
  if (addIdentity)
    extras.emplace_back(table->identityCol, "tds_next_identity(" + Lit(r_.identityKey(*table)) + ", " +
                                                std::to_string(table->cols[size_t(table->identityCol)].increment) +
                                                ")");
  for (size_t c = 0; c < table->cols.size(); ++c) {
    if (table->cols[c].type.type != SqlType::Timestamp) continue;
    // A timestamp column in the column list is error 273.
    if (std::find(cols.begin(), cols.end(), int(c)) != cols.end())
      throw SqlError(273,
                     "Cannot insert an explicit value into a timestamp column. Use INSERT with a column list to "
                     "exclude the timestamp column, or insert a DEFAULT into the timestamp column.",
                     16, 1, false);
    extras.emplace_back(int(c), "tds_rowversion()");
  }
  std::string idExpr;
  for (const auto& x : extras) idExpr += (idExpr.empty() ? "" : ", ") + x.second;
  std::string colList;
  for (int c : cols) colList += (colList.empty() ? "" : ",") + Q(table->cols[size_t(c)].name);
  for (const auto& x : extras) colList += (colList.empty() ? "" : ",") + Q(table->cols[size_t(x.first)].name);
  std::string head = "INSERT INTO " + table->qualified() + " (" + colList + ") ";

  // With engine-filled columns DEFAULT VALUES becomes a VALUES row of those alone; otherwise it is
  // passed through.
  if (t_[i].is("DEFAULT") && t_[i + 1].is("VALUES")) {
    tr.sql =
        !extras.empty() ? head + "VALUES (" + idExpr + ")" : "INSERT INTO " + table->qualified() + " DEFAULT VALUES";
    tr.singleRowValues = true;
    return tr;
  }
  if (t_[i].is("VALUES")) {
    ++i;
    std::string rows;
    int rowCount = 0;
    while (i < e) {
      if (!t_[i].isPunct("(")) throw SyntaxError(t_[i].text);
      size_t close = matchParen(i, e);
      std::vector<std::string> vals;
      size_t start = i + 1;
      int depth = 0;
      // The loop runs up to and including close so that the last value is split off there; an
      // empty value is a syntax error.
      for (size_t p = i + 1; p <= close; ++p) {
        if (p < close && t_[p].isPunct("("))
          ++depth;
        else if (p < close && t_[p].isPunct(")"))
          --depth;
        else if (p == close || (depth == 0 && t_[p].isPunct(","))) {
          if (start == p) throw SyntaxError(t_[p].text);
          size_t idx = vals.size();
          const ColDef* col = idx < cols.size() ? &table->cols[size_t(cols[idx])] : nullptr;
          // A lone variable becomes a parameter and is linked to its target column in
          // paramTargets.
          if (p == start + 1 && t_[start].kind == Token::Variable && t_[start].text.rfind("@@", 0) != 0) {
            if (col) tr.paramTargets[ToLower(t_[start].text)] = cols[idx];
            vals.push_back(param(t_[start].text, tr));
          } else if (t_[start].is("DEFAULT") && p == start + 1) {
            // SQLite has no DEFAULT keyword inside VALUES, so the column's default text is
            // tokenised and translated by its own Translator. A column without a default gets
            // NULL.
            if (col && !col->defaultText.empty()) {
              // The column's default: SQLite has no DEFAULT keyword in VALUES.
              std::vector<Token> dt = Tokenize(col->defaultText);
              Translator sub(dt, r_);
              vals.push_back(sub.expression(0, TokensEnd(dt)).sql);
            } else {
              vals.push_back("NULL");
            }
          } else {
            std::string v = expr(start, p, tr, false);
            if (col && NeedsCoercion(col->type))
              v = "tds_cast(" + v + ", " + Lit(TypeDeclaration(col->type, true)) + ")";
            vals.push_back(v);
          }
          start = p + 1;
        }
      }
      // Too many values is error 110; too few is 109.
      if (vals.size() > cols.size())
        throw SqlError(110,
                       "There are fewer columns in the INSERT statement than values specified in the VALUES "
                       "clause. The number of values in the VALUES clause must match the number of columns "
                       "specified in the INSERT statement.",
                       16, 1, false);
      if (vals.size() < cols.size())
        throw SqlError(109,
                       "There are more columns in the INSERT statement than values specified in the VALUES "
                       "clause. The number of values in the VALUES clause must match the number of columns "
                       "specified in the INSERT statement.",
                       16, 1, false);
      std::string row;
      for (auto& v : vals) row += (row.empty() ? "" : ", ") + v;
      if (!extras.empty()) row += (row.empty() ? "" : ", ") + idExpr;
      rows += (rows.empty() ? "(" : ", (") + row + ")";
      ++rowCount;
      i = close + 1;
      // Rows are separated by commas; after the last row only an optional ";" may follow before
      // the end.
      if (t_[i].isPunct(",")) {
        ++i;
        continue;
      }
      if (t_[i].isPunct(";")) ++i;
      if (i < e) throw SyntaxError(t_[i].text);
    }
    tr.singleRowValues = rowCount == 1;
    tr.sql = head + "VALUES " + rows;
    return tr;
  }
  // Otherwise the source is INSERT ... SELECT, with or without parentheses.
  bool paren = t_[i].isPunct("(");
  size_t selB = i, selE = e;
  if (paren) {
    selE = matchParen(i, e);
    selB = i + 1;
  }
  if (!t_[selB].is("SELECT")) throw SyntaxError(t_[selB].text);
  std::string sel = expr(selB, selE, tr, true);
  // The inner select's items and sources are dropped from this translation.
  tr.items.clear();
  tr.sources.clear();
  // The engine-filled values are added as extra columns around the translated select.
  if (!extras.empty())
    tr.sql = head + "SELECT *, " + idExpr + " FROM (" + sel + ")";
  else
    tr.sql = head + sel;
  return tr;
}

Translation Translator::update(size_t b, size_t e) {
  Translation tr;
  tr.kind = Translation::Update;
  size_t i = b + 1;
  std::string limit;
  // UPDATE TOP is rejected with error 102.
  if (t_[i].is("TOP")) throw SqlError(102, "Incorrect syntax near 'TOP'.", 15, 1, true);
  std::string written;
  auto parts = readName(t_, i, &written);
  if (parts.empty()) throw SyntaxError(t_[i].text);
  auto table = r_.resolveTable(parts, written);
  if (table->type != 'U')
    throw SqlError(4406,
                   "Update or insert of view or function '" + written +
                       "' failed because it contains a derived or constant field.",
                   16, 1, false);
  tr.target = table;
  if (t_[i].is("WITH") && t_[i + 1].isPunct("(")) i = matchParen(i + 1, e) + 1;
  if (!t_[i].is("SET")) throw SyntaxError(t_[i].text);
  ++i;
  std::string sets;
  while (i < e) {
    auto cparts = readName(t_, i);
    if (cparts.empty()) throw SyntaxError(t_[i].text);
    // col.WRITE(expr, offset, length): a piece into a (max) value in place.
    if (cparts.size() >= 2 && IEquals(cparts.back(), "WRITE") && t_[i].isPunct("(")) {
      int widx = table->find(cparts[cparts.size() - 2]);
      if (widx < 0) throw SqlError(207, "Invalid column name '" + cparts[cparts.size() - 2] + "'.", 16, 1, true);
      const ColDef& wcol = table->cols[size_t(widx)];
      const SqlType wt = wcol.type.type;
      if (!IsLob(wcol.type) || !(wt == SqlType::VarBinary || wt == SqlType::VarChar || wt == SqlType::NVarChar))
        throw SqlError(258, "Cannot call methods on " + TypeName(wt) + ".", 15, 1, false);
      const size_t close = matchParen(i, e);
      std::vector<std::pair<size_t, size_t>> args;
      size_t argStart = i + 1;
      int d = 0;
      for (size_t q = i + 1; q <= close; ++q) {
        if (t_[q].isPunct("(")) ++d;
        if (t_[q].isPunct(")")) {
          if (d == 0) {
            args.push_back({argStart, q});
            break;
          }
          --d;
        }
        if (d == 0 && t_[q].isPunct(",")) {
          args.push_back({argStart, q});
          argStart = q + 1;
        }
      }
      if (args.size() != 3) throw SyntaxError(t_[i].text);
      // The encoding letter passed to tds_write follows the column's type: n for nvarchar, c for
      // varchar, b for varbinary.
      const char* enc = wt == SqlType::NVarChar ? "n" : wt == SqlType::VarChar ? "c" : "b";
      std::string v = "tds_write(" + Q(wcol.name) + ", " + expr(args[0].first, args[0].second, tr, false) + ", " +
                      expr(args[1].first, args[1].second, tr, false) + ", " +
                      expr(args[2].first, args[2].second, tr, false) + ", '" + enc + "')";
      sets += (sets.empty() ? "" : ", ") + Q(wcol.name) + " = " + v;
      i = close + 1;
      if (t_[i].isPunct(",")) {
        ++i;
        continue;
      }
      break;
    }
    int idx = table->find(cparts.back());
    if (idx < 0) throw SqlError(207, "Invalid column name '" + cparts.back() + "'.", 16, 1, true);
    const ColDef& col = table->cols[size_t(idx)];
    // An identity column cannot be assigned (error 8102).
    if (col.identity) throw SqlError(8102, "Cannot update identity column '" + col.name + "'.", 16, 1, false);
    std::string op = t_[i].text;
    if (t_[i].kind != Token::Punct || (op != "=" && op != "+=" && op != "-=" && op != "*=" && op != "/="))
      throw SyntaxError(t_[i].text);
    ++i;
    size_t start = i;
    int depth = 0;
    // The value runs to a depth-0 comma, FROM, WHERE or OPTION.
    while (i < e) {
      if (t_[i].isPunct("("))
        ++depth;
      else if (t_[i].isPunct(")"))
        --depth;
      else if (depth == 0 && (t_[i].isPunct(",") || t_[i].is("FROM") || t_[i].is("WHERE") || t_[i].is("OPTION")))
        break;
      ++i;
    }
    if (start == i) throw SyntaxError(t_[i].text);
    std::string v;
    // A lone variable is linked to its column only for plain "="; a compound operator translates
    // it as an expression.
    if (i == start + 1 && t_[start].kind == Token::Variable && t_[start].text.rfind("@@", 0) != 0 && op == "=") {
      tr.paramTargets[ToLower(t_[start].text)] = idx;
      v = param(t_[start].text, tr);
    } else if (i == start + 1 && t_[start].is("DEFAULT")) {
      if (!col.defaultText.empty()) {
        std::vector<Token> dt = Tokenize(col.defaultText);
        Translator sub(dt, r_);
        v = sub.expression(0, TokensEnd(dt)).sql;
      } else {
        v = "NULL";
      }
    } else {
      v = expr(start, i, tr, false);
      // A compound assignment is rewritten with the column on the left: a += 1 gives "a" + (1).
      // Coercion then applies to the whole result.
      if (op != "=") v = Q(col.name) + " " + op.substr(0, 1) + " (" + v + ")";
      if (NeedsCoercion(col.type)) v = "tds_cast(" + v + ", " + Lit(TypeDeclaration(col.type, true)) + ")";
    }
    sets += (sets.empty() ? "" : ", ") + Q(col.name) + " = " + v;
    if (t_[i].isPunct(",")) {
      ++i;
      continue;
    }
    break;
  }
  // Every timestamp column gets a new row version on each update.
  for (const auto& c : table->cols)
    if (c.type.type == SqlType::Timestamp) sets += ", " + Q(c.name) + " = tds_rowversion()";
  // The rest of the statement, such as FROM or WHERE, is translated as one level and appended.
  std::string rest = i < e ? expr(i, e, tr, false) : "";
  tr.sql = "UPDATE " + table->qualified() + " AS " + Q(table->name) + " SET " + sets + (rest.empty() ? "" : " " + rest);
  // rowidSql is built only when the rest is empty or starts with WHERE; an UPDATE with FROM gets
  // none.
  if (i >= e || t_[i].is("WHERE"))
    tr.rowidSql = "SELECT " + Q(table->name) + ".rowid FROM " + table->qualified() + " AS " + Q(table->name) +
                  (rest.empty() ? "" : " " + rest);
  return tr;
}

Translation Translator::remove(size_t b, size_t e) {
  Translation tr;
  tr.kind = Translation::Delete;
  size_t i = b + 1;
  // DELETE TOP is rejected with error 102; FROM after DELETE is optional.
  if (t_[i].is("TOP")) throw SqlError(102, "Incorrect syntax near 'TOP'.", 15, 1, true);
  if (t_[i].is("FROM")) ++i;
  std::string written;
  auto parts = readName(t_, i, &written);
  if (parts.empty()) throw SyntaxError(t_[i].text);
  auto table = r_.resolveTable(parts, written);
  // A delete from anything other than a 'U' table is error 4405.
  if (table->type != 'U')
    throw SqlError(4405,
                   "View or function '" + written +
                       "' is not updatable because the modification affects "
                       "multiple base tables.",
                   16, 1, false);
  tr.target = table;
  if (t_[i].is("WITH") && t_[i + 1].isPunct("(")) i = matchParen(i + 1, e) + 1;
  std::string rest = i < e ? expr(i, e, tr, false) : "";
  tr.sql = "DELETE FROM " + table->qualified() + " AS " + Q(table->name) + (rest.empty() ? "" : " " + rest);
  return tr;
}

}  // namespace tds::detail
