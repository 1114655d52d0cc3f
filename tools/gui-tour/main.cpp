// The GUI tour: puts each window of the program into each of its states and
// saves a picture of it, so that a change of the windows can be looked at
// (clipped text, an empty panel). It fails when a picture comes out blank or
// a window does not open.
//
// It starts the project's test server on a small generated database, logs on
// through the logon dialog as a user would and walks the workspace: before
// log on, the logon dialog empty and filled, the start dialog, the tree open,
// two tabs, options, log viewer, tab rename, host-key prompt, exception
// report, after log off.
//
//   QT_QPA_PLATFORM=offscreen gui-tour OUTPUT_FOLDER
//   xvfb-run -a gui-tour OUTPUT_FOLDER

#include "app/UCorvalen.h"
#include "base/UAppSettings.h"
#include "base/ULogger.h"
#include "db/UDAConnection.h"
#include "db/UDAScript.h"
#include "db/UQueryResultModel.h"
#include "db/USSHConnection.h"
#include "transfer/UConvertStatus.h"
#include "workspace/UCreateTableDlg.h"
#include "workspace/UExceptionReportDlg.h"
#include "workspace/UBatchFileCreator.h"
#include "workspace/UHostKeyDlg.h"
#include "workspace/ULobExportForm.h"
#include "workspace/ULobImportForm.h"

#include <Qsci/qsciscintilla.h>
#include "workspace/UMainForm.h"
#include "workspace/UManifestVerifyDlg.h"
#include "workspace/UNewTaskWizard.h"
#include "workspace/UPropsDlg.h"
#include "workspace/UTaskListForm.h"
#include "workspace/UTriggerPanel.h"
#include "tasks/UCronTab.h"
#include "workspace/UProgressConvertOutputer.h"
#include "viewers/UBinaryEditor.h"
#include "workspace/USqlForm.h"
#include "workspace/UScreenScale.h"
#include "viewers/Cellvue.h"
#include "viewers/ULoadingPanel.h"
#include "viewers/UPdfDBViewForm.h"

#include "GuiTestSupport.h"
#include "TdsTestServer.h"
#include "TestCertificates.h"
#include "UserCronTab.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QCheckBox>
#include <QListWidget>
#include <QTimeEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QDir>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

QDir Output;
int Failures = 0;
double Now = 1e6;  // the tour's clock in milliseconds, so times show as in a run

// A picture of one colour is an empty window.
bool IsBlank(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Windows whose content has not been built yet: their picture is taken and
// their emptiness reported, but it does not fail the tour. Remove a name
// here as soon as its window gets its content.
const QStringList KnownEmpty = {};

void Save(QWidget& window, const QString& name) {
  window.show();
  QApplication::processEvents();
  const QImage image = window.grab().toImage();
  const QString path = Output.filePath(name + QStringLiteral(".png"));
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "gui-tour: cannot save %s\n", qPrintable(path));
    ++Failures;
    return;
  }
  if (IsBlank(image) != KnownEmpty.contains(name)) {
    std::fprintf(stderr, "gui-tour: %s is %s\n", qPrintable(name),
                 IsBlank(image) ? "blank" : "no longer empty: take it off the known-empty list");
    ++Failures;
  } else if (IsBlank(image)) {
    std::fprintf(stderr, "gui-tour: %s is still empty (its window is not built yet)\n", qPrintable(name));
  }
  std::printf("%s\n", qPrintable(path));
}

// The progress part of the export, import and merge dialogs as the dialogs
// lay it out: bar, counts and times, percentage, notice, output lines.
struct TProgressPanel {
  QWidget Window;
  QProgressBar* Bar = new QProgressBar;
  QLabel* Status = new QLabel;
  QLabel* Percent = new QLabel;
  QLabel* Notice = new QLabel;
  QPlainTextEdit* Output = new QPlainTextEdit;
  TProgressConvertOutputer Outputer;

  TProgressPanel() {
    auto* layout = new QVBoxLayout(&Window);
    layout->addWidget(Bar);
    layout->addWidget(Percent);
    layout->addWidget(Status);
    layout->addWidget(Notice);
    layout->addWidget(Output);
    Bar->setTextVisible(false);
    Output->setReadOnly(true);
    Window.setWindowTitle(QStringLiteral("Export LOB"));
    Window.resize(640, 360);
    Outputer.SetControls(Bar, Status, Notice, Percent, Output);
  }
};

