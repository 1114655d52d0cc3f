#pragma once
// The boundary between the wire protocol (Tds*.cpp, main.cpp) and the SQL
// engine that runs T-SQL on SQLite (Engine*.cpp, Sql*.cpp).
//
// Text crossing this boundary is UTF-8 (SQL text, names, messages). Values of
// character and binary types travel as bytes already in their wire encoding:
// char/varchar/text in code page 1252, nchar/nvarchar/ntext/xml in UTF-16LE,
// binary/varbinary/image raw. The protocol layer frames them and converts
// nothing; the engine stores and returns them exactly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tds {

enum class SqlType {
  Bit,
  TinyInt,
  SmallInt,
  Int,
  BigInt,
  Real,
  Float,
  Decimal,
  Numeric,
  Money,
  SmallMoney,
  DateTime,
  SmallDateTime,
  DateTime2,
  Date,
  Time,
  DateTimeOffset,
  Char,
  VarChar,
  NChar,
  NVarChar,
  Binary,
  VarBinary,
  Text,
  NText,
  Image,
  Xml,
  UniqueIdentifier,
  Timestamp
};

struct ColumnType {
  SqlType type = SqlType::Int;
  // char/varchar/binary/varbinary: bytes; nchar/nvarchar: characters; -1 = (max).
  int length = 0;
  int precision = 0;  // decimal/numeric
  int scale = 0;      // decimal/numeric scale; time/datetime2/datetimeoffset fractional digits (default 7)
};

struct ColumnInfo {
  std::string name;
  ColumnType type;
  bool nullable = true;
  bool identity = false;
  std::string tableName;  // base table for text/ntext/image columns (their metadata names it); may be empty
};

// A large value read in pieces: values far larger than memory go out this way.
class BlobReader {
public:
  virtual ~BlobReader() = default;
  virtual uint64_t size() const = 0;
  // Reads up to n bytes at offset; returns the count read (0 at the end).
  virtual size_t read(uint64_t offset, char* buf, size_t n) = 0;
};

struct DateTimeParts {
  int32_t days = 0;   // days since 0001-01-01
  int64_t ticks = 0;  // time of day in 100 ns units
  int16_t offsetMinutes = 0;
};

struct Value {
  enum class Kind { Null, Int, Float, Decimal, Bytes, Stream, DateTime, Guid };
  Kind kind = Kind::Null;
  int64_t i = 0;      // Int: bit/tinyint/smallint/int/bigint; money/smallmoney scaled by 10,000
  double f = 0;       // Float: real/float
  std::string bytes;  // Bytes: wire bytes; Decimal: plain decimal text ("-123.4500"); Guid: 16 bytes in wire order
  std::shared_ptr<BlobReader> stream;  // Stream: a large value, any LOB type
  DateTimeParts dt;  // DateTime: every date/time type (datetimeoffset: local days/ticks plus offsetMinutes)

  bool isNull() const { return kind == Kind::Null; }
  static Value null() { return {}; }
};

struct Param {
  std::string name;  // "@P1" as declared, may be empty for unnamed parameters
  ColumnType type;
  Value value;  // large incoming values arrive as Stream (spooled by the protocol layer)
  bool output = false;
};

// Receives what one request produces, in order. The protocol layer turns the
// calls into tokens; it alone decides DONE vs DONEINPROC and the MORE flag.
class ResultSink {
public:
  virtual ~ResultSink() = default;
  virtual void columns(const std::vector<ColumnInfo>& cols) = 0;
  // Returns false when the client cancelled (attention): the engine stops the request.
  virtual bool row(const std::vector<Value>& values) = 0;
  // End of one statement. hasCount: the statement affected/returned rows to report.
  virtual void done(bool hasCount, int64_t count) = 0;
  virtual void error(int number, int state, int severity, const std::string& message, int line) = 0;
  virtual void info(int number, int state, int severity, const std::string& message, int line) = 0;
  virtual void databaseChanged(const std::string& oldDb, const std::string& newDb) = 0;
  enum class Tran { Begin, Commit, Rollback };
  virtual void transaction(Tran what, uint64_t descriptor) = 0;
  // A value for an output parameter or a procedure's return status.
  virtual void returnValue(const std::string& name, const ColumnType& type, const Value& v) = 0;
  virtual void returnStatus(int32_t status) = 0;
  virtual bool cancelled() const = 0;
};

// One client connection's state: current database, transaction, SET options
// (TEXTSIZE, NOCOUNT, IDENTITY_INSERT, IMPLICIT_TRANSACTIONS), prepared handles.
class Session {
public:
  virtual ~Session() = default;
  // Makes db current (login or USE). False with message when it does not exist.
  virtual bool useDatabase(const std::string& db, std::string& error) = 0;
  virtual std::string currentDatabase() const = 0;

  // A SQL batch, or sp_executesql's statement with its parameters.
  virtual void execute(const std::string& sql, const std::vector<Param>& params, ResultSink& sink) = 0;

  // sp_prepare / sp_prepexec / sp_execute / sp_unprepare. prepare returns the
  // handle (> 0) or 0 after reporting an error to sink; describe = true sends
  // the result's columns (no rows) without running the statement.
  virtual int32_t prepare(const std::string& sql, const std::string& paramDecl, bool describe, ResultSink& sink) = 0;
  virtual void executePrepared(int32_t handle, const std::vector<Param>& params, ResultSink& sink) = 0;
  virtual void unprepare(int32_t handle) = 0;

  // Transaction-manager requests (TDS packet type 0x0E).
  virtual void beginTransaction(ResultSink& sink) = 0;
  virtual void commit(ResultSink& sink) = 0;
  virtual void rollback(ResultSink& sink) = 0;
  virtual uint64_t transactionDescriptor() const = 0;  // 0 when none is open

  // The session's TEXTSIZE in bytes (SET TEXTSIZE n; 0 or -1 restores the
  // default). The protocol layer cuts text/ntext/image and (max) values (not
  // xml) in result rows to this many bytes, as SQL Server does; the default for an
  // ODBC client that never sets it is 4096.
  virtual int64_t textSize() const { return 4096; }
};

// Where T-SQL engines answer differently. SQL Server's answers are the
// default; a client must read values right whatever the engine, so the
// server can also answer as a T-SQL engine hosted on PostgreSQL does
// ("babelfish"): an expression over an nvarchar(max) or ntext column comes
// out as varchar(max) (its characters in code page 1252, "?" for the rest),
// DATALENGTH of a Unicode column counts UTF-8 bytes, and SET TEXTSIZE is
// accepted but cuts nothing.
struct Answers {
  bool wideExpressionsAsVarchar = false;
  bool dataLengthInUtf8 = false;
  bool ignoreTextSize = false;
  // "sqlserver" or "babelfish"; nothing for another word.
  static std::optional<Answers> named(const std::string& name);
};

// The storage: one SQLite file per database in a data folder. Shared by all
// connections and safe to use from several threads.
class Engine {
public:
  virtual ~Engine() = default;
  virtual std::unique_ptr<Session> openSession() = 0;
  static std::unique_ptr<Engine> create(const std::string& dataDir, Answers answers = {});
};

// "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) ..." as @@version gives it.
const char* ServerVersionText();
// Major, minor, build for LOGINACK: 15, 0, 2000.
constexpr int kVersionMajor = 15, kVersionMinor = 0, kVersionBuild = 2000;

}  // namespace tds
