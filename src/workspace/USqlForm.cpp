/*
 * A query window sets an SQL editor above a stacked result area that shows either a row grid with
 * a navigator bar or a read-only message pane, with a status line below. Running sends the
 * selection, or the whole text, to a TQueryRunner; its Finished signal lands in ShowRunResult, and
 * meanwhile Run is disabled and Stop enabled. The grid views the runner's TQueryResultModel, and
 * the model's signals keep the navigator buttons and the message pane current. Text, bytes and LOB
 * cells open a field editor through a TQueryFieldDataLink, but only after any in-place edit has
 * been committed and, for a LOB, after a background read through FCellReader.
 */
#include "workspace/USqlForm.h"
#include "workspace/USqlEditor.h"

#include "viewers/Cellvue.h"
#include "viewers/UBinaryEditor.h"
#include "viewers/UFileChooser.h"
#include "viewers/UStringEditor.h"

#include "base/UException.h"
#include "db/UQueryFieldDataLink.h"
#include "db/UQueryResultModel.h"
#include "db/UQueryRunner.h"
#include "db/UTSqlLexer.h"
#include "workspace/UScreenScale.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used by ChooseSqlFile together with the default extension "sql".
const QString FileFilter = QStringLiteral("Sql file (*.sql)");

// The grid's image of a LOB cell.
QIcon GridIcon(TLobCell cell) {
  QStyle* style = QApplication::style();
  // Empty and Memo cells get their own icons; Lob, and any value not listed, falls through to the
  // drive icon.
  switch (cell) {
    case TLobCell::Empty: return style->standardIcon(QStyle::SP_FileIcon);
    case TLobCell::Memo: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case TLobCell::Lob: break;
  }
  return style->standardIcon(QStyle::SP_DriveHDIcon);
}

enum class TCellButton { None, Text, Binary };

// The type comes from the model's FieldTypeRole: the three string types get a text button, the two
// byte types a binary button, and every other type gets none.
TCellButton CellButtonOf(const QModelIndex& index) {
  switch (TFieldType(index.data(TQueryResultModel::FieldTypeRole).toInt())) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString: return TCellButton::Text;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return TCellButton::Binary;
    default: return TCellButton::None;
  }
}

// Shows a LOB cell's icon instead of text, and the "..." button of text and
// bytes cells that opens their field editor.
class TGridDelegate : public QStyledItemDelegate {
public:
  TGridDelegate(std::function<void(const QModelIndex&)> onButton, QObject* parent)
      : QStyledItemDelegate(parent), FOnButton(std::move(onButton)) {}

  // The button is as wide as the cell is high, at least 16 pixels, but never more than half the
  // cell: a 100x20 cell gets a 20-wide button at its right edge, and a 24x20 cell gets 12.
  static QRect ButtonRect(const QRect& cell) {
    const int width = qMin(cell.width() / 2, qMax(16, cell.height()));
    return QRect(cell.right() - width + 1, cell.top(), width, cell.height());
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (CellButtonOf(index) == TCellButton::None) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // The text is painted into the cell minus the button, so it is cut off before the button
    // instead of running under it.
    QStyleOptionViewItem text = option;
    text.rect.setRight(ButtonRect(option.rect).left() - 1);
    QStyledItemDelegate::paint(painter, text, index);
    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    // An in-place editor is narrowed by the button width, so the button stays visible and can be
    // clicked while typing.
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    if (CellButtonOf(index) != TCellButton::None)
      editor->setGeometry(editor->geometry().adjusted(0, 0, -ButtonRect(option.rect).width(), 0));
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    // A double click on the button is consumed, so it does not start the in-place editor that the
    // DoubleClicked trigger would open. Only the release calls FOnButton, so one click opens one
    // editor.
    if (CellButtonOf(index) != TCellButton::None &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && ButtonRect(option.rect).contains(mouse->position().toPoint())) {
        if (event->type() == QEvent::MouseButtonRelease) FOnButton(index);
        return true;
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // Cells the model marks with LobCellRole show only a centred icon; their text is cleared, so
    // no value is drawn next to it.
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant cell = index.data(TQueryResultModel::LobCellRole);
    if (!cell.isValid()) return;
    option->icon = GridIcon(cell.value<TLobCell>());
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationAlignment = Qt::AlignCenter;
    option->text.clear();
  }

private:
  std::function<void(const QModelIndex&)> FOnButton;
};

}  // namespace

