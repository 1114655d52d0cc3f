// One connection's session: splits a batch into statements, runs control
// flow, SET options, transactions and DDL itself, and hands queries and DML
// to SQLite through the translator.

#include "EngineSession.h"
#include "SqlCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace tds::detail {

namespace {

// The three forms a character value can travel in: bytes left as they are, one byte per character
// in code page 1252, or UTF-16 with two bytes per code unit.
enum class Enc { Raw, Cp1252, Utf16 };

// The char types go as code page 1252 and the nchar types as UTF-16. Every other type, binary
// included, is Raw, so Transcode and TranscodedSize leave its bytes alone.
Enc EncodingOf(SqlType t) {
  if (IsCharType(t)) return Enc::Cp1252;
  if (IsNCharType(t)) return Enc::Utf16;
  return Enc::Raw;
}

// Converts between the two text encodings by way of UTF-8. Raw on either side, or the same
// encoding on both, returns the input unchanged, so a binary parameter written into a binary
// column is copied byte for byte.
std::string Transcode(const std::string& bytes, Enc from, Enc to) {
  if (from == to || from == Enc::Raw || to == Enc::Raw) return bytes;
  if (from == Enc::Cp1252) return Utf8ToUtf16(Cp1252ToUtf8(bytes));
  return Utf8ToCp1252(Utf16ToUtf8(bytes));
}

// The size Transcode is expected to produce, known before any byte is read. runDml reserves a
// zeroblob of this size and writes into it. Code page 1252 to UTF-16 doubles the count (10 bytes
// become 20); UTF-16 to 1252 halves it (20 become 10). runDml trims each written piece to this
// size, so the blob never grows past it.
uint64_t TranscodedSize(uint64_t n, Enc from, Enc to) {
  if (from == to || from == Enc::Raw || to == Enc::Raw) return n;
  if (from == Enc::Cp1252) return 2 * n;
  return n / 2;
}

// Values up to this size are read with their row, larger ones streamed.
constexpr int64_t kInlineBlobBytes = 64 * 1024;

// Reads a large value straight from its row, a chunk at a time.
class RowBlobReader : public BlobReader {
public:
  // Holds a shared pointer to the session's Connection, so the Connection object lives as long as
  // the reader does, even if the result is read after the statement that made it is gone.
  RowBlobReader(std::shared_ptr<Connection> c, std::string alias, std::string table, std::string column, int64_t rowid,
                uint64_t size)
      : conn_(std::move(c)), alias_(std::move(alias)), table_(std::move(table)), column_(std::move(column)),
        rowid_(rowid), size_(size) {}
  // The blob handle exists only after a first read, so it is closed only when one was opened.
  ~RowBlobReader() override {
    if (blob_) sqlite3_blob_close(blob_);
  }
  uint64_t size() const override { return size_; }
  // Returns how many bytes were copied, and 0 at or past the end. The request is cut at the end of
  // the value: with size 100, offset 90 and n 50, only 10 bytes are read.
  size_t read(uint64_t offset, char* buf, size_t n) override {
    if (offset >= size_) return 0;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    // The blob is opened read-only on the first read, not in the constructor. A result row that is
    // never read costs no handle.
    if (!blob_) {
      int rc = sqlite3_blob_open(conn_->db, alias_.c_str(), table_.c_str(), column_.c_str(), rowid_, 0, &blob_);
      if (rc != SQLITE_OK) {
        // Left null after a failed open, so a later read tries to open the blob again instead of
        // using a bad handle.
        blob_ = nullptr;
        throw std::runtime_error(std::string("cannot read value: ") + sqlite3_errmsg(conn_->db));
      }
    }
    int rc = sqlite3_blob_read(blob_, buf, int(n), int(offset));
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("cannot read value: ") + sqlite3_errmsg(conn_->db));
    return n;
  }

private:
  std::shared_ptr<Connection> conn_;
  std::string alias_, table_, column_;
  int64_t rowid_;
  uint64_t size_;
  sqlite3_blob* blob_ = nullptr;
};

// Text of a result column with its exact byte length, so embedded zero bytes survive. A NULL
// column gives an empty string.
std::string ColumnText(sqlite3_stmt* st, int c) {
  const unsigned char* p = sqlite3_column_text(st, c);
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(st, c))) : std::string();
}

// A blob column's bytes with their exact length. A NULL column, or a zero-length blob for which
// SQLite returns no pointer, gives an empty string.
std::string ColumnBlob(sqlite3_stmt* st, int c) {
  const void* p = sqlite3_column_blob(st, c);
  return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(st, c))) : std::string();
}

// A number as text for the decimal and money paths. Integers are written exactly, floats with 15
// significant digits (0.1 gives "0.1"), and anything else is read as the column's text.
std::string NumberText(sqlite3_stmt* st, int c) {
  if (sqlite3_column_type(st, c) == SQLITE_INTEGER) return std::to_string(sqlite3_column_int64(st, c));
  if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", sqlite3_column_double(st, c));
    return buf;
  }
  return ColumnText(st, c);
}

// Converts what SQLite returned into the wire form of the column's type.
Value ToValue(sqlite3_stmt* st, int c, const ColumnType& t) {
  // A default Value is the NULL value. Every SQL type returns it unchanged when SQLite holds NULL.
  Value v;
  int kind = sqlite3_column_type(st, c);
  if (kind == SQLITE_NULL) return v;
  switch (t.type) {
    case SqlType::Bit:
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
      v.kind = Value::Kind::Int;
      // A float stored in an integer column is rounded to the nearest integer, with halves away
      // from zero: 2.5 gives 3 and -2.5 gives -3. For bit, any nonzero value becomes 1.
      v.i = kind == SQLITE_FLOAT ? int64_t(std::llround(sqlite3_column_double(st, c))) : sqlite3_column_int64(st, c);
      if (t.type == SqlType::Bit) v.i = v.i != 0;
      return v;
    case SqlType::Real:
    case SqlType::Float:
      v.kind = Value::Kind::Float;
      v.f = sqlite3_column_double(st, c);
      return v;
    case SqlType::Decimal:
    case SqlType::Numeric:
      v.kind = Value::Kind::Decimal;
      // The value's text is handed to FormatDecimalText with the column's declared scale. The
      // value is never passed through a double here, except where SQLite already stored a float.
      v.bytes = FormatDecimalText(NumberText(st, c), t.scale);
      return v;
    case SqlType::Money:
    case SqlType::SmallMoney: {
      v.kind = Value::Kind::Int;
      // Money goes out as an integer count of ten-thousandths. The text is formatted to four
      // places, and its digits are read as one integer with the sign put back: "-1.2500" gives
      // -12500.
      std::string d = FormatDecimalText(NumberText(st, c), 4);
      bool neg = !d.empty() && d[0] == '-';
      std::string digits;
      for (char ch : d)
        if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
      v.i = std::strtoll(digits.c_str(), nullptr, 10) * (neg ? -1 : 1);
      return v;
    }
    case SqlType::DateTime:
    case SqlType::SmallDateTime:
    case SqlType::DateTime2:
    case SqlType::Date:
    case SqlType::Time:
    case SqlType::DateTimeOffset: {
      v.kind = Value::Kind::DateTime;
      // Date and time values must be text that ParseDateTime accepts. Anything else fails the
      // statement with 241, as a bad conversion would.
      if (!ParseDateTime(ColumnText(st, c), v.dt))
        throw SqlError(241, "Conversion failed when converting date and/or time from character string.", 16, 1, false);
      return v;
    }
    case SqlType::UniqueIdentifier: {
      v.kind = Value::Kind::Guid;
      // A 16-byte blob is taken as the GUID's bytes as they are. Any other value must be GUID
      // text, or error 8169 is raised.
      if (kind == SQLITE_BLOB && sqlite3_column_bytes(st, c) == 16)
        v.bytes = ColumnBlob(st, c);
      else if (!GuidFromText(ColumnText(st, c), v.bytes))
        throw SqlError(8169, "Conversion failed when converting from a character string to uniqueidentifier.", 16, 2,
                       false);
      return v;
    }
    default: break;
  }
  // Every remaining type, character and binary alike, goes out as bytes in the encoding EncodingOf
  // gives for the column's type.
  v.kind = Value::Kind::Bytes;
  Enc enc = EncodingOf(t.type);
  // A blob is taken as already being in the column's wire encoding; bindParams stores values of
  // large-object columns that way. Text is UTF-8 and is converted to UTF-16 or code page 1252. A
  // number is first written as text.
  if (kind == SQLITE_BLOB) {
    v.bytes = ColumnBlob(st, c);
  } else {
    std::string text = kind == SQLITE_TEXT ? ColumnText(st, c) : NumberText(st, c);
    v.bytes = enc == Enc::Utf16 ? Utf8ToUtf16(text) : Utf8ToCp1252(text);
  }
  // Fixed-length types are padded to their declared length: binary with zero bytes, char with
  // spaces, and nchar with UTF-16 spaces (a space byte and a zero byte). For nchar(3), "a" as two
  // bytes grows to 6 bytes. A value already at or over the length is left as it is.
  if (t.length > 0 && (t.type == SqlType::Char || t.type == SqlType::Binary || t.type == SqlType::NChar)) {
    size_t want = size_t(t.type == SqlType::NChar ? 2 * t.length : t.length);
    if (v.bytes.size() < want) {
      if (t.type == SqlType::Binary)
        v.bytes.append(want - v.bytes.size(), '\0');
      else if (t.type == SqlType::Char)
        v.bytes.append(want - v.bytes.size(), ' ');
      else
        while (v.bytes.size() + 1 < want) v.bytes += std::string(" \0", 2);
    }
  }
  return v;
}

// A type guessed from one value, for result columns with no declared or derivable type; runQuery
// calls it on the first row. Integers within 32 bits are int, larger ones bigint. Text over 4000
// bytes and blobs over 8000 bytes become the max variants. NULL falls back to int.
ColumnType TypeOfValue(sqlite3_stmt* st, int c) {
  ColumnType t;
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, c);
      t.type = (v >= INT32_MIN && v <= INT32_MAX) ? SqlType::Int : SqlType::BigInt;
      break;
    }
    case SQLITE_FLOAT: t.type = SqlType::Float; break;
    case SQLITE_TEXT: {
      t.type = SqlType::NVarChar;
      t.length = sqlite3_column_bytes(st, c) > 4000 ? -1 : 4000;
      break;
    }
    case SQLITE_BLOB:
      t.type = SqlType::VarBinary;
      t.length = sqlite3_column_bytes(st, c) > 8000 ? -1 : 8000;
      break;
    default: t.type = SqlType::Int; break;
  }
  return t;
}

}  // namespace

// Stream parameters that bindParams bound as zeroblobs of their final size. runDml writes their
// bytes into each affected row through blob handles after the statement has run, so a large value
// is never held whole in memory.
struct PendingStreams {
  struct Item {
    const Param* param;
    int column;
    Enc from, to;
    uint64_t size;
  };
  std::vector<Item> items;
};

