/*
 * Runs SQL text through ODBC on a TDAConnection and exposes the rows of its results column by
 * column. SetSQL turns named parameters into '?' markers and keeps a map from each marker to its
 * TDAParam. Prepare allocates the statement, binds every marker (LOB parameters are streamed at
 * execution by PutLobData) and executes. Open then moves to the first result that has columns,
 * describes its fields and fetches a row; Execute drains all results for a row count instead.
 * Values live in per-row TCell entries read lazily with SQLGetData, and while unread rows remain
 * the query holds its connection's busy slot, which makes other queries on that connection refuse
 * to run.
 */
#include "db/UDAQuery.h"

#include "base/UCodePage.h"
#include "db/UDAConnection.h"
#include "db/UTSqlLexer.h"

#include <sql.h>
#include <sqlext.h>

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <cstring>
#include <stdexcept>
#include <type_traits>

// BindParams binds SQLLEN references to elements of the indicator vector, so the build stops here
// on a platform where SQLLEN is some other type than long.
static_assert(std::is_same_v<SQLLEN, long>, "the parameter indicators are declared as long");

namespace {

// SQL Server's own column types as its drivers report them (the values of
// Microsoft's driver header; unixODBC's headers do not define them).
constexpr SQLSMALLINT SQL_SS_UDT = -151;
constexpr SQLSMALLINT SQL_SS_XML = -152;
constexpr SQLSMALLINT SQL_SS_TIME2 = -154;
constexpr SQLSMALLINT SQL_SS_TIMESTAMPOFFSET = -155;

// Cell, AsString, AsBytes and Value use this to treat a non-LOB column as bytes rather than text.
bool IsBinarySqlType(SQLSMALLINT t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// DescribeFields always sizes these as MaxLength, and they force a LOB field type even when the
// server type name maps to something else.
bool IsLongSqlType(SQLSMALLINT t) {
  return t == SQL_LONGVARCHAR || t == SQL_LONGVARBINARY || t == SQL_WLONGVARCHAR || t == SQL_SS_UDT || t == SQL_SS_XML;
}

// Fallback mapping, used when the server type name gives no type or gives a non-LOB for a long
// ODBC type. Only the variable types depend on length: SQL_VARCHAR of size 50 gives ftString, the
// same type with MaxLength gives ftMemo; anything unlisted gives ftUnknown.
TFieldType FieldTypeOfSqlType(SQLSMALLINT t, qint64 length) {
  using enum TFieldType;
  const bool isMax = length == MaxLength;
  switch (t) {
    case SQL_CHAR: return ftFixedChar;
    case SQL_VARCHAR: return isMax ? ftMemo : ftString;
    case SQL_LONGVARCHAR: return ftMemo;
    case SQL_WCHAR:
    case SQL_WVARCHAR: return isMax ? ftWideMemo : ftWideString;
    case SQL_WLONGVARCHAR:
    case SQL_SS_XML: return ftWideMemo;
    case SQL_BINARY: return ftBytes;
    case SQL_VARBINARY: return isMax ? ftBlob : ftVarBytes;
    case SQL_LONGVARBINARY:
    case SQL_SS_UDT: return ftBlob;
    case SQL_BIT: return ftBoolean;
    case SQL_TINYINT: return ftByte;
    case SQL_SMALLINT: return ftSmallint;
    case SQL_INTEGER: return ftInteger;
    case SQL_BIGINT: return ftLargeint;
    case SQL_REAL: return ftSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return ftFloat;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return ftFMTBcd;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME:
    case SQL_SS_TIME2: return ftTime;
    case SQL_TYPE_TIMESTAMP: return ftDateTime;
    case SQL_SS_TIMESTAMPOFFSET: return ftTimeStampOffset;
    case SQL_GUID: return ftGuid;
    default: return ftUnknown;
  }
}

// length counts UTF-16 code units, not bytes; callers that get a byte count divide it first.
QString FromWide(const SQLWCHAR* text, qsizetype length) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// Accepts text in the form "yyyy-mm-dd hh:mm:ss.fffffff" by turning the space into 'T' and trying
// ISO with milliseconds, then plain ISO; returns an invalid QDateTime when every try fails.
QDateTime ParseDateTime(const QString& text) {
  QString t = text.trimmed();
  t.replace(QLatin1Char(' '), QLatin1Char('T'));
  QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
  if (!dt.isValid()) {
    // datetime2 carries up to seven fraction digits; Qt parses three.
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    // Keeps the dot and three digits, so a seven-digit fraction such as ".1234567" is parsed as
    // ".123".
    if (dot >= 0) dt = QDateTime::fromString(t.left(dot + 4), Qt::ISODateWithMs);
  }
  return dt;
}

}  // namespace

// State of one column of the current row; FetchRow replaces every cell with a default one for each
// new row. Loaded means Text or Bytes holds the value; the other flags record LOB states that
// change or forbid a later read.
struct TDAQuery::TCell {
  bool Loaded = false;
  bool Null = false;
  bool Streamed = false;  // a LOB handed to a sink; the driver has no more of it
  bool Passed = false;    // a LOB skipped by a driver that reads in column order only
  bool Probed = false;    // a LOB whose NULL state was asked without reading it
  qint64 Length = 0;      // a probed LOB's total length; -1 when the driver has none
  QString Text;           // character columns (not LOBs)
  QByteArray Bytes;       // binary columns and LOBs read whole
};

// ---------------------------------------------------------------- TDAField

bool TDAField::IsNull() const { return FQuery->IsNull(FIndex); }
// Each accessor forwards to the query by column index, so it reads whatever row the query is on at
// the time of the call.
QString TDAField::AsString() const { return FQuery->AsString(FIndex); }
QVariant TDAField::Value() const { return FQuery->Value(FIndex); }
QByteArray TDAField::AsBytes() const { return FQuery->AsBytes(FIndex); }
void TDAField::SaveToSink(TLobSink& sink) const { FQuery->ReadLob(FIndex, sink); }
std::optional<QByteArray> TDAField::ReadLobUpTo(qint64 maxBytes) const { return FQuery->ReadLobUpTo(FIndex, maxBytes); }

// NULL gives 0. Text that is not a whole number is tried as a double and truncated toward zero:
// "12.7" gives 12, "-3.9" gives -3; text that is neither throws.
qint64 TDAField::AsInteger() const {
  const QVariant v = Value();
  if (v.isNull()) return 0;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  if (ok) return n;
  const double d = v.toString().toDouble(&ok);
  if (ok) return qint64(d);
  throw EDatabaseError(QStringLiteral("Field %1 value '%2' is not an integer").arg(FName, v.toString()));
}

// NULL gives an invalid value and a date gives the start of that day; any other value goes through
// its text.
QDateTime TDAField::AsDateTime() const {
  const QVariant v = Value();
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
  if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
  return ParseDateTime(v.toString());
}

// For an unread LOB this uses up the value, so later reads of the same field in this row throw.
void TDAField::SaveToFile(const QString& fileName) const {
  TFileLobSink sink(fileName);
  SaveToSink(sink);
}

// ---------------------------------------------------------------- TDAParam

void TDAParam::SetAsString(const QString& value) {
  // Every setter also drops any LOB source, so a parameter carries one value kind at a time;
  // BindParams looks at FKind only.
  FKind = Kind::String;
  FString = value;
  FLob.reset();
}

void TDAParam::SetAsInteger(qint64 value) {
  FKind = Kind::Integer;
  FInteger = value;
  FLob.reset();
}

void TDAParam::SetAsFloat(double value) {
  FKind = Kind::Float;
  FFloat = value;
  FLob.reset();
}

void TDAParam::SetAsDateTime(const QDateTime& value) {
  // An invalid date-time is bound as NULL rather than as a timestamp.
  FKind = value.isValid() ? Kind::DateTime : Kind::Null;
  FDateTime = value;
  FLob.reset();
}

void TDAParam::SetAsBytes(const QByteArray& value) {
  FKind = Kind::Bytes;
  FBytes = value;
  FLob.reset();
}

void TDAParam::SetNull() {
  FKind = Kind::Null;
  FLob.reset();
}

void TDAParam::SetLob(std::unique_ptr<TLobSource> source, TFieldType type) {
  // A null source binds as NULL. Any type other than the two memo types is sent as binary.
  if (!source) {
    SetNull();
    return;
  }
  if (type != TFieldType::ftMemo && type != TFieldType::ftWideMemo) type = TFieldType::ftBlob;
  FKind = Kind::Lob;
  FLob = std::move(source);
  FLobType = type;
}

void TDAParam::LoadFromFile(const QString& fileName, TFieldType type) {
  SetLob(std::make_unique<TFileLobSource>(fileName), type);
}

// ---------------------------------------------------------------- TDAQuery

TDAQuery::TDAQuery(TDAConnection* connection) : FConnection(connection) {}

// FreeStatement touches the connection only when a statement exists, so destroying a closed query
// does not use the connection.
TDAQuery::~TDAQuery() { FreeStatement(); }

void TDAQuery::SetConnection(TDAConnection* connection) {
  // Frees the statement allocated under the old connection before the pointer changes.
  Close();
  FConnection = connection;
}

// Copies the text between parameter tokens verbatim and puts '?' in place of each parameter token,
// as the lexer finds them. Names are kept once, case-insensitively, with the first spelling;
// Markers gives for each '?' in order its index into Names. Tokens named x, X and y give three
// markers, Names {x, y} and Markers {0, 0, 1}.
TSqlParams ParseSqlParams(const QString& sql) {
  TSqlParams out;
  out.OdbcSql.reserve(sql.size());
  TTSqlLexer lexer(sql);
  TSqlToken token;
  qsizetype copied = 0;
  while (lexer.Next(token)) {
    if (token.Kind != TSqlTokenKind::Parameter) continue;
    // Text from the end of the previous parameter token up to this one.
    out.OdbcSql += QStringView(sql).mid(copied, token.Start - copied);
    qsizetype index = -1;
    for (qsizetype p = 0; p < out.Names.size() && index < 0; ++p)
      if (out.Names[p].compare(token.Text, Qt::CaseInsensitive) == 0) index = p;
    if (index < 0) {
      out.Names << token.Text;
      index = out.Names.size() - 1;
    }
    out.Markers.push_back(int(index));
    out.OdbcSql += QLatin1Char('?');
    copied = token.End();
  }
  // The text after the last parameter, or the whole text when there is none.
  out.OdbcSql += QStringView(sql).mid(copied);
  return out;
}

// Closes the query and rebuilds the parameter list from the new text; parameters whose names
// remain keep their objects and values, the others are dropped.
void TDAQuery::SetSQL(const QString& sql) {
  Close();
  FSql = sql;
  FOdbcSql.clear();
  FMarkerParams.clear();
  // Keep the values of parameters that survive the new text.
  std::vector<std::unique_ptr<TDAParam>> old = std::move(FParams);
  FParams.clear();
  // With parameter checking off, the text goes to the driver unchanged and the query has no
  // parameters.
  if (!FParamCheck) {
    FOdbcSql = sql;
    return;
  }
  TSqlParams parsed = ParseSqlParams(sql);
  FOdbcSql = std::move(parsed.OdbcSql);
  FMarkerParams = std::move(parsed.Markers);
  for (const QString& name : parsed.Names) {
    std::unique_ptr<TDAParam> param;
    for (auto& o : old)
      if (o && o->FName.compare(name, Qt::CaseInsensitive) == 0) param = std::move(o);
    if (!param) {
      param = std::make_unique<TDAParam>();
      param->FName = name;
    }
    FParams.push_back(std::move(param));
  }
}

TDAParam& TDAQuery::Param(int index) {
  if (index < 0 || index >= ParamCount())
    throw std::out_of_range(QStringLiteral("Parameter index %1 out of range").arg(index).toStdString());
  return *FParams[size_t(index)];
}

TDAParam* TDAQuery::FindParam(const QString& name) {
  for (auto& p : FParams)
    if (p->FName.compare(name, Qt::CaseInsensitive) == 0) return p.get();
  return nullptr;
}

TDAParam& TDAQuery::ParamByName(const QString& name) {
  if (TDAParam* p = FindParam(name)) return *p;
  throw std::logic_error(QStringLiteral("Parameter '%1' not found").arg(name).toStdString());
}

// Busy only while a statement exists, a result is open and rows remain; the slot is cleared only
// if this query holds it, so another query's claim survives.
void TDAQuery::UpdateBusy() {
  if (!FConnection) return;
  const bool busy = FStmt && FActive && !FEof;
  if (busy)
    FConnection->FBusyQuery = this;
  else if (FConnection->FBusyQuery == this)
    FConnection->FBusyQuery = nullptr;
}

void TDAQuery::FreeStatement() {
  // The connection is touched only while a statement lives: a query kept
  // after its connection is gone must still destroy quietly.
  const bool hadStatement = bool(FStmt);
  {
    // Cancel takes the same lock, so it sees either the live handle or null, never a freed one.
    std::lock_guard lock(FCancelLock);
    FCancelHandle = nullptr;
    FStmt.Reset();
  }
  if (hadStatement && FConnection && FConnection->FBusyQuery == this) FConnection->FBusyQuery = nullptr;
  // Cleared only after the statement is freed, since the driver keeps pointers into these buffers
  // while it lives.
  FParamBuffers.clear();
  FParamIndicators.clear();
}

// FEof is set true so Next returns false until a new Open.
void TDAQuery::Close() {
  FreeStatement();
  FFields.clear();
  FCells.clear();
  FActive = false;
  FEof = true;
  FRecordCount.reset();
}

// A closed connection is a state the user can reach (logged off); a busy one
// only our own code can cause.
void TDAQuery::CheckCanRun() const {
  if (!FConnection || !FConnection->Connected())
    throw EDatabaseError(QStringLiteral("Can not run a query: the connection is not open"));
  // Another query that still has unread rows holds the connection; this query's own claim was
  // already dropped by Close in Prepare.
  if (FConnection->FBusyQuery != nullptr && FConnection->FBusyQuery != this)
    throw std::logic_error(
        "The connection is busy with the rows of another open query; read it to the end or close it first");
}

// Order matters: Close drops this query's own busy claim and statement, the optional count runs
// its own query on the same connection before a statement is allocated here, and the cancel handle
// is published under the lock together with the statement.
void TDAQuery::Prepare() {
  Close();
  CheckCanRun();
  if (FQueryRecordCount) FRecordCount = CountRows();
  {
    odbc::THandle stmt(SQL_HANDLE_STMT, FConnection->DbcHandle());
    std::lock_guard lock(FCancelLock);
    FStmt = std::move(stmt);
    FCancelHandle = FStmt.Get();
  }
  FAnyOrder = FConnection->ReadsColumnsInAnyOrder();
  BindParams();
  // The UTF-16 copy must live until the call returns; its length is in code units.
  const std::u16string text = FOdbcSql.toStdU16String();
  SQLRETURN rc = SQLExecDirectW(FStmt.Get(), reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
                                SQLINTEGER(text.size()));
  // SQL_NEED_DATA means at least one LOB parameter is bound for data at execution; PutLobData
  // supplies it and completes the execution.
  if (rc == SQL_NEED_DATA) {
    PutLobData();
  } else {
    odbc::Check(rc, FStmt);
  }
}

// One buffer and indicator per marker, not per parameter: a parameter used twice in the text is
// bound twice, each from its own copy.
void TDAQuery::BindParams() {
  const size_t markers = FMarkerParams.size();
  // Sized once: the driver keeps pointers into these until the statement ends.
  FParamBuffers.assign(markers, QByteArray());
  FParamIndicators.assign(markers, 0);
  for (size_t m = 0; m < markers; ++m) {
    const TDAParam& p = *FParams[size_t(FMarkerParams[m])];
    QByteArray& buf = FParamBuffers[m];
    SQLLEN& ind = FParamIndicators[m];
    SQLSMALLINT cType = SQL_C_BINARY;
    SQLSMALLINT sqlType = SQL_VARBINARY;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    switch (p.FKind) {
      case TDAParam::Kind::Null:
        // varbinary converts implicitly to every column type a NULL goes into.
        ind = SQL_NULL_DATA;
        break;
      case TDAParam::Kind::String: {
        // UTF-16 bytes, two per code unit. Column size is in characters and goes long past 4000:
        // 4001 characters give SQL_WLONGVARCHAR, column size 4001, indicator 8002. An empty string
        // gets column size 1 and indicator 0, so it is an empty value, not NULL.
        buf = QByteArray(reinterpret_cast<const char*>(p.FString.utf16()), p.FString.size() * 2);
        cType = SQL_C_WCHAR;
        sqlType = p.FString.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        columnSize = SQLULEN(qMax<qsizetype>(1, p.FString.size()));
        ind = buf.size();
        break;
      }
      case TDAParam::Kind::Integer:
        // The integer's bytes are copied into the marker's buffer; the driver reads them from
        // there.
        buf = QByteArray(reinterpret_cast<const char*>(&p.FInteger), sizeof p.FInteger);
        cType = SQL_C_SBIGINT;
        sqlType = SQL_BIGINT;
        columnSize = 19;
        ind = 0;
        break;
      case TDAParam::Kind::Float:
        buf = QByteArray(reinterpret_cast<const char*>(&p.FFloat), sizeof p.FFloat);
        cType = SQL_C_DOUBLE;
        sqlType = SQL_DOUBLE;
        columnSize = 15;
        ind = 0;
        break;
      case TDAParam::Kind::DateTime: {
        // Date and time parts are taken as the QDateTime holds them, with no time-zone conversion.
        // The fraction is in nanoseconds: 123 ms gives 123000000. Column size 23 with 3 digits
        // matches a value of the form "yyyy-mm-dd hh:mm:ss.fff".
        SQL_TIMESTAMP_STRUCT ts{};
        const QDate d = p.FDateTime.date();
        const QTime t = p.FDateTime.time();
        ts.year = SQLSMALLINT(d.year());
        ts.month = SQLUSMALLINT(d.month());
        ts.day = SQLUSMALLINT(d.day());
        ts.hour = SQLUSMALLINT(t.hour());
        ts.minute = SQLUSMALLINT(t.minute());
        ts.second = SQLUSMALLINT(t.second());
        ts.fraction = SQLUINTEGER(t.msec()) * 1000000u;
        buf = QByteArray(reinterpret_cast<const char*>(&ts), sizeof ts);
        cType = SQL_C_TYPE_TIMESTAMP;
        sqlType = SQL_TYPE_TIMESTAMP;
        columnSize = 23;
        digits = 3;
        ind = 0;
        break;
      }
      case TDAParam::Kind::Bytes:
        buf = p.FBytes;
        cType = SQL_C_BINARY;
        // More than 8000 bytes are bound as the long binary type.
        sqlType = buf.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
        columnSize = SQLULEN(qMax<qsizetype>(1, buf.size()));
        ind = buf.size();
        break;
      case TDAParam::Kind::Lob: {
        // Data at execution is accepted only for the long types; bytes and
        // 8-bit text go as SQL_C_BINARY so the driver passes them unchanged,
        // UTF-16 text as SQL_C_WCHAR.
        const qint64 size = p.FLob->Size();
        switch (p.FLobType) {
          case TFieldType::ftMemo:
            cType = SQL_C_BINARY;
            sqlType = SQL_LONGVARCHAR;
            break;
          case TFieldType::ftWideMemo:
            cType = SQL_C_WCHAR;
            sqlType = SQL_WLONGVARCHAR;
            break;
          default:
            cType = SQL_C_BINARY;
            sqlType = SQL_LONGVARBINARY;
            break;
        }
        // Column size counts characters for wide text: a 10-byte UTF-16 source gives 5. An unknown
        // (negative) or zero size gives 1, and so does a 1-byte wide source, whose halving gives
        // 0.
        columnSize = size > 0 ? SQLULEN(p.FLobType == TFieldType::ftWideMemo ? size / 2 : size) : 1;
        if (columnSize == 0) columnSize = 1;
        // A known size goes to the driver with the data-at-execution indicator; an unknown one is
        // sent without a length.
        ind = size >= 0 ? SQL_LEN_DATA_AT_EXEC(SQLLEN(size)) : SQL_DATA_AT_EXEC;
        // The token handed back by SQLParamData: the marker number plus one.
        value = reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(m + 1));
        break;
      }
    }
    // LOBs keep their marker token as the value; NULL keeps a null pointer and a zero buffer
    // length.
    if (p.FKind != TDAParam::Kind::Lob && p.FKind != TDAParam::Kind::Null) {
      value = buf.data();
      bufferLength = buf.size();
    }
    odbc::Check(SQLBindParameter(FStmt.Get(), SQLUSMALLINT(m + 1), SQL_PARAM_INPUT, cType, sqlType, columnSize, digits,
                                 value, bufferLength, &ind),
                FStmt, QStringLiteral("Can not bind parameter '%1'").arg(p.FName));
  }
}

