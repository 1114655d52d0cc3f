/*
 * Tests the designer for a new table (TCreateTableDlg) set up with a TMsSqlTableCreator. Each test
 * gets a fresh, shown and active dialog from SetUp. The fixture's helpers insert rows, type into
 * grid cells and the type combo, toggle check cells and press OK, while a timer from
 * GuiTestSupport.h answers any modal window. Validation is a table of cases, each with a fill
 * step, the exact message expected and the page, row and column that must have the focus
 * afterwards. The other tests cover the offered types and modes, how Not Null is tied to the key,
 * name cleaning and numbering, inserting and deleting rows, and Cancel in the review window.
 */
#include "GuiTestSupport.h"
#include "db/UMsSqlTableCreator.h"
#include "workspace/UCreateTableDlg.h"
#include "workspace/UTableCreateExecuteForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include <functional>
#include <vector>

using TDlg = TCreateTableDlg;

// The designer for a new table on the SQL Server rules, driven by the keys
// and clicks a user makes. Nothing here reaches a server: every case stops
// before the review window runs anything.
class CreateTableDlg : public ::testing::Test {
public:
  // App() comes first because a QApplication must exist before any widget is built. The creator is
  // attached before show, and the wait for an active window lets later key events reach the
  // dialog; if that wait fails, the assertion ends the test here.
  void SetUp() override {
    guitest::App();
    Dialog = std::make_unique<TDlg>();
    Dialog->SetCreator(&Creator);
    Dialog->show();
    Dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
  }

  // Clearing first means a second call replaces the name instead of adding to it.
  void TypeTableName(const QString& name) {
    Dialog->edtTableName->clear();
    QTest::keyClicks(Dialog->edtTableName, name);
  }
  // A row after the selected one, with the default type.
  void InsertColumn() { QTest::mouseClick(Dialog->btnInsertColumn, Qt::LeftButton); }
  // The index tab is made current before the click, so the button is on the page being shown.
  void InsertIndex() {
    Dialog->pcTable->setCurrentIndex(1);
    QTest::mouseClick(Dialog->btnInsertIndex, Qt::LeftButton);
  }
  // F2 on the cell, the text, Enter.
  void TypeCell(QTableView* grid, int row, int column, const QString& text) {
    // Focus and the current cell are set first so that F2 opens the editor on that cell. The
    // editor is looked up through indexWidget. A failed assertion in this void helper only returns
    // from the helper; the test itself carries on.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, column));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = grid->indexWidget(grid->currentIndex());
    ASSERT_NE(editor, nullptr);
    // Selecting all makes the typed text replace the old cell value instead of being inserted at
    // the cursor.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
    QTest::keyClicks(editor, text);
    // Return commits the editor's text to the model.
    QTest::keyClick(editor, Qt::Key_Return);
  }
  // The type cell holds an editable combo as its index widget. With everything selected, Delete
  // leaves it empty and typed text replaces the old type.
  void TypeType(int row, const QString& type) {
    auto* box = qobject_cast<QComboBox*>(
        Dialog->grdColumns->indexWidget(Dialog->grdColumns->model()->index(row, TDlg::ccType)));
    box->setFocus();
    box->lineEdit()->selectAll();
    if (type.isEmpty())
      QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
    else
      QTest::keyClicks(box->lineEdit(), type);
  }
  // Space on the current cell flips that check cell through the grid's own key handling.
  void Toggle(int row, int column) {
    Dialog->grdColumns->setFocus();
    Dialog->grdColumns->setCurrentIndex(Dialog->grdColumns->model()->index(row, column));
    QTest::keyClick(Dialog->grdColumns, Qt::Key_Space);
  }
  // A new row becomes the current one, so its row number is read from the current index right
  // after the insert.
  void AddColumn(const QString& name, const QString& type = "int") {
    InsertColumn();
    const int row = Dialog->grdColumns->currentIndex().row();
    TypeCell(Dialog->grdColumns, row, TDlg::ccName, name);
    TypeType(row, type);
  }
  // An empty name or empty columns leaves that cell as it was. The validation cases use this for a
  // missing value.
  void AddIndex(const QString& name, const QString& columns) {
    InsertIndex();
    const int row = Dialog->grdIndexes->currentIndex().row();
    if (!name.isEmpty()) TypeCell(Dialog->grdIndexes, row, TDlg::icName, name);
    if (!columns.isEmpty()) TypeCell(Dialog->grdIndexes, row, TDlg::icColumns, columns);
  }
  // The answer must be armed before the click: the click blocks inside the message box's exec(),
  // and the polling timer answers from the event loop running there. If no box opens, the returned
  // text stays empty.
  QString ClickOkForMessage() {
    QString message;
    guitest::AnswerMessageBox(QMessageBox::Ok, &message);
    QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
    return message;
  }
  // The first action of the change-view menu switches to the SQL view. The SQL is then read back
  // from its editor.
  QString PreviewSql() {
    Dialog->btnChangeView->menu()->actions().at(0)->trigger();
    return Dialog->edtSqlView->text();
  }