TSqlForm::TSqlForm(TDBObjectFactory& factory, QWidget* parent)
    : QWidget(parent), FRunner(new TQueryRunner(factory, this)), FModel(FRunner->Model()) {
  setObjectName(QStringLiteral("SqlForm"));
  setWindowTitle(QStringLiteral("Query"));
  // The controls must exist before the connections below, since the handlers use memInfo,
  // SqlStatusBar and the navigator actions. UpdateNavigator then sets the button states for the
  // empty model.
  CreateControls();
  connect(FRunner, &TQueryRunner::Finished, this, &TSqlForm::ShowRunResult);
  // A failed fetch of more rows switches to the message pane and shows the message in red.
  connect(FModel, &TQueryResultModel::FetchFailed, this, [this](const QString& message) {
    ShowInfo();
    AppendInfo(message);
    SetInfoColor(Qt::red);
  });
  connect(FModel, &TQueryResultModel::WriteFailed, this, &TSqlForm::ShowWriteError);
  connect(FModel, &TQueryResultModel::EditRefused, this,
          [this](const QString& message) { SqlStatusBar->showMessage(message); });
  // Edit state, resets and row inserts or removals all change which navigator buttons apply.
  connect(FModel, &TQueryResultModel::EditStateChanged, this, &TSqlForm::UpdateNavigator);
  connect(FModel, &QAbstractItemModel::modelReset, this, &TSqlForm::UpdateNavigator);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TSqlForm::UpdateNavigator);
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TSqlForm::UpdateNavigator);
  UpdateNavigator();
  // Made with the window, viewers and all, and shown again for every cell.
  FStringEditor = new TStringEditor(this);
  FBinaryEditor = new TBinaryEditor(this);
  FCellvue = new TCellvue(this);
}

// The runner is closed here as well as in closeEvent, so a window destroyed without being closed
// still ends its query.
TSqlForm::~TSqlForm() { CloseQuery(); }

