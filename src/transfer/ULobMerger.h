#pragma once

#include "transfer/ULobQueryConverter.h"

#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <memory>

class TDAField;
class TDBDictionary;

// Writes the LOB values of the rows of one table, one after the other, into
// a single file: each non-NULL value's bytes followed by CR LF, in the order
// the server returns the rows; NULL values add nothing. No header, no byte
// order mark, nothing after the last CR LF.
//
// The file is built beside its final name and takes that name only when the
// run ends (normally or stopped), so an older file stays whole when the run
// fails. A row that fails half-way is cut off again before the next row.
//
//   TLobMerger merger;
//   merger.SetSchema("dbo"); merger.SetTable("Notes");
//   merger.SetLobField("Body"); merger.SetFileName("/tmp/all.txt");
//   merger.Convert();
class TLobMerger : public TLobQueryConverter {
public:
  explicit TLobMerger(TDAConnection* connection = nullptr, TDBDictionary* dictionary = nullptr);
  ~TLobMerger() override;

  void SetSchema(const QString& schema) { Schema = schema; }
  void SetTable(const QString& table) { Table = table; }
  void SetWhere(const QString& where) { Where = where; }
  void SetLobField(const QString& lobField) { LobField = lobField; }
  void SetFileName(const QString& fileName) { FileName = fileName; }
  // Not owned; by default the program's dictionary.

  // "select " + LOB column + " from " + table [+ filter].
  QString GetStatement() override;

  QString Schema;
  QString Table;
  QString Where;
  QString LobField;
  QString FileName;

protected:
  void Prepare() override;
  void AfterLoop() override;
  void Close() override;
  void ConvertCurrentRow() override;

private:
  std::unique_ptr<QSaveFile> OutputFile;
};
