/*
 * Wraps the ODBC C API for tests. Connection owns an environment handle and a connection handle.
 * Statement owns a statement handle allocated on a Connection's handle, so the Connection must
 * stay alive while its Statements exist. Each checked call goes through check, which returns on
 * success, success with info or no data, and otherwise throws OdbcError carrying every diagnostic
 * record on the handle. Statement use follows the ODBC order: exec, or prepare then execute, then
 * fetch and get per column, then close before the handle runs another statement.
 */
#pragma once
// A thin ODBC client for the test-server tests: RAII handles over the plain
// ODBC API, every call checked, failures thrown with SQLSTATE, native error
// and message so a failing test says what the driver said.

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace odbctest {

// One diagnostic record: the five-character SQLSTATE, the driver's native error number and the
// message text.
struct Diagnostic {
  std::string state;
  int native = 0;
  std::string message;
};

// Reads records 1, 2, 3 and so on until SQLGetDiagRec stops succeeding, which it does after the
// last record, so an empty vector means nothing was posted; each message is cut to the 2048-byte
// buffer.
inline std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<Diagnostic> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLCHAR msg[2048] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    out.push_back({reinterpret_cast<char*>(state), int(native), reinterpret_cast<char*>(msg)});
  }
  return out;
}

// Gives one line per record in the form [state] (native) message; an empty list gives an empty
// string.
inline std::string describe(const std::vector<Diagnostic>& d) {
  std::string s;
  for (const Diagnostic& x : d) s += "[" + x.state + "] (" + std::to_string(x.native) + ") " + x.message + "\n";
  return s;
}

// what() names the failing call followed by the formatted records, and diags keeps the records
// themselves so a test can match a SQLSTATE.
struct OdbcError : std::runtime_error {
  OdbcError(const std::string& what, std::vector<Diagnostic> d)
      : std::runtime_error(what + " failed:\n" + describe(d)), diags(std::move(d)) {}
  std::vector<Diagnostic> diags;
};

inline void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::string& what) {
  // SQL_NO_DATA passes, so fetch and moreResults can report the end of rows or results instead of
  // throwing.
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return;
  throw OdbcError(what, diagnostics(type, h));
}

class Connection {
public:
  // The ODBC 3 version attribute is set on the environment before the connection handle is
  // allocated from it, as the driver manager requires.
  Connection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  }
  explicit Connection(const std::string& connectionString) : Connection() { open(connectionString); }
  // Disconnects only after a successful open, then frees the connection handle before the
  // environment it came from.
  ~Connection() {
    if (open_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Uses a 30-second login timeout and never prompts; open_ is set only once check has returned,
  // so the destructor disconnects only a real connection.
  void open(const std::string& cs) {
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
    SQLRETURN rc =
        SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    check(rc, SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
    open_ = true;
  }
  // Tries to connect; returns the diagnostics on failure, nothing on success.
  std::optional<std::vector<Diagnostic>> tryOpen(const std::string& cs) {
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
    SQLRETURN rc =
        SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // Unlike open, only the two success codes mark the connection open; any other code returns the
    // records posted on the connection handle.
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      open_ = true;
      return std::nullopt;
    }
    return diagnostics(SQL_HANDLE_DBC, dbc_);
  }

  // Meant for string-valued info types; the zero-filled buffer keeps a short or empty reply
  // terminated.
  std::string info(SQLUSMALLINT what) {
    char buf[512] = {0};
    SQLSMALLINT len = 0;
    check(SQLGetInfo(dbc_, what, buf, sizeof buf, &len), SQL_HANDLE_DBC, dbc_, "SQLGetInfo");
    return buf;
  }
  // With autocommit off, changes stay pending until endTransaction commits or rolls them back.
  void setAutocommit(bool on) {
    check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_, "SQL_ATTR_AUTOCOMMIT");
  }
  void endTransaction(bool commit) {
    check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_, "SQLEndTran");
  }
  SQLHDBC handle() const { return dbc_; }

private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool open_ = false;
};

