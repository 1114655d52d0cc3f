// CREATE and DROP: tables, indexes, views, schemas and databases. The SQL
// Server declaration is kept in the catalog exactly as written; SQLite gets a
// table with the same columns, keys and unique indexes so it enforces them.

#include "EngineSession.h"
#include "SqlCodec.h"

#include <cstdio>
#include <random>

namespace tds::detail {

namespace {

// runCreate and runDrop take one statement's token range from a Batch and dispatch on the keyword
// after CREATE, ALTER or DROP. Tables go through createTable, indexes through createIndex and
// views through createView, while CREATE DATABASE, CREATE SCHEMA and every DROP form are handled
// inline. Each catalog-writing path except CREATE DATABASE works in the same order: parse and
// validate with no writes, call implicitBegin, open ddlSavepoint, run the SQLite DDL and the
// matching rows in the attached database's __tds_* catalog tables, call catalogChanged, commit,
// and finally report through b.sink.done. CREATE TABLE builds a TableDraft from the column and key
// elements, checks its keys, renders SQLite's table from it, then writes the catalog rows and
// names any unnamed keys. Failures are raised as SqlError carrying SQL Server's error numbers and
// messages, so a failed check throws before anything is written.
struct ObjectName {
  std::string db, schema, name, written;
};

// Returns 16 upper-case hex digits from one 64-bit Mersenne Twister per process, seeded once from
// random_device; writeTableCatalog uses it to make generated key names distinct. The 20-byte
// buffer holds the 16 digits plus the terminator.
std::string HexTag() {
  static std::mt19937_64 rng{std::random_device{}()};
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(rng()));
  return buf;
}

// Doubles every single quote so the text can go back inside a '...' literal, e.g. O'Brien becomes
// O''Brien; any other character is copied unchanged.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

// The text of tokens [b, e) as SQL Server would echo it.
std::string TokensText(const std::vector<Token>& t, size_t b, size_t e) {
  // Strings are re-quoted, quoted names bracketed and binary prefixed with 0x, and a word followed
  // by "(" is lower-cased as a function name. Tokens are joined by one space unless the join is
  // "tight". For example, GETDATE ( ) gives "getdate()" and a , b gives "a, b".
  std::string out;
  for (size_t i = b; i < e; ++i) {
    std::string s;
    switch (t[i].kind) {
      case Token::String: s = "'" + Escape(t[i].text) + "'"; break;
      case Token::NString: s = "N'" + Escape(t[i].text) + "'"; break;
      case Token::QuotedName: s = "[" + t[i].text + "]"; break;
      case Token::Binary: s = "0x" + t[i].text; break;
      case Token::Word: s = (i + 1 < e && t[i + 1].isPunct("(")) ? ToLower(t[i].text) : t[i].text; break;
      default: s = t[i].text; break;
    }
    // No space at the start, after "(" or ".", or before ")", ",", "(" or ".".
    bool tight = out.empty() || out.back() == '(' || s == ")" || s == "," || s == "(" || out.back() == '.' || s == ".";
    if (s == "(" && !out.empty() && std::isalnum(static_cast<unsigned char>(out.back()))) tight = true;
    if (!tight) out += ' ';
    out += s;
  }
  return out;
}

// t[open] must be "(". Depth rises on each "(" and falls on each ")"; the ")" that brings it back
// to zero is the match. If [open, e) ends first, the SyntaxError names the token at e, or the last
// token when e is past the end.
size_t MatchParen(const std::vector<Token>& t, size_t open, size_t e) {
  int depth = 0;
  for (size_t i = open; i < e; ++i) {
    if (t[i].isPunct("("))
      ++depth;
    else if (t[i].isPunct(")") && --depth == 0)
      return i;
  }
  throw SyntaxError(t[std::min(e, t.size() - 1)].text);
}

// A default as the catalog shows it: constants wrapped twice ("((0))"), other
// expressions once ("('x')", "(getdate())").
std::string DefaultDisplay(const std::vector<Token>& t, size_t b, size_t e) {
  // Strips outer parentheses only while the first "(" matches the last token, so "((0))" becomes 0
  // but "(a)+(b)" is kept whole. A bare or signed number then gets two pairs ("-1" becomes
  // "((-1))"), NULL gets one, and anything else is re-rendered inside one pair ("(getdate())").
  while (e > b + 1 && t[b].isPunct("(") && MatchParen(t, b, e) == e - 1) {
    ++b;
    --e;
  }
  bool number = (e == b + 1 && t[b].kind == Token::Number) ||
                (e == b + 2 && (t[b].isPunct("-") || t[b].isPunct("+")) && t[b + 1].kind == Token::Number);
  if (number) return "((" + (e == b + 2 ? t[b].text + t[b + 1].text : t[b].text) + "))";
  if (e == b + 1 && t[b].is("NULL")) return "(NULL)";
  return "(" + TokensText(t, b, e) + ")";
}

// Reads "(name [ASC|DESC], ...)" between open and close. When descending is given it receives
// exactly one flag per name in the same order, e.g. "(a, b DESC)" gives {a, b} and {false, true}.
// Any token that is neither a name nor a comma, and a missing comma, throws SyntaxError.
std::vector<std::string> NameList(const std::vector<Token>& t, size_t open, size_t close,
                                  std::vector<bool>* descending = nullptr) {
  std::vector<std::string> out;
  for (size_t p = open + 1; p < close;) {
    if (!t[p].isName()) throw SyntaxError(t[p].text);
    out.push_back(t[p].text);
    ++p;
    bool desc = false;
    if (t[p].is("ASC"))
      ++p;
    else if (t[p].is("DESC")) {
      desc = true;
      ++p;
    }
    if (descending) descending->push_back(desc);
    if (t[p].isPunct(","))
      ++p;
    else if (p != close)
      throw SyntaxError(t[p].text);
  }
  return out;
}

// An index or key before its catalog rows are written. desc runs parallel to cols. constraint
// marks keys declared inside CREATE TABLE. included is filled only by CREATE INDEX ... INCLUDE,
// and an empty name is filled in by writeTableCatalog.
struct IndexDraft {
  std::string name;
  bool primary = false, unique = false, clustered = false, constraint = false;
  std::vector<std::string> cols;
  std::vector<bool> desc;
  std::vector<std::string> included;
};

}  // namespace

