#pragma once

#include "base/UBackgroundJob.h"

#include "db/UFieldType.h"
#include "db/USqlFile.h"
#include "viewers/UFileChooser.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class TQueryFieldDataLink;
class QTableView;
class QToolBar;
class QModelIndex;
class QToolButton;
class QsciScintilla;
class TDBObjectFactory;
class TQueryResultModel;
class TQueryRunner;
struct TQueryRunResult;
class TFieldEditor;
class TStringEditor;
class TBinaryEditor;
class TCellvue;

// The query window: an SQL editor above a result area that shows either the
// rows of the last statement (grid) or the information text (elapsed time,
// errors in red). The statements run in the window's query runner (its own
// sessions, a worker thread, Stop through the driver); the window shows
// what the runner reports and lets the user edit the rows of its model.
class TSqlForm : public QWidget {
  Q_OBJECT
public:
  explicit TSqlForm(TDBObjectFactory& factory, QWidget* parent = nullptr);
  ~TSqlForm() override;

  void SetSqlText(const QString& text);
  QString GetSqlText() const;
  // Runs the selection, or the whole text when nothing is selected, by the
  // runner's select-versus-script rule. Returns at once; RunFinished follows.
  void actRunSqlExecute();
  // Asks the driver to stop the running statement.
  void actStopExecute();
  bool IsRunning() const;

  // The text of an SQL file, saved again in the file's form (TSqlFile).
  void SetSqlFile(const TSqlFile& file);
  void SetSqlFile(const QByteArray& bytes);
  QByteArray SqlFileBytes() const;
  TTextForm FileForm() const { return FFile.Form(); }

  TQueryRunner* Runner() const { return FRunner; }
  TQueryResultModel* Model() const { return FModel; }
  // The window's field editors: text cells, bytes cells and LOB cells.
  TStringEditor* StringEditor() const { return FStringEditor; }
  TBinaryEditor* BinaryEditor() const { return FBinaryEditor; }
  TCellvue* LobEditor() const { return FCellvue; }
  // Opens the cell in its field editor (modal) on the cell's row.
  void EditCell(TFieldEditor* editor, int row, int column);
  // True while a cell's value is read before its editor opens.
  bool ReadingCell() const { return FCellReader.Busy(); }

  void LoadSqlFile(const QString& fileName);
  void SaveSqlFile(const QString& fileName) const;

signals:
  void RunFinished();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  // A cell's value that could not be read, as a failing write is told.
  void ShowCellError(const QString& message);
  void OpenEditor(TFieldEditor* editor, const std::shared_ptr<TQueryFieldDataLink>& link);
  void CreateControls();
  void ShowRunResult(const TQueryRunResult& result);
  void ShowGrid();
  void ShowInfo();
  void AppendInfo(const QString& text);
  void SetInfoColor(const QColor& color);
  void UpdateCaption();
  void CloseQuery();
  // The file dialog, then act on the file chosen; an error is shown.
  void ChooseSqlFile(TFileChoice choice, const QString& caption, const QString& dialogName,
                     const std::function<void(const QString&)>& act);
  void tbLoadClick();
  void tbSaveClick();
  void actClearExecute();
  void btnWrapClick();
  void CreateNavigator(QWidget* parent);
  void UpdateNavigator();
  void ShowWriteError(const QString& message);
  void grdDataCellClick(const QModelIndex& index);
  void OnCellButton(const QModelIndex& index);
  void nvFirst();
  void nvPrior();
  void nvNext();
  void nvLast();
  void nvInsert();
  void nvDelete();
  void nvPost();
  void nvCancel();
  void MoveTo(int row);

  TQueryRunner* FRunner = nullptr;
  TBackgroundJob FCellReader;  // a cell's LOB, read before its editor opens
  TStringEditor* FStringEditor = nullptr;
  TBinaryEditor* FBinaryEditor = nullptr;
  TCellvue* FCellvue = nullptr;
  TQueryResultModel* FModel = nullptr;
  TSqlFile FFile;

  QsciScintilla* edtSql = nullptr;
  QToolButton* btnWrap = nullptr;
  QAction* actRunSql = nullptr;
  QAction* actStop = nullptr;
  QSplitter* splSql = nullptr;
  QStackedWidget* pnlResult = nullptr;
  QWidget* pnlGrid = nullptr;
  QTableView* grdData = nullptr;
  QToolBar* dbnvgr1 = nullptr;
  QAction* nvActFirst = nullptr;
  QAction* nvActPrior = nullptr;
  QAction* nvActNext = nullptr;
  QAction* nvActLast = nullptr;
  QAction* nvActInsert = nullptr;
  QAction* nvActDelete = nullptr;
  QAction* nvActPost = nullptr;
  QAction* nvActCancel = nullptr;
  QToolButton* tbShowGrid = nullptr;
  QWidget* pnlInfo = nullptr;
  QPlainTextEdit* memInfo = nullptr;
  QStatusBar* SqlStatusBar = nullptr;
};
