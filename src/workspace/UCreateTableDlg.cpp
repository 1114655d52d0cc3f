/*
 * Edits a table design held in TTableDesignModel, whose column and index models back the two
 * grids, while the name and schema widgets feed the model through signals. The creator supplies
 * the data types, which features are shown, the SQL preview and the execute form. SetCreator must
 * come before SetTableName, PreviewSql and ExecuteCreate, because they dereference it. Content
 * arrives through FillFromFieldList or LoadTableInfo. OK runs the model's Check, maps any fault to
 * a widget, then runs ExecuteCreate and accepts only when the table was created. SetViewOnly turns
 * the dialog into a read-only viewer whose OK simply closes it.
 */
#include "workspace/UCreateTableDlg.h"
#include "workspace/USqlEditor.h"

#include "db/UDBDictionary.h"
#include "db/UTableCreator.h"
#include "db/UTableDesignModel.h"
#include "workspace/UTableCreateExecuteForm.h"
#include "workspace/UScreenScale.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <functional>

namespace {

// First entry of the field-type combo. Choosing it passes an empty mode to SetAllTypes.
const QString AutoDetect = QStringLiteral("Auto Detect");

// Text-only and horizontally expanding, so the stacked Insert and Delete buttons share one width.
QToolButton* GridButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

// The type cells of a design: the column types as an editable combo box
// (the creator's types offered, any type typed), the index type as a choice
// of two. Every change reaches the model at once, so no typed type waits for
// the box to lose the focus.
class TTypeDelegate : public QStyledItemDelegate {
public:
  // The items function is called each time an editor is created, so the current creator's list is
  // offered even when the creator is set after construction.
  TTypeDelegate(std::function<QStringList()> items, bool editable, QObject* parent)
      : QStyledItemDelegate(parent), FItems(std::move(items)), FEditable(editable) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(FEditable);
    box->addItems(FItems());
    // Persistent editors are opened on every row, so a cell that is not editable gets a disabled
    // box.
    box->setEnabled(index.flags().testFlag(Qt::ItemIsEditable));
    // Commits on every text change. The const_cast is needed because createEditor is const but
    // emitting commitData is not.
    connect(box, &QComboBox::currentTextChanged, this,
            [this, box] { emit const_cast<TTypeDelegate*>(this)->commitData(box); });
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // Writes only on a difference, so a model refresh caused by the editor's own commit does not
    // set the text again.
    if (box->currentText() != text) box->setCurrentText(text);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The current text is stored exactly as it stands, whether it was chosen from the list or
    // typed.
    model->setData(index, static_cast<QComboBox*>(editor)->currentText());
  }

private:
  std::function<QStringList()> FItems;
  bool FEditable;
};

// A grid page: the grid with its insert and delete buttons beside it.
QWidget* GridPage(QTableView* grid, QToolButton* insert, QToolButton* remove) {
  // Created without a parent; addTab takes ownership of it.
  auto* page = new QWidget();
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(grid, 1);
  auto* buttons = new QVBoxLayout();
  buttons->addWidget(insert);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  return page;
}

}  // namespace

