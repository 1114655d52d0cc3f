/*
 * Turns the designer's rows into the keyed table description the creator builds from, trimming
 * each name, type, default and index column list on the way.
 */
#include "db/UTableDesign.h"

TTableInfo TTableDesign::ToTableInfo() const {
  TTableInfo info;
  info.SchemaName = SchemaName;
  info.TableName = TableName.trimmed();
  for (const TColumnDesign& column : Columns) {
    const QString name = column.Name.trimmed();
    info.FieldNames << name;
    // Entries are keyed by the trimmed name, so two columns that trim to the same spelling share
    // one type, flag and default entry. An empty type or default adds no entry, because assigning
    // empty text removes the name.
    info.FieldTypes.SetValue(name, column.DataType.trimmed());
    info.NotNulls.SetValue(name, column.NotNull);
    info.PrimaryKeys.SetValue(name, column.PrimaryKey);
    info.AutoIncrements.SetValue(name, column.AutoIncrement);
    info.DefaultValues.SetValue(name, column.DefaultValue.trimmed());
  }
  for (const TIndexDesign& index : Indexes) {
    const QString name = index.Name.trimmed();
    info.IndexColumns.SetValue(name, index.Columns.trimmed());
    info.IndexTypes.SetValue(name, index.Unique ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE"));
  }
  return info;
}
