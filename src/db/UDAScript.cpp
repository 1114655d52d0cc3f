/*
 * Splits a script into batches at GO lines and runs each batch through its own TDAQuery, repeating
 * it as its GO count says, while Cancel from another thread can stop it. The lexer finds the GO
 * lines, and the text between them is cut from the original script. Execute publishes the running
 * query in FRunning under FRunningLock, so Cancel either stops that query or stops the next batch
 * from starting. Errors reach the error event, whose action decides between going on, returning
 * false and rethrowing.
 */
#include "db/UDAScript.h"

#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UTSqlLexer.h"

QList<TScriptBatch> TDAScript::SplitBatches(const QString& script) {
  QList<TScriptBatch> batches;
  qsizetype start = 0;
  // Blank pieces are dropped, so two GO lines in a row, or a GO on the first line, add no batch,
  // and that GO's count is lost.
  auto add = [&](qsizetype end, int repeat) {
    const QString text = script.mid(start, end - start);
    if (!text.trimmed().isEmpty()) batches << TScriptBatch{text, repeat};
  };
  TTSqlLexer lexer(script);
  TSqlToken token;
  while (lexer.Next(token)) {
    if (token.Kind != TSqlTokenKind::BatchEnd) continue;
    if (token.Repeat < 1)
      throw EDatabaseError(QStringLiteral("Line %1: the count after GO must be a whole number from 1 to 2147483647: %2")
                               .arg(QStringView(script).left(token.Start).count(QLatin1Char('\n')) + 1)
                               .arg(token.Text.trimmed()));
    // The batch ends with the line before the GO line, without its break.
    qsizetype end = script.lastIndexOf(QLatin1Char('\n'), token.Start);
    // lastIndexOf returns -1 when no break precedes the GO, or a position before start when the GO
    // follows the previous GO line; the piece is then empty.
    if (end < start) end = start;
    if (end > start && script[end - 1] == QLatin1Char('\r')) --end;
    add(end, token.Repeat);
    // The next batch starts after the GO token and the one character that follows it, unless the
    // token ends the text.
    start = token.End() < script.size() ? token.End() + 1 : token.End();
  }
  // The text after the last GO, or the whole script when there is none, runs once.
  add(script.size(), 1);
  return batches;
}

bool TDAScript::Execute() {
  if (!FConnection || !FConnection->Connected())
    throw EDatabaseError(QStringLiteral("Can not run a script: the connection is not open"));
  FLastResult = TDARowSet();
  FExecuted = 0;
  FCancelled = false;
  // Splitting happens before any batch runs, so a bad GO count fails with nothing sent.
  for (const TScriptBatch& each : SplitBatches(FSql)) {
    const QString& batch = each.Text;
    for (int run = 0; run < each.Repeat; ++run) {
      try {
        TDAQuery query(FConnection);
        query.SetParamCheck(false);  // a script is sent as written
        query.SetSQL(batch);
        {
          // Cancel takes the same lock, so it either sets FCancelled before this check, and the
          // batch is refused, or finds FRunning set and cancels the query.
          std::lock_guard lock(FRunningLock);
          if (FCancelled) throw EDatabaseError(QStringLiteral("Operation cancelled"));
          FRunning = &query;
        }
        // forget is declared after query, so it is destroyed first and FRunning is cleared while
        // the query still exists.
        struct TForget {
          TDAScript& Script;
          ~TForget() {
            std::lock_guard lock(Script.FRunningLock);
            Script.FRunning = nullptr;
          }
        } forget{*this};
        query.Open();
        // Walk every result of the batch; keep the rows of the last one that
        // has columns. Errors of later statements surface while moving on.
        bool more = query.FieldCount() > 0;
        while (more) {
          TDARowSet rows;
          for (int c = 0; c < query.FieldCount(); ++c) {
            rows.FieldNames << query.Field(c).FieldName();
            rows.FieldTypes << query.Field(c).DataType();
          }
          while (!query.Eof()) {
            QVariantList values;
            for (int c = 0; c < query.FieldCount(); ++c) values << query.Value(c);
            rows.Rows << values;
            query.Next();
          }
          FLastResult = std::move(rows);
          more = query.NextResult();
        }
        query.Close();
        ++FExecuted;
      } catch (const EDatabaseError& error) {
        TErrorAction action = TErrorAction::eaFail;
        if (FOnError) FOnError(*this, error, batch, action);
        // This continue moves to the next run of the same batch, or to the next batch after its
        // last run.
        if (action == TErrorAction::eaContinue && !FCancelled) continue;
        // After a Cancel, eaContinue still stops the run and returns false.
        if (action == TErrorAction::eaContinue) return false;
        if (action == TErrorAction::eaAbort) return false;
        throw;
      }
    }
  }
  return true;
}

void TDAScript::Cancel() {
  std::lock_guard lock(FRunningLock);
  FCancelled = true;
  if (FRunning) FRunning->Cancel();
}
