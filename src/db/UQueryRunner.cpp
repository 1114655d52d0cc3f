#include "db/UQueryRunner.h"

#include "base/UException.h"
#include "base/UTextRule.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDAScript.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"
#include "db/UTSqlLexer.h"

#include <QCoreApplication>

#include <functional>

// One run on the worker thread: what it runs and what it brings back.
struct TQueryRunner::TJob {
  TQueryKind Kind = TQueryKind::Select;
  QString Text;
  std::unique_ptr<TDAQuery> Query;
  TUpdateTarget Target;  // where edited rows of the select go, or why they cannot
  TDARowSet Rows;
  QString Error;
  bool Failed = false;

  void RunSelect(TDAConnection* connection, const TJobContext& context);
  void RunScript(TDAConnection* connection, const TJobContext& context);
};

void TQueryRunner::TJob::RunSelect(TDAConnection* connection, const TJobContext& context) {
  // The table and key of the rows, while the session is still free.
  try {
    auto dictionary = TDBObjectFactory::CreateDictionary(connection);
    Target = FindUpdateTarget(Text, *dictionary);
  } catch (const std::exception& e) {
    Target = TUpdateTarget();
    Target.Reason = QStringLiteral("the catalog could not be read: ") + ErrorMessage(e);
  }
  auto query = std::make_unique<TDAQuery>(connection);
  query->SetParamCheck(false);  // the user's text goes to the server as written
  query->SetSQL(Text);
  {
    const auto cancel = context.OnCancel([q = query.get()] { q->Cancel(); });
    query->Open();
  }
  Query = std::move(query);
}

void TQueryRunner::TJob::RunScript(TDAConnection* connection, const TJobContext& context) {
  TDAScript script(connection);
  script.SetSQL(Text);
  // A failing statement stops the script; its message is the report.
  script.SetOnError([this](TDAScript&, const EDatabaseError& error, const QString&, TErrorAction& action) {
    Failed = true;
    Error = error.Message();
    action = TErrorAction::eaAbort;
  });
  {
    const auto cancel = context.OnCancel([&script] { script.Cancel(); });
    script.Execute();
  }
  if (!Failed) Rows = script.LastResult();
}

TQueryRunner::TQueryRunner(TDBObjectFactory& factory, QObject* parent)
    : QObject(parent), FFactory(factory), FConnection(std::make_unique<TDAConnection>()),
      FSideConnection(std::make_unique<TDAConnection>()), FModel(new TQueryResultModel(this)) {
  qRegisterMetaType<TQueryRunResult>();
}

TQueryRunner::~TQueryRunner() { Close(); }

namespace {

// Reserved words that begin a statement and never stand inside a select.
bool BeginsStatement(const QList<TSqlToken>& t, qsizetype i) {
  // A join hint: "inner merge join".
  if (t[i].IsWord("MERGE")) return !(i + 1 < t.size() && t[i + 1].IsWord("JOIN"));
  for (const char* w : {"INSERT",      "UPDATE",   "DELETE",    "EXEC",      "EXECUTE",    "CREATE",  "ALTER",
                        "DROP",        "TRUNCATE", "DECLARE",   "SET",       "USE",        "PRINT",   "IF",
                        "WHILE",       "BEGIN",    "RAISERROR", "GRANT",     "REVOKE",     "DENY",    "WAITFOR",
                        "BACKUP",      "RESTORE",  "DBCC",      "COMMIT",    "ROLLBACK",   "SAVE",    "RETURN",
                        "GOTO",        "BULK",     "OPEN",      "CLOSE",     "DEALLOCATE", "KILL",    "CHECKPOINT",
                        "RECONFIGURE", "SHUTDOWN", "READTEXT",  "WRITETEXT", "UPDATETEXT", "SETUSER", "REVERT"})
    if (t[i].IsWord(w)) return true;
  return false;
}

// Every statement of the text is a select: each one's verb is SELECT and
// nothing after it at its own level begins another kind of statement.
bool OnlySelects(const QList<TSqlToken>& t) {
  qsizetype begin = 0;
  bool any = false;
  while (begin < t.size()) {
    if (t[begin].IsSymbol(';')) {
      ++begin;
      continue;
    }
    const qsizetype verb = TTSqlLexer::StatementVerb(t, begin);
    if (verb < 0 || !t[verb].IsWord("SELECT")) return false;
    any = true;
    int depth = 0;
    qsizetype i = verb + 1;
    for (; i < t.size(); ++i) {
      const TSqlToken& k = t[i];
      if (k.Kind == TSqlTokenKind::BatchEnd) return false;
      if (k.IsSymbol('(')) ++depth;
      if (k.IsSymbol(')')) --depth;
      if (depth > 0) continue;
      if (k.IsSymbol(';')) break;
      if (BeginsStatement(t, i)) return false;
    }
    begin = i;
  }
  return any;
}

}  // namespace

