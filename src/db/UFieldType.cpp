/*
 * Maps SQL Server column type names to the data layer's field kinds and classifies those kinds. It
 * says whether a kind is a large object, how its bytes arrive, how a LOB cell is drawn and what
 * name logs show. The type table is built on first use and keyed by bare lower-case names.
 * FieldTypeOfSqlServerType strips a length suffix and picks the bounded or (max) kind from it.
 * ByteFormOfSqlServerType goes through the same lookup, so the text form and the LOB rules of a
 * server type stay in step.
 */
#include "db/UFieldType.h"

#include <QHash>

namespace {

// Two kinds per server type; types with no (max) form repeat one kind in both fields, so a large
// length never changes them.
struct TTypeRule {
  TFieldType Bounded;  // declared with a length up to 8000
  TFieldType Max;      // declared (max)
};

const QHash<QString, TTypeRule>& Rules() {
  using enum TFieldType;
  // A function-local static, initialised once on the first call (thread-safe by the language
  // rules); keys are the bare lower-case names that FieldTypeOfSqlServerType reduces its input to.
  static const QHash<QString, TTypeRule> rules = {
      {"varchar", {ftString, ftMemo}},
      {"char", {ftFixedChar, ftFixedChar}},
      {"nvarchar", {ftWideString, ftWideMemo}},
      {"nchar", {ftWideString, ftWideString}},
      {"varbinary", {ftVarBytes, ftBlob}},
      {"binary", {ftBytes, ftBytes}},
      {"timestamp", {ftVarBytes, ftVarBytes}},
      {"rowversion", {ftVarBytes, ftVarBytes}},
      {"image", {ftBlob, ftBlob}},
      {"text", {ftMemo, ftMemo}},
      {"ntext", {ftWideMemo, ftWideMemo}},
      {"xml", {ftWideMemo, ftWideMemo}},
      {"money", {ftCurrency, ftCurrency}},
      {"smallmoney", {ftCurrency, ftCurrency}},
      {"bit", {ftBoolean, ftBoolean}},
      {"tinyint", {ftByte, ftByte}},
      {"smallint", {ftSmallint, ftSmallint}},
      {"int", {ftInteger, ftInteger}},
      {"bigint", {ftLargeint, ftLargeint}},
      {"real", {ftSingle, ftSingle}},
      {"float", {ftFloat, ftFloat}},
      {"decimal", {ftFMTBcd, ftFMTBcd}},
      {"numeric", {ftFMTBcd, ftFMTBcd}},
      {"date", {ftDate, ftDate}},
      {"time", {ftTime, ftTime}},
      {"datetime", {ftDateTime, ftDateTime}},
      {"smalldatetime", {ftDateTime, ftDateTime}},
      {"datetime2", {ftDateTime, ftDateTime}},
      {"datetimeoffset", {ftTimeStampOffset, ftTimeStampOffset}},
      {"uniqueidentifier", {ftGuid, ftGuid}},
      {"sql_variant", {ftVariant, ftVariant}},
      // CLR types travel as binary; the spatial ones are unbounded.
      {"hierarchyid", {ftVarBytes, ftVarBytes}},
      {"geometry", {ftBlob, ftBlob}},
      {"geography", {ftBlob, ftBlob}},
  };
  return rules;
}

}  // namespace

TFieldType FieldTypeOfSqlServerType(const QString& typeName, qint64 length) {
  QString name = typeName.trimmed().toLower();
  // A length above 8000 also counts as (max): varchar with length 9000 gives ftMemo, with length
  // 50 gives ftString.
  bool isMax = length == MaxLength || length > 8000;
  const qsizetype paren = name.indexOf('(');
  if (paren >= 0) {
    // Worked: " NVARCHAR(MAX)" becomes "nvarchar(max)", the argument "max" sets isMax and the name
    // "nvarchar" gives ftWideMemo. A missing closing parenthesis is tolerated, since chopped then
    // takes 0 characters. A numeric argument such as "(50)" leaves the choice to the length.
    const QString arg = name.mid(paren + 1).chopped(name.endsWith(')') ? 1 : 0).trimmed();
    if (arg == QLatin1String("max")) isMax = true;
    name = name.left(paren).trimmed();
  }
  const auto it = Rules().constFind(name);
  if (it == Rules().constEnd()) return TFieldType::ftUnknown;
  return isMax ? it->Max : it->Bounded;
}