  // The dialog only gets a pointer to this creator. Members are destroyed in reverse order, so
  // Creator, declared before Dialog, outlives it.
  TMsSqlTableCreator Creator;
  std::unique_ptr<TDlg> Dialog;
};

// Page 0 is the columns grid and page 1 the indexes grid.
struct TValidationCase {
  const char* What;
  std::function<void(CreateTableDlg&)> Fill;
  QString Message;
  int Page;  // -1: the table name has the focus
  // A Row of -1 skips the check of the current cell.
  int Row, Column;
};

TEST_F(CreateTableDlg, EachFaultStopsWithItsMessageAtItsPlace) {
  using T = CreateTableDlg;
  // These short forms are captured by reference into the cases below and run later, inside the
  // loop.
  auto table = [](T& t) { t.TypeTableName("Docs"); };
  auto col = [](T& t, const QString& name, const QString& type = "int") { t.AddColumn(name, type); };
  auto idx = [](T& t, const QString& name, const QString& columns) { t.AddIndex(name, columns); };
  // The messages are compared word for word, odd spacing and case included.
  const std::vector<TValidationCase> cases = {
      {"no table name", [](T&) {}, "Please input Table Name", -1, 0, 0},
      {"blank table name", [](T& t) { t.TypeTableName("   "); }, "Please input Table Name", -1, 0, 0},
      {"a blank inside the table name", [](T& t) { t.TypeTableName("my table"); },
       "Table Name can not contain char \"    \".", -1, 0, 0},
      {"no columns", table, "No Field, Please add", 0, -1, -1},
      {"a column without a name",
       [&](T& t) {
         // The empty second row gives "Row: 2" in the message, while the focus lands on row 1
         // because the grid counts from 0.
         table(t);
         col(t, "A");
         t.InsertColumn();
       },
       "Please input Field Name, Row: 2", 0, 1, TDlg::ccName},
      {"a column name with parentheses",
       [&](T& t) {
         table(t);
         col(t, "a(b)");
       },
       "Field Name can not contain char \" ( )  \". Row: 1", 0, 0, TDlg::ccName},
      {"a column without a type",
       [&](T& t) {
         // An empty type clears the combo with Delete.
         table(t);
         col(t, "A");
         col(t, "B", "");
       },
       "Please select Data Type, Row: 2", 0, 1, TDlg::ccType},
      {"a LOB column in the key",
       [&](T& t) {
         // The varchar(MAX) column is marked as a key with Space.
         table(t);
         col(t, "Body", "varchar(MAX)");
         t.Toggle(0, TDlg::ccPrimaryKey);
       },
       "can not set primary key to data type varchar(MAX)", 0, 0, TDlg::ccPrimaryKey},
      {"the same column name twice",
       [&](T& t) {
         // " Name " clashes with "Name" once trimmed. The message names rows 1 and 3, and the
         // focus goes to grid row 2.
         table(t);
         col(t, "Name");
         col(t, "Other");
         col(t, " Name ");
       },
       "Duplicate column name \"Name\" at row 1 and row 3", 0, 2, TDlg::ccName},
      {"an index without a name",
       [&](T& t) {
         table(t);
         col(t, "A");
         // An empty name skips the name cell, so the index has columns but no name.
         idx(t, "", "A");
       },
       "Please input Index Name, Row: 1", 1, 0, TDlg::icName},
      {"an index name with a dash",
       [&](T& t) {
         table(t);
         col(t, "A");
         idx(t, "ix-a", "A");
       },
       "Index Name can not contain char \" -  \". Row: 1", 1, 0, TDlg::icName},
      {"an index without columns",
       [&](T& t) {
         table(t);
         col(t, "A");
         // The second index has no columns, so the message says "Row: 2" and the focus is on row
         // 1.
         idx(t, "IX_A", "A");
         idx(t, "IX_B", "");
       },
       "Please input Columns, Row: 2", 1, 1, TDlg::icColumns},
      {"the same index name twice",
       [&](T& t) {
         // The clash is reported at the second index, row 1 of the grid.
         table(t);
         col(t, "A");
         idx(t, "IX", "A");
         idx(t, "IX", "A");
       },
       "Duplicate index name \"IX\" at row 1 and row 2", 1, 1, TDlg::icName},
  };
  for (const TValidationCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Replacing the pointer destroys the previous dialog, so rows from one case never carry into
    // the next. The first pass replaces the dialog built by SetUp.
    Dialog = std::make_unique<TDlg>();
    Dialog->SetCreator(&Creator);
    Dialog->show();
    Dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
    c.Fill(*this);
    // Start from the SQL view: a fault brings the form back.
    PreviewSql();
    EXPECT_EQ(ClickOkForMessage(), c.Message);
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_FALSE(Dialog->Created());
    // Status None shows the review window never ran.
    EXPECT_EQ(Dialog->ExecuteForm()->Status(), TTableCreateResult::None);
    // Cases about the table name are checked by focus alone.
    if (c.Page < 0) {
      EXPECT_EQ(Dialog->focusWidget(), Dialog->edtTableName);
      continue;
    }
    // "View Form" as the button text, together with the visible design panel, means the form view
    // is shown again.
    EXPECT_EQ(Dialog->btnChangeView->text(), QStringLiteral("View Form"));
    EXPECT_TRUE(Dialog->pnlDesign->isVisible());
    EXPECT_EQ(Dialog->pcTable->currentIndex(), c.Page);
    QTableView* grid = c.Page == 0 ? Dialog->grdColumns : Dialog->grdIndexes;
    if (c.Row >= 0) {
      EXPECT_EQ(grid->currentIndex().row(), c.Row);
      EXPECT_EQ(grid->currentIndex().column(), c.Column);
    }
  }
}