// Each SQLParamData names the next parameter the driver wants; the loop ends when it returns
// anything other than SQL_NEED_DATA, which is when execution has finished. One chunk buffer is
// allocated on the first request and reused for every parameter.
void TDAQuery::PutLobData() {
  std::unique_ptr<char[]> buffer;
  for (;;) {
    SQLPOINTER token = nullptr;
    const SQLRETURN rc = odbc::Check(SQLParamData(FStmt.Get(), &token), FStmt);
    if (rc != SQL_NEED_DATA) return;
    // A null token becomes the largest size_t, so it too fails the range check below.
    const auto marker = static_cast<size_t>(reinterpret_cast<intptr_t>(token)) - 1;
    if (marker >= FMarkerParams.size()) throw EDatabaseError(QStringLiteral("Driver asked for an unknown parameter"));
    TDAParam& p = *FParams[size_t(FMarkerParams[marker])];
    if (!buffer) buffer.reset(new char[LobChunkSize]);
    // A source bound to two markers is sent from its start each time.
    p.FLob->Rewind();
    bool sentAny = false;
    for (;;) {
      // Fill whole chunks so UTF-16 text is never split inside a code unit.
      qint64 filled = 0;
      // Reads until a chunk is full or the source returns zero or less; only the last chunk may be
      // short. When the size is an exact multiple of the chunk, one extra read returns nothing and
      // ends the loop.
      while (filled < LobChunkSize) {
        const qint64 n = p.FLob->Read(buffer.get() + filled, LobChunkSize - filled);
        if (n <= 0) break;
        filled += n;
      }
      if (filled == 0) break;
      odbc::Check(SQLPutData(FStmt.Get(), buffer.get(), SQLLEN(filled)), FStmt,
                  QStringLiteral("Can not send parameter '%1'").arg(p.FName));
      sentAny = true;
      if (filled < LobChunkSize) break;
    }
    // A source with no bytes still gets one zero-length SQLPutData, so the driver has a value for
    // this parameter.
    if (!sentAny) odbc::Check(SQLPutData(FStmt.Get(), buffer.get(), 0), FStmt);
  }
}

