#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TDAConnection;
class TDAQuery;
class TDBDictionary;
class TDBObjectFactory;

// Sorts the columns of a query or table into LOB columns (blob, memo, wide
// memo and their kin) and all others, for the export, import and merge
// dialogs.
class TFieldTypesInfo {
public:
  virtual ~TFieldTypesInfo() = default;
  QStringList FieldNames;       // every column, in result order
  QStringList LobFieldNames;    // large-object columns, in result order
  QStringList OtherFieldNames;  // the rest, in result order

protected:
  void Clear();
};

// Reads the column descriptions of any SELECT text.
class TQueryFieldTypesInfo : public TFieldTypesInfo {
public:
  TQueryFieldTypesInfo();
  ~TQueryFieldTypesInfo() override;
  void SetConnection(TDAConnection* connection);
  // Opens the text, takes its columns and closes it again so the single
  // connection is free for the next statement.
  void Load(const QString& sql);

private:
  std::unique_ptr<TDAQuery> FQuery;
};

// Reads the columns of a table through "select * ... where 1=0".
class TTableFieldTypesInfo : public TFieldTypesInfo {
public:
  // The factory's connection and dictionary are used (not owned).
  void SetFactory(TDBObjectFactory* factory);
  // The same with a dictionary alone: its connection and name qualification.
  void SetDictionary(TDBDictionary* dictionary) { FDictionary = dictionary; }
  virtual void Load(const QString& schema, const QString& table);

private:
  TDBDictionary* FDictionary = nullptr;
};
