#include "workspace/USqlForm.h"
#include "workspace/USqlEditor.h"

#include "viewers/Cellvue.h"
#include "viewers/UBinaryEditor.h"
#include "viewers/UFileChooser.h"
#include "viewers/UStringEditor.h"

#include "base/UException.h"
#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDAScript.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "db/UQueryFieldDataLink.h"
#include "db/UQueryResultModel.h"
#include "db/URowWriter.h"
#include "workspace/UScreenScale.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QFile>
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
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>

namespace {

const QString FileFilter = QStringLiteral("Sql file (*.sql)");

// Blanks and control characters (up to U+0020) at both ends.
QString TrimText(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= ' ') ++begin;
  while (end > begin && text[end - 1].unicode() <= ' ') --end;
  return text.mid(begin, end - begin);
}

// The grid's images (ilGrid) by the index a LOB cell holds: 0 empty, 1 a
// large object, 5 a memo.
QIcon GridIcon(const QString& index) {
  QStyle* style = QApplication::style();
  if (index == QLatin1String("0")) return style->standardIcon(QStyle::SP_FileIcon);
  if (index == QLatin1String("5")) return style->standardIcon(QStyle::SP_FileDialogContentsView);
  return style->standardIcon(QStyle::SP_DriveHDIcon);
}

enum class TCellButton { None, Text, Binary };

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

  static QRect ButtonRect(const QRect& cell) {
    const int width = qMin(cell.width() / 2, qMax(16, cell.height()));
    return QRect(cell.right() - width + 1, cell.top(), width, cell.height());
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (CellButtonOf(index) == TCellButton::None) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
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
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    if (CellButtonOf(index) != TCellButton::None)
      editor->setGeometry(editor->geometry().adjusted(0, 0, -ButtonRect(option.rect).width(), 0));
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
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
    QStyledItemDelegate::initStyleOption(option, index);
    const QString icon = index.data(TQueryResultModel::LobIconRole).toString();
    if (icon.isEmpty()) return;
    option->icon = GridIcon(icon);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationAlignment = Qt::AlignCenter;
    option->text.clear();
  }

private:
  std::function<void(const QModelIndex&)> FOnButton;
};

}  // namespace

// One run on the worker thread: what it runs and what it brings back.
struct TSqlForm::TRunJob {
  bool Select = false;
  QString Text;
  std::unique_ptr<TDAQuery> Query;
  TUpdateTarget Target;  // where edited rows of the select go, or why they cannot
  TDARowSet Rows;
  QString Error;  // a failing statement or connection
  bool Failed = false;
  // Cancel reaches whichever of the two is running.
  std::mutex Lock;
  TDAQuery* RunningQuery = nullptr;
  TDAScript* RunningScript = nullptr;
  std::atomic<bool> Cancelled = false;
};