// The type combo lists exactly what the creator offers and starts at nvarchar(255).
TEST_F(CreateTableDlg, OffersTheCreatorsTypesAndModes) {
  InsertColumn();
  auto* box =
      qobject_cast<QComboBox*>(Dialog->grdColumns->indexWidget(Dialog->grdColumns->model()->index(0, TDlg::ccType)));
  ASSERT_NE(box, nullptr);
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, Creator.DataTypes());
  EXPECT_EQ(box->currentText(), QStringLiteral("nvarchar(255)"));
  QStringList modes;
  for (int i = 0; i < Dialog->cbbFieldTypeMode->count(); ++i) modes << Dialog->cbbFieldTypeMode->itemText(i);
  EXPECT_EQ(modes, QStringList({"Auto Detect", "nvarchar(255)", "nvarchar(max)"}));
  QStringList headers;
  for (int i = 0; i < Dialog->grdColumns->model()->columnCount(); ++i)
    headers << Dialog->grdColumns->model()->headerData(i, Qt::Horizontal).toString();
  // The headers must match as written, including the trailing blank in "Default " and the spelling
  // "Auto Increament".
  EXPECT_EQ(headers,
            QStringList({"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increament"}));
  EXPECT_FALSE(Dialog->grdColumns->isColumnHidden(TDlg::ccAutoIncrement));
  EXPECT_TRUE(Dialog->pcTable->isTabVisible(1));
}

