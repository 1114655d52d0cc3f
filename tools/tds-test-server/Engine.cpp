// The storage side of the test server: one SQLite file per database in the
// data folder, registered in master's catalog.

#include "EngineSession.h"
#include "SqlCodec.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace tds {

// Returns a string literal with static storage, so callers may keep the pointer for the life of
// the program.
const char* ServerVersionText() {
  return "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tSep 24 2019 13:48:23 \n\tCopyright (C) 2019 "
         "Microsoft Corporation\n\tDeveloper Edition (64-bit) on Linux (Debian GNU/Linux 12 (bookworm)) <X64>";
}

// The match is case-sensitive, so "SqlServer" gives nothing. "sqlserver" keeps all three flags
// false, and "babelfish" sets all three in declaration order.
std::optional<Answers> Answers::named(const std::string& name) {
  if (name == "sqlserver") return Answers{};
  if (name == "babelfish") return Answers{true, true, true};
  return std::nullopt;
}

// Construction opens and registers the database files, so a bad data folder throws here. The
// answers are stored only after the constructor returns, so the constructor cannot see them.
std::unique_ptr<Engine> Engine::create(const std::string& dataDir, Answers answers) {
  auto engine = std::make_unique<detail::EngineImpl>(dataDir);
  engine->answers = answers;
  return engine;
}

namespace detail {

// Prepares only the first statement in sql, because the tail pointer is dropped. Failure throws
// through ThrowSqlite, so no object is left holding a failed statement.
Stmt::Stmt(sqlite3* db, const std::string& sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s_, nullptr);
  if (rc != SQLITE_OK) ThrowSqlite(db, rc);
}

Stmt::~Stmt() { sqlite3_finalize(s_); }

// Returns true while a row is available and false at the end. Every other result code throws.
bool Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  ThrowSqlite(db_, rc);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may die before step(). Indices are
// 1-based, and each bind returns *this so calls can be chained.
Stmt& Stmt::bind(int i, const std::string& text) {
  sqlite3_bind_text(s_, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind(int i, int64_t v) {
  sqlite3_bind_int64(s_, i, v);
  return *this;
}
Stmt& Stmt::bindNull(int i) {
  sqlite3_bind_null(s_, i);
  return *this;
}

// A NULL column comes back as an empty string. The length is read after sqlite3_column_text, so
// embedded zero bytes are kept.
std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(s_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(s_, col))) : std::string();
}

// Unlike Stmt, this runs every statement in sql, which refreshServerCatalog relies on. SQLite's
// copy of the message is freed, and ThrowSqlite reads the text again from db.
void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    sqlite3_free(err);
    ThrowSqlite(db, rc);
  }
}

// The name is spliced in unquoted, so it must be a plain identifier.
Savepoint::Savepoint(sqlite3* db, std::string name, std::function<void()> onRollback)
    : db_(db), name_(std::move(name)), onRollback_(std::move(onRollback)) {
  Exec(db_, "SAVEPOINT " + name_);
}