// The main database is an empty in-memory one; every real database is attached under its own
// alias. With SQLITE_OPEN_NOMUTEX, SQLite does no locking of its own on this connection, so one
// session must not be used from two threads at once.
SessionImpl::SessionImpl(EngineImpl& engine) : engine_(engine), conn_(std::make_shared<Connection>()) {
  if (sqlite3_open_v2(":memory:", &conn_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open SQLite");
  // Another session's connection may hold the shared database files' write lock. A statement waits
  // up to ten seconds for it before failing as busy.
  sqlite3_busy_timeout(conn_->db, 10000);
  // "x" is always a name: never let SQLite read an unknown one as a string.
  sqlite3_db_config(conn_->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(conn_->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // The functions and collation are registered before master is attached. EnsureCatalog then runs
  // with them available. The generation is read last, so table definitions loaded during
  // construction count as current.
  RegisterFunctions(conn_->db, this);
  spid_ = ++engine_.spidCounter;
  attach("master");
  seenGeneration_ = engine_.generation.load();
}

// Drops the cached statements and table definitions, then rolls back an open SQLite transaction.
// Work that was never committed does not survive the session.
SessionImpl::~SessionImpl() {
  forgetTables();
  if (!sqlite3_get_autocommit(conn_->db)) sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Cached DML statements are finalized along with the table definitions. Both are tied to one shape
// of the catalog and to the attached aliases, so both are dropped together whenever either may
// have changed.
void SessionImpl::forgetTables() {
  tables_.clear();
  for (auto& [sql, st] : dmlCache_) sqlite3_finalize(st);
  dmlCache_.clear();
}

// Prepared statements are kept by their exact SQL text. A runDml that produces the same text as an
// earlier one reuses the statement. The cache owns the statement: callers reset it and must not
// finalize it.
sqlite3_stmt* SessionImpl::cachedStatement(const std::string& sql) {
  auto it = dmlCache_.find(sql);
  if (it != dmlCache_.end()) return it->second;
  // At 64 entries the whole cache is finalized and emptied, not one entry at a time. The next
  // statement then starts a new cache.
  if (dmlCache_.size() >= 64) {
    for (auto& [text, st] : dmlCache_) sqlite3_finalize(st);
    dmlCache_.clear();
  }
  sqlite3_stmt* raw = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused. A failed prepare
  // raises the SQLite error as an SqlError through ThrowSqlite.
  int rc = sqlite3_prepare_v3(db(), sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (rc != SQLITE_OK) ThrowSqlite(db(), rc);
  dmlCache_.emplace(sql, raw);
  return raw;
}

// Naming a database attaches it if it is not yet attached. Asking for its alias can therefore
// raise DatabaseMissing.
std::string SessionImpl::aliasOf(const std::string& dbName) { return attach(dbName); }

// A reverse lookup over the attached map. It returns the engine's spelling of the database name
// when the engine still knows it, else the lower-case key. An alias that is not attached is
// returned unchanged.
std::string SessionImpl::dbNameOfAlias(const std::string& alias) const {
  for (const auto& [k, a] : attached_)
    if (a == alias) {
      auto d = engine_.findDatabase(k);
      return d ? d->name : k;
    }
  return alias;
}

// Attached databases are keyed by their lower-case name, so "Sales" and "sales" share one alias. A
// database the engine does not know raises DatabaseMissing before anything is attached.
std::string SessionImpl::attach(const std::string& dbName) {
  std::string key = ToLower(dbName);
  auto it = attached_.find(key);
  if (it != attached_.end()) return it->second;
  auto d = engine_.findDatabase(dbName);
  if (!d) throw DatabaseMissing(dbName);
  // Keep below SQLite's limit of attached databases: let go of one not in use.
  if (attached_.size() >= 9 && sqlite3_get_autocommit(db())) {
    // A database is detached only while no transaction is open. master and the current database
    // are never chosen. The cached tables and statements are dropped first, since they may refer
    // to the alias that goes away. Only one database is detached per call.
    for (auto a = attached_.begin(); a != attached_.end(); ++a) {
      if (a->first != "master" && a->first != ToLower(current_)) {
        forgetTables();
        Exec(db(), "DETACH DATABASE " + Q(a->second));
        attached_.erase(a);
        break;
      }
    }
  }
  // Aliases all begin with "db.". columnOrigin relies on this prefix to tell attached databases
  // from SQLite's own main and temp schemas.
  std::string alias = "db." + key;
  Exec(db(), "ATTACH DATABASE " + Lit(d->path) + " AS " + Q(alias));
  // A test server's durability: WAL without any fsync. A commit survives
  // the server being killed (the WAL is in the page cache and read back at
  // the next start), not a crash or power loss of the machine; in exchange
  // no commit or checkpoint waits for the disk.
  Exec(db(), "PRAGMA " + Q(alias) + ".synchronous=OFF");
  // The alias is recorded before EnsureCatalog runs, so a lookup made while the catalog is being
  // created finds it.
  attached_[key] = alias;
  EnsureCatalog(db(), alias, d->name);
  return alias;
}

// Attaching comes first, so a name that fails leaves current_ as it was. The database's own
// spelling is stored, not the one the caller used.
bool SessionImpl::useDatabase(const std::string& dbName, std::string& error) {
  try {
    attach(dbName);
    current_ = engine_.findDatabase(dbName)->name;
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// The engine's generation counter goes up whenever any session changes a catalog or rolls one
// back. A session that sees a new value drops every cached table definition and statement, so it
// never runs on a stale table shape.
void SessionImpl::checkGeneration() {
  uint64_t g = engine_.generation.load();
  if (g != seenGeneration_) {
    forgetTables();
    seenGeneration_ = g;
  }
}

// Raising the engine's counter and recording the new value in one step lets other sessions drop
// their caches while this session keeps the ones it has just rebuilt.
void SessionImpl::catalogChanged(const std::string& alias) {
  RebuildCatalog(db(), alias);
  forgetTables();
  seenGeneration_ = ++engine_.generation;
}

// Identifies a table across databases as the lower-case database name plus its object id, for
// example "sales|1234". The engine's identity counters and the IDENTITY_INSERT setting both use
// this key.
std::string SessionImpl::identityKey(const TableDef& t) const {
  return ToLower(t.db) + "|" + std::to_string(t.objectId);
}

// Only one table per session can have IDENTITY_INSERT on, so this is a single comparison with the
// stored key.
bool SessionImpl::identityInsertOn(const TableDef& t) const { return identityInsertKey_ == identityKey(t); }

// Builds a table's definition from the catalog tables and caches it under "db|schema|name" in
// lower case. Returns null when nothing of that name exists. A null result is not cached, so a
// table created later is found on the next lookup.
std::shared_ptr<TableDef> SessionImpl::loadTable(const std::string& dbName, const std::string& schema,
                                                 const std::string& name) {
  std::string alias = attach(dbName);
  std::string key = ToLower(dbName) + "|" + ToLower(schema) + "|" + ToLower(name);
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
  auto d = engine_.findDatabase(dbName);
  std::shared_ptr<TableDef> t;
  // Only user tables ('U') and views ('V') are found here. The schema and name are matched through
  // SQLite's own comparison of the bound values.
  Stmt st(db(), "SELECT o.object_id, s.name, o.name, o.type FROM " + Q(alias) + ".__tds_objects o JOIN " + Q(alias) +
                    ".__tds_schemas s ON s.schema_id = o.schema_id WHERE s.name = ?1 AND o.name = ?2 AND "
                    "o.type IN ('U', 'V')");
  st.bind(1, schema).bind(2, name);
  if (st.step()) {
    t = std::make_shared<TableDef>();
    t->db = d ? d->name : dbName;
    t->alias = alias;
    t->objectId = st.integer(0);
    t->schema = st.text(1);
    t->name = st.text(2);
    t->type = st.text(3)[0];
    // Columns come in column_id order, so cols[k] follows the catalog's order. identityCol is an
    // index into cols, not a column_id.
    Stmt cs(db(), "SELECT column_id, name, decl, is_nullable, is_identity, seed, increment, default_text FROM " +
                      Q(alias) + ".__tds_columns WHERE object_id = ? ORDER BY column_id");
    cs.bind(1, t->objectId);
    while (cs.step()) {
      ColDef c;
      c.columnId = int(cs.integer(0));
      c.name = cs.text(1);
      // A declaration the parser cannot read leaves a default ColumnType rather than failing the
      // load.
      c.type = ParseTypeDeclaration(cs.text(2)).value_or(ColumnType{});
      c.nullable = cs.integer(3) != 0;
      c.identity = cs.integer(4) != 0;
      c.seed = cs.integer(5);
      c.increment = cs.integer(6);
      c.defaultText = cs.isNull(7) ? "" : cs.text(7);
      // The identity column is found while loading. If more than one column were flagged, the last
      // one would win.
      if (c.identity) t->identityCol = int(t->cols.size());
      t->cols.push_back(c);
    }
  } else {
    // The catalog views live as tables of their own name.
    std::string full = schema + "." + name;
    // A catalog view is a SQLite table named "schema.name", for example "sys.tables", found
    // without regard to case. It is accepted only for the sys and INFORMATION_SCHEMA schemas, or
    // for dbo.sysdatabases.
    Stmt ms(db(), "SELECT name FROM " + Q(alias) + ".sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
    ms.bind(1, full);
    bool isCatalog =
        IEquals(schema, "sys") || IEquals(schema, "INFORMATION_SCHEMA") || (IEquals(full, "dbo.sysdatabases"));
    if (isCatalog && ms.step()) {
      std::string real = ms.text(0);
      t = std::make_shared<TableDef>();
      t->db = d ? d->name : dbName;
      t->alias = alias;
      // The stored name is split at its first dot. schema and name keep the stored spelling, not
      // the one the statement used. Such a definition carries no columns, which is why runQuery
      // neither expands its stars nor types its columns from it.
      t->schema = real.substr(0, real.find('.'));
      t->name = real.substr(real.find('.') + 1);
      t->type = 'S';
    }
  }
  // Only a definition that was found is cached; a missing name is looked up again next time.
  if (t) tables_[key] = t;
  return t;
}

// Resolves one, two or three name parts. The last part is the object, the part before it the
// schema, and a nonempty first of three the database, else the current one. "t", "dbo.t" and
// "sales.dbo.t" all work; "sales..t" leaves the schema empty, which becomes dbo. Any failure
// raises 208 naming the text as written.
std::shared_ptr<const TableDef> SessionImpl::resolveTable(const std::vector<std::string>& partsIn,
                                                          const std::string& written) {
  std::vector<std::string> parts = partsIn;
  if (parts.empty() || parts.size() > 3) throw InvalidObject(written);
  std::string name = parts.back();
  std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : "";
  // The server-wide views are looked up in master from any database. "sysdatabases" with no
  // schema, dbo or sys becomes master's dbo.sysdatabases, and sys.databases is read in master.
  std::string dbName = parts.size() == 3 && !parts[0].empty() ? parts[0] : current_;
  // Server-wide views live in master whatever the database.
  if (IEquals(name, "sysdatabases") && (schema.empty() || IEquals(schema, "dbo") || IEquals(schema, "sys"))) {
    dbName = "master";
    schema = "dbo";
  } else if (IEquals(name, "databases") && IEquals(schema, "sys")) {
    dbName = "master";
  }
  // An unknown database is reported as an unknown object (208), not as error 911, matching how a
  // three-part name fails.
  if (!engine_.findDatabase(dbName)) throw InvalidObject(written);
  if (schema.empty()) schema = "dbo";
  auto t = loadTable(dbName, schema, name);
  if (!t) throw InvalidObject(written);
  return t;
}

// Resolves an object's name given as text. The name must be the whole text: "dbo.t" is accepted,
// but "dbo.t x" gives null. Every failure, including a lexer error or a 208, gives null instead of
// an exception.
std::shared_ptr<const TableDef> SessionImpl::findObject(const std::string& nameText) {
  try {
    auto toks = Tokenize(nameText);
    size_t p = 0;
    auto parts = Translator::readName(toks, p);
    if (parts.empty() || toks[p].kind != Token::End) return nullptr;
    return resolveTable(parts, nameText);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Object ids are looked up in the current database only. An id not in its catalog, or one whose
// object loadTable does not find, gives null.
std::shared_ptr<const TableDef> SessionImpl::findObjectById(int64_t id) {
  std::string alias = attach(current_);
  Stmt st(db(), "SELECT s.name, o.name FROM " + Q(alias) + ".__tds_objects o JOIN " + Q(alias) +
                    ".__tds_schemas s ON s.schema_id = o.schema_id WHERE o.object_id = ?");
  st.bind(1, id);
  if (!st.step()) return nullptr;
  return loadTable(current_, st.text(0), st.text(1));
}

// ---------------------------------------------------------------------------
// Batches and statements

void SessionImpl::execute(const std::string& sql, const std::vector<Param>& params, ResultSink& sink) {
  // A plain batch: parameters with no name are numbered @P1, @P2, and so on.
  runBatch(sql, params, nullptr, sink);
}

// decl, when given, is a prepared statement's declaration and names its unnamed parameters by
// position. Parameters are kept as pointers into params, which must outlive the batch.
void SessionImpl::runBatch(const std::string& sql, const std::vector<Param>& params,
                           const std::vector<std::pair<std::string, ColumnType>>* decl, ResultSink& sink) {
  Batch b{sql, {}, {}, sink};
  for (size_t k = 0; k < params.size(); ++k) {
    // Unnamed parameters are @P1, @P2, ... as the ODBC driver declares them,
    // or the names of a prepared statement's declaration.
    std::string name = !params[k].name.empty()    ? params[k].name
                       : decl && k < decl->size() ? (*decl)[k].first
                                                  : "@P" + std::to_string(k + 1);
    // Names are stored lower case with a leading '@', to match how the translator names them. With
    // no name and no declaration, the third parameter becomes "@p3".
    if (name[0] != '@') name = "@" + name;
    b.params.emplace_back(ToLower(name), &params[k]);
  }
  try {
    // A lexer error ends the batch at once with its own number and line, at severity 15. No
    // statement of the batch runs.
    b.toks = Tokenize(sql);
  } catch (const LexError& e) {
    sink.error(e.number, 1, 15, e.what(), e.line);
    return;
  }
  // Checked once per batch: a catalog change made by another session between batches is seen
  // before any statement here runs.
  checkGeneration();
  size_t end = TokensEnd(b.toks);
  size_t i = 0;
  // Statements run in token order until the end, a RETURN (b.stop), or a cancel. Bare semicolons
  // between statements are skipped.
  while (i < end && !b.stop) {
    if (b.toks[i].isPunct(";")) {
      ++i;
      continue;
    }
    size_t next = i + 1;
    int line = b.toks[i].line;
    try {
      // Each statement's start line is taken before it runs, so a message names the line where the
      // failing statement starts.
      next = runStatement(b, i, end);
    } catch (const SqlError& e) {
      sink.error(e.number, e.state, e.severity, e.what(), line);
      sink.done(false, 0);
      syncTransactionState(sink);
      // An error that aborts the batch stops here after being reported. Any other SqlError is
      // reported with a failed done and the batch moves on. skipStatement measures the statement
      // again, because runStatement threw before returning its end.
      if (e.abortsBatch) return;
      // After any error, syncTransactionState has already told the client if SQLite ended the
      // transaction by itself.
      next = skipStatement(b, i, end);
    } catch (const std::exception& e) {
      // An exception that is not an SqlError is reported as error 50000 with its message and
      // always ends the batch.
      sink.error(50000, 1, 16, e.what(), line);
      sink.done(false, 0);
      syncTransactionState(sink);
      return;
    }
    // The batch always moves forward by at least one token, even if a statement reports an end at
    // or before its start.
    i = std::max(next, i + 1);
    if (sink.cancelled()) return;
  }
}

// Finds where the statement starting at i ends: at a top-level semicolon, or at the next keyword
// that starts a statement, outside parentheses and CASE ... END. Returns the index of that token,
// or e. Keywords that only continue the current statement are passed over. An unmatched ")" or an
// unclosed "(" is a syntax error.
size_t SessionImpl::statementEnd(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  const Token& first = t[i];
  // Three flags remember that one later SELECT or SET still belongs to this statement. In "INSERT
  // t SELECT 1 SELECT 2" the first SELECT is the insert's source and the second starts a new
  // statement. A VALUES clause clears the INSERT flag, so "INSERT t VALUES (1) SELECT 2" splits at
  // that SELECT.
  bool insertSelect = first.is("INSERT");
  bool updateSet = first.is("UPDATE");
  bool view = first.is("CREATE") || first.is("ALTER");
  int depth = 0, caseDepth = 0;
  size_t j = i + 1;
  for (; j < e; ++j) {
    const Token& k = t[j];
    if (k.isPunct("(")) {
      ++depth;
      continue;
    }
    if (k.isPunct(")")) {
      if (--depth < 0) throw SyntaxError(")");
      continue;
    }
    if (depth > 0) continue;
    if (k.isPunct(";")) return j;
    // Once VALUES is seen, a later SELECT can no longer be the insert's source, so it starts the
    // next statement.
    if (k.is("VALUES")) insertSelect = false;
    if (k.is("CASE")) {
      ++caseDepth;
      continue;
    }
    // Keywords inside CASE ... END never end the statement; nested CASE expressions are counted.
    if (caseDepth > 0) {
      if (k.is("END")) --caseDepth;
      continue;
    }
    if (!IsStatementStart(k)) continue;
    const Token& prev = t[j - 1];
    // A SELECT right after UNION, ALL, EXCEPT or INTERSECT is a further member of the same query.
    if (k.is("SELECT") && (prev.is("UNION") || prev.is("ALL") || prev.is("EXCEPT") || prev.is("INTERSECT"))) continue;
    if (k.is("SELECT") && insertSelect) {
      insertSelect = false;
      continue;
    }
    if (k.is("SET") && updateSet) {
      updateSet = false;
      continue;
    }
    if (k.is("SELECT") && view && prev.is("AS")) continue;
    // WITH followed by "(", TIES or SCHEMABINDING is a clause of the current statement: table
    // hints, TOP ... WITH TIES, or a view option. Any other WITH starts a statement with common
    // table expressions.
    if (k.is("WITH") && (t[j + 1].isPunct("(") || t[j + 1].is("TIES") || t[j + 1].is("SCHEMABINDING"))) continue;
    // IF right after TABLE, VIEW, INDEX, DATABASE or SCHEMA is the "IF EXISTS" of a DROP or
    // CREATE, not a new IF statement. In the same way, ON DELETE or ON UPDATE belongs to a foreign
    // key.
    if (k.is("IF") &&
        (prev.is("TABLE") || prev.is("VIEW") || prev.is("INDEX") || prev.is("DATABASE") || prev.is("SCHEMA")))
      continue;
    if ((k.is("DELETE") || k.is("UPDATE")) && prev.is("ON")) continue;
    if (k.is("SET") && prev.is("DEFAULT")) continue;
    return j;
  }
  // Reaching the end with a "(" still open reports a syntax error near the batch's last token.
  if (depth > 0) throw SyntaxError(t[e - 1].text);
  return j;
}

// Where the condition of the IF at i ends and its first statement starts.
// Running and skipping an IF must agree on this, or a skipped IF swallows
// the statements after it.
size_t SessionImpl::conditionEnd(Batch& b, size_t i, size_t e) {
  // The condition runs from the token after IF up to the first top-level token that starts a
  // statement. Tokens inside parentheses never end it, so "IF EXISTS (SELECT 1) PRINT 'y'" ends
  // the condition at PRINT. A SELECT as the very first token is taken into the condition.
  const auto& t = b.toks;
  size_t c = i + 1;
  int depth = 0;
  while (c < e) {
    if (t[c].isPunct("("))
      ++depth;
    else if (t[c].isPunct(")"))
      --depth;
    else if (depth == 0 && IsStatementStart(t[c]) && !t[c].is("SELECT"))
      break;
    // A SELECT ends the condition as well, only not as its first token (an
    // empty condition is an error, not an IF with no condition).
    else if (depth == 0 && t[c].is("SELECT") && c > i + 1)
      break;
    ++c;
  }
  // Raises a syntax error when no statement follows the condition, or when the condition is empty.
  // "IF PRINT 'x'" ends at its second token and is rejected.
  if (c >= e || c == i + 1) throw SyntaxError(t[std::min(c, e - 1)].text);
  return c;
}

// Returns the end of the statement at i without running it. runIf uses it to measure branches,
// runBegin to measure blocks, and the batch to move past a failed statement. IF and BEGIN are
// measured with their bodies; anything else goes through statementEnd.
size_t SessionImpl::skipStatement(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  // An IF spans its condition, one statement, and an ELSE with its statement when one follows
  // after optional semicolons. This matches what runIf treats as the statement's extent.
  if (t[i].is("IF")) {
    size_t c = conditionEnd(b, i, e);
    size_t end = skipStatement(b, c, e);
    size_t k = end;
    while (k < e && t[k].isPunct(";")) ++k;
    if (k < e && t[k].is("ELSE")) return skipStatement(b, k + 1, e);
    return end;
  }
  // BEGIN that is not BEGIN TRAN, TRANSACTION or DISTRIBUTED starts a block. The block's
  // statements are skipped one by one, so a nested BEGIN ... END or an END of a CASE inside a
  // statement does not close the block early.
  if (t[i].is("BEGIN") && !(t[i + 1].is("TRAN") || t[i + 1].is("TRANSACTION") || t[i + 1].is("DISTRIBUTED"))) {
    size_t k = i + 1;
    // TRY blocks are not supported: BEGIN TRY raises 102 and aborts the batch, even while only
    // being skipped.
    if (t[k].is("TRY")) throw SqlError(102, "Incorrect syntax near 'TRY'.", 15, 1, true);
    while (k < e && !t[k].is("END")) {
      if (t[k].isPunct(";")) {
        ++k;
        continue;
      }
      k = skipStatement(b, k, e);
    }
    // A block that reaches the batch's end without END is a syntax error. Otherwise the block ends
    // just past its END.
    if (k >= e) throw SyntaxError(t[e - 1].kind == Token::End ? "END" : t[e - 1].text);
    return k + 1;
  }
  return statementEnd(b, i, e);
}

// The statements a batch may hold, by first token. IF and BEGIN find their
// own end (a block or a branch holds statements); the others run on the one
// statement statementEnd measures.
const SessionImpl::StatementKind SessionImpl::kStatementKinds[] = {
    {"IF", &SessionImpl::runIf, nullptr},
    {"BEGIN", &SessionImpl::runBegin, nullptr},
    {"SELECT", nullptr, &SessionImpl::runSelect},
    {"(", nullptr, &SessionImpl::runParenthesized},
    {"INSERT", nullptr, &SessionImpl::runDml},
    {"UPDATE", nullptr, &SessionImpl::runDml},
    {"DELETE", nullptr, &SessionImpl::runDml},
    {"CREATE", nullptr, &SessionImpl::runCreate},
    {"ALTER", nullptr, &SessionImpl::runAlter},
    {"DROP", nullptr, &SessionImpl::runDrop},
    {"TRUNCATE", nullptr, &SessionImpl::runTruncate},
    {"SET", nullptr, &SessionImpl::runSet},
    {"USE", nullptr, &SessionImpl::runUse},
    {"COMMIT", nullptr, &SessionImpl::runCommit},
    {"ROLLBACK", nullptr, &SessionImpl::runRollback},
    {"SAVE", nullptr, &SessionImpl::runSave},
    {"DECLARE", nullptr, &SessionImpl::runDeclare},
    {"PRINT", nullptr, &SessionImpl::runPrint},
    {"RETURN", nullptr, &SessionImpl::runReturn},
    {"GO", nullptr, &SessionImpl::runGo},
    {"EXEC", nullptr, &SessionImpl::runExec},
    {"EXECUTE", nullptr, &SessionImpl::runExec},
    {"ELSE", nullptr, &SessionImpl::runMisplaced},
    {"END", nullptr, &SessionImpl::runMisplaced},
};

// The first entry whose keyword or punctuation matches the first token is chosen. IF and BEGIN
// measure and run their own extent. Every other kind gets the range [i, end) that statementEnd
// measures. A token that matches no entry goes to runUnknown with the same measured range.
size_t SessionImpl::runStatement(Batch& b, size_t i, size_t e) {
  const Token& k = b.toks[i];
  const StatementKind* kind = nullptr;
  for (const auto& s : kStatementKinds) {
    if (k.is(s.first) || k.isPunct(s.first)) {
      kind = &s;
      break;
    }
  }
  // A compound kind returns its own end, which may lie past further statements, such as an IF's
  // ELSE branch.
  if (kind && kind->compound) return (this->*kind->compound)(b, i, e);
  size_t end = statementEnd(b, i, e);
  (this->*(kind ? kind->simple : &SessionImpl::runUnknown))(b, i, end);
  return end;
}

// Both branches are measured before the condition is evaluated. The IF's end is then the same
// whether the condition is true, false or NULL, and matches what skipStatement would return.
size_t SessionImpl::runIf(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  size_t c = conditionEnd(b, i, e);
  // The THEN branch is one statement, or one BEGIN ... END block, as skipStatement measures it.
  size_t thenEnd = skipStatement(b, c, e);
  size_t k2 = thenEnd;
  while (k2 < e && t[k2].isPunct(";")) ++k2;
  bool hasElse = k2 < e && t[k2].is("ELSE");
  size_t elseEnd = hasElse ? skipStatement(b, k2 + 1, e) : thenEnd;
  // The condition is evaluated by SQLite through evaluateCondition. A NULL result counts as false.
  bool cond = evaluateCondition(b, i + 1, c);
  if (cond) {
    size_t p = c;
    while (p < thenEnd && !b.stop) {
      if (t[p].isPunct(";")) {
        ++p;
        continue;
      }
      // Only the first statement of the THEN range runs. The loop ends after it; it only skips
      // leading semicolons. A RETURN seen earlier stops even that one.
      p = runStatement(b, p, thenEnd);
      break;
    }
  } else if (hasElse) {
    // The ELSE branch starts after the ELSE keyword and is bounded by its measured end.
    runStatement(b, k2 + 1, elseEnd);
  }
  return elseEnd;
}

// BEGIN TRAN and its variants open or nest a transaction and end where the statement ends.
// Anything else is a BEGIN ... END block.
size_t SessionImpl::runBegin(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  ResultSink& sink = b.sink;
  // The words after BEGIN TRAN, such as a transaction name, are passed over by statementEnd and
  // have no effect.
  if (t[i + 1].is("TRAN") || t[i + 1].is("TRANSACTION") || t[i + 1].is("DISTRIBUTED")) {
    size_t end = statementEnd(b, i, e);
    beginTran(sink);
    sink.done(false, 0);
    return end;
  }
  // The end returned by skipStatement lies just past END. Statements therefore run in [i + 1, end
  // - 1), which leaves the END keyword itself out.
  size_t end = skipStatement(b, i, e);
  size_t p = i + 1;
  // The block stops at its END or at a RETURN, which sets b.stop for the whole batch.
  while (p < end - 1 && !b.stop) {
    if (t[p].isPunct(";")) {
      ++p;
      continue;
    }
    int line = t[p].line;
    try {
      p = runStatement(b, p, end - 1);
    } catch (const SqlError& err) {
      // Within a block, an error that does not abort the batch is reported and the block goes on
      // with its next statement. A batch-aborting error passes up to runBatch.
      if (err.abortsBatch) throw;
      sink.error(err.number, err.state, err.severity, err.what(), line);
      sink.done(false, 0);
      p = skipStatement(b, p, end - 1);
    }
  }
  return end;
}

// A statement starting with "(" runs only as a parenthesized SELECT; anything else is a syntax
// error.
void SessionImpl::runParenthesized(Batch& b, size_t i, size_t e) {
  if (!b.toks[i + 1].is("SELECT")) return runUnknown(b, i, e);
  runSelect(b, i, e);
}

// Only ALTER VIEW is supported, and runCreate handles it like CREATE VIEW.
void SessionImpl::runAlter(Batch& b, size_t i, size_t e) {
  if (!b.toks[i + 1].is("VIEW")) return runUnknown(b, i, e);
  runCreate(b, i, e);
}

// TRUNCATE TABLE is carried out as a DELETE of every row. It counts as a write, so it starts an
// implicit transaction when that option is on, and it reports no row count.
void SessionImpl::runTruncate(Batch& b, size_t i, size_t) {
  const auto& t = b.toks;
  if (!t[i + 1].is("TABLE")) throw SyntaxError(t[i + 1].text);
  size_t p = i + 2;
  std::string written;
  auto parts = Translator::readName(t, p, &written);
  auto table = resolveTable(parts, written);
  // Only user tables can be truncated: a view or catalog view raises 4708.
  if (table->type != 'U')
    throw SqlError(4708, "Could not truncate object '" + written + "' because it is not a table.");
  implicitBegin(b.sink);
  Exec(db(), "DELETE FROM " + table->qualified());
  b.sink.done(false, 0);
}

// USE takes exactly one name part and nothing after it. The database's own spelling becomes
// current, and the client is told both the old and the new names.
void SessionImpl::runUse(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  size_t p = i + 1;
  auto parts = Translator::readName(t, p);
  // A dotted name, or any token after the name, is a syntax error near the token after USE.
  if (parts.size() != 1 || p != e) throw SyntaxError(t[i + 1].text);
  auto d = engine_.findDatabase(parts[0]);
  if (!d) throw DatabaseMissing(parts[0]);
  std::string old = current_;
  attach(d->name);
  current_ = d->name;
  b.sink.databaseChanged(old, current_);
  b.sink.done(false, 0);
}

// COMMIT ends one nesting level; commitTran raises 3902 when no transaction is open.
void SessionImpl::runCommit(Batch& b, size_t, size_t) {
  commitTran(b.sink);
  b.sink.done(false, 0);
}

namespace {

// The name after ROLLBACK/SAVE [TRAN | TRANSACTION], lower case; empty when none.
std::string TransactionName(const std::vector<Token>& t, size_t i, size_t e) {
  // Skips an optional TRAN or TRANSACTION keyword. "ROLLBACK TRAN" with nothing after it gives an
  // empty name.
  size_t k = i + 1;
  if (k < e && (t[k].is("TRAN") || t[k].is("TRANSACTION"))) ++k;
  if (k < e && t[k].isName()) return ToLower(t[k].text);
  return {};
}

// Savepoint names are quoted SQLite identifiers with a fixed prefix. The name is already lower
// case, so "SAVE TRAN A" and "ROLLBACK TRAN a" refer to the same savepoint.
std::string SavepointName(const std::string& name) { return "\"tds_save_" + name + "\""; }

}  // namespace

// ROLLBACK TRANSACTION <savepoint> undoes the work since SAVE TRANSACTION
// of that name and keeps the transaction open; any other rollback ends it.
void SessionImpl::runRollback(Batch& b, size_t i, size_t e) {
  // A savepoint rollback keeps tranCount_ and the savepoint list as they are. It only drops this
  // session's caches and raises the engine's generation, since DDL done since the savepoint is
  // undone.
  const std::string name = TransactionName(b.toks, i, e);
  // A name that is not a known savepoint, or no name at all, is taken as the transaction's name
  // and rolls back the whole transaction. With no transaction open, rollbackTran raises 3903.
  if (!name.empty() && tranCount_ > 0 && std::find(savepoints_.begin(), savepoints_.end(), name) != savepoints_.end()) {
    Exec(db(), "ROLLBACK TO " + SavepointName(name));
    forgetTables();
    seenGeneration_ = ++engine_.generation;
    b.sink.done(false, 0);
    return;
  }
  savepoints_.clear();
  rollbackTran(b.sink);
  b.sink.done(false, 0);
}

// SAVE TRANSACTION needs an open transaction (error 628) and a name. The name is added to the list
// even if it is already there.
void SessionImpl::runSave(Batch& b, size_t i, size_t e) {
  const std::string name = TransactionName(b.toks, i, e);
  if (tranCount_ == 0)
    throw SqlError(628, "Cannot issue SAVE TRANSACTION when there is no active transaction.", 16, 1, false);
  if (name.empty()) throw SyntaxError(b.toks[i].text);
  Exec(db(), "SAVEPOINT " + SavepointName(name));
  savepoints_.push_back(name);
  b.sink.done(false, 0);
}

// Integers print exactly. Floats print through std::to_string with six decimals, so 1.5 prints
// "1.500000". Text and blobs print their bytes as they are.
void SessionImpl::runPrint(Batch& b, size_t i, size_t e) {
  SqlValue v = evaluate(b, i + 1, e);
  std::string text = v.type == SQLITE_INTEGER ? std::to_string(v.i)
                     : v.type == SQLITE_FLOAT ? std::to_string(v.f)
                                              : v.s;
  b.sink.info(0, 1, 0, text, b.toks[i].line);
}

// RETURN runs nothing further in the batch: runBatch, runIf and runBegin all stop when b.stop is
// set.
void SessionImpl::runReturn(Batch& b, size_t, size_t) { b.stop = true; }

// Scripts written for sqlcmd may carry their batch separator along.
void SessionImpl::runGo(Batch&, size_t, size_t) {}

// The procedure's name begins at the token after EXEC or EXECUTE.
void SessionImpl::runExec(Batch& b, size_t i, size_t e) { runProcedure(b, i + 1, e); }

// An ELSE or END that reaches here has no IF or BEGIN to belong to. It raises 156 and aborts the
// batch.
void SessionImpl::runMisplaced(Batch& b, size_t i, size_t) {
  throw SqlError(156, "Incorrect syntax near the keyword '" + ToUpper(b.toks[i].text) + "'.", 15, 1, true);
}

// A bare word is taken as a procedure call only as the batch's very first token and only when it
// is not a reserved word. In every other place it is a syntax error.
void SessionImpl::runUnknown(Batch& b, size_t i, size_t e) {
  const Token& k = b.toks[i];
  // A batch may start with a procedure's name alone.
  if (i == 0 && k.isName() && !IsReservedWord(k)) return runProcedure(b, i, e);
  throw SyntaxError(k.text);
}

namespace {
// One row of the type list: a name, an ODBC type number, a precision, literal affixes, create
// parameters and the remaining numbers. runProcedure uses its fields to fill the result's columns.
struct TypeInfoRow {
  const char* name;
  int dataType;
  int precision;
  const char* prefix;
  const char* suffix;
  const char* params;
  int caseSensitive, searchable, money, radix, sqlDataType, dateTimeSub, userType, autoIncrementKind;
};
// What sp_datatype_info_100 tells ODBC drivers about the types (SQLGetTypeInfo).
const TypeInfoRow kTypeInfo[] = {
    {"bit", -7, 1, nullptr, nullptr, nullptr, 0, 2, 0, 0, -7, -1, 16, 0},
    {"tinyint", -6, 3, nullptr, nullptr, nullptr, 0, 2, 0, 10, -6, -1, 0, 1},
    {"bigint", -5, 19, nullptr, nullptr, nullptr, 0, 2, 0, 10, -5, -1, 0, 1},
    {"image", -4, 2147483647, "0x", nullptr, nullptr, 0, 0, 0, 0, -4, -1, 20, 0},
    {"varbinary", -3, 8000, "0x", nullptr, "max length", 0, 2, 0, 0, -3, -1, 4, 0},
    {"binary", -2, 8000, "0x", nullptr, "length", 0, 2, 0, 0, -2, -1, 3, 0},
    {"timestamp", -2, 8, "0x", nullptr, nullptr, 0, 2, 0, 0, -2, -1, 80, 0},
    {"text", -1, 2147483647, "'", "'", nullptr, 0, 1, 0, 0, -1, -1, 19, 0},
    {"char", 1, 8000, "'", "'", "length", 0, 3, 0, 0, 1, -1, 1, 0},
    {"numeric", 2, 38, nullptr, nullptr, "precision,scale", 0, 2, 0, 10, 2, -1, 10, 1},
    {"decimal", 3, 38, nullptr, nullptr, "precision,scale", 0, 2, 0, 10, 3, -1, 24, 1},
    {"money", 3, 19, "$", nullptr, nullptr, 0, 2, 1, 10, 3, -1, 11, 0},
    {"smallmoney", 3, 10, "$", nullptr, nullptr, 0, 2, 1, 10, 3, -1, 21, 0},
    {"int", 4, 10, nullptr, nullptr, nullptr, 0, 2, 0, 10, 4, -1, 7, 1},
    {"smallint", 5, 5, nullptr, nullptr, nullptr, 0, 2, 0, 10, 5, -1, 6, 1},
    {"float", 6, 53, nullptr, nullptr, nullptr, 0, 2, 0, 2, 6, -1, 8, 0},
    {"real", 7, 24, nullptr, nullptr, nullptr, 0, 2, 0, 2, 7, -1, 23, 0},
    {"varchar", 12, 8000, "'", "'", "max length", 0, 3, 0, 0, 12, -1, 2, 0},
    {"date", 91, 10, "'", "'", nullptr, 0, 3, 0, 0, 9, 1, 0, 0},
    {"datetime2", 93, 27, "'", "'", nullptr, 0, 3, 0, 0, 9, 3, 0, 0},
    {"datetime", 93, 23, "'", "'", nullptr, 0, 3, 0, 0, 9, 3, 12, 0},
    {"smalldatetime", 93, 16, "'", "'", nullptr, 0, 3, 0, 0, 9, 3, 22, 0},
    {"ntext", -10, 1073741823, "N'", "'", nullptr, 0, 1, 0, 0, -10, -1, 0, 0},
    {"nvarchar", -9, 4000, "N'", "'", "max length", 0, 3, 0, 0, -9, -1, 0, 0},
    {"nchar", -8, 4000, "N'", "'", "length", 0, 3, 0, 0, -8, -1, 0, 0},
    {"uniqueidentifier", -11, 36, "'", "'", nullptr, 0, 2, 0, 0, -11, -1, 0, 0},
    {"xml", -152, 0, "N'", "'", nullptr, 0, 0, 0, 0, -152, -1, 0, 0},
    {"time", -154, 16, "'", "'", nullptr, 0, 3, 0, 0, -154, 0, 0, 0},
    {"datetimeoffset", -155, 34, "'", "'", nullptr, 0, 3, 0, 0, -155, 0, 0, 0},
};
}  // namespace

// Only the three sp_datatype_info names are known procedures. Any other name raises 2812, which
// does not abort the batch. The result lists the rows of kTypeInfo, filtered by the requested
// type.
void SessionImpl::runProcedure(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  std::string written;
  size_t p = i;
  auto parts = Translator::readName(t, p, &written);
  std::string name = parts.empty() ? "" : ToLower(parts.back());
  if (name != "sp_datatype_info" && name != "sp_datatype_info_100" && name != "sp_datatype_info_90")
    throw SqlError(2812, "Could not find stored procedure '" + written + "'.", 16, 62, false);
  // Arguments: @data_type [, @ODBCVer], by position or by name.
  std::vector<int64_t> args;
  // Arguments are whole-number literals, with an optional minus sign, separated by commas. A
  // "@name =" prefix is skipped, so named arguments count by position only.
  while (p < e) {
    if (t[p].isPunct(",")) {
      ++p;
      continue;
    }
    if (t[p].kind == Token::Variable && t[p + 1].isPunct("=")) p += 2;
    bool neg = t[p].isPunct("-");
    if (neg) ++p;
    if (t[p].kind != Token::Number) throw SyntaxError(t[p].text);
    args.push_back(std::strtoll(t[p].text.c_str(), nullptr, 10) * (neg ? -1 : 1));
    ++p;
  }
  // A data type of 0, or no argument at all, lists every type. An ODBC version of 3 or more keeps
  // the type numbers as listed.
  int64_t wanted = args.empty() ? 0 : args[0];
  bool odbc3 = args.size() > 1 && args[1] >= 3;
  auto col = [](const char* n, SqlType type, int length = 0) {
    ColumnInfo c;
    c.name = n;
    c.type.type = type;
    c.type.length = length;
    return c;
  };
  std::vector<ColumnInfo> cols = {col("TYPE_NAME", SqlType::NVarChar, 128),
                                  col("DATA_TYPE", SqlType::SmallInt),
                                  col("PRECISION", SqlType::Int),
                                  col("LITERAL_PREFIX", SqlType::VarChar, 32),
                                  col("LITERAL_SUFFIX", SqlType::VarChar, 32),
                                  col("CREATE_PARAMS", SqlType::VarChar, 32),
                                  col("NULLABLE", SqlType::SmallInt),
                                  col("CASE_SENSITIVE", SqlType::SmallInt),
                                  col("SEARCHABLE", SqlType::SmallInt),
                                  col("UNSIGNED_ATTRIBUTE", SqlType::SmallInt),
                                  col("MONEY", SqlType::SmallInt),
                                  col("AUTO_INCREMENT", SqlType::SmallInt),
                                  col("LOCAL_TYPE_NAME", SqlType::NVarChar, 128),
                                  col("MINIMUM_SCALE", SqlType::SmallInt),
                                  col("MAXIMUM_SCALE", SqlType::SmallInt),
                                  col("SQL_DATA_TYPE", SqlType::SmallInt),
                                  col("SQL_DATETIME_SUB", SqlType::SmallInt),
                                  col("NUM_PREC_RADIX", SqlType::Int),
                                  col("INTERVAL_PRECISION", SqlType::SmallInt),
                                  col("USERTYPE", SqlType::SmallInt)};
  b.sink.columns(cols);
  auto num = [](int64_t v) {
    Value x;
    x.kind = Value::Kind::Int;
    x.i = v;
    return x;
  };
  auto str = [](const char* s, bool wide) {
    Value x;
    if (!s) return x;
    x.kind = Value::Kind::Bytes;
    x.bytes = wide ? Utf8ToUtf16(s) : std::string(s);
    return x;
  };
  int64_t count = 0;
  // The date numbers are changed before the filter is applied. An ODBC 2 caller that asks for 11
  // therefore gets the datetime2, datetime and smalldatetime rows.
  for (const auto& r : kTypeInfo) {
    int dataType = r.dataType;
    // ODBC 2 callers know dates as 9/10/11.
    if (!odbc3 && dataType == 91) dataType = 9;
    if (!odbc3 && dataType == 93) dataType = 11;
    if (wanted != 0 && wanted != dataType) continue;
    bool exactNumeric = r.radix == 10;
    bool scaled = std::strcmp(r.name, "decimal") == 0 || std::strcmp(r.name, "numeric") == 0;
    // NULLABLE is 1 for every type and INTERVAL_PRECISION is always NULL. UNSIGNED_ATTRIBUTE and
    // NUM_PREC_RADIX are set only where a radix is listed. Types with radix 10 get MINIMUM_SCALE 0
    // and a MAXIMUM_SCALE of 38 for decimal and numeric, 4 for money and 0 otherwise.
    std::vector<Value> row = {str(r.name, true),
                              num(dataType),
                              num(r.precision),
                              str(r.prefix, false),
                              str(r.suffix, false),
                              str(r.params, false),
                              num(1),
                              num(r.caseSensitive),
                              num(r.searchable),
                              r.radix ? num(0) : Value{},
                              num(r.money),
                              r.autoIncrementKind ? num(0) : Value{},
                              str(r.name, true),
                              exactNumeric ? num(0) : Value{},
                              exactNumeric ? num(scaled    ? 38
                                                 : r.money ? 4
                                                           : 0)
                                           : Value{},
                              num(r.sqlDataType),
                              r.dateTimeSub >= 0 ? num(r.dateTimeSub) : Value{},
                              r.radix ? num(r.radix) : Value{},
                              Value{},
                              num(r.userType)};
    ++count;
    // A sink that refuses a row ends the procedure without a done or a return status.
    if (!b.sink.row(row)) return;
  }
  // The row count goes out unless SET NOCOUNT is on, followed by return status 0.
  b.sink.done(!nocount_, count);
  b.sink.returnStatus(0);
}

// The condition is wrapped in CASE, so SQLite returns 1 or 0. A NULL condition falls to ELSE and
// is false, and so does a statement that yields no row.
bool SessionImpl::evaluateCondition(Batch& b, size_t i, size_t e) {
  Translator tr(b.toks, *this);
  Translation x = tr.expression(i, e);
  x.sql = "SELECT CASE WHEN (" + x.sql + ") THEN 1 ELSE 0 END";
  Stmt st(db(), x.sql);
  bindParams(b, st.get(), x, nullptr);
  return st.step() && st.integer(0) != 0;
}

// Evaluates one expression as a one-column SELECT. The result keeps SQLite's storage class in
// type, together with its integer, double and text or blob forms. With no row, a default SqlValue
// is returned.
SqlValue SessionImpl::evaluate(Batch& b, size_t i, size_t e) {
  Translator tr(b.toks, *this);
  Translation x = tr.expression(i, e);
  Stmt st(db(), "SELECT " + x.sql);
  bindParams(b, st.get(), x, nullptr);
  SqlValue v;
  if (st.step()) {
    v.type = sqlite3_column_type(st.get(), 0);
    v.i = sqlite3_column_int64(st.get(), 0);
    v.f = sqlite3_column_double(st.get(), 0);
    v.s = v.type == SQLITE_BLOB ? ColumnBlob(st.get(), 0) : ColumnText(st.get(), 0);
  }
  return v;
}

// ---------------------------------------------------------------------------
// Parameters

namespace {

// Both paths copy the bytes (SQLITE_TRANSIENT), so the buffer may be freed once the call returns.
void BindBytes(sqlite3_stmt* st, int idx, const std::string& bytes, bool asText) {
  if (asText)
    sqlite3_bind_text(st, idx, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_blob64(st, idx, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

// Reads a whole stream into memory. A reader that returns 0 before the declared size ends the
// loop, and the result is cut to the bytes actually read.
std::string ReadAll(BlobReader& r) {
  std::string out;
  out.resize(size_t(r.size()));
  uint64_t off = 0;
  while (off < out.size()) {
    size_t n = r.read(off, out.data() + off, size_t(out.size() - off));
    if (n == 0) break;
    off += n;
  }
  out.resize(size_t(off));
  return out;
}

}  // namespace

// Binds each SQLite parameter k + 1 to paramNames[k]. A batch parameter is looked for first, then
// a declared variable. A batch parameter is converted for the column it goes into, when
// paramTargets names one. When streams is given, a stream into a large-object column is bound as a
// zeroblob and recorded, not read.
void SessionImpl::bindParams(Batch& b, sqlite3_stmt* st, const Translation& tr, PendingStreams* streams) {
  for (size_t k = 0; k < tr.paramNames.size(); ++k) {
    int idx = int(k + 1);
    const std::string& name = tr.paramNames[k];
    const Param* p = nullptr;
    // The whole list is scanned. If two batch parameters share a name, the later one is used.
    for (const auto& [n, prm] : b.params)
      if (n == name) p = prm;
    // While a prepared statement is being described there are no values, so every parameter is
    // bound as NULL.
    if (!p && b.describing) {
      sqlite3_bind_null(st, idx);
      continue;
    }
    // A name that is neither a parameter nor a declared variable raises 137 and aborts the batch.
    // A variable is bound by its stored storage class; anything else binds NULL.
    if (!p) {
      auto v = variables_.find(name);
      if (v == variables_.end()) {
        std::string shown = name;
        throw SqlError(137, "Must declare the scalar variable \"" + shown + "\".", 15, 2, true);
      }
      const SqlValue& sv = v->second.second;
      switch (sv.type) {
        case SQLITE_INTEGER: sqlite3_bind_int64(st, idx, sv.i); break;
        case SQLITE_FLOAT: sqlite3_bind_double(st, idx, sv.f); break;
        case SQLITE_TEXT: sqlite3_bind_text(st, idx, sv.s.data(), int(sv.s.size()), SQLITE_TRANSIENT); break;
        case SQLITE_BLOB: sqlite3_bind_blob64(st, idx, sv.s.data(), sv.s.size(), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_null(st, idx); break;
      }
      continue;
    }
    // A parameter written straight into a column (paramTargets) takes that column's definition.
    // Otherwise it is converted from its own type alone.
    const ColDef* target = nullptr;
    int targetIndex = -1;
    auto tgt = tr.paramTargets.find(name);
    if (tgt != tr.paramTargets.end() && tr.target) {
      targetIndex = tgt->second;
      target = &tr.target->cols[size_t(targetIndex)];
    }
    const Value& v = p->value;
    const ColumnType& pt = p->type;
    switch (v.kind) {
      case Value::Kind::Null: sqlite3_bind_null(st, idx); break;
      case Value::Kind::Int:
        // Money arrives in ten-thousandths. A decimal or numeric column gets FormatMoney's text,
        // so no digit is lost. Any other column gets a double: 123456 becomes 12.3456.
        if (pt.type == SqlType::Money || pt.type == SqlType::SmallMoney) {
          if (target && (target->type.type == SqlType::Decimal || target->type.type == SqlType::Numeric))
            sqlite3_bind_text(st, idx, FormatMoney(v.i).c_str(), -1, SQLITE_TRANSIENT);
          else
            sqlite3_bind_double(st, idx, double(v.i) / 10000.0);
        } else {
          sqlite3_bind_int64(st, idx, v.i);
        }
        break;
      case Value::Kind::Float: sqlite3_bind_double(st, idx, v.f); break;
      // A decimal with at most 15 digits binds as a number: an integer when it has no point, else
      // a double. Longer values, or any value written into a string column, bind as their text, so
      // no digits are lost to a double.
      case Value::Kind::Decimal: {
        std::string digits;
        for (char c : v.bytes)
          if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        bool textTarget = target && IsStringish(target->type.type);
        if (!textTarget && digits.size() <= 15) {
          if (v.bytes.find('.') == std::string::npos)
            sqlite3_bind_int64(st, idx, std::strtoll(v.bytes.c_str(), nullptr, 10));
          else
            sqlite3_bind_double(st, idx, std::strtod(v.bytes.c_str(), nullptr));
        } else {
          sqlite3_bind_text(st, idx, v.bytes.c_str(), -1, SQLITE_TRANSIENT);
        }
        break;
      }
      // A date or time value is formatted for the type of a non-string target column, or else for
      // the parameter's own type. If that is not a date or time type, it is formatted as datetime2
      // with seven fractional digits.
      case Value::Kind::DateTime: {
        ColumnType ft = target && !IsStringish(target->type.type) ? target->type : pt;
        if (ft.type != SqlType::Date && ft.type != SqlType::Time && ft.type != SqlType::DateTime &&
            ft.type != SqlType::SmallDateTime && ft.type != SqlType::DateTime2 && ft.type != SqlType::DateTimeOffset) {
          ft.type = SqlType::DateTime2;
          ft.scale = 7;
        }
        std::string text = FormatDateTime(v.dt, ft);
        sqlite3_bind_text(st, idx, text.c_str(), -1, SQLITE_TRANSIENT);
        break;
      }
      case Value::Kind::Guid: {
        std::string text = GuidToText(v.bytes);
        sqlite3_bind_text(st, idx, text.c_str(), -1, SQLITE_TRANSIENT);
        break;
      }
      case Value::Kind::Bytes:
      case Value::Kind::Stream: {
        Enc from = EncodingOf(pt.type);
        // A large-object column stores its value as a blob already in the column's wire encoding,
        // which ToValue hands back unchanged. Any other column stores character data as UTF-8
        // text.
        if (target && IsLob(target->type)) {
          Enc to = EncodingOf(target->type.type);
          // A stream is not read here. A zeroblob of its final size holds the place, and runDml
          // fills it after the row exists. The value must stay under SQLite's length limit, which
          // sqlite3_limit with -1 reports without changing it. Otherwise error 7119 is raised.
          if (v.kind == Value::Kind::Stream && streams && v.stream) {
            uint64_t size = TranscodedSize(v.stream->size(), from, to);
            // SQLite keeps values below its length limit (1,000,000,000 bytes by default).
            int64_t limit = sqlite3_limit(db(), SQLITE_LIMIT_LENGTH, -1);
            if (size >= uint64_t(limit) || sqlite3_bind_zeroblob64(st, idx, size) == SQLITE_TOOBIG)
              throw SqlError(7119,
                             "A value of " + std::to_string(size) + " bytes exceeds the test server's limit of " +
                                 std::to_string(limit - 1) + " bytes for one value.",
                             16, 1, false);
            // The item records the parameter, the target column index and both encodings. runDml
            // uses these to find and write each row's blob.
            streams->items.push_back({p, targetIndex, from, to, size});
          } else {
            // Without a PendingStreams to fill, the stream is read whole and bound as one blob.
            std::string bytes = v.kind == Value::Kind::Stream ? (v.stream ? ReadAll(*v.stream) : "") : v.bytes;
            BindBytes(st, idx, Transcode(bytes, from, to), false);
          }
          break;
        }
        std::string bytes = v.kind == Value::Kind::Stream ? (v.stream ? ReadAll(*v.stream) : "") : v.bytes;
        // A binary column takes the bytes as they are.
        if (target && IsBinaryType(target->type.type)) {
          BindBytes(st, idx, bytes, false);
        } else if (from == Enc::Raw) {
          Enc to = target ? EncodingOf(target->type.type) : Enc::Raw;
          if (to == Enc::Raw)
            BindBytes(st, idx, bytes, false);
          else
            BindBytes(st, idx, to == Enc::Utf16 ? Utf16ToUtf8(bytes) : Cp1252ToUtf8(bytes), true);
        } else {
          BindBytes(st, idx, from == Enc::Utf16 ? Utf16ToUtf8(bytes) : Cp1252ToUtf8(bytes), true);
        }
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Queries

// The table a result column comes straight from, when it does.
std::shared_ptr<TableDef> SessionImpl::columnOrigin(sqlite3_stmt* st, int c) {
  // Finds the base table a result column is read from directly. Expressions have no origin name.
  // Columns of SQLite's own schemas lack the "db." alias prefix, and table names without a dot are
  // not catalog objects; all of these give null.
  const char* dbAlias = sqlite3_column_database_name(st, c);
  const char* table = sqlite3_column_table_name(st, c);
  const char* origin = sqlite3_column_origin_name(st, c);
  // The stored table name is "schema.name" and is split at its first dot to load the definition
  // through the cache.
  if (!dbAlias || !table || !origin || std::strncmp(dbAlias, "db.", 3) != 0) return nullptr;
  std::string tn = table;
  size_t dot = tn.find('.');
  if (dot == std::string::npos) return nullptr;
  return loadTable(dbNameOfAlias(dbAlias), tn.substr(0, dot), tn.substr(dot + 1));
}

// A result column's type, in order of precedence. A CAST or CONVERT at the top of the select item
// comes first. Then the declared type of the base-table column it reads, though not from catalog
// views. Then SQLite's declared type, parsed. Otherwise nullopt, which runQuery settles from
// values.
std::optional<ColumnType> SessionImpl::columnTypeOf(sqlite3_stmt* st, int c, const Translation& tr, int itemIndex) {
  if (itemIndex >= 0 && size_t(itemIndex) < tr.items.size() && tr.items[size_t(itemIndex)].castType)
    return tr.items[size_t(itemIndex)].castType;
  auto def = columnOrigin(st, c);
  if (def && def->type != 'S') {
    int ci = def->find(sqlite3_column_origin_name(st, c));
    if (ci >= 0) return def->cols[size_t(ci)].type;
  }
  if (const char* decl = sqlite3_column_decltype(st, c)) return ParseTypeDeclaration(decl);
  return std::nullopt;
}

// The token scan covers the whole statement, subqueries included. Any FROM at all makes the SELECT
// count as reading a table, so it starts an implicit transaction when that option is on.
void SessionImpl::runSelect(Batch& b, size_t i, size_t e) {
  Translator tr(b.toks, *this);
  Translation x = tr.select(i, e);
  // A SELECT without FROM reads no table: it starts no implicit transaction.
  bool readsTable = false;
  for (size_t k = i; k < e; ++k)
    if (b.toks[k].is("FROM")) readsTable = true;
  if (readsTable) implicitBegin(b.sink);
  runQuery(b, x, false);
}

namespace {
// An item computed from its sources, not one of their columns as it is.
bool IsExpressionItem(const SelectItem& si) { return !si.star && si.column.empty() && si.param.empty(); }

// One result column as the select list produces it: its SQL, the source alias and column name of a
// plain column reference, and the index of the select item it came from.
struct OutColumn {
  std::string sql;    // expression of the expanded item
  std::string alias;  // source alias for a plain column
  std::string column;
  int item = -1;
  bool named = true;
};
}  // namespace

// Runs or describes one SELECT. Each result column is typed from the select list, the tables read
// and, failing those, the first row. When a large value of a base table is selected plainly, the
// select list is rewritten so that big values stream from their rows instead of being copied.
void SessionImpl::runQuery(Batch& b, const Translation& tr, bool describeOnly) {
  ResultSink& sink = b.sink;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db(), tr.sql.c_str(), int(tr.sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) ThrowSqlite(db(), rc);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
  bindParams(b, st.get(), tr, nullptr);
  int n = sqlite3_column_count(st.get());

  // Result columns against the select list: stars expand to the columns of their sources.
  std::vector<OutColumn> outs;
  // mapped says each result column has been matched to its select item. Any doubt clears it, and
  // then no column gets a name rule, item type or stream from the list.
  bool mapped = !tr.items.empty();
  for (size_t it = 0; it < tr.items.size() && mapped; ++it) {
    const SelectItem& item = tr.items[it];
    // A star expands to the columns of each source it covers: x.* covers the source whose alias is
    // x, and * covers all of them. A derived table or catalog view has no known columns, so any
    // star covering one clears the mapping.
    if (item.star) {
      bool any = false;
      for (const auto& s : tr.sources) {
        if (!item.qualifier.empty() && !IEquals(s.alias, item.qualifier)) continue;
        if (!s.table || s.table->type == 'S') {
          mapped = false;
          break;
        }
        for (const auto& c : s.table->cols)
          outs.push_back({Q(s.alias) + "." + Q(c.name), s.alias, c.name, int(it), true});
        any = true;
      }
      // A qualifier that matches no source clears the mapping as well.
      if (!any) mapped = false;
    } else {
      OutColumn oc{item.sql, "", item.column, int(it), true};
      if (!item.column.empty()) {
        if (!item.qualifier.empty()) {
          oc.alias = item.qualifier;
        } else {
          // An unqualified column is given a source alias only when exactly one known table has
          // it. With two sources that both have "id", the alias stays empty and that column is
          // never streamed.
          int found = 0;
          for (const auto& s : tr.sources)
            if (s.table && s.table->find(item.column) >= 0) {
              oc.alias = s.alias;
              ++found;
            }
          if (found != 1) oc.alias.clear();
        }
      }
      outs.push_back(oc);
    }
  }
  // If the expanded items do not line up one to one with SQLite's result columns, the mapping is
  // not used.
  if (int(outs.size()) != n) mapped = false;

  std::vector<ColumnInfo> cols(static_cast<size_t>(n));
  std::vector<bool> known(static_cast<size_t>(n), false), stream(static_cast<size_t>(n), false),
      narrowed(static_cast<size_t>(n), false);
  // Where each streamed column comes from (the rewritten statement no longer says).
  std::vector<std::string> originDb(static_cast<size_t>(n)), originTable(static_cast<size_t>(n)),
      originColumn(static_cast<size_t>(n));
  bool anyStream = false;
  for (int c = 0; c < n; ++c) {
    ColumnInfo& ci = cols[size_t(c)];
    const char* name = sqlite3_column_name(st.get(), c);
    ci.name = name ? name : "";
    // A column is named when it is a star column, a plain column reference, or has an alias. Any
    // other item goes out with an empty name.
    int item = mapped ? outs[size_t(c)].item : -1;
    if (mapped && item >= 0) {
      const SelectItem& si = tr.items[size_t(item)];
      bool named = si.star || !si.column.empty() || si.named;
      if (!named) ci.name.clear();
    }
    auto type = columnTypeOf(st.get(), c, tr, item);
    // An item that is a parameter alone takes the parameter's declared type. A declared variable
    // of that name takes precedence.
    if (mapped && item >= 0 && !tr.items[size_t(item)].param.empty()) {
      // A parameter selected alone has the parameter's type.
      for (const auto& [pn, prm] : b.params)
        if (pn == tr.items[size_t(item)].param) type = prm->type;
      auto var = variables_.find(tr.items[size_t(item)].param);
      if (var != variables_.end()) type = var->second.first;
    }
    // If still untyped, an ISNULL, COALESCE, MIN or MAX of a column takes that column's declared
    // type. The column is looked up in the source named by its qualifier, or in the first source
    // that has it.
    if (!type && mapped && item >= 0 && !tr.items[size_t(item)].typeColumn.empty()) {
      const SelectItem& si = tr.items[size_t(item)];
      for (const auto& src : tr.sources) {
        if (!src.table || (!si.typeQualifier.empty() && !IEquals(src.alias, si.typeQualifier))) continue;
        int k = src.table->find(si.typeColumn);
        if (k >= 0 && src.table->type != 'S') {
          type = src.table->cols[size_t(k)].type;
          break;
        }
      }
    }
    if (type) {
      ci.type = *type;
      known[size_t(c)] = true;
    }
    // With the engine's wideExpressionsAsVarchar answer on, a computed item of type ntext or
    // nvarchar(max) goes out as varchar(max). Plain columns and parameters keep their types.
    if (engine_.answers.wideExpressionsAsVarchar && type && mapped && item >= 0 &&
        IsExpressionItem(tr.items[size_t(item)]) &&
        (type->type == SqlType::NText || (type->type == SqlType::NVarChar && type->length < 0))) {
      ci.type = ColumnType{SqlType::VarChar, -1};
      narrowed[size_t(c)] = true;
    }
    // Nullability and identity come only from a user table ('U') the column is read from directly.
    // Columns with no origin keep the ColumnInfo defaults.
    auto def = columnOrigin(st.get(), c);
    int k = def && def->type == 'U' ? def->find(sqlite3_column_origin_name(st.get(), c)) : -1;
    if (k >= 0) {
      const char* dbAlias = sqlite3_column_database_name(st.get(), c);
      ci.nullable = def->cols[size_t(k)].nullable;
      ci.identity = def->cols[size_t(k)].identity;
      // The text, ntext and image types carry their table's "schema.name" in the column
      // description.
      if (ci.type.type == SqlType::Text || ci.type.type == SqlType::NText || ci.type.type == SqlType::Image)
        ci.tableName = def->schema + "." + def->name;
      // A large value of a base table goes out as a stream read from its row.
      if (IsLob(ci.type) && mapped && tr.simpleSelect && !outs[size_t(c)].alias.empty()) {
        // Streaming needs a LOB column, a simple SELECT, and a plain column whose alias leads to a
        // source that is the same object in the same attached database. A self-join therefore
        // streams each side from the right instance.
        for (const auto& s : tr.sources) {
          if (IEquals(s.alias, outs[size_t(c)].alias) && s.table && s.table->objectId == def->objectId &&
              IEquals(s.table->alias, dbAlias)) {
            stream[size_t(c)] = true;
            anyStream = true;
            originDb[size_t(c)] = dbAlias;
            originTable[size_t(c)] = sqlite3_column_table_name(st.get(), c);
            originColumn[size_t(c)] = sqlite3_column_origin_name(st.get(), c);
          }
        }
      }
    }
  }

  // Sizes instead of the values themselves, plus the row ids to read them from.
  std::vector<int> extraText(static_cast<size_t>(n), -1), extraRowid(static_cast<size_t>(n), -1);
  // The original statement has served to type and name the columns. For running, it is replaced by
  // one whose list yields, per streamed column, the blob's length and extra columns after the n
  // reported ones. Describing and FMTONLY return before any row, so they skip the rewrite.
  if (anyStream && !describeOnly && !fmtOnly_) {
    std::string list, extras;
    int next = n;
    for (int c = 0; c < n; ++c) {
      const OutColumn& oc = outs[size_t(c)];
      std::string ref = Q(oc.alias) + "." + Q(oc.column);
      if (!list.empty()) list += ", ";
      if (stream[size_t(c)]) {
        // The streamed column's own position holds the length when the value is a blob and NULL
        // otherwise. NULL values and text values keep a NULL length and come through the extra
        // column.
        list += "CASE WHEN typeof(" + ref + ") = 'blob' THEN length(" + ref + ") END";
        // Small values come with the row: a blob handle per row costs more
        // than the copy.
        extras += ", CASE WHEN typeof(" + ref + ") = 'blob' AND length(" + ref + ") > " +
                  std::to_string(kInlineBlobBytes) + " THEN NULL ELSE " + ref + " END, " + Q(oc.alias) + ".rowid";
        // The extra columns follow the n result columns in pairs: with n = 2 and column 1
        // streamed, the value is at 2 and the row id at 3. They are never described to the client.
        extraText[size_t(c)] = next++;
        extraRowid[size_t(c)] = next++;
      } else {
        list += oc.sql;
      }
    }
    // The select list is cut out by its byte range and the new list put in its place. Everything
    // before and after it in the translated SQL is kept as it was, so the parameters bind the same
    // way.
    std::string sql = tr.sql.substr(0, tr.itemsBegin) + " " + list + extras + " " + tr.sql.substr(tr.itemsEnd);
    rc = sqlite3_prepare_v2(db(), sql.c_str(), int(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db(), rc);
    st.reset(raw);
    bindParams(b, st.get(), tr, nullptr);
  }

  // Describing or FMTONLY sends the column descriptions without running the query. A column whose
  // type could not be worked out goes out with a default type, since no row is read to settle it.
  // Only FMTONLY ends with a done here.
  if (describeOnly || fmtOnly_) {
    for (int c = 0; c < n; ++c)
      if (!known[size_t(c)]) cols[size_t(c)].type = ColumnType{};
    sink.columns(cols);
    if (!describeOnly) sink.done(false, 0);
    return;
  }

  int64_t count = 0;
  bool first = true;
  std::vector<Value> values(static_cast<size_t>(n));
  for (;;) {
    rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) ThrowSqlite(db(), rc);
    // The descriptions wait for the first row, because untyped columns take the type of that row's
    // value. A query with no rows still sends its descriptions after the loop.
    if (first) {
      for (int c = 0; c < n; ++c)
        if (!known[size_t(c)]) cols[size_t(c)].type = TypeOfValue(st.get(), c);
      sink.columns(cols);
      first = false;
    }
    for (int c = 0; c < n; ++c) {
      // A streamed column with a length but a NULL extra value is a blob over 64 KiB. It goes out
      // as a RowBlobReader over that row's id. Anything else, NULL or text or small blob, is
      // converted from the extra column: a 10 KiB blob comes inline, a 100 KiB one as a stream.
      if (stream[size_t(c)]) {
        Value v;
        if (sqlite3_column_type(st.get(), c) != SQLITE_NULL &&
            sqlite3_column_type(st.get(), extraText[size_t(c)]) == SQLITE_NULL) {
          uint64_t size = uint64_t(sqlite3_column_int64(st.get(), c));
          v.kind = Value::Kind::Stream;
          // The reader keeps its own alias, table, column and row id. The blob is opened only when
          // the client reads, which may happen after this statement is finalized.
          v.stream = std::make_shared<RowBlobReader>(conn_, originDb[size_t(c)], originTable[size_t(c)],
                                                     originColumn[size_t(c)],
                                                     sqlite3_column_int64(st.get(), extraRowid[size_t(c)]), size);
        } else {
          v = ToValue(st.get(), extraText[size_t(c)], cols[size_t(c)].type);
        }
        values[size_t(c)] = std::move(v);
      } else if (narrowed[size_t(c)]) {
        // Unicode text that goes out as varchar: what code page 1252 cannot
        // hold is lost on the way, as on that engine.
        Value v = ToValue(st.get(), c, ColumnType{SqlType::NVarChar, -1});
        if (v.kind == Value::Kind::Bytes) v.bytes = Utf8ToCp1252(Utf16ToUtf8(v.bytes));
        values[size_t(c)] = std::move(v);
      } else {
        values[size_t(c)] = ToValue(st.get(), c, cols[size_t(c)].type);
      }
    }
    ++count;
    // A sink that refuses a row ends the query without a done, but the rows so far still count in
    // rowCount.
    if (!sink.row(values)) {
      rowCount = count;
      return;
    }
  }
  // The column descriptions always go out, even for an empty result. The done carries the count
  // unless SET NOCOUNT is on.
  if (first) sink.columns(cols);
  rowCount = count;
  sink.done(!nocount_, count);
}

// Runs one INSERT, UPDATE or DELETE. The whole statement sits inside a savepoint, so a failure at
// any point, even while writing a streamed value, leaves none of its rows behind. SQLite's error
// numbers are turned into SQL Server's messages for key and NULL violations.
void SessionImpl::runDml(Batch& b, size_t i, size_t e) {
  Translator tr(b.toks, *this);
  Translation x;
  if (b.toks[i].is("INSERT"))
    x = tr.insert(i, e);
  else if (b.toks[i].is("UPDATE"))
    x = tr.update(i, e);
  else
    x = tr.remove(i, e);
  // The implicit transaction starts before the FMTONLY check, so under FMTONLY a DML statement
  // still opens one while changing nothing.
  implicitBegin(b.sink);
  if (fmtOnly_) {
    b.sink.done(false, 0);
    return;
  }
  const TableDef& table = *x.target;
  // The identity counter starts from the table's rows the first time it is used.
  if (table.identityCol >= 0) {
    std::string key = identityKey(table);
    if (!engine_.identityKnown(key)) {
      const ColDef& ic = table.cols[size_t(table.identityCol)];
      Stmt st(db(), "SELECT " + std::string(ic.increment >= 0 ? "max(" : "min(") + Q(ic.name) + ") FROM " +
                        table.qualified());
      st.step();
      engine_.identitySet(key, st.isNull(0) ? ic.seed - ic.increment : st.integer(0));
    }
  }
  PendingStreams streams;
  // A streamed value can only be written afterwards when the rows are known: the one row of a
  // single-row VALUES insert, or the rows an update's rowidSql finds. Every other statement gets
  // its stream parameters read whole by bindParams.
  bool canStream =
      (x.kind == Translation::Insert && x.singleRowValues) || (x.kind == Translation::Update && !x.rowidSql.empty());
  std::string sql = x.sql;
  sqlite3_stmt* raw = nullptr;
  // Statement-level atomicity: a value streamed after the row was written
  // must not leave a half-written row behind when it fails.
  try {
    // Declared inside the try, so it is destroyed, rolling back the statement's writes, before any
    // handler below runs.
    Savepoint statement(db(), "tds_stmt");
    raw = cachedStatement(sql);
    int rc = SQLITE_OK;
    // Back to its unbound, unstarted state for the next run, however this
    // one ends.
    auto unbind = [](sqlite3_stmt* s) {
      sqlite3_reset(s);
      return sqlite3_clear_bindings(s);
    };
    // The cached statement must not be finalized. This holder only resets it and clears its
    // bindings, on every path out, so the next runDml with the same SQL starts clean.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, unbind);
    bindParams(b, st.get(), x, canStream ? &streams : nullptr);
    std::vector<int64_t> rowids;
    // For an update with streams, the rows are found before the update runs, so a WHERE on a
    // column the update changes still finds the same rows.
    if (!streams.items.empty() && x.kind == Translation::Update) {
      // The rows the update touches, to write the values into afterwards
      // (RETURNING would hold the new values in memory).
      Stmt ids(db(), x.rowidSql);
      PendingStreams unused;  // large values are not read for finding the rows
      // Passing a PendingStreams, even an unused one, makes stream parameters bind as zeroblobs.
      // Finding the rows then never reads a large value.
      bindParams(b, ids.get(), x, &unused);
      while (ids.step()) rowids.push_back(ids.integer(0));
    }
    // Rows the statement returns are stepped past and ignored. Any failure is raised through
    // ThrowSqlite and lands in the handlers below.
    for (;;) {
      rc = sqlite3_step(st.get());
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) break;
      ThrowSqlite(db(), rc);
    }
    // The change count is read right after the statement. The blob writes that follow change rows
    // in place and do not alter this count.
    int64_t changes = sqlite3_changes64(db());
    if (x.kind == Translation::Insert && !streams.items.empty()) rowids.push_back(sqlite3_last_insert_rowid(db()));
    // The cached statement is reset and unbound now, before the blobs are written, not when the
    // holder leaves scope.
    st.reset();
    // Every recorded stream is written into every collected row. For an update touching three
    // rows, one stream parameter is read three times from its start.
    for (const auto& item : streams.items) {
      const ColDef& col = table.cols[size_t(item.column)];
      for (int64_t rowid : rowids) {
        sqlite3_blob* blob = nullptr;
        rc =
            sqlite3_blob_open(db(), table.alias.c_str(), table.sqliteName().c_str(), col.name.c_str(), rowid, 1, &blob);
        if (rc != SQLITE_OK) ThrowSqlite(db(), rc);
        std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> guard(blob, sqlite3_blob_close);
        BlobReader& src = *item.param->value.stream;
        // The source is copied in chunks of 1 MiB, so memory use does not grow with the value.
        const size_t chunk = 1 << 20;
        std::string buf(chunk, '\0');
        uint64_t inOff = 0, outOff = 0, total = src.size();
        while (inOff < total) {
          size_t want = size_t(std::min<uint64_t>(chunk, total - inOff));
          // From UTF-16 to code page 1252 an even number of bytes is read, so no code unit is
          // split between two chunks. A lone trailing byte stops the loop.
          if (item.from == Enc::Utf16 && item.to == Enc::Cp1252) want &= ~size_t(1);
          if (want == 0) break;
          size_t got = src.read(inOff, buf.data(), want);
          // A stream that ends before its declared size fails the statement; the savepoint then
          // removes the row.
          if (got == 0) throw SqlError(50000, "The value ended before its declared length.", 16, 1, false);
          std::string piece = Transcode(buf.substr(0, got), item.from, item.to);
          // Pieces are cut so that the total never passes the zeroblob size TranscodedSize
          // computed; a blob cannot grow through sqlite3_blob_write.
          if (outOff + piece.size() > item.size) piece.resize(size_t(item.size - outOff));
          rc = sqlite3_blob_write(blob, piece.data(), int(piece.size()), int(outOff));
          if (rc != SQLITE_OK) ThrowSqlite(db(), rc);
          inOff += got;
          outOff += piece.size();
        }
      }
    }
    // Only here is the savepoint released, after every row and blob has been written.
    statement.commit();
    rowCount = changes;
    // After an insert with explicit identity values, the counter moves up to the column's highest
    // value if that is past the counter. A lower explicit value leaves the counter where it is.
    if (x.explicitIdentity) {
      // Explicit values move the counter past them, as SQL Server does.
      const ColDef& ic = table.cols[size_t(table.identityCol)];
      Stmt mx(db(), "SELECT max(" + Q(ic.name) + ") FROM " + table.qualified());
      if (mx.step() && !mx.isNull(0)) {
        auto cur = engine_.identityCurrent(identityKey(table));
        if (!cur || mx.integer(0) > *cur) engine_.identitySet(identityKey(table), mx.integer(0));
      }
    }
    b.sink.done(!nocount_, changes);
  } catch (const SqlError& err) {
    // By the time this runs, the savepoint has undone the statement. Unique and primary key
    // failures are renamed after the constraint or index that holds the columns.
    if (err.number == 2627 || err.number == 2601) throw keyViolation(table, err);
    if (err.number == 515) {
      // Name the table as SQL Server does: database.schema.table.
      std::string msg = err.what();
      // SQLite's NOT NULL message names the table between "table '" and the next quote. That name
      // is replaced by database.schema.table. For an UPDATE, the closing "INSERT fails." becomes
      // "UPDATE fails.".
      size_t at = msg.find("table '");
      if (at != std::string::npos) {
        size_t end = msg.find('\'', at + 7);
        msg = msg.substr(0, at + 7) + table.db + "." + table.schema + "." + table.name + msg.substr(end);
        if (x.kind == Translation::Update) msg.replace(msg.rfind("INSERT fails."), 13, "UPDATE fails.");
      }
      throw SqlError(515, msg, 16, 2, false);
    }
    throw;
  }
}

// Turns a SQLite unique failure into SQL Server's message, by finding the unique index whose key
// columns are the failing ones. A primary key or unique constraint gives 2627, a plain unique
// index 2601, both at severity 14. With no match, or any error in the lookup, the original error
// is returned, never aborting the batch.
SqlError SessionImpl::keyViolation(const TableDef& table, const SqlError& err) {
  // SQLite names the columns ("UNIQUE constraint failed: dbo.T.a, dbo.T.b");
  // SQL Server names the constraint or index holding them.
  std::string msg = err.what();
  std::vector<std::string> cols;
  // The columns are read from between the first two single quotes of the message, as a ",
  // "-separated list. Only the part after the last dot of each is kept: "dbo.T.a, dbo.T.b" gives
  // "a,b".
  size_t p = msg.find('\'');
  size_t q = p == std::string::npos ? p : msg.find('\'', p + 1);
  std::string list = q == std::string::npos ? "" : msg.substr(p + 1, q - p - 1);
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(", ", start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    cols.push_back(item.substr(item.rfind('.') + 1));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  std::string object = table.schema + "." + table.name;
  try {
    Stmt st(db(), "SELECT i.name, i.is_primary_key, i.is_unique_constraint, group_concat(c.name, ',') FROM " +
                      Q(table.alias) + ".__tds_indexes i JOIN " + Q(table.alias) +
                      ".__tds_index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id JOIN " +
                      Q(table.alias) +
                      ".__tds_columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
                      "WHERE i.object_id = ? AND i.is_unique = 1 AND ic.is_included_column = 0 GROUP BY i.index_id");
    st.bind(1, table.objectId);
    std::string joined;
    for (size_t k = 0; k < cols.size(); ++k) joined += (k ? "," : "") + cols[k];
    while (st.step()) {
      // An index matches when its non-included key columns, joined with commas, equal the failing
      // list, compared without regard to case. The first match decides.
      if (!IEquals(st.text(3), joined)) continue;
      std::string name = st.text(0);
      if (st.integer(1))
        return SqlError(2627,
                        "Violation of PRIMARY KEY constraint '" + name + "'. Cannot insert duplicate key in object '" +
                            object + "'.",
                        14, 1, false);
      if (st.integer(2))
        return SqlError(2627,
                        "Violation of UNIQUE KEY constraint '" + name + "'. Cannot insert duplicate key in object '" +
                            object + "'.",
                        14, 1, false);
      return SqlError(2601,
                      "Cannot insert duplicate key row in object '" + object + "' with unique index '" + name + "'.",
                      14, 1, false);
    }
  } catch (const std::exception&) {}
  // The copy keeps SQLite's number, text, severity and state, but never aborts the batch.
  return SqlError(err.number, err.what(), err.severity, err.state, false);
}

// ---------------------------------------------------------------------------
// SET and DECLARE

void SessionImpl::runSet(Batch& b, size_t i, size_t e) {
  // Handles both variable assignment and session options. Every branch that does not throw ends
  // with one done without a count.
  const auto& t = b.toks;
  ResultSink& sink = b.sink;
  size_t p = i + 1;
  // "SET @v = expr" needs the variable to be declared (137, aborting the batch). Only its value is
  // replaced; its declared type stays.
  if (t[p].kind == Token::Variable) {
    std::string name = ToLower(t[p].text);
    auto v = variables_.find(name);
    if (v == variables_.end())
      throw SqlError(137, "Must declare the scalar variable \"" + t[p].text + "\".", 15, 2, true);
    if (!t[p + 1].isPunct("=")) throw SyntaxError(t[p + 1].text);
    v->second.second = evaluate(b, p + 2, e);
    sink.done(false, 0);
    return;
  }
  // Reads ON or OFF at q; any other token is a syntax error.
  auto onOff = [&](size_t q) {
    if (t[q].is("ON")) return true;
    if (t[q].is("OFF")) return false;
    throw SyntaxError(t[q].text);
  };
  if (t[p].is("NOCOUNT")) {
    nocount_ = onOff(p + 1);
  } else if (t[p].is("TEXTSIZE")) {
    bool neg = t[p + 1].isPunct("-");
    const Token& n = t[p + 1 + (neg ? 1 : 0)];
    if (n.kind != Token::Number) throw SyntaxError(n.text);
    int64_t v = std::strtoll(n.text.c_str(), nullptr, 10) * (neg ? -1 : 1);
    // A TEXTSIZE of zero or less, 0 or -1 for example, resets the size to 4096.
    textSizeValue = v <= 0 ? 4096 : v;
  } else if (t[p].is("IMPLICIT_TRANSACTIONS")) {
    implicitTran_ = onOff(p + 1);
  } else if (t[p].is("FMTONLY")) {
    fmtOnly_ = onOff(p + 1);
  } else if (t[p].is("IDENTITY_INSERT")) {
    // The table name comes before ON or OFF, and the table must be a user table with an identity
    // column (8106).
    size_t q = p + 1;
    std::string written;
    auto parts = Translator::readName(t, q, &written);
    auto table = resolveTable(parts, written);
    bool on = onOff(q);
    if (table->type != 'U' || table->identityCol < 0)
      throw SqlError(8106, "Table '" + written + "' does not have the identity property. Cannot perform SET operation.",
                     16, 1, false);
    std::string key = identityKey(*table);
    if (on) {
      // Turning it on for a second table while one is already on raises 8107, naming the first
      // table. Turning it off for a table that is not on does nothing.
      if (!identityInsertKey_.empty() && identityInsertKey_ != key)
        throw SqlError(8107,
                       "IDENTITY_INSERT is already ON for table '" + identityInsertName_ +
                           "'. Cannot perform SET operation for table '" + written + "'.",
                       16, 1, false);
      identityInsertKey_ = key;
      identityInsertName_ = table->db + "." + table->schema + "." + table->name;
    } else if (identityInsertKey_ == key) {
      identityInsertKey_.clear();
      identityInsertName_.clear();
    }
  } else if (t[p].is("TRANSACTION") || t[p].is("DATEFORMAT") || t[p].is("DATEFIRST") || t[p].is("LANGUAGE") ||
             t[p].is("LOCK_TIMEOUT") || t[p].is("DEADLOCK_PRIORITY") || t[p].is("ROWCOUNT") || t[p].is("STATISTICS") ||
             t[p].is("CONTEXT_INFO") || t[p].is("QUERY_GOVERNOR_COST_LIMIT")) {
    // Accepted; SQLite gives serializable isolation and fixed formats anyway.
  } else {
    // Boolean options, possibly several: SET ANSI_NULLS, QUOTED_IDENTIFIER ON.
    size_t q = p;
    // Boolean options are read as a list of words up to ON or OFF, with optional commas, for
    // example "SET ANSI_NULLS, QUOTED_IDENTIFIER ON". Each word must be a known option, or 195 is
    // raised and the batch aborted. The options are accepted and have no effect.
    while (q < e && t[q].kind == Token::Word && !t[q].is("ON") && !t[q].is("OFF")) {
      static const char* known[] = {"ANSI_NULLS",
                                    "ANSI_PADDING",
                                    "ANSI_WARNINGS",
                                    "ANSI_NULL_DFLT_ON",
                                    "ANSI_NULL_DFLT_OFF",
                                    "ANSI_DEFAULTS",
                                    "QUOTED_IDENTIFIER",
                                    "ARITHABORT",
                                    "ARITHIGNORE",
                                    "CONCAT_NULL_YIELDS_NULL",
                                    "CURSOR_CLOSE_ON_COMMIT",
                                    "XACT_ABORT",
                                    "NUMERIC_ROUNDABORT",
                                    "NOEXEC",
                                    "PARSEONLY",
                                    "SHOWPLAN_ALL",
                                    "SHOWPLAN_TEXT",
                                    "SHOWPLAN_XML",
                                    "FORCEPLAN",
                                    "REMOTE_PROC_TRANSACTIONS",
                                    "NO_BROWSETABLE"};
      bool ok = false;
      for (const char* k : known)
        if (t[q].is(k)) ok = true;
      if (!ok) throw SqlError(195, "'" + t[q].text + "' is not a recognized SET option.", 15, 1, true);
      ++q;
      if (t[q].isPunct(",")) ++q;
    }
    if (q == p) throw SyntaxError(t[p].text);
    // ON or OFF must follow the list, but the value is not kept.
    onOff(q);
  }
  sink.done(false, 0);
}

// Declares one or more variables separated by commas. Each takes a type and an optional initial
// value. Names are kept lower case, and declaring a name again replaces its type and value.
void SessionImpl::runDeclare(Batch& b, size_t i, size_t e) {
  const auto& t = b.toks;
  size_t p = i + 1;
  while (p < e) {
    if (t[p].kind != Token::Variable) throw SyntaxError(t[p].text);
    std::string name = ToLower(t[p].text);
    ++p;
    // "DECLARE @v AS int" and "DECLARE @v int" are the same.
    if (t[p].is("AS")) ++p;
    auto type = Translator::parseType(t, p);
    if (!type)
      throw SqlError(2715, "Column, parameter, or variable #1: Cannot find data type " + t[p].text + ".", 16, 6, true);
    SqlValue v;
    // The initializer runs to the next comma outside parentheses. "DECLARE @a int = f(1, 2), @b
    // int" ends it before "@b". It is evaluated once, at declaration.
    if (t[p].isPunct("=")) {
      size_t start = p + 1;
      int depth = 0;
      size_t q = start;
      while (q < e) {
        if (t[q].isPunct("("))
          ++depth;
        else if (t[q].isPunct(")"))
          --depth;
        else if (depth == 0 && t[q].isPunct(","))
          break;
        ++q;
      }
      v = evaluate(b, start, q);
      p = q;
    }
    variables_[name] = {*type, v};
    // A comma goes on to the next declaration; anything else ends the statement.
    if (t[p].isPunct(",")) {
      ++p;
      continue;
    }
    break;
  }
  b.sink.done(false, 0);
}

// ---------------------------------------------------------------------------
// Transactions

void SessionImpl::beginTran(ResultSink& sink) {
  // Only the outermost BEGIN opens a SQLite transaction and takes a new descriptor from the
  // engine's counter, which the client is told. A nested BEGIN only raises the count.
  if (tranCount_ == 0) {
    Exec(db(), "BEGIN");
    tranDesc_ = ++engine_.tranCounter;
    tranCount_ = 1;
    sink.transaction(ResultSink::Tran::Begin, tranDesc_);
  } else {
    ++tranCount_;
  }
}

// Only the COMMIT that brings the count to zero commits in SQLite and tells the client. When
// SQLite has already ended the transaction, no COMMIT is sent.
void SessionImpl::commitTran(ResultSink& sink) {
  if (tranCount_ == 0)
    throw SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.", 16, 1, false);
  if (--tranCount_ == 0) {
    savepoints_.clear();
    if (!sqlite3_get_autocommit(db())) Exec(db(), "COMMIT");
    sink.transaction(ResultSink::Tran::Commit, tranDesc_);
  }
}

// A rollback always ends the whole transaction, however deeply nested, and clears the savepoints.
void SessionImpl::rollbackTran(ResultSink& sink) {
  if (tranCount_ == 0)
    throw SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.", 16, 1, false);
  tranCount_ = 0;
  savepoints_.clear();
  // Cached definitions are dropped and the engine's generation raised. Tables created or changed
  // in the transaction no longer exist as they were, for this session or any other.
  if (!sqlite3_get_autocommit(db())) Exec(db(), "ROLLBACK");
  // Catalog changes of the transaction are gone with it.
  forgetTables();
  seenGeneration_ = ++engine_.generation;
  sink.transaction(ResultSink::Tran::Rollback, tranDesc_);
}

// Compares the session's count with SQLite's own state after a failed statement. If SQLite has
// rolled back by itself, the count is cleared, the caches dropped and the client told of the
// rollback.
void SessionImpl::syncTransactionState(ResultSink& sink) {
  // SQLite ends a transaction by itself on some failures; tell the client.
  if (tranCount_ > 0 && sqlite3_get_autocommit(db())) {
    tranCount_ = 0;
    forgetTables();
    sink.transaction(ResultSink::Tran::Rollback, tranDesc_);
  }
}

// With IMPLICIT_TRANSACTIONS on, a statement that reads or writes a table opens a transaction when
// none is open. Inside one, nothing changes.
void SessionImpl::implicitBegin(ResultSink& sink) {
  if (implicitTran_ && tranCount_ == 0) beginTran(sink);
}

void SessionImpl::beginTransaction(ResultSink& sink) {
  try {
    beginTran(sink);
  } catch (const SqlError& e) {
    sink.error(e.number, e.state, e.severity, e.what(), 1);
  }
}

void SessionImpl::commit(ResultSink& sink) {
  try {
    commitTran(sink);
  } catch (const SqlError& e) {
    sink.error(e.number, e.state, e.severity, e.what(), 1);
  }
}

void SessionImpl::rollback(ResultSink& sink) {
  try {
    rollbackTran(sink);
  } catch (const SqlError& e) {
    sink.error(e.number, e.state, e.severity, e.what(), 1);
  }
}

// ---------------------------------------------------------------------------
// Prepared statements

namespace {
// Parses a prepared statement's parameter list, such as "@a int, @b nvarchar(50) OUTPUT". It
// returns the names as written with their types. An unknown type raises 2715, naming the
// parameter's position.
std::vector<std::pair<std::string, ColumnType>> ParseDeclaration(const std::string& decl) {
  std::vector<std::pair<std::string, ColumnType>> out;
  auto toks = Tokenize(decl);
  size_t p = 0;
  while (toks[p].kind != Token::End) {
    if (toks[p].kind != Token::Variable) throw SyntaxError(toks[p].text);
    std::string name = toks[p].text;
    ++p;
    if (toks[p].is("AS")) ++p;
    auto t = Translator::parseType(toks, p);
    if (!t)
      throw SqlError(2715,
                     "Column, parameter, or variable #" + std::to_string(out.size() + 1) + ": Cannot find data type " +
                         toks[p].text + ".",
                     16, 6, true);
    // OUTPUT or OUT after a type is accepted and has no effect.
    if (toks[p].is("OUTPUT") || toks[p].is("OUT")) ++p;
    // A default value is skipped as "=" and the one token after it, so "@a int = 5" is read as "@a
    // int".
    if (toks[p].isPunct("=")) p += 2;
    out.emplace_back(name, *t);
    if (toks[p].isPunct(",")) ++p;
  }
  return out;
}
}  // namespace

// Stores the SQL and its parsed declaration under a new handle. With describe set, a first
// statement that is a SELECT is also described, with every parameter bound as NULL. Any failure is
// reported to the sink and returns handle 0 without storing anything.
int32_t SessionImpl::prepare(const std::string& sql, const std::string& paramDecl, bool describe, ResultSink& sink) {
  Prepared p;
  p.sql = sql;
  try {
    p.decl = ParseDeclaration(paramDecl);
    // The catalog generation is checked before describing, so the description uses current table
    // definitions.
    if (describe) {
      checkGeneration();
      Batch b{sql, Tokenize(sql), {}, sink};
      b.describing = true;
      size_t end = TokensEnd(b.toks);
      size_t i = 0;
      while (i < end && b.toks[i].isPunct(";")) ++i;
      // Only a SELECT as the first statement is described. Other statements are stored without any
      // column description.
      if (i < end && b.toks[i].is("SELECT")) {
        Translator tr(b.toks, *this);
        Translation x = tr.select(i, statementEnd(b, i, end));
        runQuery(b, x, true);
      }
    }
  } catch (const LexError& e) {
    sink.error(e.number, 1, 15, e.what(), e.line);
    return 0;
  } catch (const SqlError& e) {
    sink.error(e.number, e.state, e.severity, e.what(), 1);
    return 0;
  }
  // Handles come from the session's counter, and each prepare takes the next one.
  int32_t h = nextHandle_++;
  prepared_[h] = std::move(p);
  return h;
}

// An unknown handle is reported as 8179 and runs nothing.
void SessionImpl::executePrepared(int32_t handle, const std::vector<Param>& params, ResultSink& sink) {
  auto it = prepared_.find(handle);
  if (it == prepared_.end()) {
    sink.error(8179, 4, 16, "Could not find prepared statement with handle " + std::to_string(handle) + ".", 1);
    return;
  }
  // The stored declaration gives unnamed parameters their names by position, as for a batch.
  runBatch(it->second.sql, params, &it->second.decl, sink);
}

// Unpreparing an unknown handle does nothing.
void SessionImpl::unprepare(int32_t handle) { prepared_.erase(handle); }

}  // namespace tds::detail