// Builds one TDAField per result column from SQLDescribeColW and the driver's type name.
void TDAQuery::DescribeFields() {
  FFields.clear();
  SQLSMALLINT count = 0;
  odbc::Check(SQLNumResultCols(FStmt.Get(), &count), FStmt);
  for (SQLSMALLINT c = 1; c <= count; ++c) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    odbc::Check(SQLDescribeColW(FStmt.Get(), SQLUSMALLINT(c), name, SQLSMALLINT(std::size(name)), &nameLength, &sqlType,
                                &columnSize, &digits, &nullable),
                FStmt);
    SQLWCHAR typeName[128] = {};
    SQLSMALLINT typeNameLength = 0;
    SQLColAttributeW(FStmt.Get(), SQLUSMALLINT(c), SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLength,
                     nullptr);
    auto field = std::make_unique<TDAField>();
    field->FQuery = this;
    field->FIndex = c - 1;
    // A name longer than the buffer is cut to 511 characters.
    field->FName = FromWide(name, qMin<qsizetype>(nameLength, std::size(name) - 1));
    // SQLColAttributeW reports the type name length in bytes, hence the division.
    field->FTypeName =
        FromWide(typeName, qMin<qsizetype>(typeNameLength / qsizetype(sizeof(SQLWCHAR)), std::size(typeName) - 1))
            .toLower();
    field->FSqlType = sqlType;
    // Long ODBC types, sizes over 8000, and variable-length columns reported with size 0 are all
    // taken as unbounded (MaxLength).
    const bool isMax =
        IsLongSqlType(sqlType) || columnSize > 8000 ||
        (columnSize == 0 && (sqlType == SQL_VARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_VARBINARY));
    field->FSize = isMax ? MaxLength : qint64(columnSize);
    field->FPrecision = int(columnSize);
    field->FScale = digits;
    // The server's type name decides first; the ODBC type is used when that gives nothing.
    TFieldType type = FieldTypeOfSqlServerType(field->FTypeName, field->FSize);
    // A long ODBC type means a LOB whatever name the driver gives it.
    if (type == TFieldType::ftUnknown || (IsLongSqlType(sqlType) && !IsLobType(type)))
      type = FieldTypeOfSqlType(sqlType, field->FSize);
    field->FDataType = type;
    FFields.push_back(std::move(field));
  }
}

