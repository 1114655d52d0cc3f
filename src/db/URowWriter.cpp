/*
 * Writes edited rows of a query result back to their table on the connection it is given. Every
 * statement is built from the update target's table, key columns and column map, and every value
 * goes in as a bound parameter. A row is found by its key values as read, with a NULL key matched
 * by IS NULL, and a write that touches no row throws. Text for 8-bit columns is checked against a
 * Windows-1252 collation before it is sent. After an insert that leaves a single key to the
 * server, the new identity is read back.
 */
#include "db/URowWriter.h"

#include "base/UTextRule.h"
#include "db/UDAConnection.h"
#include "db/UDAError.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UDBHelper.h"
#include "db/UDBObjectFactory.h"
#include "db/ULobStream.h"
#include "db/UTableInfo.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// A null value binds NULL whatever the column type. The LOB check comes before the value's own
// kind, so a LOB column's value is always sent as bytes.
void BindValue(TDAParam& param, const QVariant& value, TFieldType type = TFieldType::ftUnknown) {
  if (value.isNull()) {
    param.SetNull();
    return;
  }
  // A large value as one bound buffer would go to the driver in one piece;
  // as data at execution it goes in chunks, and 8-bit text unconverted.
  if (IsLobType(type)) {
    using enum TFieldType;
    // The wide memo kind stays wide; memo, formatted memo and Oracle CLOB become ftMemo; every
    // other LOB type goes as ftBlob.
    const TFieldType kind = type == ftWideMemo                                           ? ftWideMemo
                            : (type == ftMemo || type == ftFmtMemo || type == ftOraClob) ? ftMemo
                                                                                         : ftBlob;
    param.SetLob(std::make_unique<TByteArrayLobSource>(value.toByteArray()), kind);
    return;
  }
  // Bool is sent as the integers 0 and 1. All integer kinds, unsigned 64-bit included, pass
  // through toLongLong.
  switch (value.typeId()) {
    case QMetaType::Bool: param.SetAsInteger(value.toBool() ? 1 : 0); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: param.SetAsInteger(value.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float: param.SetAsFloat(value.toDouble()); break;
    case QMetaType::QDateTime: param.SetAsDateTime(value.toDateTime()); break;
    // Dates and times go as ISO text, and times keep their milliseconds.
    case QMetaType::QDate: param.SetAsString(value.toDate().toString(Qt::ISODate)); break;
    case QMetaType::QTime: param.SetAsString(value.toTime().toString(Qt::ISODateWithMs)); break;
    case QMetaType::QByteArray: param.SetAsBytes(value.toByteArray()); break;
    default: param.SetAsString(value.toString()); break;
  }
}

}  // namespace

// UTF-8 is tested first, so a Latin1_General_..._UTF8 collation gives 65001 and not 1252. An
// unknown or empty collation gives 0.
int CodePageOfCollation(const QString& collation) {
  if (collation.contains(QLatin1String("_UTF8"), Qt::CaseInsensitive)) return 65001;
  if (collation.startsWith(QLatin1String("SQL_Latin1_General_CP1_"), Qt::CaseInsensitive) ||
      collation.startsWith(QLatin1String("Latin1_General_"), Qt::CaseInsensitive))
    return 1252;
  return 0;
}

// Only ftString and ftFixedChar columns among those being written are checked, and all-ASCII
// values are skipped. Every unfit column goes into one error, so nothing is written when any of
// them fails.
void TRowWriter::CheckCodePages(const QVariantList& values, const QList<int>& columns) {
  QStringList problems;
  for (int column : columns) {
    const TFieldType type = FFieldTypes.value(column, TFieldType::ftUnknown);
    if (type != TFieldType::ftString && type != TFieldType::ftFixedChar) continue;
    const QVariant& value = values.value(column);
    if (value.isNull()) continue;
    const QString text = value.toString();
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) continue;
    // The flag is set before the read, so a catalog that cannot be read is not queried again. The
    // empty map then gives code page 0, which lets every column pass.
    if (!FCollationsRead) {
      FCollationsRead = true;
      try {
        TDAQuery query(FConnection);
        query.SetSQL(QStringLiteral("SELECT name, collation_name FROM sys.columns WHERE object_id = OBJECT_ID(:t)"));
        query.ParamByName(QStringLiteral("t")).SetAsString(TableName());
        query.Open();
        for (; !query.Eof(); query.Next()) FCollations.insert(query.AsString(0).toLower(), query.AsString(1));
        query.Close();
      } catch (const std::exception&) {
        // A catalog this login may not read: the server's own rule applies.
        FCollations.clear();
      }
    }
    // Names are looked up lowercased because the map keys were stored lowercased.
    const QString name = FTarget.ColumnMap.value(column);
    if (CodePageOfCollation(FCollations.value(name.toLower())) != 1252) continue;
    const QString unfit = UnfitCharacters(text, TTextForm::Cp1252);
    if (unfit.isEmpty()) continue;
    QStringList named;
    // Characters are split by code point, so a surrogate pair is listed as one character.
    for (const char32_t c : unfit.toUcs4()) named << QString::fromUcs4(&c, 1);
    problems << QStringLiteral("%1 cannot hold %2").arg(name, named.join(QLatin1Char(' ')));
  }
  if (!problems.isEmpty())
    throw EDatabaseError(QStringLiteral("The row was not written: %1 (the column's code page is Windows-1252; "
                                        "use an nvarchar column for such text).")
                             .arg(problems.join(QStringLiteral("; "))));
}