// DDL writes the catalog in several steps: when it fails, the cached table
// definitions may hold what the rollback took back.
Savepoint SessionImpl::ddlSavepoint() {
  // Every DDL path creates this savepoint after implicitBegin and calls commit() on it only after
  // catalogChanged. The callback does nothing but empty the session's tables_ cache.
  return Savepoint(db(), "tds_ddl", [this] { tables_.clear(); });
}

// t[i] is CREATE or ALTER. ALTER and CREATE OR ALTER are accepted only before VIEW. p moves past
// OR ALTER here only for that check: createView reads these tokens again from i.
void SessionImpl::runCreate(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  size_t p = i + 1;
  if (t[i].is("ALTER") || (t[p].is("OR") && t[p + 1].is("ALTER"))) {
    if (!t[i].is("ALTER")) p += 2;
    if (!t[p].is("VIEW")) throw SyntaxError(t[p].text);
  }
  if (t[p].is("TABLE")) return createTable(b, i, e);
  if (t[p].is("VIEW")) return createView(b, i, e);
  if (t[p].is("INDEX") || t[p].is("UNIQUE") || t[p].is("CLUSTERED") || t[p].is("NONCLUSTERED"))
    return createIndex(b, i, e);
  // CREATE DATABASE fails with 226 when an explicit transaction is open (tranCount_ > 0). It takes
  // no implicitBegin and no savepoint and goes straight to engine_.createDatabase.
  if (t[p].is("DATABASE")) {
    if (tranCount_ > 0)
      throw SqlError(226, "CREATE DATABASE statement not allowed within multi-statement transaction.", 16, 1, false);
    ++p;
    if (!t[p].isName()) throw SyntaxError(t[p].text);
    engine_.createDatabase(t[p].text);
    b.sink.done(false, 0);
    return;
  }
  // CREATE SCHEMA checks for a duplicate name before opening the savepoint, so an existing schema
  // fails with 2714 and nothing is written.
  if (t[p].is("SCHEMA")) {
    ++p;
    if (!t[p].isName()) throw SyntaxError(t[p].text);
    std::string name = t[p].text;
    implicitBegin(b.sink);
    std::string alias = attach(current_);
    Stmt ex(db(), "SELECT 1 FROM " + Q(alias) + ".__tds_schemas WHERE name = ?");
    ex.bind(1, name);
    if (ex.step())
      throw SqlError(2714, "There is already an object named '" + name + "' in the database.", 16, 6, false);
    Savepoint savepoint = ddlSavepoint();
    // The new schema_id is one more than the largest id below 16384, and never less than 5. For
    // example, ids 1 to 4 give 5, and a largest low id of 7 gives 8; ids of 16384 and above are
    // ignored.
    Stmt ins(db(), "INSERT INTO " + Q(alias) + ".__tds_schemas SELECT max(5, coalesce((SELECT max(schema_id) FROM " +
                       Q(alias) + ".__tds_schemas WHERE schema_id < 16384), 0) + 1), ?, 1");
    ins.bind(1, name);
    ins.step();
    catalogChanged(alias);
    savepoint.commit();
    b.sink.done(false, 0);
    return;
  }
  throw SyntaxError(t[p].text);
}

// A table being created: its columns as the catalog keeps them, their SQLite
// declarations (same order) and its keys.
struct TableDraft {
  std::string name;
  std::vector<ColDef> cols;
  std::vector<std::string> sqliteCols;
  std::vector<IndexDraft> indexes;
};

// The database and schema a new object goes into.
struct NewObject {
  // Filled by newObjectTarget: alias is the attached name of the target database, and schemaId is
  // the schema's row id in __tds_schemas.
  DatabaseEntry db;
  std::string alias;
  std::string schema;  // as the catalog spells it
  int64_t schemaId = 0;
};

