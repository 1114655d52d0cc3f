#pragma once

#include "base/UBackgroundJob.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class TDAConnection;
class TDBObjectFactory;
class TQueryResultModel;

// What a statement the user typed is run as.
enum class TQueryKind {
  Select,  // opened as a query whose rows are read as they are shown
  Script,  // run statement by statement; its last result is read whole
};

// How a run ended, as Finished reports it.
struct TQueryRunResult {
  TQueryKind Kind = TQueryKind::Select;
  bool Failed = false;
  QString Error;           // the failing statement's or the connection's message
  bool Rows = false;       // the model shows rows of this run
  QString ReadOnlyReason;  // why the rows shown cannot be edited; empty when they can
  qint64 Milliseconds = 0;
};
Q_DECLARE_METATYPE(TQueryRunResult)

// Runs the statements of a query window, without the window.
//
// Each runner runs on a session of its own, opened with the settings of the
// application's connection: SQL Server runs one statement at a time per
// session, and a result stays open while its rows are read in blocks, so
// sharing the application's session would block the object tree, the
// exports and every other window until the rows were read to the end.
//
// The statement runs as a background job so the caller's thread stays free
// and Cancel reaches the driver (SQLCancel); the job's outcome comes back to
// the runner's thread, and the rows are then read there, in blocks, by the
// result model as its view asks for them.
//
// Edited rows are written through a second session, opened at the first
// write: the first is still busy with the rest of the result while the user
// edits the rows already shown.
class TQueryRunner : public QObject {
  Q_OBJECT
public:
  explicit TQueryRunner(TDBObjectFactory& factory, QObject* parent = nullptr);
  ~TQueryRunner() override;

  // A text that begins with a select opens as a query, anything else runs
  // as a script. Comments are not its beginning, and "WITH ... SELECT" and
  // "(SELECT ...)" begin a select. A text that goes on with a statement other
  // than a select, or with a GO line, is a script: the query path would
  // leave the rest of the text to the server to run or drop as the rows are
  // read or closed.
  static TQueryKind KindOf(const QString& text);
  static bool IsSelectText(const QString& text) { return KindOf(text) == TQueryKind::Select; }
  // The query text of the select path: trimmed, one trailing ";" removed.
  static QString QueryText(const QString& text);

  TQueryResultModel* Model() const { return FModel; }

  // Frees the previous result and starts the text; Finished follows, also
  // when the run cannot start. Returns false, and starts nothing, while a
  // run is going.
  bool Run(const QString& text);
  // Asks the driver to stop the running statement; the run then finishes
  // as failed with the driver's message.
  void Cancel();
  // A run lasts until its first rows have come.
  bool IsRunning() const { return FJob != nullptr || bool(FFirstBlock); }
  // Stops and waits for a run, frees the result and closes both sessions.
  void Close();

  // The select whose rows the model shows; empty after a script.
  QString SelectSql() const { return FSelectSql; }
  // The second session with the settings of the first (opened by its user):
  // LOBs of a read-only result are read there while the first still reads
  // the result.
  TDAConnection* SideConnection();

signals:
  void Finished(const TQueryRunResult& result);

private:
  struct TJob;
  void Start(const std::shared_ptr<TJob>& job);
  void Finish(const std::shared_ptr<TJob>& job);

  TDBObjectFactory& FFactory;
  std::unique_ptr<TDAConnection> FConnection;      // runs the statements
  std::unique_ptr<TDAConnection> FSideConnection;  // writes edited rows, reads LOBs for the editors
  TQueryResultModel* FModel = nullptr;
  QString FSelectSql;
  TBackgroundJob FWorker;
  std::shared_ptr<TJob> FJob;
  QMetaObject::Connection FFirstBlock;  // a run that waits for its first rows
  QElapsedTimer FStart;
};
