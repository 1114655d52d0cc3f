/*
 * Fills the three column lists by opening a statement and asking each result field whether it is a
 * LOB. The table variant builds a select with the filter "1=0", which returns the column
 * descriptions and no rows. It runs that select through a temporary query reader on the
 * dictionary's connection and copies the reader's lists.
 */
#include "db/UFieldTypesInfo.h"

#include "db/UDBObjectFactory.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBDictionary.h"

void TFieldTypesInfo::Clear() {
  FieldNames.clear();
  LobFieldNames.clear();
  OtherFieldNames.clear();
}

TQueryFieldTypesInfo::TQueryFieldTypesInfo() : FQuery(std::make_unique<TDAQuery>()) {}
TQueryFieldTypesInfo::~TQueryFieldTypesInfo() = default;

void TQueryFieldTypesInfo::SetConnection(TDAConnection* connection) { FQuery->SetConnection(connection); }

void TQueryFieldTypesInfo::Load(const QString& sql) {
  // Clearing first keeps the columns of an earlier Load from mixing with this one.
  Clear();
  FQuery->SetParamCheck(false);
  FQuery->SetSQL(sql);
  FQuery->Open();
  for (int i = 0; i < FQuery->FieldCount(); ++i) {
    const TDAField& field = FQuery->Field(i);
    FieldNames << field.FieldName();
    (field.IsLob() ? LobFieldNames : OtherFieldNames) << field.FieldName();
  }
  FQuery->Close();
}

void TTableFieldTypesInfo::SetFactory(TDBObjectFactory* factory) {
  FDictionary = factory ? factory->GetDictionary() : nullptr;
}

void TTableFieldTypesInfo::Load(const QString& schema, const QString& table) {
  Clear();
  // Refuses to run without a dictionary, which supplies both the qualified table name and the
  // connection.
  if (!FDictionary) throw Exception(QStringLiteral("TTableFieldTypesInfo: no factory or dictionary set"));
  const QString sql =
      QStringLiteral("select * from ") + FDictionary->GetQualifiedName(schema, table) + QStringLiteral(" where 1=0");
  TQueryFieldTypesInfo info;
  info.SetConnection(FDictionary->Connection());
  info.Load(sql);
  FieldNames = info.FieldNames;
  LobFieldNames = info.LobFieldNames;
  OtherFieldNames = info.OtherFieldNames;
}
