#pragma once

#include "base/UException.h"

#include <QString>

// A failure reported by the ODBC driver or the server. The message is the
// driver's diagnostic text (the server's own message for server errors),
// optionally prefixed by what we were doing; SQLSTATE and the native error
// number are kept for callers that need to tell errors apart.
class EDatabaseError : public Exception {
public:
  EDatabaseError(QString message, QString sqlState = {}, int nativeError = 0, QString driverMessage = {})
      : Exception(std::move(message)), FSqlState(std::move(sqlState)), FNativeError(nativeError),
        FDriverMessage(std::move(driverMessage)) {}

  const QString& SqlState() const { return FSqlState; }
  int NativeError() const { return FNativeError; }
  // The driver's text alone, without any context prefix.
  const QString& DriverMessage() const { return FDriverMessage; }

private:
  QString FSqlState;
  int FNativeError;
  QString FDriverMessage;
};

// The ODBC plumbing below is used only inside the data-access units; the
// handle types are kept opaque here so that <sql.h> and its many macros do
// not leak into the rest of the program.
namespace odbc {

using Handle = void*;  // SQLHANDLE
using Return = short;  // SQLRETURN

// Owns one ODBC handle (environment, connection or statement) and frees it.
class THandle {
public:
  THandle() = default;
  // Allocates a handle of the given SQL_HANDLE_* type under parent.
  THandle(short handleType, Handle parent);
  ~THandle();
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept;
  THandle& operator=(THandle&& other) noexcept;

  Handle Get() const { return FHandle; }
  short Type() const { return FType; }
  explicit operator bool() const { return FHandle != nullptr; }
  void Reset();

private:
  short FType = 0;
  Handle FHandle = nullptr;
};

// The one checked-call path: returns rc when it is SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO, SQL_NO_DATA or SQL_NEED_DATA, else throws
// EDatabaseError built from the handle's diagnostic records, with context
// (may be empty) put in front of the driver's message.
Return Check(Return rc, const THandle& handle, const QString& context = {});
Return Check(Return rc, short handleType, Handle handle, const QString& context = {});

// Builds the error from the diagnostic records without throwing.
EDatabaseError Diagnose(short handleType, Handle handle, const QString& context = {});

// The process-wide ODBC environment (ODBC 3 behaviour).
Handle Environment();

}  // namespace odbc