void TSqlForm::CreateControls() {
  // The pixel sizes below are given for 96 dpi and multiplied by this factor.
  const double scale = ScreenScale(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  outer->addLayout(body, 1);

  // The window's commands: on a toolbar button each, and their keys work
  // anywhere in the window.
  auto command = [this](const char* name, const QString& text, const QString& hint, QStyle::StandardPixmap icon,
                        void (TSqlForm::*run)()) {
    auto* action = new QAction(style()->standardIcon(icon), text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    // With this context the keys work while focus is in any child, such as the editor or the grid,
    // and not from other windows.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, run);
    addAction(action);
    return action;
  };
  actRunSql = command("actRunSql", QStringLiteral("Run"), QStringLiteral("Execute"), QStyle::SP_MediaPlay,
                      &TSqlForm::actRunSqlExecute);
  // F8 and F5 both run the statement.
  actRunSql->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  QAction* actClear = command("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text"),
                              QStyle::SP_DialogResetButton, &TSqlForm::actClearExecute);
  actStop = command("actStop", QStringLiteral("Stop"), QStringLiteral("Stop the running statement"),
                    QStyle::SP_MediaStop, &TSqlForm::actStopExecute);
  actStop->setEnabled(false);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("tlbSql"));
  toolbar->setOrientation(Qt::Vertical);
  // A button built on an action follows that action's enabled state; the clicked helper below
  // makes a plain button wired straight to a slot.
  auto button = [&](const char* name, QAction* action) {
    auto* b = new QToolButton(toolbar);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    if (action) b->setDefaultAction(action);
    toolbar->addWidget(b);
    return b;
  };
  auto clicked = [&](const char* name, const QString& hint, QStyle::StandardPixmap icon, void (TSqlForm::*run)()) {
    QToolButton* b = button(name, nullptr);
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(icon));
    connect(b, &QToolButton::clicked, this, run);
    return b;
  };
  clicked("tbLoad", QStringLiteral("Open Sql File"), QStyle::SP_DialogOpenButton, &TSqlForm::tbLoadClick);
  clicked("tbSave", QStringLiteral("Save Sql"), QStyle::SP_DialogSaveButton, &TSqlForm::tbSaveClick);
  button("tbClear", actClear);
  button("tbRun", actRunSql);
  button("tbStop", actStop);
  tbShowGrid =
      clicked("tbShowGrid", QStringLiteral("Show the rows"), QStyle::SP_FileDialogDetailedView, &TSqlForm::ShowGrid);
  btnWrap = clicked("btnWrap", QStringLiteral("Word Wrap"), QStyle::SP_ArrowBack, &TSqlForm::btnWrapClick);
  btnWrap->setCheckable(true);
  btnWrap->setChecked(false);
  btnWrap->setText(QStringLiteral("Wrap"));
  body->addWidget(toolbar);

  splSql = new QSplitter(Qt::Vertical, this);
  splSql->setObjectName(QStringLiteral("splSql"));
  body->addWidget(splSql, 1);

  edtSql = NewSqlEditor(splSql, "edtSql");
  // Wrapping starts off, to match the unchecked Wrap button.
  edtSql->setWrapMode(QsciScintilla::WrapNone);
  splSql->addWidget(edtSql);

  pnlResult = new QStackedWidget(splSql);
  pnlResult->setObjectName(QStringLiteral("pnlResult"));
  pnlGrid = new QWidget(pnlResult);
  pnlGrid->setObjectName(QStringLiteral("pnlGrid"));
  auto* gridLayout = new QVBoxLayout(pnlGrid);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  CreateNavigator(pnlGrid);
  gridLayout->addWidget(dbnvgr1);
  grdData = new QTableView(pnlGrid);
  grdData->setObjectName(QStringLiteral("grdData"));
  grdData->setModel(FModel);
  // The grid owns the delegate, which calls OnCellButton with the cell whose "..." was clicked.
  grdData->setItemDelegate(new TGridDelegate([this](const QModelIndex& index) { OnCellButton(index); }, grdData));
  grdData->setShowGrid(true);
  grdData->setSortingEnabled(false);
  // The model decides which cells take typing (none without a row writer).
  grdData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
  grdData->setSelectionBehavior(QAbstractItemView::SelectItems);
  grdData->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(grdData, &QTableView::clicked, this, &TSqlForm::grdDataCellClick);
  // Leaving a row posts it, as a data set does.
  connect(grdData->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            // Called with the row now current; which edited row that leaves, and whether to post
            // it, is decided by the model.
            if (current.isValid()) FModel->PostIfLeft(current.row());
            UpdateNavigator();
          });
  // Rows are 20 pixels high at 96 dpi.
  grdData->verticalHeader()->setDefaultSectionSize(qRound(20 * scale));
  gridLayout->addWidget(grdData);
  pnlResult->addWidget(pnlGrid);

  pnlInfo = new QWidget(pnlResult);
  pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
  auto* infoLayout = new QVBoxLayout(pnlInfo);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  memInfo = new QPlainTextEdit(pnlInfo);
  memInfo->setObjectName(QStringLiteral("memInfo"));
  memInfo->setReadOnly(true);
  memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  infoLayout->addWidget(memInfo);
  pnlResult->addWidget(pnlInfo);
  // The message pane shows first, since there is no result yet.
  pnlResult->setCurrentWidget(pnlInfo);
  splSql->addWidget(pnlResult);
  splSql->setStretchFactor(0, 0);
  // When the window grows, the extra height goes to the result area; the start split is 150 to 400
  // at 96 dpi.
  splSql->setStretchFactor(1, 1);
  splSql->setSizes({qRound(150 * scale), qRound(400 * scale)});

  SqlStatusBar = new QStatusBar(this);
  SqlStatusBar->setObjectName(QStringLiteral("SqlStatusBar"));
  SqlStatusBar->setSizeGripEnabled(false);
  outer->addWidget(SqlStatusBar);
  // Focus given to the form goes on to the editor.
  setFocusProxy(edtSql);
}

void TSqlForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the window is shown, focus returns to the editor, provided it is enabled and
  // visible.
  if (edtSql->isEnabled() && edtSql->isVisible()) edtSql->setFocus();
}

void TSqlForm::SetSqlText(const QString& text) { edtSql->setText(text); }

QString TSqlForm::GetSqlText() const { return edtSql->text(); }

bool TSqlForm::IsRunning() const { return FRunner->IsRunning(); }

void TSqlForm::ShowGrid() { pnlResult->setCurrentWidget(pnlGrid); }

void TSqlForm::ShowInfo() { pnlResult->setCurrentWidget(pnlInfo); }

void TSqlForm::AppendInfo(const QString& text) { memInfo->appendPlainText(text); }