void ProgressStates() {
  TProgressPanel panel;
  TConvertStatus status;
  panel.Outputer.SetStatus(&status);
  panel.Outputer.Bind();
  panel.Outputer.Reset();
  status.Total = 1200;
  status.Start();
  Save(panel.Window, QStringLiteral("progress-started"));

  Now += 42000;
  status.Converted = 500;
  status.ErrorCount = 2;
  status.LastError = QStringLiteral("Serial: 17\r\nThe name in column \"FileName\" is NULL: the row has no file name");
  status.DoError();
  status.DoProgress();
  Save(panel.Window, QStringLiteral("progress-running"));

  Now += 58000;
  status.Converted = 1198;
  status.Finish();
  Save(panel.Window, QStringLiteral("progress-finished-with-failures"));

  TProgressPanel unknown;
  TConvertStatus open;
  unknown.Outputer.SetStatus(&open);
  unknown.Outputer.Bind();
  open.Total = -1;  // the server could not count the statement
  open.Start();
  Now += 7000;
  open.Converted = 300;
  open.DoProgress();
  Save(unknown.Window, QStringLiteral("progress-unknown-total"));
  Now += 3000;
  open.Converted = 412;
  open.Finish();
  Save(unknown.Window, QStringLiteral("progress-unknown-total-finished"));
}

// Calls act with the modal window of the given title once it is open; a
// window that does not open within the time is a failure of the tour.
void WhenModal(const QString& title, std::function<void(QWidget*)> act, int timeoutMs = 30000) {
  auto waited = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && modal->windowTitle() == title) {
      act(modal);
      return;
    }
    if ((*waited += 20) > timeoutMs) {
      std::fprintf(stderr, "gui-tour: the window \"%s\" did not open\n", qPrintable(title));
      ++Failures;
      if (modal) modal->close();
      return;
    }
    QTimer::singleShot(20, *poll);
  };
  QTimer::singleShot(0, *poll);
}

void SetText(QWidget* root, const char* name, const QString& value) {
  QWidget* field = root->findChild<QWidget*>(QString::fromLatin1(name));
  if (auto* edit = qobject_cast<QLineEdit*>(field))
    edit->setText(value);
  else if (auto* spin = qobject_cast<QSpinBox*>(field))
    spin->setValue(value.toInt());
  else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->isEditable())
    combo->setEditText(value);
  else if (combo)
    combo->setCurrentIndex(combo->findText(value));
  else {
    std::fprintf(stderr, "gui-tour: no field %s in %s\n", name, qPrintable(root->windowTitle()));
    ++Failures;
  }
}

// Documents of every kind the field edit window tells apart, made here so
// the pictures show real content: a photo, a PDF page, a letter in rich
// text and an XML catalog.
QByteArray DemoJpeg() {
  QImage image(320, 200, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 200);
  sky.setColorAt(0, QColor(70, 130, 200));
  sky.setColorAt(1, QColor(200, 225, 250));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor(250, 210, 60));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(240, 60), 30, 30);
  painter.setBrush(QColor(60, 140, 70));
  painter.drawRect(0, 150, 320, 50);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

QByteArray DemoPdf() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setTitle(QStringLiteral("Quarterly report"));
  QPainter painter(&writer);
  QFont font = painter.font();
  font.setPointSize(28);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter,
                   QStringLiteral("Quarterly report"));
  font.setPointSize(12);
  painter.setFont(font);
  painter.drawText(QRect(0, writer.height() / 4, writer.width(), writer.height() / 2),
                   Qt::AlignHCenter | Qt::TextWordWrap,
                   QStringLiteral("Exported documents: 1,204,331\nImported documents: 998,016\nFailed records: 0"));
  painter.end();
  return bytes;
}

QByteArray DemoPng() {
  QImage image(160, 160, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 110, 180));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRect(10, 10, 140, 140), 24, 24);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(64);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("C"));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void InsertDemoDocuments(TDAConnection& connection) {
  const QString rtf = QStringLiteral(
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1 Courier New;}}\r\n"
      "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green90\\blue160;}\r\n"
      "\\pard\\qc\\fs36\\b Letter to the archive\\b0\\par\r\n"
      "\\pard\\fs22 Dear colleagues,\\par\r\n"
      "the documents of \\i March\\i0  are stored in \\cf2\\f1 dbo.Documents\\cf0\\f0 ; "
      "\\ul three\\ulnone  of them still need a \\cf1\\b signature\\b0\\cf0 .\\par\r\n"
      "\\pard\\qr Kind regards, Ren\\'e9e\\par}");
  const QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><catalog id=\"7\"><!-- spring edition -->"
      "<item sku=\"A-100\" price=\"12.50\"><name>Desk lamp</name><stock>14</stock></item>"
      "<item sku=\"B-220\" price=\"3.20\"><name>Notebook</name><stock>120</stock></item></catalog>");
  TDAScript script(&connection);
  script.SetSQL(
      QStringLiteral("USE CorvalenDemo\nGO\n"
                     "UPDATE dbo.Documents SET Notes = '%1' WHERE FileName = N'notes'\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Content) VALUES (N'photo', 'jpg', 0x%2)\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Content) VALUES (N'report', 'pdf', 0x%3)\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Body) VALUES (N'catalog', 'xml', N'%4')\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Content) VALUES (N'badge', 'png', 0x%5)\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Content) VALUES (N'greeting', 'txt', 0x%6)\nGO\n")
          .arg(QString(rtf).replace(QLatin1Char('\''), QStringLiteral("''")), QString::fromLatin1(DemoJpeg().toHex()),
               QString::fromLatin1(DemoPdf().toHex()), xml, QString::fromLatin1(DemoPng().toHex()),
               QString::fromLatin1(QStringLiteral("Gr\u00FC\u00DFe aus K\u00F6ln!\r\n\r\nDie Dokumente des M\u00E4rz "
                                                  "liegen in dbo.Documents \u2013 alle 1.204 St\u00FCck.\r\n")
                                       .toUtf8()
                                       .toHex())));
  script.Execute();
  // Values a database the user does not own may hold: one line of 300,000
  // characters, and a page of 50 nested tables that would hold the window
  // if it were laid out.
  QByteArray line;
  while (line.size() < 300000) line += "one line without end, ";
  QString tables;
  for (int i = 0; i < 50; ++i) tables += QStringLiteral("<table><tr><td>");
  tables += QStringLiteral("deep");
  for (int i = 0; i < 50; ++i) tables += QStringLiteral("</td></tr></table>");
  TDAScript hostile(&connection);
  hostile.SetSQL(
      QStringLiteral("USE CorvalenDemo\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Content) VALUES (N'longline', 'txt', 0x%1)\nGO\n"
                     "INSERT INTO dbo.Documents (FileName, Ext, Body) VALUES (N'nested', 'html', N'<html><body>%2"
                     "</body></html>')\nGO\n")
          .arg(QString::fromLatin1(line.toHex()), tables));
  hostile.Execute();
}

