// SQL Server's built-in functions on SQLite, and the case-insensitive
// collation that ignores trailing blanks (SQL_Latin1_General_CP1_CI_AS
// compares 'a' and 'A ' as equal).

#include "EngineSession.h"
#include "SqlCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace tds::detail {

namespace {

// Recovers the session pointer that RegisterFunctions passes as user data. Only the per-session
// functions may call it, because the shared set is registered with no user data.
SessionImpl* S(sqlite3_context* ctx) { return static_cast<SessionImpl*>(sqlite3_user_data(ctx)); }

// Raises an SQLite error whose message carries the SQL Server error number in front. For example,
// number 245 with message "x" gives "#245#x".
void Fail(sqlite3_context* ctx, int number, const std::string& msg) {
  std::string m = "#" + std::to_string(number) + "#" + msg;
  sqlite3_result_error(ctx, m.c_str(), int(m.size()));
}

// Reads a value as UTF-8 text, taking its length from sqlite3_value_bytes so embedded zero bytes
// are kept. A NULL value reads as an empty string.
std::string Arg(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_value_bytes(v))) : std::string();
}

// Copies a value's bytes as a blob. A NULL or zero-length value gives an empty string.
std::string ArgBlob(sqlite3_value* v) {
  const void* p = sqlite3_value_blob(v);
  return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_value_bytes(v))) : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the text, which is needed because callers pass temporaries
// that die when the call returns.
void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// Reads one unit at p and advances p past it. It returns a code point that is lowercase for ASCII
// and for the Latin-1 capitals U+00C0 to U+00DE except U+00D7. Other bytes yield 0x100 plus the
// byte, so longer UTF-8 sequences are compared one byte at a time.
uint32_t FoldChar(const unsigned char*& p, const unsigned char* end) {
  // Case folding for ASCII and Latin-1 letters (two-byte UTF-8 sequences).
  unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return uint32_t(std::tolower(c));
  }
  // A two-byte lead needs its continuation byte inside the range. Otherwise the lead falls through
  // and is treated as a lone byte.
  if ((c & 0xE0) == 0xC0 && p + 1 < end) {
    uint32_t cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
    p += 2;
    // Adding 0x20 maps a Latin-1 capital to its small letter, for example U+00C9 to U+00E9. U+00D7
    // is skipped because U+00F7 is not its lowercase form.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
    return cp;
  }
  ++p;
  return 0x100 + c;
}

// Collation callback for TDS_CI. It trims trailing spaces from both sides, then compares folded
// units one by one. For example, 'a' and 'A ' both become the single unit 'a' and compare equal
// (0).
int CollateCi(void*, int n1, const void* a, int n2, const void* b) {
  const unsigned char* p = static_cast<const unsigned char*>(a);
  const unsigned char* q = static_cast<const unsigned char*>(b);
  const unsigned char* pe = p + n1;
  const unsigned char* qe = q + n2;
  while (pe > p && pe[-1] == ' ') --pe;
  while (qe > q && qe[-1] == ' ') --qe;
  while (p < pe && q < qe) {
    uint32_t x = FoldChar(p, pe), y = FoldChar(q, qe);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one side is a prefix of the other after trimming, the longer side sorts after the shorter
  // one.
  if (p < pe) return 1;
  if (q < qe) return -1;
  return 0;
}

// Backs tds_typeinfo(declaration, what), used by the catalog views. The declaration is parsed back
// into a ColumnType, and 'what' selects one catalog fact. An unparsable declaration or an unknown
// key gives NULL.
void TypeInfo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto ct = ParseTypeDeclaration(Arg(argv[0]));
  std::string what = Arg(argv[1]);
  if (!ct) return sqlite3_result_null(ctx);
  // The INFORMATION_SCHEMA-style facts are optional, so an empty answer must become SQL NULL
  // rather than 0.
  auto put = [&](std::optional<int> v) {
    if (v)
      sqlite3_result_int(ctx, *v);
    else
      sqlite3_result_null(ctx);
  };
  if (what == "name") return ResultText(ctx, TypeName(ct->type));
  if (what == "system_type_id") return sqlite3_result_int(ctx, SystemTypeId(ct->type));
  if (what == "max_length") return sqlite3_result_int(ctx, MaxLengthBytes(*ct));
  if (what == "precision") return sqlite3_result_int(ctx, SysPrecision(*ct));
  if (what == "scale") return sqlite3_result_int(ctx, SysScale(*ct));
  if (what == "char_max") return put(CharMaxLength(*ct));
  if (what == "octet") return put(CharOctetLength(*ct));
  if (what == "num_precision") return put(NumericPrecision(*ct));
  if (what == "radix") return put(NumericPrecisionRadix(*ct));
  if (what == "num_scale") return put(NumericScale(*ct));
  if (what == "dt_precision") return put(DateTimePrecision(*ct));
  if (what == "ansi_padded") return sqlite3_result_int(ctx, IsStringish(ct->type) ? 1 : 0);
  // Only character types that are not xml report the server collation. Binary, numeric and date
  // types, and xml, get NULL.
  if (what == "collation") {
    if (IsCharType(ct->type) || (IsNCharType(ct->type) && ct->type != SqlType::Xml))
      return ResultText(ctx, "SQL_Latin1_General_CP1_CI_AS");
    return sqlite3_result_null(ctx);
  }
  if (what == "charset") {
    if (IsCharType(ct->type)) return ResultText(ctx, "iso_1");
    if (IsNCharType(ct->type) && ct->type != SqlType::Xml) return ResultText(ctx, "UNICODE");
    return sqlite3_result_null(ctx);
  }
  sqlite3_result_null(ctx);
}

// Strips spaces, tabs, CR and LF from both ends. A string made only of those characters becomes
// empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Month abbreviations indexed by month minus one, used only by Styled's default style.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats a date/time text with one of CONVERT's styles.
std::string Styled(const DateTimeParts& p, int style) {
  // The full seven-digit datetime2 form gives fixed offsets for every field. The milliseconds
  // slice takes the first three fraction digits, so it truncates rather than rounds.
  ColumnType full{SqlType::DateTime2, 0, 0, 7};
  std::string s = FormatDateTime(p, full);  // YYYY-MM-DD hh:mm:ss.fffffff
  std::string y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2), time = s.substr(11, 8), ms = s.substr(20, 3);
  switch (style) {
    case 20:
    case 120: return y + "-" + m + "-" + d + " " + time;
    case 21:
    case 121: return y + "-" + m + "-" + d + " " + time + "." + ms;
    case 23: return y + "-" + m + "-" + d;
    case 112: return y + m + d;
    case 12: return y.substr(2) + m + d;
    case 108:
    case 8: return time;
    case 126:
    case 127: return y + "-" + m + "-" + d + "T" + time + "." + ms;
    case 101: return m + "/" + d + "/" + y;
    case 1: return m + "/" + d + "/" + y.substr(2);
    case 103: return d + "/" + m + "/" + y;
    case 3: return d + "/" + m + "/" + y.substr(2);
    case 104: return d + "." + m + "." + y;
    case 4: return d + "." + m + "." + y.substr(2);
    case 102: return y + "." + m + "." + d;
    case 111: return y + "/" + m + "/" + d;
    // Any style not listed gets the "Mon dd yyyy hh:miAM" form. %2d pads day and hour with a
    // space, and hour 0 prints as 12 AM, hour 14 as 2 PM.
    default: {
      int hour = std::atoi(time.substr(0, 2).c_str());
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s %2d %s %2d:%s%s", kMonths[std::atoi(m.c_str()) - 1], std::atoi(d.c_str()),
                    y.c_str(), hour % 12 == 0 ? 12 : hour % 12, time.substr(3, 2).c_str(), hour < 12 ? "AM" : "PM");
      return buf;
    }
  }
}