void TSqlForm::SetInfoColor(const QColor& color) {
  QPalette palette = memInfo->palette();
  palette.setColor(QPalette::Text, color);
  memInfo->setPalette(palette);
}

// The line where the statement begins: comments before it are not what the
// user reads the window by.
void TSqlForm::UpdateCaption() {
  const QString text = edtSql->text();
  QString line = edtSql->lines() > 0 ? edtSql->text(0) : QString();
  TTSqlLexer lexer(text);
  TSqlToken token;
  qsizetype afterComments = 0;
  while (lexer.Next(token)) {
    if (token.Kind == TSqlTokenKind::Comment) {
      afterComments = token.End();
      continue;
    }
    const qsizetype lineStart = token.Start > 0 ? text.lastIndexOf(QLatin1Char('\n'), token.Start - 1) + 1 : 0;
    const qsizetype start = afterComments > lineStart ? token.Start : lineStart;
    const qsizetype eol = text.indexOf(QLatin1Char('\n'), start);
    line = text.mid(start, eol < 0 ? -1 : eol - start);
    break;
  }
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  setWindowTitle(QStringLiteral("Query - ") + line);
}

void TSqlForm::actRunSqlExecute() {
  if (IsRunning()) {
    SqlStatusBar->showMessage(QStringLiteral("A statement is running; stop it or wait for its end."));
    return;
  }
  // A selection runs on its own; otherwise the whole text runs.
  const QString text = edtSql->hasSelectedText() ? edtSql->selectedText() : edtSql->text();
  SqlStatusBar->clearMessage();
  memInfo->clear();
  SetInfoColor(Qt::black);
  // The pane is chosen from the text before running, and ShowRunResult may switch it again.
  if (TQueryRunner::IsSelectText(text))
    ShowGrid();
  else
    ShowInfo();
  edtSql->viewport()->setCursor(Qt::BusyCursor);
  // Grid painting pauses while the runner refills the model; ShowRunResult turns it back on.
  grdData->setUpdatesEnabled(false);
  actRunSql->setEnabled(false);
  actStop->setEnabled(true);
  FRunner->Run(text);
}

void TSqlForm::ShowRunResult(const TQueryRunResult& result) {
  // Restores what actRunSqlExecute disabled before looking at the result.
  actRunSql->setEnabled(true);
  actStop->setEnabled(false);
  grdData->setUpdatesEnabled(true);
  edtSql->viewport()->setCursor(Qt::IBeamCursor);
  if (result.Failed) {
    ShowInfo();
    // A failed non-select gets an extra line break after its error, separating it from the timing
    // line that follows in the else branch below.
    AppendInfo(result.Kind == TQueryKind::Select ? result.Error : result.Error + QLatin1Char('\n'));
    SetInfoColor(Qt::red);
  }
  // A result that brought rows ends on the grid, even after a failure was written to the message
  // pane.
  if (result.Rows) {
    ShowGrid();
    if (!result.ReadOnlyReason.isEmpty())
      SqlStatusBar->showMessage(QStringLiteral("Read-only: ") + result.ReadOnlyReason);
    UpdateNavigator();
  }
  if (result.Kind == TQueryKind::Select || result.Rows) {
    UpdateCaption();
  } else {
    ShowInfo();
    const double seconds = double(result.Milliseconds) / 1000.0;
    AppendInfo(QLocale().toString(seconds, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" seconds. "));
  }
  // Emitted after every result, failed or not.
  emit RunFinished();
}

void TSqlForm::actStopExecute() {
  // Stop does nothing when no statement is running; the buttons reset only when Finished arrives.
  if (!IsRunning()) return;
  FRunner->Cancel();
  SqlStatusBar->showMessage(QStringLiteral("Stopping..."));
}

void TSqlForm::CloseQuery() { FRunner->Close(); }

void TSqlForm::closeEvent(QCloseEvent* event) {
  CloseQuery();
  QWidget::closeEvent(event);
}

void TSqlForm::SetSqlFile(const TSqlFile& file) {
  // FFile is kept so that SqlFileBytes and SaveSqlFile write the current text through the same
  // TSqlFile that was loaded.
  FFile = file;
  SetSqlText(file.Text());
}

void TSqlForm::SetSqlFile(const QByteArray& bytes) {
  TSqlFile file;
  file.SetBytes(bytes);
  SetSqlFile(file);
}

QByteArray TSqlForm::SqlFileBytes() const { return FFile.Bytes(GetSqlText()); }

