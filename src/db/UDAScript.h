#pragma once

#include "db/UDAError.h"
#include "db/UFieldType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>

class TDAConnection;
class TDAQuery;

// What the error handler wants the script to do after a failing batch.
enum class TErrorAction {
  eaFail,      // stop and raise the error from Execute (the default)
  eaAbort,     // stop quietly
  eaContinue,  // go on with the next batch
};

// The rows of a result kept in memory (the script's last row-returning
// statement), with the column descriptions.
struct TDARowSet {
  QStringList FieldNames;
  QList<TFieldType> FieldTypes;
  QList<QVariantList> Rows;  // QVariant() for NULL; LOBs as QByteArray
  bool IsEmpty() const { return FieldNames.isEmpty(); }
};

// One batch of a script and how often it runs ("GO 3" runs it three times).
struct TScriptBatch {
  QString Text;  // as written, without the GO line
  int Repeat = 1;
  bool operator==(const TScriptBatch&) const = default;
};

// Runs a multi-batch SQL text. The text is split at lines holding only
// "GO" with an optional count and an optional "--" comment (letter case and
// surrounding blanks ignored; a GO inside a string or a comment is text);
// each batch is sent to the server whole, in order, as often as its count
// says. A failing batch raises the error event, which decides whether the
// run stops; batches before it stay applied.
class TDAScript {
public:
  using TErrorEvent =
      std::function<void(TDAScript& sender, const EDatabaseError& error, const QString& batch, TErrorAction& action)>;

  explicit TDAScript(TDAConnection* connection = nullptr) : FConnection(connection) {}

  TDAConnection* Connection() const { return FConnection; }
  void SetConnection(TDAConnection* connection) { FConnection = connection; }
  QString SQL() const { return FSql; }
  void SetSQL(const QString& sql) { FSql = sql; }
  void SetOnError(TErrorEvent handler) { FOnError = std::move(handler); }

  // The batches that are not blank. A GO count of 0 or beyond 2147483647
  // fails with EDatabaseError naming its line, before anything runs.
  static QList<TScriptBatch> SplitBatches(const QString& script);

  // Runs every batch. Returns false when an eaAbort stopped the run.
  bool Execute();

  // Stops a running Execute from another thread: the running batch is
  // cancelled by the driver and fails with its error (through the error
  // event); no later batch starts.
  void Cancel();

  // Rows of the last statement that returned rows during the last run.
  const TDARowSet& LastResult() const { return FLastResult; }
  // Number of batches run successfully in the last run; a batch under
  // "GO n" counts once for each time it ran.
  int ExecutedBatches() const { return FExecuted; }

private:
  TDAConnection* FConnection;
  QString FSql;
  TErrorEvent FOnError;
  TDARowSet FLastResult;
  int FExecuted = 0;
  std::mutex FRunningLock;  // guards FRunning against Cancel
  TDAQuery* FRunning = nullptr;
  std::atomic<bool> FCancelled = false;
};
