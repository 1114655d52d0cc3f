#include "transfer/ULobPieceReader.h"

#include "base/UException.h"
#include "db/UDAQuery.h"
#include "db/UDBHelper.h"
#include "db/ULobStream.h"

#include <QDateTime>

namespace {

// Counts what passes on to the sink.
class TCountingSink : public TLobSink {
public:
  explicit TCountingSink(TLobSink& target) : FTarget(target) {}
  void Write(const char* data, qint64 size) override {
    FTarget.Write(data, size);
    Count += size;
  }
  qint64 Count = 0;

private:
  TLobSink& FTarget;
};

}  // namespace

void BindVariant(TDAParam& param, const QVariant& value) {
  if (value.isNull()) return param.SetNull();
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool: return param.SetAsInteger(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return param.SetAsFloat(value.toDouble());
    case QMetaType::QDateTime: return param.SetAsDateTime(value.toDateTime());
    case QMetaType::QByteArray: return param.SetAsBytes(value.toByteArray());
    default: return param.SetAsString(value.toString());
  }
}

TLobPieceReader::TLobPieceReader(TDAConnection& connection, const TDBHelper& helper, QString schema, QString table,
                                 QString lobColumn, QString typeName, QStringList keyColumns, qint64 pieceBytes)
    : FConnection(connection), FHelper(helper), FSchema(std::move(schema)), FTable(std::move(table)),
      FLobColumn(std::move(lobColumn)), FTypeName(std::move(typeName)), FKeyColumns(std::move(keyColumns)),
      FPieceBytes(pieceBytes) {
  if (FPieceBytes < 1) throw Exception(QStringLiteral("A piece must be at least 1 byte, not %1").arg(FPieceBytes));
}

TLobPieceReader::~TLobPieceReader() = default;

void TLobPieceReader::BindKeys(TDAQuery& query, const QVariantList& keys) const {
  for (qsizetype i = 0; i < FKeyColumns.size(); ++i)
    BindVariant(query.ParamByName(QStringLiteral("k") + QString::number(i)), i < keys.size() ? keys[i] : QVariant());
}

std::optional<qint64> TLobPieceReader::Length(const QVariantList& keys) {
  if (!FLengthQuery) {
    const QString sql = FHelper.GetLobLengthSql(FSchema, FTable, FLobColumn, FKeyColumns);
    if (sql.isEmpty()) throw Exception(QStringLiteral("The database cannot read a value by its key"));
    FLengthQuery = std::make_unique<TDAQuery>(&FConnection);
    FLengthQuery->SetSQL(sql);
  }
  TDAQuery& q = *FLengthQuery;
  BindKeys(q, keys);
  q.Open();
  std::optional<qint64> length;
  if (!q.Eof()) length = q.Field(0).IsNull() ? -1 : q.Field(0).AsInteger();
  q.Close();
  return length;
}

void TLobPieceReader::Read(const QVariantList& keys, qint64 length, TLobSink& sink) {
  if (!FPieceQuery) {
    const QString sql = FHelper.GetLobPieceSql(FSchema, FTable, FLobColumn, FTypeName, FKeyColumns);
    if (sql.isEmpty()) throw Exception(QStringLiteral("The database cannot read a value in pieces"));
    FPieceQuery = std::make_unique<TDAQuery>(&FConnection);
    FPieceQuery->SetSQL(sql);
  }
  TDAQuery& q = *FPieceQuery;
  TCountingSink counted(sink);
  while (counted.Count < length) {
    const qint64 want = std::min(FPieceBytes, length - counted.Count);
    BindKeys(q, keys);
    q.ParamByName(QStringLiteral("pos")).SetAsInteger(counted.Count + 1);
    q.ParamByName(QStringLiteral("len")).SetAsInteger(want);
    const qint64 before = counted.Count;
    q.Open();
    if (!q.Eof()) q.Field(0).SaveToSink(counted);
    q.Close();
    // A row gone, or a value cut shorter since its length was taken.
    if (counted.Count == before)
      throw Exception(QStringLiteral("The value of column \"%1\" ended after %2 of %3 bytes: the row changed while "
                                     "it was read")
                          .arg(FLobColumn)
                          .arg(counted.Count)
                          .arg(length));
  }
}