namespace {

// PRIMARY KEY (...) or UNIQUE (...) among a table's elements, at k.
void ParseTableKey(const std::vector<Token>& t, size_t k, size_t elemEnd, const std::string& constraintName,
                   TableDraft& draft) {
  // k is at PRIMARY (PRIMARY KEY takes two tokens) or UNIQUE (one token). A primary key is
  // clustered unless NONCLUSTERED follows, and a unique key is nonclustered unless CLUSTERED
  // follows. constraintName may be empty; writeTableCatalog names such keys later.
  IndexDraft ix;
  ix.constraint = true;
  ix.name = constraintName;
  ix.primary = t[k].is("PRIMARY");
  ix.unique = true;
  k += ix.primary ? 2 : 1;
  ix.clustered = ix.primary;
  if (t[k].is("CLUSTERED")) {
    ix.clustered = true;
    ++k;
  } else if (t[k].is("NONCLUSTERED")) {
    ix.clustered = false;
    ++k;
  }
  if (!t[k].isPunct("(")) throw SyntaxError(t[k].text);
  size_t c2 = MatchParen(t, k, elemEnd);
  ix.cols = NameList(t, k, c2, &ix.desc);
  draft.indexes.push_back(ix);
}

// Sizes and precisions SQL Server refuses.
void CheckColumnType(const ColDef& c) {
  // Error 131 is raised for char or binary lengths above 8000, nchar lengths above 4000, and a
  // zero length on any bounded string-like type except timestamp; LOB types are exempt. Decimal
  // and numeric need a precision from 1 to 38 and a scale no greater than the precision, or error
  // 2750 is raised.
  if (((c.type.type == SqlType::VarChar || c.type.type == SqlType::VarBinary || c.type.type == SqlType::Char ||
        c.type.type == SqlType::Binary) &&
       c.type.length > 8000) ||
      ((c.type.type == SqlType::NVarChar || c.type.type == SqlType::NChar) && c.type.length > 4000) ||
      (c.type.length == 0 && IsStringish(c.type.type) && !IsLob(c.type) && c.type.type != SqlType::Timestamp))
    throw SqlError(131,
                   "The size (" + std::to_string(c.type.length) + ") given to the column '" + c.name +
                       "' exceeds the maximum allowed for any data type (8000).",
                   15, 2, false);
  if ((c.type.type == SqlType::Decimal || c.type.type == SqlType::Numeric) &&
      (c.type.precision < 1 || c.type.precision > 38 || c.type.scale > c.type.precision))
    throw SqlError(2750,
                   "Column or parameter #" + std::to_string(c.columnId) + ": Specified column precision " +
                       std::to_string(c.type.precision) + " is greater than the maximum precision of 38.",
                   16, 1, false);
}

// What a column's options say beyond the ColDef itself.
struct ColumnOptions {
  // sqliteDefault is later passed to SqliteColumn as the start of the column's constraint text. A
  // column PRIMARY KEY is clustered unless NONCLUSTERED is written.
  std::string sqliteDefault;  // " DEFAULT (...)" or empty
  bool primary = false, unique = false;
  bool pkClustered = true;
};

// IDENTITY [(seed, increment)] at k; returns the token after it.
size_t ParseIdentity(const std::vector<Token>& t, size_t k, size_t elemEnd, ColDef& c) {
  // IDENTITY always makes the column NOT NULL. Without parentheses, seed and increment keep the
  // ColDef's values. Inside the parentheses, each number is negated by a "-" just before it, and
  // exactly two numbers are required, e.g. IDENTITY(-5, 2) gives seed -5 and increment 2.
  c.identity = true;
  c.nullable = false;
  ++k;
  if (!t[k].isPunct("(")) return k;
  size_t c2 = MatchParen(t, k, elemEnd);
  std::vector<int64_t> nums;
  bool neg = false;
  for (size_t z = k + 1; z < c2; ++z) {
    if (t[z].isPunct("-"))
      neg = true;
    else if (t[z].kind == Token::Number) {
      nums.push_back(std::strtoll(t[z].text.c_str(), nullptr, 10) * (neg ? -1 : 1));
      neg = false;
    }
  }
  if (nums.size() != 2) throw SyntaxError(t[k + 1].text);
  c.seed = nums[0];
  c.increment = nums[1];
  return c2 + 1;
}

// The value of DEFAULT at k (after the keyword); returns the token after it.
size_t ParseDefault(const std::vector<Token>& t, size_t k, size_t elemEnd, Translator& tr, ColDef& c,
                    ColumnOptions& o) {
  // The default's extent is chosen by its first token: a parenthesised group, a signed number (two
  // tokens), a function call word(...), or else one single token. The same range [db0, k) gives
  // both the catalog text (DefaultDisplay) and the SQLite expression (the Translator).
  size_t db0 = k;
  if (t[k].isPunct("(")) {
    k = MatchParen(t, k, elemEnd) + 1;
  } else if (t[k].isPunct("-") || t[k].isPunct("+")) {
    k += 2;
  } else if (t[k].kind == Token::Word && t[k + 1].isPunct("(")) {
    k = MatchParen(t, k + 1, elemEnd) + 1;
  } else {
    ++k;
  }
  c.defaultText = DefaultDisplay(t, db0, k);
  std::string expr = tr.expression(db0, k).sql;
  // Date, time and uniqueidentifier defaults are wrapped in tds_cast to the column's declared
  // type, so SQLite stores the converted value rather than the raw expression result.
  if (c.type.type == SqlType::DateTime || c.type.type == SqlType::SmallDateTime || c.type.type == SqlType::DateTime2 ||
      c.type.type == SqlType::Date || c.type.type == SqlType::Time || c.type.type == SqlType::DateTimeOffset ||
      c.type.type == SqlType::UniqueIdentifier)
    expr = "tds_cast(" + expr + ", " + Lit(TypeDeclaration(c.type, true)) + ")";
  o.sqliteDefault = " DEFAULT (" + expr + ")";
  return k;
}

// REFERENCES table [(columns)] [ON DELETE | ON UPDATE action]... at k:
// accepted and not enforced. Returns the token after it.
size_t SkipReferences(const std::vector<Token>& t, size_t k, size_t elemEnd) {
  // k is at REFERENCES, and readName moves k past the referenced table's name. For each ON DELETE
  // or ON UPDATE, NO ACTION, SET NULL and SET DEFAULT take two tokens and any other action takes
  // one.
  ++k;
  Translator::readName(t, k);
  if (t[k].isPunct("(")) k = MatchParen(t, k, elemEnd) + 1;
  while (t[k].is("ON") && (t[k + 1].is("DELETE") || t[k + 1].is("UPDATE"))) {
    k += 2;
    if (t[k].is("NO") || t[k].is("SET"))
      k += 2;
    else
      ++k;
  }
  return k;
}

// The options after a column's type, [k, elemEnd).
ColumnOptions ParseColumnOptions(const std::vector<Token>& t, size_t k, size_t elemEnd, Translator& tr, ColDef& c) {
  // Each branch consumes exactly its own tokens, and an unknown token throws SyntaxError. A column
  // CONSTRAINT name, COLLATE, ROWGUIDCOL, SPARSE, FILESTREAM, NOT FOR REPLICATION and CHECK (...)
  // are skipped, so the collation used is always the one SqliteColumn picks. An explicit NULL
  // after IDENTITY is later overridden by ParseColumn.
  ColumnOptions o;
  while (k < elemEnd) {
    if (t[k].is("IDENTITY")) {
      k = ParseIdentity(t, k, elemEnd, c);
    } else if (t[k].is("NOT") && t[k + 1].is("NULL")) {
      c.nullable = false;
      k += 2;
    } else if (t[k].is("NULL")) {
      c.nullable = true;
      ++k;
    } else if (t[k].is("CONSTRAINT")) {
      k += 2;
    } else if (t[k].is("DEFAULT")) {
      k = ParseDefault(t, k + 1, elemEnd, tr, c, o);
    } else if (t[k].is("PRIMARY") && t[k + 1].is("KEY")) {
      o.primary = true;
      k += 2;
      if (t[k].is("CLUSTERED"))
        ++k;
      else if (t[k].is("NONCLUSTERED")) {
        o.pkClustered = false;
        ++k;
      }
    } else if (t[k].is("UNIQUE")) {
      o.unique = true;
      ++k;
      if (t[k].is("CLUSTERED") || t[k].is("NONCLUSTERED")) ++k;
    } else if (t[k].is("COLLATE")) {
      k += 2;
    } else if (t[k].is("ROWGUIDCOL") || t[k].is("SPARSE") || t[k].is("FILESTREAM")) {
      ++k;
    } else if (t[k].is("NOT") && t[k + 1].is("FOR") && t[k + 2].is("REPLICATION")) {
      k += 3;
    } else if (t[k].is("CHECK")) {
      ++k;
      if (t[k].isPunct("(")) k = MatchParen(t, k, elemEnd) + 1;
    } else if (t[k].is("REFERENCES")) {
      k = SkipReferences(t, k, elemEnd);
    } else {
      throw SyntaxError(t[k].text);
    }
  }
  return o;
}

// The column's declaration in SQLite's table, less NOT NULL (known only once
// the keys are).
std::string SqliteColumn(const ColDef& c, std::string constraints) {
  // constraints arrives holding the DEFAULT clause, and the length check is appended to it.
  std::string line = Q(c.name) + " " + TypeDeclaration(c.type, true);
  // Beyond 15 digits a double loses digits: such decimals are kept as exact text.
  if ((c.type.type == SqlType::Decimal || c.type.type == SqlType::Numeric) && c.type.precision > 15)
    line = Q(c.name) + " " + TypeName(c.type.type) + " blob(" + std::to_string(c.type.precision) + "," +
           std::to_string(c.type.scale) + ")";
  // Bounded and unbounded non-LOB char and nchar columns compare with the TDS_CI collation.
  if (!IsLob(c.type) && (IsCharType(c.type.type) || IsNCharType(c.type.type))) line += " COLLATE TDS_CI";
  // A value longer than a bounded column fails as on SQL Server (8152).
  if (c.type.length > 0 && !IsLob(c.type) &&
      (c.type.type == SqlType::Char || c.type.type == SqlType::VarChar || c.type.type == SqlType::NChar ||
       c.type.type == SqlType::NVarChar || c.type.type == SqlType::Binary || c.type.type == SqlType::VarBinary))
    constraints += " CONSTRAINT " + Q("tds_len." + c.name) + " CHECK (length(" + Q(c.name) +
                   ") <= " + std::to_string(c.type.length) + ")";
  return line + constraints;
}

// A column definition, [k, elemEnd).
void ParseColumn(const std::vector<Token>& t, size_t k, size_t elemEnd, Translator& tr, TableDraft& draft) {
  // columnId is one more than the number of columns already parsed, so the first column is 1.
  // parseType moves k past the type; when no type is found, error 2715 quotes the token at k. A
  // column PRIMARY KEY or UNIQUE adds a one-column, unnamed, ascending IndexDraft.
  if (!t[k].isName()) throw SyntaxError(t[k].text);
  ColDef c;
  c.name = t[k].text;
  c.columnId = int(draft.cols.size()) + 1;
  ++k;
  auto type = Translator::parseType(t, k);
  if (!type)
    throw SqlError(
        2715,
        "Column, parameter, or variable #" + std::to_string(c.columnId) + ": Cannot find data type " + t[k].text + ".",
        16, 6, false);
  c.type = *type;
  CheckColumnType(c);
  ColumnOptions o = ParseColumnOptions(t, k, elemEnd, tr, c);
  if (o.primary) {
    c.nullable = false;
    IndexDraft ix;
    ix.primary = ix.unique = ix.constraint = true;
    ix.clustered = o.pkClustered;
    ix.cols = {c.name};
    ix.desc = {false};
    draft.indexes.push_back(ix);
  }
  if (o.unique) {
    IndexDraft ix;
    ix.unique = ix.constraint = true;
    ix.cols = {c.name};
    ix.desc = {false};
    draft.indexes.push_back(ix);
  }
  // The duplicate check compares names case-insensitively and runs after the options have been
  // parsed, so a bad option is reported before a repeated name.
  for (const auto& other : draft.cols)
    if (IEquals(other.name, c.name))
      throw SqlError(2705,
                     "Column names in each table must be unique. Column name '" + c.name + "' in table '" + draft.name +
                         "' is specified more than once.",
                     16, 3, false);
  // An identity column is NOT NULL even if NULL was written after IDENTITY.
  c.nullable = c.nullable && !c.identity;
  draft.sqliteCols.push_back(SqliteColumn(c, o.sqliteDefault));
  draft.cols.push_back(c);
}

// The elements between the parentheses at open and close: columns and table
// constraints.
void ParseTableElements(const std::vector<Token>& t, size_t open, size_t close, Translator& tr, TableDraft& draft) {
  // Elements are cut at commas outside parentheses, so DECIMAL(10, 2) or a key list stays inside
  // one element [q, elemEnd). A CONSTRAINT name is allowed only before PRIMARY, UNIQUE, FOREIGN or
  // CHECK, and table-level FOREIGN and CHECK are skipped. q then steps past the comma, and a table
  // without a single column throws SyntaxError at ")".
  size_t q = open + 1;
  while (q < close) {
    size_t elemEnd = q;
    int depth = 0;
    while (elemEnd < close) {
      if (t[elemEnd].isPunct("("))
        ++depth;
      else if (t[elemEnd].isPunct(")"))
        --depth;
      else if (depth == 0 && t[elemEnd].isPunct(","))
        break;
      ++elemEnd;
    }
    size_t k = q;
    std::string constraintName;
    if (t[k].is("CONSTRAINT")) {
      constraintName = t[k + 1].text;
      k += 2;
    }
    if (t[k].is("PRIMARY") || t[k].is("UNIQUE")) {
      ParseTableKey(t, k, elemEnd, constraintName, draft);
    } else if (t[k].is("FOREIGN") || t[k].is("CHECK")) {
      // Accepted and not enforced.
    } else if (!constraintName.empty()) {
      throw SyntaxError(t[k].text);
    } else {
      ParseColumn(t, k, elemEnd, tr, draft);
    }
    q = elemEnd + (elemEnd < close ? 1 : 0);
  }
  if (draft.cols.empty()) throw SyntaxError(")");
}

// One primary key at most, on columns that exist; its columns become NOT NULL.
void CheckKeys(TableDraft& draft) {
  // This must run after every element is parsed and before SqliteTableDdl, because it edits
  // sqliteCols. More than one primary key fails with 8110, and a key column that matches no column
  // case-insensitively fails with 1911. Primary key columns become NOT NULL, and then every
  // non-nullable column gets NOT NULL in its SQLite declaration.
  int primaries = 0;
  for (auto& ix : draft.indexes) {
    if (ix.primary && ++primaries > 1)
      throw SqlError(8110, "Cannot add multiple PRIMARY KEY constraints to table '" + draft.name + "'.", 16, 0, false);
    for (const auto& cn : ix.cols) {
      bool found = false;
      for (auto& c : draft.cols) {
        if (IEquals(c.name, cn)) {
          found = true;
          if (ix.primary) c.nullable = false;
        }
      }
      if (!found)
        throw SqlError(1911, "Column name '" + cn + "' does not exist in the target table or view.", 16, 1, false);
    }
  }
  for (size_t k = 0; k < draft.cols.size(); ++k)
    if (!draft.cols[k].nullable) draft.sqliteCols[k] += " NOT NULL";
}

// SQLite's CREATE TABLE. Large columns go last: SQLite writes a zero-filled
// value that ends the row without allocating it, which is how values are
// streamed in.
std::string SqliteTableDdl(const NewObject& at, const TableDraft& draft) {
  // The SQLite table is named alias."schema.name", e.g. "dbo.T" inside the attached database. Two
  // passes write the non-LOB columns in order and then the LOB columns, so columns a int, b
  // varchar(max), c int come out as a, c, b. Keys follow as table constraints in draft order;
  // clustered and DESC are not carried over.
  std::string ddl = "CREATE TABLE " + Q(at.alias) + "." + Q(at.schema + "." + draft.name) + " (";
  bool firstCol = true;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t k = 0; k < draft.sqliteCols.size(); ++k)
      if (IsLob(draft.cols[k].type) == (pass == 1)) {
        ddl += (firstCol ? "" : ", ") + draft.sqliteCols[k];
        firstCol = false;
      }
  for (const auto& ix : draft.indexes) {
    ddl += std::string(", ") + (ix.primary ? "PRIMARY KEY (" : "UNIQUE (");
    for (size_t k = 0; k < ix.cols.size(); ++k) ddl += (k ? ", " : "") + Q(ix.cols[k]);
    ddl += ")";
  }
  return ddl + ")";
}

}  // namespace