// Skips results without columns (such as row counts), describes the first result that has columns
// and fetches its first row. Returns false when no such result remains.
bool TDAQuery::MoveToResultWithColumns() {
  for (;;) {
    SQLSMALLINT count = 0;
    odbc::Check(SQLNumResultCols(FStmt.Get(), &count), FStmt);
    if (count > 0) {
      DescribeFields();
      FActive = true;
      FEof = false;
      FetchRow();
      return true;
    }
    const SQLRETURN rc = odbc::Check(SQLMoreResults(FStmt.Get()), FStmt);
    if (rc == SQL_NO_DATA) return false;
  }
}

void TDAQuery::Open() {
  Prepare();
  if (!MoveToResultWithColumns()) {
    // The text ran but returned no rows: an empty, open result.
    FActive = true;
    FEof = true;
  }
}

// Walks every result, keeping the last non-negative row count; a batch reporting 3 rows and then 5
// returns 5, and one reporting none returns -1. Rows of any result sets are discarded by
// SQLMoreResults. The statement is freed at the end, which also releases the busy slot.
qint64 TDAQuery::Execute() {
  Prepare();
  qint64 affected = -1;
  for (;;) {
    SQLLEN rows = -1;
    if (SQL_SUCCEEDED(SQLRowCount(FStmt.Get(), &rows)) && rows >= 0) affected = rows;
    const SQLRETURN rc = odbc::Check(SQLMoreResults(FStmt.Get()), FStmt);
    if (rc == SQL_NO_DATA) break;
  }
  FreeStatement();
  return affected;
}

