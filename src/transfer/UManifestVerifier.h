#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class TDAConnection;
class TDBDictionary;
struct TManifestEntry;

// A row of a manifest that does not match: its serial and key, and why.
struct TManifestDifference {
  std::int64_t Serial = 0;
  QStringList KeyValues;
  QString Message;
  // "Serial: 3, id = 42" CR LF message, as failed records are told.
  QString Text(const QStringList& keyColumns) const;
};

// Checks an export against its manifest: every file the manifest lists
// exists with its size and SHA-256, and, given a connection, every row of
// a table still holds those bytes (read by its key in pieces and hashed as
// they come, never held whole). A row the manifest lists as failed is a
// difference too: its value is not in the folder. Given a target table
// (and a key map when its columns are named otherwise), the rows are read
// there: the check that a migration's documents arrived.
//
//   TManifestVerifier verifier(folder + "/corvalen-manifest.csv", &connection, &dictionary);
//   const bool same = verifier.Run();
//   for (const auto& d : verifier.Differences()) ...
class TManifestVerifier {
public:
  // Without a connection only the files are checked. Neither is owned.
  explicit TManifestVerifier(QString manifestPath, TDAConnection* connection = nullptr,
                             TDBDictionary* dictionary = nullptr);
  ~TManifestVerifier();

  // The session and dictionary the rows are read through (null: files only).
  void SetConnection(TDAConnection* connection, TDBDictionary* dictionary) {
    FConnection = connection;
    FDictionary = dictionary;
  }
  // Bytes per piece read from the server.
  qint64 PieceBytes = 32 * 1024 * 1024;
  // Another table to check the rows in (a migration's target), instead of
  // the one the manifest came from; its rows are found by the manifest's key
  // values. Empty schema: the connection's default.
  QString TargetSchema;
  QString TargetTable;
  // The target's LOB column; empty: the manifest's, as KeyMap maps it.
  QString TargetLobColumn;
  // The manifest's columns as the target names them ("id:doc_id", TKeyMap).
  QString KeyMap;
  // "schema.table" (brackets around either part allowed) into the two.
  static void SplitTableName(const QString& text, QString& schema, QString& table);
  // Called with each difference as it is found.
  std::function<void(const TManifestDifference&)> OnDifference;
  // A note of the run as a whole (how the rows were read), said once.
  std::function<void(const QString& text)> OnNote;

  // True when every row matches. Fails with an exception when the manifest
  // cannot be read or the server cannot be asked.
  bool Run();
  // Asks a running check (on another thread) to end before its next row.
  void Stop() { FStop = true; }
  bool Stopped() const { return FStopped; }

  std::int64_t Rows() const { return FRows; }
  std::int64_t Matched() const { return FRows - std::int64_t(FDifferences.size()); }
  const std::vector<TManifestDifference>& Differences() const { return FDifferences; }
  const QStringList& KeyColumns() const { return FKeyColumns; }
  // Why the rows were not checked against the database (empty when they were).
  const QString& RowsNotChecked() const { return FRowsNotChecked; }
  // The verdict and the time taken: "All 120 rows match    Elapsed:
  // 0:00:01.250", "2 of 120 rows differ    Elapsed: ...", "All 120 files
  // match ..." when the rows were not checked, "Stopped after 40 rows: 1
  // differ ..." for a stopped check.
  QString Summary() const;

private:
  void Differ(const TManifestEntry& entry, const QString& message);
  QString CheckFile(const QString& folder, const TManifestEntry& entry);

  QString FPath;
  TDAConnection* FConnection;
  TDBDictionary* FDictionary;
  QStringList FKeyColumns;
  std::int64_t FRows = 0;
  std::vector<TManifestDifference> FDifferences;
  QString FRowsNotChecked;
  double FElapsed = 0;
  std::atomic<bool> FStop{false};
  bool FStopped = false;
};