// A view may be created in sys or INFORMATION_SCHEMA, a table not.
NewObject SessionImpl::newObjectTarget(const std::vector<std::string>& parts, bool systemSchemas) {
  // One to three name parts are expected. The database comes from a three-part name and otherwise
  // is current_; the schema comes from the second-last part and otherwise is dbo. An empty part,
  // as in db..t, falls back the same way. The returned schema is spelled as the catalog stores it,
  // and sys or INFORMATION_SCHEMA, when not allowed, gets the same error 2760 as a missing schema.
  std::string dbName = parts.size() == 3 && !parts[0].empty() ? parts[0] : current_;
  std::string schema = parts.size() >= 2 && !parts[parts.size() - 2].empty() ? parts[parts.size() - 2] : "dbo";
  auto d = engine_.findDatabase(dbName);
  if (!d) throw DatabaseMissing(dbName);
  NewObject at;
  at.db = *d;
  at.alias = attach(d->name);
  Stmt st(db(), "SELECT schema_id, name FROM " + Q(at.alias) + ".__tds_schemas WHERE name = ?");
  st.bind(1, schema);
  if (!st.step() || (!systemSchemas && (IEquals(schema, "sys") || IEquals(schema, "INFORMATION_SCHEMA"))))
    throw SqlError(
        2760,
        "The specified schema name \"" + schema + "\" either does not exist or you do not have permission to use it.",
        16, 1, false);
  at.schemaId = st.integer(0);
  at.schema = st.text(1);
  return at;
}

