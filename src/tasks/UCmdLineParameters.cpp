/*
 * Holds the one table of command-line parameters and the lookups built on it: finding a row by
 * name, suggesting the nearest known name for a slip, warning about ignored entries, listing
 * secret and logon rows, building name=value entries and laying out --help. All() builds the table
 * once, with the run's own rows followed by the logon keys, and every other function walks it in
 * that order. The named constants are bound to rows of that table during static initialization
 * through Row, so a constant whose name has no row stops the program before it runs.
 */
#include "tasks/UCmdLineParameters.h"

#include "base/UExceptionReport.h"
#include "db/UMsSqlDBLogonOption.h"

#include <algorithm>
#include <vector>

namespace {

// --help: the name and value in one column, the aliases in the next, then
// the help text; a help text's later lines start under its first.
constexpr qsizetype NameWidth = 27;
// Each help row starts with two blanks, so NameWidth and AliasWidth each include the one blank
// that follows their column.
constexpr qsizetype AliasWidth = 16;

// Builds one --help row. The name=value text is padded to NameWidth minus one and set between two
// leading blanks and one trailing blank, so the alias column starts at a fixed place when the name
// fits; leftJustified does not cut a longer name, which pushes the rest of the row right. Example:
// task=FILE has nine characters and is padded to 26, leaving 29 characters before its help text
// because task has no aliases.
QString HelpRow(const TCmdLineParameter& parameter) {
  QString row = (parameter.Name + QLatin1Char('=') + parameter.Placeholder).leftJustified(NameWidth - 1);
  row = QStringLiteral("  ") + row + QLatin1Char(' ');
  if (!parameter.Aliases.isEmpty()) {
    QStringList aliases;
    for (const QString& alias : parameter.Aliases) aliases.append(alias + QLatin1Char('='));
    row +=
        (QStringLiteral("(or ") + aliases.join(QStringLiteral(", ")) + QLatin1Char(')')).leftJustified(AliasWidth - 1);
    row += QLatin1Char(' ');
  }
  // The indent is as wide as everything before the help text, so each line break in Help continues
  // under the help text's first character.
  const QString indent(row.size(), QLatin1Char(' '));
  row += parameter.Help;
  row.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
  return row + QLatin1Char('\n');
}

}  // namespace

// A function-local static is built on its first call, so the constants below can be bound during
// static initialization. The references handed out stay valid because the list is const and never
// changes afterwards.
const QList<TCmdLineParameter>& TCmdLineParameters::All() {
  static const QList<TCmdLineParameter> rows =
      QList<TCmdLineParameter>{
          {"task", {}, "FILE", "run an export (.elt) or import (.ilt) task file"},
          {"sql", {}, "FILE", "run a SQL script file"},
          {"logfile", {}, "FILE", "write the run's log to FILE"},
          {"verify",
           {},
           "MANIFEST",
           "check an export against its manifest: every\nfile's size and SHA-256, and with logon\nparameters every "
           "row's value; prints the\ndifferences and exits 0 when all match, 2 when\nnot"},
          {"manifest",
           {},
           "yes|no",
           "(export) write corvalen-manifest.csv beside the\nfiles: per row its key, file, size and SHA-256"},
          {"resume",
           {},
           "no|yes|thorough",
           "(export) skip the rows the manifest lists as\nexported whose file still has that size\n(thorough: and that "
           "SHA-256). A row changed in\nthe database since is found by verify, not by\nresume"},
          {"piecebytes",
           {},
           "N",
           "(export, import) move a value above N bytes in\npieces of N bytes by its row's key (export: the\nprimary "
           "key; import: a unique name column, for\nthe (max) types); 0: every value whole"},
          {"batchrows",
           {},
           "N",
           "(import) insert up to N files with one statement,\nso that a distant server costs a round trip per\n"
           "batch, not per file (default 100); 1: each file\non its own"},
          {"batchbytes", {}, "N", "(import) end a batch once its files hold N bytes\n(default 8388608)"},
          // A migration's: import by manifest, verify against its target.
          {"frommanifest",
           {},
           "FILE",
           "(import) import the files an export's manifest\nlists as exported, each into the row its key\nvalues "
           "name, instead of the task's folder;\nwrites corvalen-import.csv beside it"},
          {"keymap",
           {},
           "SRC:DST,...",
           "(import by manifest, verify) the manifest's\ncolumns as the target names them, for example\n"
           "id:doc_id,data:content"},
          {"table",
           {},
           "SCHEMA.TABLE",
           "(verify) check the rows in this table, found by\nthe manifest's key values, instead of the\ntable the "
           "manifest came from; verify=... with\ntask=IMPORT.ilt checks that task's target"},
      } +
      TMsSqlDBLogonOption::CmdLineKeys();
  return rows;
}

