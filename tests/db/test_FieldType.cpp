/*
 * Checks how SQL Server type names and lengths map to the field type enumeration, which field
 * types count as large objects, and that the columns of a real result set map the same way. A
 * parameterized table feeds name and length pairs to FieldTypeOfSqlServerType. Every comparison
 * goes through FieldTypeName, so a failure prints readable names. The live test creates one table
 * with a column of each type and reads the column types from an empty result set.
 */
#include "DbTestSupport.h"
#include "db/UFieldType.h"

using enum TFieldType;

// Length is the declared size passed with the name. For the same name, it can decide between a
// plain kind and a large-object kind.
struct TypeCase {
  const char* TypeName;
  qint64 Length;
  TFieldType Expected;
};

// Lets gtest label each parameter readably, for example "char (10) -> " followed by the name of
// ftFixedChar.
void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.TypeName << " (" << c.Length << ") -> " << FieldTypeName(c.Expected).toStdString();
}

class FieldTypeMapping : public ::testing::TestWithParam<TypeCase> {};

TEST_P(FieldTypeMapping, MapsSqlServerTypeName) {
  const TypeCase& c = GetParam();
  EXPECT_EQ(FieldTypeName(FieldTypeOfSqlServerType(QString::fromLatin1(c.TypeName), c.Length)),
            FieldTypeName(c.Expected))
      << c.TypeName << " " << c.Length;
}

// Length and suffix decide the kind. varchar with MaxLength gives ftMemo, but with 50 it gives
// ftString. varbinary with MaxLength gives ftBlob, but with 100 it gives ftVarBytes. A "(max)"
// suffix in any letter case gives the large-object kind with length 0, while "varchar(8000)" stays
// ftString. An unknown name gives ftUnknown.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, FieldTypeMapping,
    ::testing::Values(
        TypeCase{"varbinary", MaxLength, ftBlob}, TypeCase{"varbinary(max)", 0, ftBlob},
        TypeCase{"image", 2147483647, ftBlob}, TypeCase{"varchar", MaxLength, ftMemo},
        TypeCase{"VARCHAR(MAX)", 0, ftMemo}, TypeCase{"text", 0, ftMemo}, TypeCase{"nvarchar", MaxLength, ftWideMemo},
        TypeCase{"ntext", 0, ftWideMemo}, TypeCase{"xml", 0, ftWideMemo}, TypeCase{"char", 10, ftFixedChar},
        TypeCase{"varchar", 50, ftString}, TypeCase{"varchar(8000)", 0, ftString}, TypeCase{"nchar", 10, ftWideString},
        TypeCase{"nvarchar", 4000, ftWideString}, TypeCase{"binary", 16, ftBytes},
        TypeCase{"varbinary", 100, ftVarBytes}, TypeCase{"timestamp", 8, ftVarBytes}, TypeCase{"money", 0, ftCurrency},
        TypeCase{"smallmoney", 0, ftCurrency}, TypeCase{"int", 0, ftInteger}, TypeCase{"bigint", 0, ftLargeint},
        TypeCase{"smallint", 0, ftSmallint}, TypeCase{"tinyint", 0, ftByte}, TypeCase{"bit", 0, ftBoolean},
        TypeCase{"decimal(18,2)", 0, ftFMTBcd}, TypeCase{"numeric", 0, ftFMTBcd}, TypeCase{"float", 0, ftFloat},
        TypeCase{"real", 0, ftSingle}, TypeCase{"datetime", 0, ftDateTime}, TypeCase{"datetime2", 0, ftDateTime},
        TypeCase{"smalldatetime", 0, ftDateTime}, TypeCase{"date", 0, ftDate}, TypeCase{"time", 0, ftTime},
        TypeCase{"datetimeoffset", 0, ftTimeStampOffset}, TypeCase{"uniqueidentifier", 0, ftGuid},
        TypeCase{"no_such_type", 0, ftUnknown}));

