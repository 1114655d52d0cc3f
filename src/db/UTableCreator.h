#pragma once

#include "db/UDBHelper.h"
#include "db/UTableDesign.h"
#include "db/UTableInfo.h"

#include <QString>
#include <QStringList>

#include <memory>

class TSqlExecutor;

// How a review of the creating SQL ended.
enum class TTableCreateResult {
  None,      // not reviewed yet, or the window was closed
  Created,   // the SQL ran
  Failed,    // the server refused it; the review stays open
  Canceled,  // the user went back to the design
};

// Turns a table description into the script that creates the table, its
// primary key and its indexes, and runs it through the SQL executor. It also
// owns the rules that make names acceptable to the database: how a proposed
// name is cleaned, how long a name may be, which characters a typed name may
// not contain. The database-neutral answers are here; a database kind's
// descendant fills the types and clauses and calls Init from its constructor
// (virtual calls do not reach a descendant from this constructor).
class TTableCreator {
public:
  TTableCreator();
  virtual ~TTableCreator();
  TTableCreator(const TTableCreator&) = delete;
  TTableCreator& operator=(const TTableCreator&) = delete;

  virtual void BeforeExecute(const QString& /*sql*/) {}                             // 0
  virtual void AfterExecute() {}                                                    // 1
  virtual void CreateDBHelper() = 0;                                                // 2
  virtual QString GetQualifiedTableName() const;                                    // 3
  virtual QString GetColumnType(const QString& type) const { return type; }         // 4
  virtual QString GetDefaultClause() const = 0;                                     // 5
  virtual QString GetAutoIncrementClause() const = 0;                               // 6
  virtual QString GetTableOptions() const { return {}; }                            // 7
  virtual bool IndexNamesPerTable() const { return true; }                          // 8
  virtual void FillDataTypes() = 0;                                                 // 9
  virtual void FillLobTypes() = 0;                                                  // 10
  virtual void SetSqlExecutor(TSqlExecutor* executor) { FSqlExecutor = executor; }  // 11
  virtual int MaxTableNameLength() const { return 255; }                            // 12
  virtual int MaxFieldNameLength() const { return 255; }                            // 13
  virtual QString FinishName(const QString& name) const { return name; }            // 14
  virtual bool SupportsAutoIncrement() const { return false; }                      // 15
  virtual bool SupportsDefaultValue() const { return true; }                        // 16
  virtual bool SupportsNotNull() const { return true; }                             // 17
  virtual bool SupportsIndexes() const { return true; }                             // 18

  void SetTableInfo(TTableInfo* info) { FTableInfo = info; }
  // Fills CreateSql and IndexSqls from the description; marks primary-key
  // columns and columns that alone form a unique index as not null in it.
  void Build(TTableInfo& info);
  // CreateSql, CR LF, then each index statement followed by CR LF.
  QString GetSql() const;
  // Runs the text through the executor (errors propagate).
  bool ExecuteSql(const QString& sql);

  // For names that come from elsewhere (a caller's suggestion, an existing table).
  QString CleanTableName(const QString& name) const;
  QString CleanFieldName(const QString& name) const;
  // For typed names: the message to show, empty when the name is acceptable.
  QString CheckTableName(const QString& name) const;
  QString CheckFieldName(const QString& name) const;
  QString CheckIndexName(const QString& name) const;
  // True when the type may not be part of a primary key (letter case ignored).
  bool IsLobType(const QString& type) const;
  // The first fault of a design, in the order the user reads the form; none
  // when the design can be built.
  TDesignFault CheckDesign(const TTableDesign& design) const;
  // The name with "_" and three digits in place of its tail, within the
  // column-name limit; a name that already ends in such a number counts on.
  QString NumberedFieldName(const QString& name) const;

  QString CreateSql() const { return FCreateSql; }
  QStringList IndexSqls() const { return FIndexSqls; }
  QStringList UniqueFieldNames() const { return FUniqueFieldNames; }
  QString DefaultFieldType() const { return FDefaultFieldType; }
  QStringList DataTypes() const { return FDataTypes; }
  QStringList FieldTypeModes() const { return FFieldTypeModes; }
  QStringList LobTypes() const { return FLobTypes; }
  TDBHelper* DBHelper() const { return FDBHelper.get(); }
  TSqlExecutor* SqlExecutor() const { return FSqlExecutor; }

protected:
  // The construction sequence: types, LOB types, character lists, helper,
  // field-type modes, then the configured default type.
  void Init();
  // A constraint or index name as the statement carries it: bare when it is
  // a plain identifier (letters, digits and "_", not starting with a digit),
  // otherwise quoted by the helper, so that no name can change the statement.
  QString SqlObjectName(const QString& name) const;

  QString FCreateSql;
  QStringList FIndexSqls;
  QStringList FQuoteChars;
  QStringList FRemovedChars;
  QStringList FUnderscoreChars;
  QStringList FWideUnderscoreChars;
  TTableInfo* FTableInfo = nullptr;
  TFieldInfo FFieldInfo;
  TSqlExecutor* FSqlExecutor = nullptr;
  std::unique_ptr<TDBHelper> FDBHelper;
  QStringList FUniqueFieldNames;
  QString FDefaultFieldType;
  QStringList FDataTypes;
  QStringList FFieldTypeModes;
  QStringList FLobTypes;

private:
  QString CleanName(const QString& name, int limit, bool pathRule) const;
  QString CheckName(const QString& name, const QString& what, int limit) const;
  void MakeUniqueFieldNames(const TTableInfo& info);
  void BuildCreateSql(const TTableInfo& info);
  void BuildIndexSqls(const TTableInfo& info);
};