class Statement {
public:
  // Allocation errors are read from the connection handle, because the statement handle does not
  // exist yet.
  explicit Statement(Connection& c) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &h_), SQL_HANDLE_DBC, c.handle(), "SQLAllocHandle");
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT handle() const { return h_; }
  // Hands rc back after checking it, so callers can tell SQL_SUCCESS_WITH_INFO or SQL_NO_DATA from
  // plain success.
  SQLRETURN call(SQLRETURN rc, const std::string& what) {
    check(rc, SQL_HANDLE_STMT, h_, what);
    return rc;
  }

  // Runs SQL and closes any result it leaves behind.
  void run(const std::string& sql) {
    exec(sql);
    close();
  }
  // The SQL text is the error label, so a failing test shows the statement itself.
  SQLRETURN exec(const std::string& sql) { return call(SQLExecDirect(h_, (SQLCHAR*)sql.c_str(), SQL_NTS), sql); }
  void prepare(const std::string& sql) { call(SQLPrepare(h_, (SQLCHAR*)sql.c_str(), SQL_NTS), "SQLPrepare " + sql); }
  SQLRETURN execute() { return call(SQLExecute(h_), "SQLExecute"); }
  // True while a row is positioned; false at SQL_NO_DATA after the last row.
  bool fetch() { return call(SQLFetch(h_), "SQLFetch") != SQL_NO_DATA; }
  bool moreResults() { return call(SQLMoreResults(h_), "SQLMoreResults") != SQL_NO_DATA; }
  // Closes the cursor, dropping pending results, and unbinds parameters, so the handle can run the
  // next statement.
  void close() {
    SQLFreeStmt(h_, SQL_CLOSE);
    SQLFreeStmt(h_, SQL_RESET_PARAMS);
  }
  SQLLEN rowCount() {
    SQLLEN n = 0;
    call(SQLRowCount(h_, &n), "SQLRowCount");
    return n;
  }
  SQLSMALLINT columnCount() {
    SQLSMALLINT n = 0;
    call(SQLNumResultCols(h_, &n), "SQLNumResultCols");
    return n;
  }

  struct Column {
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
  };
  // Columns are numbered from 1; a name longer than 255 bytes is cut to the buffer.
  Column describeColumn(SQLUSMALLINT i) {
    Column c;
    SQLCHAR name[256] = {0};
    SQLSMALLINT len = 0;
    call(SQLDescribeCol(h_, i, name, sizeof name, &len, &c.type, &c.size, &c.digits, &c.nullable), "SQLDescribeCol");
    c.name = reinterpret_cast<char*>(name);
    return c;
  }

  // The whole value of a column as text (SQL_C_CHAR, UTF-8) or bytes
  // (SQL_C_BINARY), read in pieces; nullopt for NULL.
  std::optional<std::string> get(SQLUSMALLINT col, SQLSMALLINT cType = SQL_C_CHAR) {
    std::string out;
    std::vector<char> buf(65536);
    for (;;) {
      SQLLEN ind = 0;
      // While data remains SQLGetData returns SQL_SUCCESS_WITH_INFO. For example, a 100000-byte
      // text value first gives 65535 bytes with ind 100000, which exceeds room, so room is taken;
      // then it gives 34465 bytes with SQL_SUCCESS, which ends the loop.
      SQLRETURN rc = SQLGetData(h_, col, cType, buf.data(), SQLLEN(buf.size()), &ind);
      // On the first call this means there is nothing left to read and an empty string is
      // returned.
      if (rc == SQL_NO_DATA) break;
      call(rc, "SQLGetData");
      if (ind == SQL_NULL_DATA) return std::nullopt;
      // In character mode the driver keeps one byte of each piece for the terminator.
      const size_t room = cType == SQL_C_CHAR ? buf.size() - 1 : buf.size();
      size_t got = (ind == SQL_NO_TOTAL || size_t(ind) > room) ? room : size_t(ind);
      out.append(buf.data(), got);
      if (rc == SQL_SUCCESS) break;
    }
    return out;
  }
  // The first column of the first row as text, closing the result.
  std::optional<std::string> scalar(const std::string& sql) {
    exec(sql);
    // A statement with no row throws, while nullopt is kept for a NULL value.
    if (!fetch()) throw std::runtime_error("no row from: " + sql);
    auto v = get(1);
    close();
    return v;
  }

private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

}  // namespace odbctest
