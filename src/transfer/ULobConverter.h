#pragma once

#include "transfer/UIterativeConverter.h"

#include <QString>

#include <cstdint>
#include <memory>

class TDAConnection;
class TDAQuery;
class TDBDictionary;
class TTaskSession;

// The common base of the LOB exporter, importer and merger: the query that
// reads or writes the LOBs, the zero-based index of the current record (or
// file), and the task the run executes.
class TLobConverter : public TIterativeConverter {
public:
  // The query works on the given connection (or on none until one is set on
  // DataQuery()). The dictionary, not owned, names tables and columns for
  // that connection; without one the converter makes its own.
  explicit TLobConverter(TDAConnection* connection = nullptr, TDBDictionary* dictionary = nullptr);
  ~TLobConverter() override;

  TDAQuery* DataQuery() const { return FDataQuery.get(); }

  void SetDictionary(TDBDictionary* dictionary) { FDictionary = dictionary; }
  // The given dictionary, or one of the converter's own for the query's
  // connection.
  TDBDictionary* Dictionary();

  // An interactive run (a dialog) keeps its task as the recent task; a
  // headless run never does.
  void SetInteractive(bool interactive) { FInteractive = interactive; }
  bool IsInteractive() const { return FInteractive; }

  // The task of this run, not owned; unset for the merger.
  TTaskSession* Session() const { return FSession; }
  void SetSession(TTaskSession* session) { FSession = session; }

  std::int32_t GetRecNo() const { return RecNo; }

  // "recent." + the session's file extension in the "Corvalen" data folder.
  static QString RecentSessionFileName(const QString& fileExt);

protected:
  // One-based number of the current record: the record's "serial".
  std::int32_t GetRecordNo() override { return RecNo + 1; }

  // Keeps a copy of an interactively run task as recent.elt / recent.ilt;
  // other runs never write it. Called by Prepare of the exporter and
  // importer right after they have set the session.
  void SaveRecentSession();

  std::int32_t RecNo = 0;

private:
  std::unique_ptr<TDAQuery> FDataQuery;
  TTaskSession* FSession = nullptr;
  TDBDictionary* FDictionary = nullptr;
  std::unique_ptr<TDBDictionary> FOwnDictionary;
  bool FInteractive = false;
};
