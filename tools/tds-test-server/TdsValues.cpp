/*
 * Converts between engine values and the TDS wire encoding. On the way out, writeColMetadata
 * describes each result column through writeTypeInfo, and writeRow sends each row either complete
 * or with a null bitmap. writeValue coerces each engine Value to the column's declared type:
 * 128-bit decimal magnitudes, money scaled by 10,000, date and time in 100-ns ticks, and character
 * or binary data as length-prefixed, PLP or text-pointer payloads capped by the text size. On the
 * way in, readTypeInfo parses a type description and readWireValue reads one value of that type.
 * Large incoming values are spooled to an unlinked temporary file behind a BlobReader, and
 * readParamValue chains both steps for parameters.
 */
#include "TdsValues.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tds {

// Sent unchanged with the type info of every character and text column. Incoming collations are
// skipped, never compared against these bytes.
const uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

namespace {

// TDS data type bytes.
enum : uint8_t {
  kImage = 0x22,
  kText = 0x23,
  kGuid = 0x24,
  kIntN = 0x26,
  kDate = 0x28,
  kTime = 0x29,
  kDateTime2 = 0x2A,
  kDateTimeOffset = 0x2B,
  kInt1 = 0x30,
  kBit = 0x32,
  kInt2 = 0x34,
  kDecimalLegacy = 0x37,
  kInt4 = 0x38,
  kDateTim4 = 0x3A,
  kFlt4 = 0x3B,
  kMoney = 0x3C,
  kDateTime = 0x3D,
  kFlt8 = 0x3E,
  kNumericLegacy = 0x3F,
  kNText = 0x63,
  kBitN = 0x68,
  kDecimalN = 0x6A,
  kNumericN = 0x6C,
  kFltN = 0x6D,
  kMoneyN = 0x6E,
  kDateTimN = 0x6F,
  kMoney4 = 0x7A,
  kInt8 = 0x7F,
  kBigVarBinary = 0xA5,
  kBigVarChar = 0xA7,
  kBigBinary = 0xAD,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kNChar = 0xEF,
  kXml = 0xF1,
};

constexpr int32_t kDaysTo1900 = 693595;  // 1900-01-01 counted from 0001-01-01
// Ticks are 100-nanosecond units: 10^7 per second times 86,400 seconds gives this figure. The next
// constant is 60 × 10^7.
constexpr int64_t kTicksPerDay = 864000000000LL;
constexpr int64_t kTicksPerMinute = 600000000LL;
// These two values are PLP total-length markers. All ones means NULL; one less means the length is
// not announced, so chunks are read until the zero terminator.
constexpr uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFULL;
constexpr uint64_t kPlpUnknown = 0xFFFFFFFFFFFFFFFEULL;
constexpr size_t kChunk = 64 * 1024;

// kPow10[7 - scale] converts between ticks and time units at a given scale. Scale 7 divides by 1;
// scale 3 divides by 10,000, leaving milliseconds.
const int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Time scales are forced into 0..7: a scale of 9 becomes 7, and -1 becomes 0.
int clampScale(int s) { return s < 0 ? 0 : (s > 7 ? 7 : s); }

// Only variable-length types with a negative length count as (max) and go out as PLP. A negative
// length on Char or Binary does not.
bool isMax(const ColumnType& t) {
  switch (t.type) {
    case SqlType::VarChar:
    case SqlType::NVarChar:
    case SqlType::VarBinary: return t.length < 0;
    default: return false;
  }
}

bool isWide(SqlType t) {
  return t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText || t == SqlType::Xml;
}

// A precision outside 1..38 falls back to 18, and the scale is clamped to 0..precision. For
// example, precision 0 with scale 4 gives (18,4), and precision 5 with scale 9 gives (5,5).
int decimalPrecision(const ColumnType& t) { return t.precision > 0 && t.precision <= 38 ? t.precision : 18; }
int decimalScale(const ColumnType& t) {
  int p = decimalPrecision(t);
  return t.scale < 0 ? 0 : (t.scale > p ? p : t.scale);
}
// Wire length including the sign byte, so 4, 8, 12 or 16 magnitude bytes. Precision 12 gives 9:
// one sign byte plus eight bytes of magnitude.
uint8_t decimalByteLength(int precision) {
  if (precision <= 9) return 5;
  if (precision <= 19) return 9;
  if (precision <= 28) return 13;
  return 17;
}

// ---- value coercion: the engine should hand out the kind a column needs, but
// computed expressions may not; convert instead of sending garbage. ----

std::string readWholeStream(const Value& v) {
  // The whole stream is read into memory in pieces of at most kChunk. If a read returns nothing
  // early, the result is cut to what was actually read. A Stream value with no reader yields an
  // empty string.
  std::string out;
  if (!v.stream) return out;
  const uint64_t size = v.stream->size();
  out.resize(static_cast<size_t>(size));
  uint64_t off = 0;
  while (off < size) {
    size_t n = v.stream->read(off, out.data() + off, static_cast<size_t>(std::min<uint64_t>(size - off, kChunk)));
    if (n == 0) break;
    off += n;
  }
  out.resize(static_cast<size_t>(off));
  return out;
}

std::string formatDouble(double d) {
  char buf[64];
  // %.17g keeps enough significant digits for the text to parse back to the same double; 0.1
  // prints as 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Only the numeric kinds have a text form here; every other kind yields an empty string.
std::string asciiText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: return formatDouble(v.f);
    case Value::Kind::Decimal: return v.bytes;
    default: return {};
  }
}

// Each byte becomes a two-byte unit with a zero high byte, which is UTF-16LE for ASCII input: "12"
// becomes 31 00 32 00.
std::string widen(const std::string& ascii) {
  std::string out;
  out.reserve(ascii.size() * 2);
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Character/binary payload of a value for a column of type t.
std::string payloadBytes(const ColumnType& t, const Value& v) {
  // Bytes and Guid values are sent as stored, without widening even for wide column types. Streams
  // are read whole, and numeric kinds go out as text, widened for wide columns.
  switch (v.kind) {
    case Value::Kind::Bytes:
    case Value::Kind::Guid: return v.bytes;
    case Value::Kind::Stream: return readWholeStream(v);
    default: {
      std::string s = asciiText(v);
      return isWide(t.type) ? widen(s) : s;
    }
  }
}

// Floats round to the nearest integer, with halves rounded away from zero (2.5 gives 3). Text is
// parsed as a base-10 integer prefix, so "12.9" gives 12. Any other kind gives 0.
int64_t toInt64(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return v.i;
    case Value::Kind::Float: return static_cast<int64_t>(std::llround(v.f));
    case Value::Kind::Decimal:
    case Value::Kind::Bytes: return std::strtoll(v.bytes.c_str(), nullptr, 10);
    default: return 0;
  }
}