// The design model is parented to the dialog, and its column and index models back the grids.
TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent), FDesign(new TTableDesignModel(this)) {
  setObjectName(QStringLiteral("CreateTableDlg"));
  setWindowTitle(QStringLiteral("Create Table"));
  // Every fixed pixel size below is multiplied by this factor.
  const qreal scale = ScreenScale(this);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QGridLayout();
  lblSchema = new QLabel(QStringLiteral("Schema"), this);
  lblSchema->setObjectName(QStringLiteral("lblSchema"));
  cbbSchema = new QComboBox(this);
  cbbSchema->setObjectName(QStringLiteral("cbbSchema"));
  lbl1 = new QLabel(QStringLiteral("Table Name"), this);
  lbl1->setObjectName(QStringLiteral("lbl1"));
  edtTableName = new QLineEdit(this);
  edtTableName->setObjectName(QStringLiteral("edtTableName"));
  lblFieldTypeMode = new QLabel(QStringLiteral("Field Type "), this);
  lblFieldTypeMode->setObjectName(QStringLiteral("lblFieldTypeMode"));
  cbbFieldTypeMode = new QComboBox(this);
  cbbFieldTypeMode->setObjectName(QStringLiteral("cbbFieldTypeMode"));
  lblSchema->setBuddy(cbbSchema);
  lbl1->setBuddy(edtTableName);
  lblFieldTypeMode->setBuddy(cbbFieldTypeMode);
  top->addWidget(lblSchema, 0, 0);
  top->addWidget(cbbSchema, 0, 1);
  top->addWidget(lbl1, 0, 2);
  top->addWidget(edtTableName, 0, 3);
  top->addWidget(lblFieldTypeMode, 0, 4);
  top->addWidget(cbbFieldTypeMode, 0, 5);
  top->setColumnStretch(1, 2);
  top->setColumnStretch(3, 3);
  top->setColumnStretch(5, 2);
  layout->addLayout(top);

  pnlStack = new QStackedWidget(this);
  pnlDesign = new QWidget(pnlStack);
  pnlDesign->setObjectName(QStringLiteral("pnlDesign"));
  auto* design = new QVBoxLayout(pnlDesign);
  design->setContentsMargins(0, 0, 0, 0);
  pcTable = new QTabWidget(pnlDesign);
  pcTable->setObjectName(QStringLiteral("pcTable"));
  design->addWidget(pcTable);

  grdColumns = new QTableView(this);
  grdColumns->setObjectName(QStringLiteral("grdColumns"));
  grdColumns->setModel(FDesign->Columns());
  grdColumns->setItemDelegateForColumn(
      ccType, new TTypeDelegate([this] { return FCreator ? FCreator->DataTypes() : QStringList(); }, true, grdColumns));
  grdColumns->setSelectionMode(QAbstractItemView::SingleSelection);
  grdColumns->setColumnWidth(ccName, qRound(170 * scale));
  grdColumns->setColumnWidth(ccType, qRound(150 * scale));
  grdColumns->setColumnWidth(ccDefault, qRound(100 * scale));
  for (int column : {ccNotNull, ccPrimaryKey}) grdColumns->setColumnWidth(column, qRound(80 * scale));
  grdColumns->horizontalHeader()->setStretchLastSection(true);
  btnInsertColumn = GridButton(this, "btnInsertColumn", QStringLiteral("Insert"), QStringLiteral("Insert Column"));
  btnDeleteColumn = GridButton(this, "btnDeleteColumn", QStringLiteral("Delete"), QStringLiteral("Delete Column"));
  pcTable->addTab(GridPage(grdColumns, btnInsertColumn, btnDeleteColumn), QStringLiteral("Columns"));

  grdIndexes = new QTableView(this);
  grdIndexes->setObjectName(QStringLiteral("grdIndexes"));
  grdIndexes->setModel(FDesign->Indexes());
  grdIndexes->setItemDelegateForColumn(
      icType, new TTypeDelegate([] { return TTableDesignModel::IndexTypes; }, false, grdIndexes));
  grdIndexes->setSelectionMode(QAbstractItemView::SingleSelection);
  grdIndexes->setColumnWidth(icName, qRound(200 * scale));
  grdIndexes->setColumnWidth(icColumns, qRound(300 * scale));
  grdIndexes->horizontalHeader()->setStretchLastSection(true);
  btnInsertIndex = GridButton(this, "btnInsertIndex", QStringLiteral("Insert"), QStringLiteral("Insert Index"));
  btnDeleteIndex = GridButton(this, "btnDeleteIndex", QStringLiteral("Delete"), QStringLiteral("Delete Index"));
  pcTable->addTab(GridPage(grdIndexes, btnInsertIndex, btnDeleteIndex), QStringLiteral("Indexes"));
  pnlStack->addWidget(pnlDesign);

  pnlSql = new QWidget(pnlStack);
  pnlSql->setObjectName(QStringLiteral("pnlSql"));
  auto* sqlLayout = new QVBoxLayout(pnlSql);
  sqlLayout->setContentsMargins(0, 0, 0, 0);
  edtSqlView = NewSqlEditor(pnlSql, "edtSqlView");
  edtSqlView->setReadOnly(true);
  sqlLayout->addWidget(edtSqlView);
  pnlStack->addWidget(pnlSql);
  layout->addWidget(pnlStack, 1);

  auto* bottom = new QHBoxLayout();
  btnChangeView = new QToolButton(this);
  btnChangeView->setObjectName(QStringLiteral("btnChangeView"));
  btnChangeView->setText(QStringLiteral("View Form"));
  // The arrow opens the menu, while a click on the button body toggles the view.
  btnChangeView->setPopupMode(QToolButton::MenuButtonPopup);
  auto* viewMenu = new QMenu(btnChangeView);
  QAction* viewSql = viewMenu->addAction(QStringLiteral("View SQL"));
  viewSql->setObjectName(QStringLiteral("mniViewSql"));
  QAction* viewForm = viewMenu->addAction(QStringLiteral("View Form"));
  viewForm->setObjectName(QStringLiteral("mniViewForm"));
  btnChangeView->setMenu(viewMenu);
  connect(viewSql, &QAction::triggered, this, &TCreateTableDlg::PreviewSql);
  connect(viewForm, &QAction::triggered, this, &TCreateTableDlg::ShowForm);
  // The button itself switches to the other view.
  connect(btnChangeView, &QToolButton::clicked, this, [this] {
    if (pnlStack->currentWidget() == pnlDesign)
      PreviewSql();
    else
      ShowForm();
  });
  bottom->addWidget(btnChangeView);
  bottom->addStretch(1);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  OKBtn->setAutoDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setAutoDefault(false);
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  layout->addLayout(bottom);

  // Created once. SetCreator and ExecuteCreate reuse it.
  FExecuteForm = new TTableCreateExecuteForm(this);

  connect(cbbFieldTypeMode, &QComboBox::currentIndexChanged, this, &TCreateTableDlg::cbbFieldTypeModeChange);
  connect(edtTableName, &QLineEdit::textChanged, FDesign, &TTableDesignModel::SetTableName);
  connect(cbbSchema, &QComboBox::currentTextChanged, FDesign, &TTableDesignModel::SetSchemaName);
  // Keeps a combo box open on every type cell. New rows get editors when they are inserted, and a
  // reset reopens all of them. For an empty model, rowCount() - 1 is -1, so the loop does not run.
  for (auto [grid, column] : {std::pair{grdColumns, int(ccType)}, std::pair{grdIndexes, int(icType)}}) {
    QAbstractItemModel* model = grid->model();
    connect(
        model, &QAbstractItemModel::rowsInserted, this,
        [this, grid, column](const QModelIndex&, int first, int last) { OpenTypeEditors(grid, column, first, last); });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this, grid, column] { OpenTypeEditors(grid, column, 0, grid->model()->rowCount() - 1); });
  }
  connect(btnInsertColumn, &QToolButton::clicked, this, &TCreateTableDlg::btnInsertColumnClick);
  connect(btnDeleteColumn, &QToolButton::clicked, this, &TCreateTableDlg::btnDeleteColumnClick);
  connect(btnInsertIndex, &QToolButton::clicked, this, &TCreateTableDlg::btnInsertIndexClick);
  connect(btnDeleteIndex, &QToolButton::clicked, this, &TCreateTableDlg::btnDeleteIndexClick);
  connect(OKBtn, &QPushButton::clicked, this, &TCreateTableDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TCreateTableDlg::CancelBtnClick);

  // For example, a scale of 1.5 gives 1230×720.
  setFixedSize(qRound(820 * scale), qRound(480 * scale));
}

