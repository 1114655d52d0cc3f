#include "transfer/UMsSqlLobImporter.h"

#include "base/UException.h"
#include "db/UDAError.h"
#include "db/UDAQuery.h"
#include "session/ULobImportSession.h"

TMsSqlLobImporter::~TMsSqlLobImporter() = default;

QStringList TMsSqlLobImporter::GetIdentityColumns() {
  // Schema and table travel as parameters, and object_id gets the
  // schema-qualified name so a table outside the default schema is found.
  TDAQuery query(DataQuery()->Connection());
  query.SetSQL(QStringLiteral(
      "select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS where TABLE_SCHEMA = :schema and TABLE_NAME = :table "
      "and COLUMNPROPERTY(object_id(QUOTENAME(TABLE_SCHEMA) + '.' + QUOTENAME(TABLE_NAME)), COLUMN_NAME, "
      "'IsIdentity') = 1"));
  query.ParamByName(QStringLiteral("schema")).SetAsString(ImportSession->Schema);
  query.ParamByName(QStringLiteral("table")).SetAsString(ImportSession->Table);
  query.Open();
  QStringList names;
  while (!query.Eof()) {
    names << query.AsString(0).toUpper();
    query.Next();
  }
  return names;
}

void TMsSqlLobImporter::SwitchIdentityInsert(const QString& onOff) {
  if (!NameIsIdentity) return;
  const bool on = onOff == QLatin1String("ON");
  try {
    TDAQuery query(DataQuery()->Connection());
    query.SetParamCheck(false);
    query.SetSQL(QStringLiteral("SET IDENTITY_INSERT ") + QualifiedTable() + QLatin1Char(' ') + onOff);
    query.Execute();
    FIdentityInsertOn = on;
  } catch (const EDatabaseError& e) {
    // Without it every insert would fail on its own: the run ends here, with
    // the server's reason, before the first file.
    if (on)
      throw EDatabaseError(
          QStringLiteral("Cannot switch IDENTITY_INSERT on for %1: %2").arg(QualifiedTable(), ErrorMessage(e)),
          e.SqlState(), e.NativeError(), e.DriverMessage());
    // Switching off is tried once; a broken connection has no setting left.
    FIdentityInsertOn = false;
  } catch (const Exception&) {
    if (on) throw;
    FIdentityInsertOn = false;
  }
}

void TMsSqlLobImporter::Start() {
  if (!ImportSession) throw Exception(QStringLiteral("No import task is set"));
  // The columns that name each row get explicit values: the name column, or
  // the manifest's key columns.
  const QStringList identity = GetIdentityColumns();
  NameIsIdentity = false;
  for (const QString& column : RowKeyColumns()) NameIsIdentity = NameIsIdentity || identity.contains(column.toUpper());
  SwitchIdentityInsert(QStringLiteral("ON"));
  TLobImporter::Start();
}

void TMsSqlLobImporter::Finish() {
  SwitchIdentityInsert(QStringLiteral("OFF"));
  TLobImporter::Finish();
}

void TMsSqlLobImporter::Close() {
  // A run that ended with an error did not reach Finish: the setting must
  // not outlive the run on the session. Rows still waiting for their batch
  // need it, so they go first.
  SendWaitingRows();
  if (FIdentityInsertOn) SwitchIdentityInsert(QStringLiteral("OFF"));
  TLobImporter::Close();
}
