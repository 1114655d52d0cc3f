/*
 * Shared run loop of the converters that stream a LOB column from one SELECT. OpenRows counts and
 * opens the statement, and CalcTotal turns the count into the progress total. HasNext and Next
 * walk the rows, and ConvertOneRecord keeps a failing row from ending the run.
 */
#include "transfer/ULobQueryConverter.h"

#include "db/UDAQuery.h"
#include "transfer/ULobTransferHelper.h"

#include <algorithm>
#include <limits>

TLobQueryConverter::~TLobQueryConverter() = default;

void TLobQueryConverter::OpenRows() {
  RecNo = 0;
  LobDataField = nullptr;
  FCountedTotal = TLobTransferHelper::CountAndOpen(*DataQuery(), GetStatement());
}

// A count of 5,000,000,000 is clamped to INT32_MAX; -1 stays -1.
void TLobQueryConverter::CalcTotal() {
  // A statement the server cannot count leaves the total unknown, so every
  // row is still converted.
  Status()->Total = std::int32_t(std::clamp<std::int64_t>(FCountedTotal, -1, std::numeric_limits<std::int32_t>::max()));
}

bool TLobQueryConverter::HasNext() { return DataQuery()->Active() && !DataQuery()->Eof(); }

void TLobQueryConverter::Next() {
  DataQuery()->Next();
  ++RecNo;
}

// ERunBroken is rethrown so the run ends. Any other std::exception is counted, reported with the
// row's serial, and the loop goes on. Exceptions not derived from std::exception pass through.
void TLobQueryConverter::ConvertOneRecord() {
  try {
    ConvertCurrentRow();
  } catch (const ERunBroken&) {
    throw;
  } catch (const std::exception& e) {
    ++Status()->ErrorCount;
    HandleError(QStringLiteral("Serial: ") + QString::number(GetRecordNo()), e);
  }
}

void TLobQueryConverter::Close() {
  DataQuery()->Close();
  LobDataField = nullptr;
}