int64_t SessionImpl::newObjectId(const std::string& alias) {
  // The new id is the largest object_id plus 16 plus 0 to 15, and the count starts from 901578193
  // when the table is empty. For example, a largest id of 1000 gives a value from 1016 to 1031.
  Stmt st(db(),
          "SELECT coalesce(max(object_id), 901578193) + 16 + abs(random() % 16) FROM " + Q(alias) + ".__tds_objects");
  st.step();
  return st.integer(0);
}

void SessionImpl::createTable(Batch& b, size_t i, size_t e) {
  // p starts after CREATE TABLE, and readName moves it past the name while written keeps the name
  // as typed. The checks come in order: name length (103), target schema, any existing object of
  // that name in the schema (2714), then "(". None of them writes anything.
  const auto& t = b.toks;
  size_t p = i + 2;
  std::string written;
  auto parts = Translator::readName(t, p, &written);
  if (parts.empty() || parts.size() > 3) throw SyntaxError(t[p].text);
  TableDraft draft;
  draft.name = parts.back();
  if (draft.name.size() > 128)
    throw SqlError(
        103, "The identifier that starts with '" + draft.name.substr(0, 128) + "' is too long. Maximum length is 128.",
        15, 4, true);
  NewObject at = newObjectTarget(parts, false);
  {
    Stmt st(db(), "SELECT 1 FROM " + Q(at.alias) + ".__tds_objects WHERE schema_id = ? AND name = ?");
    st.bind(1, at.schemaId).bind(2, draft.name);
    if (st.step())
      throw SqlError(2714, "There is already an object named '" + draft.name + "' in the database.", 16, 6, false);
  }
  if (!t[p].isPunct("(")) throw SyntaxError(t[p].text);
  Translator tr(t, *this);
  ParseTableElements(t, p, MatchParen(t, p, e), tr, draft);
  CheckKeys(draft);
  std::string ddl = SqliteTableDdl(at, draft);

  implicitBegin(b.sink);
  Savepoint savepoint = ddlSavepoint();
  Exec(db(), ddl);
  int64_t objectId = writeTableCatalog(at, draft);
  catalogChanged(at.alias);
  savepoint.commit();
  // After commit, each identity column's engine counter is set to seed minus increment, one step
  // before the seed, e.g. 90 for IDENTITY(100, 10). identityKey needs only the database and object
  // id, so a temporary TableDef carries just those two.
  for (const auto& c : draft.cols) {
    if (c.identity) {
      TableDef tmp;
      tmp.db = at.db.name;
      tmp.objectId = objectId;
      engine_.identitySet(identityKey(tmp), c.seed - c.increment);
    }
  }
  b.sink.done(false, 0);
}

