#pragma once

#include <QString>
#include <QStringList>

// Turns database-neutral requests (quote this name, qualify this table, give
// an upsert statement) into SQL text for one database kind. Stateless: every
// operation is a pure function of its arguments. SQL Server answers are in
// TMsSqlDBHelper; the class is created by name through the class registry.
class TDBHelper {
public:
  virtual ~TDBHelper() = default;
  virtual QString ClassName() const { return QStringLiteral("TDBHelper"); }

  virtual QString QuoteName(const QString& name) const;
  virtual QString EscapeQuotes(const QString& text) const;
  virtual QString GetUpsertSql(const QString& schema, const QString& table, const QString& keyField,
                               const QStringList& fieldNames, const QStringList& valueTexts) const = 0;
  virtual QString GetParamExpression(const QString& paramName, const QString& typeName) const;
  virtual QString GetUpdateParamExpression(const QString& paramName, const QString& typeName) const;
  virtual bool NeedsStringToDateFunction() const = 0;
  virtual QString GetStringToDateFunction() const;
  virtual QString GetTopSql(const QString& sql, int rowCount) const;
  virtual QString GetClobTypeNames() const { return QStringLiteral("CLOB"); }
  virtual QString GetClobColumnType() const { return GetClobTypeNames(); }

  // Schema-qualified, quoted name: [dbo].[Files], or [Files] without schema.
  QString GetQualifiedName(const QString& schema, const QString& name) const;

  // Trims characters up to U+0020 at both ends, as names are trimmed before quoting.
  static QString TrimName(const QString& text);
};
