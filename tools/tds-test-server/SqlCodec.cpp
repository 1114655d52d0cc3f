/*
 * Converts values between the byte and text forms used for SQL Server style columns: code page
 * 1252, UTF-8 and little-endian UTF-16 text; type names, declarations and catalog metadata derived
 * from a ColumnType; day-count plus tick date-times; GUIDs; and decimal and money text. The
 * functions are free and keep no state apart from constant lookup tables, so they can be called in
 * any order. UTF-8 is the common text form: each other encoding converts to and from it through
 * AppendUtf8 and NextUtf8. kTypes links each SqlType to its name and numeric type id, and the
 * name, id and declaration functions all read from it.
 */
#include "SqlCodec.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tds {

namespace {

// Code points of bytes 0x80-0x9F in code page 1252; the undefined ones keep
// their own value so that they survive a round trip.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes cp as 1 to 4 UTF-8 bytes, with the count chosen by its range. For example, 0x20AC (the
// euro sign) gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point; malformed bytes come back as themselves (Latin-1).
uint32_t NextUtf8(const std::string& s, size_t& i) {
  unsigned char c = s[i];
  // cont checks the index bound before it reads. A sequence cut short at the end of the string
  // therefore falls through to the single-byte case instead of reading past the end.
  auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
    uint32_t cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return cp;
  }
  if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
    uint32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return cp;
  }
  if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    uint32_t cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    i += 4;
    return cp;
  }
  // A lead byte without enough continuation bytes, or a stray continuation byte, is returned as
  // its own value and consumes one byte. For example, a lone 0xE9 yields U+00E9.
  ++i;
  return c;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes below 0x80 and from 0xA0 upward map to the same code point, so only 0x80-0x9F need the
  // table.
  for (unsigned char c : bytes) {
    if (c >= 0x80 && c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = NextUtf8(text, i);
    // Code points that are also single bytes in code page 1252 pass through unchanged.
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      out += char(cp);
      continue;
    }
    // Any other code point is looked up in the high table; for example, U+2013 becomes 0x96. Code
    // points with no byte, such as most CJK text, become '?'.
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == cp) {
        mapped = char(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string Utf16ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Input is read as little-endian 16-bit units. An odd trailing byte is ignored because n rounds
  // down.
  size_t n = bytes.size() / 2;
  auto unit = [&](size_t k) {
    return uint32_t(static_cast<unsigned char>(bytes[2 * k])) |
           (uint32_t(static_cast<unsigned char>(bytes[2 * k + 1])) << 8);
  };
  for (size_t k = 0; k < n; ++k) {
    uint32_t u = unit(k);
    // A high surrogate followed by a low one combines into a single code point. For example, D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit is written on its own.
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < n) {
      uint32_t v = unit(k + 1);
      if (v >= 0xDC00 && v < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::string Utf8ToUtf16(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  size_t i = 0;
  // put emits the low byte first, giving the same little-endian order that Utf16ToUtf8 reads.
  auto put = [&](uint32_t u) {
    out += char(u & 0xFF);
    out += char((u >> 8) & 0xFF);
  };
  while (i < text.size()) {
    uint32_t cp = NextUtf8(text, i);
    // Code points above 0xFFFF are split into a surrogate pair. For example, 0x1F600 - 0x10000 =
    // 0xF600, which gives 0xD800 + 0x3D and 0xDC00 + 0x200.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// Counts code points, not bytes. NextUtf8 consumes at least one byte per call, so each malformed
// byte counts as one character and the loop always ends.
size_t Utf8Length(const std::string& text) {
  size_t i = 0, n = 0;
  while (i < text.size()) {
    NextUtf8(text, i);
    ++n;
  }
  return n;
}

std::string ToLower(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
  // which the C library does not accept. The result for those bytes depends on the current C
  // locale.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ToUpper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Compares byte by byte, ignoring case. Strings of different length are unequal without further
// checks.
bool IEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

namespace {
// One row per SqlType, holding the lowercase name used in declarations and the numeric id that
// SystemTypeId returns.
struct TypeRow {
  SqlType type;
  const char* name;
  int systemTypeId;
};
// Lookups scan this array in order and stop at the first match, so each SqlType and each name
// should appear once for TypeName and TypeFromName to agree.
const TypeRow kTypes[] = {
    {SqlType::Bit, "bit", 104},
    {SqlType::TinyInt, "tinyint", 48},
    {SqlType::SmallInt, "smallint", 52},
    {SqlType::Int, "int", 56},
    {SqlType::BigInt, "bigint", 127},
    {SqlType::Real, "real", 59},
    {SqlType::Float, "float", 62},
    {SqlType::Decimal, "decimal", 106},
    {SqlType::Numeric, "numeric", 108},
    {SqlType::Money, "money", 60},
    {SqlType::SmallMoney, "smallmoney", 122},
    {SqlType::DateTime, "datetime", 61},
    {SqlType::SmallDateTime, "smalldatetime", 58},
    {SqlType::DateTime2, "datetime2", 42},
    {SqlType::Date, "date", 40},
    {SqlType::Time, "time", 41},
    {SqlType::DateTimeOffset, "datetimeoffset", 43},
    {SqlType::Char, "char", 175},
    {SqlType::VarChar, "varchar", 167},
    {SqlType::NChar, "nchar", 239},
    {SqlType::NVarChar, "nvarchar", 231},
    {SqlType::Binary, "binary", 173},
    {SqlType::VarBinary, "varbinary", 165},
    {SqlType::Text, "text", 35},
    {SqlType::NText, "ntext", 99},
    {SqlType::Image, "image", 34},
    {SqlType::Xml, "xml", 241},
    {SqlType::UniqueIdentifier, "uniqueidentifier", 36},
    {SqlType::Timestamp, "timestamp", 189},
};
}  // namespace

std::string TypeName(SqlType t) {
  for (const auto& r : kTypes)
    if (r.type == t) return r.name;
  // A type missing from kTypes falls back to int, which matches the 56 that SystemTypeId returns
  // in the same case.
  return "int";
}

// Expects a name that is already lowercase. The aliases after the table are accepted when parsing,
// but TypeName never produces them.
std::optional<SqlType> TypeFromName(const std::string& lowerName) {
  for (const auto& r : kTypes)
    if (lowerName == r.name) return r.type;
  if (lowerName == "rowversion") return SqlType::Timestamp;
  if (lowerName == "integer") return SqlType::Int;
  if (lowerName == "sysname") return SqlType::NVarChar;
  return std::nullopt;
}

int SystemTypeId(SqlType t) {
  for (const auto& r : kTypes)
    if (r.type == t) return r.systemTypeId;
  return 56;
}

bool IsCharType(SqlType t) { return t == SqlType::Char || t == SqlType::VarChar || t == SqlType::Text; }
bool IsNCharType(SqlType t) {
  return t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText || t == SqlType::Xml;
}
bool IsBinaryType(SqlType t) {
  return t == SqlType::Binary || t == SqlType::VarBinary || t == SqlType::Image || t == SqlType::Timestamp;
}
bool IsStringish(SqlType t) { return IsCharType(t) || IsNCharType(t) || IsBinaryType(t); }

// Text, ntext, image and xml always count as large objects. The variable-length types count only
// when length is negative, which is how (max) is stored.
bool IsLob(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Text:
    case SqlType::NText:
    case SqlType::Image:
    case SqlType::Xml: return true;
    case SqlType::VarChar:
    case SqlType::NVarChar:
    case SqlType::VarBinary: return t.length < 0;
    default: return false;
  }
}

std::string TypeDeclaration(const ColumnType& t, bool forSqlite) {
  std::string n = TypeName(t.type);
  switch (t.type) {
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Binary:
    case SqlType::VarBinary:
      // A negative length is written as (max), or as (-1) when forSqlite is set.
      // ParseTypeDeclaration reads both back as -1: stoi parses -1, and num maps max to -1.
      if (t.length < 0) return n + (forSqlite ? "(-1)" : "(max)");
      return n + "(" + std::to_string(t.length) + ")";
    case SqlType::Decimal:
    // For example, a decimal with precision 10 and scale 2 gives decimal(10,2).
    case SqlType::Numeric: return n + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset: return n + "(" + std::to_string(t.scale) + ")";
    default: return n;
  }
}

// Parses a declaration such as NVARCHAR(50) or decimal(10, 2). The name is the leading run of
// letters, digits and underscores; the arguments are the comma-separated text inside the first
// parentheses, with whitespace removed.
std::optional<ColumnType> ParseTypeDeclaration(const std::string& declIn) {
  std::string decl = ToLower(declIn);
  std::string name;
  size_t i = 0;
  while (i < decl.size() && (std::isalnum(static_cast<unsigned char>(decl[i])) || decl[i] == '_')) name += decl[i++];
  auto t = TypeFromName(name);
  if (!t) return std::nullopt;
  ColumnType ct;
  ct.type = *t;
  std::vector<std::string> args;
  size_t open = decl.find('(', i);
  if (open != std::string::npos) {
    size_t close = decl.find(')', open);
    // Without a closing parenthesis, the rest of the string is taken as the argument list.
    std::string inner = decl.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    std::string cur;
    for (char c : inner) {
      if (c == ',') {
        args.push_back(cur);
        cur.clear();
      } else if (!std::isspace(static_cast<unsigned char>(c)))
        cur += c;
    }
    args.push_back(cur);
  }
  // num returns dflt for a missing, empty or non-numeric argument, and -1 for max. stoi throws on
  // text that does not start with a number, and the catch turns that into the default.
  auto num = [&](size_t k, int dflt) {
    if (k >= args.size() || args[k].empty()) return dflt;
    if (args[k] == "max") return -1;
    try {
      return std::stoi(args[k]);
    } catch (...) {
      return dflt;
    }
  };
  switch (ct.type) {
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Binary:
    case SqlType::VarBinary:
      // A missing length means 1, so varchar alone becomes varchar(1). sysname becomes
      // nvarchar(128) whatever its arguments.
      ct.length = num(0, 1);
      if (name == "sysname") ct.length = 128;
      break;
    case SqlType::Decimal:
    case SqlType::Numeric:
      // Precision defaults to 18 and scale to 0 when they are omitted.
      ct.precision = num(0, 18);
      ct.scale = num(1, 0);
      break;
    case SqlType::Time:
    case SqlType::DateTime2:
    // The fractional-second scale defaults to 7.
    case SqlType::DateTimeOffset: ct.scale = num(0, 7); break;
    case SqlType::Float:
      // float(n) with n up to 24 is stored as real, so float(10) becomes real. Plain float stays
      // float because args is empty.
      if (!args.empty() && num(0, 53) <= 24) ct.type = SqlType::Real;
      break;
    case SqlType::Timestamp: ct.length = 8; break;
    default: break;
  }
  return ct;
}

// Returns the storage size in bytes for fixed-size types, -1 for (max) and xml, and 16 for text,
// ntext and image.
int MaxLengthBytes(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Bit:
    case SqlType::TinyInt: return 1;
    case SqlType::SmallInt: return 2;
    case SqlType::Int:
    case SqlType::Real:
    case SqlType::SmallMoney:
    case SqlType::SmallDateTime: return 4;
    case SqlType::BigInt:
    case SqlType::Float:
    case SqlType::Money:
    case SqlType::DateTime: return 8;
    case SqlType::Decimal:
    // Decimal storage grows with precision. For example, precision 10 falls in the 10-19 band and
    // takes 9 bytes.
    case SqlType::Numeric: return t.precision <= 9 ? 5 : t.precision <= 19 ? 9 : t.precision <= 28 ? 13 : 17;
    case SqlType::Date: return 3;
    // Time types grow with scale. For example, time(3) takes 4 bytes and datetime2(7) takes 8.
    case SqlType::Time: return t.scale <= 2 ? 3 : t.scale <= 4 ? 4 : 5;
    case SqlType::DateTime2: return t.scale <= 2 ? 6 : t.scale <= 4 ? 7 : 8;
    case SqlType::DateTimeOffset: return t.scale <= 2 ? 8 : t.scale <= 4 ? 9 : 10;
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Binary:
    case SqlType::VarBinary: return t.length < 0 ? -1 : t.length;
    case SqlType::NChar:
    // nchar and nvarchar lengths are counted in two-byte characters, so nvarchar(50) is 100 bytes.
    case SqlType::NVarChar: return t.length < 0 ? -1 : 2 * t.length;
    case SqlType::Text:
    case SqlType::NText:
    case SqlType::Image: return 16;
    case SqlType::Xml: return -1;
    case SqlType::UniqueIdentifier: return 16;
    case SqlType::Timestamp: return 8;
  }
  // Reached only for a SqlType value that none of the cases names.
  return 0;
}

int SysPrecision(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Bit: return 1;
    case SqlType::TinyInt: return 3;
    case SqlType::SmallInt: return 5;
    case SqlType::Int: return 10;
    case SqlType::BigInt: return 19;
    case SqlType::Real: return 24;
    case SqlType::Float: return 53;
    case SqlType::Decimal:
    case SqlType::Numeric: return t.precision;
    case SqlType::Money: return 19;
    case SqlType::SmallMoney: return 10;
    case SqlType::DateTime: return 23;
    case SqlType::SmallDateTime: return 16;
    case SqlType::Date: return 10;
    // For time types, the precision is the character count of the text form. time(3) is 9 + 3 =
    // 12, as in 12:34:56.789. Scale 0 drops the dot as well, giving 8.
    case SqlType::Time: return t.scale == 0 ? 8 : 9 + t.scale;
    case SqlType::DateTime2: return t.scale == 0 ? 19 : 20 + t.scale;
    case SqlType::DateTimeOffset: return t.scale == 0 ? 26 : 27 + t.scale;
    default: return 0;
  }
}

int SysScale(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Decimal:
    case SqlType::Numeric: return t.scale;
    case SqlType::Money:
    case SqlType::SmallMoney: return 4;
    case SqlType::DateTime: return 3;
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset: return t.scale;
    default: return 0;
  }
}

// Returns the declared length, so (max) gives -1. Text, image and ntext report fixed large values
// instead of a declared length.
std::optional<int> CharMaxLength(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Binary:
    case SqlType::VarBinary: return t.length;
    case SqlType::Text:
    case SqlType::Image: return 2147483647;
    // ntext reports half the text value because each character takes two bytes.
    case SqlType::NText: return 1073741823;
    case SqlType::Xml: return -1;
    default: return std::nullopt;
  }
}

// Same as CharMaxLength, except that nchar and nvarchar report bytes: twice the declared length.
std::optional<int> CharOctetLength(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Binary:
    case SqlType::VarBinary: return t.length;
    case SqlType::NChar:
    case SqlType::NVarChar: return t.length < 0 ? -1 : 2 * t.length;
    case SqlType::Text:
    case SqlType::Image: return 2147483647;
    case SqlType::NText: return 2147483646;
    case SqlType::Xml: return -1;
    default: return std::nullopt;
  }
}

// Only numeric types get a precision here. Date and time types return null even though
// SysPrecision gives them a value.
std::optional<int> NumericPrecision(const ColumnType& t) {
  switch (t.type) {
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Real:
    case SqlType::Float:
    case SqlType::Decimal:
    case SqlType::Numeric:
    case SqlType::Money:
    case SqlType::SmallMoney: return SysPrecision(t);
    default: return std::nullopt;
  }
}

// Floating-point types count precision in binary digits; the other numeric types count it in
// decimal digits.
std::optional<int> NumericPrecisionRadix(const ColumnType& t) {
  switch (t.type) {
    case SqlType::Real:
    case SqlType::Float: return 2;
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Decimal:
    case SqlType::Numeric:
    case SqlType::Money:
    case SqlType::SmallMoney: return 10;
    default: return std::nullopt;
  }
}

std::optional<int> NumericScale(const ColumnType& t) {
  switch (t.type) {
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt: return 0;
    case SqlType::Decimal:
    case SqlType::Numeric: return t.scale;
    case SqlType::Money:
    case SqlType::SmallMoney: return 4;
    default: return std::nullopt;
  }
}

// Returns the number of fractional-second digits: 3 for datetime, and 0 for types that have no
// fraction.
std::optional<int> DateTimePrecision(const ColumnType& t) {
  switch (t.type) {
    case SqlType::DateTime: return 3;
    case SqlType::SmallDateTime:
    case SqlType::Date: return 0;
    case SqlType::Time:
    case SqlType::DateTime2:
    case SqlType::DateTimeOffset: return t.scale;
    default: return std::nullopt;
  }
}

namespace {
// Days since 0001-01-01 in the proleptic Gregorian calendar.
int32_t DaysFromCivil(int y, int m, int d) {
  // Counting years from March puts the leap day last, so January and February belong to the
  // previous year. For example, 0001-01-01 becomes year 0, day 306 of that shifted year, and the
  // function returns 0.
  y -= m <= 2;
  // era is the 400-year cycle. It is rounded toward negative infinity for negative years, so yoe
  // stays within 0-399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // doy is the day within the March-based year. The 153/5 formula gives month lengths of 31, 30,
  // 31, 30, 31, repeating from March.
  const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
  // doe adds 365 days per year plus the leap days: one every fourth year, minus one every
  // hundredth year. era accounts for the 400-year rule.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t unixDays = int64_t(era) * 146097 + int64_t(doe) - 719468;
  return int32_t(unixDays + 719162);  // 0001-01-01 is 719162 days before 1970-01-01
}
// Reverses DaysFromCivil: it shifts days back to the March-based count, splits off 400-year eras,
// and then recovers the year, the day of the year and the month.
void CivilFromDays(int32_t days, int& y, int& m, int& d) {
  int64_t z = int64_t(days) - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Removing the leap days before dividing by 365 keeps the last day of a leap year in the correct
  // year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so values 10 and 11 are January and February, and the next line
  // moves their year forward by one.
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}
}  // namespace

// Formats a day count and ticks (100-nanosecond units since midnight, 10000000 per second) as text
// with a space between the date and the time.
std::string FormatDateTime(const DateTimeParts& p, const ColumnType& t) {
  int y, m, d;
  CivilFromDays(p.days, y, m, d);
  int64_t ticks = p.ticks;
  int64_t secs = ticks / 10000000, frac = ticks % 10000000;
  char date[32], time[48];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
  int digits = 7;
  if (t.type == SqlType::DateTime)
    digits = 3;
  else if (t.type == SqlType::SmallDateTime)
    digits = 0;
  else if (t.type == SqlType::Time || t.type == SqlType::DateTime2 || t.type == SqlType::DateTimeOffset)
    digits = t.scale;
  char fracText[16];
  std::snprintf(fracText, sizeof fracText, "%07lld", static_cast<long long>(frac));
  // Fractions are cut to the type's digit count, not rounded. For example, ticks 452961234567 give
  // 12:34:56.1234567, or 12:34:56.123 for datetime.
  std::string f = digits > 0 ? "." + std::string(fracText, size_t(digits)) : "";
  std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                static_cast<long long>((secs / 60) % 60), static_cast<long long>(secs % 60));
  if (t.type == SqlType::Date) return date;
  if (t.type == SqlType::Time) return time + f;
  std::string out = std::string(date) + " " + time + f;
  if (t.type == SqlType::DateTimeOffset) {
    char off[16];
    int o = p.offsetMinutes;
    // Offsets print with a sign and zero padding; for example, -330 minutes gives -05:30.
    std::snprintf(off, sizeof off, " %c%02d:%02d", o < 0 ? '-' : '+', std::abs(o) / 60, std::abs(o) % 60);
    out += off;
  }
  return out;
}