TCreateTableDlg::~TCreateTableDlg() = default;

void TCreateTableDlg::SetViewOnly() {
  FViewOnly = true;
  // The model is made read-only as well, so edits cannot reach it by any path.
  FDesign->SetReadOnly(true);
  for (QToolButton* button : {btnInsertColumn, btnDeleteColumn, btnInsertIndex, btnDeleteIndex}) button->hide();
  // A structure on view is read, not edited: nothing here would be saved.
  for (QTableView* grid : {grdColumns, grdIndexes}) grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  edtTableName->setReadOnly(true);
  cbbSchema->setEnabled(false);
}

void TCreateTableDlg::OpenTypeEditors(QTableView* grid, int column, int first, int last) {
  // Both ends of the range are included.
  for (int row = first; row <= last; ++row) grid->openPersistentEditor(grid->model()->index(row, column));
}

void TCreateTableDlg::SetCreator(TTableCreator* creator) {
  FCreator = creator;
  FDesign->SetCreator(creator);
  FExecuteForm->SetCreator(creator);
  // A null creator clears the pointers but leaves the column visibility and the mode list as they
  // were.
  if (!creator) return;
  grdColumns->setColumnHidden(ccAutoIncrement, !creator->SupportsAutoIncrement());
  grdColumns->setColumnHidden(ccDefault, !creator->SupportsDefaultValue());
  grdColumns->setColumnHidden(ccNotNull, !creator->SupportsNotNull());
  // Tab 1 is the Indexes page.
  pcTable->setTabVisible(1, creator->SupportsIndexes());
  // Blocks signals while the list is rebuilt, so cbbFieldTypeModeChange does not run SetAllTypes
  // on the temporary selections.
  const QSignalBlocker blocker(cbbFieldTypeMode);
  cbbFieldTypeMode->clear();
  cbbFieldTypeMode->addItem(AutoDetect);
  cbbFieldTypeMode->addItems(creator->FieldTypeModes());
}

