/*
 * The main window of the program: its constructor builds the actions, then the panels (schema
 * combo and object tree on the left, tab strip and MDI area on the right, in a splitter), then the
 * menus and the toolbar, and finally hands the tree to a TDBObjectView and the MDI area and tab
 * strip to a TMirelleFormManager. Log on and log off swap which commands are enabled through
 * SetConnectedState. The first show schedules FormShow, which asks for a log on. The Window menu
 * and the Table menu are refreshed each time they open, so they match the current children and the
 * tree's commands.
 */
#include "workspace/UMainForm.h"

#include "app/UMirelle.h"
#include "base/UException.h"
#include "base/ULogger.h"
#include "base/UVersion.h"
#include "db/UDAConnection.h"
#include "db/UDBDictionary.h"
#include "db/UDBObjectFactory.h"
#include "workspace/UDBObjectView.h"
#include "workspace/UDialogFactory.h"
#include "viewers/UFileChooser.h"
#include "workspace/UHelp.h"
#include "workspace/UMirelleFormManager.h"
#include "workspace/UMirelleOptionDlg.h"
#include "workspace/UPendingCommand.h"
#include "workspace/USqlForm.h"
#include "workspace/UScreenScale.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSaveFile>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shared by Open Sql and Save Sql: the first entry shows only *.sql files, the second shows every
// file.
const QString SqlFilter = QStringLiteral("Sql file (*.sql);;All (*)");

// Stands in for the toolbar's pictures: the desktop theme's icon when there
// is one, else the style's.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
  // QIcon::fromTheme returns the style's standard icon when the current theme has no icon of that
  // name.
  return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// Links, mail and files go to the desktop's program for them, through the
// help's hook so that tests see what would open.
void OpenUrl(const QUrl& url) {
  // When the hook is set it replaces the desktop call entirely, and its result alone decides
  // whether the warning below appears.
  const bool opened = THelp::OpenUrlHook ? THelp::OpenUrlHook(url) : QDesktopServices::openUrl(url);
  if (!opened)
    QMessageBox::warning(
        QApplication::activeWindow(), QStringLiteral("Corvalen"),
        QStringLiteral("Can not open \"%1\": no program for it is set up on this desktop.").arg(url.toDisplayString()));
}

}  // namespace

// FDBObjectFactory is read from FApp in the initialiser list, so FApp must already be set there; a
// null app falls back to the global TMirelle.
TMainForm::TMainForm(TMirelle* app, QWidget* parent)
    : QMainWindow(parent), FApp(app ? app : TMirelle::GetMirelle()), FDBObjectFactory(FApp->DBObjectFactory()) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Mirelle"));
  // Child windows show the program's icon too, not the toolkit's.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvalen.svg")));
  setWindowIcon(QApplication::windowIcon());
  // The facade and the forms share the same factory, so log off and the forms act on one
  // connection.
  FDBFacade.SetDBObjectFactory(FDBObjectFactory);

  // The order matters: menus and toolbar add the actions, so actions come first, and the panels
  // must exist before the managers below take them. FSyncTableMenu, set up in CreateMenus, may run
  // before FObjectView exists, which is why it checks FObjectView for null.
  CreateActions();
  CreatePanels();
  CreateMenus();
  CreateToolBar();

  FDialogFactory = std::make_unique<TDialogFactory>();
  // Takes the MDI area and pgcChild made by CreatePanels, so it can only be built after that call.
  FFormManager = std::make_unique<TMirelleFormManager>(FMdiArea, pgcChild, this);
  // pmTree is created in CreateMenus; the view takes the tree, the schema label and combo, and
  // that menu.
  FObjectView = std::make_unique<TDBObjectView>(tvDB, lblSchema, cbbSchema, pmTree);
  // The tree's own "edit data" request runs through the same handler as the toolbar and the menu.
  FObjectView->OnEditData = [this] { actEditDataExecute(); };

  // Runs again on every activation, including the null activation when focus leaves the area, so
  // the Window commands follow whether any child remains.
  connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this] { UpdateWindowCommands(); });
  UpdateWindowCommands();

  // At a scale factor of 1 the window is 862 by 626 and its top-left corner sits 431 by 313 pixels
  // up and left of the centre of the primary screen's free area.
  const QSize size(Scaled(862), Scaled(626));
  resize(size);
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