// Accepts YYYY-MM-DD or YYYYMMDD, then an optional T or space, then hh:mm[:ss[.fraction]] and an
// optional ±hh[:mm] or Z offset. Either the date or the time may be missing, but not both.
bool ParseDateTime(const std::string& text, DateTimeParts& out) {
  // Resetting out first leaves the days, ticks and offset at zero for any parts the text lacks.
  out = {};
  const char* s = text.c_str();
  // digits reads exactly n decimal digits and advances s. On a short run it returns false, leaving
  // v partly built.
  auto digits = [&](int n, int& v) {
    v = 0;
    for (int k = 0; k < n; ++k) {
      if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
      v = v * 10 + (*s++ - '0');
    }
    return true;
  };
  while (*s == ' ') ++s;
  // A time given without a date is placed on 1900-01-01.
  int y = 1900, mo = 1, d = 1;
  bool hasDate = false;
  if (std::isdigit(static_cast<unsigned char>(s[0])) &&
      (s[4] == '-' || (std::strlen(s) >= 8 && std::isdigit(static_cast<unsigned char>(s[4])) && s[2] != ':'))) {
    if (!digits(4, y)) return false;
    if (*s == '-') ++s;
    if (!digits(2, mo)) return false;
    if (*s == '-') ++s;
    if (!digits(2, d)) return false;
    hasDate = true;
    if (*s == 'T' || *s == ' ') ++s;
  }
  // Only the ranges of the month and day are checked here.
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  out.days = DaysFromCivil(y, mo, d);
  while (*s == ' ') ++s;
  if (*s) {
    int h = 0, mi = 0, se = 0;
    // If no hh:mm follows a date, parsing still succeeds when the failed read stopped at the end
    // of the text.
    if (!digits(2, h) || *s++ != ':' || !digits(2, mi)) return hasDate && *s == 0;
    if (*s == ':') {
      ++s;
      if (!digits(2, se)) return false;
    }
    int64_t frac = 0;
    if (*s == '.') {
      ++s;
      int n = 0;
      while (std::isdigit(static_cast<unsigned char>(*s))) {
        if (n < 7) {
          frac = frac * 10 + (*s - '0');
          ++n;
        }
        ++s;
      }
      // The fraction is scaled to seven digits, and any extra digits are dropped. For example, .5
      // becomes 5000000 ticks.
      for (; n < 7; ++n) frac *= 10;
    }
    out.ticks = (int64_t(h) * 3600 + mi * 60 + se) * 10000000LL + frac;
    while (*s == ' ') ++s;
    if (*s == '+' || *s == '-') {
      int sign = *s == '-' ? -1 : 1;
      ++s;
      int oh = 0, om = 0;
      if (!digits(2, oh)) return false;
      if (*s == ':') ++s;
      // Offset minutes are optional: digits leaves om at 0 when it fails, so +05 gives 300.
      digits(2, om);
      out.offsetMinutes = int16_t(sign * (oh * 60 + om));
    } else if (*s == 'Z') {
      ++s;
    }
  } else if (!hasDate) {
    return false;
  }
  return true;
}

