#pragma once

#include "transfer/ULobConverter.h"

#include <QString>

#include <cstdint>

class TDAField;

// The common part of the converters that read the rows of one SELECT and
// stream a LOB column of each row (the exporter and the merger). The
// statement is counted first for the progress total, then opened forward
// only, one row per fetch, each LOB left with the driver until it is
// streamed. The loop walks the rows; a row whose conversion fails is counted
// and described by its serial ("Serial: 3") and the next row follows.
class TLobQueryConverter : public TLobConverter {
public:
  using TLobConverter::TLobConverter;
  ~TLobQueryConverter() override;

  // The SELECT the run reads.
  virtual QString GetStatement() = 0;

protected:
  // Counts GetStatement() and opens it; the rows start at the first
  // (RecNo 0) and the LOB field is unset until the caller picks it.
  void OpenRows();
  void CalcTotal() override;
  bool HasNext() override;
  void Next() override;
  void ConvertOneRecord() override;
  // Closes the rows and forgets the LOB field.
  void Close() override;

  // Converts the current row; an error fails this row only, an ERunBroken
  // ends the run.
  virtual void ConvertCurrentRow() = 0;

  TDAField* LobDataField = nullptr;

private:
  // Rows as the server counted them, -1 when it could not.
  std::int64_t FCountedTotal = -1;
};
