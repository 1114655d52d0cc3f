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

const QList<TCmdLineParameter>& TCmdLineParameters::All() {
  static const QList<TCmdLineParameter> rows =
      QList<TCmdLineParameter>{
          Task,
          Sql,
          LogFile,
      } +
      TMsSqlDBLogonOption::CmdLineKeys();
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
      "Names are matched exactly, in any case. Without logon parameters the task\n"
      "file's \"SourceDB\" section is used.\n");
  return text;
}