// The object view goes first: it holds the tree and menu of this window.
TMainForm::~TMainForm() {
  FObjectView.reset();
  FDialogFactory.reset();
  FFormManager.reset();
}

int TMainForm::Scaled(int pixels) const { return ScreenPixels(this, pixels); }

// Every action is owned by the main window; an empty hint leaves the tooltip and status tip at
// their defaults.
QAction* TMainForm::NewAction(const char* name, const QString& caption, const QString& hint, bool enabled) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) {
    action->setToolTip(hint);
    action->setStatusTip(hint);
  }
  action->setEnabled(enabled);
  return action;
}

// Only Log On and Exit start enabled; SetConnectedState switches the rest when the connection
// changes.
void TMainForm::CreateActions() {
  actLogon = NewAction("actLogon", QStringLiteral("Log On"), QStringLiteral("LogOn"), true);
  actLogoff = NewAction("actLogoff", QStringLiteral("Log Off"), QStringLiteral("LogOff"), false);
  actNewSql = NewAction("actNewSql", QStringLiteral("Query"), QStringLiteral("Open Sql Window"), false);
  actEditData = NewAction("actEditData", QStringLiteral("View/Edit Data"), QString(), false);
  actOpen = NewAction("actOpen", QStringLiteral("Open Sql"), QStringLiteral("Open Sql File"), false);
  actSave = NewAction("actSave", QStringLiteral("Save Sql"), QStringLiteral("Save Sql File"), false);
  actExit = NewAction("actExit", QStringLiteral("Exit"), QString(), true);
  actImportLob = NewAction("actImportLob", QStringLiteral("Import LOB"), QStringLiteral("Import LOB"), false);
  actExportLob = NewAction("actExportLob", QStringLiteral("Export LOB"), QStringLiteral("Export LOB"), false);
  actMergeLOBs =
      NewAction("actMergeLOBs", QStringLiteral("Merge LOBs to a file"), QStringLiteral("Merge LOBs to a file"), false);
  actOpenImportTask = NewAction("actOpenImportTask", QStringLiteral("Import Lob Task"), QString(), false);
  actOpenExportTask = NewAction("actOpenExportTask", QStringLiteral("Export Lob Task"), QString(), false);
  actCreateBatchFile = NewAction("actCreateBatchFile", QStringLiteral("Create Batch File"), QString(), false);

  actLogon->setIcon(ThemeIcon("network-connect", QStyle::SP_DriveNetIcon));
  actLogoff->setIcon(ThemeIcon("network-disconnect", QStyle::SP_DialogCloseButton));
  actOpen->setIcon(ThemeIcon("document-open", QStyle::SP_DialogOpenButton));
  actSave->setIcon(ThemeIcon("document-save", QStyle::SP_DialogSaveButton));
  actEditData->setIcon(ThemeIcon("x-office-spreadsheet", QStyle::SP_FileDialogDetailedView));
  actNewSql->setIcon(ThemeIcon("document-new", QStyle::SP_FileIcon));
  actImportLob->setIcon(ThemeIcon("go-down", QStyle::SP_ArrowDown));
  actExportLob->setIcon(ThemeIcon("go-up", QStyle::SP_ArrowUp));
  actExit->setIcon(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton));

  // Standard key sequences resolve to the platform's usual shortcuts for open, save, new and quit.
  actOpen->setShortcut(QKeySequence::Open);
  actSave->setShortcut(QKeySequence::Save);
  actNewSql->setShortcut(QKeySequence::New);
  actExit->setShortcut(QKeySequence::Quit);

  connect(actLogon, &QAction::triggered, this, &TMainForm::actLogonExecute);
  connect(actLogoff, &QAction::triggered, this, &TMainForm::actLogoffExecute);
  connect(actNewSql, &QAction::triggered, this, &TMainForm::actNewSqlExecute);
  connect(actEditData, &QAction::triggered, this, &TMainForm::actEditDataExecute);
  connect(actOpen, &QAction::triggered, this, &TMainForm::actOpenExecute);
  connect(actSave, &QAction::triggered, this, &TMainForm::actSaveExecute);
  // Exit closes the main window the same way its title bar button does, so any close handling
  // still runs.
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actImportLob, &QAction::triggered, this, &TMainForm::actImportLobExecute);
  connect(actExportLob, &QAction::triggered, this, &TMainForm::actExportLobExecute);
  connect(actMergeLOBs, &QAction::triggered, this, &TMainForm::actMergeLOBsExecute);
  connect(actOpenImportTask, &QAction::triggered, this, &TMainForm::actOpenImportTaskExecute);
  connect(actOpenExportTask, &QAction::triggered, this, &TMainForm::actOpenExportTaskExecute);
  connect(actCreateBatchFile, &QAction::triggered, this, &TMainForm::actCreateBatchFileExecute);

  // The Window commands are kept in FWindowCommands rather than added to a menu here, because
  // FillWindowMenu clears that menu and adds them again each time it opens.
  struct TWindowCommand {
    const char* Name;
    QString Caption;
    QString Hint;
    std::function<void()> Run;
  };
  const TWindowCommand commands[] = {
      {"WindowClose1", QStringLiteral("C&lose"), QStringLiteral("Close"), [this] { FMdiArea->closeActiveSubWindow(); }},
      {"WindowCascade1", QStringLiteral("&Cascade"), QStringLiteral("Cascade"),
       [this] {
         // Each child is first restored to a normal frame, so maximised and minimised children
         // also take part in the cascade.
         for (QMdiSubWindow* child : FMdiArea->subWindowList()) child->showNormal();
         FMdiArea->cascadeSubWindows();
       }},
      {"WindowTileHorizontal1", QStringLiteral("Tile &Horizontally"), QStringLiteral("Tile Horizontal"),
       [this] { TileWindows(Qt::Vertical); }},
      {"WindowTileVertical1", QStringLiteral("&Tile Vertically"), QStringLiteral("Tile Vertical"),
       [this] { TileWindows(Qt::Horizontal); }},
      {"WindowMinimizeAll1", QStringLiteral("&Minimize All"), QStringLiteral("Minimize All"),
       [this] {
         for (QMdiSubWindow* child : FMdiArea->subWindowList()) child->showMinimized();
       }},
      {"WindowArrange1", QStringLiteral("&Arrange"), QString(), [this] { ArrangeIcons(); }},
  };
  // All of them start disabled; UpdateWindowCommands enables them as soon as any child exists.
  for (const TWindowCommand& command : commands) {
    QAction* action = NewAction(command.Name, command.Caption, command.Hint, false);
    connect(action, &QAction::triggered, this, command.Run);
    FWindowCommands.append(action);
  }
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(actNewSql);
  file->addAction(actOpen);
  file->addAction(actSave);
  // The Load Task submenu stays disabled until log on; SetConnectedState toggles it together with
  // its two actions.
  mniLoadTask = file->addMenu(QStringLiteral("Load Task"));
  mniLoadTask->setObjectName(QStringLiteral("mniLoadTask"));
  mniLoadTask->addAction(actOpenImportTask);
  mniLoadTask->addAction(actOpenExportTask);
  mniLoadTask->setEnabled(false);
  file->addSeparator();
  file->addAction(actExit);

  QMenu* database = menuBar()->addMenu(QStringLiteral("&Database"));
  database->addAction(actLogon);
  database->addAction(actLogoff);

  // The table commands are the tree's context menu commands: the same work
  // and the same enabled state, read each time the menu opens (the tree
  // makes its commands at the first log on).
  QMenu* table = menuBar()->addMenu(QStringLiteral("&Table"));
  table->addAction(actEditData);
  // Pairs a Table-menu item with a getter on TDBObjectView that returns the matching tree command,
  // which may be null before the tree has made its commands.
  struct TTableItem {
    const char* name;
    const char* caption;
    QAction* (TDBObjectView::*treeAction)() const;
  };
  static const TTableItem tableItems[] = {
      {"mniRefresh", "Refresh", &TDBObjectView::RefreshAction},
      {"mniViewTableInfo", "View Table Info", &TDBObjectView::ViewTableStructAction},
      {"mniCreateTable", "Create Table", &TDBObjectView::CreateTableAction},
      {"mniDropTable", "Drop Table", &TDBObjectView::DropTableAction},
  };
  // Collected here and captured by value in FSyncTableMenu, so the menu items and their getters
  // outlive this function.
  QList<std::pair<QAction*, QAction* (TDBObjectView::*)() const>> mirrored;
  for (const TTableItem& item : tableItems) {
    QAction* action = table->addAction(QString::fromLatin1(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    action->setEnabled(false);
    const auto treeAction = item.treeAction;
    // The tree command is looked up and checked again at the moment of the click, so a stale
    // enabled state in the menu can never trigger a disabled or missing command.
    connect(action, &QAction::triggered, this, [this, treeAction] {
      if (QAction* source = (FObjectView.get()->*treeAction)(); source && source->isEnabled()) source->trigger();
    });
    mirrored.append({action, treeAction});
  }
  // Copies each tree command's enabled state onto its menu item; with no view or no command the
  // item is disabled. The first time a command is seen, its changed signal is connected so later
  // changes follow at once, and FTableMenuFollows stops repeated calls (each menu open, log on,
  // log off) from connecting the same command twice.
  FSyncTableMenu = [this, mirrored] {
    for (const auto& [action, treeAction] : mirrored) {
      QAction* source = FObjectView ? (FObjectView.get()->*treeAction)() : nullptr;
      action->setEnabled(source && source->isEnabled());
      if (source && !FTableMenuFollows.contains(source)) {
        FTableMenuFollows.insert(source);
        connect(source, &QAction::changed, this, [this] { FSyncTableMenu(); });
      }
    }
  };
  connect(table, &QMenu::aboutToShow, this, [this] { FSyncTableMenu(); });

  QMenu* tools = menuBar()->addMenu(QStringLiteral("T&ools"));
  tools->addAction(actImportLob);
  tools->addAction(actExportLob);
  tools->addAction(actMergeLOBs);
  tools->addAction(actCreateBatchFile);
  QAction* scheduled = tools->addAction(QStringLiteral("Scheduled Tasks"));
  scheduled->setObjectName(QStringLiteral("ScheduledTasks1"));
  connect(scheduled, &QAction::triggered, this, [this] { FFormManager->ShowScheduledTasks(); });
  QAction* options = tools->addAction(QStringLiteral("Options"));
  options->setObjectName(QStringLiteral("Options1"));
  connect(options, &QAction::triggered, this, [this] {
    // A modal dialog on the stack, destroyed when exec returns.
    TMirelleOptionDlg dialog(this);
    dialog.exec();
  });

  mniWindow = menuBar()->addMenu(QStringLiteral("&Window"));
  mniWindow->setObjectName(QStringLiteral("mniWindow"));
  // Rebuilt on every open, so the numbered list always matches the children present at that
  // moment.
  connect(mniWindow, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);
  // Fills the menu once at start, so the Window commands are in it before it is first opened.
  FillWindowMenu();

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* content = help->addAction(QStringLiteral("Content"));
  content->setObjectName(QStringLiteral("mniContent"));
  // Uses the platform's standard help shortcut.
  content->setShortcut(QKeySequence::HelpContents);
  connect(content, &QAction::triggered, this, [] { THelp::ShowContent(); });
  QAction* supportInfo = help->addAction(QStringLiteral("Support Info"));
  supportInfo->setObjectName(QStringLiteral("mniSupportInfo"));
  // Hidden and not connected to anything, so it neither shows nor acts.
  supportInfo->setVisible(false);
  help->addSeparator();
  QAction* homepage = help->addAction(QStringLiteral("Homepage"));
  homepage->setObjectName(QStringLiteral("mniHomepage"));
  // Home page and mail links go through OpenUrl, which warns when the desktop has no program for
  // them.
  connect(homepage, &QAction::triggered, this, [] { OpenUrl(QUrl(Corvalen::HomePage())); });
  QAction* email = help->addAction(QStringLiteral("Support Email"));
  email->setObjectName(QStringLiteral("mniEmail"));
  connect(email, &QAction::triggered, this,
          [] { OpenUrl(QUrl(QStringLiteral("mailto:") + Corvalen::SupportEmail())); });
  help->addSeparator();
  QAction* showLog = help->addAction(QStringLiteral("Show Log"));
  showLog->setObjectName(QStringLiteral("ShowLog1"));
  connect(showLog, &QAction::triggered, this, [this] { FFormManager->ShowLogViewer(); });
  QAction* exceptionFile = help->addAction(QStringLiteral("Open Exception File"));
  exceptionFile->setObjectName(QStringLiteral("OpenExceptionFile1"));
  connect(exceptionFile, &QAction::triggered, this, [this] {
    // GetExceptionLogFile creates the folder; an empty file stands in for a
    // log that has no line yet, so the editor opens instead of failing.
    const QString path = GetExceptionLogFile(QStringLiteral("Corvalen"));
    QFile file(path);
    // Only a missing file is opened; WriteOnly together with Append creates it empty without
    // truncating anything.
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      QMessageBox::warning(this, QStringLiteral("Corvalen"), QStringLiteral("Can not create \"%1\".").arg(path));
      return;
    }
    file.close();
    OpenUrl(QUrl::fromLocalFile(path));
  });
  // No update service exists for this edition: the home page carries the
  // releases.
  QAction* upgrade = help->addAction(QStringLiteral("Check for Upgrade"));
  upgrade->setObjectName(QStringLiteral("mniCheckUpgrade"));
  connect(upgrade, &QAction::triggered, this, [] { OpenUrl(QUrl(Corvalen::HomePage())); });
  QAction* about = help->addAction(QStringLiteral("About"));
  about->setObjectName(QStringLiteral("mniAbout"));
  connect(about, &QAction::triggered, this, [this] {
    // The about text is rich text: the version in bold and the home page as a link.
    QMessageBox::about(this, QStringLiteral("About Corvalen"),
                       QStringLiteral("<b>Corvalen %1</b><br>Large objects of SQL Server: view, edit, export, "
                                      "import.<br><a href=\"%2\">%2</a>")
                           .arg(Corvalen::ProductVersion(), Corvalen::HomePage()));
  });

  // The tree's context menu has its own "View/Edit Data" item with the same caption and handler as
  // actEditData; its enabled state follows actEditData through the changed signal, while its
  // visibility is decided each time the menu opens.
  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  pmiEditData = pmTree->addAction(actEditData->text());
  pmiEditData->setObjectName(QStringLiteral("pmiEditData"));
  connect(pmiEditData, &QAction::triggered, this, &TMainForm::actEditDataExecute);
  connect(actEditData, &QAction::changed, pmiEditData, [this] { pmiEditData->setEnabled(actEditData->isEnabled()); });
  pmiEditData->setEnabled(false);
  // Import and export are the shared actions, so the tree menu, the Tools menu and the toolbar
  // enable and disable together.
  pmTree->addAction(actImportLob);
  pmTree->addAction(actExportLob);
  // The tree's own "View/Edit Data" item shows only over a table or view.
  connect(pmTree, &QMenu::aboutToShow, this,
          [this] { pmiEditData->setVisible(!FObjectView->GetSelectedObject().isEmpty()); });
}