// The new table's rows in the catalog: the object, its columns, its indexes
// and key constraints (unnamed keys get their generated names here). Returns
// its object id.
int64_t SessionImpl::writeTableCatalog(const NewObject& at, TableDraft& draft) {
  // The table's object row is written first, because each key's constraint object takes
  // max(object_id) + 1 after it. Column types are stored as TypeDeclaration(type, false), while
  // SQLite's table used the true form.
  const std::string& alias = at.alias;
  std::string now = CatalogTime();
  int64_t objectId = newObjectId(alias);
  {
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_objects VALUES (?, ?, ?, 'U', 0, ?, ?, NULL)");
    st.bind(1, objectId).bind(2, at.schemaId).bind(3, draft.name).bind(4, now).bind(5, now);
    st.step();
  }
  for (const auto& c : draft.cols) {
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_columns VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, objectId).bind(2, int64_t(c.columnId)).bind(3, c.name).bind(4, TypeDeclaration(c.type, false));
    st.bind(5, int64_t(c.nullable)).bind(6, int64_t(c.identity));
    if (c.identity)
      st.bind(7, c.seed).bind(8, c.increment);
    else
      st.bindNull(7).bindNull(8);
    if (c.defaultText.empty())
      st.bindNull(9);
    else
      st.bind(9, c.defaultText);
    st.step();
  }
  // A table without a clustered key gets a heap row with index_id 0 and no name.
  bool clustered = false;
  for (const auto& ix : draft.indexes) clustered = clustered || ix.clustered;
  int nextIndexId = 2;
  if (!clustered) {
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_indexes VALUES (?, 0, NULL, 0, 0, 0, 0, NULL)");
    st.bind(1, objectId);
    st.step();
  }
  for (auto& ix : draft.indexes) {
    // The clustered key takes index_id 1 and the others take 2, 3, ... in draft order.
    int indexId = ix.clustered ? 1 : nextIndexId++;
    if (ix.name.empty())
      ix.name = std::string(ix.primary ? "PK__" : "UQ__") + draft.name.substr(0, 8) + "__" + HexTag();
    // sqlite_name stays NULL here because the table's own PRIMARY KEY and UNIQUE clauses enforce
    // these keys. DROP INDEX also skips these rows because of their primary-key and
    // unique-constraint flags.
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_indexes VALUES (?, ?, ?, ?, 1, ?, ?, NULL)");
    st.bind(1, objectId).bind(2, int64_t(indexId)).bind(3, ix.name).bind(4, int64_t(ix.clustered ? 1 : 2));
    st.bind(5, int64_t(ix.primary)).bind(6, int64_t(!ix.primary));
    st.step();
    for (size_t k = 0; k < ix.cols.size(); ++k) {
      int colId = 0;
      for (const auto& c : draft.cols)
        if (IEquals(c.name, ix.cols[k])) colId = c.columnId;
      Stmt ic(db(), "INSERT INTO " + Q(alias) + ".__tds_index_columns VALUES (?, ?, ?, ?, ?, ?, 0)");
      // The index column id and the key ordinal are both k + 1, and the column is found by a
      // case-insensitive name match.
      ic.bind(1, objectId).bind(2, int64_t(indexId)).bind(3, int64_t(k + 1)).bind(4, int64_t(colId));
      ic.bind(5, int64_t(k + 1)).bind(6, int64_t(ix.desc.size() > k && ix.desc[k]));
      ic.step();
    }
    // The key constraint is an object of its own, as on SQL Server.
    Stmt co(db(), "INSERT INTO " + Q(alias) + ".__tds_objects VALUES ((SELECT max(object_id) + 1 FROM " + Q(alias) +
                      ".__tds_objects), ?, ?, ?, ?, ?, ?, NULL)");
    co.bind(1, at.schemaId).bind(2, ix.name).bind(3, std::string(ix.primary ? "PK" : "UQ")).bind(4, objectId);
    co.bind(5, now).bind(6, now);
    co.step();
  }
  return objectId;
}

// Reads [UNIQUE] [CLUSTERED|NONCLUSTERED] INDEX name ON table (columns) [INCLUDE (columns)]. Any
// failure to resolve the table becomes error 1088, and only user tables ('U') are accepted.
void SessionImpl::createIndex(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  size_t p = i + 1;
  IndexDraft ix;
  if (t[p].is("UNIQUE")) {
    ix.unique = true;
    ++p;
  }
  if (t[p].is("CLUSTERED")) {
    ix.clustered = true;
    ++p;
  } else if (t[p].is("NONCLUSTERED"))
    ++p;
  if (!t[p].is("INDEX")) throw SyntaxError(t[p].text);
  ++p;
  if (!t[p].isName()) throw SyntaxError(t[p].text);
  ix.name = t[p].text;
  ++p;
  if (!t[p].is("ON")) throw SyntaxError(t[p].text);
  ++p;
  std::string written;
  auto parts = Translator::readName(t, p, &written);
  std::shared_ptr<const TableDef> table;
  try {
    table = resolveTable(parts, written);
  } catch (const SqlError&) {
    throw SqlError(1088,
                   "Cannot find the object \"" + written +
                       "\" because it does not exist or you do not have "
                       "permissions.",
                   16, 12, false);
  }
  if (table->type != 'U')
    throw SqlError(1939, "Cannot create index on view '" + written + "' because the view is not schema bound.", 16, 1,
                   false);
  if (!t[p].isPunct("(")) throw SyntaxError(t[p].text);
  size_t close = MatchParen(t, p, e);
  ix.cols = NameList(t, p, close, &ix.desc);
  p = close + 1;
  if (t[p].is("INCLUDE")) {
    ++p;
    if (!t[p].isPunct("(")) throw SyntaxError(t[p].text);
    close = MatchParen(t, p, e);
    ix.included = NameList(t, p, close);
    p = close + 1;
  }
  // WHERE filters, WITH options and ON filegroups change nothing here.
  for (const auto& list : {ix.cols, ix.included})
    for (const auto& c : list)
      if (table->find(c) < 0)
        throw SqlError(1911, "Column name '" + c + "' does not exist in the target table or view.", 16, 1, false);
  std::string alias = table->alias;
  {
    // The name must be unique among every index row of the table, including key constraints.
    Stmt st(db(), "SELECT index_id, type FROM " + Q(alias) + ".__tds_indexes WHERE object_id = ? AND name = ?");
    st.bind(1, table->objectId).bind(2, ix.name);
    if (st.step())
      throw SqlError(1913,
                     "The operation failed because an index or statistics with name '" + ix.name +
                         "' already exists on table '" + table->schema + "." + table->name + "'.",
                     16, 1, false);
  }
  // A clustered index is refused when index_id 1 exists, and a clustered primary key counts as
  // one.
  if (ix.clustered) {
    Stmt st(db(), "SELECT name FROM " + Q(alias) + ".__tds_indexes WHERE object_id = ? AND index_id = 1");
    st.bind(1, table->objectId);
    if (st.step())
      throw SqlError(1902,
                     "Cannot create more than one clustered index on table '" + written +
                         "'. Drop the existing clustered index '" + st.text(0) + "' before creating another.",
                     16, 3, false);
  }
  implicitBegin(b.sink);
  Savepoint savepoint = ddlSavepoint();
  int64_t indexId = 1;
  // A nonclustered index takes max(2, largest id + 1): a heap with only row 0 gives 2, and ids 1
  // and 3 give 4. A clustered index replaces the heap row 0 and takes id 1.
  if (!ix.clustered) {
    Stmt st(db(),
            "SELECT max(2, coalesce(max(index_id), 0) + 1) FROM " + Q(alias) + ".__tds_indexes WHERE object_id = ?");
    st.bind(1, table->objectId);
    st.step();
    indexId = st.integer(0);
  } else {
    Stmt st(db(), "DELETE FROM " + Q(alias) + ".__tds_indexes WHERE object_id = ? AND index_id = 0");
    st.bind(1, table->objectId);
    st.step();
  }
  // Prefixing the object id keeps SQLite index names distinct when two tables in one database use
  // the same index name. CLUSTERED and INCLUDE columns have no effect on the SQLite index.
  std::string sqliteName = "ix." + std::to_string(table->objectId) + "." + ix.name;
  std::string ddl = std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + Q(alias) + "." + Q(sqliteName) +
                    " ON " + Q(table->sqliteName()) + " (";
  for (size_t k = 0; k < ix.cols.size(); ++k) ddl += (k ? ", " : "") + Q(ix.cols[k]) + (ix.desc[k] ? " DESC" : "");
  ddl += ")";
  try {
    Exec(db(), ddl);
  } catch (const SqlError& err) {
    // A 2601 failure from SQLite's unique index over existing rows is reported as SQL Server's
    // 1505.
    if (err.number == 2601)
      throw SqlError(1505,
                     "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the "
                     "object name '" +
                         table->schema + "." + table->name + "' and the index name '" + ix.name + "'.",
                     16, 1, false);
    throw;
  }
  {
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_indexes VALUES (?, ?, ?, ?, ?, 0, 0, ?)");
    st.bind(1, table->objectId).bind(2, indexId).bind(3, ix.name).bind(4, int64_t(ix.clustered ? 1 : 2));
    st.bind(5, int64_t(ix.unique)).bind(6, sqliteName);
    st.step();
  }
  int n = 0;
  // n numbers every row of the index across key and included columns. For example, (a, b) INCLUDE
  // (c) gives rows 1, 2 and 3 with key ordinals 1, 2 and 0, and only c is flagged as included.
  auto addColumn = [&](const std::string& c, int keyOrdinal, bool desc, bool included) {
    Stmt ic(db(), "INSERT INTO " + Q(alias) + ".__tds_index_columns VALUES (?, ?, ?, ?, ?, ?, ?)");
    ic.bind(1, table->objectId).bind(2, indexId).bind(3, int64_t(++n));
    ic.bind(4, int64_t(table->cols[size_t(table->find(c))].columnId)).bind(5, int64_t(keyOrdinal));
    ic.bind(6, int64_t(desc)).bind(7, int64_t(included));
    ic.step();
  };
  for (size_t k = 0; k < ix.cols.size(); ++k) addColumn(ix.cols[k], int(k + 1), ix.desc[k], false);
  for (const auto& c : ix.included) addColumn(c, 0, false, true);
  catalogChanged(alias);
  savepoint.commit();
  b.sink.done(false, 0);
}