double toDouble(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Int: return static_cast<double>(v.i);
    case Value::Kind::Float: return v.f;
    case Value::Kind::Decimal:
    case Value::Kind::Bytes: return std::strtod(v.bytes.c_str(), nullptr);
    default: return 0;
  }
}

// Money is carried as an integer scaled by 10,000.
int64_t toMoney(const Value& v) {
  // An Int is taken as already scaled, so 12345 means 1.2345, which matches how fixedValue reads
  // money off the wire. Floats and text are scaled here instead: 1.5 gives 15000.
  if (v.kind == Value::Kind::Int) return v.i;
  if (v.kind == Value::Kind::Float) return static_cast<int64_t>(std::llround(v.f * 10000.0));
  return static_cast<int64_t>(std::llround(toDouble(v) * 10000.0));
}

using u128 = unsigned __int128;

// Decimal text ("-123.45", "1e3" tolerated) to sign and magnitude at scale.
void parseDecimal(const std::string& text, int scale, bool& negative, u128& magnitude) {
  // Traced example: "12.345" at scale 2 splits into "12" and "345"; the dropped digit '5' sets
  // roundUp, the fraction is cut to "34", and the magnitude becomes 1234 + 1 = 1235. Leading
  // spaces are skipped and any text after the number is ignored.
  negative = false;
  magnitude = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string intDigits, fracDigits;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) intDigits.push_back(text[i++]);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) fracDigits.push_back(text[i++]);
  }
  // An exponent moves the decimal point within the combined digits. "1.5e2" becomes point 3 over
  // "15", padded to integer "150". "5e-3" becomes point -2, so two zeros are prepended and the
  // result is fraction "005".
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    int exp = std::atoi(text.c_str() + i + 1);
    std::string all = intDigits + fracDigits;
    int point = static_cast<int>(intDigits.size()) + exp;
    if (point < 0) {
      all = std::string(static_cast<size_t>(-point), '0') + all;
      point = 0;
    }
    if (point > static_cast<int>(all.size())) all.append(static_cast<size_t>(point) - all.size(), '0');
    intDigits = all.substr(0, static_cast<size_t>(point));
    fracDigits = all.substr(static_cast<size_t>(point));
  }
  bool roundUp = false;
  // Rounding looks only at the first dropped digit and acts on the magnitude, so halves round away
  // from zero for both signs: -0.125 at scale 2 gives -0.13.
  if (static_cast<int>(fracDigits.size()) > scale) {
    roundUp = fracDigits[static_cast<size_t>(scale)] >= '5';
    fracDigits.resize(static_cast<size_t>(scale));
  }
  fracDigits.append(static_cast<size_t>(scale) - fracDigits.size(), '0');
  for (char c : intDigits + fracDigits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  if (roundUp) magnitude += 1;
  // A value that rounds to zero is never reported as negative.
  if (magnitude == 0) negative = false;
}

// Digits are built from the least significant end, then zero-padded so at least one digit sits
// before the point. Magnitude 5 at scale 3 pads "5" to "0005" and gives "0.005"; magnitude 12345
// at scale 2 gives "123.45".
std::string formatDecimal(bool negative, u128 magnitude, int scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude > 0);
  if (scale > 0) {
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
  }
  return negative ? "-" + digits : digits;
}

// Floats are printed with exactly `scale` decimals, so the text parseDecimal sees has no exponent
// and is already rounded by printf. Ints print as whole numbers. Every other kind passes its
// stored text through.
std::string decimalTextOf(const Value& v, int scale) {
  switch (v.kind) {
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::Float: {
      char buf[80];
      std::snprintf(buf, sizeof buf, "%.*f", scale, v.f);
      return buf;
    }
    default: return v.bytes;
  }
}

// Ticks are divided down to the scale's unit, and the low n bytes go out little-endian. At scale
// 3, one second (10^7 ticks) becomes 1000 units written in 4 bytes.
void putTime(PacketWriter& w, int64_t ticks, int scale) {
  const uint64_t units = static_cast<uint64_t>(ticks / kPow10[7 - scale]);
  const int n = timeByteLength(scale);
  for (int k = 0; k < n; ++k) w.u8(uint8_t(units >> (8 * k)));
}

// Days go out as the low three bytes, little-endian.
void putDays(PacketWriter& w, int32_t days) {
  w.u8(uint8_t(days));
  w.u8(uint8_t(days >> 8));
  w.u8(uint8_t(days >> 16));
}

// Writes a PLP body: total length, chunks, terminator. limit < 0: no cap.
void writePlp(PacketWriter& w, const Value& v, int64_t limit) {
  // For a stream, the announced total is capped at limit before anything is sent. A read that
  // comes back empty afterwards cannot be hidden, because the total has already gone out, so the
  // connection is dropped.
  if (v.kind == Value::Kind::Stream && v.stream) {
    uint64_t total = v.stream->size();
    if (limit >= 0 && total > static_cast<uint64_t>(limit)) total = static_cast<uint64_t>(limit);
    w.u64(total);
    std::string buf(kChunk, '\0');
    uint64_t off = 0;
    while (off < total) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(total - off, kChunk));
      size_t n = v.stream->read(off, buf.data(), want);
      if (n == 0) throw ConnectionLost("large value ended before its announced length");
      w.u32(static_cast<uint32_t>(n));
      w.put(buf.data(), n);
      off += n;
    }
    w.u32(0);
    return;
  }
  std::string data;
  // In-memory bytes longer than the limit are sent as a single chunk of exactly limit bytes. An
  // empty value, or a limit of 0, sends only the total and the terminator, never an empty chunk.
  if (v.kind == Value::Kind::Bytes) {
    if (limit >= 0 && v.bytes.size() > static_cast<uint64_t>(limit)) {
      w.u64(static_cast<uint64_t>(limit));
      if (limit > 0) {
        w.u32(static_cast<uint32_t>(limit));
        w.put(v.bytes.data(), static_cast<size_t>(limit));
      }
      w.u32(0);
      return;
    }
    w.u64(v.bytes.size());
    if (!v.bytes.empty()) {
      w.u32(static_cast<uint32_t>(v.bytes.size()));
      w.put(v.bytes.data(), v.bytes.size());
    }
    w.u32(0);
    return;
  }
  // Every other kind is sent as its ASCII text from asciiText.
  data = asciiText(v);
  w.u64(data.size());
  if (!data.empty()) {
    w.u32(static_cast<uint32_t>(data.size()));
    w.put(data.data(), data.size());
  }
  w.u32(0);
}

