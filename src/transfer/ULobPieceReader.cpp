/*
 * Reads one row's LOB by its key into a sink, either in pieces through a substring statement or
 * whole through a plain value statement. The statements are built on first use and kept for later
 * calls. Two sinks wrap the caller's sink: one counts bytes across pieces, the other drops the
 * bytes before a start offset. The first piece's type is checked once; on a mismatch the reader
 * turns to whole reads for good. BindVariant binds the key values to the statements' parameters.
 */
#include "transfer/ULobPieceReader.h"

#include "base/UException.h"
#include "db/UDAQuery.h"
#include "db/UDBHelper.h"
#include "db/ULobStream.h"

#include <QDateTime>

#include <algorithm>
#include <stdexcept>

namespace {

// Counts what passes on to the sink; the end of each piece is not the end
// of the value, so Finish stays here.
class TCountingSink : public TLobSink {
public:
  // Count is raised only after the target's Write returns, so a Write that throws leaves the
  // failed chunk out of the count.
  explicit TCountingSink(TLobSink& target) : FTarget(target) {}
  void Write(const char* data, qint64 size) override {
    FTarget.Write(data, size);
    Count += size;
  }
  qint64 Count = 0;

private:
  TLobSink& FTarget;
};

// Passes on what comes after the first skip bytes.
class TSkippingSink : public TLobSink {
public:
  TSkippingSink(TLobSink& target, qint64 skip) : FTarget(target), FSkip(skip) {}
  void Write(const char* data, qint64 size) override {
    // Skip 5 with chunks of 3 and 4 bytes: the first chunk is all dropped (FSkip becomes 2), the
    // second drops 2 and passes 2.
    const qint64 dropped = std::min(FSkip, size);
    FSkip -= dropped;
    if (size > dropped) FTarget.Write(data + dropped, size - dropped);
    Passed += size - dropped;
  }
  qint64 Passed = 0;

private:
  TLobSink& FTarget;
  qint64 FSkip;
};

}  // namespace

void BindVariant(TDAParam& param, const QVariant& value) {
  // A null variant becomes SQL NULL before its type is looked at, so a null integer is not bound
  // as 0.
  if (value.isNull()) return param.SetNull();
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    // Every integer kind, and bool as 0 or 1, is widened to 64 bits.
    case QMetaType::Bool: return param.SetAsInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return param.SetAsFloat(value.toDouble());
    case QMetaType::QDateTime: return param.SetAsDateTime(value.toDateTime());
    case QMetaType::QByteArray: return param.SetAsBytes(value.toByteArray());
    // Any other type, a QString included, is bound as its text.
    default: return param.SetAsString(value.toString());
  }
}

TLobPieceReader::TLobPieceReader(TDAConnection& connection, const TDBHelper& helper, QString schema, QString table,
                                 QString lobColumn, QString typeName, QStringList keyColumns, qint64 pieceBytes)
    : FConnection(connection), FHelper(helper), FSchema(std::move(schema)), FTable(std::move(table)),
      FLobColumn(std::move(lobColumn)), FTypeName(std::move(typeName)), FKeyColumns(std::move(keyColumns)),
      FPieceBytes(pieceBytes), FForm(ByteFormOfSqlServerType(FTypeName)) {
  // Both checks run at construction, so Read never sees a piece size of 0 or a column with no
  // large values.
  if (FPieceBytes < 1) throw Exception(QStringLiteral("A piece must be at least 1 byte, not %1").arg(FPieceBytes));
  if (FForm == TByteForm::Other)
    throw Exception(
        QStringLiteral("The column \"%1\" is of type %2, which holds no large values").arg(FLobColumn, FTypeName));
}

TLobPieceReader::~TLobPieceReader() = default;

void TLobPieceReader::BindKeys(TDAQuery& query, const QVariantList& keys) const {
  // The statements take the keys as k0, k1, … in key-column order. A missing key value is bound as
  // NULL, and key values beyond the key columns are ignored.
  for (qsizetype i = 0; i < FKeyColumns.size(); ++i)
    BindVariant(query.ParamByName(QStringLiteral("k") + QString::number(i)), i < keys.size() ? keys[i] : QVariant());
}

void TLobPieceReader::RowGone() const { throw Exception(QStringLiteral("The row is no longer in the table")); }

std::optional<bool> TLobPieceReader::IsNull(const QVariantList& keys) {
  // The statement is built on the first call and reused for every later row.
  if (!FNullQuery) {
    const QString sql = FHelper.GetLobIsNullSql(FSchema, FTable, FLobColumn, FKeyColumns);
    if (sql.isEmpty()) throw Exception(QStringLiteral("The database cannot read a value by its key"));
    FNullQuery = std::make_unique<TDAQuery>(&FConnection);
    FNullQuery->SetSQL(sql);
  }
  TDAQuery& q = *FNullQuery;
  BindKeys(q, keys);
  q.Open();
  std::optional<bool> isNull;
  // The first column is read as an integer: nonzero means NULL. No row leaves the optional empty.
  if (!q.Eof()) isNull = q.Field(0).AsInteger() != 0;
  q.Close();
  return isNull;
}

