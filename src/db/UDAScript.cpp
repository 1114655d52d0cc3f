#include "db/UDAScript.h"

#include "db/UDAConnection.h"
#include "db/UDAQuery.h"

#include <QRegularExpression>

QStringList TDAScript::SplitBatches(const QString& script) {
  static const QRegularExpression goLine(QStringLiteral("^\\s*go\\s*$"), QRegularExpression::CaseInsensitiveOption);
  QStringList batches;
  QStringList current;
  auto flush = [&] {
    const QString batch = current.join(QLatin1Char('\n'));
    if (!batch.trimmed().isEmpty()) batches << batch;
    current.clear();
  };
  QString text = script;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (goLine.match(line).hasMatch())
      flush();
    else
      current << line;
  }
  flush();
  return batches;
}

bool TDAScript::Execute() {
  if (!FConnection || !FConnection->Connected())
    throw EDatabaseError(QStringLiteral("Can not run a script: the connection is not open"));
  FLastResult = TDARowSet();
  FExecuted = 0;
  FCancelled = false;
  for (const QString& batch : SplitBatches(FSql)) {
    try {
      TDAQuery query(FConnection);
      query.SetParamCheck(false);  // a script is sent as written
      query.SetSQL(batch);
      {
        std::lock_guard lock(FRunningLock);
        if (FCancelled) throw EDatabaseError(QStringLiteral("Operation cancelled"));
        FRunning = &query;
      }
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
      if (action == TErrorAction::eaContinue && !FCancelled) continue;
      if (action == TErrorAction::eaContinue) return false;
      if (action == TErrorAction::eaAbort) return false;
      throw;
    }
  }
  return true;
}

void TDAScript::Cancel() {
  std::lock_guard lock(FRunningLock);
  FCancelled = true;
  if (FRunning) FRunning->Cancel();
}