namespace {

// Looks up a row by its exact table spelling, case included. qFatal ends the program, so a
// constant can never refer to a missing row.
const TCmdLineParameter& Row(const char* name) {
  for (const TCmdLineParameter& row : TCmdLineParameters::All())
    if (row.Name == QLatin1String(name)) return row;
  qFatal("The command-line parameter table has no row \"%s\"", name);
}

// Edits from a to b: insertions, deletions, substitutions and swaps of two
// neighbours (the slips of a keyboard), each one.
qsizetype EditDistance(const QString& a, const QString& b) {
  // Uses optimal string alignment: d[i][j] is the distance between the first i characters of a and
  // the first j characters of b, so row 0 and column 0 hold the cost of inserting or deleting
  // everything. The character comparison is case-sensitive, which is why callers lower-case both
  // strings.
  const qsizetype n = a.size();
  const qsizetype m = b.size();
  std::vector<std::vector<qsizetype>> d(size_t(n + 1), std::vector<qsizetype>(size_t(m + 1)));
  for (qsizetype i = 0; i <= n; ++i) d[size_t(i)][0] = i;
  for (qsizetype j = 0; j <= m; ++j) d[0][size_t(j)] = j;
  for (qsizetype i = 1; i <= n; ++i) {
    for (qsizetype j = 1; j <= m; ++j) {
      const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
      qsizetype best = std::min(
          {d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1, d[size_t(i - 1)][size_t(j - 1)] + cost});
      // Handles the swap case: the last two characters are exchanged between a and b, which costs
      // one edit from d[i-2][j-2]. Example: tsak to task is 1 this way, where insertions,
      // deletions and substitutions alone would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
      d[size_t(i)][size_t(j)] = best;
    }
  }
  return d[size_t(n)][size_t(m)];
}

}  // namespace

const TCmdLineParameter& TCmdLineParameters::Task = Row("task");
const TCmdLineParameter& TCmdLineParameters::Sql = Row("sql");
const TCmdLineParameter& TCmdLineParameters::LogFile = Row("logfile");
const TCmdLineParameter& TCmdLineParameters::Verify = Row("verify");
const TCmdLineParameter& TCmdLineParameters::Manifest = Row("manifest");
const TCmdLineParameter& TCmdLineParameters::Resume = Row("resume");
const TCmdLineParameter& TCmdLineParameters::PieceBytes = Row("piecebytes");
const TCmdLineParameter& TCmdLineParameters::BatchRows = Row("batchrows");
const TCmdLineParameter& TCmdLineParameters::BatchBytes = Row("batchbytes");
const TCmdLineParameter& TCmdLineParameters::FromManifest = Row("frommanifest");
const TCmdLineParameter& TCmdLineParameters::KeyMap = Row("keymap");
const TCmdLineParameter& TCmdLineParameters::Table = Row("table");

// Returns a pointer into the static table, so it stays valid for the program's life; the first
// matching row in All() order wins.
const TCmdLineParameter* TCmdLineParameters::Find(const QString& name) {
  for (const TCmdLineParameter& row : All())
    if (row.Matches(name)) return &row;
  return nullptr;
}

// Rows are compared by address, so an equal copy of a row is not a row.
bool TCmdLineParameters::IsRow(const TCmdLineParameter& parameter) {
  for (const TCmdLineParameter& row : All())
    if (&row == &parameter) return true;
  return false;
}

QString TCmdLineParameters::Nearest(const QString& name) {
  const QString wanted = name.toLower();
  QString nearest;
  // The start value 3 is one above the largest allowance, so the first candidate within its
  // allowance is always taken. The strict comparison then keeps the earliest candidate with the
  // smallest distance, and a name comes before its aliases.
  qsizetype nearestDistance = 3;
  for (const TCmdLineParameter& row : All()) {
    for (const QString& known : QStringList(row.Name) + row.Aliases) {
      const qsizetype distance = EditDistance(wanted, known.toLower());
      // The allowance depends on the known name's length, not on the input's: sql allows one edit
      // and resume two. Example: resme against resume has distance 1, within 2, so resume is
      // suggested.
      const qsizetype allowed = known.size() <= 5 ? 1 : 2;
      if (distance <= allowed && distance < nearestDistance) {
        nearest = known;
        nearestDistance = distance;
      }
    }
  }
  return nearest;
}