// A small database for the pictures: two tables with LOB columns and a view.
void CreateDemoDatabase(const TdsTestServer& server) {
  TDAConnection connection;
  connection.SetServer(QStringLiteral("127.0.0.1"));
  connection.SetPort(server.port());
  connection.SetUsername(QString::fromStdString(server.user()));
  connection.SetPassword(QString::fromStdString(server.password()));
  connection.SetDatabase(QStringLiteral("master"));
  connection.Open();
  TDAScript script(&connection);
  script.SetSQL(QStringLiteral(
      "CREATE DATABASE CorvalenDemo\nGO\n"
      "USE CorvalenDemo\nGO\n"
      "CREATE TABLE dbo.Documents (Id int IDENTITY(1,1) PRIMARY KEY, FileName nvarchar(260) NOT NULL, "
      "Ext varchar(10) NULL, Content varbinary(max) NULL, Body nvarchar(max) NULL, Notes varchar(max) NULL, "
      "Digest varbinary(16) NULL)\nGO\n"
      "CREATE TABLE dbo.Photos (Id int PRIMARY KEY, Taken datetime NULL, Picture varbinary(max) NULL)\nGO\n"
      "CREATE TABLE dbo.[Order Lines] (OrderId int NOT NULL, Line int NOT NULL, Memo text NULL)\nGO\n"
      "CREATE VIEW dbo.DocumentNames AS SELECT Id, FileName FROM dbo.Documents\nGO\n"
      "INSERT INTO dbo.Documents (FileName, Ext, Body) VALUES (N'readme', 'txt', N'Hello')\nGO\n"
      "INSERT INTO dbo.Documents (FileName, Ext, Notes) VALUES (N'notes', 'rtf', '{\\rtf1 Notes}')\nGO\n"
      "INSERT INTO dbo.[Order Lines] VALUES (1, 1, 'first line'), (1, 2, NULL)\nGO\n"));
  script.Execute();
  InsertDemoDocuments(connection);
  // A bytes column beside the LOBs: the report's MD5 digest.
  connection.ExecSQL(QStringLiteral(
      "UPDATE dbo.Documents SET Digest = 0x3F2A9C1D0B7E4A6C8D5F2E1B9A0C7D64 WHERE FileName = N'report'"));
}

// What a user looks at next on a tab: an element of the XML tree with its
// attributes, the list of file types to open the value with.
void ShowWhatAUserLooksAt(QTabWidget* pages) {
  // A viewer may read its value (or have it checked) beside the window and
  // say "Loading…" meanwhile: the picture shows the value.
  guitest::WaitFor(
      [pages] {
        for (const TLoadingPanel* panel : pages->currentWidget()->findChildren<TLoadingPanel*>())
          if (panel->Loading()) return false;
        return true;
      },
      15000);
  if (auto* tree = pages->currentWidget()->findChild<QTreeView*>(QStringLiteral("stXmlTree"))) {
    tree->expandAll();
    const QAbstractItemModel* model = tree->model();
    QModelIndex item;
    for (int i = 0; i < model->rowCount() && !item.isValid(); ++i)
      if (model->rowCount(model->index(i, 0)) > 1) item = model->index(1, 0, model->index(i, 0));
    if (item.isValid()) tree->setCurrentIndex(item);
    QTest::qWait(200);
  }
  if (auto* list = pages->currentWidget()->findChild<QPushButton*>(QStringLiteral("btnGet"))) {
    list->click();
    QTest::qWait(300);
  }
}