void TMainForm::CreateToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Main"));
  bar->setObjectName(QStringLiteral("ToolBar1"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(Scaled(20), Scaled(20)));
  // Names the tool button the toolbar creates for each action and gives it a minimum width of 79
  // scaled pixels, so the buttons line up whatever the caption length.
  const auto add = [&](QAction* action, const char* name) {
    bar->addAction(action);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
      button->setObjectName(QString::fromLatin1(name));
      button->setMinimumWidth(Scaled(79));
    }
  };
  add(actLogon, "tbLogon");
  add(actLogoff, "tbLogoff");
  bar->addSeparator();
  add(actOpen, "tbOpen");
  add(actEditData, "ToolButton2");
  add(actNewSql, "tbNewSql");
  add(actImportLob, "btnImportLob");
  add(actExportLob, "btnExportLob");
  bar->addSeparator();
  // A plain button rather than an action, so SetConnectedState enables it directly.
  btnTaskList = new QToolButton(bar);
  btnTaskList->setObjectName(QStringLiteral("btnTaskList"));
  btnTaskList->setText(QStringLiteral("Task List"));
  btnTaskList->setToolTip(QStringLiteral("Select Task"));
  btnTaskList->setIcon(ThemeIcon("view-list-details", QStyle::SP_FileDialogListView));
  btnTaskList->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  btnTaskList->setMinimumWidth(Scaled(79));
  btnTaskList->setEnabled(false);
  connect(btnTaskList, &QToolButton::clicked, this, &TMainForm::btnTaskListClick);
  bar->addWidget(btnTaskList);
}