TQueryKind TQueryRunner::KindOf(const QString& text) {
  return OnlySelects(TTSqlLexer::Significant(text)) ? TQueryKind::Select : TQueryKind::Script;
}

QString TQueryRunner::QueryText(const QString& text) {
  QString sql = TrimControl(text);
  if (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
  return sql;
}

bool TQueryRunner::Run(const QString& text) {
  if (IsRunning()) return false;
  QObject::disconnect(FFirstBlock);
  FStart.start();
  // The previous result goes first: it frees this runner's session.
  FModel->Clear();
  FSelectSql.clear();
  auto job = std::make_shared<TJob>();
  job->Kind = KindOf(text);
  job->Text = job->Kind == TQueryKind::Select ? QueryText(text) : text;
  Start(job);
  return true;
}

void TQueryRunner::Start(const std::shared_ptr<TJob>& job) {
  FJob = job;
  TDAConnection* app = FFactory.GetConnection();
  if (!FConnection->Connected()) {
    if (!app || !app->Connected()) {
      job->Failed = true;
      job->Error = job->Kind == TQueryKind::Select ? QStringLiteral("Can not run a query: the connection is not open")
                                                   : QStringLiteral("Can not run a script: the connection is not open");
      QMetaObject::invokeMethod(
          this, [this, job] { Finish(job); }, Qt::QueuedConnection);
      return;
    }
    FConnection->AssignSettings(*app);
  }
  TDAConnection* connection = FConnection.get();
  FWorker.Start(
      [job, connection](const TJobContext& context) {
        if (context.Cancelled()) throw EDatabaseError(QStringLiteral("Operation cancelled"));
        if (!connection->Connected()) connection->Open();
        if (job->Kind == TQueryKind::Select)
          job->RunSelect(connection, context);
        else
          job->RunScript(connection, context);
      },
      [this, job](const TJobOutcome& outcome) {
        if (!outcome.Ok()) {
          job->Failed = true;
          job->Error = outcome.Error.isEmpty() ? QStringLiteral("Operation cancelled") : outcome.Error;
        }
        Finish(job);
      });
}

void TQueryRunner::Finish(const std::shared_ptr<TJob>& job) {
  // A run Close stopped reports nothing.
  if (FJob != job) return;
  FJob.reset();
  TQueryRunResult result;
  result.Kind = job->Kind;
  result.Failed = job->Failed;
  result.Error = job->Error;
  if (!job->Failed && job->Kind == TQueryKind::Select) {
    FSelectSql = job->Text;
    FModel->SetQuery(std::move(job->Query));
    TUpdateTarget& target = job->Target;
    target.MapColumns(FModel->FieldNames());
    if (target.Editable()) {
      QList<TFieldType> types;
      for (int c = 0; c < FModel->FieldCount(); ++c) types << FModel->FieldType(c);
      FModel->SetRowWriter(std::make_unique<TRowWriter>(SideConnection(), target, types));
    } else {
      FModel->SetReadOnlyReason(target.Reason);
    }
    result.Rows = true;
  } else if (!job->Failed && !job->Rows.IsEmpty()) {
    FModel->SetRowSet(std::move(job->Rows));
    FModel->SetReadOnlyReason(QStringLiteral("the rows come from a script"));
    result.Rows = true;
  }
  if (result.Rows) result.ReadOnlyReason = FModel->ReadOnlyReason();
  if (FModel->Fetching()) {
    // The run ends with its first rows, which are read off this thread.
    QObject::disconnect(FFirstBlock);
    FFirstBlock = connect(FModel, &TQueryResultModel::BlockFetched, this, [this, result]() mutable {
      QObject::disconnect(FFirstBlock);
      result.Milliseconds = FStart.elapsed();
      emit Finished(result);
    });
    return;
  }
  result.Milliseconds = FStart.elapsed();
  emit Finished(result);
}

void TQueryRunner::Cancel() {
  if (FJob)
    FWorker.Cancel();
  else if (FFirstBlock)
    FModel->CancelFetch();
}

void TQueryRunner::Close() {
  QObject::disconnect(FFirstBlock);
  if (FJob) {
    // The queued end of this run finds no job and reports nothing; the
    // statement it opened is freed here, while its session is still open.
    std::shared_ptr<TJob> job = std::move(FJob);
    FWorker.Cancel();
    FWorker.Wait();
    job->Query.reset();
  }
  if (FModel) FModel->Clear();
  if (FConnection) FConnection->Close();
  if (FSideConnection) FSideConnection->Close();
}

TDAConnection* TQueryRunner::SideConnection() {
  if (!FSideConnection->Connected()) FSideConnection->AssignSettings(*FConnection);
  return FSideConnection.get();
}