QString TCmdLineParameters::IgnoredEntryWarning(const QString& entry, qsizetype number) {
  // The trimmed text decides whether the entry is blank and is used when there is no "="; the name
  // before "=" comes from the untrimmed entry.
  const QString text = TrimControl(entry);
  if (text.isEmpty()) return {};
  const qsizetype eq = entry.indexOf(QLatin1Char('='));
  // Text that is not a name is never repeated: it may be a value (a
  // password) that a blank cut off from its name.
  if (eq < 0) {
    const QString noEquals = QStringLiteral(" has no \"=\" and is ignored");
    // A bare known name is an entry whose value was left out; the hint shows the row's
    // placeholder, as in logfile=FILE.
    if (const TCmdLineParameter* row = Find(text))
      return QStringLiteral("parameter ") + text + noEquals + QStringLiteral("; give ") + text + QLatin1Char('=') +
             row->Placeholder;
    const QString nearest = Nearest(text);
    if (!nearest.isEmpty())
      return QStringLiteral("parameter ") + text + noEquals + QStringLiteral("; did you mean ") + nearest +
             QLatin1Char('=') + Find(nearest)->Placeholder + QLatin1Char('?');
    // The text is neither a name nor near one, so only the entry's position is reported.
    return QStringLiteral("parameter number %1").arg(number) + noEquals;
  }
  const QString name = entry.left(eq);
  // A known name is read by the run, so there is nothing to warn about, whatever its value.
  if (Find(name)) return {};
  if (TrimControl(name).isEmpty()) return QStringLiteral("parameter number %1 has no name and is ignored").arg(number);
  QString warning = QStringLiteral("unknown parameter %1 is ignored").arg(name);
  const QString nearest = Nearest(name);
  if (!nearest.isEmpty()) warning += QStringLiteral("; did you mean ") + nearest + QLatin1Char('?');
  return warning;
}

// CmdLineParamName takes each entry's name; a single row flagged LogonKey is enough to return
// true.
bool TCmdLineParameters::HasLogonKey(const QStringList& params) {
  for (const QString& param : params) {
    const TCmdLineParameter* row = Find(CmdLineParamName(param));
    if (row && row->LogonKey) return true;
  }
  return false;
}

QStringList TCmdLineParameters::SecretNames() {
  QStringList names;
  for (const TCmdLineParameter& row : All())
    if (row.Secret) names << row.Name << row.Aliases;
  return names;
}

void TCmdLineParameters::RegisterSecrets() { TExceptionReport::AddSecretKeys(SecretNames()); }

// The value is not quoted here; ScriptText quotes the whole entry as one shell word.
QString TCmdLineParameters::Entry(const TCmdLineParameter& parameter, const QString& value) {
  return parameter.Name + QLatin1Char('=') + value;
}

QString TCmdLineParameters::Help(const QString& programName) {
  QString text = QStringLiteral(
                     "Usage: %1 [name=value ...]\n"
                     "\n"
                     "Without parameters Corvalen opens its main window. With parameters it runs\n"
                     "headless: it logs on, runs one task file or one SQL script file, writes its\n"
                     "report to the log file. It exits with code 0 when the run did its job\n"
                     "without errors, 2 when a task ran to its end but some records failed, and 1\n"
                     "when it could not do its job (no logon, logon failed, task or SQL file\n"
                     "missing or invalid, an error ended the task or script, the log file cannot\n"
                     "be written). Error lines also go to standard error; on a terminal a task\n"
                     "shows a one-line progress there.\n"
                     "\n")
                     .arg(programName);
  // The rows appear in All() order, so the logon keys follow the run's own parameters.
  for (const TCmdLineParameter& row : All()) text += HelpRow(row);
  text += QStringLiteral(
      "\n"
      "A logon from parameters is Mandatory with the certificate checked unless\n"
      "these say otherwise; for a server without TLS give encryption=optional, for\n"
      "a certificate that cannot be checked trust_cert=yes. A task file's logon\n"
      "section without these settings encrypts only when the server offers it and\n"
      "checks no certificate, as it always did.\n"
      "\n"
      "Names are matched exactly, in any case. An unknown name or an entry without\n"
      "\"=\" is ignored, with a warning in the log and on standard error that names\n"
      "the nearest known name. Without logon parameters the task file's\n"
      "\"SourceDB\" section is used.\n");
  return text;
}