TSqlForm::TSqlForm(TDBObjectFactory& factory, QWidget* parent)
    : QWidget(parent), FFactory(factory), FConnection(std::make_unique<TDAConnection>()),
      FWriteConnection(std::make_unique<TDAConnection>()) {
  setObjectName(QStringLiteral("SqlForm"));
  setWindowTitle(QStringLiteral("Query"));
  FModel = new TQueryResultModel(this);
  CreateControls();
  connect(FModel, &TQueryResultModel::FetchFailed, this, [this](const QString& message) {
    ShowInfo();
    AppendInfo(message);
    SetInfoColor(Qt::red);
  });
  connect(FModel, &TQueryResultModel::WriteFailed, this, &TSqlForm::ShowWriteError);
  connect(FModel, &TQueryResultModel::EditRefused, this,
          [this](const QString& message) { SqlStatusBar->showMessage(message); });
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

TSqlForm::~TSqlForm() { CloseQuery(); }

void TSqlForm::CreateControls() {
  const double scale = ScreenScale(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  outer->addLayout(body, 1);

  actRunSql = new QAction(QStringLiteral("Run"), this);
  actRunSql->setObjectName(QStringLiteral("actRunSql"));
  actRunSql->setToolTip(QStringLiteral("Execute"));
  actRunSql->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  actRunSql->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  actRunSql->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  connect(actRunSql, &QAction::triggered, this, &TSqlForm::actRunSqlExecute);
  addAction(actRunSql);

  actClear = new QAction(QStringLiteral("Clear"), this);
  actClear->setObjectName(QStringLiteral("actClear"));
  actClear->setToolTip(QStringLiteral("Clear Text"));
  actClear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  connect(actClear, &QAction::triggered, this, &TSqlForm::actClearExecute);
  addAction(actClear);

  actStop = new QAction(QStringLiteral("Stop"), this);
  actStop->setObjectName(QStringLiteral("actStop"));
  actStop->setToolTip(QStringLiteral("Stop the running statement"));
  actStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  actStop->setEnabled(false);
  connect(actStop, &QAction::triggered, this, &TSqlForm::actStopExecute);
  addAction(actStop);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("tlbSql"));
  toolbar->setOrientation(Qt::Vertical);
  auto button = [&](const QString& name) {
    auto* b = new QToolButton(toolbar);
    b->setObjectName(name);
    b->setAutoRaise(true);
    toolbar->addWidget(b);
    return b;
  };
  tbLoad = button(QStringLiteral("tbLoad"));
  tbLoad->setToolTip(QStringLiteral("Open Sql File"));
  tbLoad->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  connect(tbLoad, &QToolButton::clicked, this, &TSqlForm::tbLoadClick);
  tbSave = button(QStringLiteral("tbSave"));
  tbSave->setToolTip(QStringLiteral("Save Sql"));
  tbSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  connect(tbSave, &QToolButton::clicked, this, &TSqlForm::tbSaveClick);
  tbClear = button(QStringLiteral("tbClear"));
  tbClear->setDefaultAction(actClear);
  tbRun = button(QStringLiteral("tbRun"));
  tbRun->setDefaultAction(actRunSql);
  tbStop = button(QStringLiteral("tbStop"));
  tbStop->setDefaultAction(actStop);
  tbShowGrid = button(QStringLiteral("tbShowGrid"));
  tbShowGrid->setToolTip(QStringLiteral("Show the rows"));
  tbShowGrid->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  connect(tbShowGrid, &QToolButton::clicked, this, &TSqlForm::ShowGrid);
  btnWrap = button(QStringLiteral("btnWrap"));
  btnWrap->setCheckable(true);
  btnWrap->setChecked(false);
  btnWrap->setText(QStringLiteral("Wrap"));
  btnWrap->setToolTip(QStringLiteral("Word Wrap"));
  btnWrap->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  connect(btnWrap, &QToolButton::clicked, this, &TSqlForm::btnWrapClick);
  body->addWidget(toolbar);

  splSql = new QSplitter(Qt::Vertical, this);
  splSql->setObjectName(QStringLiteral("splSql"));
  body->addWidget(splSql, 1);

  edtSql = NewSqlEditor(splSql, "edtSql");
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
            if (current.isValid()) FModel->PostIfLeft(current.row());
            UpdateNavigator();
          });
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
  pnlResult->setCurrentWidget(pnlInfo);
  splSql->addWidget(pnlResult);
  splSql->setStretchFactor(0, 0);
  splSql->setStretchFactor(1, 1);
  splSql->setSizes({qRound(150 * scale), qRound(400 * scale)});

  SqlStatusBar = new QStatusBar(this);
  SqlStatusBar->setObjectName(QStringLiteral("SqlStatusBar"));
  SqlStatusBar->setSizeGripEnabled(false);
  outer->addWidget(SqlStatusBar);
  setFocusProxy(edtSql);
}

void TSqlForm::SetLobCellText(std::function<QString(TFieldType)> lobCellText) {
  FModel->SetLobCellText(std::move(lobCellText));
}

void TSqlForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (edtSql->isEnabled() && edtSql->isVisible()) edtSql->setFocus();
}

void TSqlForm::SetSqlText(const QString& text) { edtSql->setText(text); }

QString TSqlForm::GetSqlText() const { return edtSql->text(); }

bool TSqlForm::IsSelectText(const QString& text) {
  return TrimText(text).toLower().startsWith(QLatin1String("select"));
}

QString TSqlForm::QueryText(const QString& text) {
  QString sql = TrimText(text);
  if (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
  return sql;
}

void TSqlForm::ShowGrid() { pnlResult->setCurrentWidget(pnlGrid); }

void TSqlForm::ShowInfo() { pnlResult->setCurrentWidget(pnlInfo); }

void TSqlForm::AppendInfo(const QString& text) { memInfo->appendPlainText(text); }

void TSqlForm::SetInfoColor(const QColor& color) {
  QPalette palette = memInfo->palette();
  palette.setColor(QPalette::Text, color);
  memInfo->setPalette(palette);
}

void TSqlForm::UpdateCaption() {
  QString line = edtSql->lines() > 0 ? edtSql->text(0) : QString();
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  setWindowTitle(QStringLiteral("Query - ") + line);
}

void TSqlForm::actRunSqlExecute() {
  if (IsRunning()) {
    SqlStatusBar->showMessage(QStringLiteral("A statement is running; stop it or wait for its end."));
    return;
  }
  FStart.start();
  const QString text = edtSql->hasSelectedText() ? edtSql->selectedText() : edtSql->text();
  SqlStatusBar->clearMessage();
  memInfo->clear();
  SetInfoColor(Qt::black);
  // The previous result goes first: it frees this window's session.
  FModel->Clear();
  FSelectSql.clear();
  auto job = std::make_shared<TRunJob>();
  job->Select = IsSelectText(text);
  if (job->Select) {
    ShowGrid();
    job->Text = QueryText(text);
  } else {
    ShowInfo();
    job->Text = text;
  }
  StartRun(job);
}

void TSqlForm::StartRun(const std::shared_ptr<TRunJob>& job) {
  TDAConnection* app = FFactory.GetConnection();
  if (!FConnection->Connected()) {
    if (!app || !app->Connected()) {
      job->Failed = true;
      job->Error = job->Select ? QStringLiteral("Can not run a query: the connection is not open")
                               : QStringLiteral("Can not run a script: the connection is not open");
      FinishRun(job);
      return;
    }
    FConnection->AssignSettings(*app);
  }
  FJob = job;
  edtSql->viewport()->setCursor(Qt::BusyCursor);
  grdData->setUpdatesEnabled(false);
  actRunSql->setEnabled(false);
  actStop->setEnabled(true);
  TDAConnection* connection = FConnection.get();
  FWorker = QThread::create([job, connection] {
    try {
      if (job->Cancelled) throw EDatabaseError(QStringLiteral("Operation cancelled"));
      if (!connection->Connected()) connection->Open();
      if (job->Select) {
        // The table and key of the rows, while the session is still free.
        try {
          auto dictionary = TDBObjectFactory::CreateDictionary(connection);
          job->Target = FindUpdateTarget(job->Text, *dictionary);
        } catch (const std::exception& e) {
          job->Target = TUpdateTarget();
          job->Target.Reason = QStringLiteral("the catalog could not be read: ") + ErrorMessage(e);
        }
        auto query = std::make_unique<TDAQuery>(connection);
        query->SetParamCheck(false);  // the user's text goes to the server as written
        query->SetSQL(job->Text);
        {
          std::lock_guard lock(job->Lock);
          job->RunningQuery = query.get();
        }
        try {
          query->Open();
        } catch (...) {
          std::lock_guard lock(job->Lock);
          job->RunningQuery = nullptr;
          throw;
        }
        std::lock_guard lock(job->Lock);
        job->RunningQuery = nullptr;
        job->Query = std::move(query);
      } else {
        TDAScript script(connection);
        script.SetSQL(job->Text);
        // A failing statement stops the script; its message is the report.
        script.SetOnError([job](TDAScript&, const EDatabaseError& error, const QString&, TErrorAction& action) {
          job->Failed = true;
          job->Error = error.Message();
          action = TErrorAction::eaAbort;
        });
        {
          std::lock_guard lock(job->Lock);
          job->RunningScript = &script;
        }
        try {
          script.Execute();
        } catch (...) {
          std::lock_guard lock(job->Lock);
          job->RunningScript = nullptr;
          throw;
        }
        std::lock_guard lock(job->Lock);
        job->RunningScript = nullptr;
        if (!job->Failed) job->Rows = script.LastResult();
      }
    } catch (const std::exception& e) {
      job->Failed = true;
      job->Error = ErrorMessage(e);
    }
  });
  FWorker->setObjectName(QStringLiteral("SqlFormWorker"));
  connect(
      FWorker, &QThread::finished, this, [this, job] { FinishRun(job); }, Qt::QueuedConnection);
  FWorker->start();
}

void TSqlForm::FinishRun(const std::shared_ptr<TRunJob>& job) {
  if (FWorker) {
    FWorker->wait();
    FWorker->deleteLater();
    FWorker = nullptr;
  }
  FJob.reset();
  actRunSql->setEnabled(true);
  actStop->setEnabled(false);
  grdData->setUpdatesEnabled(true);
  edtSql->viewport()->setCursor(Qt::IBeamCursor);
  if (job->Select) {
    if (job->Failed) {
      ShowInfo();
      AppendInfo(job->Error);
      SetInfoColor(Qt::red);
    } else {
      FSelectSql = job->Text;
      FModel->SetQuery(std::move(job->Query));
      TUpdateTarget& target = job->Target;
      target.MapColumns(FModel->FieldNames());
      if (target.Editable()) {
        if (!FWriteConnection->Connected()) FWriteConnection->AssignSettings(*FConnection);
        QList<TFieldType> types;
        for (int c = 0; c < FModel->FieldCount(); ++c) types << FModel->FieldType(c);
        FModel->SetRowWriter(std::make_unique<TRowWriter>(FWriteConnection.get(), target, types));
      } else {
        FModel->SetReadOnlyReason(target.Reason);
        SqlStatusBar->showMessage(QStringLiteral("Read-only: ") + target.Reason);
      }
      UpdateNavigator();
    }
    UpdateCaption();
  } else {
    if (job->Failed) {
      AppendInfo(job->Error + QLatin1Char('\n'));
      SetInfoColor(Qt::red);
    }
    if (!job->Failed && !job->Rows.IsEmpty()) {
      ShowGrid();
      FModel->SetRowSet(std::move(job->Rows));
      FModel->SetReadOnlyReason(QStringLiteral("the rows come from a script"));
      SqlStatusBar->showMessage(QStringLiteral("Read-only: ") + FModel->ReadOnlyReason());
      UpdateCaption();
    } else {
      ShowInfo();
      const double seconds = double(FStart.elapsed()) / 1000.0;
      AppendInfo(QLocale().toString(seconds, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" seconds. "));
    }
  }
  emit RunFinished();
}

void TSqlForm::actStopExecute() {
  if (!FJob) return;
  std::lock_guard lock(FJob->Lock);
  FJob->Cancelled = true;
  if (FJob->RunningQuery) FJob->RunningQuery->Cancel();
  if (FJob->RunningScript) FJob->RunningScript->Cancel();
  SqlStatusBar->showMessage(QStringLiteral("Stopping..."));
}

void TSqlForm::CloseQuery() {
  if (FWorker) {
    actStopExecute();
    FWorker->wait();
    delete FWorker;
    FWorker = nullptr;
    FJob.reset();
  }
  // A run that ended just before this still has its result queued here; its
  // statement must be freed while its session is open, not later when the
  // queued call is dropped.
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  if (FModel) FModel->Clear();
  if (FConnection) FConnection->Close();
  if (FWriteConnection) FWriteConnection->Close();
}

void TSqlForm::closeEvent(QCloseEvent* event) {
  CloseQuery();
  QWidget::closeEvent(event);
}

void TSqlForm::SetSqlFile(const QByteArray& bytes) {
  const TDecodedText decoded = DecodeText(bytes);
  SetSqlText(decoded.Text);
  FFileForm = decoded.Form;
}

QByteArray TSqlForm::SqlFileBytes() const {
  const QString text = GetSqlText();
  const TTextForm form = UnfitCharacters(text, FFileForm).isEmpty() ? FFileForm : TTextForm::Utf8;
  return EncodeText(text, form);
}

void TSqlForm::LoadSqlFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Can not open file %1").arg(fileName));
  SetSqlFile(file.readAll());
}

