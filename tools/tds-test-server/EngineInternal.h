#pragma once
// Pieces shared by the engine's units: SQLite handles, errors with SQL Server
// numbers, table definitions from the catalog and the T-SQL translator.

#include "Engine.h"
#include "SqlLexer.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tds::detail {

// An error the client sees with SQL Server's number, severity and state.
struct SqlError : std::runtime_error {
  int number;
  int severity;
  int state;
  bool abortsBatch;
  SqlError(int n, const std::string& msg, int sev = 16, int st = 1, bool abort = false)
      : std::runtime_error(msg), number(n), severity(sev), state(st), abortsBatch(abort) {}
};

SqlError SyntaxError(const std::string& near);
SqlError InvalidObject(const std::string& name);
SqlError DatabaseMissing(const std::string& name);

// One prepared SQLite statement.
class Stmt {
public:
  Stmt(sqlite3* db, const std::string& sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* get() const { return s_; }
  bool step();  // true: a row is ready
  Stmt& bind(int i, const std::string& text);
  Stmt& bind(int i, int64_t v);
  Stmt& bindNull(int i);
  int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  std::string text(int col) const;
  bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql);

// A SQLite savepoint around one statement's several writes, so that a failure
// half-way leaves none of them behind: rolled back and released when left
// without commit(), released by commit(). onRollback runs after a rollback.
class Savepoint {
public:
  Savepoint(sqlite3* db, std::string name, std::function<void()> onRollback = {});
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  void commit();

private:
  sqlite3* db_;
  std::string name_;
  std::function<void()> onRollback_;
  bool done_ = false;
};

// The local time now, as the catalog's create_date and modify_date hold it.
std::string CatalogTime();
// Quotes a SQLite identifier: "name" with inner quotes doubled.
std::string Q(const std::string& name);
// Quotes a SQLite string literal.
std::string Lit(const std::string& text);
[[noreturn]] void ThrowSqlite(sqlite3* db, int rc);

// Registers the collation and functions the engine's SQL relies on.
class SessionImpl;
void RegisterFunctions(sqlite3* db, SessionImpl* session);
// Creates or upgrades the catalog tables of one database file (attached as alias).
void EnsureCatalog(sqlite3* db, const std::string& alias, const std::string& dbName);
// Refills the catalog views of one database from its base catalog tables.
void RebuildCatalog(sqlite3* db, const std::string& alias);

struct ColDef {
  int columnId = 0;
  std::string name;
  ColumnType type;
  bool nullable = true;
  bool identity = false;
  int64_t seed = 1, increment = 1;
  std::string defaultText;  // as the catalog shows it: "((0))"; empty: none
  // False for a column of a common table expression that an expression
  // computes: its type is known only from the values.
  bool typeKnown = true;
};

struct TableDef {
  std::string db;     // database name
  std::string alias;  // SQLite schema it is attached as
  int64_t objectId = 0;
  std::string schema, name;
  char type = 'U';  // 'U' table, 'V' view, 'S' catalog view, 'C' common table expression
  std::vector<ColDef> cols;
  int identityCol = -1;
  std::string sqliteName() const { return schema + "." + name; }
  std::string qualified() const { return Q(alias) + "." + Q(sqliteName()); }
  int find(const std::string& col) const;
};

// A table as the translator found it in a statement.
struct SourceRef {
  std::string alias;                      // the name rows of this source go by
  std::shared_ptr<const TableDef> table;  // null for derived tables
};

// The result-column shape of a top-level SELECT, used to stream LOB columns.
struct SelectItem {
  std::string sql;                     // translated text
  bool star = false;                   // * or x.*
  std::string qualifier;               // x of x.* or x.col
  std::string column;                  // set when the item is a plain column reference
  std::optional<ColumnType> castType;  // CAST/CONVERT at the top of the item
  bool named = false;                  // has an alias: the result column carries a name
  std::string param;                   // set when the item is one parameter or variable alone
  std::string name;                    // the result column's name, when the item gives one
  // ISNULL/COALESCE/MIN/MAX of a column: the result has that column's type.
  std::string typeQualifier, typeColumn;
};

struct Translation {
  std::string sql;
  std::vector<std::string> paramNames;  // SQLite parameter i+1 is paramNames[i]
  enum Kind { Select, Insert, Update, Delete, Other } kind = Other;
  // SELECT: the top level's items and sources, and what stops row-wise rewriting.
  std::vector<SelectItem> items;
  std::vector<SourceRef> sources;
  bool simpleSelect = false;            // no DISTINCT/GROUP BY/UNION/aggregates at the top
  size_t itemsBegin = 0, itemsEnd = 0;  // byte range of the select list in sql
  // INSERT/UPDATE: the table written and the parameters that go straight into a column.
  std::shared_ptr<const TableDef> target;
  std::map<std::string, int> paramTargets;  // parameter name -> column index
  bool singleRowValues = false;
  std::string rowidSql;  // UPDATE: the row ids it will touch (same parameters)
  bool explicitIdentity = false;
};

// What the translator needs from the session: names and variables.
class Resolver {
public:
  virtual ~Resolver() = default;
  // Resolves a one-to-three-part name; throws 208 when it does not exist.
  virtual std::shared_ptr<const TableDef> resolveTable(const std::vector<std::string>& parts,
                                                       const std::string& written) = 0;
  virtual bool identityInsertOn(const TableDef& t) const = 0;
  virtual std::string identityKey(const TableDef& t) const = 0;
  // DATALENGTH of a Unicode column counts its characters' UTF-8 bytes.
  virtual bool dataLengthInUtf8() const { return false; }
};

// Translates one statement's tokens [b, e) (SELECT, INSERT, UPDATE, DELETE or
// an expression) into SQLite SQL.
class Translator {
public:
  Translator(const std::vector<Token>& toks, Resolver& r) : t_(toks), r_(r) {}
  // A SELECT, a select in parentheses, or WITH ... SELECT.
  Translation select(size_t b, size_t e);
  Translation insert(size_t b, size_t e);
  Translation update(size_t b, size_t e);
  Translation remove(size_t b, size_t e);
  // A condition or expression, e.g. the condition of IF.
  Translation expression(size_t b, size_t e);
  // Parses a type at p ("nvarchar(50)", "varbinary(max)"); advances p.
  static std::optional<ColumnType> parseType(const std::vector<Token>& t, size_t& p);
  // Reads a dotted name at p; advances p.
  static std::vector<std::string> readName(const std::vector<Token>& t, size_t& p, std::string* written = nullptr);

private:
  std::string expr(size_t b, size_t e, Translation& tr, bool topSelect);
  Translation withSelect(size_t b, size_t e);
  std::shared_ptr<const TableDef> cteTable(const std::string& name, const std::vector<std::string>& names,
                                           const Translation& body) const;
  // The parts of expr(), each one kind of token or clause of a level.
  struct Level;
  size_t step(Level& lv, size_t i);
  size_t parenthesized(Level& lv, size_t i);
  size_t queryMember(Level& lv, size_t i, size_t close);
  bool clause(Level& lv, size_t& i);
  size_t selectHead(Level& lv, size_t i);
  void endSelectList(Level& lv, size_t i);
  size_t tableSource(Level& lv, size_t i);
  size_t functionCall(Level& lv, size_t i);
  size_t castCall(Level& lv, size_t i, size_t close);
  size_t convertCall(Level& lv, size_t i, size_t close);
  bool keyword(Level& lv, size_t& i);
  size_t nameRef(Level& lv, size_t i);
  std::string variable(const Token& k, Translation& tr);
  size_t punct(Level& lv, size_t i);
  void closeItem(Level& lv, size_t endTok);
  void itemShape(SelectItem& it, size_t p, size_t endTok) const;
  void itemTypeSource(SelectItem& it, size_t p, size_t endTok) const;
  void expandStars(Level& lv);
  std::string param(const std::string& name, Translation& tr);
  size_t matchParen(size_t open, size_t e) const;
  // The first AS outside parentheses in [b, e), or 0: the type of a CAST.
  size_t castAs(size_t b, size_t e) const;
  bool stringOperand(size_t idx, size_t bound, bool before) const;
  // A function whose answer depends on its column's declared type: the
  // select list comes before FROM, so a marker of the same length stands for
  // the function until the level's sources are known (see resolveTypedCalls).
  std::string typedCall(const std::string& kind, size_t nameBegin);
  void resolveTypedCalls(Level& lv, size_t from);

  const std::vector<Token>& t_;
  Resolver& r_;
  struct TypedCall {
    std::string marker, kind, qualifier, column;
  };
  std::vector<TypedCall> typedCalls_;  // waiting for a level with sources
  // The common table expressions of the statement, in the order defined;
  // a null table while its own body is translated, or when its columns
  // cannot all be told.
  struct Cte {
    std::string name;
    std::shared_ptr<const TableDef> table;
  };
  std::vector<Cte> ctes_;
  bool cteBody_ = false;  // the level at depth 1 is a common table expression's body
  int markers_ = 0;
  int depth_ = 0;  // of expr() calls
};

bool IsReservedWord(const Token& t);
// Keywords that begin a statement.
bool IsStatementStart(const Token& t);

}  // namespace tds::detail