bool TDAQuery::NextResult() {
  // Returns false when no statement exists, as before the first Open.
  if (!FStmt) return false;
  FFields.clear();
  FCells.clear();
  const SQLRETURN rc = odbc::Check(SQLMoreResults(FStmt.Get()), FStmt);
  if (rc == SQL_NO_DATA || !MoveToResultWithColumns()) {
    FEof = true;
    return false;
  }
  return true;
}

// Fetches the next row and resets every cell; at the end of the rows FEof is set and the busy slot
// released.
void TDAQuery::FetchRow() {
  const SQLRETURN rc = odbc::Check(SQLFetch(FStmt.Get()), FStmt);
  FCells.assign(FFields.size(), TCell());
  FLoadedUpTo = 0;
  if (rc == SQL_NO_DATA) {
    FEof = true;
    UpdateBusy();
    return;
  }
  UpdateBusy();
  // Read the ordinary values now; LOBs wait until they are asked for.
  if (FAnyOrder) {
    for (size_t c = 0; c < FFields.size(); ++c)
      if (!FFields[c]->IsLob()) Cell(int(c));
  } else {
    while (FLoadedUpTo < FieldCount() && !FFields[size_t(FLoadedUpTo)]->IsLob()) Cell(FLoadedUpTo);
  }
}

