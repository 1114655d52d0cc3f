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

  virtual QString QuoteName(const QString& name) const;                     // slot 0
  virtual QString EscapeQuotes(const QString& text) const;                  // slot 1
  virtual bool SupportsSchemas() const { return true; }                     // slot 2
  virtual int MaxBatchRows() const { return 1000; }                         // slot 3
  virtual QString GetUpsertSql(const QString& schema, const QString& table, const QString& keyField,
                               const QStringList& fieldNames, const QStringList& valueTexts) const = 0;  // slot 4
  virtual QString GetParamExpression(const QString& paramName, const QString& typeName) const;        // slot 5
  virtual QString GetUpdateParamExpression(const QString& paramName, const QString& typeName) const;  // slot 6
  virtual QString GetIdentityInsertOn() const { return {}; }                // slot 7
  virtual bool NeedsStringToDateFunction() const = 0;                       // slot 8
  virtual QString GetStringToDateFunction() const;                          // slot 9
  virtual QString GetCurrentTimeSql() const { return {}; }                  // slot 10
  virtual QString GetTopSql(const QString& sql, int rowCount) const;        // slot 11
  virtual QString QuoteTableName(const QString& name) const { return QuoteName(name); }  // slot 12
  virtual QString QuoteFieldName(const QString& name) const { return QuoteName(name); }  // slot 13
  virtual QString GetBlobTypeNames() const { return QStringLiteral("BLOB"); }  // slot 14
  virtual QString GetClobTypeNames() const { return QStringLiteral("CLOB"); }  // slot 15
  virtual QString GetClobColumnType() const { return GetClobTypeNames(); }     // slot 16
  // Slots 17 to 22 are hooks this program does not use; they keep harmless
  // defaults.
  virtual int Reserved17() const { return 0; }
  virtual bool AcceptsField(int ordinal, const QString& text) const;
  virtual int Reserved19() const { return 0; }
  virtual int Reserved20() const { return 0; }
  virtual int Reserved21() const { return 0; }
  virtual void Reserved22() const {}

  // Schema-qualified, quoted name: [dbo].[Files], or [Files] without schema.
  QString GetQualifiedName(const QString& schema, const QString& name) const;

  // Trims characters up to U+0020 at both ends, as names are trimmed before quoting.
  static QString TrimName(const QString& text);
};

