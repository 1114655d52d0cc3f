/*
 * Owns ODBC handles and turns ODBC failures into EDatabaseError. THandle allocates a handle under
 * a parent and frees it when it is destroyed or moved over, so each handle is freed once. Check
 * passes on the return codes that callers act on and throws for the rest; it builds the error with
 * Diagnose, which reads the handle's diagnostic records. Environment makes the one ODBC 3
 * environment that connection handles are allocated under.
 */
#include "db/UDAError.h"

#include <sql.h>
#include <sqlext.h>

#include <QStringList>

#include <mutex>

namespace odbc {

namespace {

QString FromSqlWChar(const SQLWCHAR* text, qsizetype length = -1) {
  // Reading SQLWCHAR text as UTF-16 is only valid when both are two bytes wide.
  static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 2-byte SQLWCHAR");
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace

THandle::THandle(short handleType, Handle parent) : FType(handleType) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  const SQLRETURN rc = SQLAllocHandle(handleType, parent, &h);
  if (!SQL_SUCCEEDED(rc)) {
    // When allocation fails, the diagnostics are on the parent: a statement's are on its
    // connection, and a connection's are on the environment. An environment has no parent, so it
    // gets a plain message.
    const short parentType = handleType == SQL_HANDLE_STMT  ? SQL_HANDLE_DBC
                             : handleType == SQL_HANDLE_DBC ? SQL_HANDLE_ENV
                                                            : 0;
    if (parentType != 0 && parent != nullptr)
      throw Diagnose(parentType, parent, QStringLiteral("Can not allocate an ODBC handle"));
    throw EDatabaseError(QStringLiteral("Can not allocate an ODBC handle"));
  }
  FHandle = h;
}

THandle::~THandle() { Reset(); }

// The source is left null so that its destructor frees nothing.
THandle::THandle(THandle&& other) noexcept : FType(other.FType), FHandle(other.FHandle) { other.FHandle = nullptr; }

THandle& THandle::operator=(THandle&& other) noexcept {
  if (this != &other) {
    Reset();
    FType = other.FType;
    FHandle = other.FHandle;
    other.FHandle = nullptr;
  }
  return *this;
}

void THandle::Reset() {
  if (FHandle != nullptr) {
    SQLFreeHandle(FType, FHandle);
    FHandle = nullptr;
  }
}

EDatabaseError Diagnose(short handleType, Handle handle, const QString& context) {
  QStringList messages;
  QString firstState;
  int firstNative = 0;
  // Diagnostic records are numbered from 1. The loop ends at the first record number that returns
  // no record.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT textLength = 0;
    const SQLRETURN rc =
        SQLGetDiagRecW(handleType, handle, record, state, &native, text, SQLSMALLINT(std::size(text)), &textLength);
    if (!SQL_SUCCEEDED(rc)) break;
    // textLength is the full message length even when the text was cut. Clamping it to 1023 keeps
    // the read inside the buffer.
    QString message = FromSqlWChar(text, qMin<qsizetype>(textLength, std::size(text) - 1)).trimmed();
    // FreeTDS and unixODBC put vendor tags in front: "[FreeTDS][SQL Server]Login failed ...".
    while (message.startsWith('[')) {
      const qsizetype close = message.indexOf(']');
      if (close < 0) break;
      message = message.mid(close + 1);
    }
    // The SQLSTATE and native code come from the first record only.
    if (record == 1) {
      firstState = FromSqlWChar(state, 5);
      firstNative = int(native);
    }
    if (!message.isEmpty() && !messages.contains(message)) messages << message;
  }
  QString driverMessage = messages.join(QLatin1Char('\n'));
  if (driverMessage.isEmpty()) driverMessage = QStringLiteral("Unknown ODBC error");
  const QString full = context.isEmpty() ? driverMessage : context + QStringLiteral(": ") + driverMessage;
  return EDatabaseError(full, firstState, firstNative, driverMessage);
}

Return Check(Return rc, short handleType, Handle handle, const QString& context) {
  switch (rc) {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    case SQL_NO_DATA:
    // No data and need data are normal outcomes that the caller handles.
    case SQL_NEED_DATA: return rc;
    case SQL_INVALID_HANDLE:
      throw EDatabaseError((context.isEmpty() ? QString() : context + QStringLiteral(": ")) +
                           QStringLiteral("Invalid ODBC handle"));
    default: throw Diagnose(handleType, handle, context);
  }
}

Return Check(Return rc, const THandle& handle, const QString& context) {
  return Check(rc, handle.Type(), handle.Get(), context);
}

Handle Environment() {
  static THandle env;
  static std::once_flag once;
  // call_once creates a single environment even when threads race on the first call. The ODBC
  // version is set before any connection handle is allocated under it.
  std::call_once(once, [] {
    THandle h(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    Check(SQLSetEnvAttr(h.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), h);
    env = std::move(h);
  });
  return env.Get();
}

}  // namespace odbc
