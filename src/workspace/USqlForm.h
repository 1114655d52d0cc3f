#pragma once

#include "base/UTextRule.h"
#include "db/UFieldType.h"

#include <QElapsedTimer>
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
class QTableView;
class QThread;
class QToolBar;
class QModelIndex;
class QToolButton;
class QsciScintilla;
class TDAConnection;
class TDBObjectFactory;
class TQueryResultModel;
class TFieldEditor;
class TStringEditor;
class TBinaryEditor;
class TCellvue;

// The query window: an SQL editor above a result area that shows either the
// rows of the last statement (grid) or the information text (elapsed time,
// errors in red).
//
// Each window runs its statements on a session of its own, opened with the
// settings of the application's connection: SQL Server runs one statement
// at a time per session, and a window keeps its result open while the user
// scrolls, so sharing the application's session would block the object tree,
// the exports and every other window until the rows were read to the end.
//
// Statements run on a worker thread so the window repaints and the Stop
// button reaches the driver (SQLCancel); the rows are then read on the GUI
// thread in blocks as the grid asks for them.
//
// Edited rows are written through a second session of the window, opened at
// the first write: the reading session is still busy with the rest of the
// result while the user edits the rows already shown.
class TSqlForm : public QWidget {
  Q_OBJECT
public:
  explicit TSqlForm(TDBObjectFactory& factory, QWidget* parent = nullptr);
  ~TSqlForm() override;

  void SetSqlText(const QString& text);
  QString GetSqlText() const;
  // Runs the selection, or the whole text when nothing is selected: a text
  // that begins with "select" opens as a query (one trailing ";" removed),
  // anything else runs as a script. Returns at once; RunFinished follows.
  void actRunSqlExecute();
  // Asks the driver to stop the running statement.
  void actStopExecute();
  bool IsRunning() const { return FWorker != nullptr; }

  // The icon index of a LOB cell by column type; the SQL Server rule when
  // not set (the application passes its LOB object factory's rule).
  void SetLobCellText(std::function<QString(TFieldType)> lobCellText);

  // The select-versus-script rule and the query text of the select path.
  static bool IsSelectText(const QString& text);
  static QString QueryText(const QString& text);
  // SQL files are read by the text rule and saved in the form they were
  // read in, so an unchanged file is saved byte for byte; a new text is
  // UTF-8, and so is a text the file's form cannot hold (never '?').
  void SetSqlFile(const QByteArray& bytes);
  QByteArray SqlFileBytes() const;
  TTextForm FileForm() const { return FFileForm; }

  TQueryResultModel* Model() const { return FModel; }
  // The window's field editors: text cells, bytes cells and LOB cells.
  TStringEditor* StringEditor() const { return FStringEditor; }
  TBinaryEditor* BinaryEditor() const { return FBinaryEditor; }
  TCellvue* LobEditor() const { return FCellvue; }
  // Opens the cell in its field editor (modal) on the cell's row.
  void EditCell(TFieldEditor* editor, int row, int column);

  void LoadSqlFile(const QString& fileName);
  void SaveSqlFile(const QString& fileName) const;

signals:
  void RunFinished();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  struct TRunJob;
  void CreateControls();
  void StartRun(const std::shared_ptr<TRunJob>& job);
  void FinishRun(const std::shared_ptr<TRunJob>& job);
  void ShowGrid();
  void ShowInfo();
  void AppendInfo(const QString& text);
  void SetInfoColor(const QColor& color);
  void UpdateCaption();
  void CloseQuery();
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

  TDBObjectFactory& FFactory;
  std::unique_ptr<TDAConnection> FConnection;       // this window's own session
  std::unique_ptr<TDAConnection> FWriteConnection;  // writes edited rows, reads LOBs for the editors
  QString FSelectSql;                               // the select shown, for LOBs of a read-only result
  TStringEditor* FStringEditor = nullptr;
  TBinaryEditor* FBinaryEditor = nullptr;
  TCellvue* FCellvue = nullptr;
  TQueryResultModel* FModel = nullptr;
  TTextForm FFileForm = TTextForm::Utf8;
  QThread* FWorker = nullptr;
  std::shared_ptr<TRunJob> FJob;
  QElapsedTimer FStart;

  QsciScintilla* edtSql = nullptr;
  QToolButton* tbLoad = nullptr;
  QToolButton* tbSave = nullptr;
  QToolButton* tbClear = nullptr;
  QToolButton* tbRun = nullptr;
  QToolButton* tbStop = nullptr;
  QToolButton* btnWrap = nullptr;
  QAction* actRunSql = nullptr;
  QAction* actClear = nullptr;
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
