/*
 * Runs the create-table dialog once. Execute builds the command and a helper, gives it the
 * factory's dictionary and a table creator for the factory's database type, runs it, and records
 * the name it ends with.
 */
#include "workspace/UNewTableCreator.h"

#include "db/UDBObjectFactory.h"
#include "db/UTableCreateHelper.h"
#include "db/UTableCreator.h"
#include "db/UUniSqlExecutor.h"
#include "workspace/UCreateTableCommand.h"

bool TNewTableCreator::Execute() {
  TCreateTableCommand command(FParent);
  TTableCreateHelper helper;
  command.SetDictionary(FFactory.GetDictionary());
  command.SetHelper(&helper);
  auto creator = TDBObjectFactory::CreateTableCreator(FFactory.GetDBType());
  creator->SetSqlExecutor(FFactory.GetSqlExecutor());
  command.SetCreator(creator.get());
  // The helper starts with no table name. FTableName is read from the command even when Run
  // returns false.
  helper.TableName.clear();
  const bool created = command.Run();
  FTableName = command.GetTableName();
  return created;
}
