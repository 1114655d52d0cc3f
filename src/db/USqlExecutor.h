#pragma once

#include <QString>

// Runs a text of one or more SQL statements on the program's connection.
class TSqlExecutor {
public:
  virtual ~TSqlExecutor() = default;
  // True on success; the first failing statement ends the run with an
  // error carrying the server's message.
  virtual bool Execute(const QString& sql) = 0;
};
