#pragma once
// The engine and one connection's session, as the engine's units see them.

#include "EngineInternal.h"

#include <atomic>
#include <map>
#include <unordered_map>
#include <mutex>

namespace tds::detail {

struct PendingStreams;
struct NewObject;
struct TableDraft;

// A SQLite connection that readers of large values may outlive the session with.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() {
    if (db) sqlite3_close_v2(db);
  }
};

struct DatabaseEntry {
  std::string name;
  int id = 0;
  std::string path;
};

class EngineImpl : public Engine {
public:
  explicit EngineImpl(const std::string& dataDir);
  ~EngineImpl() override;
  std::unique_ptr<Session> openSession() override;

  std::optional<DatabaseEntry> findDatabase(const std::string& name);
  // Creates the file and registers it; throws SqlError 1801 when it exists.
  DatabaseEntry createDatabase(const std::string& name);
  std::vector<DatabaseEntry> databases();

  // Identity values are not transactional (as on SQL Server): one counter per
  // table, shared by all sessions. `last` is the value handed out last.
  bool identityKnown(const std::string& key);
  void identitySet(const std::string& key, int64_t last);
  int64_t identityNext(const std::string& key, int64_t increment);
  std::optional<int64_t> identityCurrent(const std::string& key);
  void identityForget(const std::string& key);

  std::atomic<uint64_t> generation{1};  // bumped by every catalog change
  std::atomic<uint64_t> tranCounter{0};
  std::atomic<int> spidCounter{50};
  std::atomic<uint64_t> rowVersion{0};  // the database timestamp (@@DBTS), server-wide here
  Answers answers;                      // set before the first session opens

private:
  void registerFile(const std::string& name);
  void refreshServerCatalog();

  std::string dir_;
  std::mutex mu_;
  sqlite3* admin_ = nullptr;                  // master attached; used under mu_
  std::map<std::string, DatabaseEntry> dbs_;  // key: lower-case name
  std::map<std::string, int64_t> identity_;
};

// A value as SQLite holds it: used for variables.
struct SqlValue {
  int type = SQLITE_NULL;
  int64_t i = 0;
  double f = 0;
  std::string s;
};

class SessionImpl : public Session, public Resolver {
public:
  explicit SessionImpl(EngineImpl& engine);
  ~SessionImpl() override;

  bool useDatabase(const std::string& db, std::string& error) override;
  std::string currentDatabase() const override { return current_; }
  void execute(const std::string& sql, const std::vector<Param>& params, ResultSink& sink) override;
  int32_t prepare(const std::string& sql, const std::string& paramDecl, bool describe, ResultSink& sink) override;
  void executePrepared(int32_t handle, const std::vector<Param>& params, ResultSink& sink) override;
  void unprepare(int32_t handle) override;
  void beginTransaction(ResultSink& sink) override;
  void commit(ResultSink& sink) override;
  void rollback(ResultSink& sink) override;
  uint64_t transactionDescriptor() const override { return tranCount_ > 0 ? tranDesc_ : 0; }
  int64_t textSize() const override { return engine_.answers.ignoreTextSize ? -1 : textSizeValue; }
  bool dataLengthInUtf8() const override { return engine_.answers.dataLengthInUtf8; }

  std::shared_ptr<const TableDef> resolveTable(const std::vector<std::string>& parts,
                                               const std::string& written) override;
  bool identityInsertOn(const TableDef& t) const override;
  std::string identityKey(const TableDef& t) const override;

  // For the SQL functions.
  sqlite3* db() const { return conn_->db; }
  EngineImpl& engine() { return engine_; }
  std::string aliasOf(const std::string& dbName);
  std::string dbNameOfAlias(const std::string& alias) const;
  std::optional<int64_t> lastIdentity;
  int64_t rowCount = 0;
  int64_t textSizeValue = 4096;  // SET TEXTSIZE; the protocol layer cuts LOB values to it
  int tranCount() const { return tranCount_; }
  int spid() const { return spid_; }
  // Finds an object of the current (or named) database by a one-to-three-part name text.
  std::shared_ptr<const TableDef> findObject(const std::string& nameText);
  std::shared_ptr<const TableDef> findObjectById(int64_t id);

private:
  struct Prepared {
    std::string sql;
    std::vector<std::pair<std::string, ColumnType>> decl;
  };
  struct Batch {
    const std::string& sql;
    std::vector<Token> toks;
    std::vector<std::pair<std::string, const Param*>> params;  // lower-case name
    ResultSink& sink;
    bool stop = false;
    bool describing = false;  // parameters have no values yet
  };