// CAST/CONVERT. `tryMode` gives NULL where CAST would fail.
void CastImpl(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool tryMode) {
  // Backs tds_cast and tds_try_cast with arguments (value, declaration[, style]). The result is
  // what the engine stores for the target type: integers, doubles, date text, GUID text, blobs or
  // UTF-8 text.
  sqlite3_value* x = argv[0];
  auto ct = ParseTypeDeclaration(Arg(argv[1]));
  // The style is -1 when absent or NULL. Only string targets read it, to format a date/time
  // source.
  int style = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL ? sqlite3_value_int(argv[2]) : -1;
  // A declaration that cannot be parsed leaves the value unchanged rather than raising an error.
  if (!ct) return sqlite3_result_value(ctx, x);
  int kind = sqlite3_value_type(x);
  if (kind == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Every conversion error goes through this lambda. TRY_CAST then yields NULL, while CAST raises
  // the numbered error.
  auto fail = [&](int number, const std::string& msg) {
    if (tryMode)
      sqlite3_result_null(ctx);
    else
      Fail(ctx, number, msg);
  };
  std::string typeName = TypeName(ct->type);
  switch (ct->type) {
    case SqlType::Bit:
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt: {
      int64_t v;
      if (kind == SQLITE_INTEGER) {
        v = sqlite3_value_int64(x);
      } else if (kind == SQLITE_FLOAT) {
        // A float source is truncated toward zero, so -2.7 becomes -2 before the range check.
        v = int64_t(std::trunc(sqlite3_value_double(x)));
      } else {
        std::string s = Trim(Arg(x));
        // Only bit accepts the words true and false, case-insensitively. Every other text must be
        // an optional sign and base-10 digits with nothing left over after trimming.
        if (ct->type == SqlType::Bit && (IEquals(s, "true") || IEquals(s, "false"))) {
          return sqlite3_result_int(ctx, IEquals(s, "true") ? 1 : 0);
        }
        char* end = nullptr;
        v = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end)
          return fail(245,
                      "Conversion failed when converting the varchar value '" + s + "' to data type " + typeName + ".");
      }
      // bit has no range check: any nonzero value becomes 1, so 5 and -1 both give 1.
      if (ct->type == SqlType::Bit) v = v != 0;
      // The bounds mirror each SQL Server type. tinyint is unsigned (0 to 255), so -1 AS tinyint
      // raises error 220.
      int64_t lo = ct->type == SqlType::TinyInt    ? 0
                   : ct->type == SqlType::SmallInt ? -32768
                   : ct->type == SqlType::Int      ? INT32_MIN
                                                   : INT64_MIN;
      int64_t hi = ct->type == SqlType::TinyInt    ? 255
                   : ct->type == SqlType::SmallInt ? 32767
                   : ct->type == SqlType::Int      ? INT32_MAX
                                                   : INT64_MAX;
      if (ct->type != SqlType::Bit && (v < lo || v > hi))
        return fail(220,
                    "Arithmetic overflow error for data type " + typeName + ", value = " + std::to_string(v) + ".");
      return sqlite3_result_int64(ctx, v);
    }
    case SqlType::Real:
    case SqlType::Float:
    case SqlType::Decimal:
    case SqlType::Numeric:
    case SqlType::Money:
    case SqlType::SmallMoney: {
      double v;
      if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) {
        v = sqlite3_value_double(x);
      } else {
        std::string s = Trim(Arg(x));
        char* end = nullptr;
        v = std::strtod(s.c_str(), &end);
        if (s.empty() || *end) return fail(8114, "Error converting data type varchar to " + typeName + ".");
      }
      // The money types always round to four decimal places. Other types use the scale from the
      // declaration.
      int scale = ct->type == SqlType::Money || ct->type == SqlType::SmallMoney ? 4 : ct->scale;
      if (ct->type == SqlType::Decimal || ct->type == SqlType::Numeric || scale == 4) {
        // Rounding uses std::round, which rounds halves away from zero. For example, 2.5 at scale
        // 0 becomes 3 and -2.5 becomes -3.
        double f = std::pow(10.0, scale);
        v = std::round(v * f) / f;
        // A scale-0 decimal is stored as an integer when it fits, so decimal(10,0) values compare
        // and print as integers. The 9e18 limit keeps the int64 conversion in range.
        if (scale == 0 && std::fabs(v) < 9e18) return sqlite3_result_int64(ctx, int64_t(v));
      }
      // The round trip through float keeps only single precision, as real would.
      if (ct->type == SqlType::Real) v = double(float(v));
      return sqlite3_result_double(ctx, v);
    }
    case SqlType::DateTime:
    case SqlType::SmallDateTime:
    case SqlType::DateTime2:
    case SqlType::Date:
    case SqlType::Time:
    case SqlType::DateTimeOffset: {
      DateTimeParts p;
      if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) {
        // A number is read as days counted from the day the comment below names, with the fraction
        // as time of day. The fraction is rounded to milliseconds and turned into 100 ns ticks.
        // For example, 1.5 gives days 693596 and ticks 432000000000, which is noon.
        double days = sqlite3_value_double(x);
        p.days = int32_t(693595 + std::floor(days));  // 1900-01-01
        p.ticks = int64_t(std::llround((days - std::floor(days)) * 86400.0 * 1000.0)) * 10000;
      } else if (!ParseDateTime(Trim(Arg(x)), p)) {
        return fail(241, "Conversion failed when converting date and/or time from character string.");
      }
      // datetime keeps only milliseconds, so ticks are rounded to the nearest 10000. For example,
      // 12345678 becomes 12350000.
      if (ct->type == SqlType::DateTime) p.ticks = (p.ticks + 5000) / 10000 * 10000;
      return ResultText(ctx, FormatDateTime(p, *ct));
    }
    case SqlType::UniqueIdentifier: {
      std::string wire;
      // A 16-byte blob is taken as GUID wire bytes. Any other value must be GUID text. Both paths
      // return canonical text through GuidToText.
      if (kind == SQLITE_BLOB && sqlite3_value_bytes(x) == 16) return ResultText(ctx, GuidToText(ArgBlob(x)));
      if (!GuidFromText(Trim(Arg(x)), wire))
        return fail(8169, "Conversion failed when converting from a character string to uniqueidentifier.");
      return ResultText(ctx, GuidToText(wire));
    }
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::Image:
    case SqlType::Timestamp: {
      std::string bytes;
      if (kind == SQLITE_BLOB) {
        bytes = ArgBlob(x);
      } else if (kind == SQLITE_INTEGER) {
        int64_t v = sqlite3_value_int64(x);
        int n = (v >= INT32_MIN && v <= INT32_MAX) ? 4 : 8;
        for (int k = n - 1; k >= 0; --k) bytes += char((v >> (8 * k)) & 0xFF);
      } else {
        // Text is turned back into its Windows-1252 bytes, so a varchar value keeps its
        // single-byte form.
        bytes = Utf8ToCp1252(Arg(x));
      }
      // A length of zero or less (max is kept as -1) means no limit. Only a positive length
      // truncates, and only fixed binary pads with zero bytes up to that length.
      if (ct->length > 0 && bytes.size() > size_t(ct->length)) bytes.resize(size_t(ct->length));
      if (ct->type == SqlType::Binary && ct->length > 0 && bytes.size() < size_t(ct->length))
        bytes.append(size_t(ct->length) - bytes.size(), '\0');
      return sqlite3_result_blob64(ctx, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    default: {
      std::string s;
      if (kind == SQLITE_BLOB) {
        std::string raw = ArgBlob(x);
        // Blob bytes are decoded by the target's kind: national types read them as UTF-16LE, all
        // others as Windows-1252.
        s = IsNCharType(ct->type) ? Utf16ToUtf8(raw) : Cp1252ToUtf8(raw);
      } else if (kind == SQLITE_FLOAT) {
        char buf[64];
        // Up to 15 significant digits, so 0.1 prints as "0.1" and not as its full binary
        // expansion.
        std::snprintf(buf, sizeof buf, "%.15g", sqlite3_value_double(x));
        s = buf;
      } else {
        s = Arg(x);
        DateTimeParts p;
        // A style is applied only to text that ParseDateTime accepts. Other text, and any integer,
        // passes through as its own text.
        if (style >= 0 && kind == SQLITE_TEXT && ParseDateTime(s, p)) s = Styled(p, style);
      }
      // The length is in characters, not bytes. For example, 'héllo' AS varchar(2) keeps "hé",
      // which is 3 bytes.
      if (ct->length > 0 && Utf8Length(s) > size_t(ct->length)) {
        // Cut at a character boundary.
        size_t chars = 0, k = 0;
        while (k < s.size() && chars < size_t(ct->length)) {
          unsigned char c = s[k];
          k += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
          ++chars;
        }
        s.resize(std::min(k, s.size()));
      }
      return ResultText(ctx, s);
    }
  }
}