// The wire form stores the first three groups little-endian. order swaps bytes 0-3, 4-5 and 6-7,
// so wire bytes 33 22 11 00 55 44 77 66 begin the text 00112233-4455-6677. Input of any size other
// than 16 returns an empty string.
std::string GuidToText(const std::string& w) {
  if (w.size() != 16) return {};
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string out;
  char hex[3];
  for (int k = 0; k < 16; ++k) {
    // Dashes before output bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(w[size_t(order[k])]));
    out += hex;
  }
  return out;
}

bool GuidFromText(const std::string& textIn, std::string& wire) {
  std::string text;
  for (char c : textIn)
    if (c != '-' && c != '{' && c != '}' && c != ' ') text += c;
  if (text.size() != 32) return false;
  unsigned char b[16];
  for (int k = 0; k < 16; ++k) {
    unsigned v;
    if (std::sscanf(text.c_str() + 2 * k, "%2x", &v) != 1) return false;
    b[k] = static_cast<unsigned char>(v);
  }
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  wire.assign(16, '\0');
  // order only swaps pairs of positions, so applying it the same way as GuidToText reverses that
  // mapping.
  for (int k = 0; k < 16; ++k) wire[size_t(order[k])] = char(b[k]);
  return true;
}

// Rewrites decimal text with exactly scale fraction digits, trims leading zeros, and drops the
// sign of a value that rounds to zero.
std::string FormatDecimalText(const std::string& textIn, int scale) {
  std::string text = textIn;
  // Exponent forms come from doubles: print them in plain notation first.
  if (text.find_first_of("eE") != std::string::npos) {
    char buf[64];
    // On this path, printf does the rounding on the double.
    std::snprintf(buf, sizeof buf, "%.*f", scale, std::strtod(text.c_str(), nullptr));
    return buf;
  }
  bool neg = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.erase(0, 1);
  std::string intPart = text, frac;
  size_t dot = text.find('.');
  if (dot != std::string::npos) {
    intPart = text.substr(0, dot);
    frac = text.substr(dot + 1);
  }
  // Text such as .5 gets an integer part of 0.
  if (intPart.empty()) intPart = "0";
  if (int(frac.size()) > scale) {
    // Round half away from zero, as SQL Server does on conversion.
    bool up = frac[size_t(scale)] >= '5';
    frac.resize(size_t(scale));
    // Rounding works on the integer and fraction digits joined together. For example, 2.345 at
    // scale 2 keeps 234, rounds it up to 235, and splits it as 2.35.
    std::string digits = intPart + frac;
    // The carry moves left from the last kept digit through any 9s. For example, 9.995 at scale 2
    // keeps 999, which becomes 000 and then 1000 after the new leading 1, split as 10.00.
    if (up) {
      int k = int(digits.size()) - 1;
      while (k >= 0) {
        if (digits[size_t(k)] == '9') {
          digits[size_t(k)] = '0';
          --k;
        } else {
          ++digits[size_t(k)];
          break;
        }
      }
      if (k < 0) digits.insert(digits.begin(), '1');
    }
    // The last scale digits become the fraction again. With scale 0 the whole string becomes the
    // integer part, so 0.5 gives 1.
    intPart = digits.substr(0, digits.size() - size_t(scale));
    frac = digits.substr(digits.size() - size_t(scale));
  }
  while (int(frac.size()) < scale) frac += '0';
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  // zero decides the sign, so -0.001 at scale 2 prints as 0.00, not -0.00.
  bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
  return std::string(neg && !zero ? "-" : "") + intPart + (scale > 0 ? "." + frac : "");
}

// Prints a value held in ten-thousandths with four fraction digits; for example, -12345 gives
// -1.2345.
std::string FormatMoney(int64_t scaled) {
  bool neg = scaled < 0;
  // Negating scaled + 1 and then adding 1 back as an unsigned value gives the magnitude even for
  // the most negative int64_t, whose direct negation would overflow.
  uint64_t v = neg ? uint64_t(-(scaled + 1)) + 1 : uint64_t(scaled);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", static_cast<unsigned long long>(v / 10000),
                static_cast<unsigned long long>(v % 10000));
  return buf;
}

}  // namespace tds
