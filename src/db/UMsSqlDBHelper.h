#pragma once

#include "db/UDBHelper.h"

// SQL Server dialect: bracket quoting, TOP, convert() around parameters and
// the IF NOT EXISTS ... INSERT ... ELSE UPDATE upsert.
class TMsSqlDBHelper : public TDBHelper {
public:
  QString ClassName() const override { return QStringLiteral("TMsSqlDBHelper"); }

  // "[" + name + "]" with each "]" inside doubled, unless the name is
  // already one or more bracketed identifiers joined by dots ("[dbo].[T]").
  QString QuoteName(const QString& name) const override;
  // Lines joined by CR LF; fails with the list's index error when the key
  // field is not among the fields.
  QString GetUpsertSql(const QString& schema, const QString& table, const QString& keyField,
                       const QStringList& fieldNames, const QStringList& valueTexts) const override;
  QString GetParamExpression(const QString& paramName, const QString& typeName) const override;
  QString GetUpdateParamExpression(const QString& paramName, const QString& typeName) const override;
  bool NeedsStringToDateFunction() const override { return false; }
  QString GetStringToDateFunction() const override { return {}; }
  QString GetTopSql(const QString& sql, int rowCount) const override;
  // substring() of the column itself (xml as the nvarchar(max) text it
  // converts to), so the piece keeps the column's type.
  QString GetLobPieceSql(const QString& schema, const QString& table, const QString& lobColumn, const QString& typeName,
                         const QStringList& keyColumns) const override;
  // SET TEXTSIZE: SQL Server cuts text, ntext, image and (max) values.
  QString GetReadLimitSql(qint64 maxBytes) const override;
  // UPDATE ... SET [col].WRITE(:piece, NULL, NULL): the (max) types only.
  QString GetLobAppendSql(const QString& schema, const QString& table, const QString& lobColumn,
                          const QString& typeName, const QStringList& keyColumns) const override;
  QString GetClobTypeNames() const override { return QStringLiteral("[N]TEXT, [N]VARCHAR(MAX)"); }
  QString GetClobColumnType() const override { return QStringLiteral("NVARCHAR(MAX)"); }
};