void Cast(sqlite3_context* ctx, int argc, sqlite3_value** argv) { CastImpl(ctx, argc, argv, false); }
void TryCast(sqlite3_context* ctx, int argc, sqlite3_value** argv) { CastImpl(ctx, argc, argv, true); }

// col.WRITE(piece, offset, length) as UPDATE ... SET col = tds_write(col,
// piece, offset, length, encoding): offset NULL appends; otherwise length
// bytes (NULL: to the end) from offset are replaced by the piece. Text of
// a piece is taken in the column's encoding ("n" UTF-16, "c" Windows-1252).
void Write(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A NULL column value raises error 5302 rather than being treated as empty.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
    return Fail(ctx, 5302, "Mutator 'WRITE()' on 'column' cannot be called on a null value.");
  const std::string enc = Arg(argv[4]);
  // Turns an argument into bytes in the column's encoding. Blobs pass through as they are, NULL
  // becomes empty, and text is re-encoded only when enc is "n" or "c".
  auto bytesOf = [&](sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_BLOB) return ArgBlob(v);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::string();
    return enc == "n" ? Utf8ToUtf16(Arg(v)) : enc == "c" ? Utf8ToCp1252(Arg(v)) : Arg(v);
  };
  std::string value = bytesOf(argv[0]);
  const std::string piece = bytesOf(argv[1]);
  if (sqlite3_value_type(argv[2]) == SQLITE_NULL) {
    value += piece;
  } else {
    const int64_t offset = sqlite3_value_int64(argv[2]);
    // An offset equal to the current size is allowed and appends. Any offset beyond the size, or
    // negative, raises 7135.
    if (offset < 0 || uint64_t(offset) > value.size())
      return Fail(ctx, 7135, "The offset used in a call to the WRITE method is not valid.");
    const size_t rest = value.size() - size_t(offset);
    // The replaced length is clamped to the range from 0 to the bytes left. For example, "abcdef"
    // with offset 2, length 3 and piece "XY" becomes "abXYf".
    const size_t length = sqlite3_value_type(argv[3]) == SQLITE_NULL
                              ? rest
                              : size_t(std::min<int64_t>(std::max<int64_t>(sqlite3_value_int64(argv[3]), 0), rest));
    value.replace(size_t(offset), length, piece);
  }
  // The result is always a blob, so the caller gets bytes in the column's encoding whatever kinds
  // the inputs had.
  sqlite3_result_blob64(ctx, value.data(), value.size(), SQLITE_TRANSIENT);
}