// Names that differ only in case raise no duplicate message. The SQL renames the second one to
// name_2, uses CRLF line ends and leaves a blank after "not null".
TEST_F(CreateTableDlg, NameAndnameAreBothAcceptedAndBuiltApart) {
  TypeTableName("People");
  AddColumn("Name", "nvarchar(50)");
  AddColumn("name", "int");
  Toggle(1, TDlg::ccNotNull);
  EXPECT_EQ(PreviewSql().toStdString(),
            "create table [People] (\r\n[Name] nvarchar(50),\r\n[name_2] int not null \r\n)\r\n");
  EXPECT_EQ(Dialog->btnChangeView->text(), QStringLiteral("View SQL"));
  EXPECT_TRUE(Dialog->pnlSql->isVisible());
  EXPECT_FALSE(Dialog->pnlDesign->isVisible());
  // The second menu action returns to the form view.
  Dialog->btnChangeView->menu()->actions().at(1)->trigger();
  EXPECT_EQ(Dialog->btnChangeView->text(), QStringLiteral("View Form"));
  EXPECT_TRUE(Dialog->pnlDesign->isVisible());
}

// All three flags are set on both rows first, so any clearing on row 1 would show.
TEST_F(CreateTableDlg, TurningNotNullOffClearsKeyAndIdentityOfThatRowOnly) {
  AddColumn("A");
  AddColumn("B");
  for (int row : {0, 1})
    for (int column : {TDlg::ccNotNull, TDlg::ccPrimaryKey, TDlg::ccAutoIncrement}) Toggle(row, column);
  for (int column : {TDlg::ccNotNull, TDlg::ccPrimaryKey, TDlg::ccAutoIncrement})
    ASSERT_TRUE(Dialog->CellChecked(0, column) && Dialog->CellChecked(1, column));
  Toggle(0, TDlg::ccNotNull);
  EXPECT_FALSE(Dialog->CellChecked(0, TDlg::ccNotNull));
  EXPECT_FALSE(Dialog->CellChecked(0, TDlg::ccPrimaryKey));
  EXPECT_FALSE(Dialog->CellChecked(0, TDlg::ccAutoIncrement));
  EXPECT_TRUE(Dialog->CellChecked(1, TDlg::ccPrimaryKey) && Dialog->CellChecked(1, TDlg::ccAutoIncrement));
  // Turning it on again sets nothing else.
  Toggle(0, TDlg::ccNotNull);
  EXPECT_TRUE(Dialog->CellChecked(0, TDlg::ccNotNull));
  EXPECT_FALSE(Dialog->CellChecked(0, TDlg::ccPrimaryKey));
}

// Loading a field list cleans the names, for example "my field" becomes my_field and
// "orders.order.id" becomes order_id, and numbers "ID" as ID_001 because it clashes with "Id" when
// case is ignored.
TEST_F(CreateTableDlg, FieldTypeModeSetsEveryTypeAndAutoDetectRestoresThem) {
  TNameValueList fields;
  fields.SetValue("Id", "int");
  fields.SetValue("my field", "text");
  fields.SetValue("orders.order.id", "bigint");
  fields.SetValue("ID", "varchar(10)");
  Dialog->SetFieldList(&fields);
  Dialog->FillFromFieldList();
  auto types = [&] {
    QStringList list;
    for (int row = 0; row < Dialog->grdColumns->model()->rowCount(); ++row)
      list << Dialog->CellText(Dialog->grdColumns, row, TDlg::ccType);
    return list;
  };
  QStringList names;
  for (int row = 0; row < Dialog->grdColumns->model()->rowCount(); ++row)
    names << Dialog->CellText(Dialog->grdColumns, row, TDlg::ccName);
  EXPECT_EQ(names, QStringList({"Id", "my_field", "order_id", "ID_001"}));
  const QStringList filled = {"int", "text", "bigint", "varchar(10)"};
  EXPECT_EQ(types(), filled);
  EXPECT_EQ(Dialog->cbbFieldTypeMode->currentText(), QStringLiteral("Auto Detect"));

  Dialog->cbbFieldTypeMode->setFocus();
  // End picks the last mode, nvarchar(max), which is then written into every row. Home picks Auto
  // Detect, which puts back the loaded types.
  QTest::keyClick(Dialog->cbbFieldTypeMode, Qt::Key_End);
  EXPECT_EQ(types(), QStringList(4, "nvarchar(max)"));
  QTest::keyClick(Dialog->cbbFieldTypeMode, Qt::Key_Home);
  EXPECT_EQ(types(), filled);
}