// If commit() was never reached, this undoes everything since the savepoint and then drops it, so
// the enclosing transaction goes on.
Savepoint::~Savepoint() {
  if (done_) return;
  // Runs while an error unwinds: a failure here must not replace that error.
  sqlite3_exec(db_, ("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str(), nullptr, nullptr, nullptr);
  if (onRollback_) onRollback_();
}

// done_ is set only after RELEASE succeeds. If RELEASE throws, the destructor still rolls back.
void Savepoint::commit() {
  Exec(db_, "RELEASE " + name_);
  done_ = true;
}

// Local time in the form "YYYY-MM-DD hh:mm:ss", with milliseconds always ".000".
std::string CatalogTime() {
  char buf[40];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000", &tm);
  return buf;
}

// Doubles embedded quotes: a"b becomes "a""b".
std::string Q(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Doubles embedded single quotes: it's becomes 'it''s'.
std::string Lit(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

namespace {
// Removes prefix only when s starts with it; otherwise s is returned unchanged.
std::string Strip(std::string s, const std::string& prefix) {
  if (s.rfind(prefix, 0) == 0) s.erase(0, prefix.size());
  return s;
}
// Object names as SQLite reports them ("dbo.T") back in SQL Server's form.
std::string Unquote(std::string s) {
  // Keeps what follows the first dot, so "dbo.T" becomes "T". Any name containing a double quote
  // is left as is.
  size_t dot = s.find('.');
  if (dot != std::string::npos && s.find('"') == std::string::npos) s = s.substr(dot + 1);
  return s;
}
}  // namespace

// Checks run in order and the first match throws. For example, "#245#text" becomes error 245 with
// message "text" before any mapping by result code is tried.
[[noreturn]] void ThrowSqlite(sqlite3* db, int rc) {
  std::string msg = sqlite3_errmsg(db);
  int ext = sqlite3_extended_errcode(db);
  // Functions of the engine report SQL Server errors as "#number#message".
  if (msg.size() > 2 && msg[0] == '#') {
    size_t hash = msg.find('#', 1);
    if (hash != std::string::npos) {
      // A non-numeric number field yields 0 from atoi.
      int number = std::atoi(msg.substr(1, hash - 1).c_str());
      throw SqlError(number, msg.substr(hash + 1), 16, 1, false);
    }
  }
  // rc & 0xFF reduces an extended code to its primary code.
  if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
    throw SqlError(1222, "Lock request time out period exceeded.", 16, 56, false);
  // For "NOT NULL constraint failed: dbo.T.c", the split is at the last dot, giving table "dbo.T"
  // and column "c".
  if (ext == SQLITE_CONSTRAINT_NOTNULL) {
    std::string col = Strip(msg, "NOT NULL constraint failed: ");
    size_t dot = col.rfind('.');
    std::string table = dot == std::string::npos ? "" : col.substr(0, dot);
    col = dot == std::string::npos ? col : col.substr(dot + 1);
    throw SqlError(515,
                   "Cannot insert the value NULL into column '" + col + "', table '" + table +
                       "'; column does not allow nulls. INSERT fails.",
                   16, 2, false);
  }
  // The session names the constraint; the columns stay in quotes for it.
  if (ext == SQLITE_CONSTRAINT_PRIMARYKEY)
    throw SqlError(2627,
                   "Violation of PRIMARY KEY constraint. Cannot insert duplicate key in object '" +
                       Strip(msg, "UNIQUE constraint failed: ") + "'.",
                   14, 1, false);
  // This is tested after PRIMARYKEY because both carry the same "UNIQUE constraint failed: " text.
  if (ext == SQLITE_CONSTRAINT_UNIQUE)
    throw SqlError(2601,
                   "Cannot insert duplicate key row in object '" + Strip(msg, "UNIQUE constraint failed: ") +
                       "' with unique index.",
                   14, 1, false);
  // Only CHECK constraints whose message contains "tds_len." mean truncation. Other constraint
  // failures fall to 547.
  if (ext == SQLITE_CONSTRAINT_CHECK && msg.find("tds_len.") != std::string::npos)
    throw SqlError(8152, "String or binary data would be truncated.", 16, 14, false);
  if ((rc & 0xFF) == SQLITE_CONSTRAINT)
    throw SqlError(547, "The statement conflicted with a constraint: " + msg + ".", 16, 0, false);
  if (msg.rfind("no such table: ", 0) == 0) throw InvalidObject(Unquote(Strip(msg, "no such table: ")));
  if (msg.rfind("no such column: ", 0) == 0) {
    std::string col = Strip(msg, "no such column: ");
    size_t dot = col.rfind('.');
    // A qualified name such as "t.c" gives 4104, and a bare name gives 207.
    if (dot != std::string::npos)
      throw SqlError(4104, "The multi-part identifier \"" + col + "\" could not be bound.", 16, 1, true);
    throw SqlError(207, "Invalid column name '" + col + "'.", 16, 1, true);
  }
  if (msg.rfind("ambiguous column name: ", 0) == 0)
    throw SqlError(209, "Ambiguous column name '" + Strip(msg, "ambiguous column name: ") + "'.", 16, 1, true);
  if (msg.rfind("no such function: ", 0) == 0)
    throw SqlError(195, "'" + Strip(msg, "no such function: ") + "' is not a recognized built-in function name.", 15,
                   10, true);
  if (msg.rfind("wrong number of arguments to function ", 0) == 0) {
    std::string fn = Strip(msg, "wrong number of arguments to function ");
    // "f()" is cut at the parenthesis, leaving "f".
    if (!fn.empty() && fn.back() == ')') fn = fn.substr(0, fn.find('('));
    throw SqlError(174, "The " + fn + " function requires a different number of arguments.", 15, 1, true);
  }
  if (msg.rfind("near \"", 0) == 0) {
    // For `near "FROM": syntax error`, the closing quote sits at index 10, so 10-6 = 4 characters
    // give FROM. A token that is itself a quoted identifier has its quotes removed next.
    std::string near = msg.substr(6, msg.find("\":") == std::string::npos ? std::string::npos : msg.find("\":") - 6);
    if (near.size() >= 2 && near.front() == '"' && near.back() == '"') near = near.substr(1, near.size() - 2);
    throw SyntaxError(near);
  }
  if (msg == "incomplete input") throw SqlError(102, "Incorrect syntax near the end of the statement.", 15, 1, true);
  if ((rc & 0xFF) == SQLITE_TOOBIG)
    throw SqlError(7119, "Attempting to grow LOB beyond maximum allowed size of 2147483647 bytes.", 16, 1, false);
  // Anything unrecognised becomes user error 50000 with SQLite's own text.
  throw SqlError(50000, msg, 16, 1, false);
}

EngineImpl::EngineImpl(const std::string& dataDir) : dir_(dataDir) {
  // Row versions only grow, also across restarts.
  rowVersion = uint64_t(std::time(nullptr)) * 1000000ULL;
  namespace fs = std::filesystem;
  // Throws std::filesystem::filesystem_error if the folder cannot be created.
  fs::create_directories(dir_);
  // The admin connection is in memory. Database files are attached to it under aliases, and
  // FULLMUTEX serializes its use across threads.
  if (sqlite3_open_v2(":memory:", &admin_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open SQLite");
  // Waits up to 30 seconds on a locked file before SQLITE_BUSY surfaces as error 1222.
  sqlite3_busy_timeout(admin_, 30000);
  // "x" is always a name: never let SQLite read an unknown one as a string.
  sqlite3_db_config(admin_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(admin_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  RegisterFunctions(admin_, nullptr);
  std::string masterPath = dir_ + "/master.sqlite";
  // master is attached first and checked by EnsureCatalog before any other file is touched.
  Exec(admin_, "ATTACH DATABASE " + Lit(masterPath) + " AS \"db.master\"");
  Exec(admin_, "PRAGMA \"db.master\".journal_mode=WAL");
  EnsureCatalog(admin_, "db.master", "master");
  // A system database file is created only when missing; existing files are left alone.
  for (const char* sys : {"tempdb", "model", "msdb"}) {
    if (!fs::exists(dir_ + "/" + sys + ".sqlite")) {
      // registerFile runs with mu_ held, as it does in createDatabase.
      std::lock_guard lock(mu_);
      registerFile(sys);
    }
  }
  // The folder is the truth: register every database file found there.
  std::lock_guard lock(mu_);
  // Ids are reassigned on every start, so the catalog keeps only master's row and is refilled
  // below.
  dbs_.clear();
  Exec(admin_, "DELETE FROM \"db.master\".__tds_databases WHERE name NOT IN ('master')");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    auto p = entry.path();
    if (p.extension() == ".sqlite") names.push_back(p.stem().string());
  }
  // master, tempdb, model and msdb always get ids 1 to 4. Other files follow in sorted order from
  // 5.
  static const char* fixed[] = {"master", "tempdb", "model", "msdb"};
  int id = 1;
  for (const char* f : fixed) {
    dbs_[f] = {f, id++, dir_ + "/" + f + ".sqlite"};
  }
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::string key = ToLower(n);
    // Keys are lowercase, so fixed names are skipped here. Of files differing only in case, the
    // first in the case-sensitive sort wins: with "Sales" and "sales", "Sales" is kept.
    if (dbs_.count(key)) continue;
    dbs_[key] = {n, id++, dir_ + "/" + n + ".sqlite"};
  }
  refreshServerCatalog();
}

EngineImpl::~EngineImpl() {
  if (admin_) sqlite3_close_v2(admin_);
}

// The session keeps a reference to this engine, so the engine must outlive it.
std::unique_ptr<Session> EngineImpl::openSession() { return std::make_unique<SessionImpl>(*this); }

// Attaching creates the file when it is absent. The temporary alias keeps it apart from other
// attachments. On failure the file is detached before rethrowing, so the admin connection is not
// left holding it.
void EngineImpl::registerFile(const std::string& name) {
  std::string path = dir_ + "/" + name + ".sqlite";
  std::string alias = "db.new." + ToLower(name);
  Exec(admin_, "ATTACH DATABASE " + Lit(path) + " AS " + Q(alias));
  try {
    Exec(admin_, "PRAGMA " + Q(alias) + ".journal_mode=WAL");
    EnsureCatalog(admin_, alias, name);
  } catch (...) {
    sqlite3_exec(admin_, ("DETACH DATABASE " + Q(alias)).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
  Exec(admin_, "DETACH DATABASE " + Q(alias));
}

// Callers hold mu_. INSERT OR IGNORE keeps an existing create_date. Both catalog views are rebuilt
// from __tds_databases, and the savepoint undoes a partial rebuild if any step throws.
void EngineImpl::refreshServerCatalog() {
  std::string now = CatalogTime();
  Savepoint sp(admin_, "dbs");
  for (const auto& [key, d] : dbs_) {
    Stmt st(admin_, "INSERT OR IGNORE INTO \"db.master\".__tds_databases VALUES (?, ?, ?)");
    st.bind(1, d.name).bind(2, int64_t(d.id)).bind(3, now);
    st.step();
  }
  Exec(admin_,
       "DELETE FROM \"db.master\".\"sys.databases\";"
       "INSERT INTO \"db.master\".\"sys.databases\" SELECT name, database_id, NULL, X'01', create_date, 150, "
       "'SQL_Latin1_General_CP1_CI_AS', 0, 'MULTI_USER', 0, 0, 0, 0, 'ONLINE', 0, 0, 0, "
       "CASE WHEN name IN ('master', 'msdb', 'model', 'tempdb') THEN 3 ELSE 1 END, "
       "CASE WHEN name IN ('master', 'msdb', 'model', 'tempdb') THEN 'SIMPLE' ELSE 'FULL' END "
       "FROM \"db.master\".__tds_databases ORDER BY database_id;"
       "DELETE FROM \"db.master\".\"dbo.sysdatabases\";"
       "INSERT INTO \"db.master\".\"dbo.sysdatabases\" SELECT name, database_id, X'01', 0, 65544, 1090520064, "
       "create_date, create_date, 0, 150, '/var/opt/mssql/data/' || name || '.mdf', 904 "
       "FROM \"db.master\".__tds_databases ORDER BY database_id;");
  sp.commit();
}

// The lookup is case-insensitive through the lowercased key. A copy is returned, so it stays valid
// after the lock is released.
std::optional<DatabaseEntry> EngineImpl::findDatabase(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = dbs_.find(ToLower(name));
  if (it == dbs_.end()) return std::nullopt;
  return it->second;
}

// Returns a copied snapshot taken under the lock.
std::vector<DatabaseEntry> EngineImpl::databases() {
  std::lock_guard lock(mu_);
  std::vector<DatabaseEntry> out;
  for (const auto& [k, d] : dbs_) out.push_back(d);
  return out;
}

// Names must be 1 to 123 letters, digits, '_', '-' or spaces. For example, "a/b" fails with error
// 102 before any file is created.
DatabaseEntry EngineImpl::createDatabase(const std::string& name) {
  // Names become file names: only plain characters, no path separators.
  bool ok = !name.empty() && name.size() <= 123;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ' ')) ok = false;
  if (!ok) throw SqlError(102, "Incorrect syntax near '" + name + "'.", 15, 1, true);
  std::lock_guard lock(mu_);
  // Duplicates are checked case-insensitively, so "Sales" clashes with an existing "sales".
  if (dbs_.count(ToLower(name)))
    throw SqlError(1801, "Database '" + name + "' already exists. Choose a different database name.", 16, 3, false);
  registerFile(name);
  // The new id is one more than the highest in use: with ids 1 to 6, the new database gets 7.
  int id = 1;
  for (const auto& [k, d] : dbs_) id = std::max(id, d.id + 1);
  DatabaseEntry entry{name, id, dir_ + "/" + name + ".sqlite"};
  dbs_[ToLower(name)] = entry;
  refreshServerCatalog();
  return entry;
}

bool EngineImpl::identityKnown(const std::string& key) {
  std::lock_guard lock(mu_);
  return identity_.count(key) > 0;
}

void EngineImpl::identitySet(const std::string& key, int64_t last) {
  std::lock_guard lock(mu_);
  identity_[key] = last;
}

int64_t EngineImpl::identityNext(const std::string& key, int64_t increment) {
  std::lock_guard lock(mu_);
  // An unknown key starts at 0 here, so the first call with increment 1 returns 1.
  auto& v = identity_[key];
  v += increment;
  return v;
}

// Unlike identityNext, this never creates an entry.
std::optional<int64_t> EngineImpl::identityCurrent(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = identity_.find(key);
  if (it == identity_.end()) return std::nullopt;
  return it->second;
}

void EngineImpl::identityForget(const std::string& key) {
  std::lock_guard lock(mu_);
  identity_.erase(key);
}

}  // namespace detail
}  // namespace tds