// CAST(CAST(x AS nvarchar(...)) AS varbinary(...)): text becomes its UTF-16
// bytes (SQL Server's own form of national text), cut to the type's length.
void NCast(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // Anything that is not text, including NULL and blobs, takes the ordinary CAST path with its
  // errors.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return CastImpl(ctx, argc, argv, false);
  auto ct = ParseTypeDeclaration(Arg(argv[1]));
  std::string bytes = Utf8ToUtf16(Arg(argv[0]));
  // The cut counts bytes, not characters. For example, varbinary(3) keeps one whole UTF-16 unit
  // and half of the next.
  if (ct && ct->length > 0 && bytes.size() > size_t(ct->length)) bytes.resize(size_t(ct->length));
  sqlite3_result_blob64(ctx, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

// Returns the byte offset just past the first `chars` code points, judged by lead bytes. It is
// clamped to the string size, so asking for more characters than exist gives s.size().
size_t Utf8Offset(const std::string& s, size_t chars) {
  size_t k = 0, n = 0;
  while (k < s.size() && n < chars) {
    unsigned char c = s[k];
    k += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    ++n;
  }
  return std::min(k, s.size());
}

// Blobs count bytes. Text counts code points after dropping trailing spaces, so 'ab  ' gives 2 and
// a string of only spaces gives 0.
void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
  std::string s = Arg(argv[0]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  sqlite3_result_int64(ctx, int64_t(Utf8Length(s)));
}

void DataLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int kind = sqlite3_value_type(argv[0]);
  if (kind == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (kind == SQLITE_BLOB) return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
  // Numbers report a fixed 4 for integers and 8 for floats, whatever their magnitude.
  if (kind == SQLITE_INTEGER) return sqlite3_result_int(ctx, 4);
  if (kind == SQLITE_FLOAT) return sqlite3_result_int(ctx, 8);
  // Text counts code points, which is the byte length of a single-byte varchar value.
  sqlite3_result_int64(ctx, int64_t(Utf8Length(Arg(argv[0]))));
}

// DATALENGTH of a Unicode column's value: UTF-16 bytes; and as an engine
// that keeps text in UTF-8 counts it. A stored value is UTF-16LE bytes, a
// text SQLite keeps is UTF-8.
void DataLengthWide(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int kind = sqlite3_value_type(argv[0]);
  if (kind != SQLITE_TEXT) return DataLength(ctx, 1, argv);
  int64_t n = 0;
  // Each lead byte adds 2, and a four-byte sequence adds 4 because it needs a surrogate pair.
  // Continuation bytes add nothing. For example, 'a', 'é' and one emoji give 2 + 2 + 4 = 8.
  for (unsigned char c : Arg(argv[0]))
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 4 : 2;
  sqlite3_result_int64(ctx, n);
}
void DataLengthUtf8(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int kind = sqlite3_value_type(argv[0]);
  if (kind == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A blob is taken as UTF-16LE and measured after conversion to UTF-8. Text reports its own byte
  // length.
  if (kind == SQLITE_BLOB) return sqlite3_result_int64(ctx, int64_t(Utf16ToUtf8(ArgBlob(argv[0])).size()));
  if (kind == SQLITE_TEXT) return sqlite3_result_int64(ctx, int64_t(Arg(argv[0]).size()));
  DataLength(ctx, 1, argv);
}

// SUBSTRING(x, start, length) over units of `unit` bytes of a stored value
// (2 for a Unicode column's UTF-16), or over the characters of a text: the
// units from start to start + length - 1 that exist, as T-SQL counts.
void SubstringUnits(sqlite3_context* ctx, sqlite3_value** argv, int unit) {
  // T-SQL gives NULL if any of the three arguments is NULL, checked before the negative-length
  // error.
  for (int k = 0; k < 3; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const int64_t start = sqlite3_value_int64(argv[1]);
  const int64_t length = sqlite3_value_int64(argv[2]);
  if (length < 0) return Fail(ctx, 537, "Invalid length parameter passed to the LEFT or SUBSTRING function.");
  // Positions before 1 are counted but never emitted. For example, start 0 with length 3 covers
  // positions 0, 1 and 2 and so returns only the first two units.
  const int64_t first = std::max<int64_t>(start, 1);
  const int64_t end = start + length;  // one past the last unit wanted (1-based)
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
    const std::string text = Arg(argv[0]);
    size_t i = 0;
    std::string out;
    int64_t n = 0;
    while (i < text.size()) {
      size_t len = 1;
      unsigned char c = static_cast<unsigned char>(text[i]);
      // The character width comes from the lead byte alone. Each position n covers one code point,
      // whether or not it is kept.
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      ++n;
      if (n >= first && n < end) out.append(text, i, len);
      i += len;
    }
    return sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  const char* data = static_cast<const char*>(sqlite3_value_blob(argv[0]));
  // A trailing odd byte is not a whole unit and is ignored. Both ends are clamped to one past the
  // last unit, so a start beyond the data yields an empty blob.
  const int64_t units = sqlite3_value_bytes(argv[0]) / unit;
  const int64_t from = std::min(first, units + 1);
  const int64_t to = std::max(from, std::min(end, units + 1));
  // For example, a 10-byte blob with unit 2 has 5 units. Start 4 with length 5 gives from 4 and to
  // 6, so 4 bytes from byte 6.
  const int64_t bytes = (to - from) * unit;
  // An empty result still returns a blob, not NULL, because the "" pointer has length 0.
  sqlite3_result_blob64(ctx, bytes > 0 ? data + (from - 1) * unit : "", sqlite3_uint64(bytes), SQLITE_TRANSIENT);
}
void SubstringPlain(sqlite3_context* ctx, int, sqlite3_value** argv) { SubstringUnits(ctx, argv, 1); }
void SubstringWide(sqlite3_context* ctx, int, sqlite3_value** argv) { SubstringUnits(ctx, argv, 2); }

void LeftRight(sqlite3_context* ctx, sqlite3_value** argv, bool left) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  int64_t n = sqlite3_value_int64(argv[1]);
  // A negative count raises error 536, while a count larger than the value simply returns the
  // whole value.
  if (n < 0)
    return Fail(ctx, 536,
                std::string("Invalid length parameter passed to the ") + (left ? "left" : "right") + " function.");
  // Blobs are cut by bytes. Text below is cut by code points through Utf8Offset.
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
    std::string b = ArgBlob(argv[0]);
    size_t k = std::min<size_t>(size_t(n), b.size());
    std::string r = left ? b.substr(0, k) : b.substr(b.size() - k);
    return sqlite3_result_blob64(ctx, r.data(), r.size(), SQLITE_TRANSIENT);
  }
  std::string s = Arg(argv[0]);
  size_t len = Utf8Length(s);
  if (left) return ResultText(ctx, s.substr(0, Utf8Offset(s, size_t(n))));
  // RIGHT skips len minus n characters. When n is at least the length, nothing is skipped and the
  // whole text returns.
  size_t skip = len > size_t(n) ? len - size_t(n) : 0;
  ResultText(ctx, s.substr(Utf8Offset(s, skip)));
}

void Left(sqlite3_context* ctx, int, sqlite3_value** argv) { LeftRight(ctx, argv, true); }
void Right(sqlite3_context* ctx, int, sqlite3_value** argv) { LeftRight(ctx, argv, false); }

void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  // Both strings are lowered with ToLower before the search, so the match ignores case as far as
  // ToLower folds.
  std::string needle = ToLower(Arg(argv[0])), hay = ToLower(Arg(argv[1]));
  // A start below 1 is treated as 1. The search begins at the byte offset of that character.
  int64_t start = argc > 2 ? std::max<int64_t>(1, sqlite3_value_int64(argv[2])) : 1;
  size_t from = Utf8Offset(hay, size_t(start - 1));
  size_t pos = hay.find(needle, from);
  if (needle.empty() || pos == std::string::npos) return sqlite3_result_int(ctx, 0);
  // The answer is a 1-based character position in the whole string, not relative to the start. For
  // example, CHARINDEX('c', 'abcabc', 4) finds byte 5 and returns 6.
  sqlite3_result_int64(ctx, int64_t(Utf8Length(hay.substr(0, pos))) + 1);
}

// Formats the current time as "YYYY-MM-DD hh:mm:ss.fff", in UTC or local time. The milliseconds
// come from the epoch count, since strftime has no field for them.
std::string NowText(bool utc) {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  if (utc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  char buf[48];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[64];
  std::snprintf(out, sizeof out, "%s.%03d", buf, int(ms));
  return out;
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, NowText(false)); }
void GetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, NowText(true)); }

