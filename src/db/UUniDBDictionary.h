#pragma once

#include "db/UDBDictionary.h"

// Answers through the data-access layer: object lists of the current
// database and the connection's name.
class TUniDBDictionary : public TDBDictionary {
public:
  QString ClassName() const override { return QStringLiteral("TUniDBDictionary"); }
  // user@server:port:database, parts left out when empty (port when 0).
  QString GetConnectionName() const override;
  QStringList GetTables(const QString& schema) override;
  QStringList GetViews(const QString& schema) override;
  // Names of the schema's objects of one type ("TABLE" or "VIEW") in the
  // current database. Failures raise a plain Exception with the message.
  virtual QStringList GetObjectNames(const QString& schema, const QString& objectType);  // 13
};