TRowWriter::TRowWriter(TDAConnection* connection, TUpdateTarget target, QList<TFieldType> fieldTypes)
    : FConnection(connection), FTarget(std::move(target)), FFieldTypes(std::move(fieldTypes)),
      FHelper(TDBObjectFactory::CreateDBHelper(connection->ProviderName())) {}

TRowWriter::~TRowWriter() = default;

// The schema and the table are quoted separately and then joined with a dot.
QString TRowWriter::TableName() const {
  const QString table = FHelper->QuoteName(FTarget.Table);
  return FTarget.Schema.isEmpty() ? table : FHelper->QuoteName(FTarget.Schema) + QLatin1Char('.') + table;
}

// A NULL in a unique index's column matches only with IS NULL.
QString TRowWriter::KeyCondition(const QVariantList& original) const {
  // A key parameter is numbered by its key position even where IS NULL is used instead. For keys a
  // and b with a NULL, the condition is "a IS NULL AND b = :k1", and BindKey binds only k1.
  QStringList parts;
  for (qsizetype k = 0; k < FTarget.KeyColumns.size(); ++k) {
    const QString name = FHelper->QuoteName(FTarget.KeyColumns[k]);
    if (original.value(FTarget.KeyResultColumns[k]).isNull())
      parts << name + QStringLiteral(" IS NULL");
    else
      parts << name + QStringLiteral(" = :k%1").arg(k);
  }
  return parts.join(QStringLiteral(" AND "));
}

// The :v numbers are positions in changed, not column numbers. For changed {3, 1}, :v0 is column
// 3; Update binds in the same order.
QString TRowWriter::UpdateSql(const QVariantList& original, const QList<int>& changed) const {
  QStringList sets;
  for (qsizetype i = 0; i < changed.size(); ++i)
    sets << FHelper->QuoteName(FTarget.ColumnMap[changed[i]]) + QStringLiteral(" = :v%1").arg(i);
  return QStringLiteral("UPDATE ") + TableName() + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
         QStringLiteral(" WHERE ") + KeyCondition(original);
}