void DbName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  SessionImpl* s = S(ctx);
  // With no argument, or a NULL one, the session's current database name is returned. An unknown
  // id gives NULL.
  if (argc == 0 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return ResultText(ctx, s->currentDatabase());
  int id = sqlite3_value_int(argv[0]);
  for (const auto& d : s->engine().databases())
    if (d.id == id) return ResultText(ctx, d.name);
  sqlite3_result_null(ctx);
}

void DbId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  SessionImpl* s = S(ctx);
  // With no argument the current database is looked up. A name that findDatabase does not find
  // gives NULL.
  std::string name = argc == 0 ? s->currentDatabase() : Arg(argv[0]);
  auto d = s->engine().findDatabase(name);
  if (!d) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, d->id);
}

// Also registered with two arguments, but only the object name is read. Objects of type 'S' report
// NULL, as does any lookup that throws.
void ObjectId(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  try {
    auto t = S(ctx)->findObject(Arg(argv[0]));
    if (!t || t->type == 'S') return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, t->objectId);
  } catch (const std::exception&) {
    sqlite3_result_null(ctx);
  }
}

void ObjectName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  try {
    auto t = S(ctx)->findObjectById(sqlite3_value_int64(argv[0]));
    if (!t) return sqlite3_result_null(ctx);
    ResultText(ctx, t->name);
  } catch (const std::exception&) {
    sqlite3_result_null(ctx);
  }
}

void SchemaName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc == 0) return ResultText(ctx, "dbo");
  SessionImpl* s = S(ctx);
  try {
    // The current database's alias is used to reach its own __tds_schemas table. Any failure, or
    // no matching row, falls through to NULL.
    std::string alias = s->aliasOf(s->currentDatabase());
    Stmt st(s->db(), "SELECT name FROM " + Q(alias) + ".__tds_schemas WHERE schema_id = ?");
    st.bind(1, int64_t(sqlite3_value_int64(argv[0])));
    if (st.step()) return ResultText(ctx, st.text(0));
  } catch (const std::exception&) {}
  sqlite3_result_null(ctx);
}

void SchemaId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // With no argument this returns schema id 1, matching SchemaName's "dbo" for the same case.
  if (argc == 0) return sqlite3_result_int(ctx, 1);
  SessionImpl* s = S(ctx);
  try {
    std::string alias = s->aliasOf(s->currentDatabase());
    Stmt st(s->db(), "SELECT schema_id FROM " + Q(alias) + ".__tds_schemas WHERE name = ?");
    st.bind(1, Arg(argv[0]));
    if (st.step()) return sqlite3_result_int64(ctx, st.integer(0));
  } catch (const std::exception&) {}
  sqlite3_result_null(ctx);
}

// Takes an object id, a column name and a property name. An unknown object, column or property
// gives NULL. Properties the engine does not model report 0.
void ColumnProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  try {
    auto t = S(ctx)->findObjectById(sqlite3_value_int64(argv[0]));
    if (!t) return sqlite3_result_null(ctx);
    int c = t->find(Arg(argv[1]));
    if (c < 0) return sqlite3_result_null(ctx);
    const ColDef& col = t->cols[size_t(c)];
    std::string prop = ToLower(Arg(argv[2]));
    if (prop == "isidentity") return sqlite3_result_int(ctx, col.identity ? 1 : 0);
    if (prop == "allowsnull") return sqlite3_result_int(ctx, col.nullable ? 1 : 0);
    if (prop == "columnid") return sqlite3_result_int(ctx, col.columnId);
    if (prop == "precision") return sqlite3_result_int(ctx, SysPrecision(col.type));
    if (prop == "scale") return sqlite3_result_int(ctx, SysScale(col.type));
    if (prop == "iscomputed" || prop == "isrowguidcol" || prop == "isfulltextindexed")
      return sqlite3_result_int(ctx, 0);
  } catch (const std::exception&) {}
  sqlite3_result_null(ctx);
}

void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
  // One generator per thread, seeded once from std::random_device, so concurrent sessions do not
  // share its state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string w(16, '\0');
  uint64_t a = rng(), b = rng();
  std::memcpy(w.data(), &a, 8);
  std::memcpy(w.data() + 8, &b, 8);
  // Forces the version-4 nibble and the RFC 4122 variant bits onto the random bytes before they
  // are turned into text.
  w[7] = char((w[7] & 0x0F) | 0x40);
  w[8] = char((w[8] & 0x3F) | 0x80);
  ResultText(ctx, GuidToText(w));
}

void ScopeIdentity(sqlite3_context* ctx, int, sqlite3_value**) {
  SessionImpl* s = S(ctx);
  // lastIdentity is set only by NextIdentity. Before any identity insert in this session the
  // result is NULL.
  if (!s->lastIdentity) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, *s->lastIdentity);
}

// Returns the engine's current identity value for the table. When the engine holds none yet, it
// uses the column's largest stored value, and then the seed for an empty table.
void IdentCurrent(sqlite3_context* ctx, int, sqlite3_value** argv) {
  SessionImpl* s = S(ctx);
  try {
    auto t = s->findObject(Arg(argv[0]));
    if (!t || t->identityCol < 0) return sqlite3_result_null(ctx);
    auto v = s->engine().identityCurrent(s->identityKey(*t));
    if (!v) {
      const ColDef& ic = t->cols[size_t(t->identityCol)];
      Stmt st(s->db(), "SELECT max(" + Q(ic.name) + ") FROM " + t->qualified());
      if (st.step() && !st.isNull(0)) return sqlite3_result_int64(ctx, st.integer(0));
      return sqlite3_result_int64(ctx, ic.seed);
    }
    sqlite3_result_int64(ctx, *v);
  } catch (const std::exception&) {
    sqlite3_result_null(ctx);
  }
}

// Takes an identity key and a second value passed on to identityNext. It draws the next value and
// remembers it for SCOPE_IDENTITY on this session.
void NextIdentity(sqlite3_context* ctx, int, sqlite3_value** argv) {
  SessionImpl* s = S(ctx);
  int64_t v = s->engine().identityNext(Arg(argv[0]), sqlite3_value_int64(argv[1]));
  s->lastIdentity = v;
  sqlite3_result_int64(ctx, v);
}

// On failure this sets the SQL result itself: NULL for a NULL input, error 241 for unparsable
// text. Callers only need to return when it gives false.
bool DateArg(sqlite3_context* ctx, sqlite3_value* v, DateTimeParts& p) {
  if (sqlite3_value_type(v) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return false;
  }
  if (!ParseDateTime(Trim(Arg(v)), p)) {
    Fail(ctx, 241, "Conversion failed when converting date and/or time from character string.");
    return false;
  }
  return true;
}

