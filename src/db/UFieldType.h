#pragma once

#include <QString>

// The data layer's type of a result column. One mapping from SQL Server
// column types to these kinds serves the query window, the viewer choice and
// the LOB dialogs, so every consumer agrees on which columns are LOBs.
enum class TFieldType {
  ftUnknown,
  // Text and binary of bounded size.
  ftString,      // varchar(n)
  ftFixedChar,   // char(n)
  ftWideString,  // nchar(n), nvarchar(n)
  ftBytes,       // binary(n)
  ftVarBytes,    // varbinary(n), timestamp/rowversion
  // Large objects.
  ftBlob,  // varbinary(max), image
  ftMemo,  // varchar(max), text: 8-bit text in the column's code page
  ftGraphic,
  ftFmtMemo,
  ftOraBlob,
  ftOraClob,
  ftWideMemo,  // nvarchar(max), ntext, xml: UTF-16LE text
  // Natural scalar kinds.
  ftBoolean,          // bit
  ftByte,             // tinyint
  ftSmallint,         // smallint
  ftInteger,          // int
  ftLargeint,         // bigint
  ftSingle,           // real
  ftFloat,            // float
  ftFMTBcd,           // decimal, numeric
  ftCurrency,         // money, smallmoney
  ftDate,             // date
  ftTime,             // time
  ftDateTime,         // datetime, smalldatetime, datetime2
  ftTimeStampOffset,  // datetimeoffset
  ftGuid,             // uniqueidentifier
  ftVariant,          // sql_variant
};

// Sentinel for a (max) column length.
inline constexpr qint64 MaxLength = -1;

// Maps a SQL Server type name ("varchar", "nvarchar", "image", ...; letter
// case ignored, an optional "(n)" / "(max)" suffix is honoured) and its
// declared length (MaxLength or any value above 8000 for "(max)") to the
// field type. Unknown names give ftUnknown.
TFieldType FieldTypeOfSqlServerType(const QString& typeName, qint64 length = 0);

// True for the seven large-object kinds.
bool IsLobType(TFieldType type);

// The bare, lower-case type name of a catalog type text: "nvarchar(MAX)"
// gives "nvarchar".
QString BareTypeName(const QString& typeText);

// How a value of the kind reaches us as bytes: as stored (binary), as
// UTF-16LE (Unicode text and xml), or in a code page (other text). Two reads
// of one value give the same bytes only when their columns share a form.
enum class TByteForm { Other, Binary, CodePage, Utf16 };
TByteForm ByteFormOf(TFieldType type);
// The form of a column declared with this server type name.
TByteForm ByteFormOfSqlServerType(const QString& typeName);
// "binary", "code page text", "UTF-16 text" for messages.
QString ByteFormName(TByteForm form);

// What a large-object cell of a result shows in place of its value (the
// value is never read into a grid). The numbers are the grid's image indexes.
enum class TLobCell { Empty = 0, Lob = 1, Memo = 5 };
// A value that is not empty: Memo for an 8-bit text LOB, Lob for any other
// type (the SQL Server rule).
TLobCell LobCellOf(TFieldType type);

// The kind's name as the query window and logs show it ("ftWideMemo").
QString FieldTypeName(TFieldType type);
