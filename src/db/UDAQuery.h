#pragma once

#include "db/UDAError.h"
#include "db/UFieldType.h"
#include "db/ULobStream.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TDAConnection;
class TDAQuery;

// A SQL text with its ":name" parameters replaced by ODBC "?" markers; the
// rest is copied unchanged. What is a parameter is the T-SQL lexer's word
// (db/UTSqlLexer.h): none inside strings, quoted names or comments, "::" is
// SQL Server's scope operator. A name is made of letters, digits, "_", "@",
// "#" and "$". Names compare without regard to letter case; the first
// spelling is kept.
struct TSqlParams {
  QString OdbcSql;
  QStringList Names;         // each parameter once, in order of first use
  std::vector<int> Markers;  // for each "?" of OdbcSql, its index in Names
};
TSqlParams ParseSqlParams(const QString& sql);

// One column of the current result.
class TDAField {
public:
  QString FieldName() const { return FName; }
  int Index() const { return FIndex; }
  TFieldType DataType() const { return FDataType; }
  // The server's type name ("nvarchar", "image", ...), lower case.
  QString TypeName() const { return FTypeName; }
  // Declared length in characters or bytes; MaxLength for (max) columns.
  qint64 Size() const { return FSize; }
  int Precision() const { return FPrecision; }
  int Scale() const { return FScale; }
  bool IsLob() const { return IsLobType(FDataType); }

  // Values of the current row (forward delegation to the query).
  bool IsNull() const;
  QString AsString() const;  // LOBs: memo as Windows-1252 text, wide memo as UTF-16, blob as Latin-1
  qint64 AsInteger() const;
  QDateTime AsDateTime() const;
  QVariant Value() const;
  // The value's bytes exactly as the server stores them; LOBs are loaded
  // whole, so use SaveToSink for large values.
  QByteArray AsBytes() const;
  // Streams a LOB (or any value) into the sink in chunks.
  void SaveToSink(TLobSink& sink) const;
  // A LOB whose length the driver tells before it is read, and which is at
  // most maxBytes long, read whole (NULL as an empty array); nothing
  // otherwise, and the value stays for SaveToSink.
  std::optional<QByteArray> ReadLobUpTo(qint64 maxBytes) const;
  void SaveToFile(const QString& fileName) const;

private:
  friend class TDAQuery;
  TDAQuery* FQuery = nullptr;
  int FIndex = 0;
  QString FName;
  QString FTypeName;
  TFieldType FDataType = TFieldType::ftUnknown;
  qint64 FSize = 0;
  int FPrecision = 0;
  int FScale = 0;
  short FSqlType = 0;
};

// One named parameter (":name" in the SQL text).
class TDAParam {
public:
  QString Name() const { return FName; }
  void SetAsString(const QString& value);
  void SetAsInteger(qint64 value);
  void SetAsFloat(double value);
  void SetAsDateTime(const QDateTime& value);
  void SetAsBytes(const QByteArray& value);  // small binary values
  void SetNull();
  // A LOB sent in chunks at execution: blob as bytes, memo as 8-bit text
  // bytes, wide memo as UTF-16LE bytes; nothing is converted.
  void SetLob(std::unique_ptr<TLobSource> source, TFieldType type = TFieldType::ftBlob);
  void LoadFromFile(const QString& fileName, TFieldType type = TFieldType::ftBlob);
  bool IsNull() const { return FKind == Kind::Null; }

private:
  friend class TDAQuery;
  enum class Kind { Null, String, Integer, Float, DateTime, Bytes, Lob };
  QString FName;
  Kind FKind = Kind::Null;
  QString FString;
  qint64 FInteger = 0;
  double FFloat = 0;
  QDateTime FDateTime;
  QByteArray FBytes;
  std::shared_ptr<TLobSource> FLob;
  TFieldType FLobType = TFieldType::ftBlob;
};

// A query on a TDAConnection: SQL text with ":name" parameters, Open for row
// results, Execute for statements without rows, forward-only reading.
//
// Reading: after Open the first row is current (Eof when there is none);
// Next moves on. Ordinary values of a row are read at the fetch up to the
// first LOB column; LOB columns stay with the driver until asked for and are
// then read in chunks into a sink, so our code never holds a second copy.
// FreeTDS (and any driver without SQL_GD_ANY_ORDER) delivers unbound columns
// in ascending order only: ask for a LOB before any column to its right (a
// LOB passed that way is refused with a clear error). IsNull of a LOB does
// not consume it.
//
// One statement at a time: while a query still has rows, another statement
// on the same connection fails with a "busy" std::logic_error; reading to
// Eof or Close frees the connection.
//
// Misuse is a programming error, not a database error: a column or
// parameter index out of range throws std::out_of_range; reading with no
// current row, reading a column the driver has passed or streamed, an
// unknown parameter name and the busy connection throw std::logic_error.
// Names that may come from a user's task (FieldByName) fail with
// EDatabaseError like the server's own errors.
class TDAQuery {
public:
  explicit TDAQuery(TDAConnection* connection = nullptr);
  ~TDAQuery();
  TDAQuery(const TDAQuery&) = delete;
  TDAQuery& operator=(const TDAQuery&) = delete;

