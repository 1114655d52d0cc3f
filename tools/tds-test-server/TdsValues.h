#pragma once
// Column and parameter types and values in their TDS 7.4 wire form: TYPE_INFO
// with the metadata SQL Server sends, row values (PLP chunks for the (max)
// types, text pointers for text/ntext/image), and the decoding of RPC
// parameters, large ones spooled to a file while they are read.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine.h"
#include "TdsWire.h"

namespace tds {

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, flags 0xD0, sort id 0x34 (code page 1252).
extern const uint8_t kCollation[5];

// TYPE_INFO as SQL Server writes it for a result column or a return value.
void writeTypeInfo(PacketWriter& w, const ColumnType& t);
// COLMETADATA token for a result set.
void writeColMetadata(PacketWriter& w, const std::vector<ColumnInfo>& cols);
// ROW or NBCROW token. textSize caps text/ntext/image and (max) values (bytes).
void writeRow(PacketWriter& w, const std::vector<ColumnInfo>& cols, const std::vector<Value>& values, int64_t textSize);
// One value in the form TYPE_INFO announced for t. textSize < 0: no cap.
void writeValue(PacketWriter& w, const ColumnType& t, const Value& v, int64_t textSize);

struct SpoolOptions {
  std::string dir;               // where large incoming values are spooled
  uint64_t threshold = 1 << 20;  // values above this many bytes go to a file
};

// TYPE_INFO as a client sends it (RPC parameters, bulk-load COLMETADATA).
struct WireType {
  uint8_t token = 0;
  ColumnType type;
  int fixedLength = 0;  // fixed-size types without a length byte
  uint32_t maxLength = 0;
  bool plp = false;  // (max) types and xml: values come in PLP chunks
};
WireType readTypeInfo(PacketReader& r);
// One value of that type. textPointers: text/ntext/image values carry a text
// pointer and timestamp first (rows of a bulk load, not RPC parameters).
Value readWireValue(PacketReader& r, const WireType& w, const SpoolOptions& spool, bool textPointers);

// Reads one parameter's TYPE_INFO and value from an RPC request. Throws
// ProtocolError on malformed or unsupported input.
void readParamValue(PacketReader& r, const SpoolOptions& spool, ColumnType& type, Value& value);

// The byte length a time/datetime2/datetimeoffset value of this scale uses for its time part.
int timeByteLength(int scale);

}  // namespace tds