// Gets year, month and day by formatting the parts as a date and reading the digits back.
void CivilParts(const DateTimeParts& p, int& y, int& m, int& d) {
  ColumnType t{SqlType::Date, 0, 0, 0};
  std::string s = FormatDateTime(p, t);
  y = std::atoi(s.substr(0, 4).c_str());
  m = std::atoi(s.substr(5, 2).c_str());
  d = std::atoi(s.substr(8, 2).c_str());
}

// Maps each T-SQL abbreviation to one canonical part name. An unknown name is returned lowered,
// and the callers then treat it as no known part.
std::string PartName(std::string part) {
  part = ToLower(part);
  if (part == "yy" || part == "yyyy" || part == "year") return "year";
  if (part == "qq" || part == "q" || part == "quarter") return "quarter";
  if (part == "mm" || part == "m" || part == "month") return "month";
  if (part == "dy" || part == "y" || part == "dayofyear") return "dayofyear";
  if (part == "dd" || part == "d" || part == "day") return "day";
  if (part == "wk" || part == "ww" || part == "week") return "week";
  if (part == "dw" || part == "w" || part == "weekday") return "weekday";
  if (part == "hh" || part == "hour") return "hour";
  if (part == "mi" || part == "n" || part == "minute") return "minute";
  if (part == "ss" || part == "s" || part == "second") return "second";
  if (part == "ms" || part == "millisecond") return "millisecond";
  return part;
}

int64_t DatePartValue(const std::string& part, const DateTimeParts& p) {
  int y, m, d;
  CivilParts(p, y, m, d);
  // Whole seconds since midnight, since ticks are 100 ns units.
  int64_t secs = p.ticks / 10000000;
  if (part == "year") return y;
  if (part == "quarter") return (m - 1) / 3 + 1;
  if (part == "month") return m;
  if (part == "day") return d;
  if (part == "dayofyear") {
    DateTimeParts jan;
    ParseDateTime(std::to_string(y) + "-01-01", jan);
    return p.days - jan.days + 1;
  }
  // With day 0 as a Monday, (days + 1) % 7 is 0 on Sunday. Adding 1 gives Sunday = 1 and Monday =
  // 2.
  if (part == "weekday") return (p.days + 1) % 7 + 1;  // 0001-01-01 was a Monday; Sunday = 1
  if (part == "week") {
    DateTimeParts jan;
    ParseDateTime(std::to_string(y) + "-01-01", jan);
    // janDow is 0 when January 1 is a Sunday. Weeks start on Sunday, so week 1 is cut short by
    // that offset. For example, if January 1 is a Saturday (janDow 6), January 2 gives (1 + 6) / 7
    // + 1 = 2.
    int janDow = int((jan.days + 1) % 7);
    return (p.days - jan.days + janDow) / 7 + 1;
  }
  if (part == "hour") return secs / 3600;
  if (part == "minute") return (secs / 60) % 60;
  if (part == "second") return secs % 60;
  if (part == "millisecond") return (p.ticks / 10000) % 1000;
  // Any part not listed yields 0.
  return 0;
}

void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTimeParts p;
  if (!DateArg(ctx, argv[1], p)) return;
  sqlite3_result_int64(ctx, DatePartValue(PartName(Arg(argv[0])), p));
}

void DateName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTimeParts p;
  if (!DateArg(ctx, argv[1], p)) return;
  std::string part = PartName(Arg(argv[0]));
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  int64_t v = DatePartValue(part, p);
  // Months and weekdays become English names. Every other part prints its number as text.
  if (part == "month") return ResultText(ctx, months[v - 1]);
  if (part == "weekday") return ResultText(ctx, days[v - 1]);
  ResultText(ctx, std::to_string(v));
}

void YearMonthDay(sqlite3_context* ctx, sqlite3_value** argv, const char* part) {
  DateTimeParts p;
  if (!DateArg(ctx, argv[0], p)) return;
  sqlite3_result_int64(ctx, DatePartValue(part, p));
}
void Year(sqlite3_context* ctx, int, sqlite3_value** argv) { YearMonthDay(ctx, argv, "year"); }
void Month(sqlite3_context* ctx, int, sqlite3_value** argv) { YearMonthDay(ctx, argv, "month"); }
void Day(sqlite3_context* ctx, int, sqlite3_value** argv) { YearMonthDay(ctx, argv, "day"); }

// Counts the part boundaries crossed from a to b, not elapsed whole units. For example, the last
// day of a year to the next day gives 1 year. Both dates must parse, or DateArg has already set
// the result.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTimeParts a, b;
  if (!DateArg(ctx, argv[1], a) || !DateArg(ctx, argv[2], b)) return;
  std::string part = PartName(Arg(argv[0]));
  int ya, ma, da, yb, mb, db;
  CivilParts(a, ya, ma, da);
  CivilParts(b, yb, mb, db);
  // Converts absolute ticks to whole units before subtracting, so hour counts hour marks crossed
  // rather than 60-minute spans.
  auto total = [](const DateTimeParts& p, int64_t unit) { return (int64_t(p.days) * 864000000000LL + p.ticks) / unit; };
  int64_t v = 0;
  if (part == "year")
    v = yb - ya;
  else if (part == "quarter")
    v = (yb * 4 + (mb - 1) / 3) - (ya * 4 + (ma - 1) / 3);
  else if (part == "month")
    v = (yb * 12 + mb) - (ya * 12 + ma);
  else if (part == "day" || part == "dayofyear" || part == "weekday")
    v = b.days - a.days;
  else if (part == "week")
    v = (b.days + 1) / 7 - (a.days + 1) / 7;
  else if (part == "hour")
    v = total(b, 36000000000LL) - total(a, 36000000000LL);
  else if (part == "minute")
    v = total(b, 600000000LL) - total(a, 600000000LL);
  else if (part == "second")
    v = total(b, 10000000LL) - total(a, 10000000LL);
  else if (part == "millisecond")
    v = total(b, 10000LL) - total(a, 10000LL);
  sqlite3_result_int64(ctx, v);
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  DateTimeParts p;
  // A NULL count gives NULL before the date is parsed, so no parse error is raised for it.
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (!DateArg(ctx, argv[2], p)) return;
  std::string part = PartName(Arg(argv[0]));
  int64_t n = sqlite3_value_int64(argv[1]);
  // The original text decides the output form: up to 10 characters with no ':' is taken as a date.
  std::string original = Trim(Arg(argv[2]));
  if (part == "year" || part == "quarter" || part == "month") {
    int y, m, d;
    CivilParts(p, y, m, d);
    int64_t months = part == "year" ? n * 12 : part == "quarter" ? n * 3 : n;
    // Months are added on a single month index, and the day is clamped to the new month's length.
    // For example, the 31st plus one month lands on the 28th, or the 29th in a leap year. The time
    // of day is kept.
    int64_t idx = int64_t(y) * 12 + (m - 1) + months;
    y = int(idx / 12);
    m = int(idx % 12) + 1;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int maxd = mdays[m - 1] + ((m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) ? 1 : 0);
    d = std::min(d, maxd);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    DateTimeParts q;
    ParseDateTime(buf, q);
    p.days = q.days;
  } else {
    // Any unrecognised part adds days, like "day".
    int64_t unit = part == "day" || part == "dayofyear" || part == "weekday" ? 864000000000LL
                   : part == "week"                                          ? 7 * 864000000000LL
                   : part == "hour"                                          ? 36000000000LL
                   : part == "minute"                                        ? 600000000LL
                   : part == "second"                                        ? 10000000LL
                   : part == "millisecond"                                   ? 10000LL
                                                                             : 864000000000LL;
    // Day and time parts add ticks to the absolute position and split the total back into days and
    // ticks.
    int64_t total = int64_t(p.days) * 864000000000LL + p.ticks + n * unit;
    p.days = int32_t(total / 864000000000LL);
    p.ticks = total % 864000000000LL;
  }
  ColumnType t{original.size() <= 10 && original.find(':') == std::string::npos ? SqlType::Date : SqlType::DateTime, 0,
               0, 3};
  // A date-only input stays a date only when a whole-day or larger part was added. Adding hours or
  // smaller gives datetime text with three fraction digits.
  if (t.type == SqlType::Date && part != "year" && part != "month" && part != "quarter" && part != "day" &&
      part != "week" && part != "dayofyear" && part != "weekday")
    t.type = SqlType::DateTime;
  ResultText(ctx, FormatDateTime(p, t));
}

