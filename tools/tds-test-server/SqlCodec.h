#pragma once
// Conversions between the wire encodings of values and what the engine keeps
// in SQLite, and the facts about SQL Server types that the catalog reports.

#include "Engine.h"

#include <optional>
#include <string>

namespace tds {

// Code page 1252 <-> UTF-8. Every one of the 256 bytes maps to one code point
// (the five bytes the code page leaves undefined map to U+0081 etc.), so a
// value survives the round trip byte for byte.
std::string Cp1252ToUtf8(const std::string& bytes);
std::string Utf8ToCp1252(const std::string& text);

// UTF-16LE <-> UTF-8. Unpaired surrogates are kept as three-byte sequences
// (as WTF-8 does), so any UTF-16 value, valid or not, round-trips exactly.
std::string Utf16ToUtf8(const std::string& bytes);
std::string Utf8ToUtf16(const std::string& text);

// Count of code points of a UTF-8 text (surrogate triplets count as one).
size_t Utf8Length(const std::string& text);

std::string ToLower(std::string s);
std::string ToUpper(std::string s);
bool IEquals(const std::string& a, const std::string& b);

// Type names and properties.
std::string TypeName(SqlType t);  // "nvarchar", "datetime2", ...
std::optional<SqlType> TypeFromName(const std::string& lowerName);
bool IsLob(const ColumnType& t);  // text, ntext, image, xml and (max)
bool IsCharType(SqlType t);       // char, varchar, text
bool IsNCharType(SqlType t);      // nchar, nvarchar, ntext, xml
bool IsBinaryType(SqlType t);     // binary, varbinary, image, timestamp
bool IsStringish(SqlType t);      // any of the three above
// "nvarchar(50)", "decimal(18,2)", "varbinary(max)", "int": the declaration
// the engine keeps as the SQLite column type (max written as -1 there).
std::string TypeDeclaration(const ColumnType& t, bool forSqlite);
// Parses a declaration kept by TypeDeclaration (either form).
std::optional<ColumnType> ParseTypeDeclaration(const std::string& decl);

// Catalog facts (sys.columns / INFORMATION_SCHEMA.COLUMNS forms).
int SystemTypeId(SqlType t);
int MaxLengthBytes(const ColumnType& t);  // sys.columns.max_length
int SysPrecision(const ColumnType& t);    // sys.columns.precision
int SysScale(const ColumnType& t);        // sys.columns.scale
std::optional<int> CharMaxLength(const ColumnType& t);
std::optional<int> CharOctetLength(const ColumnType& t);
std::optional<int> NumericPrecision(const ColumnType& t);
std::optional<int> NumericPrecisionRadix(const ColumnType& t);
std::optional<int> NumericScale(const ColumnType& t);
std::optional<int> DateTimePrecision(const ColumnType& t);

// Date and time text as the engine stores it: "YYYY-MM-DD hh:mm:ss.fffffff".
std::string FormatDateTime(const DateTimeParts& p, const ColumnType& t);
bool ParseDateTime(const std::string& text, DateTimeParts& out);
// GUID text "6F9619FF-8B86-D011-B42D-00C04FD430C8" <-> 16 wire bytes.
std::string GuidToText(const std::string& wire);
bool GuidFromText(const std::string& text, std::string& wire);
// Decimal text with exactly `scale` digits after the point.
std::string FormatDecimalText(const std::string& text, int scale);
std::string FormatMoney(int64_t scaled);

}  // namespace tds
