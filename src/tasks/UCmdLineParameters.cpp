#include "tasks/UCmdLineParameters.h"

#include "base/UExceptionReport.h"
#include "db/UMsSqlDBLogonOption.h"

namespace {

// --help: the name and value in one column, the aliases in the next, then
// the help text; a help text's later lines start under its first.
constexpr qsizetype NameWidth = 27;
constexpr qsizetype AliasWidth = 16;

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
  const QString indent(row.size(), QLatin1Char(' '));
  row += parameter.Help;
  row.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
  return row + QLatin1Char('\n');
}

}  // namespace

const TCmdLineParameter TCmdLineParameters::Task{"task", {}, "FILE", "run an export (.elt) or import (.ilt) task file"};
const TCmdLineParameter TCmdLineParameters::Sql{"sql", {}, "FILE", "run a SQL script file"};
const TCmdLineParameter TCmdLineParameters::LogFile{"logfile", {}, "FILE", "write the run's log to FILE"};
const TCmdLineParameter TCmdLineParameters::Verify{
    "verify",
    {},
    "MANIFEST",
    "check an export against its manifest: every\nfile's size and SHA-256, and with logon\nparameters every row's "
    "value; prints the\ndifferences and exits 0 when all match, 2 when\nnot"};
const TCmdLineParameter TCmdLineParameters::Manifest{
    "manifest",
    {},
    "yes|no",
    "(export) write corvalen-manifest.csv beside the\nfiles: per row its key, file, size and SHA-256"};
const TCmdLineParameter TCmdLineParameters::Resume{
    "resume",
    {},
    "no|yes|thorough",
    "(export) skip the rows the manifest lists as\nexported whose file still has that size\n(thorough: and that "
    "SHA-256). A row changed in\nthe database since is found by verify, not by\nresume"};
const TCmdLineParameter TCmdLineParameters::PieceBytes{
    "piecebytes",
    {},
    "N",
    "(export, import) move a value above N bytes in\npieces of N bytes by its row's key (export: the\nprimary key; "
    "import: a unique name column, for\nthe (max) types); 0: every value whole"};

const TCmdLineParameter TCmdLineParameters::FromManifest{
    "frommanifest",
    {},
    "FILE",
    "(import) import the files an export's manifest\nlists as exported, each into the row its key\nvalues name, "
    "instead of the task's folder;\nwrites corvalen-import.csv beside it"};
const TCmdLineParameter TCmdLineParameters::KeyMap{"keymap",
                                                   {},
                                                   "SRC:DST,...",
                                                   "(import by manifest, verify) the manifest's\ncolumns as the target "
                                                   "names them, for example\nid:doc_id,data:content"};
const TCmdLineParameter TCmdLineParameters::Table{
    "table",
    {},
    "SCHEMA.TABLE",
    "(verify) check the rows in this table, found by\nthe manifest's key values, instead of the\ntable the "
    "manifest came from; verify=... with\ntask=IMPORT.ilt checks that task's target"};

const QList<TCmdLineParameter>& TCmdLineParameters::All() {
  static const QList<TCmdLineParameter> rows =
      QList<TCmdLineParameter>{
          Task,
          Sql,
          LogFile,
      } +
      // A migration's: import by manifest, verify against its target.
      QList<TCmdLineParameter>{FromManifest, KeyMap, Table} + TMsSqlDBLogonOption::CmdLineKeys();
  return rows;
}

const TCmdLineParameter* TCmdLineParameters::Find(const QString& name) {
  for (const TCmdLineParameter& row : All())
    if (row.Matches(name)) return &row;
  return nullptr;
}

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
  for (const TCmdLineParameter& row : All()) text += HelpRow(row);
  text += QStringLiteral(
      "\n"
      "A logon from parameters is Mandatory with the certificate checked unless\n"
      "these say otherwise; for a server without TLS give encryption=optional, for\n"
      "a certificate that cannot be checked trust_cert=yes. A task file's logon\n"
      "section without these settings encrypts only when the server offers it and\n"
      "checks no certificate, as it always did.\n"
      "\n"
      "Names are matched exactly, in any case. Without logon parameters the task\n"
      "file's \"SourceDB\" section is used.\n");
  return text;
}