void Space(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int64_t n = sqlite3_value_int64(argv[0]);
  // A negative count gives NULL, and the output is capped at 8000 spaces.
  if (n < 0) return sqlite3_result_null(ctx);
  ResultText(ctx, std::string(size_t(std::min<int64_t>(n, 8000)), ' '));
}

void Replicate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return sqlite3_result_null(ctx);
  std::string s = Arg(argv[0]), out;
  // Copying stops once the output reaches 100000000 bytes, so a huge count cannot grow the result
  // without bound. A NULL count reads as 0 and yields ''.
  for (int64_t k = 0; k < n && out.size() < 100000000; ++k) out += s;
  ResultText(ctx, out);
}

void Reverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = Arg(argv[0]);
  std::vector<std::string> chars;
  // Splits the text into code points so that multibyte characters keep their byte order when the
  // sequence is reversed.
  for (size_t k = 0; k < s.size();) {
    size_t n = Utf8Offset(s.substr(k), 1);
    chars.push_back(s.substr(k, n));
    k += n;
  }
  std::string out;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  ResultText(ctx, out);
}

void UserName(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, "dbo"); }
void LoginName(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, "sa"); }

// Property names match case-insensitively against fixed answers. Unknown properties give NULL.
void ServerProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string p = ToLower(Arg(argv[0]));
  if (p == "productversion") return ResultText(ctx, "15.0.2000.5");
  if (p == "productlevel") return ResultText(ctx, "RTM");
  if (p == "productmajorversion") return ResultText(ctx, "15");
  if (p == "productminorversion") return ResultText(ctx, "0");
  if (p == "edition") return ResultText(ctx, "Developer Edition (64-bit)");
  if (p == "engineedition") return sqlite3_result_int(ctx, 3);
  if (p == "servername" || p == "machinename") return ResultText(ctx, "localhost");
  if (p == "collation") return ResultText(ctx, "SQL_Latin1_General_CP1_CI_AS");
  if (p == "isintegratedsecurityonly" || p == "isclustered" || p == "issingleuser") return sqlite3_result_int(ctx, 0);
  sqlite3_result_null(ctx);
}

void IsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int kind = sqlite3_value_type(argv[0]);
  // Any integer or float counts as numeric. Blobs and NULL give 0.
  if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) return sqlite3_result_int(ctx, 1);
  if (kind != SQLITE_TEXT) return sqlite3_result_int(ctx, 0);
  std::string s = Trim(Arg(argv[0]));
  char* end = nullptr;
  // Text counts when strtod consumes all of it after trimming, so forms such as '1e5' count as
  // numeric.
  std::strtod(s.c_str(), &end);
  sqlite3_result_int(ctx, !s.empty() && *end == 0 ? 1 : 0);
}

void QuoteName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string q = argc > 1 ? Arg(argv[1]) : "[";
  // Only the first character of the quote argument is used. Bracket-like openers get their
  // matching closer, and any other character closes itself.
  char open = q.empty() ? '[' : q[0];
  char close = open == '[' ? ']' : open == '(' ? ')' : open == '<' ? '>' : open == '{' ? '}' : open;
  std::string out(1, open);
  for (char c : Arg(argv[0])) {
    out += c;
    // Each closing character inside the name is doubled, so a]b becomes [a]]b].
    if (c == close) out += c;
  }
  ResultText(ctx, out + close);
}

void Concat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  for (int k = 0; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) != SQLITE_NULL) out += Arg(argv[k]);
  ResultText(ctx, out);
}

void Str(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Length defaults to 10 and decimals to 0. The number is right-aligned in that width.
  int len = argc > 1 ? sqlite3_value_int(argv[1]) : 10;
  int dec = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%*.*f", len, dec, sqlite3_value_double(argv[0]));
  std::string s = buf;
  // A result wider than the length is replaced by that many asterisks. For example, STR(123456, 3)
  // gives "***".
  if (int(s.size()) > len) s = std::string(size_t(len), '*');
  ResultText(ctx, s);
}

void Square(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  double v = sqlite3_value_double(argv[0]);
  sqlite3_result_double(ctx, v * v);
}

void RowVersion(sqlite3_context* ctx, int, sqlite3_value**) {
  // The counter is shared by the whole engine and incremented on every call. Its big-endian bytes
  // make byte order match numeric order.
  uint64_t v = ++S(ctx)->engine().rowVersion;
  char b[8];
  for (int k = 0; k < 8; ++k) b[k] = char((v >> (8 * (7 - k))) & 0xFF);
  sqlite3_result_blob(ctx, b, 8, SQLITE_TRANSIENT);
}

// T-SQL's LIKE: case-insensitive, with [abc], [a-z] and [^abc] classes.
bool LikeMatch(const std::u32string& p, size_t pi, const std::u32string& s, size_t si, char32_t esc) {
  // Walks pattern and subject together over folded code points. It returns true only when both are
  // consumed at the same point.
  while (pi < p.size()) {
    char32_t c = p[pi];
    // An escape character makes the next pattern character literal. An escape at the pattern's end
    // is treated as an ordinary character.
    if (esc && c == esc && pi + 1 < p.size()) {
      if (si >= s.size() || s[si] != p[pi + 1]) return false;
      pi += 2;
      ++si;
      continue;
    }
    if (c == U'%') {
      while (pi < p.size() && p[pi] == U'%') ++pi;
      if (pi == p.size()) return true;
      for (size_t k = si; k <= s.size(); ++k)
        if (LikeMatch(p, pi, s, k, esc)) return true;
      return false;
    }
    if (si >= s.size()) return false;
    if (c == U'_') {
      ++pi;
      ++si;
      continue;
    }
    if (c == U'[') {
      // A '[' with no later ']' is matched as a literal '['.
      size_t close = p.find(U']', pi + 1);
      if (close != std::u32string::npos) {
        bool negate = p[pi + 1] == U'^';
        bool hit = false;
        for (size_t k = pi + 1 + (negate ? 1 : 0); k < close; ++k) {
          // 'x-y' is a range only when a character follows the dash inside the class, so a dash
          // just before ']' is a literal dash.
          if (k + 2 < close && p[k + 1] == U'-') {
            if (s[si] >= p[k] && s[si] <= p[k + 2]) hit = true;
            k += 2;
          } else if (p[k] == s[si]) {
            hit = true;
          }
        }
        // The class matches when hit differs from negate. For example, [^abc] fails when the
        // subject character is in abc.
        if (hit == negate) return false;
        pi = close + 1;
        ++si;
        continue;
      }
    }
    if (c != s[si]) return false;
    ++pi;
    ++si;
  }
  return si == s.size();
}

