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

  // Large values by a row's key, in pieces. keyColumns name the row; the
  // statements take the key values as parameters ":k0", ":k1", ... Empty
  // when the dialect cannot. Each reads the column itself or a piece of it
  // in the column's own kind, never an expression that could change the
  // value's type on the way.
  //
  // One row, one column: the value as it is.
  QString GetLobValueSql(const QString& schema, const QString& table, const QString& lobColumn,
                         const QStringList& keyColumns) const;
  // One row, one column: 1 when the value is NULL, else 0.
  QString GetLobIsNullSql(const QString& schema, const QString& table, const QString& lobColumn,
                          const QStringList& keyColumns) const;
  // One row, one column: the units pos .. pos + len - 1 of the value in the
  // column's own kind (":pos" 1-based, ":len"): bytes of a binary value, the
  // server's characters of a text. typeName is the column's server type
  // ("ntext", "varchar", ...).
  virtual QString GetLobPieceSql(const QString& schema, const QString& table, const QString& lobColumn,
                                 const QString& typeName, const QStringList& keyColumns) const;
  // Makes the session's reads of large values stop after maxBytes (the
  // rest of a longer value stays on the server); 0 lifts the bound. Empty
  // when the dialect has no such setting.
  virtual QString GetReadLimitSql(qint64 maxBytes) const;
  // Appends ":piece" to the value of the row (that must not be NULL); empty
  // for a type that cannot be appended to.
  virtual QString GetLobAppendSql(const QString& schema, const QString& table, const QString& lobColumn,
                                  const QString& typeName, const QStringList& keyColumns) const;
  // " where [k0] = :k0 and ..."
  QString GetKeyWhere(const QStringList& keyColumns) const;

  // Schema-qualified, quoted name: [dbo].[Files], or [Files] without schema.
  QString GetQualifiedName(const QString& schema, const QString& name) const;

  // Trims characters up to U+0020 at both ends, as names are trimmed before quoting.
  static QString TrimName(const QString& text);
};