bool TDAQuery::Next() {
  if (!FActive || FEof) return false;
  FetchRow();
  return !FEof;
}

void TDAQuery::CheckActive(int index) {
  // Throws when no row is current: before Open, after Close, or once the rows ran out.
  if (!FActive || FEof) throw std::logic_error("No current record");
  if (index < 0 || index >= FieldCount())
    throw std::out_of_range(QStringLiteral("Field index %1 out of range").arg(index).toStdString());
}

// Drivers without SQL_GD_ANY_ORDER deliver unbound columns left to right:
// reaching column index reads the ordinary columns before it and gives up
// the unread LOBs there. A column already passed can not be read any more.
void TDAQuery::PassColumnsBefore(int index) {
  // A LOB probed by IsNull set FLoadedUpTo to index + 1 but left its value with the driver, so it
  // may still be read as long as no column to its right was read since. Probed column 2 gives
  // FLoadedUpTo 3 and may be read; after column 3 is read FLoadedUpTo is 4 and reading column 2
  // throws.
  TCell& cell = FCells[size_t(index)];
  const bool probedHere = cell.Probed && FLoadedUpTo == index + 1;
  if (cell.Passed || (!FAnyOrder && index < FLoadedUpTo && !probedHere))
    throw std::logic_error(QStringLiteral("Field %1 must be read before the fields to its right with this driver")
                               .arg(FFields[size_t(index)]->FName)
                               .toStdString());
  if (!FAnyOrder) {
    // Ordinary columns in between are read into their cells; LOBs in between are marked Passed and
    // lost for this row.
    for (int c = FLoadedUpTo; c < index; ++c)
      if (FFields[size_t(c)]->IsLob())
        FCells[size_t(c)].Passed = true;
      else
        Cell(c);
  }
  FLoadedUpTo = qMax(FLoadedUpTo, index + 1);
}

namespace {

// SQLGetData runs for every column of every row: the "Can not read field"
// context is only built when the call failed.
SQLRETURN CheckGetData(SQLRETURN rc, const odbc::THandle& stmt, const QString& field) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) return rc;
  return odbc::Check(rc, stmt, QStringLiteral("Can not read field %1").arg(field));
}

}  // namespace

// Reads an unbound column whole with SQLGetData.
TDAQuery::TCell& TDAQuery::Cell(int index) {
  CheckActive(index);
  TCell& cell = FCells[size_t(index)];
  if (cell.Loaded) return cell;
  if (cell.Streamed)
    throw std::logic_error(
        QStringLiteral("Field %1 was already read into a stream").arg(FFields[size_t(index)]->FName).toStdString());
  PassColumnsBefore(index);
  // A LOB found NULL by the probe needs no further read.
  if (cell.Probed && cell.Null) {
    cell.Loaded = true;
    return cell;
  }
  const TDAField& f = *FFields[size_t(index)];
  // LOBs and binary columns are read as bytes; every other column, numbers and dates included, as
  // UTF-16 text that Value parses later.
  const bool binary = f.IsLob() || IsBinarySqlType(f.FSqlType);
  TByteArrayLobSink sink;
  QByteArray text;
  char buffer[8192];
  const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
  // The driver ends text chunks with a null character, so text gets two bytes less: 8190 bytes, or
  // 4095 code units, per chunk.
  const SQLLEN room = binary ? SQLLEN(sizeof buffer) : SQLLEN(sizeof buffer) - SQLLEN(sizeof(SQLWCHAR));
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = CheckGetData(
        SQLGetData(FStmt.Get(), SQLUSMALLINT(index + 1), cType, buffer, sizeof buffer, &ind), FStmt, f.FName);
    if (rc == SQL_NO_DATA) break;
    if (ind == SQL_NULL_DATA) {
      cell.Null = true;
      break;
    }
    // An unknown total, or one larger than the room, means the buffer was filled; otherwise the
    // indicator is the exact size of this last part.
    const SQLLEN n = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
    if (binary)
      cell.Bytes.append(buffer, n);
    else
      text.append(buffer, n);
    // SQL_SUCCESS marks the last part; SQL_SUCCESS_WITH_INFO means the value was cut and more
    // remains.
    if (rc == SQL_SUCCESS) break;
  }
  if (!binary) cell.Text = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData()), text.size() / 2);
  cell.Loaded = true;
  FLoadedUpTo = qMax(FLoadedUpTo, index + 1);
  return cell;
}