// Folds a whole UTF-8 text into one char32_t per unit, so LIKE compares without case.
std::u32string Folded(const std::string& text) {
  std::u32string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) out += char32_t(FoldChar(p, end));
  return out;
}

// Registering "like" replaces SQLite's own LIKE operator on this connection, so every LIKE in
// translated SQL gets T-SQL semantics.
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // SQLite passes like(pattern, value [, escape]).
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  char32_t esc = 0;
  if (argc > 2) {
    // Only the first folded unit of the escape argument is used. An empty escape means there is
    // none.
    std::u32string e = Folded(Arg(argv[2]));
    if (!e.empty()) esc = e[0];
  }
  sqlite3_result_int(ctx, LikeMatch(Folded(Arg(argv[0])), 0, Folded(Arg(argv[1])), 0, esc) ? 1 : 0);
}

void Version(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, ServerVersionText()); }
void RowCount(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int64(ctx, S(ctx)->rowCount); }
void TranCount(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, S(ctx)->tranCount()); }
void Spid(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, S(ctx)->spid()); }
void TextSize(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int64(ctx, S(ctx)->textSizeValue); }

using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);

// One registration entry. argc -1 lets SQLite accept any number of arguments.
struct FnDef {
  const char* name;
  int argc;
  Fn fn;
  bool deterministic;
};

}  // namespace

// Installs the TDS_CI collation and the shared functions on every connection. The per-session
// functions are added only when a session is given, because they read it through S(ctx).
void RegisterFunctions(sqlite3* db, SessionImpl* session) {
  sqlite3_create_collation(db, "TDS_CI", SQLITE_UTF8, nullptr, CollateCi);
  // Names may appear more than once with different argument counts. SQLite keeps each (name,
  // count) pair as its own function.
  const FnDef shared[] = {
      {"tds_typeinfo", 2, TypeInfo, true},
      {"tds_cast", 2, Cast, true},
      {"tds_ncast", 2, NCast, true},
      {"tds_write", 5, Write, true},
      {"tds_cast", 3, Cast, true},
      {"tds_try_cast", 2, TryCast, true},
      {"tds_try_cast", 3, TryCast, true},
      {"tds_len", 1, Len, true},
      {"tds_datalength", 1, DataLength, true},
      {"tds_dl_bytes", 1, DataLength, true},
      {"tds_dl_wide_", 1, DataLengthWide, true},
      {"tds_dl_utf8_", 1, DataLengthUtf8, true},
      {"tds_ss_plain", 3, SubstringPlain, true},
      {"tds_ss_wide_", 3, SubstringWide, true},
      {"tds_left", 2, Left, true},
      {"tds_right", 2, Right, true},
      {"tds_charindex", 2, CharIndex, true},
      {"tds_charindex", 3, CharIndex, true},
      {"tds_getdate", 0, GetDate, false},
      {"tds_getutcdate", 0, GetUtcDate, false},
      {"tds_newid", 0, NewId, false},
      {"tds_year", 1, Year, true},
      {"tds_month", 1, Month, true},
      {"tds_day", 1, Day, true},
      {"tds_datepart", 2, DatePart, true},
      {"tds_datename", 2, DateName, true},
      {"tds_datediff", 3, DateDiff, true},
      {"tds_dateadd", 3, DateAdd, true},
      {"tds_space", 1, Space, true},
      {"tds_replicate", 2, Replicate, true},
      {"tds_reverse", 1, Reverse, true},
      {"tds_user_name", 0, UserName, true},
      {"tds_user_name", 1, UserName, true},
      {"tds_login_name", 0, LoginName, true},
      {"tds_serverproperty", 1, ServerProperty, true},
      {"tds_isnumeric", 1, IsNumeric, true},
      {"tds_quotename", 1, QuoteName, true},
      {"tds_quotename", 2, QuoteName, true},
      {"tds_concat", -1, Concat, true},
      {"tds_str", 1, Str, true},
      {"tds_str", 2, Str, true},
      {"tds_str", 3, Str, true},
      {"tds_square", 1, Square, true},
      {"like", 2, Like, true},
      {"like", 3, Like, true},
      {"tds_version", 0, Version, true},
  };
  // The deterministic flag lets SQLite use these functions where it requires determinism, such as
  // index expressions. Clock, random and session functions are left without it.
  for (const auto& f : shared)
    sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr,
                               f.fn, nullptr, nullptr, nullptr);
  // Without a session the per-session functions are not registered, so SQL that names them fails
  // to prepare instead of reaching a null user data pointer.
  if (!session) return;
  const FnDef perSession[] = {
      {"tds_db_name", 0, DbName, false},
      {"tds_db_name", 1, DbName, false},
      {"tds_db_id", 0, DbId, false},
      {"tds_db_id", 1, DbId, false},
      {"tds_object_id", 1, ObjectId, false},
      {"tds_object_id", 2, ObjectId, false},
      {"tds_object_name", 1, ObjectName, false},
      {"tds_object_name", 2, ObjectName, false},
      {"tds_schema_name", 0, SchemaName, false},
      {"tds_schema_name", 1, SchemaName, false},
      {"tds_schema_id", 0, SchemaId, false},
      {"tds_schema_id", 1, SchemaId, false},
      {"tds_columnproperty", 3, ColumnProperty, false},
      {"tds_scope_identity", 0, ScopeIdentity, false},
      {"tds_ident_current", 1, IdentCurrent, false},
      {"tds_next_identity", 2, NextIdentity, false},
      {"tds_rowcount", 0, RowCount, false},
      {"tds_trancount", 0, TranCount, false},
      {"tds_spid", 0, Spid, false},
      {"tds_textsize", 0, TextSize, false},
      {"tds_rowversion", 0, RowVersion, false},
  };
  // Each per-session function gets the session as user data. None is marked deterministic, since
  // results depend on session or engine state.
  for (const auto& f : perSession)
    sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8, session, f.fn, nullptr, nullptr, nullptr);
}

}  // namespace tds::detail