void TMainForm::CreatePanels() {
  pnlBg = new QWidget;
  pnlBg->setObjectName(QStringLiteral("pnlBg"));
  auto* left = new QVBoxLayout(pnlBg);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(2);
  auto* pnlSchema = new QWidget;
  pnlSchema->setObjectName(QStringLiteral("pnlSchema"));
  auto* schemaRow = new QHBoxLayout(pnlSchema);
  schemaRow->setContentsMargins(4, 2, 2, 2);
  lblSchema = new QLabel(QStringLiteral("Schema"));
  lblSchema->setObjectName(QStringLiteral("lblSchema"));
  cbbSchema = new QComboBox;
  cbbSchema->setObjectName(QStringLiteral("cbbSchema"));
  cbbSchema->setEditable(false);
  cbbSchema->setEnabled(false);
  lblSchema->setBuddy(cbbSchema);
  schemaRow->addWidget(lblSchema);
  schemaRow->addWidget(cbbSchema, 1);
  left->addWidget(pnlSchema);
  tvDB = new QTreeView;
  tvDB->setObjectName(QStringLiteral("tvDB"));
  tvDB->setHeaderHidden(true);
  left->addWidget(tvDB, 1);

  auto* right = new QWidget;
  auto* childArea = new QVBoxLayout(right);
  childArea->setContentsMargins(0, 0, 0, 0);
  childArea->setSpacing(0);
  // Hidden until there is something to show; it takes no space above the MDI area while no tab
  // exists.
  pgcChild = new QTabBar;
  pgcChild->setObjectName(QStringLiteral("pgcChild"));
  pgcChild->setDocumentMode(true);
  pgcChild->setExpanding(false);
  pgcChild->hide();
  FMdiArea = new QMdiArea;
  FMdiArea->setObjectName(QStringLiteral("MdiArea"));
  FMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  FMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  childArea->addWidget(pgcChild);
  childArea->addWidget(FMdiArea, 1);

  FSplitter = new QSplitter(Qt::Horizontal);
  FSplitter->setObjectName(QStringLiteral("Splitter1"));
  FSplitter->setHandleWidth(Scaled(2));
  FSplitter->addWidget(pnlBg);
  FSplitter->addWidget(right);
  FSplitter->setStretchFactor(1, 1);
  // At a scale factor of 1 the left panel starts at 233 pixels and the child area at 629, together
  // the window's 862-pixel starting width.
  FSplitter->setSizes({Scaled(233), Scaled(862 - 233)});
  setCentralWidget(FSplitter);
}

