#include "workspace/UCreateTableDlg.h"
#include "workspace/USqlEditor.h"

#include "db/UDBDictionary.h"
#include "db/UTableCreator.h"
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
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

namespace {

const QString AutoDetect = QStringLiteral("Auto Detect");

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

// A grid page: the grid with its insert and delete buttons beside it.
QWidget* GridPage(QTableWidget* grid, QToolButton* insert, QToolButton* remove) {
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

TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CreateTableDlg"));
  setWindowTitle(QStringLiteral("Create Table"));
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

  grdColumns = new QTableWidget(0, ccCount, this);
  grdColumns->setObjectName(QStringLiteral("grdColumns"));
  grdColumns->setHorizontalHeaderLabels(
      {"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increament"});
  grdColumns->setSelectionMode(QAbstractItemView::SingleSelection);
  grdColumns->setColumnWidth(ccName, qRound(170 * scale));
  grdColumns->setColumnWidth(ccType, qRound(150 * scale));
  grdColumns->setColumnWidth(ccDefault, qRound(100 * scale));
  for (int column : {ccNotNull, ccPrimaryKey}) grdColumns->setColumnWidth(column, qRound(80 * scale));
  grdColumns->horizontalHeader()->setStretchLastSection(true);
  btnInsertColumn = GridButton(this, "btnInsertColumn", QStringLiteral("Insert"), QStringLiteral("Insert Column"));
  btnDeleteColumn = GridButton(this, "btnDeleteColumn", QStringLiteral("Delete"), QStringLiteral("Delete Column"));
  pcTable->addTab(GridPage(grdColumns, btnInsertColumn, btnDeleteColumn), QStringLiteral("Columns"));

  grdIndexes = new QTableWidget(0, icCount, this);
  grdIndexes->setObjectName(QStringLiteral("grdIndexes"));
  grdIndexes->setHorizontalHeaderLabels({"Index Name", "Columns", "Index Type"});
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

  FExecuteForm = new TTableCreateExecuteForm(this);

  connect(cbbFieldTypeMode, &QComboBox::currentIndexChanged, this, &TCreateTableDlg::cbbFieldTypeModeChange);
  connect(grdColumns, &QTableWidget::cellChanged, this, &TCreateTableDlg::grdColumnsItemChanged);
  connect(btnInsertColumn, &QToolButton::clicked, this, &TCreateTableDlg::btnInsertColumnClick);
  connect(btnDeleteColumn, &QToolButton::clicked, this, &TCreateTableDlg::btnDeleteColumnClick);
  connect(btnInsertIndex, &QToolButton::clicked, this, &TCreateTableDlg::btnInsertIndexClick);
  connect(btnDeleteIndex, &QToolButton::clicked, this, &TCreateTableDlg::btnDeleteIndexClick);
  connect(OKBtn, &QPushButton::clicked, this, &TCreateTableDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &TCreateTableDlg::CancelBtnClick);

  setFixedSize(qRound(820 * scale), qRound(480 * scale));
}

TCreateTableDlg::~TCreateTableDlg() = default;

void TCreateTableDlg::SetViewOnly() {
  FViewOnly = true;
  for (QToolButton* button : {btnInsertColumn, btnDeleteColumn, btnInsertIndex, btnDeleteIndex}) button->hide();
  // A structure on view is read, not edited: nothing here would be saved.
  for (QTableWidget* grid : {grdColumns, grdIndexes}) grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  edtTableName->setReadOnly(true);
  cbbSchema->setEnabled(false);
}

void TCreateTableDlg::SetCreator(TTableCreator* creator) {
  FCreator = creator;
  FExecuteForm->SetCreator(creator);
  if (!creator) return;
  grdColumns->setColumnHidden(ccAutoIncrement, !creator->SupportsAutoIncrement());
  grdColumns->setColumnHidden(ccDefault, !creator->SupportsDefaultValue());
  grdColumns->setColumnHidden(ccNotNull, !creator->SupportsNotNull());
  pcTable->setTabVisible(1, creator->SupportsIndexes());
  const QSignalBlocker blocker(cbbFieldTypeMode);
  cbbFieldTypeMode->clear();
  cbbFieldTypeMode->addItem(AutoDetect);
  cbbFieldTypeMode->addItems(creator->FieldTypeModes());
}

void TCreateTableDlg::SetDictionary(TDBDictionary* dictionary) {
  const bool hasSchemas = dictionary->HasSchemas();
  lblSchema->setVisible(hasSchemas);
  cbbSchema->setVisible(hasSchemas);
  cbbSchema->clear();
  if (!hasSchemas) return;
  cbbSchema->addItems(dictionary->GetSchemas());
  const QString schema =
      dictionary->CurrentSchema.isEmpty() ? dictionary->GetDefaultSchema() : dictionary->CurrentSchema;
  cbbSchema->setCurrentIndex(cbbSchema->findText(schema, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TCreateTableDlg::SetTableName(const QString& name) { edtTableName->setText(FCreator->CleanTableName(name)); }

QString TCreateTableDlg::GetTableName() const { return edtTableName->text(); }

QString TCreateTableDlg::CellText(QTableWidget* grid, int row, int column) const {
  if (auto* combo = qobject_cast<QComboBox*>(grid->cellWidget(row, column))) return combo->currentText();
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

bool TCreateTableDlg::CellChecked(int row, int column) const {
  const QTableWidgetItem* item = grdColumns->item(row, column);
  return item && item->checkState() == Qt::Checked;
}

void TCreateTableDlg::ClearGrids() {
  grdColumns->setRowCount(0);
  grdIndexes->setRowCount(0);
}

void TCreateTableDlg::AddColumnRow(int at, const QString& name, const QString& type, const QString& defaultValue,
                                   bool notNull, bool primaryKey, bool autoIncrement) {
  const bool filling = FFilling;
  FFilling = true;
  grdColumns->insertRow(at);
  auto* nameItem = new QTableWidgetItem(name);
  // The type the row had when it was filled: "Auto Detect" goes back to it
  // even after the name is changed.
  nameItem->setData(Qt::UserRole, type);
  grdColumns->setItem(at, ccName, nameItem);
  auto* typeBox = new QComboBox();
  typeBox->setEditable(true);
  if (FCreator) typeBox->addItems(FCreator->DataTypes());
  typeBox->setCurrentText(type);
  typeBox->setEnabled(!FViewOnly);
  grdColumns->setCellWidget(at, ccType, typeBox);
  grdColumns->setItem(at, ccDefault, new QTableWidgetItem(defaultValue));
  const bool checks[] = {notNull, primaryKey, autoIncrement};
  for (int i = 0; i < 3; ++i) {
    auto* item = new QTableWidgetItem();
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!FViewOnly) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    item->setCheckState(checks[i] ? Qt::Checked : Qt::Unchecked);
    grdColumns->setItem(at, ccNotNull + i, item);
  }
  FFilling = filling;
}

void TCreateTableDlg::AddIndexRow(int at, const QString& name, const QString& columns, const QString& type) {
  grdIndexes->insertRow(at);
  grdIndexes->setItem(at, icName, new QTableWidgetItem(name));
  grdIndexes->setItem(at, icColumns, new QTableWidgetItem(columns));
  auto* typeBox = new QComboBox();
  typeBox->addItems({QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")});
  typeBox->setCurrentIndex(typeBox->findText(type));
  typeBox->setEnabled(!FViewOnly);
  grdIndexes->setCellWidget(at, icType, typeBox);
}

// Width 4: "_" and three digits; a name that already ends in such a number
// counts on from it.
QString TCreateTableDlg::MakeUniqueName(const QString& name) const {
  const int limit = FCreator->MaxFieldNameLength();
  const QString prefix = name.left(limit - 4);
  int n = 1;
  if (name.size() > prefix.size()) {
    static const QRegularExpression number(QStringLiteral("^_(\\d+)"));
    const auto match = number.match(name.mid(prefix.size()));
    if (match.hasMatch()) n = match.captured(1).toInt() + 1;
  }
  return prefix + QLatin1Char('_') + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

void TCreateTableDlg::FillFromFieldList() {
  ClearGrids();
  FAutoTypes.Clear();
  if (!FFieldList || FFieldList->IsEmpty()) return;
  QStringList used;
  for (int i = 0; i < FFieldList->Count(); ++i) {
    QString name = FCreator->CleanFieldName(FFieldList->Name(i));
    while (used.contains(name, Qt::CaseInsensitive)) name = MakeUniqueName(name);
    used << name;
    QString type = FFieldList->ValueFromIndex(i);
    if (type.isEmpty()) type = FCreator->DefaultFieldType();
    FAutoTypes.SetValue(name, type);
    AddColumnRow(grdColumns->rowCount(), name, type, QString(), false, false, false);
  }
  cbbFieldTypeMode->setCurrentIndex(cbbFieldTypeMode->findText(AutoDetect));
}

void TCreateTableDlg::LoadTableInfo(const TTableInfo& info) {
  cbbSchema->setCurrentIndex(cbbSchema->findText(info.SchemaName, Qt::MatchExactly | Qt::MatchCaseSensitive));
  edtTableName->setText(FCreator->CleanTableName(info.TableName));
  ClearGrids();
  FAutoTypes.Clear();
  if (info.FieldNames.isEmpty()) return;
  QStringList used;
  for (const QString& field : info.FieldNames) {
    QString name = FCreator->CleanFieldName(field);
    while (used.contains(name, Qt::CaseInsensitive)) name = MakeUniqueName(name);
    used << name;
    QString type = info.FieldTypes.Value(field);
    if (type.isEmpty()) type = FCreator->DefaultFieldType();
    FAutoTypes.SetValue(name, type);
    AddColumnRow(grdColumns->rowCount(), name, type, info.DefaultValues.Value(field), info.NotNulls.Value(field),
                 info.PrimaryKeys.Value(field), info.AutoIncrements.Value(field));
  }
  {
    const QSignalBlocker blocker(cbbFieldTypeMode);
    cbbFieldTypeMode->setCurrentIndex(cbbFieldTypeMode->findText(AutoDetect));
  }
  for (int i = 0; i < info.IndexColumns.Count(); ++i) {
    const QString name = info.IndexColumns.Name(i);
    AddIndexRow(grdIndexes->rowCount(), name, FCreator->FinishName(info.IndexColumns.ValueFromIndex(i)),
                info.IndexTypes.Value(name));
  }
}

void TCreateTableDlg::CollectTableInfo(TTableInfo& info) const {
  info.SchemaName = cbbSchema->currentText();
  info.TableName = edtTableName->text().trimmed();
  for (int row = 0; row < grdColumns->rowCount(); ++row) {
    const QString name = CellText(grdColumns, row, ccName).trimmed();
    info.FieldNames << name;
    info.FieldTypes.SetValue(name, CellText(grdColumns, row, ccType).trimmed());
    info.NotNulls.SetValue(name, CellChecked(row, ccNotNull));
    info.PrimaryKeys.SetValue(name, CellChecked(row, ccPrimaryKey));
    info.AutoIncrements.SetValue(name, CellChecked(row, ccAutoIncrement));
    info.DefaultValues.SetValue(name, CellText(grdColumns, row, ccDefault).trimmed());
  }
  for (int row = 0; row < grdIndexes->rowCount(); ++row) {
    const QString name = CellText(grdIndexes, row, icName).trimmed();
    info.IndexColumns.SetValue(name, CellText(grdIndexes, row, icColumns).trimmed());
    info.IndexTypes.SetValue(name, CellText(grdIndexes, row, icType) == QStringLiteral("UNIQUE")
                                       ? QStringLiteral("UNIQUE")
                                       : QStringLiteral("NON_UNIQUE"));
  }
}

bool TCreateTableDlg::Fail(QWidget* focus, const QString& message) {
  focus->setFocus();
  QMessageBox::information(this, QStringLiteral("Corvalen"), message);
  return false;
}

bool TCreateTableDlg::FailAt(QTableWidget* grid, int row, int column, const QString& message) {
  pcTable->setCurrentIndex(grid == grdColumns ? 0 : 1);
  ShowForm();
  if (row >= 0) grid->setCurrentCell(row, column);
  return Fail(grid, message);
}

bool TCreateTableDlg::Validate() {
  const QString tableName = edtTableName->text().trimmed();
  if (tableName.isEmpty()) return Fail(edtTableName, QStringLiteral("Please input Table Name"));
  if (const QString message = FCreator->CheckTableName(tableName); !message.isEmpty())
    return Fail(edtTableName, message);
  if (grdColumns->rowCount() == 0) return FailAt(grdColumns, -1, 0, QStringLiteral("No Field, Please add"));

  for (int row = 0; row < grdColumns->rowCount(); ++row) {
    const QString i = QString::number(row + 1);
    const QString name = CellText(grdColumns, row, ccName).trimmed();
    if (name.isEmpty()) return FailAt(grdColumns, row, ccName, QStringLiteral("Please input Field Name, Row: ") + i);
    if (const QString message = FCreator->CheckFieldName(name); !message.isEmpty())
      return FailAt(grdColumns, row, ccName, message + QStringLiteral(" Row: ") + i);
    const QString type = CellText(grdColumns, row, ccType).trimmed();
    if (type.isEmpty()) return FailAt(grdColumns, row, ccType, QStringLiteral("Please select Data Type, Row: ") + i);
    if (FCreator->IsLobType(type) && CellChecked(row, ccPrimaryKey))
      return FailAt(grdColumns, row, ccPrimaryKey, QStringLiteral("can not set primary key to data type ") + type);
    for (int earlier = 0; earlier < row; ++earlier)
      if (CellText(grdColumns, earlier, ccName).trimmed() == name)
        return FailAt(grdColumns, row, ccName,
                      QStringLiteral("Duplicate column name \"") + name + QStringLiteral("\" at row ") +
                          QString::number(earlier + 1) + QStringLiteral(" and row ") + i);
  }

  for (int row = 0; row < grdIndexes->rowCount(); ++row) {
    const QString i = QString::number(row + 1);
    const QString name = CellText(grdIndexes, row, icName).trimmed();
    if (name.isEmpty()) return FailAt(grdIndexes, row, icName, QStringLiteral("Please input Index Name, Row: ") + i);
    if (const QString message = FCreator->CheckIndexName(name); !message.isEmpty())
      return FailAt(grdIndexes, row, icName, message + QStringLiteral(" Row: ") + i);
    if (CellText(grdIndexes, row, icColumns).trimmed().isEmpty())
      return FailAt(grdIndexes, row, icColumns, QStringLiteral("Please input Columns, Row: ") + i);
    for (int earlier = 0; earlier < row; ++earlier)
      if (CellText(grdIndexes, earlier, icName).trimmed() == name)
        return FailAt(grdIndexes, row, icName,
                      QStringLiteral("Duplicate index name \"") + name + QStringLiteral("\" at row ") +
                          QString::number(earlier + 1) + QStringLiteral(" and row ") + i);
  }
  return true;
}

void TCreateTableDlg::PreviewSql() {
  btnChangeView->setText(QStringLiteral("View SQL"));
  pnlStack->setCurrentWidget(pnlSql);
  TTableInfo info;
  CollectTableInfo(info);
  FCreator->SetTableInfo(&info);
  FCreator->Build(info);
  edtSqlView->setText(FCreator->GetSql());
  FCreator->SetTableInfo(nullptr);
}

void TCreateTableDlg::ShowForm() {
  btnChangeView->setText(QStringLiteral("View Form"));
  pnlStack->setCurrentWidget(pnlDesign);
}

QString TCreateTableDlg::ExecuteCreate() {
  TTableInfo info;
  CollectTableInfo(info);
  FCreator->SetTableInfo(&info);
  FExecuteForm->ShowFor(info);
  const QString status = FExecuteForm->Status();
  FCreator->SetTableInfo(nullptr);
  const QString name = edtTableName->text().trimmed();
  if (status == QStringLiteral("created"))
    QMessageBox::information(this, QStringLiteral("Corvalen"), QStringLiteral("Table ") + name + " created.");
  else if (status == QStringLiteral("failed"))
    QMessageBox::information(this, QStringLiteral("Corvalen"), QStringLiteral("Table ") + name + " create failed.");
  return status;
}

void TCreateTableDlg::cbbFieldTypeModeChange() {
  const QString mode = cbbFieldTypeMode->currentText();
  for (int row = 0; row < grdColumns->rowCount(); ++row) {
    auto* typeBox = qobject_cast<QComboBox*>(grdColumns->cellWidget(row, ccType));
    if (!typeBox) continue;
    const QTableWidgetItem* nameItem = grdColumns->item(row, ccName);
    typeBox->setCurrentText(mode == AutoDetect ? (nameItem ? nameItem->data(Qt::UserRole).toString() : QString())
                                               : mode);
  }
}

// A column that may hold NULL can be neither key nor identity.
void TCreateTableDlg::grdColumnsItemChanged(int row, int column) {
  if (FFilling || column != ccNotNull || CellChecked(row, ccNotNull)) return;
  for (int other : {ccPrimaryKey, ccAutoIncrement})
    if (QTableWidgetItem* item = grdColumns->item(row, other)) item->setCheckState(Qt::Unchecked);
}

void TCreateTableDlg::InsertRow(QTableWidget* grid) {
  int selected = grid->currentRow();
  if (selected >= grid->rowCount()) selected = grid->rowCount() - 1;
  // After the selected row; at the end when none is; row 0 in an empty grid.
  const int at = grid->rowCount() == 0 ? 0 : (selected < 0 ? grid->rowCount() : selected + 1);
  if (grid == grdColumns) {
    const QString type = FCreator ? FCreator->DefaultFieldType() : QString();
    AddColumnRow(at, QString(), type, QString(), false, false, false);
  } else {
    AddIndexRow(at, QString(), QString(), QStringLiteral("NON_UNIQUE"));
  }
  grid->setCurrentCell(at, 0);
  grid->setFocus();
}

void TCreateTableDlg::DeleteRow(QTableWidget* grid, const QString& what) {
  if (grid->rowCount() == 0) return;
  int selected = grid->currentRow();
  if (selected >= grid->rowCount()) selected = grid->rowCount() - 1;
  if (selected < 0) {
    QMessageBox::information(this, QStringLiteral("Corvalen"),
                             QStringLiteral("Please select the ") + what + QStringLiteral(" you want to delete."));
    return;
  }
  grid->removeRow(selected);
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
  FCreated = false;
  if (!Validate()) return;
  if (ExecuteCreate() == QStringLiteral("created")) {
    FCreated = true;
    accept();
  }
}

void TCreateTableDlg::CancelBtnClick() {
  FCreated = false;
  reject();
}