void TCreateTableDlg::SetDictionary(TDBDictionary* dictionary) {
  // The dictionary must be non-null.
  const bool hasSchemas = dictionary->HasSchemas();
  lblSchema->setVisible(hasSchemas);
  cbbSchema->setVisible(hasSchemas);
  cbbSchema->clear();
  if (!hasSchemas) return;
  cbbSchema->addItems(dictionary->GetSchemas());
  const QString schema =
      dictionary->CurrentSchema.isEmpty() ? dictionary->GetDefaultSchema() : dictionary->CurrentSchema;
  // The current schema wins over the default. When neither is listed, findText returns -1 and the
  // combo is left with no selection.
  cbbSchema->setCurrentIndex(cbbSchema->findText(schema, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// The name passes through the creator's CleanTableName, so FCreator must already be set.
void TCreateTableDlg::SetTableName(const QString& name) { edtTableName->setText(FCreator->CleanTableName(name)); }

QString TCreateTableDlg::GetTableName() const { return edtTableName->text(); }

// Reads the display role.
QString TCreateTableDlg::CellText(QTableView* grid, int row, int column) const {
  return grid->model()->index(row, column).data().toString();
}

// Checks the column grid only.
bool TCreateTableDlg::CellChecked(int row, int column) const {
  return grdColumns->model()->index(row, column).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCreateTableDlg::FillFromFieldList() {
  // A null list gives an empty design.
  if (FFieldList)
    FDesign->Fill(*FFieldList);
  else
    FDesign->Clear();
  // Not blocked: if the index changes, the mode handler runs with an empty mode. LoadTableInfo
  // blocks the same step so that its loaded types are kept.
  cbbFieldTypeMode->setCurrentIndex(cbbFieldTypeMode->findText(AutoDetect));
}

void TCreateTableDlg::LoadTableInfo(const TTableInfo& info) {
  FDesign->Load(info);
  cbbSchema->setCurrentIndex(cbbSchema->findText(info.SchemaName, Qt::MatchExactly | Qt::MatchCaseSensitive));
  // Read back from the design, so the model's own form of the name is shown.
  edtTableName->setText(FDesign->Design().TableName);
  const QSignalBlocker blocker(cbbFieldTypeMode);
  cbbFieldTypeMode->setCurrentIndex(cbbFieldTypeMode->findText(AutoDetect));
}

// Always returns false, so callers can return its result directly.
bool TCreateTableDlg::Fail(QWidget* focus, const QString& message) {
  focus->setFocus();
  QMessageBox::information(this, QStringLiteral("Corvalen"), message);
  return false;
}

bool TCreateTableDlg::FailAt(QTableView* grid, int row, int column, const QString& message) {
  // Switches to the right tab and to the form view, so the faulty cell is visible.
  pcTable->setCurrentIndex(grid == grdColumns ? 0 : 1);
  ShowForm();
  // A negative row means the fault is not tied to a row, so only the grid gets the focus.
  if (row >= 0) grid->setCurrentIndex(grid->model()->index(row, column));
  return Fail(grid, message);
}

bool TCreateTableDlg::Validate() {
  const TDesignFault fault = FDesign->Check();
  switch (fault.Part) {
    case TDesignFault::TPart::None: return true;
    case TDesignFault::TPart::TableName: return Fail(edtTableName, fault.Message);
    case TDesignFault::TPart::Columns: return FailAt(grdColumns, fault.Row, fault.Field, fault.Message);
    case TDesignFault::TPart::Indexes: return FailAt(grdIndexes, fault.Row, fault.Field, fault.Message);
  }
  // Reached only for a part outside the four listed ones.
  return true;
}

void TCreateTableDlg::PreviewSql() {
  btnChangeView->setText(QStringLiteral("View SQL"));
  pnlStack->setCurrentWidget(pnlSql);
  TTableInfo info = FDesign->TableInfo();
  // The creator is given a pointer to this local copy and is reset to null before returning, so it
  // never keeps a pointer to the destroyed copy.
  FCreator->SetTableInfo(&info);
  FCreator->Build(info);
  edtSqlView->setText(FCreator->GetSql());
  FCreator->SetTableInfo(nullptr);
}

void TCreateTableDlg::ShowForm() {
  btnChangeView->setText(QStringLiteral("View Form"));
  pnlStack->setCurrentWidget(pnlDesign);
}

TTableCreateResult TCreateTableDlg::ExecuteCreate() {
  TTableInfo info = FDesign->TableInfo();
  // Same pattern as PreviewSql: the pointer is cleared once the execute form has finished with it.
  FCreator->SetTableInfo(&info);
  FExecuteForm->ShowFor(info);
  const TTableCreateResult result = FExecuteForm->Status();
  FCreator->SetTableInfo(nullptr);
  const QString name = edtTableName->text().trimmed();
  // Only Created and Failed show a message; any other result is silent.
  if (result == TTableCreateResult::Created)
    QMessageBox::information(this, QStringLiteral("Corvalen"), QStringLiteral("Table ") + name + " created.");
  else if (result == TTableCreateResult::Failed)
    QMessageBox::information(this, QStringLiteral("Corvalen"), QStringLiteral("Table ") + name + " create failed.");
  return result;
}

void TCreateTableDlg::cbbFieldTypeModeChange() {
  const QString mode = cbbFieldTypeMode->currentText();
  FDesign->SetAllTypes(mode == AutoDetect ? QString() : mode);
}

void TCreateTableDlg::InsertRow(QTableView* grid) {
  const int rows = grid->model()->rowCount();
  // Clamps a current index that points past the last row.
  const int selected = qMin(grid->currentIndex().row(), rows - 1);
  // After the selected row; at the end when none is; row 0 in an empty grid.
  const int at = rows == 0 ? 0 : (selected < 0 ? rows : selected + 1);
  const int row = grid == grdColumns ? FDesign->InsertColumn(at) : FDesign->InsertIndex(at);
  // The row is selected by the index the model returns, in column 0.
  grid->setCurrentIndex(grid->model()->index(row, 0));
  grid->setFocus();
}

void TCreateTableDlg::DeleteRow(QTableView* grid, const QString& what) {
  const int rows = grid->model()->rowCount();
  // An empty grid is ignored without a message.
  if (rows == 0) return;
  const int selected = qMin(grid->currentIndex().row(), rows - 1);
  if (selected < 0) {
    QMessageBox::information(this, QStringLiteral("Corvalen"),
                             QStringLiteral("Please select the ") + what + QStringLiteral(" you want to delete."));
    return;
  }
  if (grid == grdColumns)
    FDesign->RemoveColumn(selected);
  else
    FDesign->RemoveIndex(selected);
}

void TCreateTableDlg::btnInsertColumnClick() { InsertRow(grdColumns); }
void TCreateTableDlg::btnDeleteColumnClick() { DeleteRow(grdColumns, QStringLiteral("COLUMN")); }
void TCreateTableDlg::btnInsertIndexClick() { InsertRow(grdIndexes); }
void TCreateTableDlg::btnDeleteIndexClick() { DeleteRow(grdIndexes, QStringLiteral("INDEX")); }

void TCreateTableDlg::OKBtnClick() {
  if (FViewOnly) {
    accept();
    return;
  }
  // Reset first, so a failed or abandoned attempt reports false. On a validation fault or any
  // result other than Created, the dialog stays open for correction.
  FCreated = false;
  if (!Validate()) return;
  if (ExecuteCreate() == TTableCreateResult::Created) {
    FCreated = true;
    accept();
  }
}

void TCreateTableDlg::CancelBtnClick() {
  // Cleared so that Created() reports false after a cancel.
  FCreated = false;
  reject();
}