// Applies the new sizes after the base class, for example a splitter 1000 wide with a 2-pixel
// handle and a 233-pixel panel gives the child area 765; qMax keeps it at 0 when the window is
// narrower than the panel.
void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The left panel keeps its width; the child area takes the rest.
  if (FSplitter && FSplitter->sizes().size() == 2) {
    const int panel = FSplitter->sizes().constFirst();
    FSplitter->setSizes({panel, qMax(0, FSplitter->width() - panel - FSplitter->handleWidth())});
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // FShown makes the scheduled log on happen only on the first show, not after each restore from
  // minimised.
  if (FShown) return;
  FShown = true;
  // After the window is on screen, so the logon dialog opens over it.
  QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::FormShow() {
  // Asks for a log on only when not connected; the start dialog then appears only if a connection
  // now exists, through the factory's once-only call.
  if (!FDBFacade.IsConnected()) actLogonExecute();
  if (FDBFacade.IsConnected()) FDialogFactory->ShowStartDialogOnce(*this, this);
}

// Log On is the reverse of every other command here. On disconnect the schema combo is disabled;
// on connect it is left as it is.
void TMainForm::SetConnectedState(bool connected) {
  for (QAction* action : {actNewSql, actOpen, actSave, actExportLob, actImportLob, actMergeLOBs, actOpenImportTask,
                          actOpenExportTask, actCreateBatchFile, actEditData})
    action->setEnabled(connected);
  mniLoadTask->setEnabled(connected);
  btnTaskList->setEnabled(connected);
  actLogoff->setEnabled(connected);
  actLogon->setEnabled(!connected);
  if (!connected) cbbSchema->setEnabled(false);
}

void TMainForm::actLogonExecute() {
  // A failed or cancelled log on returns before anything changes.
  if (!FApp->Logon()) return;
  // The dictionary is cached for later SQL generation; the Table menu is synced because the tree
  // may have just made its commands.
  FDictionary = FDBObjectFactory->GetDictionary();
  FObjectView->FillObjects(*FDBObjectFactory);
  FSyncTableMenu();
  SetConnectedState(true);
  setWindowTitle(QStringLiteral("Corvalen -- ") + FDBObjectFactory->GetConnection()->ProviderName() +
                 QStringLiteral(" (") + FDictionary->GetConnectionName() + QStringLiteral(")"));
  TLog::GetGlobalLogger()->Info(QStringLiteral("Logged on to ") + FDictionary->GetConnectionName());
}

void TMainForm::actLogoffExecute() {
  // Windows close first, while their statements can still be freed on an
  // open connection; one that stays open (a question answered Cancel) stops
  // the log off with nothing changed.
  FFormManager->CloseAllForms();
  // Any child still open, tabbed or not, stops the log off here.
  if (!FMdiArea->subWindowList().isEmpty()) return;
  if (!FDBFacade.Logoff()) return;
  TLog::GetGlobalLogger()->Info(QStringLiteral("Logged off"));
  FObjectView->ClearObjects();
  FSyncTableMenu();
  // Cleared so actEditData, which checks FDictionary, opens a form without generating SQL if it
  // runs before the next log on.
  FDictionary = nullptr;
  SetConnectedState(false);
  setWindowTitle(QStringLiteral("Corvalen -- Not Logged On"));
}

TSqlForm* TMainForm::OpenSqlForm(const QString& title) {
  // The raw pointer is taken before the move, because ownership passes to the form manager; a
  // failed open returns null and the form is not used.
  auto form = std::make_unique<TSqlForm>(*FDBObjectFactory);
  TSqlForm* sqlForm = form.get();
  QMdiSubWindow* child = FFormManager->OpenForm(std::move(form), title);
  if (!child) return nullptr;
  child->show();
  return sqlForm;
}

void TMainForm::actNewSqlExecute() { OpenSqlForm(QStringLiteral("Query")); }

// For a selected object named Orders the tab is titled "Edit Orders", and the form runs the
// dictionary's select-all query for the current schema and that name.
void TMainForm::actEditDataExecute() {
  const QString name = FObjectView->GetSelectedObject();
  if (name.isEmpty()) {
    QMessageBox::information(this, QStringLiteral("Corvalen"), QStringLiteral("Please select a table or view."));
    return;
  }
  TSqlForm* form = OpenSqlForm(QStringLiteral("Edit ") + name);
  if (!form || !FDictionary) return;
  form->SetSqlText(FDictionary->GetSelectAllSql(FObjectView->GetCurrentSchema(), name));
  form->actRunSqlExecute();
}

void TMainForm::actOpenExecute() {
  const QString fileName =
      ChooseFile(this, TFileChoice::Open, QStringLiteral("Open Sql File"), SqlFilter, QStringLiteral("sql"));
  // An empty name means the dialog was cancelled.
  if (fileName.isEmpty()) return;
  QFile file(fileName);
  // A file that cannot be opened raises an exception carrying its name and the system's reason,
  // and no window is created.
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Can not open \"%1\": %2").arg(fileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  // A window of its own, without a tab: an opened file is a document, not a
  // query of the session.
  auto* form = new TSqlForm(*FDBObjectFactory);
  // Both the form and its frame are deleted when the frame closes.
  form->setAttribute(Qt::WA_DeleteOnClose);
  QMdiSubWindow* child = FMdiArea->addSubWindow(form);
  child->setAttribute(Qt::WA_DeleteOnClose);
  form->SetSqlFile(bytes);
  child->show();
  // Called directly so the Window commands are enabled at once for this untabbed child.
  UpdateWindowCommands();
}

void TMainForm::actSaveExecute() {
  QMdiSubWindow* active = FMdiArea->activeSubWindow();
  // With no active child the last child in the area's list is saved; a child whose widget is not a
  // TSqlForm saves nothing and shows no dialog.
  if (!active && !FMdiArea->subWindowList().isEmpty()) active = FMdiArea->subWindowList().constLast();
  auto* form = active ? qobject_cast<TSqlForm*>(active->widget()) : nullptr;
  if (!form) return;
  const QString fileName =
      ChooseFile(this, TFileChoice::Save, QStringLiteral("Save Sql File"), SqlFilter, QStringLiteral("sql"));
  if (fileName.isEmpty()) return;
  // All or nothing: an existing file is replaced only by a complete one.
  QSaveFile file(fileName);
  // QSaveFile writes to a temporary file and replaces the target only on commit; any failed step
  // leaves the existing file untouched and raises an exception.
  if (!file.open(QIODevice::WriteOnly) || file.write(form->SqlFileBytes()) < 0 || !file.commit())
    throw Exception(QStringLiteral("Can not write \"%1\": %2").arg(fileName, file.errorString()));
}

void TMainForm::actImportLobExecute() {
  // Passes the tree's current schema and selected table to the dialog.
  FFormManager->ShowImportDialog(FObjectView->GetCurrentSchema(), FObjectView->GetSelectedTable());
}

void TMainForm::actExportLobExecute() {
  FFormManager->ShowExportDialog(FObjectView->GetCurrentSchema(), FObjectView->GetSelectedTable());
}

void TMainForm::actMergeLOBsExecute() { FFormManager->ShowMergeDialog(); }

void TMainForm::actOpenImportTaskExecute() {
  const QString fileName =
      ChooseFile(this, TFileChoice::Open, QStringLiteral("Import Lob Task"), QStringLiteral("Import Lob Task (*.ilt)"),
                 QStringLiteral("ilt"), QStringLiteral("dlgOpenForm"));
  if (!fileName.isEmpty()) OpenImportTask(fileName);
}

void TMainForm::actOpenExportTaskExecute() {
  const QString fileName =
      ChooseFile(this, TFileChoice::Open, QStringLiteral("Export Lob Task"), QStringLiteral("Export Lob Task (*.elt)"),
                 QStringLiteral("elt"), QStringLiteral("dlgOpenForm"));
  if (!fileName.isEmpty()) OpenExportTask(fileName);
}

void TMainForm::OpenImportTask(const QString& fileName) { FFormManager->OpenImportTaskFile(fileName); }

void TMainForm::OpenExportTask(const QString& fileName) { FFormManager->OpenExportTaskFile(fileName); }

void TMainForm::actCreateBatchFileExecute() { FFormManager->ShowBatchFileDialog(); }

void TMainForm::btnTaskListClick() { FDialogFactory->ShowStartDialog(*this, this); }

// Enables all Window commands when at least one child exists and disables them all when none does.
void TMainForm::UpdateWindowCommands() {
  const bool any = !FMdiArea->subWindowList().isEmpty();
  for (QAction* action : FWindowCommands) action->setEnabled(any);
}

void TMainForm::FillWindowMenu() {
  UpdateWindowCommands();
  // The menu is cleared and the shared commands are re-added, so items from the previous open
  // never pile up.
  mniWindow->clear();
  for (QAction* action : FWindowCommands) mniWindow->addAction(action);
  const QList<QMdiSubWindow*> children = FMdiArea->subWindowList();
  if (children.isEmpty()) return;
  mniWindow->addSeparator();
  int number = 0;
  for (QMdiSubWindow* child : children) {
    ++number;
    QString title = child->windowTitle();
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The third child titled "A&B" becomes "&3 A&&B", which shows as "3 A&B" with 3 as its
    // mnemonic.
    QAction* item = mniWindow->addAction(QStringLiteral("&%1 %2").arg(number).arg(title));
    item->setCheckable(true);
    item->setChecked(child == FMdiArea->activeSubWindow());
    // Held through QPointer, so clicking the item of a child that has since closed does nothing.
    QPointer<QMdiSubWindow> target(child);
    connect(item, &QAction::triggered, this, [this, target] {
      if (target) FMdiArea->setActiveSubWindow(target);
    });
  }
}

// Minimised children keep their place and are left out. Integer division drops the remainder: a
// 500-pixel-high area with three children gives each 166 pixels and leaves 2 pixels unused at the
// bottom.
void TMainForm::TileWindows(Qt::Orientation orientation) {
  QList<QMdiSubWindow*> children;
  for (QMdiSubWindow* child : FMdiArea->subWindowList())
    if (!child->isMinimized()) children.append(child);
  if (children.isEmpty()) return;
  const QRect area = FMdiArea->viewport()->rect();
  const int count = int(children.size());
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* child = children[i];
    child->showNormal();
    if (orientation == Qt::Vertical) {
      const int height = area.height() / count;
      child->setGeometry(0, i * height, area.width(), height);
    } else {
      const int width = area.width() / count;
      child->setGeometry(i * width, 0, width, area.height());
    }
  }
}

// Each minimised child keeps its own size, and x grows by its width; nothing wraps, so a long row
// can run past the right edge.
void TMainForm::ArrangeIcons() {
  // Minimised children line up along the bottom edge, left to right.
  const QRect area = FMdiArea->viewport()->rect();
  int x = 0;
  for (QMdiSubWindow* child : FMdiArea->subWindowList()) {
    if (!child->isMinimized()) continue;
    const QSize size = child->size();
    child->move(x, area.height() - size.height());
    x += size.width();
  }
}