// Only ftMemo gives Memo; any other kind, LOB or not, gives Lob, so callers decide first whether
// the cell is a LOB.
TLobCell LobCellOf(TFieldType type) { return type == TFieldType::ftMemo ? TLobCell::Memo : TLobCell::Lob; }

bool IsLobType(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo: return true;
    default: return false;
  }
}

QString FieldTypeName(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftUnknown: return QStringLiteral("ftUnknown");
    case ftString: return QStringLiteral("ftString");
    case ftFixedChar: return QStringLiteral("ftFixedChar");
    case ftWideString: return QStringLiteral("ftWideString");
    case ftBytes: return QStringLiteral("ftBytes");
    case ftVarBytes: return QStringLiteral("ftVarBytes");
    case ftBlob: return QStringLiteral("ftBlob");
    case ftMemo: return QStringLiteral("ftMemo");
    case ftGraphic: return QStringLiteral("ftGraphic");
    case ftFmtMemo: return QStringLiteral("ftFmtMemo");
    case ftOraBlob: return QStringLiteral("ftOraBlob");
    case ftOraClob: return QStringLiteral("ftOraClob");
    case ftWideMemo: return QStringLiteral("ftWideMemo");
    case ftBoolean: return QStringLiteral("ftBoolean");
    case ftByte: return QStringLiteral("ftByte");
    case ftSmallint: return QStringLiteral("ftSmallint");
    case ftInteger: return QStringLiteral("ftInteger");
    case ftLargeint: return QStringLiteral("ftLargeint");
    case ftSingle: return QStringLiteral("ftSingle");
    case ftFloat: return QStringLiteral("ftFloat");
    case ftFMTBcd: return QStringLiteral("ftFMTBcd");
    case ftCurrency: return QStringLiteral("ftCurrency");
    case ftDate: return QStringLiteral("ftDate");
    case ftTime: return QStringLiteral("ftTime");
    case ftDateTime: return QStringLiteral("ftDateTime");
    case ftTimeStampOffset: return QStringLiteral("ftTimeStampOffset");
    case ftGuid: return QStringLiteral("ftGuid");
    case ftVariant: return QStringLiteral("ftVariant");
  }
  // Reached only for a value outside the enumerators, since every enumerator returns inside the
  // switch.
  return QStringLiteral("ftUnknown");
}

TByteForm ByteFormOf(TFieldType type) {
  using enum TFieldType;
  switch (type) {
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftGraphic:
    case ftOraBlob: return TByteForm::Binary;
    case ftMemo:
    case ftString:
    case ftFixedChar:
    case ftFmtMemo:
    case ftOraClob: return TByteForm::CodePage;
    case ftWideMemo:
    case ftWideString: return TByteForm::Utf16;
    default: return TByteForm::Other;
  }
}

TByteForm ByteFormOfSqlServerType(const QString& typeName) {
  // MaxLength picks the Max kind, but each table row's two kinds share a byte form, so the result
  // equals that of the bounded declaration.
  return ByteFormOf(FieldTypeOfSqlServerType(typeName, MaxLength));
}

QString ByteFormName(TByteForm form) {
  switch (form) {
    case TByteForm::Binary: return QStringLiteral("binary");
    case TByteForm::CodePage: return QStringLiteral("code page text");
    case TByteForm::Utf16: return QStringLiteral("UTF-16 text");
    case TByteForm::Other: break;
  }
  // TByteForm::Other breaks out of the switch to this name.
  return QStringLiteral("no LOB");
}

QString BareTypeName(const QString& typeText) {
  const qsizetype paren = typeText.indexOf(QLatin1Char('('));
  // Cuts at the first parenthesis, then trims and lower-cases, and keeps names the type table does
  // not know: "Int (4)" gives "int".
  return (paren < 0 ? typeText : typeText.left(paren)).trimmed().toLower();
}