// alter is set both for ALTER VIEW and for CREATE OR ALTER VIEW. WITH is assumed to carry exactly
// one option word.
void SessionImpl::createView(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  size_t p = i + 1;
  bool alter = t[i].is("ALTER");
  if (t[p].is("OR")) {
    alter = true;
    p += 2;
  }
  ++p;  // VIEW
  std::string written;
  auto parts = Translator::readName(t, p, &written);
  if (parts.empty()) throw SyntaxError(t[p].text);
  std::string name = parts.back();
  std::vector<std::string> colNames;
  if (t[p].isPunct("(")) {
    size_t close = MatchParen(t, p, e);
    colNames = NameList(t, p, close);
    p = close + 1;
  }
  if (t[p].is("WITH")) p += 2;
  if (!t[p].is("AS")) throw SyntaxError(t[p].text);
  ++p;
  // Views may go into sys and INFORMATION_SCHEMA.
  NewObject at = newObjectTarget(parts, true);
  const std::string& alias = at.alias;
  const std::string& schema = at.schema;
  int64_t schemaId = at.schemaId;
  int64_t existing = 0;
  {
    Stmt st(db(), "SELECT object_id, type FROM " + Q(alias) + ".__tds_objects WHERE schema_id = ? AND name = ?");
    st.bind(1, schemaId).bind(2, name);
    // An object of the same name is allowed only when altering and only when it is a view; any
    // other case is 2714.
    if (st.step()) {
      if (!alter || st.text(1) != "V")
        throw SqlError(2714, "There is already an object named '" + name + "' in the database.", 16, 3, false);
      existing = st.integer(0);
    }
  }
  // A plain ALTER VIEW needs the view to exist, while CREATE OR ALTER falls through and creates
  // it.
  if (alter && !existing && t[i].is("ALTER")) throw InvalidObject(written);
  Translator tr(t, *this);
  Translation x = tr.select(p, e);
  if (!x.paramNames.empty())
    throw SqlError(4141, "Variables are not allowed in the CREATE VIEW statement.", 15, 1, false);
  // The stored definition is the source from CREATE or ALTER up to token e, with trailing
  // semicolons and whitespace removed. When token e does not lie after the start, the rest of the
  // batch is taken.
  std::string definition = b.sql.substr(t[i].pos, t[e].pos > t[i].pos ? t[e].pos - t[i].pos : std::string::npos);
  while (!definition.empty() &&
         (definition.back() == ';' || std::isspace(static_cast<unsigned char>(definition.back()))))
    definition.pop_back();
  implicitBegin(b.sink);
  Savepoint savepoint = ddlSavepoint();
  std::string sqliteName = schema + "." + name;
  // Replacing a view drops SQLite's view and its old catalog rows but keeps the old object id,
  // which is reused below.
  if (existing) {
    Exec(db(), "DROP VIEW " + Q(alias) + "." + Q(sqliteName));
    Stmt del(db(), "DELETE FROM " + Q(alias) + ".__tds_columns WHERE object_id = ?");
    del.bind(1, existing);
    del.step();
    Stmt delo(db(), "DELETE FROM " + Q(alias) + ".__tds_objects WHERE object_id = ?");
    delo.bind(1, existing);
    delo.step();
  }
  std::string cols;
  for (size_t k = 0; k < colNames.size(); ++k) cols += (k ? ", " : "") + Q(colNames[k]);
  Exec(db(),
       "CREATE VIEW " + Q(alias) + "." + Q(sqliteName) + (cols.empty() ? "" : " (" + cols + ")") + " AS " + x.sql);
  std::string now = CatalogTime();
  int64_t objectId = existing;
  if (!objectId) objectId = newObjectId(alias);
  {
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_objects VALUES (?, ?, ?, 'V', 0, ?, ?, ?)");
    st.bind(1, objectId).bind(2, schemaId).bind(3, name).bind(4, now).bind(5, now).bind(6, definition);
    st.step();
  }
  // The view's columns, with the types its query gives them.
  Stmt probe(db(), "SELECT * FROM " + Q(alias) + "." + Q(sqliteName));
  int n = sqlite3_column_count(probe.get());
  for (int c = 0; c < n; ++c) {
    auto type = columnTypeOf(probe.get(), c, x, -1);
    ColumnType ct = type.value_or(ColumnType{SqlType::NVarChar, 4000, 0, 0});
    Stmt st(db(), "INSERT INTO " + Q(alias) + ".__tds_columns VALUES (?, ?, ?, ?, 1, 0, NULL, NULL, NULL)");
    st.bind(1, objectId).bind(2, int64_t(c + 1)).bind(3, std::string(sqlite3_column_name(probe.get(), c)));
    st.bind(4, TypeDeclaration(ct, false));
    st.step();
  }
  catalogChanged(alias);
  savepoint.commit();
  b.sink.done(false, 0);
}