void Workspace(TdsTestServer& server) {
  TAppSettings::ShowLaunch = true;
  // What a run writes first into the log that the log viewer shows.
  TLog::GetGlobalLogger()->Info(QStringLiteral("Start gui-tour"));
  auto* app = dynamic_cast<TMirelle*>(TCorvalen::GetInstance());
  TMainForm form(app);
  auto* logoff = form.findChild<QAction*>(QStringLiteral("actLogoff"));

  WhenModal(QStringLiteral("Logon - Corvalen"), [&](QWidget* dialog) {
    Save(form, QStringLiteral("main-window-before-logon"));
    Save(*dialog, QStringLiteral("logon-dialog"));
    SetText(dialog, "edServer", QStringLiteral("127.0.0.1"));
    SetText(dialog, "edtPort", QString::number(server.port()));
    SetText(dialog, "cbbAuthentication", QStringLiteral("SQL Server Authentication"));
    SetText(dialog, "edUsername", QString::fromStdString(server.user()));
    SetText(dialog, "edPassword", QString::fromStdString(server.password()));
    SetText(dialog, "cbbDatabase", QStringLiteral("CorvalenDemo"));
    Save(*dialog, QStringLiteral("logon-dialog-filled"));
    // The tour's server has a certificate from the tour's own CA: the new
    // logon stays Mandatory with the certificate checked, against that CA.
    if (auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pgcLogon"))) {
      pages->setCurrentIndex(2);
      SetText(dialog, "edtCAFile", QString::fromStdString(TestCertificates::Get().CaFile()));
      Save(*dialog, QStringLiteral("logon-dialog-connection"));
      pages->setCurrentIndex(0);
    }
    WhenModal(QStringLiteral("Start a task - Corvalen"), [](QWidget* start) {
      Save(*start, QStringLiteral("start-dialog"));
      start->close();
    });
    if (auto* connect = dialog->findChild<QPushButton*>(QStringLiteral("btnConnect"))) connect->click();
  });
  form.show();
  if (!guitest::WaitFor([&] { return logoff->isEnabled() && !QApplication::activeModalWidget(); }, 60000)) {
    std::fprintf(stderr, "gui-tour: the log on did not finish\n");
    ++Failures;
    return;
  }

  auto* tree = form.findChild<QTreeView*>(QStringLiteral("tvDB"));
  tree->expandAll();
  QAbstractItemModel* model = tree->model();
  const QModelIndex tables = model->index(0, 0, model->index(0, 0));
  if (model->rowCount(tables) > 0) tree->setCurrentIndex(model->index(0, 0, tables));
  Save(form, QStringLiteral("main-window-logged-on"));
  // The Table menu with a table selected: the tree's commands, enabled.
  for (QAction* top : form.menuBar()->actions()) {
    QMenu* menu = top->menu();
    if (!menu || top->text().remove(QLatin1Char('&')) != QLatin1String("Table")) continue;
    menu->popup(form.mapToGlobal(form.menuBar()->actionGeometry(top).bottomLeft()));
    QTest::qWait(200);
    Save(*menu, QStringLiteral("table-menu"));
    menu->close();
  }

  // The table designer: empty, then with columns, a key and an index, then its SQL.
  WhenModal(QStringLiteral("Create Table"), [](QWidget* modal) {
    auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
    if (!dialog) return;
    Save(*dialog, QStringLiteral("create-table-new"));
    dialog->edtTableName->setText(QStringLiteral("Invoices"));
    TNameValueList fields;
    fields.SetValue(QStringLiteral("InvoiceId"), QStringLiteral("int"));
    fields.SetValue(QStringLiteral("Customer"), QStringLiteral("nvarchar(255)"));
    fields.SetValue(QStringLiteral("Issued"), QStringLiteral("datetime"));
    fields.SetValue(QStringLiteral("Scan"), QStringLiteral("varbinary(MAX)"));
    dialog->SetFieldList(&fields);
    dialog->FillFromFieldList();
    QAbstractItemModel* columns = dialog->grdColumns->model();
    for (int column : {TCreateTableDlg::ccNotNull, TCreateTableDlg::ccPrimaryKey, TCreateTableDlg::ccAutoIncrement})
      columns->setData(columns->index(0, column), Qt::Checked, Qt::CheckStateRole);
    columns->setData(columns->index(1, TCreateTableDlg::ccDefault), QStringLiteral("walk-in"));
    dialog->pcTable->setCurrentIndex(1);
    dialog->btnInsertIndex->click();
    QAbstractItemModel* indexes = dialog->grdIndexes->model();
    indexes->setData(indexes->index(0, TCreateTableDlg::icName), QStringLiteral("IX_Customer"));
    indexes->setData(indexes->index(0, TCreateTableDlg::icColumns), QStringLiteral("Customer,Issued"));
    dialog->pcTable->setCurrentIndex(0);
    Save(*dialog, QStringLiteral("create-table-filled"));
    dialog->pcTable->setCurrentIndex(1);
    Save(*dialog, QStringLiteral("create-table-indexes"));
    dialog->PreviewSql();
    Save(*dialog, QStringLiteral("create-table-sql"));
    dialog->CancelBtn->click();
  });
  form.findChild<QAction*>(QStringLiteral("pmiCreateTable"))->trigger();
  guitest::WaitFor([] { return !QApplication::activeModalWidget(); }, 5000);

  // The structure of the first table, as "View Table Struct" shows it.
  if (model->rowCount(tables) > 0) tree->setCurrentIndex(model->index(0, 0, tables));
  WhenModal(QStringLiteral("Create Table"), [](QWidget* modal) {
    auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
    if (!dialog) return;
    Save(*dialog, QStringLiteral("table-structure"));
    dialog->OKBtn->click();
  });
  form.findChild<QAction*>(QStringLiteral("pmiViewTableStruct"))->trigger();
  guitest::WaitFor([] { return !QApplication::activeModalWidget(); }, 5000);

  form.findChild<QAction*>(QStringLiteral("actEditData"))->trigger();
  form.findChild<QAction*>(QStringLiteral("actNewSql"))->trigger();
  // Back to the first tab, whose rows show once its query has run.
  if (auto* tabs = form.findChild<QTabBar*>(QStringLiteral("pgcChild")); tabs && tabs->count() == 2)
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  guitest::WaitFor(
      [&] {
        const QList<TSqlForm*> queries = form.findChildren<TSqlForm*>();
        return !queries.isEmpty() &&
               std::none_of(queries.begin(), queries.end(), [](TSqlForm* q) { return q->IsRunning(); });
      },
      30000);
  QTest::qWait(200);
  Save(form, QStringLiteral("main-window-two-tabs"));

  // The table's rows in edit: a name typed over, the row marked until posted.
  auto* tabs = form.findChild<QTabBar*>(QStringLiteral("pgcChild"));
  const QList<TSqlForm*> queries = form.findChildren<TSqlForm*>();
  TSqlForm* rows = nullptr;
  TSqlForm* empty = nullptr;
  for (TSqlForm* q : queries) (q->Model()->rowCount() > 0 ? rows : empty) = q;
  if (rows && rows->Model()->IsEditable()) {
    auto* grid = rows->findChild<QTableView*>(QStringLiteral("grdData"));
    const int column = int(rows->Model()->FieldNames().indexOf(QStringLiteral("FileName")));
    grid->setFocus();
    grid->setCurrentIndex(rows->Model()->index(0, qMax(0, column)));
    QTest::keyClick(grid, Qt::Key_F2);
    if (QWidget* editor = QApplication::focusWidget(); editor && grid->isAncestorOf(editor)) {
      QTest::keyClick(editor, Qt::Key_End);
      QTest::keyClicks(editor, QStringLiteral("-v2"));
      QTest::keyClick(editor, Qt::Key_Return);
    }
    guitest::WaitFor([&] { return rows->Model()->EditRow() >= 0; }, 5000);
    Save(form, QStringLiteral("query-window-editing"));
    rows->findChild<QAction*>(QStringLiteral("nvActCancel"))->trigger();
  } else {
    std::fprintf(stderr, "gui-tour: the table's rows are not editable: %s\n",
                 rows ? qPrintable(rows->Model()->ReadOnlyReason()) : "no rows");
    ++Failures;
  }
  // The field edit window on each kind of document: the tab it opens on,
  // then the tab a user picks by hand where the content asks for another.
  if (rows) {
    struct TEditShot {
      const char* FileName;
      const char* Column;
      const char* OpensOn;  // the tab the content picks
      const char* Picture;
      const char* PickTab;  // "" to keep the chosen tab
      const char* PickedPicture;
      TFieldEditor* Editor;
    };
    TFieldEditor* lob = rows->LobEditor();
    // The content picks the tab: a JPEG and a PNG open on Image, a PDF on
    // PDF, an XML document in nvarchar(max) on Xml, UTF-8 text in
    // varbinary(max) on Text.
    const TEditShot shots[] = {
        {"photo", "Content", "Image", "edit-window-image", "", "", lob},
        {"badge", "Content", "Image", "edit-window-png", "", "", lob},
        {"report", "Content", "PDF", "edit-window-pdf", "Hex", "edit-window-hex", lob},
        {"notes", "Notes", "Rich", "edit-window-rich", "Text", "edit-window-text", lob},
        {"catalog", "Body", "Xml", "edit-window-xml", "", "", lob},
        {"greeting", "Content", "Text", "edit-window-utf8-text", "", "", lob},
        // Hostile values open at once: the line in pieces, the page as source.
        {"longline", "Content", "Text", "edit-window-long-line", "", "", lob},
        {"nested", "Body", "Html", "edit-window-html-as-source", "", "", lob},
        {"photo", "Content", "Image", "edit-window-image", "Open With", "edit-window-open-with", lob},
        // A bytes column opens in the bytes editor: its Hex tab alone.
        {"report", "Digest", "Hex", "edit-window-bytes", "", "", rows->BinaryEditor()},
    };
    TQueryResultModel* model = rows->Model();
    const int nameColumn = int(model->FieldNames().indexOf(QStringLiteral("FileName")));
    for (const TEditShot& shot : shots) {
      int row = -1;
      for (int r = 0; r < model->rowCount() && nameColumn >= 0; ++r)
        if (model->index(r, nameColumn).data().toString() == QLatin1String(shot.FileName)) row = r;
      const int column = int(model->FieldNames().indexOf(QLatin1String(shot.Column)));
      if (row < 0 || column < 0) {
        std::fprintf(stderr, "gui-tour: no document %s in the grid\n", shot.FileName);
        ++Failures;
        continue;
      }
      WhenModal(QStringLiteral("Column: ") + QLatin1String(shot.Column), [shot](QWidget* dialog) {
        dialog->resize(ScreenPixels(dialog, 820), ScreenPixels(dialog, 520));
        QTest::qWait(300);
        if (auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pgcData"))) {
          const QString opened = pages->tabText(pages->currentIndex()).remove(QLatin1Char('&'));
          if (opened != QLatin1String(shot.OpensOn)) {
            std::fprintf(stderr, "gui-tour: %s opened on %s, not on %s\n", shot.FileName, qPrintable(opened),
                         shot.OpensOn);
            ++Failures;
          }
          ShowWhatAUserLooksAt(pages);
        }
        Save(*dialog, QString::fromLatin1(shot.Picture));
        if (*shot.PickTab) {
          auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pgcData"));
          int tab = -1;
          for (int i = 0; pages && i < pages->count(); ++i)
            if (pages->tabText(i).remove(QLatin1Char('&')) == QLatin1String(shot.PickTab)) tab = i;
          if (tab < 0) {
            std::fprintf(stderr, "gui-tour: no tab %s in the field edit window\n", shot.PickTab);
            ++Failures;
          } else {
            QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(tab).center());
            QTest::qWait(400);
            ShowWhatAUserLooksAt(pages);
            Save(*dialog, QString::fromLatin1(shot.PickedPicture));
          }
        }
        dialog->close();
      });
      rows->EditCell(shot.Editor, row, column);
      // A LOB is read beside the window; its edit window opens then.
      guitest::WaitFor([&] { return !rows->ReadingCell(); }, 30000);
    }
  }

  // A table without key: read-only, and the status bar says why.
  if (empty && tabs && tabs->count() == 2) {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    empty->SetSqlText(QStringLiteral("select * from dbo.[Order Lines]"));
    empty->actRunSqlExecute();
    guitest::WaitFor([&] { return !empty->IsRunning(); }, 30000);
    QTest::qWait(200);
    Save(form, QStringLiteral("query-window-read-only"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  }

  WhenModal(QStringLiteral("Rename Tab Name"), [](QWidget* dialog) {
    Save(*dialog, QStringLiteral("tab-rename-dialog"));
    dialog->close();
  });
  if (tabs && tabs->count() > 0) {
    // The tab menu as a right-click opens it; "Rename" chosen with the keys.
    QTimer::singleShot(300, [] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* item : menu->actions())
        if (item->text() == QStringLiteral("Rename")) menu->setActiveAction(item);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint at = tabs->tabRect(0).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tabs->mapToGlobal(at));
    QApplication::sendEvent(tabs, &event);
    guitest::WaitFor([] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); }, 5000);
  }

  WhenModal(QStringLiteral("Options"), [](QWidget* dialog) {
    Save(*dialog, QStringLiteral("options-dialog"));
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("Options1"))->trigger();

  WhenModal(QStringLiteral("Log"), [](QWidget* dialog) {
    // The text arrives in pieces; the picture waits for it.
    auto* log = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memLog"));
    guitest::WaitFor([log] { return log && !log->toPlainText().isEmpty(); }, 5000);
    Save(*dialog, QStringLiteral("log-viewer"));
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("ShowLog1"))->trigger();

  // The transfer dialogs; the export one also mid-run, pictured as the run
  // starts on its worker (Stop enabled, the settings disabled).
  QTemporaryDir exportDir;
  WhenModal(QStringLiteral("Export Lob"), [&exportDir](QWidget* dialog) {
    Save(*dialog, QStringLiteral("export-dialog"));
    SetText(dialog, "deSaveTo", exportDir.path());
    // The run writes a manifest, which the verify dialog checks below.
    if (auto* export_ = qobject_cast<TLobExportForm*>(dialog)) export_->cbManifest->setChecked(true);
    dialog->findChild<QPushButton*>(QStringLiteral("btnExport"))->click();
    Save(*dialog, QStringLiteral("export-dialog-running"));
    if (auto* transfer = qobject_cast<TLobTransferForm*>(dialog))
      guitest::WaitFor([transfer] { return !transfer->IsRunning(); }, 60000);
    Save(*dialog, QStringLiteral("export-dialog-finished"));
    // The query source, with its SQL editor.
    if (auto* export_ = qobject_cast<TLobExportForm*>(dialog)) {
      export_->rbQuery->click();
      export_->edtQuery->setText(QStringLiteral("select Id, FileName, Content\nfrom dbo.Documents\nwhere Ext = 'txt'"));
      QApplication::processEvents();
      Save(*dialog, QStringLiteral("export-dialog-query"));
    }
    // The changed task is offered for saving as the dialog closes.
    WhenModal(QStringLiteral("Corvalen"), [](QWidget* question) {
      Save(*question, QStringLiteral("save-changed-task-question"));
      if (auto* box = qobject_cast<QMessageBox*>(question)) box->button(QMessageBox::No)->click();
    });
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("actExportLob"))->trigger();
  // Tools > Verify Manifest on the manifest the export just wrote: files and rows.
  WhenModal(QStringLiteral("Verify Manifest"), [&exportDir](QWidget* dialog) {
    auto* verify = qobject_cast<TManifestVerifyDlg*>(dialog);
    if (!verify) return;
    Save(*dialog, QStringLiteral("verify-manifest-dialog"));
    verify->edtManifest->setText(exportDir.filePath(QStringLiteral("corvalen-manifest.csv")));
    verify->btnVerify->click();
    verify->WaitForEnd();
    QApplication::processEvents();
    Save(*dialog, QStringLiteral("verify-manifest-finished"));
    // The same manifest checked against a target named outright, its key by the map.
    verify->edtTable->setText(QStringLiteral("dbo.Documents"));
    verify->edtKeyMap->setText(QStringLiteral("Id:Id"));
    verify->btnVerify->click();
    verify->WaitForEnd();
    QApplication::processEvents();
    Save(*dialog, QStringLiteral("verify-manifest-target"));
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("VerifyManifest1"))->trigger();
  WhenModal(QStringLiteral("Import Lob"), [&exportDir](QWidget* dialog) {
    Save(*dialog, QStringLiteral("import-dialog"));
    if (auto* import = qobject_cast<TLobImportForm*>(dialog)) {
      // By the manifest the export above wrote, its key named by the map.
      import->chkManifest->click();
      import->edtManifest->setText(exportDir.filePath(QStringLiteral("corvalen-manifest.csv")));
      guitest::TypeText(import->edtKeyMap, QStringLiteral("Id:Id"));
      Save(*dialog, QStringLiteral("import-dialog-by-manifest"));
      // Without the manifest, Import marks the field and says why; the
      // message is answered, the marks stay. The task is blank again, so
      // closing asks nothing.
      import->edtManifest->clear();
      guitest::AnswerMessageBox(QMessageBox::Ok);
      import->btnImport->click();
      Save(*dialog, QStringLiteral("import-dialog-problems"));
    }
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("actImportLob"))->trigger();
  WhenModal(QStringLiteral("Merge LOBs to a file"), [](QWidget* dialog) {
    Save(*dialog, QStringLiteral("merge-dialog"));
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("actMergeLOBs"))->trigger();
  WhenModal(QStringLiteral("Create Batch File"), [](QWidget* dialog) {
    // As the task file's "..." chooser fills it: the log and script names follow.
    if (auto* batch = qobject_cast<TBatchFileCreateDlg*>(dialog))
      batch->SetSessionFile(QStringLiteral("/home/ann/Documents/Corvalen/orders.elt"));
    Save(*dialog, QStringLiteral("batch-file-dialog"));
    // A task to run after this one, as a chain of tasks names it.
    SetText(dialog, "edtThenTasks", QStringLiteral("/home/ann/Documents/Corvalen/orders-import.ilt"));
    Save(*dialog, QStringLiteral("batch-file-then-run"));
    dialog->close();
  });
  form.findChild<QAction*>(QStringLiteral("actCreateBatchFile"))->trigger();

  TSSHHostKeyInfo key;
  key.Host = QStringLiteral("db-gateway.example.org");
  key.KeyName = key.Host;
  key.KeyType = QStringLiteral("ssh-ed25519");
  key.Bits = 256;
  key.FingerprintMD5 = QStringLiteral("3b:7f:0e:91:c2:5a:aa:10:64:d8:2e:f1:09:b7:44:c3");
  key.FingerprintSHA256 = QStringLiteral("SHA256:Jx5m0c1vQ8rK2yVtW3bZ9aLhN4pE7sG6dU0fXiTqRkY");
  auto* hostKeyOpened = new bool(false);
  guitest::OnModal(
      [](QWidget* dialog) {
        Save(*dialog, QStringLiteral("host-key-prompt"));
        dialog->close();
      },
      30000, hostKeyOpened);
  AskHostKey(key, &form);
  if (!*hostKeyOpened) {
    std::fprintf(stderr, "gui-tour: the host-key prompt did not open\n");
    ++Failures;
  }
  delete hostKeyOpened;

  // The exception report, as an error of a window command opens it: the
  // main window in its screenshot, the debug log below.
  form.activateWindow();
  QTest::qWaitForWindowActive(&form);
  WhenModal(QStringLiteral("Error Message"), [](QWidget* dialog) {
    Save(*dialog, QStringLiteral("exception-report"));
    dialog->close();
  });
  ShowExceptionReport(QStringLiteral("Cannot open file \"/home/ann/Documents/scan-0042.pdf\". Permission denied."));

  logoff->trigger();
  Save(form, QStringLiteral("main-window-logged-off"));
  form.close();
}

// The scheduled-task windows over this account's real crontab, which is
// taken aside first and put back exactly when the tour leaves here.
void ScheduledTasks() {
  UserCronTab saved;
  saved.Save();
  UserCronTab::Install("# lines of the user's own stay as they are\nMAILTO=\"\"\n");
  TCronTab scheduler;  // state in the tour's own home
  scheduler.Load();
  const QString folder = QStringLiteral("/home/ann/Documents/Corvalen/");
  auto task = [&](const QString& name, const QString& script, TTriggerKind kind, QTime at, auto set) {
    TScheduledTask t;
    t.Name = name;
    t.Application = folder + script;
    t.Creator = QStringLiteral("ann");
    TTaskTrigger trigger;
    trigger.Kind = kind;
    trigger.BeginDate = QDate(2026, 12, 1);
    trigger.StartTime = at;
    set(trigger);
    t.Triggers = {trigger};
    return t;
  };
  scheduler.Put(task(QStringLiteral("Orders export"), QStringLiteral("orders.sh"), TTriggerKind::Weekly, QTime(23, 15),
                     [](TTaskTrigger& t) { t.Weekdays = 2 | 16; }));
  scheduler.Put(task(QStringLiteral("Scans import"), QStringLiteral("scans.sh"), TTriggerKind::Daily, QTime(7, 0),
                     [](TTaskTrigger& t) { t.RepeatMinutes = 15; }));
  TScheduledTask archive = task(QStringLiteral("Archive merge"), QStringLiteral("archive.sh"), TTriggerKind::MonthlyDOW,
                                QTime(2, 30), [](TTaskTrigger& t) {
                                  t.Week = 5;
                                  t.Weekdays = 64;
                                });
  archive.Disabled = true;
  scheduler.Put(archive);
  scheduler.Save();

  TTaskListForm list(scheduler, nullptr);
  Save(list, QStringLiteral("scheduled-tasks"));
  list.close();

  TNewTaskWizard wizard(scheduler, nullptr, folder + QStringLiteral("orders.sh"));
  wizard.btnNext->click();
  wizard.edtTaskName->setText(QStringLiteral("Orders export, month end"));
  wizard.lstKind->setCurrentRow(3);
  wizard.btnNext->click();
  wizard.pnlTrigger->rbMonthWeekday->setChecked(true);
  wizard.pnlTrigger->cbbWeek->setCurrentIndex(4);
  wizard.pnlTrigger->cbbWeekday->setCurrentIndex(5);
  wizard.pnlTrigger->edtStartTime->setTime(QTime(23, 30));
  Save(wizard, QStringLiteral("new-task-wizard-trigger"));
  wizard.btnNext->click();
  Save(wizard, QStringLiteral("new-task-wizard-account"));
  // The last page: the summary, and the notice when no cron daemon runs.
  wizard.btnNext->click();
  Save(wizard, QStringLiteral("new-task-wizard-finish"));
  wizard.close();

  if (const TScheduledTask* orders = scheduler.Find(QStringLiteral("Orders export"))) {
    TPropsDlg props(scheduler, *orders, nullptr);
    props.pgcProps->setCurrentIndex(1);
    Save(props, QStringLiteral("task-properties-schedule"));
    props.close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The tour logs on and saves that logon: it works in a home of its own so
  // the user's settings and logs stay as they are.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());

  QApplication app(argc, argv);
  SetTickCountSource([] { return Now; });
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui-tour OUTPUT_FOLDER\n");
    return 2;
  }
  Output = QDir(QString::fromLocal8Bit(argv[1]));
  if (!Output.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "gui-tour: cannot create %s\n", argv[1]);
    return 1;
  }
  ProgressStates();
  // The PDF tab's check program of this build: the tour is not beside it.
  if (const QString check = QStringLiteral(CORVALEN_BUILD_DIR "/corvalen-pdf-check"); QFileInfo(check).isExecutable())
    TPdfDBViewForm::SetCheckProgram(check);
  try {
    TdsTestServer::Options options;
    options.tlsCert = TestCertificates::Get().ServerCert();
    options.tlsKey = TestCertificates::Get().ServerKey();
    TdsTestServer server(options);
    CreateDemoDatabase(server);
    Workspace(server);
    ScheduledTasks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gui-tour: %s\n", e.what());
    ++Failures;
  }
  TApp::DestroyInstance();
  return Failures == 0 ? 0 : 1;
}