  void runBatch(const std::string& sql, const std::vector<Param>& params,
                const std::vector<std::pair<std::string, ColumnType>>* decl, ResultSink& sink);
  // How a statement is run, by its first token: a compound one (IF, BEGIN)
  // returns its own end; a simple one gets its statement's tokens [i, e).
  struct StatementKind {
    const char* first;
    size_t (SessionImpl::*compound)(Batch& b, size_t i, size_t e);
    void (SessionImpl::*simple)(Batch& b, size_t i, size_t e);
  };
  static const StatementKind kStatementKinds[];

  size_t runStatement(Batch& b, size_t i, size_t e);
  size_t runIf(Batch& b, size_t i, size_t e);
  size_t runBegin(Batch& b, size_t i, size_t e);
  void runParenthesized(Batch& b, size_t i, size_t e);
  void runAlter(Batch& b, size_t i, size_t e);
  void runTruncate(Batch& b, size_t i, size_t e);
  void runUse(Batch& b, size_t i, size_t e);
  void runCommit(Batch& b, size_t i, size_t e);
  void runRollback(Batch& b, size_t i, size_t e);
  void runSave(Batch& b, size_t i, size_t e);
  void runPrint(Batch& b, size_t i, size_t e);
  void runReturn(Batch& b, size_t i, size_t e);
  void runGo(Batch& b, size_t i, size_t e);
  void runExec(Batch& b, size_t i, size_t e);
  void runMisplaced(Batch& b, size_t i, size_t e);
  void runUnknown(Batch& b, size_t i, size_t e);
  size_t skipStatement(Batch& b, size_t i, size_t e);
  size_t conditionEnd(Batch& b, size_t i, size_t e);
  size_t statementEnd(Batch& b, size_t i, size_t e);
  void runSelect(Batch& b, size_t i, size_t e);
  void runDml(Batch& b, size_t i, size_t e);
  void runCreate(Batch& b, size_t i, size_t e);
  void runDrop(Batch& b, size_t i, size_t e);
  void runSet(Batch& b, size_t i, size_t e);
  void runProcedure(Batch& b, size_t i, size_t e);
  void runDeclare(Batch& b, size_t i, size_t e);
  void createTable(Batch& b, size_t i, size_t e);
  void createIndex(Batch& b, size_t i, size_t e);
  void createView(Batch& b, size_t i, size_t e);
  Savepoint ddlSavepoint();
  NewObject newObjectTarget(const std::vector<std::string>& parts, bool systemSchemas);
  int64_t newObjectId(const std::string& alias);
  int64_t writeTableCatalog(const NewObject& at, TableDraft& draft);
  bool evaluateCondition(Batch& b, size_t i, size_t e);
  SqlValue evaluate(Batch& b, size_t i, size_t e);
  void bindParams(Batch& b, sqlite3_stmt* st, const Translation& tr, PendingStreams* streams);
  void runQuery(Batch& b, const Translation& tr, bool describeOnly);
  SqlError keyViolation(const TableDef& table, const SqlError& err);
  void implicitBegin(ResultSink& sink);
  void beginTran(ResultSink& sink);
  void commitTran(ResultSink& sink);
  void rollbackTran(ResultSink& sink);
  void syncTransactionState(ResultSink& sink);
  void catalogChanged(const std::string& alias);
  void checkGeneration();
  std::shared_ptr<TableDef> loadTable(const std::string& dbName, const std::string& schema, const std::string& name);
  std::string attach(const std::string& dbName);
  std::shared_ptr<TableDef> columnOrigin(sqlite3_stmt* st, int col);
  std::optional<ColumnType> columnTypeOf(sqlite3_stmt* st, int col, const Translation& tr, int itemIndex);

  EngineImpl& engine_;
  std::shared_ptr<Connection> conn_;
  std::string current_ = "master";
  std::map<std::string, std::string> attached_;  // lower db name -> alias
  bool nocount_ = false, implicitTran_ = false, fmtOnly_ = false;
  std::string identityInsertKey_, identityInsertName_;
  int tranCount_ = 0;
  // SAVE TRANSACTION names of the open transaction (lower case).
  std::vector<std::string> savepoints_;
  uint64_t tranDesc_ = 0;
  int spid_ = 0;
  std::map<int32_t, Prepared> prepared_;
  int32_t nextHandle_ = 1;
  std::map<std::string, std::shared_ptr<TableDef>> tables_;
  // Prepared INSERT, UPDATE and DELETE statements by their SQLite text: a
  // client that runs the same statement row after row (a LOB import) has it
  // parsed once. Forgotten with the table definitions, whenever the catalog
  // or the attached databases may have changed.
  std::unordered_map<std::string, sqlite3_stmt*> dmlCache_;
  sqlite3_stmt* cachedStatement(const std::string& sql);
  void forgetTables();
  uint64_t seenGeneration_ = 0;
  std::map<std::string, std::pair<ColumnType, SqlValue>> variables_;
};

}  // namespace tds::detail