void TSqlForm::LoadSqlFile(const QString& fileName) {
  TSqlFile file;
  file.Load(fileName);
  SetSqlFile(file);
}

void TSqlForm::SaveSqlFile(const QString& fileName) const { FFile.Save(fileName, GetSqlText()); }

void TSqlForm::ChooseSqlFile(TFileChoice choice, const QString& caption, const QString& dialogName,
                             const std::function<void(const QString&)>& act) {
  // An empty name means the picker was cancelled. Any std::exception from loading or saving
  // becomes an error box instead of leaving the handler.
  const QString fileName = ChooseFile(this, choice, caption, FileFilter, QStringLiteral("sql"), dialogName);
  if (fileName.isEmpty()) return;
  try {
    act(fileName);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("Error"), ErrorMessage(e));
  }
}

void TSqlForm::tbLoadClick() {
  ChooseSqlFile(TFileChoice::Open, QStringLiteral("Open Sql File"), QStringLiteral("SqlOpenDialog"),
                [this](const QString& fileName) { LoadSqlFile(fileName); });
}

void TSqlForm::tbSaveClick() {
  ChooseSqlFile(TFileChoice::Save, QStringLiteral("Save Sql"), QStringLiteral("SqlSaveDialog"),
                [this](const QString& fileName) { SaveSqlFile(fileName); });
}

void TSqlForm::actClearExecute() { edtSql->clear(); }