// The seven kinds must be true. A sample of other kinds, including the wide and byte strings that
// sit next to LOB kinds in the table above, must be false.
TEST(FieldTypeLob, OnlyTheSevenLargeObjectKindsAreLobs) {
  const TFieldType lobs[] = {ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftOraBlob, ftOraClob, ftWideMemo};
  for (TFieldType t : lobs) EXPECT_TRUE(IsLobType(t)) << FieldTypeName(t).toStdString();
  const TFieldType others[] = {ftString,   ftFixedChar, ftWideString, ftBytes,  ftVarBytes,
                               ftCurrency, ftInteger,   ftDateTime,   ftUnknown};
  for (TFieldType t : others) EXPECT_FALSE(IsLobType(t)) << FieldTypeName(t).toStdString();
}

// The same mapping must come out of a real result set: the driver's type
// names and sizes are what the query window and the dialogs see.
class FieldTypeOfResultColumns : public LiveServerTest {};

TEST_F(FieldTypeOfResultColumns, EveryColumnTypeOfATableMapsAsTheTableSays) {
  struct Column {
    const char* Ddl;
    TFieldType Expected;
  };
  // Kept in table order: select * returns the columns in declaration order, so field i is checked
  // against columns[i].
  const Column columns[] = {
      {"vbmax varbinary(max)", ftBlob},
      {"img image", ftBlob},
      {"vcmax varchar(max)", ftMemo},
      {"txt text", ftMemo},
      {"nvmax nvarchar(max)", ftWideMemo},
      {"ntx ntext", ftWideMemo},
      {"x xml", ftWideMemo},
      {"ch char(10)", ftFixedChar},
      {"vc varchar(50)", ftString},
      {"nch nchar(10)", ftWideString},
      {"nvc nvarchar(50)", ftWideString},
      {"bin binary(16)", ftBytes},
      {"vbin varbinary(100)", ftVarBytes},
      {"ts timestamp", ftVarBytes},
      {"m money", ftCurrency},
      {"sm smallmoney", ftCurrency},
      {"i int", ftInteger},
      {"bi bigint", ftLargeint},
      {"si smallint", ftSmallint},
      {"ti tinyint", ftByte},
      {"b bit", ftBoolean},
      {"d decimal(18,2)", ftFMTBcd},
      {"n numeric(10,0)", ftFMTBcd},
      {"f float", ftFloat},
      {"r real", ftSingle},
      {"dt datetime", ftDateTime},
      {"dt2 datetime2", ftDateTime},
      {"sdt smalldatetime", ftDateTime},
      {"da date", ftDate},
      {"tm time", ftTime},
      {"dto datetimeoffset", ftTimeStampOffset},
      {"g uniqueidentifier", ftGuid},
  };
  QStringList ddl;
  for (const Column& c : columns) ddl << QString::fromLatin1(c.Ddl);
  auto conn = Connect();
  conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.AllTypes (") + ddl.join(QStringLiteral(", ")) + QStringLiteral(")"));
  TDAQuery q(conn.get());
  // The condition 1=0 returns no rows, but the result set still describes every column with the
  // driver's type name and size.
  q.SetSQL(QStringLiteral("select * from dbo.AllTypes where 1=0"));
  q.Open();
  ASSERT_EQ(q.FieldCount(), int(std::size(columns)));
  for (int i = 0; i < q.FieldCount(); ++i) {
    EXPECT_EQ(FieldTypeName(q.Field(i).DataType()), FieldTypeName(columns[i].Expected))
        << columns[i].Ddl << " (driver type name '" << q.Field(i).TypeName().toStdString() << "')";
    // The field's own LOB test must agree with IsLobType for the expected kind, not only the type
    // itself.
    EXPECT_EQ(q.Field(i).IsLob(), IsLobType(columns[i].Expected)) << columns[i].Ddl;
  }
}