bool TDAQuery::IsNull(int index) {
  CheckActive(index);
  TCell& c = FCells[size_t(index)];
  // A cell already read, streamed or probed answers from its flags with no driver call.
  if (c.Streamed || c.Loaded || c.Probed) return c.Null;
  if (!FFields[size_t(index)]->IsLob()) return Cell(index).Null;
  // A LOB is asked for its length only (a zero-size read), so the value
  // stays with the driver for the read that follows.
  PassColumnsBefore(index);
  char none[1];
  SQLLEN ind = 0;
  const SQLRETURN rc = CheckGetData(SQLGetData(FStmt.Get(), SQLUSMALLINT(index + 1), SQL_C_BINARY, none, 0, &ind),
                                    FStmt, FFields[size_t(index)]->FName);
  c.Probed = true;
  // SQL_NO_DATA on the probe counts as a non-NULL value of length 0.
  c.Null = rc != SQL_NO_DATA && ind == SQL_NULL_DATA;
  if (c.Null || rc == SQL_NO_DATA)
    c.Length = 0;
  else
    c.Length = ind == SQL_NO_TOTAL ? -1 : qint64(ind);
  return c.Null;
}

qint64 TDAQuery::LobLength(int index) {
  // IsNull probes the LOB first, so this may be the call that reads its length.
  if (IsNull(index)) return 0;
  const TCell& c = FCells[size_t(index)];
  if (c.Loaded) return c.Bytes.size();
  if (c.Probed) return c.Length;
  // A LOB handed to a sink, or one whose NULL state was known before a
  // probe: no length is left to ask for.
  return -1;
}

// May run from another thread while the statement executes; the lock keeps FreeStatement from
// freeing the handle during the call.
void TDAQuery::Cancel() {
  std::lock_guard lock(FCancelLock);
  if (FCancelHandle) SQLCancel(FCancelHandle);
}

QString TDAQuery::AsString(int index) {
  const TCell& c = Cell(index);
  if (c.Null) return {};
  const TDAField& f = *FFields[size_t(index)];
  // Wide memo bytes are UTF-16; other LOBs and binary columns are decoded as code page 1252. An
  // odd trailing byte of a wide memo is dropped.
  if (f.FDataType == TFieldType::ftWideMemo)
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(c.Bytes.constData()), c.Bytes.size() / 2);
  if (f.IsLob() || IsBinarySqlType(f.FSqlType)) return Cp1252ToUnicode(c.Bytes);
  return c.Text;
}

QByteArray TDAQuery::AsBytes(int index) {
  const TCell& c = Cell(index);
  if (c.Null) return {};
  const TDAField& f = *FFields[size_t(index)];
  if (f.IsLob() || IsBinarySqlType(f.FSqlType)) return c.Bytes;
  // Wide strings come back as UTF-16 bytes; other text is encoded as code page 1252.
  if (f.FDataType == TFieldType::ftWideString)
    return QByteArray(reinterpret_cast<const char*>(c.Text.utf16()), c.Text.size() * 2);
  return UnicodeToCp1252(c.Text);
}

QVariant TDAQuery::Value(int index) {
  const TCell& c = Cell(index);
  if (c.Null) return {};
  const TDAField& f = *FFields[size_t(index)];
  using enum TFieldType;
  switch (f.FDataType) {
    // Any text other than "0" is true; integers that fail to parse give 0; time keeps 12
    // characters, "hh:mm:ss.fff", dropping further fraction digits; decimals fall to the default
    // and keep the driver's text.
    case ftBoolean: return c.Text.trimmed() != QLatin1String("0");
    case ftByte:
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return c.Text.trimmed().toLongLong();
    case ftSingle:
    case ftFloat:
    case ftCurrency: return c.Text.trimmed().toDouble();
    case ftDate: return QDate::fromString(c.Text.trimmed(), Qt::ISODate);
    case ftTime: return QTime::fromString(c.Text.trimmed().left(12), Qt::ISODateWithMs);
    case ftDateTime: return ParseDateTime(c.Text);
    default:
      if (f.IsLob() || IsBinarySqlType(f.FSqlType)) return c.Bytes;
      return c.Text;
  }
}

