/*
 * Tests TTableDesignModel, the data behind the table designer's column and index grids, with a
 * TMsSqlTableCreator supplying name cleaning, default types and design checks. The fixture links
 * the creator in SetUp, then reads and edits cells through the Columns and Indexes item models,
 * using the same setData and data calls a view would. The cases cover filling from proposed
 * fields, the link from not null to key and identity, loading a TTableInfo and reading it back,
 * read-only mode, CheckDesign faults, and inserting and removing rows.
 */
#include "db/UMsSqlTableCreator.h"
#include "db/UTableDesignModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

// The table designer's data and rules without a window, on the SQL Server
// creator's rules.
class TableDesignModel : public ::testing::Test {
protected:
  // The model takes cleaned names and default types from the creator, so the creator is set before
  // anything is filled or loaded.
  void SetUp() override { Model.SetCreator(&Creator); }

  QStringList Names() const {
    QStringList names;
    for (const TColumnDesign& c : Model.Design().Columns) names << c.Name;
    return names;
  }
  QStringList Types() const {
    QStringList types;
    for (const TColumnDesign& c : Model.Design().Columns) types << c.DataType;
    return types;
  }
  QModelIndex Cell(int row, int field) const { return Model.Columns()->index(row, field); }
  // Check boxes are read and written through CheckStateRole.
  bool Checked(int row, int field) const { return Cell(row, field).data(Qt::CheckStateRole).toInt() == Qt::Checked; }
  void Check(int row, int field, bool on) {
    // setData gives false when an edit is refused, which the ASSERT reports as a failure.
    ASSERT_TRUE(Model.Columns()->setData(Cell(row, field), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
  }
  void Type(int row, int field, const QString& text) { ASSERT_TRUE(Model.Columns()->setData(Cell(row, field), text)); }

  TMsSqlTableCreator Creator;
  TTableDesignModel Model;
};

// Names are cleaned, as "my field" to my_field and "orders.order.id" to order_id. A clash adds
// _001: ID clashes with Id and becomes ID_001, and the given ID_001 then clashes with it and
// becomes ID_001_001. Each row keeps its own proposed type.
TEST_F(TableDesignModel, ProposedColumnsAreCleanedNumberedAndTyped) {
  TNameValueList fields;
  for (const auto& [name, type] :
       {std::pair{"Id", "int"}, std::pair{"my field", "text"}, std::pair{"orders.order.id", "bigint"},
        std::pair{"ID", "varchar(10)"}, std::pair{"ID_001", "int"}})
    fields.SetValue(name, type);
  Model.Fill(fields);
  EXPECT_EQ(Names(), QStringList({"Id", "my_field", "order_id", "ID_001", "ID_001_001"}));
  EXPECT_EQ(Types(), QStringList({"int", "text", "bigint", "varchar(10)", "int"}));
  EXPECT_EQ(Model.Columns()->rowCount(), 5);
  EXPECT_EQ(Cell(1, cfName).data().toString(), QStringLiteral("my_field"));
  EXPECT_EQ(Model.Columns()->headerData(cfAutoIncrement, Qt::Horizontal).toString(), QStringLiteral("Auto Increament"));

  // One type for all, then back to the proposed ones, edits of a type included.
  Type(0, cfType, QStringLiteral("bigint"));
  // The spy is created after the edit of row 0, so it counts only SetAllTypes, which must signal
  // once for all rows.
  QSignalSpy changed(Model.Columns(), &QAbstractItemModel::dataChanged);
  Model.SetAllTypes(QStringLiteral("nvarchar(max)"));
  EXPECT_EQ(Types(), QStringList(5, "nvarchar(max)"));
  EXPECT_EQ(changed.count(), 1);
  // An empty type brings back the types from Fill, replacing the bigint typed into row 0.
  Model.SetAllTypes(QString());
  EXPECT_EQ(Types(), QStringList({"int", "text", "bigint", "varchar(10)", "int"}));
}

// Clearing not null also clears key and identity in the same row, while the other row keeps all
// three. Checking not null again restores neither.
TEST_F(TableDesignModel, ClearingNotNullClearsKeyAndIdentityOfThatRowOnly) {
  Model.InsertColumn(0);
  Model.InsertColumn(1);
  for (int row : {0, 1})
    for (int field : {cfNotNull, cfPrimaryKey, cfAutoIncrement}) Check(row, field, true);
  Check(0, cfNotNull, false);
  EXPECT_FALSE(Checked(0, cfPrimaryKey));
  EXPECT_FALSE(Checked(0, cfAutoIncrement));
  EXPECT_TRUE(Checked(1, cfNotNull) && Checked(1, cfPrimaryKey) && Checked(1, cfAutoIncrement));
  Check(0, cfNotNull, true);
  EXPECT_FALSE(Checked(0, cfPrimaryKey)) << "setting Not Null sets nothing else";
}

TEST_F(TableDesignModel, ExistingStructureLoadsAndGivesTheSameTableBack) {
  TTableInfo info;
  info.SchemaName = QStringLiteral("dbo");
  info.TableName = QStringLiteral("Docs");
  for (const char* name : {"Id", "Body", "Note"}) info.FieldNames << name;
  info.FieldTypes.SetValue("Id", "int");
  info.FieldTypes.SetValue("Body", "varbinary(MAX)");
  info.NotNulls.SetValue("Id", true);
  info.NotNulls.SetValue("Body", false);
  info.PrimaryKeys.SetValue("Id", true);
  info.PrimaryKeys.SetValue("Body", false);
  info.AutoIncrements.SetValue("Id", true);
  info.AutoIncrements.SetValue("Body", false);
  info.DefaultValues.SetValue("Body", "0x");
  info.IndexColumns.SetValue("UX_Body", "Body");
  info.IndexTypes.SetValue("UX_Body", "UNIQUE");
  Model.Load(info);
  // A column the catalog gave no type gets the default one.
  ASSERT_EQ(Types(), QStringList({"int", "varbinary(MAX)", Creator.DefaultFieldType()}));
  // Note had no catalog type, so the expected description is completed with what the model gives
  // it: the default type and false flags.
  info.FieldTypes.SetValue("Note", Creator.DefaultFieldType());
  info.NotNulls.SetValue("Note", false);
  info.PrimaryKeys.SetValue("Note", false);
  info.AutoIncrements.SetValue("Note", false);
  // The index's unique type shows as the text UNIQUE in its grid cell.
  EXPECT_EQ(Model.Indexes()->index(0, ifType).data().toString(), QStringLiteral("UNIQUE"));
  const TTableInfo back = Model.TableInfo();
  EXPECT_EQ(back.SchemaName, info.SchemaName);
  EXPECT_EQ(back.TableName, info.TableName);
  EXPECT_EQ(back.FieldNames, info.FieldNames);
  EXPECT_TRUE(back.FieldTypes == info.FieldTypes);
  EXPECT_TRUE(back.NotNulls == info.NotNulls);
  EXPECT_TRUE(back.PrimaryKeys == info.PrimaryKeys);
  EXPECT_TRUE(back.AutoIncrements == info.AutoIncrements);
  // Only Body had a default set, so only its default is compared.
  EXPECT_EQ(back.DefaultValues.Value("Body"), QStringLiteral("0x"));
  EXPECT_TRUE(back.IndexColumns == info.IndexColumns);
  EXPECT_TRUE(back.IndexTypes == info.IndexTypes);

  // On view the design takes no edit.
  Model.SetReadOnly(true);
  // In read-only mode cells are neither editable nor checkable, setData is refused in both grids,
  // and the names stay as loaded.
  EXPECT_FALSE(Model.Columns()->flags(Cell(0, cfName)).testFlag(Qt::ItemIsEditable));
  EXPECT_FALSE(Model.Columns()->flags(Cell(0, cfNotNull)).testFlag(Qt::ItemIsUserCheckable));
  EXPECT_FALSE(Model.Columns()->setData(Cell(0, cfName), QStringLiteral("Other")));
  EXPECT_FALSE(Model.Indexes()->setData(Model.Indexes()->index(0, ifName), QStringLiteral("Other")));
  EXPECT_EQ(Names(), QStringList({"Id", "Body", "Note"}));
}

// The creator's check finds the first fault in the order the form reads.
TEST_F(TableDesignModel, CheckNamesTheFirstFaultAndWhereItIs) {
  using TPart = TDesignFault::TPart;
  // In the cases below Key sets both NotNull and PrimaryKey on the column.
  struct TCol {
    const char* Name;
    const char* Type;
    bool Key = false;
  };
  struct TIdx {
    const char* Name;
    const char* Columns;
    bool Unique = false;
  };
  struct TCase {
    const char* What;
    QString Table;
    std::vector<TCol> Columns;
    std::vector<TIdx> Indexes;
    TPart Part;
    int Row, Field;
    QString Message;
  };
  // A valid column reused by most cases. In the cases, Row and Field are -1 when the fault is not
  // in one cell, Row counts from 0 while messages count rows from 1, and names are trimmed before
  // the duplicate check, so " A " repeats A. "%1" appears in the message as written.
  const TCol a{"A", "int"};
  // clang-format off
  const std::vector<TCase> cases = {
      {"no table name", "  ", {a}, {}, TPart::TableName, -1, -1, "Please input Table Name"},
      {"a blank in the table name", "my table", {a}, {}, TPart::TableName, -1, -1,
       "Table Name can not contain char \"    \"."},
      {"no columns", "T", {}, {}, TPart::Columns, -1, cfName, "No Field, Please add"},
      {"a column without a name", "T", {a, {" ", "int"}}, {}, TPart::Columns, 1, cfName,
       "Please input Field Name, Row: 2"},
      {"a column without a type", "T", {a, {"B", " "}}, {}, TPart::Columns, 1, cfType,
       "Please select Data Type, Row: 2"},
      {"a LOB in the key", "T", {{"Body", "varchar(MAX)", true}}, {}, TPart::Columns, 0, cfPrimaryKey,
       "can not set primary key to data type varchar(MAX)"},
      {"a repeated column", "T", {a, {"B", "int"}, {" A ", "int"}}, {}, TPart::Columns, 2, cfName,
       "Duplicate column name \"A\" at row 1 and row 3"},
      {"a column named %1", "T", {{"%1", "int"}, {"%1", "int"}}, {}, TPart::Columns, 1, cfName,
       "Duplicate column name \"%1\" at row 1 and row 2"},
      {"an index without a name", "T", {a}, {{" ", "A"}}, TPart::Indexes, 0, ifName,
       "Please input Index Name, Row: 1"},
      {"an index without columns", "T", {a}, {{"IX", "A"}, {"IX_B", " "}}, TPart::Indexes, 1, ifColumns,
       "Please input Columns, Row: 2"},
      {"a repeated index", "T", {a}, {{"IX", "A"}, {"IX", "A"}}, TPart::Indexes, 1, ifName,
       "Duplicate index name \"IX\" at row 1 and row 2"},
      {"a good design", "T", {a}, {{"IX", "A", true}}, TPart::None, -1, -1, ""},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTableDesign design;
    design.TableName = c.Table;
    for (const TCol& col : c.Columns) {
      TColumnDesign column;
      column.Name = QString::fromUtf8(col.Name);
      column.DataType = QString::fromUtf8(col.Type);
      column.NotNull = column.PrimaryKey = col.Key;
      design.Columns << column;
    }
    for (const TIdx& idx : c.Indexes)
      design.Indexes << TIndexDesign{QString::fromUtf8(idx.Name), QString::fromUtf8(idx.Columns), idx.Unique};
    const TDesignFault fault = Creator.CheckDesign(design);
    EXPECT_EQ(fault.Part, c.Part);
    EXPECT_EQ(fault.Row, c.Row);
    EXPECT_EQ(fault.Field, c.Field);
    EXPECT_EQ(fault.Message, c.Message);
    // A fault converts to true exactly when its Part is not None.
    EXPECT_EQ(bool(fault), c.Part != TPart::None);
  }
}

// InsertColumn clamps the position into the current rows and returns the row it used, so 5 in an
// empty design gives 0. New columns take the creator's default type, and a new index starts
// NON_UNIQUE.
TEST_F(TableDesignModel, RowsInsertAtTheirPlaceWithTheDefaults) {
  EXPECT_EQ(Model.InsertColumn(5), 0) << "clamped into an empty design";
  Type(0, cfName, QStringLiteral("C"));
  EXPECT_EQ(Model.InsertColumn(0), 0);
  Type(0, cfName, QStringLiteral("A"));
  EXPECT_EQ(Model.InsertColumn(1), 1);
  Type(1, cfName, QStringLiteral("B"));
  EXPECT_EQ(Names(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(Types(), QStringList(3, Creator.DefaultFieldType()));
  Model.RemoveColumn(1);
  // Removing a row past the end changes nothing.
  Model.RemoveColumn(7);
  EXPECT_EQ(Names(), QStringList({"A", "C"}));
  EXPECT_EQ(Model.InsertIndex(0), 0);
  EXPECT_EQ(Model.Indexes()->index(0, ifType).data().toString(), QStringLiteral("NON_UNIQUE"));
  // Typing UNIQUE into the type cell sets the index's Unique flag.
  ASSERT_TRUE(Model.Indexes()->setData(Model.Indexes()->index(0, ifType), QStringLiteral("UNIQUE")));
  EXPECT_TRUE(Model.Design().Indexes[0].Unique);
  Model.RemoveIndex(0);
  EXPECT_EQ(Model.Indexes()->rowCount(), 0);
}