  TDAConnection* Connection() const { return FConnection; }
  void SetConnection(TDAConnection* connection);

  QString SQL() const { return FSql; }
  void SetSQL(const QString& sql);  // closes an open result, rebuilds Params
  // When off, ":name" is not taken for a parameter (texts sent verbatim).
  void SetParamCheck(bool on) { FParamCheck = on; }

  // Parameters found in the text, in order of first use.
  int ParamCount() const { return int(FParams.size()); }
  TDAParam& Param(int index);
  TDAParam& ParamByName(const QString& name);  // fails for an unknown name
  TDAParam* FindParam(const QString& name);

  // Rows of the text as the server counts them: "select count(1) from
  // (<sql>) a" with the same parameters. Empty when the server refuses to
  // count the text (SQL Server takes no ORDER BY in a derived table, for
  // example); a lost connection, a busy connection or any other failure
  // before the server answers the count is thrown, never taken for
  // "unknown". Runs while no result of this query is open.
  std::optional<qint64> CountRows();
  // When on, Open first runs CountRows and keeps the result for RecordCount.
  void SetQueryRecordCount(bool on) { FQueryRecordCount = on; }
  std::optional<qint64> RecordCount() const { return FRecordCount; }  // empty when not counted

  // Runs the text and moves to the first result with columns.
  void Open();
  // Runs the text, reading past every result; returns the rows affected by
  // the last statement that reported a count (-1 when none did).
  qint64 Execute();
  void ExecSQL() { Execute(); }
  void Close();
  bool Active() const { return FActive; }

  bool Eof() const { return FEof; }
  bool Next();  // false at the end
  // Reads up to count rows, calling onRow for each current row and moving
  // on; returns the number of rows visited.
  template <typename F>
  int FetchBlock(int count, F&& onRow) {
    int n = 0;
    while (n < count && !FEof) {
      onRow(*this);
      ++n;
      Next();
    }
    return n;
  }
  // Moves to the next result set of a multi-statement text; false when none.
  bool NextResult();

  int FieldCount() const { return int(FFields.size()); }
  TDAField& Field(int index);
  TDAField& FieldByName(const QString& name);  // fails for an unknown name
  TDAField* FindField(const QString& name);
  QStringList FieldNames() const;

  // Values of the current row by column index.
  bool IsNull(int index);
  QString AsString(int index);
  QVariant Value(int index);
  QByteArray AsBytes(int index);
  void ReadLob(int index, TLobSink& sink);
  // Reads a LOB whole into an array of its own size, straight from the
  // driver, when its length is known before the read and at most maxBytes
  // (a NULL gives an empty array); otherwise returns nothing and the value
  // stays with the driver for ReadLob. A small value in one read costs no
  // chunk buffer and no second copy.
  std::optional<QByteArray> ReadLobUpTo(int index, qint64 maxBytes);
  // The length in bytes of a LOB of the current row as the driver reports it
  // before the value is read (a zero-size read, like IsNull): 0 for NULL and
  // empty values, -1 when the driver does not know the total. The value
  // stays with the driver.
  qint64 LobLength(int index);

  // Asks the driver to stop the statement that is running (SQLCancel). The
  // one call that may come from another thread while Open or Execute runs;
  // the interrupted call then fails with the driver's "cancelled" error.
  void Cancel();

  // Size of the chunk buffer for LOB reads and writes.
  static constexpr qint64 LobChunkSize = 1024 * 1024;

private:
  struct TCell;
  void Prepare();
  void BindParams();
  void PutLobData();
  void DescribeFields();
  void FetchRow();
  TCell& Cell(int index);
  void PassColumnsBefore(int index);
  void CheckActive(int index);
  void CheckCanRun() const;
  bool MoveToResultWithColumns();
  void FreeStatement();
  void UpdateBusy();

  TDAConnection* FConnection;
  QString FSql;
  QString FOdbcSql;                // text with "?" markers
  std::vector<int> FMarkerParams;  // marker position -> parameter index
  std::vector<std::unique_ptr<TDAParam>> FParams;
  std::vector<std::unique_ptr<TDAField>> FFields;
  std::vector<TCell> FCells;
  int FLoadedUpTo = 0;     // columns [0, FLoadedUpTo) passed in the current row
  bool FAnyOrder = false;  // driver can read unbound columns in any order
  odbc::THandle FStmt;
  // FStmt's handle for Cancel from another thread; guarded by FCancelLock so
  // the handle is never freed while a cancel uses it.
  std::mutex FCancelLock;
  void* FCancelHandle = nullptr;
  bool FActive = false;
  bool FEof = true;
  bool FQueryRecordCount = false;
  bool FParamCheck = true;
  std::optional<qint64> FRecordCount;
  std::vector<QByteArray> FParamBuffers;  // bound values live until the statement ends
  std::vector<long> FParamIndicators;
};
