#pragma once
// A query window's result without the window: the rows read by one session,
// written back by another.

#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"

#include <QString>

#include <memory>

// The model over the open select; editable with a row writer when the
// select's rows can be written back, else read-only with the reason.
inline std::unique_ptr<TQueryResultModel> OpenResultModel(const QString& sql, TDAConnection& read, TDAConnection& write,
                                                          TDBDictionary& dictionary) {
  auto target = FindUpdateTarget(sql, dictionary);
  auto model = std::make_unique<TQueryResultModel>();
  auto q = std::make_unique<TDAQuery>(&read);
  q->SetSQL(sql);
  q->Open();
  model->SetQuery(std::move(q));
  model->WaitForFetch();
  target.MapColumns(model->FieldNames());
  if (!target.Editable()) {
    model->SetReadOnlyReason(target.Reason);
    return model;
  }
  QList<TFieldType> types;
  for (int c = 0; c < model->FieldCount(); ++c) types << model->FieldType(c);
  model->SetRowWriter(std::make_unique<TRowWriter>(&write, target, types));
  return model;
}
