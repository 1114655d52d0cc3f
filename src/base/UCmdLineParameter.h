#pragma once

#include "base/UTextRule.h"

#include <QString>
#include <QStringList>

// One "name=value" parameter of the headless program: a row of the program's
// parameter table (tasks/UCmdLineParameters), which the parsing, --help, the
// batch scripts and the masking of secrets all read.
//
// Names are matched exactly, case-insensitively: "server" is the alias of
// "mssql_server", but "sqlserver" or "server2" mean nothing.
struct TCmdLineParameter {
  QString Name;           // what scripts and --help write
  QStringList Aliases;    // short names, read when the name is missing or blank
  QString Placeholder;    // the value's word in --help: "FILE", "HOST"
  QString Help;           // one sentence for --help; "\n" breaks a line
  bool LogonKey = false;  // its presence asks for a logon from the command line
  bool Secret = false;    // its value is never shown or logged

  // Whether name is this parameter's name or one of its aliases.
  bool Matches(const QString& name) const;
};

// The name part of a "name=value" entry; empty without "=".
QString CmdLineParamName(const QString& param);
// The value of the first entry named name, trimmed (TrimControl); empty when
// absent.
QString CmdLineValue(const QStringList& params, const QString& name);
// The parameter's value under its name, or, when that is missing or blank,
// under the first alias that has one.
QString CmdLineValue(const QStringList& params, const TCmdLineParameter& parameter);