void TDAQuery::ReadLob(int index, TLobSink& sink) {
  CheckActive(index);
  TCell& cell = FCells[size_t(index)];
  const TDAField& f = *FFields[size_t(index)];
  // Values already in memory, and every non-LOB, are written to the sink whole from AsBytes.
  if (cell.Loaded || !f.IsLob()) {
    const QByteArray bytes = AsBytes(index);
    sink.Write(bytes.constData(), bytes.size());
    sink.Finish();
    return;
  }
  if (cell.Streamed)
    throw std::logic_error(QStringLiteral("Field %1 was already read into a stream").arg(f.FName).toStdString());
  PassColumnsBefore(index);
  if (cell.Probed && cell.Null) {
    cell.Streamed = true;
    sink.Finish();
    return;
  }
  // One fixed buffer; each chunk goes straight to the sink. Reading as
  // SQL_C_BINARY leaves the bytes as the driver holds them.
  std::unique_ptr<char[]> buffer(new char[LobChunkSize]);
  // Marked before the first read, so a read that throws still leaves the value unreadable for this
  // row.
  cell.Streamed = true;
  FLoadedUpTo = qMax(FLoadedUpTo, index + 1);
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = CheckGetData(
        SQLGetData(FStmt.Get(), SQLUSMALLINT(index + 1), SQL_C_BINARY, buffer.get(), SQLLEN(LobChunkSize), &ind), FStmt,
        f.FName);
    if (rc == SQL_NO_DATA) break;
    if (ind == SQL_NULL_DATA) {
      cell.Null = true;
      break;
    }
    // Same rule as in Cell, without the text terminator: a full chunk, or the exact size of the
    // last part.
    const SQLLEN n = (ind == SQL_NO_TOTAL || ind > SQLLEN(LobChunkSize)) ? SQLLEN(LobChunkSize) : ind;
    sink.Write(buffer.get(), n);
    if (rc == SQL_SUCCESS) break;
  }
  sink.Finish();
}

// Reads a LOB into one array when its probed length is known and at most maxBytes: a 300 KB value
// with a 1 MB limit gets one allocation of its exact size. Returns nullopt, leaving the value
// unread, when the length is unknown (-1) or too large, so the caller can stream it with ReadLob.
std::optional<QByteArray> TDAQuery::ReadLobUpTo(int index, qint64 maxBytes) {
  CheckActive(index);
  TCell& cell = FCells[size_t(index)];
  const TDAField& f = *FFields[size_t(index)];
  // Values read already, passed or not LOBs: ReadLob knows what to do.
  if (cell.Loaded || cell.Streamed || cell.Passed || !f.IsLob()) return std::nullopt;
  // The probe (a zero-size read) leaves the value with the driver.
  if (IsNull(index)) {
    cell.Streamed = true;
    return QByteArray();
  }
  if (cell.Length < 0 || cell.Length > maxBytes) return std::nullopt;
  QByteArray data(qsizetype(cell.Length), Qt::Uninitialized);
  cell.Streamed = true;
  qsizetype got = 0;
  for (;;) {
    // A driver that has more than it told (it should not) still gives all.
    if (got == data.size()) data.resize(got + qMax<qsizetype>(got, 8192));
    const SQLLEN room = SQLLEN(data.size() - got);
    SQLLEN ind = 0;
    const SQLRETURN rc = CheckGetData(
        SQLGetData(FStmt.Get(), SQLUSMALLINT(index + 1), SQL_C_BINARY, data.data() + got, room, &ind), FStmt, f.FName);
    if (rc == SQL_NO_DATA || ind == SQL_NULL_DATA) break;
    // Same sizing rule as in Cell.
    got += (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
    if (rc == SQL_SUCCESS) break;
  }
  data.resize(got);
  return data;
}

TDAField& TDAQuery::Field(int index) {
  if (index < 0 || index >= FieldCount())
    throw std::out_of_range(QStringLiteral("Field index %1 out of range").arg(index).toStdString());
  return *FFields[size_t(index)];
}

TDAField* TDAQuery::FindField(const QString& name) {
  for (auto& f : FFields)
    if (f->FName.compare(name, Qt::CaseInsensitive) == 0) return f.get();
  return nullptr;
}

TDAField& TDAQuery::FieldByName(const QString& name) {
  if (TDAField* f = FindField(name)) return *f;
  // Unlike ParamByName, an unknown field name is reported as EDatabaseError.
  throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QStringList TDAQuery::FieldNames() const {
  QStringList names;
  for (const auto& f : FFields) names << f->FName;
  return names;
}

// Counts the rows of the current text by wrapping it as a derived table and running it as a second
// query on the same connection, with each parameter taking the value of this query's parameter of
// the same name. Returns nullopt when the server refuses the wrapped text.
std::optional<qint64> TDAQuery::CountRows() {
  TDAQuery count(FConnection);
  count.SetParamCheck(FParamCheck);
  count.SetSQL(QStringLiteral("select count(1) from (") + FSql + QStringLiteral(") a"));
  for (auto& p : count.FParams)
    if (TDAParam* mine = FindParam(p->FName)) *p = *mine;
  // Failures before the statement reaches the server are never "unknown".
  count.CheckCanRun();
  try {
    count.Open();
  } catch (const EDatabaseError& e) {
    // A refusal is the server's own error and carries its message number.
    // The driver's errors carry none: FreeTDS reports a link the server
    // closed as "Unknown error" (HY000) once, then as SQLSTATE 08S01.
    if (e.NativeError() == 0 || e.SqlState().startsWith(QLatin1String("08"))) throw;
    return std::nullopt;
  }
  // The count arrives as text; a result with no row gives 0. Close releases the busy slot the
  // count query held.
  const qint64 n = count.Eof() ? 0 : count.AsString(0).trimmed().toLongLong();
  count.Close();
  return n;
}