QString TRowWriter::InsertSql(const QList<int>& assigned) const {
  // With no assigned column, every column takes its default.
  if (assigned.isEmpty()) return QStringLiteral("INSERT INTO ") + TableName() + QStringLiteral(" DEFAULT VALUES");
  QStringList names;
  QStringList values;
  for (qsizetype i = 0; i < assigned.size(); ++i) {
    names << FHelper->QuoteName(FTarget.ColumnMap[assigned[i]]);
    values << QStringLiteral(":v%1").arg(i);
  }
  return QStringLiteral("INSERT INTO ") + TableName() + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
         QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString TRowWriter::DeleteSql(const QVariantList& original) const {
  return QStringLiteral("DELETE FROM ") + TableName() + QStringLiteral(" WHERE ") + KeyCondition(original);
}

// The window's reading session may still stand on a row of the table
// (a result read in blocks); a write that waited for it would freeze the
// window, so it gives up after a while with the server's message.
void TRowWriter::EnsureOpen() {
  // The lock timeout, 10000 ms, is set only when the session is opened, so it holds for each later
  // write on this session.
  if (FConnection->Connected()) return;
  FConnection->Open();
  TDAQuery query(FConnection);
  query.SetSQL(QStringLiteral("SET LOCK_TIMEOUT 10000"));
  query.Execute();
}

namespace {

// Null keys are skipped because KeyCondition matched them with IS NULL and has no parameter for
// them.
void BindKey(TDAQuery& query, const TUpdateTarget& target, const QVariantList& original) {
  for (qsizetype k = 0; k < target.KeyColumns.size(); ++k) {
    const QVariant& v = original.value(target.KeyResultColumns[k]);
    if (!v.isNull()) BindValue(query.ParamByName(QStringLiteral("k%1").arg(k)), v);
  }
}

// Only a count of zero fails. A count above one is accepted too.
void ExpectOneRow(qint64 affected, const QString& table) {
  // -1: the server did not count; trust it.
  if (affected == 0)
    throw EDatabaseError(
        QStringLiteral("The row was not found in %1: another session may have changed or deleted it.").arg(table));
}

}  // namespace

void TRowWriter::Update(const QVariantList& original, const QVariantList& values, const QList<int>& changed) {
  // With no change, nothing is sent and the session is not even opened.
  if (changed.isEmpty()) return;
  EnsureOpen();
  // The check runs after EnsureOpen because reading the collations needs the open session.
  CheckCodePages(values, changed);
  TDAQuery query(FConnection);
  query.SetSQL(UpdateSql(original, changed));
  for (qsizetype i = 0; i < changed.size(); ++i)
    BindValue(query.ParamByName(QStringLiteral("v%1").arg(i)), values.value(changed[i]),
              FFieldTypes.value(changed[i], TFieldType::ftUnknown));
  BindKey(query, FTarget, original);
  ExpectOneRow(query.Execute(), FTarget.DisplayName());
}

QVariant TRowWriter::Insert(const QVariantList& values, const QList<int>& assigned) {
  EnsureOpen();
  CheckCodePages(values, assigned);
  TDAQuery query(FConnection);
  query.SetSQL(InsertSql(assigned));
  for (qsizetype i = 0; i < assigned.size(); ++i)
    BindValue(query.ParamByName(QStringLiteral("v%1").arg(i)), values.value(assigned[i]),
              FFieldTypes.value(assigned[i], TFieldType::ftUnknown));
  query.Execute();
  // The identity is read only when the key has exactly one column and that column was not
  // assigned. A composite key or a given key returns an invalid value.
  bool keyGiven = true;
  for (int c : FTarget.KeyResultColumns) keyGiven = keyGiven && assigned.contains(c);
  if (keyGiven || FTarget.KeyColumns.size() != 1) return {};
  // The session's last identity: the new row's key when the key is an
  // identity column the user left to the server.
  query.SetSQL(QStringLiteral("SELECT @@IDENTITY"));
  query.Open();
  const QVariant identity = query.Eof() ? QVariant() : query.Value(0);
  query.Close();
  if (identity.isNull()) return {};
  // For example "12.0" is cut at the dot and becomes 12. Text that is not a number gives 0.
  QString digits = identity.toString();  // numeric(38,0): "12" or "12.0"
  const qsizetype dot = digits.indexOf(QLatin1Char('.'));
  if (dot >= 0) digits.truncate(dot);
  return digits.toLongLong();
}

void TRowWriter::Delete(const QVariantList& original) {
  EnsureOpen();
  TDAQuery query(FConnection);
  query.SetSQL(DeleteSql(original));
  BindKey(query, FTarget, original);
  ExpectOneRow(query.Execute(), FTarget.DisplayName());
}

// A column outside the table fails before any session is opened.
QByteArray TRowWriter::ReadValue(const QVariantList& original, int column) {
  const QString name = FTarget.ColumnMap.value(column);
  if (name.isEmpty())
    throw EDatabaseError(QStringLiteral("The column %1 is not a column of %2").arg(column).arg(FTarget.DisplayName()));
  EnsureOpen();
  TDAQuery query(FConnection);
  query.SetSQL(QStringLiteral("SELECT ") + FHelper->QuoteName(name) + QStringLiteral(" FROM ") + TableName() +
               QStringLiteral(" WHERE ") + KeyCondition(original));
  BindKey(query, FTarget, original);
  query.Open();
  if (query.Eof()) {
    query.Close();
    throw EDatabaseError(QStringLiteral("The row was not found in %1: another session may have changed or deleted it.")
                             .arg(FTarget.DisplayName()));
  }
  QByteArray value;
  if (!query.IsNull(0)) {
    TByteArrayLobSink sink;
    // The buffer is reserved only when the driver reports a positive length.
    if (const qint64 length = query.LobLength(0); length > 0) sink.Reserve(length);
    query.ReadLob(0, sink);
    value = sink.TakeData();
    // A non-NULL empty value becomes "" rather than a null array, so callers can tell it from a
    // NULL cell.
    if (value.isNull()) value = QByteArray("");
  }
  query.Close();
  return value;
}