qint64 TLobPieceReader::Read(const QVariantList& keys, TLobSink& sink, qint64 offset) {
  // A text column has CanReadFrom false, so only offset 0 passes for it.
  if (offset < 0 || (offset > 0 && !CanReadFrom()))
    throw std::logic_error("A text value is read in pieces from its start only");
  // Once FWhole is set it is never cleared, so every later read of this reader is whole.
  if (FWhole) return ReadWhole(keys, sink, offset);
  if (!FPieceQuery) {
    const QString sql = FHelper.GetLobPieceSql(FSchema, FTable, FLobColumn, FTypeName, FKeyColumns);
    if (sql.isEmpty()) throw Exception(QStringLiteral("The database cannot read a value in pieces"));
    FPieceQuery = std::make_unique<TDAQuery>(&FConnection);
    FPieceQuery->SetSQL(sql);
  }
  TDAQuery& q = *FPieceQuery;
  // A character takes at least this many bytes: a piece with fewer bytes
  // than its characters asked for is the value's last.
  const qint64 unitBytes = FForm == TByteForm::Utf16 ? 2 : 1;
  // With pieceBytes 32 MiB and UTF-16 text, units is 16 Mi characters. With pieceBytes 1 and
  // UTF-16, 1/2 is 0, which is raised to 1.
  const qint64 units = std::max<qint64>(1, FPieceBytes / unitBytes);
  TCountingSink counted(sink);
  // Server positions start at 1, so offset 0 asks for position 1. Each step moves on by units
  // characters, or bytes for binary.
  for (qint64 pos = offset + 1;; pos += units) {
    BindKeys(q, keys);
    q.ParamByName(QStringLiteral("pos")).SetAsInteger(pos);
    q.ParamByName(QStringLiteral("len")).SetAsInteger(units);
    q.Open();
    // FChecked is a member, so only the first piece this reader ever gets is compared, not the
    // first piece of each value.
    if (!FChecked && q.FieldCount() > 0) {
      FChecked = true;
      const TByteForm got = ByteFormOf(q.Field(0).DataType());
      if (got != FForm) {
        const QString type = q.Field(0).TypeName();
        q.Close();
        FWhole = true;
        if (OnNote)
          OnNote(QStringLiteral("The server gives pieces of column \"%1\" (%2) as %3 (%4), which would change "
                                "their bytes: its large values are read whole")
                     .arg(FLobColumn, FTypeName, type, ByteFormName(got)));
        // The switch happens before any piece reaches the sink, so the whole read starts from the
        // same offset with nothing passed yet.
        return ReadWhole(keys, sink, offset);
      }
    }
    // No row at the first position means the row is gone. No row after some pieces means it
    // vanished during the read.
    if (q.Eof()) {
      q.Close();
      if (pos == offset + 1) RowGone();
      throw Exception(QStringLiteral("The row of column \"%1\" went away after %2 bytes: it changed while it was read")
                          .arg(FLobColumn)
                          .arg(counted.Count));
    }
    const qint64 before = counted.Count;
    q.Field(0).SaveToSink(counted);
    q.Close();
    // With 4-byte pieces, a 10-byte value gives 4, 4, 2 and stops after three statements. An
    // 8-byte value gives 4, 4 and then a 0-byte piece, so it takes three statements too.
    if (counted.Count - before < units * unitBytes) break;
  }
  // The bytes passed to the sink over all pieces, counted from offset.
  return counted.Count;
}

qint64 TLobPieceReader::ReadWhole(const QVariantList& keys, TLobSink& sink, qint64 offset) {
  // Built on first use: at the first whole read or at the switch from pieces.
  if (!FValueQuery) {
    FValueQuery = std::make_unique<TDAQuery>(&FConnection);
    FValueQuery->SetSQL(FHelper.GetLobValueSql(FSchema, FTable, FLobColumn, FKeyColumns));
  }
  TDAQuery& q = *FValueQuery;
  BindKeys(q, keys);
  q.Open();
  if (q.Eof()) {
    q.Close();
    RowGone();
  }
  // Here a mismatch throws, since there is no further form to fall back to.
  const TByteForm got = ByteFormOf(q.Field(0).DataType());
  if (got != FForm) {
    const QString type = q.Field(0).TypeName();
    q.Close();
    throw Exception(QStringLiteral("The server gives column \"%1\" (%2) as %3: its bytes cannot be trusted")
                        .arg(FLobColumn, FTypeName, type));
  }
  // The whole value is fetched and the first offset bytes are dropped, so a binary offset still
  // holds. Passed leaves out the dropped bytes.
  TSkippingSink skipping(sink, offset);
  q.Field(0).SaveToSink(skipping);
  q.Close();
  return skipping.Passed;
}