void TSqlForm::btnWrapClick() {
  edtSql->setWrapMode(btnWrap->isChecked() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

void TSqlForm::CreateNavigator(QWidget* parent) {
  dbnvgr1 = new QToolBar(parent);
  dbnvgr1->setObjectName(QStringLiteral("dbnvgr1"));
  // 16-pixel icons at 96 dpi, scaled.
  dbnvgr1->setIconSize(QSize(16, 16) * ScreenScale(this));
  // A null Name marks a separator. Each entry's Action member pointer receives the action created
  // for it, which UpdateNavigator later enables or disables.
  const struct {
    const char* Name;  // the button is "btn" and the name without "nvAct"
    const char* Hint;
    QStyle::StandardPixmap Icon;
    void (TSqlForm::*Run)();
    QAction* TSqlForm::*Action;
  } buttons[] = {
      {"nvActFirst", "First record", QStyle::SP_MediaSkipBackward, &TSqlForm::nvFirst, &TSqlForm::nvActFirst},
      {"nvActPrior", "Prior record", QStyle::SP_MediaSeekBackward, &TSqlForm::nvPrior, &TSqlForm::nvActPrior},
      {"nvActNext", "Next record", QStyle::SP_MediaSeekForward, &TSqlForm::nvNext, &TSqlForm::nvActNext},
      {"nvActLast", "Last record", QStyle::SP_MediaSkipForward, &TSqlForm::nvLast, &TSqlForm::nvActLast},
      {nullptr, nullptr, QStyle::SP_CustomBase, nullptr, nullptr},  // a separator
      {"nvActInsert", "Insert record", QStyle::SP_FileDialogNewFolder, &TSqlForm::nvInsert, &TSqlForm::nvActInsert},
      {"nvActDelete", "Delete record", QStyle::SP_TrashIcon, &TSqlForm::nvDelete, &TSqlForm::nvActDelete},
      {"nvActPost", "Post edit", QStyle::SP_DialogApplyButton, &TSqlForm::nvPost, &TSqlForm::nvActPost},
      {"nvActCancel", "Cancel edit", QStyle::SP_DialogCancelButton, &TSqlForm::nvCancel, &TSqlForm::nvActCancel},
  };
  for (const auto& b : buttons) {
    if (!b.Name) {
      dbnvgr1->addSeparator();
      continue;
    }
    const QString name = QString::fromLatin1(b.Name);
    auto* action = dbnvgr1->addAction(style()->standardIcon(b.Icon), QString::fromLatin1(b.Hint));
    action->setObjectName(name);
    action->setToolTip(action->text());
    connect(action, &QAction::triggered, this, b.Run);
    // mid(5) drops "nvAct", so "nvActFirst" names its button "btnFirst".
    dbnvgr1->widgetForAction(action)->setObjectName(QStringLiteral("btn") + name.mid(5));
    this->*b.Action = action;
  }
}

void TSqlForm::UpdateNavigator() {
  if (!dbnvgr1 || !FModel) return;
  // Moving needs rows; Insert needs an editable model and Delete an editable model with rows; Post
  // and Cancel apply only while a row is in edit (EditRow >= 0). The grid button needs columns,
  // not rows.
  const bool rows = FModel->rowCount() > 0;
  const bool editing = FModel->EditRow() >= 0;
  nvActFirst->setEnabled(rows);
  nvActPrior->setEnabled(rows);
  nvActNext->setEnabled(rows);
  nvActLast->setEnabled(rows);
  nvActInsert->setEnabled(FModel->IsEditable());
  nvActDelete->setEnabled(FModel->IsEditable() && rows);
  nvActPost->setEnabled(editing);
  nvActCancel->setEnabled(editing);
  tbShowGrid->setEnabled(FModel->columnCount() > 0);
}

void TSqlForm::ShowWriteError(const QString& message) {
  ShowInfo();
  AppendInfo(message + QLatin1Char('\n'));
  SetInfoColor(Qt::red);
  SqlStatusBar->showMessage(QStringLiteral("The row was not written; it keeps your values."));
}

namespace {

// An open in-place editor hands its text to the model (or drops it) before
// the navigator acts on the row.
void CloseOpenEditor(QTableView* grid, bool commit) {
  // Only a focus widget inside the grid, and not the grid itself, counts as an open editor.
  // Committing emits commitData before closeEditor; dropping closes it with RevertModelCache.
  QWidget* editor = QApplication::focusWidget();
  if (!editor || editor == grid || !grid->isAncestorOf(editor)) return;
  QAbstractItemDelegate* delegate = grid->itemDelegate();
  if (commit) emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, commit ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
}

}  // namespace

void TSqlForm::MoveTo(int row) {
  // Rows out of range are ignored; the current column is kept, or column 0 when there is no
  // current cell.
  if (row < 0 || row >= FModel->rowCount()) return;
  CloseOpenEditor(grdData, true);
  const int column = qMax(0, grdData->currentIndex().column());
  grdData->setCurrentIndex(FModel->index(row, column));
  grdData->scrollTo(FModel->index(row, column));
}

void TSqlForm::nvFirst() { MoveTo(0); }

// With no current row (-1) this moves to row 0.
void TSqlForm::nvPrior() { MoveTo(qMax(0, grdData->currentIndex().row() - 1)); }

void TSqlForm::nvNext() {
  // From the last loaded row one more fetch is requested; if it brings nothing, the clamp keeps
  // the cursor on the last row. With no current row this aims at row 0, and an empty result moves
  // nowhere.
  const int row = grdData->currentIndex().row() + 1;
  if (row >= FModel->rowCount()) FModel->FetchNow();
  MoveTo(qMin(row, FModel->rowCount() - 1));
}

void TSqlForm::nvLast() {
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // FetchNow repeats until it returns false, so the whole result is loaded before the jump; the
  // busy cursor covers the wait.
  while (FModel->FetchNow()) {}
  QApplication::restoreOverrideCursor();
  MoveTo(FModel->rowCount() - 1);
}

void TSqlForm::nvInsert() {
  CloseOpenEditor(grdData, true);
  // Inserts at the current row, or at row 0 when there is none. The cursor goes to the first
  // writable column, or to the last column when none is writable.
  const int row = qMax(0, grdData->currentIndex().row());
  if (!FModel->InsertRow(row)) return;
  int column = 0;
  while (column < FModel->columnCount() - 1 && !FModel->IsColumnWritable(column)) ++column;
  grdData->setCurrentIndex(FModel->index(row, column));
  grdData->setFocus();
}

void TSqlForm::nvDelete() {
  CloseOpenEditor(grdData, true);
  const int row = grdData->currentIndex().row();
  if (row < 0) return;
  // Nothing is deleted unless the user answers Yes.
  if (QMessageBox::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  FModel->DeleteRow(row);
}

void TSqlForm::nvPost() {
  CloseOpenEditor(grdData, true);
  FModel->Post();
}

void TSqlForm::nvCancel() {
  // Cancel drops the open editor's text instead of committing it before the model reverts the row.
  CloseOpenEditor(grdData, false);
  FModel->CancelEdit();
}

void TSqlForm::grdDataCellClick(const QModelIndex& index) {
  // Only LOB columns open the viewer on a plain click; text and bytes cells use their "..."
  // button.
  if (!index.isValid() || !IsLobType(FModel->FieldType(index.column()))) return;
  EditCell(FCellvue, index.row(), index.column());
}

void TSqlForm::OnCellButton(const QModelIndex& index) {
  grdData->setCurrentIndex(index);
  const TFieldType type = FModel->FieldType(index.column());
  // ftBytes and ftVarBytes open the binary editor; every other type opens the string editor.
  const bool binary = type == TFieldType::ftBytes || type == TFieldType::ftVarBytes;
  if (binary)
    EditCell(FBinaryEditor, index.row(), index.column());
  else
    EditCell(FStringEditor, index.row(), index.column());
}

void TSqlForm::EditCell(TFieldEditor* editor, int row, int column) {
  // Refused while a statement runs, while another cell read is under way, or for a row outside the
  // model.
  if (!editor || IsRunning() || FCellReader.Busy() || row < 0 || row >= FModel->rowCount()) return;
  // A typed value not yet handed over belongs to the row before the editor reads it.
  CloseOpenEditor(grdData, true);
  const bool readOnly = !FModel->IsEditable();
  auto link = std::make_shared<TQueryFieldDataLink>(FModel, column, row);
  link->SetReadOnly(readOnly);
  // A separate session: the runner's first may still be reading the result.
  if (readOnly) link->SetSelectSource(FRunner->SideConnection(), FRunner->SelectSql());
  // The value is read before the window opens, so a failing read is reported
  // like a failing write and no empty window is shown. A LOB comes from the
  // server beside the window, which stays alive meanwhile.
  std::function<QByteArray()> read;
  try {
    read = link->LobReader();
  } catch (const std::exception& e) {
    return ShowCellError(ErrorMessage(e));
  }
  // No reader means the value is already at hand, so the editor opens at once.
  if (!read) return OpenEditor(editor, link);
  // The grid stays disabled during the read so the row cannot change under it; the outcome handler
  // enables it again.
  grdData->setEnabled(false);
  // The status line keeps what it said, and gets it back after the read.
  const QString said = SqlStatusBar->currentMessage();
  SqlStatusBar->showMessage(QStringLiteral("Reading the value of %1…").arg(link->FieldName()));
  auto value = std::make_shared<QByteArray>();
  // The job fills a shared buffer. The outcome handler holds the link and the buffer by shared
  // pointer, so both outlive this call; it hands the bytes over with TakeLob and opens the editor,
  // or reports the error.
  FCellReader.Start([read = std::move(read), value](const TJobContext&) { *value = read(); },
                    [this, editor, link, value, said](const TJobOutcome& outcome) {
                      grdData->setEnabled(true);
                      SqlStatusBar->showMessage(said);
                      if (!outcome.Ok()) return ShowCellError(outcome.Error);
                      link->TakeLob(*value);
                      OpenEditor(editor, link);
                    });
}

void TSqlForm::ShowCellError(const QString& message) {
  ShowInfo();
  AppendInfo(message + QLatin1Char('\n'));
  SetInfoColor(Qt::red);
}

void TSqlForm::OpenEditor(TFieldEditor* editor, const std::shared_ptr<TQueryFieldDataLink>& link) {
  TQueryFieldDataLink& l = *link;
  // The grid follows the row the editor moves to.
  connect(&l, &TQueryFieldDataLink::RowMoved, this, [this](int moved) { MoveTo(moved); });
  try {
    // Reading the bytes once before the editor appears means a failing read is reported in the
    // message pane and no empty editor is shown.
    l.Bytes();
  } catch (const std::exception& e) {
    return ShowCellError(ErrorMessage(e));
  }
  editor->SetReadOnly(l.ReadOnly());
  editor->SetDataLink(&l);
  grdData->setEnabled(false);
  // The destructor runs when OpenEditor leaves after EditField, whether it returns or throws. It
  // enables the grid again, drops any in-place edit, detaches the link and refreshes the view and
  // the navigator.
  struct TRestore {
    TSqlForm* Form;
    TFieldEditor* Editor;
    ~TRestore() {
      Form->grdData->setEnabled(true);
      CloseOpenEditor(Form->grdData, false);
      Editor->SetDataLink(nullptr);
      Form->grdData->viewport()->update();
      Form->UpdateNavigator();
      // The keys go back to the rows the user came from.
      Form->activateWindow();
      Form->grdData->setFocus();
    }
  } restore{this, editor};
  editor->EditField();
}