// "id" first becomes id_001, which still clashes with ID_001, so it gets a second suffix:
// id_001_001.
TEST_F(CreateTableDlg, FillFromFieldListNumbersRepeatedNames) {
  TNameValueList fields;
  for (const char* name : {"ID", "ID_001", "id"}) fields.SetValue(name, "int");
  Dialog->SetFieldList(&fields);
  Dialog->FillFromFieldList();
  QStringList names;
  for (int row = 0; row < Dialog->grdColumns->model()->rowCount(); ++row)
    names << Dialog->CellText(Dialog->grdColumns, row, TDlg::ccName);
  EXPECT_EQ(names, QStringList({"ID", "ID_001", "id_001_001"}));
}

TEST_F(CreateTableDlg, InsertAndDeleteFollowTheSelection) {
  auto names = [&] {
    QStringList list;
    for (int row = 0; row < Dialog->grdColumns->model()->rowCount(); ++row)
      list << Dialog->CellText(Dialog->grdColumns, row, TDlg::ccName);
    return list;
  };
  // Delete in an empty grid: nothing, no message.
  QTest::mouseClick(Dialog->btnDeleteColumn, Qt::LeftButton);
  EXPECT_EQ(Dialog->grdColumns->model()->rowCount(), 0);
  // A row is inserted after the current one, so adding B with row 0 current puts it between A and
  // C.
  AddColumn("A");
  AddColumn("C");
  Dialog->grdColumns->setCurrentIndex(Dialog->grdColumns->model()->index(0, 0));
  AddColumn("B");
  EXPECT_EQ(names(), QStringList({"A", "B", "C"}));
  Dialog->grdColumns->setCurrentIndex(Dialog->grdColumns->model()->index(1, 0));
  QTest::mouseClick(Dialog->btnDeleteColumn, Qt::LeftButton);
  EXPECT_EQ(names(), QStringList({"A", "C"}));

  // An empty index leaves no current row. Delete then shows the message box instead of removing a
  // row.
  Dialog->grdColumns->setCurrentIndex(QModelIndex());
  QString message;
  guitest::AnswerMessageBox(QMessageBox::Ok, &message);
  QTest::mouseClick(Dialog->btnDeleteColumn, Qt::LeftButton);
  EXPECT_EQ(message, QStringLiteral("Please select the COLUMN you want to delete."));
  EXPECT_EQ(names(), QStringList({"A", "C"}));

  // AddIndex also switches to the index tab, which the index delete button needs.
  AddIndex("IX", "A");
  Dialog->grdIndexes->setCurrentIndex(QModelIndex());
  guitest::AnswerMessageBox(QMessageBox::Ok, &message);
  QTest::mouseClick(Dialog->btnDeleteIndex, Qt::LeftButton);
  EXPECT_EQ(message, QStringLiteral("Please select the INDEX you want to delete."));
  Dialog->grdIndexes->setCurrentIndex(Dialog->grdIndexes->model()->index(0, 0));
  QTest::mouseClick(Dialog->btnDeleteIndex, Qt::LeftButton);
  EXPECT_EQ(Dialog->grdIndexes->model()->rowCount(), 0);
}

// The review window hands the creator what its editor holds, edits included;
// Cancel reports "canceled" and the dialog then stays open without a message.
TEST_F(CreateTableDlg, CancelInTheReviewWindowKeepsTheDialogOpen) {
  // The hook ignores any modal that is not the review form. BitBtn2 is pressed there to cancel.
  TypeTableName("Docs");
  AddColumn("ID");
  QString reviewed;
  guitest::OnModal([&](QWidget* modal) {
    auto* form = qobject_cast<TTableCreateExecuteForm*>(modal);
    if (!form) return;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Execute SQL"));
    reviewed = form->edtSql->text();
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
  });
  QTest::mouseClick(Dialog->OKBtn, Qt::LeftButton);
  // The reviewed SQL has no "not null" part because no flag was set.
  EXPECT_EQ(reviewed.toStdString(), "create table [Docs] (\r\n[ID] int\r\n)\r\n");
  EXPECT_EQ(Dialog->ExecuteForm()->Status(), TTableCreateResult::Canceled);
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_FALSE(Dialog->Created());
}

// Surrounding blanks are trimmed and the inner blank becomes an underscore.
TEST_F(CreateTableDlg, SetTableNameCleansTheProposedName) {
  Dialog->SetTableName(" my table ");
  EXPECT_EQ(Dialog->GetTableName(), QStringLiteral("my_table"));
}