// The token after DROP picks the object kind, and IF EXISTS may follow. An unknown kind throws
// SyntaxError with that keyword.
void SessionImpl::runDrop(Batch& b, size_t i, size_t) {
  const auto& t = b.toks;
  size_t p = i + 1;
  const Token& what = t[p];
  ++p;
  bool ifExists = false;
  if (t[p].is("IF") && t[p + 1].is("EXISTS")) {
    ifExists = true;
    p += 2;
  }
  if (what.is("TABLE") || what.is("VIEW")) {
    bool view = what.is("VIEW");
    // Each name in a comma list is resolved and dropped under its own savepoint, so a missing name
    // later in the list throws after the earlier ones were committed. A name that fails to resolve
    // or names the wrong kind is skipped silently only with IF EXISTS.
    for (;;) {
      std::string written;
      auto parts = Translator::readName(t, p, &written);
      if (parts.empty()) throw SyntaxError(t[p].text);
      std::shared_ptr<const TableDef> table;
      try {
        table = resolveTable(parts, written);
      } catch (const SqlError&) {}
      if (!table || table->type != (view ? 'V' : 'U')) {
        if (!ifExists)
          throw SqlError(3701,
                         std::string("Cannot drop the ") + (view ? "view" : "table") + " '" + written +
                             "', because it does not exist or you do not have permission.",
                         11, 5, false);
      } else {
        implicitBegin(b.sink);
        std::string a = Q(table->alias);
        Savepoint savepoint = ddlSavepoint();
        Exec(db(), std::string("DROP ") + (view ? "VIEW " : "TABLE ") + table->qualified());
        std::string id = std::to_string(table->objectId);
        // The objects delete also removes rows whose parent_object_id is the table, which are its
        // PK and UQ constraint objects.
        Exec(db(), "DELETE FROM " + a + ".__tds_columns WHERE object_id = " + id + ";" + "DELETE FROM " + a +
                       ".__tds_indexes WHERE object_id = " + id + ";" + "DELETE FROM " + a +
                       ".__tds_index_columns WHERE object_id = " + id + ";" + "DELETE FROM " + a +
                       ".__tds_objects WHERE object_id = " + id + " OR parent_object_id = " + id + ";");
        catalogChanged(table->alias);
        savepoint.commit();
        // After commit, the engine's identity counter for the table is forgotten, and the
        // session's identityInsertKey_ is cleared if it pointed at this table.
        std::string key = identityKey(*table);
        engine_.identityForget(key);
        if (identityInsertKey_ == key) identityInsertKey_.clear();
      }
      if (t[p].isPunct(",")) {
        ++p;
        continue;
      }
      break;
    }
    b.sink.done(false, 0);
    return;
  }
  if (what.is("INDEX")) {
    std::string written;
    size_t p0 = p;
    // Two forms are accepted: "name ON table", or "table.name", where the last part is the index
    // and the text before the last dot is the table as written. A one-part name without ON leaves
    // table null and goes to the 3701 path, as does a table that fails to resolve.
    auto parts = Translator::readName(t, p, &written);
    std::string indexName;
    std::shared_ptr<const TableDef> table;
    try {
      if (t[p].is("ON")) {
        indexName = parts.back();
        ++p;
        std::string tw;
        auto tp = Translator::readName(t, p, &tw);
        table = resolveTable(tp, tw);
      } else if (parts.size() >= 2) {
        indexName = parts.back();
        parts.pop_back();
        table = resolveTable(parts, written.substr(0, written.rfind('.')));
      }
    } catch (const SqlError&) {}
    (void)p0;
    std::string sqliteName;
    if (table) {
      // Only indexes created by CREATE INDEX match here; primary-key and unique-constraint rows
      // are never dropped through DROP INDEX.
      Stmt st(
          db(),
          "SELECT sqlite_name, index_id FROM " + Q(table->alias) +
              ".__tds_indexes WHERE object_id = ? AND name = ? AND is_primary_key = 0 AND is_unique_constraint = 0");
      st.bind(1, table->objectId).bind(2, indexName);
      if (st.step()) {
        sqliteName = st.text(0);
        int64_t indexId = st.integer(1);
        implicitBegin(b.sink);
        Savepoint savepoint = ddlSavepoint();
        Exec(db(), "DROP INDEX " + Q(table->alias) + "." + Q(sqliteName));
        std::string a = Q(table->alias), id = std::to_string(table->objectId), ix = std::to_string(indexId);
        Exec(db(), "DELETE FROM " + a + ".__tds_indexes WHERE object_id = " + id + " AND index_id = " + ix + ";" +
                       "DELETE FROM " + a + ".__tds_index_columns WHERE object_id = " + id + " AND index_id = " + ix +
                       ";");
        // Dropping the clustered index (id 1) restores the heap row 0 that CREATE INDEX removed.
        if (indexId == 1)
          Exec(db(), "INSERT INTO " + a + ".__tds_indexes VALUES (" + id + ", 0, NULL, 0, 0, 0, 0, NULL)");
        catalogChanged(table->alias);
        savepoint.commit();
        b.sink.done(false, 0);
        return;
      }
    }
    if (!ifExists)
      throw SqlError(3701,
                     "Cannot drop the index '" + written +
                         "', because it does not exist or you do not have "
                         "permission.",
                     11, 7, false);
    b.sink.done(false, 0);
    return;
  }
  throw SyntaxError(what.text);
}

}  // namespace tds::detail
