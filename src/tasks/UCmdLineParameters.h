#pragma once

#include "base/UCmdLineParameter.h"

#include <QList>

// The program's command-line parameters, one row each, and the one place
// that knows them: the headless run reads its values through these rows,
// --help lists them, batch scripts write them, the logon keys among them
// ask for a command-line logon and the secret ones are masked in logs and
// reports (RegisterSecrets).
//
// A new parameter is one row in All() (UCmdLineParameters.cpp). A parameter
// the run reads by name also gets a constant below, named after it: the
// constant is a reference to its row, bound by the name at start-up, so a
// constant cannot exist without its row (the program stops at start with
// the name). Logon keys come from the logon option of the database layer
// (TMsSqlDBLogonOption::CmdLineKeys).
class TCmdLineParameters {
public:
  static const TCmdLineParameter& Task;
  static const TCmdLineParameter& Sql;
  static const TCmdLineParameter& LogFile;
  static const TCmdLineParameter& Verify;
  static const TCmdLineParameter& Manifest;
  static const TCmdLineParameter& Resume;
  static const TCmdLineParameter& PieceBytes;
  static const TCmdLineParameter& BatchRows;
  static const TCmdLineParameter& BatchBytes;
  static const TCmdLineParameter& FromManifest;
  static const TCmdLineParameter& KeyMap;
  static const TCmdLineParameter& Table;

  // Every row, in the order --help lists them: the run's own parameters,
  // then the logon keys.
  static const QList<TCmdLineParameter>& All();
  // The row whose name or alias is exactly name (any case); nullptr when none.
  static const TCmdLineParameter* Find(const QString& name);
  // Whether parameter is one of the rows of All() itself, not a copy.
  static bool IsRow(const TCmdLineParameter& parameter);
  // The name or alias (as the table spells it) nearest to name, when it is
  // near enough to be a slip of the keyboard: at most two edits (a swap of
  // two neighbours is one), and at most one for names of up to five
  // letters; letter case does not count. Empty when none is.
  static QString Nearest(const QString& name);
  // What the run says about the command-line entry number (from 1) that
  // it ignores: an unknown name ("unknown parameter resme is ignored; did
  // you mean resume?"), a name without "=", an entry without a name. Text
  // that is not a name is not repeated (it may be a password cut off from
  // its name by a blank). Empty for an entry the run reads, and for a blank
  // one.
  static QString IgnoredEntryWarning(const QString& entry, qsizetype number);
  // Whether an entry of params is named exactly after a logon key or its alias.
  static bool HasLogonKey(const QStringList& params);
  // The names and aliases of the secret rows.
  static QStringList SecretNames();
  // Hands SecretNames to the masking of logs and exception reports; the
  // application root calls it once at start-up.
  static void RegisterSecrets();
  // The "name=value" entry a script passes for the parameter.
  static QString Entry(const TCmdLineParameter& parameter, const QString& value);
  // The text of --help for the program called programName.
  static QString Help(const QString& programName);
};