// text/ntext/image value: text pointer, timestamp, length, data.
void writeTextValue(PacketWriter& w, const Value& v, int64_t limit) {
  // The text pointer and timestamp are fixed placeholder bytes, written the same for every value.
  static const uint8_t kTextPtr[16] = {0x54, 0x45, 0x58, 0x54, 0x50, 0x54, 0x52, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  static const uint8_t kTimestamp[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  uint64_t total = 0;
  std::string small;
  const bool stream = v.kind == Value::Kind::Stream && v.stream;
  if (stream)
    total = v.stream->size();
  else {
    small = v.kind == Value::Kind::Bytes ? v.bytes : asciiText(v);
    total = small.size();
  }
  // The length is capped first at the text size, then at 0x7FFFFFFF.
  if (limit >= 0 && total > static_cast<uint64_t>(limit)) total = static_cast<uint64_t>(limit);
  if (total > 0x7FFFFFFF) total = 0x7FFFFFFF;
  w.u8(16);
  w.put(kTextPtr, 16);
  w.put(kTimestamp, 8);
  w.u32(static_cast<uint32_t>(total));
  // For an in-memory value, only the first `total` bytes go out.
  if (!stream) {
    w.put(small.data(), static_cast<size_t>(total));
    return;
  }
  std::string buf(kChunk, '\0');
  uint64_t off = 0;
  while (off < total) {
    size_t n = v.stream->read(off, buf.data(), static_cast<size_t>(std::min<uint64_t>(total - off, kChunk)));
    if (n == 0) throw ConnectionLost("large value ended before its announced length");
    w.put(buf.data(), n);
    off += n;
  }
}

}  // namespace

// Scales 0..2 take 3 bytes, 3..4 take 4, and 5..7 take 5; out-of-range scales are clamped first,
// so -1 gives 3.
int timeByteLength(int scale) {
  scale = clampScale(scale);
  return scale <= 2 ? 3 : (scale <= 4 ? 4 : 5);
}

// Fixed-size types are always described with their nullable variants, such as IntN or FltN, so a
// NULL in any column can go out as a zero length byte, as writeValue does.
void writeTypeInfo(PacketWriter& w, const ColumnType& t) {
  switch (t.type) {
    case SqlType::Bit:
      w.u8(kBitN);
      w.u8(1);
      break;
    case SqlType::TinyInt:
      w.u8(kIntN);
      w.u8(1);
      break;
    case SqlType::SmallInt:
      w.u8(kIntN);
      w.u8(2);
      break;
    case SqlType::Int:
      w.u8(kIntN);
      w.u8(4);
      break;
    case SqlType::BigInt:
      w.u8(kIntN);
      w.u8(8);
      break;
    case SqlType::Real:
      w.u8(kFltN);
      w.u8(4);
      break;
    case SqlType::Float:
      w.u8(kFltN);
      w.u8(8);
      break;
    case SqlType::Decimal:
    case SqlType::Numeric:
      w.u8(t.type == SqlType::Decimal ? kDecimalN : kNumericN);
      w.u8(decimalByteLength(decimalPrecision(t)));
      w.u8(uint8_t(decimalPrecision(t)));
      w.u8(uint8_t(decimalScale(t)));
      break;
    case SqlType::Money:
      w.u8(kMoneyN);
      w.u8(8);
      break;
    case SqlType::SmallMoney:
      w.u8(kMoneyN);
      w.u8(4);
      break;
    case SqlType::DateTime:
      w.u8(kDateTimN);
      w.u8(8);
      break;
    case SqlType::SmallDateTime:
      w.u8(kDateTimN);
      w.u8(4);
      break;
    case SqlType::DateTime2:
      w.u8(kDateTime2);
      w.u8(uint8_t(clampScale(t.scale)));
      break;
    case SqlType::Date: w.u8(kDate); break;
    case SqlType::Time:
      w.u8(kTime);
      w.u8(uint8_t(clampScale(t.scale)));
      break;
    case SqlType::DateTimeOffset:
      w.u8(kDateTimeOffset);
      w.u8(uint8_t(clampScale(t.scale)));
      break;
    case SqlType::Char:
    case SqlType::VarChar:
      w.u8(t.type == SqlType::Char ? kBigChar : kBigVarChar);
      // The declared length is clamped to 1..8000 bytes; (max) is announced as 0xFFFF, which
      // writeValue then serves as PLP.
      w.u16(isMax(t) ? 0xFFFF : uint16_t(std::min(std::max(t.length, 1), 8000)));
      w.put(kCollation, 5);
      break;
    case SqlType::NChar:
    case SqlType::NVarChar:
      w.u8(t.type == SqlType::NChar ? kNChar : kNVarChar);
      // For wide types, the length in characters is clamped to 1..4000 and sent in bytes:
      // NVARCHAR(50) announces 100.
      w.u16(isMax(t) ? 0xFFFF : uint16_t(std::min(std::max(t.length, 1), 4000) * 2));
      w.put(kCollation, 5);
      break;
    case SqlType::Binary:
    case SqlType::VarBinary:
      w.u8(t.type == SqlType::Binary ? kBigBinary : kBigVarBinary);
      w.u16(isMax(t) ? 0xFFFF : uint16_t(std::min(std::max(t.length, 1), 8000)));
      break;
    case SqlType::Timestamp:
      w.u8(kBigBinary);
      w.u16(8);
      break;
    case SqlType::Text:
      w.u8(kText);
      w.u32(0x7FFFFFFF);
      w.put(kCollation, 5);
      break;
    case SqlType::NText:
      w.u8(kNText);
      w.u32(0x7FFFFFFE);
      w.put(kCollation, 5);
      break;
    case SqlType::Image:
      w.u8(kImage);
      w.u32(0x7FFFFFFF);
      break;
    case SqlType::Xml:
      w.u8(kXml);
      // A zero here means no schema collection, the case readTypeInfo handles without skipping
      // anything.
      w.u8(0);
      break;
    case SqlType::UniqueIdentifier:
      w.u8(kGuid);
      w.u8(16);
      break;
  }
}

// Must be written before any writeRow for the same columns, since each row's value encoding
// follows the type info declared here. The column count is sent as 16 bits.
void writeColMetadata(PacketWriter& w, const std::vector<ColumnInfo>& cols) {
  w.u8(0x81);
  w.u16(uint16_t(cols.size()));
  for (const ColumnInfo& c : cols) {
    w.u32(c.type.type == SqlType::Timestamp ? 80 : 0);  // UserType: 80 marks timestamp
    // Timestamp columns are never flagged nullable or updatable, and identity columns are never
    // flagged updatable.
    uint16_t flags = 0;
    if (c.nullable && c.type.type != SqlType::Timestamp) flags |= 0x0001;
    if (c.identity) flags |= 0x0010;
    if (c.type.type != SqlType::Timestamp && !c.identity) flags |= 0x0008;  // updatable
    w.u16(flags);
    writeTypeInfo(w, c.type);
    if (c.type.type == SqlType::Text || c.type.type == SqlType::NText || c.type.type == SqlType::Image) {
      // The base table as its name parts ("schema.table" -> 2 parts), or none when unknown.
      std::vector<std::string> parts;
      size_t from = 0;
      // The table name is split at dots: "dbo.t" gives two parts, an empty name gives none, and at
      // most four parts are sent.
      while (!c.tableName.empty()) {
        const size_t dot = c.tableName.find('.', from);
        parts.push_back(c.tableName.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
      }
      w.u8(uint8_t(std::min<size_t>(parts.size(), 4)));
      for (size_t k = 0; k < parts.size() && k < 4; ++k) w.usVarChar(parts[k]);
    }
    w.bVarChar(c.name);
  }
}

void writeValue(PacketWriter& w, const ColumnType& t, const Value& v, int64_t textSize) {
  // A Stream value with no reader is treated as NULL, just like a null value.
  const bool null = v.isNull() || (v.kind == Value::Kind::Stream && !v.stream);
  // Every type but the two-byte-length and PLP ones (text pointers included)
  // sends a null as a zero length byte.
  const bool byteLength = !(t.type == SqlType::Char || t.type == SqlType::VarChar || t.type == SqlType::NChar ||
                            t.type == SqlType::NVarChar || t.type == SqlType::Binary || t.type == SqlType::VarBinary ||
                            t.type == SqlType::Timestamp || t.type == SqlType::Xml);
  if (null && byteLength) {
    w.u8(0);
    return;
  }
  switch (t.type) {
    case SqlType::Bit:
      w.u8(1);
      // Any nonzero value becomes 1.
      w.u8(toInt64(v) != 0 ? 1 : 0);
      break;
    case SqlType::TinyInt:
      w.u8(1);
      // Narrowing keeps only the low bits, so 300 sent as TinyInt becomes 44.
      w.u8(uint8_t(toInt64(v)));
      break;
    case SqlType::SmallInt:
      w.u8(2);
      w.u16(uint16_t(int16_t(toInt64(v))));
      break;
    case SqlType::Int:
      w.u8(4);
      w.i32(int32_t(toInt64(v)));
      break;
    case SqlType::BigInt:
      w.u8(8);
      w.i64(toInt64(v));
      break;
    case SqlType::Real: {
      float f = static_cast<float>(toDouble(v));
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      w.u8(4);
      w.u32(bits);
      break;
    }
    case SqlType::Float: {
      double d = toDouble(v);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      w.u8(8);
      w.u64(bits);
      break;
    }
    case SqlType::Decimal:
    case SqlType::Numeric: {
      const int scale = decimalScale(t);
      bool negative;
      u128 mag;
      // The value is turned into text at the column's scale and then into sign and magnitude. The
      // sign byte is 1 for positive; the magnitude fills len - 1 little-endian bytes. A float 12.5
      // in DECIMAL(5,2) becomes "12.50", magnitude 1250, length 5.
      parseDecimal(decimalTextOf(v, scale), scale, negative, mag);
      const uint8_t len = decimalByteLength(decimalPrecision(t));
      w.u8(len);
      w.u8(negative ? 0 : 1);
      for (int k = 0; k < len - 1; ++k) w.u8(uint8_t(mag >> (8 * k)));
      break;
    }
    case SqlType::Money: {
      int64_t m = toMoney(v);
      w.u8(8);
      // The 64-bit scaled amount goes out as two 32-bit halves, high half first: 1.0 is 10000,
      // sent as 0 and then 10000.
      w.u32(uint32_t(uint64_t(m) >> 32));
      w.u32(uint32_t(uint64_t(m)));
      break;
    }
    case SqlType::SmallMoney:
      w.u8(4);
      w.i32(int32_t(toMoney(v)));
      break;
    case SqlType::DateTime: {
      // Days count from 1900, and the time is in 1/300-second units rounded half up from ticks.
      // One second is (3·10^7 + 50000) / 100000 = 300. If rounding reaches a full day, the value
      // rolls over to the next day at 0.
      int32_t days = v.dt.days - kDaysTo1900;
      int64_t t300 = (v.dt.ticks * 3 + 50000) / 100000;
      if (t300 >= 300LL * 86400) {
        t300 -= 300LL * 86400;
        ++days;
      }
      w.u8(8);
      w.i32(days);
      w.u32(uint32_t(t300));
      break;
    }
    case SqlType::SmallDateTime: {
      int32_t days = v.dt.days - kDaysTo1900;
      // The time rounds to the nearest minute, so 23:59:30 becomes 1440 minutes and rolls over to
      // 0 on the next day.
      int64_t minutes = (v.dt.ticks + kTicksPerMinute / 2) / kTicksPerMinute;
      if (minutes >= 1440) {
        minutes -= 1440;
        ++days;
      }
      w.u8(4);
      w.u16(uint16_t(days));
      w.u16(uint16_t(minutes));
      break;
    }
    case SqlType::DateTime2: {
      const int s = clampScale(t.scale);
      // The length byte covers the time bytes plus three date bytes.
      w.u8(uint8_t(timeByteLength(s) + 3));
      putTime(w, v.dt.ticks, s);
      putDays(w, v.dt.days);
      break;
    }
    case SqlType::Date:
      w.u8(3);
      putDays(w, v.dt.days);
      break;
    case SqlType::Time: {
      const int s = clampScale(t.scale);
      w.u8(uint8_t(timeByteLength(s)));
      putTime(w, v.dt.ticks, s);
      break;
    }
    case SqlType::DateTimeOffset: {
      const int s = clampScale(t.scale);
      // The wire carries UTC plus the offset.
      int64_t total = int64_t(v.dt.days) * kTicksPerDay + v.dt.ticks - int64_t(v.dt.offsetMinutes) * kTicksPerMinute;
      // For example, day 100 at 01:00 with offset +120 minutes gives UTC day 99 at 23:00.
      int32_t days = int32_t(total / kTicksPerDay);
      int64_t ticks = total % kTicksPerDay;
      // C++ division truncates toward zero, so a negative total leaves a negative remainder. This
      // step moves it back into the range 0..one day and borrows a day.
      if (ticks < 0) {
        ticks += kTicksPerDay;
        --days;
      }
      w.u8(uint8_t(timeByteLength(s) + 5));
      putTime(w, ticks, s);
      putDays(w, days);
      // The offset goes out as signed minutes in two bytes; the cast keeps the bit pattern, so
      // -300 is sent as 0xFED4.
      w.u16(uint16_t(v.dt.offsetMinutes));
      break;
    }
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::Timestamp: {
      if (isMax(t)) {
        if (null) {
          w.u64(kPlpNull);
          break;
        }
        int64_t limit = textSize;
        // For NVARCHAR(max) the text size is rounded down to an even byte count, so a cut never
        // splits a UTF-16 unit: 4097 becomes 4096.
        if (limit >= 0 && t.type == SqlType::NVarChar) limit &= ~int64_t(1);
        writePlp(w, v, limit);
        break;
      }
      // A NULL of a non-max type is a 0xFFFF length with no data.
      if (null) {
        w.u16(0xFFFF);
        break;
      }
      std::string data = payloadBytes(t, v);
      size_t maxBytes;
      // The byte cap follows the declared length, clamped as in writeTypeInfo, and longer data is
      // cut to it, so the value never exceeds what the metadata announced.
      if (t.type == SqlType::Timestamp)
        maxBytes = 8;
      else if (t.type == SqlType::NChar || t.type == SqlType::NVarChar)
        maxBytes = size_t(std::min(std::max(t.length, 1), 4000)) * 2;
      else
        maxBytes = size_t(std::min(std::max(t.length, 1), 8000));
      if (data.size() > maxBytes) data.resize(maxBytes);
      // Fixed-length types go out padded to their length, as SQL Server stores them.
      if (t.type == SqlType::Char) data.append(maxBytes - data.size(), ' ');
      if (t.type == SqlType::Binary || t.type == SqlType::Timestamp) data.append(maxBytes - data.size(), '\0');
      // NChar is padded in whole two-byte space units, so an odd final byte is left without
      // padding.
      if (t.type == SqlType::NChar)
        while (data.size() + 2 <= maxBytes) data.append(" \0", 2);
      w.u16(uint16_t(data.size()));
      w.put(data.data(), data.size());
      break;
    }
    case SqlType::Text:
    case SqlType::NText:
    case SqlType::Image: {
      int64_t limit = textSize;
      // As for NVARCHAR(max), the limit is kept even for NText.
      if (limit >= 0 && t.type == SqlType::NText) limit &= ~int64_t(1);
      writeTextValue(w, v, limit);
      break;
    }
    case SqlType::Xml:
      if (null) {
        w.u64(kPlpNull);
        break;
      }
      // XML is never capped by the text size.
      writePlp(w, v, -1);
      break;
    case SqlType::UniqueIdentifier: {
      std::string g = payloadBytes(t, v);
      // A GUID payload is forced to exactly 16 bytes, padded with zeros or truncated.
      g.resize(16, '\0');
      w.u8(16);
      w.put(g.data(), 16);
      break;
    }
  }
}

// Columns past the end of values count as NULL. For example, with 10 columns where 0 and 9 are
// NULL, the bitmap is two bytes, 0x01 and 0x02.
void writeRow(PacketWriter& w, const std::vector<ColumnInfo>& cols, const std::vector<Value>& values,
              int64_t textSize) {
  static const Value kNull;
  size_t nulls = 0;
  for (size_t i = 0; i < cols.size(); ++i)
    if (i >= values.size() || values[i].isNull()) ++nulls;
  if (nulls == 0) {
    w.u8(0xD1);
    // values[i] is always in range here: no NULLs means values has at least as many entries as
    // cols.
    for (size_t i = 0; i < cols.size(); ++i) writeValue(w, cols[i].type, values[i], textSize);
    return;
  }
  // NBCROW: a null bitmap, then only the non-null values.
  w.u8(0xD2);
  std::string bitmap((cols.size() + 7) / 8, '\0');
  for (size_t i = 0; i < cols.size(); ++i)
    if (i >= values.size() || values[i].isNull()) bitmap[i / 8] = char(uint8_t(bitmap[i / 8]) | (1u << (i % 8)));
  w.put(bitmap.data(), bitmap.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    const Value& v = i < values.size() ? values[i] : kNull;
    if (!v.isNull()) writeValue(w, cols[i].type, v, textSize);
  }
}

// ---- incoming parameters ----

namespace {

// A value read from a file that is already unlinked: it vanishes with the
// last reference, whatever happens to the request.
class SpoolFileReader : public BlobReader {
public:
  // Owns the descriptor and closes it on destruction. Reads are clamped to the size, retried on
  // EINTR, and return 0 on error or past the end, which callers such as writePlp treat as end of
  // data.
  SpoolFileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~SpoolFileReader() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  size_t read(uint64_t offset, char* buf, size_t n) override {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    for (;;) {
      ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      return r < 0 ? 0 : static_cast<size_t>(r);
    }
  }

private:
  int fd_;
  uint64_t size_;
};

// Collects an incoming value in memory, moving it to a spool file once it
// passes the threshold.
class Spool {
public:
  // Keeps a reference to the options, so they must outlive the Spool. Once a file is in use, every
  // later byte goes to it and memory stays empty.
  explicit Spool(const SpoolOptions& o) : opt_(o) {}
  ~Spool() {
    if (fd_ >= 0) ::close(fd_);
  }
  void append(const char* p, size_t n) {
    // Spilling starts with the append that would pass the threshold. With a threshold of 100 and
    // 60 bytes buffered, appending 50 moves all 110 bytes to the file.
    if (fd_ < 0 && mem_.size() + n > opt_.threshold) {
      std::string path = opt_.dir + "/.tds-spool-XXXXXX";
      fd_ = ::mkstemp(path.data());
      if (fd_ < 0) throw ConnectionLost("cannot create a spool file in " + opt_.dir + ": " + std::strerror(errno));
      ::unlink(path.c_str());
      writeFile(mem_.data(), mem_.size());
      mem_.clear();
      // shrink_to_fit returns the memory that was reserved for the value.
      mem_.shrink_to_fit();
    }
    if (fd_ >= 0)
      writeFile(p, n);
    else
      mem_.append(p, n);
    size_ += n;
  }
  // Room for a value of known size that stays in memory: one allocation, no regrowth.
  void expect(uint64_t n) {
    // Memory is reserved only for a value that will stay below the threshold, so a large announced
    // length never allocates up front.
    if (fd_ < 0 && n <= opt_.threshold) mem_.reserve(size_t(n));
  }
  // Meant to be called once per value. A file-backed value passes its descriptor to the reader,
  // and fd_ is reset so the Spool's destructor does not close it.
  Value finish() {
    Value v;
    if (fd_ >= 0) {
      v.kind = Value::Kind::Stream;
      v.stream = std::make_shared<SpoolFileReader>(fd_, size_);
      fd_ = -1;
    } else {
      v.kind = Value::Kind::Bytes;
      v.bytes = std::move(mem_);
    }
    return v;
  }

private:
  void writeFile(const char* p, size_t n) {
    while (n > 0) {
      ssize_t r = ::write(fd_, p, n);
      if (r < 0) {
        if (errno == EINTR) continue;
        throw ConnectionLost(std::string("cannot write the spool file: ") + std::strerror(errno));
      }
      p += r;
      n -= static_cast<size_t>(r);
    }
  }
  const SpoolOptions& opt_;
  std::string mem_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Copies exactly n bytes from the reader into the spool, through a 16 KiB stack buffer.
void readInto(PacketReader& r, Spool& spool, uint64_t n) {
  char buf[16384];
  while (n > 0) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
    r.read(buf, take);
    spool.append(buf, take);
    n -= take;
  }
}

// The chunks must add up to the announced total; too many or too few bytes is a protocol error.
// With an unknown total, any sum is accepted.
Value readPlpValue(PacketReader& r, const SpoolOptions& opt) {
  const uint64_t total = r.u64();
  if (total == kPlpNull) return Value::null();
  Spool spool(opt);
  if (total != kPlpUnknown) spool.expect(total);
  uint64_t got = 0;
  for (;;) {
    const uint32_t chunk = r.u32();
    if (chunk == 0) break;
    got += chunk;
    if (total != kPlpUnknown && got > total) throw ProtocolError("PLP chunks exceed the announced length");
    readInto(r, spool, chunk);
  }
  if (total != kPlpUnknown && got != total) throw ProtocolError("PLP chunks do not match the announced length");
  return spool.finish();
}

// Reads n bytes as an unsigned little-endian integer: 01 02 00 gives 0x0201.
uint64_t readLE(PacketReader& r, int n) {
  uint64_t v = 0;
  for (int k = 0; k < n; ++k) v |= uint64_t(r.u8()) << (8 * k);
  return v;
}

Value dateTimeValue(int32_t days, int64_t ticks, int16_t offset = 0) {
  Value v;
  v.kind = Value::Kind::DateTime;
  v.dt.days = days;
  v.dt.ticks = ticks;
  v.dt.offsetMinutes = offset;
  return v;
}

Value intValue(int64_t i) {
  Value v;
  v.kind = Value::Kind::Int;
  v.i = i;
  return v;
}

Value floatValue(double f) {
  Value v;
  v.kind = Value::Kind::Float;
  v.f = f;
  return v;
}

// Reads a value whose length is already known. Money stays as the integer scaled by 10,000, its
// halves read high first, which matches toMoney and writeValue. Types without a case here skip len
// bytes and yield NULL.
Value fixedValue(PacketReader& r, SqlType type, int len) {
  switch (type) {
    case SqlType::Bit:
    case SqlType::TinyInt: return intValue(r.u8());
    case SqlType::SmallInt: return intValue(int16_t(r.u16()));
    case SqlType::Int: return intValue(int32_t(r.u32()));
    case SqlType::BigInt: return intValue(int64_t(r.u64()));
    case SqlType::Real: {
      uint32_t bits = r.u32();
      float f;
      std::memcpy(&f, &bits, 4);
      return floatValue(f);
    }
    case SqlType::Float: {
      uint64_t bits = r.u64();
      double d;
      std::memcpy(&d, &bits, 8);
      return floatValue(d);
    }
    case SqlType::Money: {
      uint64_t hi = r.u32();
      uint64_t lo = r.u32();
      return intValue(int64_t((hi << 32) | lo));
    }
    case SqlType::SmallMoney: return intValue(int32_t(r.u32()));
    case SqlType::DateTime: {
      int32_t days = int32_t(r.u32());
      uint32_t t300 = r.u32();
      // The inverse of writeValue's rounding: 300 units give (30,000,000 + 1) / 3 = 10,000,000
      // ticks, exactly one second.
      return dateTimeValue(days + kDaysTo1900, (int64_t(t300) * 100000 + 1) / 3);
    }
    case SqlType::SmallDateTime: {
      uint16_t days = r.u16();
      uint16_t minutes = r.u16();
      return dateTimeValue(int32_t(days) + kDaysTo1900, int64_t(minutes) * kTicksPerMinute);
    }
    case SqlType::UniqueIdentifier: {
      Value v;
      v.kind = Value::Kind::Guid;
      v.bytes = r.bytes(16);
      return v;
    }
    default: r.skip(uint64_t(len)); return Value::null();
  }
}

}  // namespace

// The leading token decides which bytes follow. Tokens for fixed types set fixedLength, so
// readWireValue reads them with no length byte; nullable variants record the maximum length.
WireType readTypeInfo(PacketReader& r) {
  WireType w;
  w.token = r.u8();
  ColumnType& type = w.type;
  auto nType = [](int len) {
    switch (len) {
      case 1: return SqlType::TinyInt;
      case 2: return SqlType::SmallInt;
      case 4: return SqlType::Int;
      default: return SqlType::BigInt;
    }
  };
  switch (w.token) {
    case kInt1:
      type.type = SqlType::TinyInt;
      w.fixedLength = 1;
      break;
    case kBit:
      type.type = SqlType::Bit;
      w.fixedLength = 1;
      break;
    case kInt2:
      type.type = SqlType::SmallInt;
      w.fixedLength = 2;
      break;
    case kInt4:
      type.type = SqlType::Int;
      w.fixedLength = 4;
      break;
    case kInt8:
      type.type = SqlType::BigInt;
      w.fixedLength = 8;
      break;
    case kFlt4:
      type.type = SqlType::Real;
      w.fixedLength = 4;
      break;
    case kFlt8:
      type.type = SqlType::Float;
      w.fixedLength = 8;
      break;
    case kMoney:
      type.type = SqlType::Money;
      w.fixedLength = 8;
      break;
    case kMoney4:
      type.type = SqlType::SmallMoney;
      w.fixedLength = 4;
      break;
    case kDateTime:
      type.type = SqlType::DateTime;
      w.fixedLength = 8;
      break;
    case kDateTim4:
      type.type = SqlType::SmallDateTime;
      w.fixedLength = 4;
      break;
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimN:
    case kGuid: {
      const uint8_t maxLen = r.u8();
      w.maxLength = maxLen;
      if (w.token == kIntN) {
        // Only the four integer widths are accepted for INTN.
        if (maxLen != 1 && maxLen != 2 && maxLen != 4 && maxLen != 8) throw ProtocolError("bad INTN length");
        type.type = nType(maxLen);
      } else if (w.token == kBitN) {
        type.type = SqlType::Bit;
      } else if (w.token == kFltN) {
        // Any length other than 4 maps to the 8-byte type, for FLTN, MONEYN and DATETIMN alike.
        type.type = maxLen == 4 ? SqlType::Real : SqlType::Float;
      } else if (w.token == kMoneyN) {
        type.type = maxLen == 4 ? SqlType::SmallMoney : SqlType::Money;
      } else if (w.token == kDateTimN) {
        type.type = maxLen == 4 ? SqlType::SmallDateTime : SqlType::DateTime;
      } else {
        type.type = SqlType::UniqueIdentifier;
      }
      break;
    }
    case kDecimalN:
    case kNumericN:
    case kDecimalLegacy:
    case kNumericLegacy:
      w.maxLength = r.u8();
      type.type = (w.token == kNumericN || w.token == kNumericLegacy) ? SqlType::Numeric : SqlType::Decimal;
      type.precision = r.u8();
      type.scale = r.u8();
      // The precision must be 1..38 and the scale no larger than it, so writeValue's fallbacks are
      // never needed for incoming types.
      if (type.precision < 1 || type.precision > 38 || type.scale > type.precision)
        throw ProtocolError("bad decimal precision/scale");
      break;
    case kDate: type.type = SqlType::Date; break;
    case kTime:
    case kDateTime2:
    case kDateTimeOffset:
      type.type =
          w.token == kTime ? SqlType::Time : (w.token == kDateTime2 ? SqlType::DateTime2 : SqlType::DateTimeOffset);
      type.scale = r.u8();
      if (type.scale > 7) throw ProtocolError("bad time scale");
      break;
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary: {
      const uint16_t maxLen = r.u16();
      w.maxLength = maxLen;
      const bool chars = w.token == kBigVarChar || w.token == kBigChar || w.token == kNVarChar || w.token == kNChar;
      if (chars) r.skip(5);  // collation: values arrive in the wire encoding and stay in it
      switch (w.token) {
        case kBigVarChar: type.type = SqlType::VarChar; break;
        case kBigChar: type.type = SqlType::Char; break;
        case kNVarChar: type.type = SqlType::NVarChar; break;
        case kNChar: type.type = SqlType::NChar; break;
        case kBigVarBinary: type.type = SqlType::VarBinary; break;
        default: type.type = SqlType::Binary; break;
      }
      // 0xFFFF marks a (max) value sent as PLP, which is only allowed for the variable-length
      // types.
      if (maxLen == 0xFFFF) {
        if (w.token == kBigChar || w.token == kNChar || w.token == kBigBinary)
          throw ProtocolError("fixed-length type sent as PLP");
        type.length = -1;
        w.plp = true;
      } else {
        // Wide types record their length in characters: 100 bytes means 50.
        type.length = (w.token == kNVarChar || w.token == kNChar) ? maxLen / 2 : maxLen;
      }
      break;
    }
    case kText:
    case kNText:
    case kImage:
      // Text types carry a four-byte maximum length; text and ntext are followed by a collation,
      // which is skipped.
      w.maxLength = r.u32();
      if (w.token != kImage) r.skip(5);
      type.type = w.token == kText ? SqlType::Text : (w.token == kNText ? SqlType::NText : SqlType::Image);
      type.length = -1;
      break;
    case kXml:
      type.type = SqlType::Xml;
      type.length = -1;
      w.plp = true;
      if (r.u8() != 0) {  // schema collection: database, owner, name
        r.skip(uint64_t(r.u8()) * 2);
        r.skip(uint64_t(r.u8()) * 2);
        r.skip(uint64_t(r.u16()) * 2);
      }
      break;
    default: throw ProtocolError("unsupported data type 0x" + std::to_string(w.token));
  }
  return w;
}

// textPointers selects between the row form, where each text, ntext or image value starts with a
// text pointer and timestamp, and the parameter form, which has neither.
Value readWireValue(PacketReader& r, const WireType& w, const SpoolOptions& spool, bool textPointers) {
  const ColumnType& type = w.type;
  if (w.fixedLength > 0) return fixedValue(r, type.type, w.fixedLength);
  switch (w.token) {
    case kIntN:
    case kBitN:
    case kFltN:
    case kMoneyN:
    case kDateTimN:
    case kGuid: {
      const uint8_t len = r.u8();
      if (len == 0) return Value::null();
      const uint8_t t = w.token;
      const bool okLen = (t == kIntN && (len == 1 || len == 2 || len == 4 || len == 8)) || (t == kBitN && len == 1) ||
                         ((t == kFltN || t == kMoneyN || t == kDateTimN) && (len == 4 || len == 8)) ||
                         (t == kGuid && len == 16);
      if (!okLen) throw ProtocolError("bad value length for a fixed-size type");
      SqlType actual = type.type;
      // The type actually read follows this value's length, not the declared maximum: an INTN(8)
      // parameter arriving with length 4 is read as Int.
      if (t == kIntN)
        actual = len == 1 ? SqlType::TinyInt : len == 2 ? SqlType::SmallInt : len == 4 ? SqlType::Int : SqlType::BigInt;
      if (t == kFltN) actual = len == 4 ? SqlType::Real : SqlType::Float;
      if (t == kMoneyN) actual = len == 4 ? SqlType::SmallMoney : SqlType::Money;
      if (t == kDateTimN) actual = len == 4 ? SqlType::SmallDateTime : SqlType::DateTime;
      return fixedValue(r, actual, len);
    }
    case kDecimalN:
    case kNumericN:
    case kDecimalLegacy:
    case kNumericLegacy: {
      const uint8_t len = r.u8();
      if (len == 0) return Value::null();
      // A decimal value is one sign byte plus 1 to 16 magnitude bytes.
      if (len < 2 || len > 17) throw ProtocolError("bad decimal length");
      const bool positive = r.u8() != 0;
      u128 mag = 0;
      for (int k = 0; k < len - 1; ++k) mag |= u128(r.u8()) << (8 * k);
      Value v;
      v.kind = Value::Kind::Decimal;
      // Stored as text at the declared scale, so magnitude 1235 at scale 2 becomes "12.35". A
      // negative zero is kept positive.
      v.bytes = formatDecimal(!positive && mag != 0, mag, type.scale);
      return v;
    }
    case kDate: {
      const uint8_t len = r.u8();
      if (len == 0) return Value::null();
      if (len != 3) throw ProtocolError("bad date length");
      return dateTimeValue(int32_t(readLE(r, 3)), 0);
    }
    case kTime:
    case kDateTime2:
    case kDateTimeOffset: {
      const uint8_t len = r.u8();
      if (len == 0) return Value::null();
      const int tlen = timeByteLength(type.scale);
      const int expect = tlen + (w.token == kTime ? 0 : 3) + (w.token == kDateTimeOffset ? 2 : 0);
      if (len != expect) throw ProtocolError("bad time value length");
      // Units are scaled back to ticks: at scale 3, 1000 units become 1000 · 10^4 = 10^7 ticks.
      const int64_t ticks = int64_t(readLE(r, tlen)) * kPow10[7 - type.scale];
      if (w.token == kTime) return dateTimeValue(0, ticks);
      const int32_t days = int32_t(readLE(r, 3));
      if (w.token == kDateTime2) return dateTimeValue(days, ticks);
      const int16_t offset = int16_t(r.u16());
      // UTC on the wire; the engine sees local time plus offset.
      int64_t total = int64_t(days) * kTicksPerDay + ticks + int64_t(offset) * kTicksPerMinute;
      // This undoes writeValue's conversion: UTC day 99 at 23:00 with offset +120 becomes day 100
      // at 01:00, with the same negative-remainder fix-up.
      int32_t ldays = int32_t(total / kTicksPerDay);
      int64_t lticks = total % kTicksPerDay;
      if (lticks < 0) {
        lticks += kTicksPerDay;
        --ldays;
      }
      return dateTimeValue(ldays, lticks, offset);
    }
    case kBigVarChar:
    case kBigChar:
    case kNVarChar:
    case kNChar:
    case kBigVarBinary:
    case kBigBinary: {
      if (w.plp) return readPlpValue(r, spool);
      const uint16_t len = r.u16();
      if (len == 0xFFFF) return Value::null();
      // Values that are not PLP may hold at most 8000 bytes.
      if (len > 8000) throw ProtocolError("value longer than 8000 bytes");
      Value v;
      v.kind = Value::Kind::Bytes;
      v.bytes = r.bytes(len);
      return v;
    }
    case kText:
    case kNText:
    case kImage: {
      if (textPointers) {
        // Rows carry a text pointer and timestamp before the data; none means NULL.
        const uint8_t ptrLen = r.u8();
        if (ptrLen == 0) return Value::null();
        r.skip(ptrLen);
        r.skip(8);
      }
      const uint32_t len = r.u32();
      if (len == 0xFFFFFFFF) return Value::null();
      // A length above 0x7FFFFFFF other than the NULL marker is rejected before anything is read.
      if (len > 0x7FFFFFFF) throw ProtocolError("text value too long");
      Spool s(spool);
      s.expect(len);
      readInto(r, s, len);
      return s.finish();
    }
    case kXml: return readPlpValue(r, spool);
    default: throw ProtocolError("unsupported data type 0x" + std::to_string(w.token));
  }
}

// Reads a parameter's type info and then its value in parameter form, without text pointers,
// writing both into the caller's variables.
void readParamValue(PacketReader& r, const SpoolOptions& spool, ColumnType& type, Value& value) {
  const WireType w = readTypeInfo(r);
  type = w.type;
  value = readWireValue(r, w, spool, false);
}

}  // namespace tds