void TSqlForm::SaveSqlFile(const QString& fileName) const {
  QFile file(fileName);
  const QByteArray bytes = SqlFileBytes();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw Exception(QStringLiteral("Can not write file %1").arg(fileName));
}

void TSqlForm::tbLoadClick() {
  const QString fileName = ChooseFile(this, TFileChoice::Open, QStringLiteral("Open Sql File"), FileFilter,
                                      QStringLiteral("sql"), QStringLiteral("SqlOpenDialog"));
  if (fileName.isEmpty()) return;
  try {
    LoadSqlFile(fileName);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("Error"), ErrorMessage(e));
  }
}

void TSqlForm::tbSaveClick() {
  const QString fileName = ChooseFile(this, TFileChoice::Save, QStringLiteral("Save Sql"), FileFilter,
                                      QStringLiteral("sql"), QStringLiteral("SqlSaveDialog"));
  if (fileName.isEmpty()) return;
  try {
    SaveSqlFile(fileName);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("Error"), ErrorMessage(e));
  }
}

void TSqlForm::actClearExecute() { edtSql->clear(); }

void TSqlForm::btnWrapClick() {
  edtSql->setWrapMode(btnWrap->isChecked() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

void TSqlForm::CreateNavigator(QWidget* parent) {
  dbnvgr1 = new QToolBar(parent);
  dbnvgr1->setObjectName(QStringLiteral("dbnvgr1"));
  dbnvgr1->setIconSize(QSize(16, 16) * ScreenScale(this));
  auto add = [&](const QString& name, const QString& hint, QStyle::StandardPixmap icon, void (TSqlForm::*slot)()) {
    auto* action = dbnvgr1->addAction(style()->standardIcon(icon), hint);
    action->setObjectName(name);
    action->setToolTip(hint);
    connect(action, &QAction::triggered, this, slot);
    dbnvgr1->widgetForAction(action)->setObjectName(QStringLiteral("btn") + name.mid(5));
    return action;
  };
  nvActFirst = add(QStringLiteral("nvActFirst"), QStringLiteral("First record"), QStyle::SP_MediaSkipBackward,
                   &TSqlForm::nvFirst);
  nvActPrior = add(QStringLiteral("nvActPrior"), QStringLiteral("Prior record"), QStyle::SP_MediaSeekBackward,
                   &TSqlForm::nvPrior);
  nvActNext =
      add(QStringLiteral("nvActNext"), QStringLiteral("Next record"), QStyle::SP_MediaSeekForward, &TSqlForm::nvNext);
  nvActLast =
      add(QStringLiteral("nvActLast"), QStringLiteral("Last record"), QStyle::SP_MediaSkipForward, &TSqlForm::nvLast);
  dbnvgr1->addSeparator();
  nvActInsert = add(QStringLiteral("nvActInsert"), QStringLiteral("Insert record"), QStyle::SP_FileDialogNewFolder,
                    &TSqlForm::nvInsert);
  nvActDelete =
      add(QStringLiteral("nvActDelete"), QStringLiteral("Delete record"), QStyle::SP_TrashIcon, &TSqlForm::nvDelete);
  nvActPost =
      add(QStringLiteral("nvActPost"), QStringLiteral("Post edit"), QStyle::SP_DialogApplyButton, &TSqlForm::nvPost);
  nvActCancel = add(QStringLiteral("nvActCancel"), QStringLiteral("Cancel edit"), QStyle::SP_DialogCancelButton,
                    &TSqlForm::nvCancel);
}

void TSqlForm::UpdateNavigator() {
  if (!dbnvgr1 || !FModel) return;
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
  QWidget* editor = QApplication::focusWidget();
  if (!editor || editor == grid || !grid->isAncestorOf(editor)) return;
  QAbstractItemDelegate* delegate = grid->itemDelegate();
  if (commit) emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, commit ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
}

}  // namespace

void TSqlForm::MoveTo(int row) {
  if (row < 0 || row >= FModel->rowCount()) return;
  CloseOpenEditor(grdData, true);
  const int column = qMax(0, grdData->currentIndex().column());
  grdData->setCurrentIndex(FModel->index(row, column));
  grdData->scrollTo(FModel->index(row, column));
}

void TSqlForm::nvFirst() { MoveTo(0); }

void TSqlForm::nvPrior() { MoveTo(qMax(0, grdData->currentIndex().row() - 1)); }

void TSqlForm::nvNext() {
  const int row = grdData->currentIndex().row() + 1;
  if (row >= FModel->rowCount() && FModel->canFetchMore()) FModel->fetchMore();
  MoveTo(qMin(row, FModel->rowCount() - 1));
}

void TSqlForm::nvLast() {
  QApplication::setOverrideCursor(Qt::BusyCursor);
  while (FModel->canFetchMore()) FModel->fetchMore();
  QApplication::restoreOverrideCursor();
  MoveTo(FModel->rowCount() - 1);
}

void TSqlForm::nvInsert() {
  CloseOpenEditor(grdData, true);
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
  CloseOpenEditor(grdData, false);
  FModel->CancelEdit();
}

void TSqlForm::grdDataCellClick(const QModelIndex& index) {
  if (!index.isValid() || !IsLobType(FModel->FieldType(index.column()))) return;
  EditCell(FCellvue, index.row(), index.column());
}

void TSqlForm::OnCellButton(const QModelIndex& index) {
  grdData->setCurrentIndex(index);
  const TFieldType type = FModel->FieldType(index.column());
  const bool binary = type == TFieldType::ftBytes || type == TFieldType::ftVarBytes;
  if (binary)
    EditCell(FBinaryEditor, index.row(), index.column());
  else
    EditCell(FStringEditor, index.row(), index.column());
}

void TSqlForm::EditCell(TFieldEditor* editor, int row, int column) {
  if (!editor || IsRunning() || row < 0 || row >= FModel->rowCount()) return;
  // A typed value not yet handed over belongs to the row before the editor reads it.
  CloseOpenEditor(grdData, true);
  const bool readOnly = !FModel->IsEditable();
  TQueryFieldDataLink link(FModel, column, row);
  link.SetReadOnly(readOnly);
  if (readOnly) {
    // A separate session: this window's own may still be reading the result.
    if (!FWriteConnection->Connected()) FWriteConnection->AssignSettings(*FConnection);
    link.SetSelectSource(FWriteConnection.get(), FSelectSql);
  }
  connect(&link, &TQueryFieldDataLink::RowMoved, this, [this](int moved) { MoveTo(moved); });
  // The value is read before the window opens, so a failing read is reported
  // like a failing write and no empty window is shown.
  try {
    link.Bytes();
  } catch (const std::exception& e) {
    ShowInfo();
    AppendInfo(ErrorMessage(e) + QLatin1Char('\n'));
    SetInfoColor(Qt::red);
    return;
  }
  editor->SetReadOnly(readOnly);
  editor->SetDataLink(&link);
  grdData->setEnabled(false);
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
