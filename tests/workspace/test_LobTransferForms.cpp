// The export, import and merge dialogs, the batch script and the session
// saving, driven through their controls against the test server.
#include "../db/DbTestSupport.h"
#include "GuiTestSupport.h"
#include "ProcessState.h"
#include "base/UAppSettings.h"
#include "db/UDBObjectFactory.h"
#include "db/UMsSqlDBLogonOption.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "session/UTaskProblems.h"
#include "tasks/UBatchOptions.h"
#include "tasks/ULobExportSessionExecutor.h"
#include "tasks/USessionObjectFactory.h"
#include "transfer/UConvertOutputer.h"
#include "transfer/ULobExporter.h"
#include "transfer/ULobConverter.h"
#include "workspace/UBatchFileCreator.h"
#include "workspace/ULobExportForm.h"
#include "workspace/ULobImportForm.h"
#include "workspace/ULobMergeForm.h"
#include "workspace/UManifestVerifyDlg.h"
#include "workspace/USessionManager.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <future>
#include <map>

namespace {

// Every file under root, by relative path, with its bytes.
std::map<QString, QByteArray> Files(const QString& root) {
  // Keys are paths relative to root, such as "1-2/doc1.dat", so two folders holding the same files
  // with the same bytes give equal maps; std::map keeps the keys sorted, so the order of the walk
  // does not matter.
  std::map<QString, QByteArray> files;
  // QDir::Files leaves directories out, so an empty sub folder gets no entry; Subdirectories makes
  // the walk go down every level below root.
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    // A file that cannot be opened still gets an entry, holding the empty array that readAll gives
    // on a closed device.
    f.open(QIODevice::ReadOnly);
    files[QDir(root).relativeFilePath(path)] = f.readAll();
  }
  return files;
}

// Fixture for the dialog tests: tables made once for the whole suite, the factory's connection
// opened again for each test, and TearDown undoing what a test changed through State.
class LobDialogs : public LiveServerTest {
protected:
  // The tables are shared by every test of the suite, so a test that adds rows deletes them, and
  // the one that adds a table drops it, before it ends.
  static void SetUpTestSuite() {
    guitest::App();
    LiveServerTest::SetUpTestSuite();
    // Connect comes from the base class; the tables are made through this connection, not the
    // factory's, which SetUp opens for each test later.
    auto conn = Connect();
    // Docs gets five rows, id 1 to 5, name "docN", ext "txt" and the bytes "body N", which the
    // export tests read back from the files they write.
    conn->ExecSQL(
        QStringLiteral("CREATE TABLE dbo.Docs (id int, name nvarchar(100) NULL, ext nvarchar(10) NULL, "
                       "data varbinary(max) NULL)"));
    // Both columns of Blobs are LOB types, so it has no ordinary column to name files by.
    conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Blobs (body varbinary(max) NULL, note nvarchar(max) NULL)"));
    // Inbox starts empty; the import test fills it and deletes its rows again.
    conn->ExecSQL(
        QStringLiteral("CREATE TABLE dbo.Inbox (name nvarchar(200) NULL, folder nvarchar(400) NULL, "
                       "data varbinary(max) NULL)"));
    // Many holds 2000 small records, enough for a run to be stopped part way.
    conn->ExecSQL(QStringLiteral("CREATE TABLE dbo.Many (id int, data varbinary(max) NULL)"));
    for (int i = 1; i <= 5; ++i)
      conn->ExecSQL(
          QStringLiteral("INSERT INTO dbo.Docs VALUES (%1, N'doc%1', N'txt', CAST('body %1' AS varbinary(max)))")
              .arg(i));
    // One INSERT with 2000 value lists and a comma after each but the last: for i = 1999 the
    // suffix is ",", for i = 2000 it is empty, so the statement ends with "(2000, CAST('record
    // 2000' AS varbinary(max)))".
    QString many = QStringLiteral("INSERT INTO dbo.Many VALUES ");
    for (int i = 1; i <= 2000; ++i)
      many += QStringLiteral("(%1, CAST('record %1' AS varbinary(max)))%2").arg(i).arg(i < 2000 ? "," : "");
    conn->ExecSQL(many);
  }

  // Each test opens the factory's connection to the test server in master, where the suite's
  // tables were made; every dialog built with Factory works on this connection.
  void SetUp() override {
    TDAConnection* c = Factory.GetConnection();
    c->SetServer(QString::fromStdString(Server->host()));
    c->SetPort(Server->port());
    c->SetDatabase(QStringLiteral("master"));
    c->SetUsername(QString::fromStdString(Server->user()));
    c->SetPassword(QString::fromStdString(Server->password()));
    c->Open();
  }
  // ShowFileHook is static, and the batch script test sets it to a lambda that captures a local by
  // reference, so it is cleared here; Restore then gives back what State.Set changed, such as
  // UseLobValueAsName.
  void TearDown() override {
    TBatchFileCreateDlg::ShowFileHook = {};
    State.Restore();
  }

  // Clicks the button; the message box that follows is answered with OK.
  // Returns its text (empty when none came) and the focused control's name.
  std::pair<QString, QString> ClickExpectingMessage(QPushButton* button) {
    // The answer is armed before the click, since a modal box opened from the click's handler
    // would hold the click until it is closed.
    QString text;
    guitest::AnswerMessageBox(QMessageBox::Ok, &text, 3000);
    QTest::mouseClick(button, Qt::LeftButton);
    // Lets the focus change made by the failed check take effect before focusWidget is read.
    QCoreApplication::processEvents();
    // The control that has the focus in the dialog (an editor's inner
    // viewport counts as the editor).
    QWidget* focus = button->window()->focusWidget();
    // Unnamed widgets and Qt's own inner parts, whose names start with "qt_", are climbed past to
    // the nearest named parent, so a focus inside an editor reports the editor's name; an empty
    // name comes back when no parent has one.
    while (focus && (focus->objectName().isEmpty() || focus->objectName().startsWith(QStringLiteral("qt_"))))
      focus = focus->parentWidget();
    return {text, focus ? focus->objectName() : QString()};
  }

  // One "Sql Server" factory per test supplies the connection every dialog here is given; Dir is a
  // fresh folder per test for task files and exported files.
  TDBObjectFactory Factory{QStringLiteral("Sql Server")};
  ProcessState State;
  QTemporaryDir Dir;
};

// Clicks the dialog's start button and waits, as a user does, for the run on
// its worker to end.
void ClickAndWaitForTheRun(TLobTransferForm& dialog, QPushButton* start) {
  // The click starts the run on a worker and returns while it goes on; the wait polls IsRunning
  // for up to a minute, and the last processEvents delivers what the worker queued for the window,
  // such as the output text, before the caller checks it.
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(guitest::WaitFor([&] { return !dialog.IsRunning(); }, 60000));
  QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- validation

struct ValidationCase {
  // One row of the export checks: Name labels failures through SCOPED_TRACE, Arrange breaks a
  // single rule on a dialog that otherwise passes the earlier checks, and Message is the exact
  // text the message box must show.
  const char* Name;
  std::function<void(TLobExportForm&, const QString& folder)> Arrange;
  QString Message;
  QString Focus;  // empty: the focus is not asserted (the control has no focus rule)
};

// The cases follow the order in which the dialog checks its controls, and each starts from a fresh
// dialog on Docs, so each meets only the rule it breaks; "folder not chosen" arranges nothing,
// since a new dialog's folder is still its prompt.
TEST_F(LobDialogs, ExportValidationMessagesInOrderWithFocus) {
  const ValidationCase cases[] = {
      {"no table", [](TLobExportForm& d, const QString&) { d.cbTable->setCurrentIndex(-1); }, "select a table",
       "cbTable"},
      {"query mode, blank query",
       [](TLobExportForm& d, const QString&) {
         // A query of blanks, a ";" and a line break counts as no query.
         d.rbQuery->click();
         d.edtQuery->setText(QStringLiteral("  ;\n"));
       },
       "input a query", "edtQuery"},
      {"no lob field", [](TLobExportForm& d, const QString&) { d.cbLobField->clear(); }, "select a lob field", ""},
      {"names by field without a column",
       [](TLobExportForm& d, const QString&) {
         // Names by field, but with no column left to choose from.
         d.rbNameByField->click();
         d.cbNameField->clear();
       },
       "select a field as name", ""},
      {"extension by field without a column",
       [](TLobExportForm& d, const QString&) {
         // The same for extensions: the option is on and the column list is empty.
         d.rbExtByField->click();
         d.cbExtField->clear();
       },
       "select a field as file extension", ""},
      {"folder not chosen", [](TLobExportForm&, const QString&) {}, "select a directory", "deSaveTo"},
      {"folder empty", [](TLobExportForm& d, const QString&) { d.deSaveTo->clear(); }, "select a directory",
       "deSaveTo"},
      {"folder missing",
       [](TLobExportForm& d, const QString& f) { d.deSaveTo->setText(f + QStringLiteral("/missing")); },
       "The \"Save To\" folder is not exists.", "deSaveTo"},
      {"sub folder by field without a column",
       [](TLobExportForm& d, const QString& f) {
         // The folder is set to one that exists so the folder checks pass and the sub folder rule,
         // checked after them, is reached.
         d.deSaveTo->setText(f);
         d.rbSubByField->click();
         d.cbSubFolderField->clear();
       },
       "select a field as sub folder", ""},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLobExportForm dialog(Factory, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
    dialog.show();
    c.Arrange(dialog, Dir.path());
    const auto [text, focus] = ClickExpectingMessage(dialog.btnExport);
    EXPECT_EQ(text, c.Message);
    if (!c.Focus.isEmpty()) EXPECT_EQ(focus, c.Focus);
    // Serial names write "1.dat" first, as the problems test shows, so its absence means no export
    // ran; only the last case sets the folder to Dir itself.
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/1.dat"))) << "nothing runs after a failed check";
  }
}

// The import rows check the message only; the merge rows also check where the focus lands, and
// clear the merge form's combos through setEditText, so an empty edit text counts as no table or
// no LOB field.
TEST_F(LobDialogs, ImportAndMergeValidationMessages) {
  struct Case {
    const char* Name;
    std::function<void(TLobImportForm&)> Arrange;
    QString Message;
  };
  // The messages are compared exactly, including the space that ends "select a folder field ".
  const Case importCases[] = {
      {"no table", [](TLobImportForm& d) { d.cbTable->setCurrentIndex(-1); }, "select a table"},
      {"no lob field", [](TLobImportForm& d) { d.cbLobField->clear(); }, "select a lob field"},
      {"no name field", [](TLobImportForm& d) { d.cbNameField->clear(); }, "select a field as name"},
      {"folder field checked, none chosen",
       [](TLobImportForm& d) {
         // Checking the box asks for a folder column, and index -1 leaves none chosen.
         d.chkFolderField->click();
         d.cbbFolderField->setCurrentIndex(-1);
       },
       "select a folder field "},
      {"custom extension empty",
       [](TLobImportForm& d) {
         // A custom extension chosen but left empty.
         d.rbExtCustom->click();
         d.edtExt->clear();
       },
       "input file extension"},
      {"folder not chosen", [](TLobImportForm&) {}, "select a directory"},
  };
  for (const Case& c : importCases) {
    SCOPED_TRACE(c.Name);
    TLobImportForm dialog(Factory, nullptr, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Inbox"));
    dialog.show();
    c.Arrange(dialog);
    EXPECT_EQ(ClickExpectingMessage(dialog.btnImport).first, c.Message);
  }
  struct MergeCase {
    const char* Name;
    std::function<void(TLobMergeForm&)> Arrange;
    QString Message;
    QString Focus;
  };
  // "no file" changes nothing: a new merge form has no output file, and the focus goes to its
  // edit.
  const MergeCase mergeCases[] = {
      {"no table", [](TLobMergeForm& d) { d.cbTable->setEditText(QString()); }, "select a table", "cbTable"},
      {"no lob field", [](TLobMergeForm& d) { d.cbLobField->setEditText(QString()); }, "select a lob field",
       "cbLobField"},
      {"no file", [](TLobMergeForm&) {}, "select a file", "edtSaveFile"},
  };
  for (const MergeCase& c : mergeCases) {
    SCOPED_TRACE(c.Name);
    TLobMergeForm dialog(Factory, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
    dialog.show();
    c.Arrange(dialog);
    const auto [text, focus] = ClickExpectingMessage(dialog.btnSave);
    EXPECT_EQ(text, c.Message);
    EXPECT_EQ(focus, c.Focus);
  }
}

// The task's problems beside their controls, in the words the headless run
// logs: the first shown with the focus on its control, the others marked
// too; the marks go once the task can run, and a control's own tooltip comes
// back.
TEST_F(LobDialogs, ProblemsAreMarkedBesideTheirControlsInTheTasksWords) {
  {
    // Two problems at once, a name column missing and a folder that does not exist; NameField
    // comes first in the list, so its text is the message and its combo gets the focus.
    TLobExportForm dialog(Factory, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
    dialog.show();
    dialog.rbNameByField->click();
    dialog.cbNameField->clear();
    dialog.deSaveTo->setText(Dir.filePath(QStringLiteral("missing")));
    const auto [text, focus] = ClickExpectingMessage(dialog.btnExport);
    // FolderMustExist asks TTaskProblems for the same folder existence check the dialog made, so
    // the list holds both problems the dialog marked.
    TTaskCheck check;
    check.FolderMustExist = true;
    const QList<TTaskProblem> problems = TTaskProblems::Of(*dialog.Session(), check);
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0].Line(), QStringLiteral("NameField: select a field as name"));
    EXPECT_EQ(problems[1].Line(), QStringLiteral("UnloadFolder: The \"Save To\" folder is not exists."));
    EXPECT_EQ(text, problems[0].Text);
    EXPECT_EQ(focus, QStringLiteral("cbNameField"));
    // Each marked control shows its problem as tooltip and gets a style sheet; cbLobField, which
    // has no problem, keeps none.
    EXPECT_EQ(dialog.cbNameField->toolTip(), problems[0].Text);
    EXPECT_EQ(dialog.deSaveTo->toolTip(), problems[1].Text);
    EXPECT_FALSE(dialog.cbNameField->styleSheet().isEmpty());
    EXPECT_FALSE(dialog.deSaveTo->styleSheet().isEmpty());
    EXPECT_TRUE(dialog.cbLobField->styleSheet().isEmpty());

    // With serial names and an existing folder the task can run; "1.dat" in the folder shows the
    // checks passed, and the marks are gone afterwards.
    dialog.rbNameBySerial->click();
    dialog.deSaveTo->setText(Dir.path());
    ClickAndWaitForTheRun(dialog, dialog.btnExport);
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("1.dat"))));
    EXPECT_TRUE(dialog.cbNameField->styleSheet().isEmpty());
    EXPECT_TRUE(dialog.cbNameField->toolTip().isEmpty());
    EXPECT_TRUE(dialog.deSaveTo->toolTip().isEmpty());
  }
  // The import dialog's folder combo has a tooltip of its own, kept here to see how a problem mark
  // joins it and goes again.
  TLobImportForm dialog(Factory, nullptr, nullptr, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Inbox"));
  dialog.show();
  const QString ownTip = dialog.cbbFolderField->toolTip();
  ASSERT_FALSE(ownTip.isEmpty());
  dialog.cbNameField->clear();
  dialog.chkFolderField->click();
  dialog.cbbFolderField->setCurrentIndex(-1);
  EXPECT_EQ(ClickExpectingMessage(dialog.btnImport).first, QStringLiteral("select a field as name"));
  // Three problems, in the order name column, folder column, folder; Text joins their "Field:
  // text" lines with CR LF and adds none after the last.
  const QList<TTaskProblem> problems = TTaskProblems::Of(*dialog.Session());
  ASSERT_EQ(problems.size(), 3);
  EXPECT_EQ(TTaskProblems::Text(problems), QStringLiteral("NameField: select a field as name\r\n"
                                                          "FolderField: select a folder field \r\n"
                                                          "LoadFolder: select a directory"));
  EXPECT_EQ(dialog.cbNameField->toolTip(), problems[0].Text);
  // On a control with its own tooltip, the problem comes first, then a blank line, then the
  // control's own text.
  EXPECT_EQ(dialog.cbbFolderField->toolTip(), problems[1].Text + QStringLiteral("\n\n") + ownTip);
  EXPECT_EQ(dialog.edtLoadFolder->toolTip(), problems[2].Text);
  // The folder column given up: its mark goes at the next check, its own
  // tooltip comes back.
  dialog.chkFolderField->click();
  // This check's message box is answered and ignored; what counts is that the folder combo is
  // unmarked with its own tooltip back alone, while the folder edit stays marked because no folder
  // is set yet.
  ClickExpectingMessage(dialog.btnImport);
  EXPECT_EQ(dialog.cbbFolderField->toolTip(), ownTip);
  EXPECT_TRUE(dialog.cbbFolderField->styleSheet().isEmpty());
  EXPECT_FALSE(dialog.edtLoadFolder->styleSheet().isEmpty());
}

// ----------------------------------------------------------------- round trip

TEST_F(LobDialogs, ExportControlsSurviveTheTaskFileForTableAndQueryTasks) {
  // FillSession copies the controls into the session; the two lines of the where text come out
  // joined by a space, "where id > 1 and id < 5".
  const QString file = Dir.filePath(QStringLiteral("t.elt"));
  {
    TLobExportForm dialog(Factory, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
    dialog.memWhere->setPlainText(QStringLiteral("where id > 1\nand id < 5"));
    dialog.rbNameByField->click();
    TLobTransferForm::SelectText(dialog.cbNameField, QStringLiteral("name"));
    dialog.rbExtByField->click();
    TLobTransferForm::SelectText(dialog.cbExtField, QStringLiteral("ext"));
    dialog.deSaveTo->setText(Dir.path());
    dialog.rbSubPer->click();
    dialog.seSubCount->setValue(7);
    dialog.FillSession();
    EXPECT_EQ(dialog.Session()->Where, QStringLiteral("where id > 1 and id < 5"));
    dialog.Session()->SaveToFile(file);
  }
  // LoadTask puts the saved task back into a new dialog; with the extension taken from a field,
  // the fixed extension edit is disabled.
  TLobExportForm loaded(Factory, nullptr, nullptr);
  loaded.InitLists();
  loaded.LoadTask(file);
  EXPECT_TRUE(loaded.rbTable->isChecked());
  EXPECT_EQ(loaded.cbTable->currentText(), QStringLiteral("Docs"));
  EXPECT_EQ(loaded.cbLobField->currentText(), QStringLiteral("data"));
  EXPECT_TRUE(loaded.rbNameByField->isChecked());
  EXPECT_EQ(loaded.cbNameField->currentText(), QStringLiteral("name"));
  EXPECT_EQ(loaded.cbExtField->currentText(), QStringLiteral("ext"));
  EXPECT_FALSE(loaded.edtExt->isEnabled());
  EXPECT_EQ(loaded.deSaveTo->text(), Dir.path());
  EXPECT_TRUE(loaded.rbSubPer->isChecked());
  EXPECT_EQ(loaded.seSubCount->value(), 7);
  EXPECT_EQ(loaded.memWhere->toPlainText(), QStringLiteral("where id > 1 and id < 5"));

  // Query mode: the ";" goes, the lines join, and loading shows the query's columns.
  loaded.rbQuery->click();
  EXPECT_FALSE(loaded.cbTable->isVisible() && loaded.edtQuery->isHidden());
  EXPECT_EQ(loaded.cbLobField->count(), 0) << "query mode starts without columns";
  loaded.edtQuery->setText(QStringLiteral("select id, data\nfrom dbo.Docs;"));
  loaded.btnShowLob->click();
  EXPECT_EQ(loaded.cbLobField->currentText(), QStringLiteral("data"));
  loaded.FillSession();
  // The trailing ";" is dropped and the line break becomes a space: "select id, data\nfrom
  // dbo.Docs;" is saved as "select id, data from dbo.Docs".
  EXPECT_EQ(loaded.Session()->Query, QStringLiteral("select id, data from dbo.Docs"));
  loaded.Session()->SaveToFile(file);
  // This dialog is never shown, so isVisibleTo tells which of the query edit and the table combo
  // would be visible; the name list is filled from the loaded query, whose first column is id.
  TLobExportForm again(Factory, nullptr, nullptr);
  again.InitLists();
  again.LoadTask(file);
  EXPECT_TRUE(again.rbQuery->isChecked());
  EXPECT_TRUE(again.edtQuery->isVisibleTo(&again));
  EXPECT_FALSE(again.cbTable->isVisibleTo(&again));
  EXPECT_EQ(again.edtQuery->text(), QStringLiteral("select id, data from dbo.Docs"));
  EXPECT_EQ(again.cbLobField->currentText(), QStringLiteral("data"));
  EXPECT_EQ(again.cbNameField->currentText(), QStringLiteral("id")) << "names come from the loaded query";
}

// Import round trip: a folder, sub folders, a folder column and update mode go through the task
// file.
TEST_F(LobDialogs, ImportControlsSurviveTheTaskFileAndAllClearsTheExtension) {
  const QString file = Dir.filePath(QStringLiteral("t.ilt"));
  {
    TLobImportForm dialog(Factory, nullptr, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Inbox"));
    dialog.edtLoadFolder->setText(Dir.path());
    dialog.chkIncludeSubFolder->click();
    dialog.chkFolderField->click();
    EXPECT_TRUE(dialog.cbbFolderField->isEnabled());
    TLobTransferForm::SelectText(dialog.cbbFolderField, QStringLiteral("folder"));
    dialog.rbUpdate->click();
    // The extension typed while "All" stays selected is not kept: the session's Ext is empty, and
    // the loaded dialog shows an empty, disabled edit.
    dialog.edtExt->setText(QStringLiteral("pdf"));  // "All" stays selected
    dialog.FillSession();
    EXPECT_EQ(dialog.Session()->Ext, QString());
    EXPECT_EQ(dialog.Session()->FolderField, QStringLiteral("folder"));
    dialog.Session()->SaveToFile(file);
  }
  TLobImportForm loaded(Factory, nullptr, nullptr, nullptr);
  loaded.InitLists();
  loaded.LoadTask(file);
  EXPECT_EQ(loaded.cbTable->currentText(), QStringLiteral("Inbox"));
  EXPECT_EQ(loaded.cbLobField->currentText(), QStringLiteral("data"));
  EXPECT_EQ(loaded.cbbFolderField->currentText(), QStringLiteral("folder"));
  EXPECT_TRUE(loaded.cbbFolderField->isEnabled());
  EXPECT_TRUE(loaded.chkIncludeSubFolder->isChecked());
  EXPECT_TRUE(loaded.rbUpdate->isChecked());
  EXPECT_TRUE(loaded.edtExt->text().isEmpty());
  EXPECT_FALSE(loaded.edtExt->isEnabled());
  // The folder check box off: no folder column in the task.
  loaded.chkFolderField->click();
  loaded.FillSession();
  EXPECT_EQ(loaded.Session()->FolderField, QString());
}

TEST_F(LobDialogs, NameColumnsFollowTheOptionAndFallBackToTheSelectAllQuery) {
  // State.Set records the option's value, so the later plain assignments to it are also undone in
  // TearDown.
  State.Set(TMirelleSettings::UseLobValueAsName, false);
  TLobExportForm dialog(Factory, nullptr, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
  QStringList offered;
  for (int i = 0; i < dialog.cbNameField->count(); ++i) offered << dialog.cbNameField->itemText(i);
  // With the option off the name list holds only Docs' non-LOB columns, in table order; with it
  // on, four columns are offered.
  EXPECT_EQ(offered, QStringList({"id", "name", "ext"}));
  TMirelleSettings::UseLobValueAsName = true;
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
  EXPECT_EQ(dialog.cbNameField->count(), 4);
  // All columns LOBs: the select-all query gives the same lists.
  TMirelleSettings::UseLobValueAsName = false;
  // In Blobs every column is a LOB, so body, the first, becomes the LOB field and, with the option
  // off, no column is left to name files by.
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Blobs"));
  EXPECT_EQ(dialog.cbLobField->currentText(), QStringLiteral("body"));
  EXPECT_EQ(dialog.cbNameField->count(), 0);
}

// ------------------------------------------------------------------------ runs

TEST_F(LobDialogs, ExportFromTheDialogGivesTheFilesOfTheHeadlessRun) {
  // The dialog's run writes into "gui" and a headless run of the same task into "cli", so the two
  // trees can be compared file by file.
  QDir(Dir.path()).mkpath(QStringLiteral("gui"));
  QDir(Dir.path()).mkpath(QStringLiteral("cli"));
  const QString file = Dir.filePath(QStringLiteral("docs.elt"));
  TLobExportForm dialog(Factory, nullptr, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
  dialog.rbNameByField->click();
  TLobTransferForm::SelectText(dialog.cbNameField, QStringLiteral("name"));
  dialog.deSaveTo->setText(Dir.filePath(QStringLiteral("gui")));
  // One sub folder per two records: the first holds records 1 and 2 and is named "1-2", so doc1
  // lands at "1-2/doc1.dat".
  dialog.rbSubPer->click();
  dialog.seSubCount->setValue(2);
  dialog.show();
  QTest::mouseClick(dialog.btnExport, Qt::LeftButton);
  // Checked right after the click, before the run ends: while it runs only Stop is enabled, and
  // after it the two swap back.
  EXPECT_TRUE(dialog.IsRunning());
  EXPECT_TRUE(dialog.btnStop->isEnabled());
  EXPECT_FALSE(dialog.btnExport->isEnabled());
  ASSERT_TRUE(guitest::WaitFor([&] { return !dialog.IsRunning(); }, 60000));
  EXPECT_FALSE(dialog.btnStop->isEnabled());
  EXPECT_TRUE(dialog.btnExport->isEnabled());
  EXPECT_EQ(dialog.lblPercent->text(), QStringLiteral("100 %"));
  EXPECT_TRUE(dialog.memOutput->toPlainText().startsWith(QStringLiteral("5 records,    Elapsed: ")));

  // The same task, saved and run headless into the other folder.
  dialog.Session()->UnloadFolder = Dir.filePath(QStringLiteral("cli"));
  dialog.Session()->SaveToFile(file);
  TMirelleSessionObjectFactory sessions(&Factory);
  auto task = sessions.CreateSession(file);
  auto executor = sessions.CreateExecutor(file);
  const QString log = Dir.filePath(QStringLiteral("run.log"));
  auto output = sessions.CreateOutputer(file, log);
  executor->SetSession(task.get());
  executor->SetOutputer(output.get());
  ASSERT_TRUE(executor->Execute());

  const auto gui = Files(Dir.filePath(QStringLiteral("gui")));
  EXPECT_EQ(gui, Files(Dir.filePath(QStringLiteral("cli"))));
  EXPECT_EQ(gui.size(), 5u);
  EXPECT_EQ(gui.at(QStringLiteral("1-2/doc1.dat")), QByteArray("body 1"));
  QFile logFile(log);
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
  // The log's summary differs from the dialog's: "] " stands before the count and no comma follows
  // "records".
  EXPECT_TRUE(QString::fromUtf8(logFile.readAll()).contains(QStringLiteral("] 5 records    Elapsed: ")));
  // A run from the dialog leaves the recent task; the headless one does not change it.
  TLobExportSession recent;
  recent.LoadFromFile(TLobConverter::RecentSessionFileName(QStringLiteral("elt")));
  EXPECT_EQ(recent.UnloadFolder, Dir.filePath(QStringLiteral("gui")));
}

// The manifest box and the resume list go into the task file and back; a
// run with the box checked writes the manifest, which Tools > Verify
// Manifest then checks against the files and the rows.
TEST_F(LobDialogs, ManifestBoxAndVerifyDialog) {
  const QString out = Dir.filePath(QStringLiteral("man"));
  QDir().mkpath(out);
  const QString file = Dir.filePath(QStringLiteral("man.elt"));
  {
    TLobExportForm dialog(Factory, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
    dialog.rbNameByField->click();
    TLobTransferForm::SelectText(dialog.cbNameField, QStringLiteral("name"));
    dialog.deSaveTo->setText(out);
    EXPECT_FALSE(dialog.cbManifest->isChecked()) << "off by default";
    dialog.show();
    QTest::mouseClick(dialog.cbManifest, Qt::LeftButton);
    // Index 2 of the resume list is saved as TExportResume::Thorough, and loading sets index 2
    // again.
    dialog.cbResume->setCurrentIndex(2);
    ClickAndWaitForTheRun(dialog, dialog.btnExport);
    EXPECT_TRUE(dialog.memOutput->toPlainText().startsWith(QStringLiteral("5 records,    Elapsed: ")));
    dialog.Session()->SaveToFile(file);
  }
  TLobExportSession saved;
  saved.LoadFromFile(file);
  EXPECT_TRUE(saved.Manifest);
  EXPECT_EQ(saved.Resume, TExportResume::Thorough);
  TLobExportForm loaded(Factory, nullptr, nullptr);
  loaded.InitLists();
  loaded.LoadTask(file);
  EXPECT_TRUE(loaded.cbManifest->isChecked());
  EXPECT_EQ(loaded.cbResume->currentIndex(), 2);

  // The export writes the manifest into its own folder under a fixed name.
  const QString manifest = out + QStringLiteral("/corvalen-manifest.csv");
  ASSERT_TRUE(QFile::exists(manifest));
  TManifestVerifyDlg verify(Factory.GetConnection(), nullptr);
  EXPECT_TRUE(verify.cbRows->isChecked());
  verify.show();
  // Each verify run is clicked, waited for to its end, and its output read once pending events are
  // handled.
  auto run = [&] {
    QTest::mouseClick(verify.btnVerify, Qt::LeftButton);
    verify.WaitForEnd();
    QCoreApplication::processEvents();
    return verify.memOutput->toPlainText();
  };
  // The first run has no manifest chosen and asks for one.
  EXPECT_TRUE(run().startsWith(QStringLiteral("Choose the manifest")));
  QTest::keyClicks(verify.edtManifest, manifest);
  EXPECT_TRUE(run().startsWith(QStringLiteral("All 5 rows match    Elapsed: ")));
  // Row 4 is set to one byte and put back at once, before any assertion, so a failed check cannot
  // leave Docs changed for later tests; "body 4" is 6 bytes, hence "has 1 bytes, the manifest says
  // 6".
  Factory.GetConnection()->ExecSQL(QStringLiteral("UPDATE dbo.Docs SET data = 0x00 WHERE id = 4"));
  const QString changed = run();
  Factory.GetConnection()->ExecSQL(
      QStringLiteral("UPDATE dbo.Docs SET data = CAST('body 4' AS varbinary(max)) WHERE id = 4"));
  EXPECT_TRUE(changed.startsWith(
      QStringLiteral("Serial: 4, name = doc4\nThe row's value has 1 bytes, the manifest says 6\n1 of 5 rows differs    "
                     "Elapsed: ")))
      << changed.toStdString();
  // Space toggles the focused check box off; without the row check only the files are compared.
  verify.cbRows->setFocus();
  QTest::keyClick(verify.cbRows, Qt::Key_Space);
  EXPECT_FALSE(verify.cbRows->isChecked());
  const QString filesOnly = run();
  EXPECT_TRUE(
      filesOnly.startsWith(QStringLiteral("No logon: only the files are checked\nAll 5 files match    Elapsed: ")))
      << filesOnly.toStdString();
}

TEST_F(LobDialogs, StopEndsA2000RecordExportWithWholeFilesAndRefusesSecondStartAndClose) {
  TLobExportForm dialog(Factory, nullptr, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Many"));
  dialog.deSaveTo->setText(Dir.path());
  dialog.show();
  // The writer holds file 300 until the window has answered: a second start,
  // Escape and the close button while the run goes on, then Stop. One file
  // in flight at a time, so the reader is at most a record or two ahead.
  TLobExporter* exporter = dialog.Executor()->GetConverter();
  // A write queue of one byte is the least it can hold, which is what bounds the number of
  // converted files checked below.
  exporter->WriteQueueBytes = 1;
  bool stillOpen = false, exportEnabled = true, running = false;
  // The hook runs on the worker with the serial of the file about to be written; every serial but
  // 300 passes straight through.
  exporter->BeforeQueuedWrite = [&](std::int32_t serial) {
    if (serial != 300) return;
    std::promise<void> answered;
    // The lambda is queued to the dialog's thread and the worker blocks on the promise until it
    // has run; this relies on the wait in ClickAndWaitForTheRun handling events, without which the
    // queued call would never run.
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
          // Recorded on the GUI thread while the worker is held, and checked only after the run.
          running = dialog.IsRunning();
          exportEnabled = dialog.btnExport->isEnabled();
          dialog.btnExportClick();  // a second start, as a queued click would make it
          QTest::keyClick(&dialog, Qt::Key_Escape);
          // A close while the run goes on is refused: the dialog stays visible.
          dialog.close();
          stillOpen = dialog.isVisible();
          QTest::mouseClick(dialog.btnStop, Qt::LeftButton);
          answered.set_value();
        },
        Qt::QueuedConnection);
    answered.get_future().wait();
  };
  ClickAndWaitForTheRun(dialog, dialog.btnExport);
  EXPECT_TRUE(running);
  EXPECT_FALSE(exportEnabled);
  EXPECT_TRUE(stillOpen);
  // At least 300 files are done before Stop takes effect, and the upper bound of 303 allows for
  // the records already read ahead; the folder must hold exactly that many files.
  const int converted = dialog.Executor()->GetStatus()->Converted;
  EXPECT_GE(converted, 300);
  EXPECT_LE(converted, 303);
  const auto files = Files(Dir.path());
  EXPECT_EQ(files.size(), std::size_t(converted));
  // Serial names make the base name the record's id, so "300.dat" must hold exactly "record 300";
  // a file cut short by the stop would differ.
  for (const auto& [name, bytes] : files)
    EXPECT_EQ(bytes, QStringLiteral("record %1").arg(QFileInfo(name).baseName()).toUtf8()) << name.toStdString();
  // A single summary line, starting with the count, shows the second start did not begin another
  // run.
  EXPECT_EQ(dialog.memOutput->toPlainText().count(QStringLiteral(" records,    Elapsed: ")), 1) << "one run only";
  EXPECT_TRUE(dialog.memOutput->toPlainText().startsWith(QString::number(converted) + QStringLiteral(" records,")));
  EXPECT_TRUE(dialog.btnExport->isEnabled());
  EXPECT_FALSE(dialog.btnStop->isEnabled());
  // Once the run is over, close is accepted.
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(LobDialogs, ImportFromTheDialogInsertsOneRowPerFile) {
  const QString folder = Dir.filePath(QStringLiteral("in"));
  QDir().mkpath(folder);
  // Three files, two ending in .dat and one in .txt.
  for (const char* name : {"a.dat", "b.dat", "c.txt"}) {
    QFile f(folder + QLatin1Char('/') + QString::fromLatin1(name));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("content of ") + name);
  }
  TLobImportForm dialog(Factory, nullptr, nullptr, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Inbox"));
  TLobTransferForm::SelectText(dialog.cbNameField, QStringLiteral("name"));
  dialog.edtLoadFolder->setText(folder);
  dialog.rbExtCustom->click();
  dialog.show();
  ClickAndWaitForTheRun(dialog, dialog.btnImport);
  auto conn = Connect();
  // Only two rows arrive, so the custom extension the dialog starts with takes a.dat and b.dat and
  // leaves c.txt; names are stored without their extension, "b" for b.dat.
  EXPECT_EQ(Scalar(*conn, QStringLiteral("SELECT COUNT(*) FROM dbo.Inbox")), QStringLiteral("2"));
  EXPECT_EQ(Scalar(*conn, QStringLiteral("SELECT CAST(data AS varchar(100)) FROM dbo.Inbox WHERE name = N'b'")),
            QStringLiteral("content of b.dat"));
  EXPECT_TRUE(dialog.memOutput->toPlainText().startsWith(QStringLiteral("2 records,")));
  // The rows are deleted so Inbox is empty again for the other tests.
  conn->ExecSQL(QStringLiteral("DELETE FROM dbo.Inbox"));
}

// "Import by Manifest": the folder's controls give way to the manifest and
// key map, which are checked before a run; the files of an export go into
// the rows their keys name, under a mapped key column; the choice survives
// the task file.
TEST_F(LobDialogs, ImportByManifestPlacesEachFileInItsKeyedRow) {
  const QString out = Dir.filePath(QStringLiteral("bymanifest"));
  QDir().mkpath(out);
  {
    // The files and manifest come from an exporter run directly on a hand-made task, not from the
    // dialog.
    TLobExportSession task;
    task.Schema = QStringLiteral("dbo");
    task.Table = QStringLiteral("Docs");  // no primary key: the name column is the key
    task.LobField = QStringLiteral("data");
    task.NameType = TExportFileName::FromField;
    task.NameField = QStringLiteral("name");
    task.ExtType = TExportFileExt::Fixed;
    task.Ext = QStringLiteral("dat");
    task.UnloadFolder = out;
    task.Manifest = true;
    TLobExporter exporter(Factory.GetConnection());
    exporter.ExportSession = &task;
    ASSERT_TRUE(exporter.Convert());
  }
  // Arrived's key is its title column, which the key map fills from the manifest's name column.
  Factory.GetConnection()->ExecSQL(
      QStringLiteral("CREATE TABLE dbo.Arrived (title nvarchar(100) NOT NULL PRIMARY KEY, body varbinary(max) NULL)"));
  const QString manifest = out + QStringLiteral("/corvalen-manifest.csv");
  const QString file = Dir.filePath(QStringLiteral("bymanifest.ilt"));
  {
    TLobImportForm dialog(Factory, nullptr, nullptr, nullptr);
    dialog.InitLists();
    dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Arrived"));
    dialog.show();
    // Checking the manifest box enables the manifest and key map edits and disables the folder and
    // name controls.
    EXPECT_FALSE(dialog.edtManifest->isEnabled());
    QTest::mouseClick(dialog.chkManifest, Qt::LeftButton);
    ASSERT_TRUE(dialog.chkManifest->isChecked());
    EXPECT_TRUE(dialog.edtManifest->isEnabled());
    EXPECT_TRUE(dialog.edtKeyMap->isEnabled());
    EXPECT_FALSE(dialog.edtLoadFolder->isEnabled());
    EXPECT_FALSE(dialog.cbNameField->isEnabled());

    // No folder is needed, but a manifest and a well-formed key map are.
    auto [text, focus] = ClickExpectingMessage(dialog.btnImport);
    EXPECT_EQ(text, QStringLiteral("select the manifest (corvalen-manifest.csv) of an export"));
    EXPECT_EQ(focus, QStringLiteral("edtManifest"));
    QTest::keyClicks(dialog.edtManifest, manifest);
    // A key map without a colon is refused, and the focus goes to its edit.
    QTest::keyClicks(dialog.edtKeyMap, QStringLiteral("name"));
    std::tie(text, focus) = ClickExpectingMessage(dialog.btnImport);
    EXPECT_TRUE(text.startsWith(QStringLiteral("The key map part \"name\" is not source:target")))
        << text.toStdString();
    EXPECT_EQ(focus, QStringLiteral("edtKeyMap"));
    // keyClicks appends to the text already there, so the refused "name" becomes "name:title", the
    // source:target form.
    QTest::keyClicks(dialog.edtKeyMap, QStringLiteral(":title"));

    ClickAndWaitForTheRun(dialog, dialog.btnImport);
    EXPECT_TRUE(dialog.memOutput->toPlainText().startsWith(QStringLiteral("5 records,")))
        << dialog.memOutput->toPlainText().toStdString();
    // The folder's browse button stays disabled even after a run by manifest.
    EXPECT_FALSE(dialog.edtLoadFolderBrowse->isEnabled()) << "the folder stays out of a run by manifest";
    dialog.Session()->SaveToFile(file);
  }
  auto conn = Connect();
  EXPECT_EQ(Scalar(*conn, QStringLiteral("SELECT COUNT(*) FROM dbo.Arrived")), QStringLiteral("5"));
  EXPECT_EQ(Scalar(*conn, QStringLiteral("SELECT CAST(body AS varchar(100)) FROM dbo.Arrived WHERE title = N'doc3'")),
            QStringLiteral("body 3"));
  // The import leaves corvalen-import.csv beside the manifest.
  EXPECT_TRUE(QFile::exists(out + QStringLiteral("/corvalen-import.csv")));

  TLobImportForm loaded(Factory, nullptr, nullptr, nullptr);
  loaded.InitLists();
  loaded.LoadTask(file);
  EXPECT_TRUE(loaded.chkManifest->isChecked());
  EXPECT_EQ(loaded.edtManifest->text(), manifest);
  EXPECT_EQ(loaded.edtKeyMap->text(), QStringLiteral("name:title"));
  EXPECT_FALSE(loaded.edtLoadFolder->isEnabled());

  // Tools > Verify Manifest checks the target table by the mapped names.
  TManifestVerifyDlg verify(Factory.GetConnection(), nullptr);
  verify.show();
  QTest::keyClicks(verify.edtManifest, manifest);
  QTest::keyClicks(verify.edtTable, QStringLiteral("dbo.Arrived"));
  // The key map pairs are separated by commas: name:title for the key and data:body for the LOB
  // column, each giving the manifest's column, then Arrived's.
  QTest::keyClicks(verify.edtKeyMap, QStringLiteral("name:title,data:body"));
  auto check = [&] {
    QTest::mouseClick(verify.btnVerify, Qt::LeftButton);
    verify.WaitForEnd();
    QCoreApplication::processEvents();
    return verify.memOutput->toPlainText();
  };
  const QString same = check();
  EXPECT_FALSE(same.contains(QStringLiteral("Serial:"))) << same.toStdString();
  EXPECT_FALSE(same.contains(QStringLiteral("only the files"))) << same.toStdString();
  // doc2's body is set to one byte; the difference is reported under the mapped key, title, not
  // under name.
  conn->ExecSQL(QStringLiteral("UPDATE dbo.Arrived SET body = 0x00 WHERE title = N'doc2'"));
  const QString changed = check();
  EXPECT_TRUE(changed.contains(QStringLiteral("title = doc2\nThe row's value has 1 bytes, the manifest says 6")))
      << changed.toStdString();
  // Arrived is dropped, or its CREATE would fail the next time the suite runs against the same
  // server.
  conn->ExecSQL(QStringLiteral("DROP TABLE dbo.Arrived"));
}

// Two runs into the same file: it ends with one run's bodies, "body 1\r\nbody 2\r\n", each
// followed by CR LF, while the output pane keeps the summaries of both runs.
TEST_F(LobDialogs, MergeKeepsTheOutputOfEarlierRuns) {
  TLobMergeForm dialog(Factory, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
  dialog.memWhere->setPlainText(QStringLiteral("where id <= 2"));
  const QString file = Dir.filePath(QStringLiteral("all.bin"));
  dialog.edtSaveFile->setText(file);
  dialog.show();
  ClickAndWaitForTheRun(dialog, dialog.btnSave);
  ClickAndWaitForTheRun(dialog, dialog.btnSave);
  // No merger is left once the runs are over.
  EXPECT_EQ(dialog.Merger(), nullptr);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("body 1\r\nbody 2\r\n"));
  EXPECT_EQ(dialog.memOutput->toPlainText().count(QStringLiteral("2 records,")), 2);
}

// ------------------------------------------------------------------ batch files

TEST(BatchScript, ShellQuotingCarriesEveryCharacter) {
  // Each path is quoted for sh and printed back by printf %s, which writes its argument as is with
  // no newline, so the output must equal the path exactly, blanks, quotes, $, backticks, a line
  // break, a backslash and non-ASCII letters included.
  const QString awkward[] = {QStringLiteral("/plain/a.elt"),          QStringLiteral("/with blank/a b.elt"),
                             QStringLiteral("/it's/\"q\".elt"),       QStringLiteral("/$HOME/`id`/$(id).elt"),
                             QStringLiteral("/new\nline/\\back.elt"), QStringLiteral("/ü/ä.elt")};
  for (const QString& path : awkward) {
    QProcess sh;
    sh.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("printf %s ") + TBatchOptions::ShellQuote(path)});
    ASSERT_TRUE(sh.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), path);
  }
}

// Validate reports the first empty field in the order session, log, batch; only a full set passes,
// with an empty message, and the messages are compared verbatim.
TEST(BatchScript, ValidationNamesTheFirstMissingFile) {
  struct Case {
    QString Session, Log, Batch, Message;
  };
  const Case cases[] = {{"", "l", "b", "Please enter sessoin file name."},
                        {"s", "", "b", "Please enter log file name."},
                        {"s", "l", "", "Please enter batch file name."},
                        {"s", "l", "b", ""}};
  for (const Case& c : cases) {
    TBatchOptions options;
    options.SessionFile = c.Session;
    options.LogFile = c.Log;
    options.BatchFile = c.Batch;
    EXPECT_EQ(options.Validate(), c.Message.isEmpty());
    EXPECT_EQ(options.ErrorMessage, c.Message);
  }
}

TEST_F(LobDialogs, BatchScriptWithAwkwardPathsRunsTheTaskAndKeepsThePasswordSecret) {
  // The folder name holds a quote, $, backticks, blanks and a line break, and the task file name
  // adds double quotes.
  const QString folder = Dir.filePath(QStringLiteral("it's a $dir `x`\nline"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // A task file keeps its values on one line each: the awkward path is the
  // script's (task and log file), the export goes to a plain folder.
  const QString out = Dir.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  TLobExportSession task;
  task.Schema = QStringLiteral("dbo");
  task.Table = QStringLiteral("Docs");
  task.LobField = QStringLiteral("data");
  task.NameType = TExportFileName::Serial;
  task.ExtType = TExportFileExt::Fixed;
  task.Ext = QStringLiteral("bin");
  task.UnloadFolder = out;
  const QString taskFile = folder + QStringLiteral("/my \"task\".elt");
  task.SaveToFile(taskFile);

  // One logon serves as both source and target; its password is kept to check that it shows up
  // nowhere.
  TMsSqlDBLogonOption logon;
  logon.Server = QString::fromStdString(Server->host());
  logon.Port = QString::number(Server->port());
  logon.Database = QStringLiteral("master");
  logon.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
  logon.Username = QString::fromStdString(Server->user());
  logon.Password = QString::fromStdString(Server->password());
  TLogonBatchFileCreator creator;
  creator.SourceLogonOption = &logon;
  creator.TargetLogonOption = &logon;
  QUrl shown;
  // The hook stands in for opening the written script and records the address it was given.
  TBatchFileCreateDlg::ShowFileHook = [&](const QUrl& url) {
    shown = url;
    return true;
  };
  QString sourceType, sourceText;
  // The batch dialog is modal, so it is handled from this callback: its labels are read, the log
  // file name is the task's with ".log", and the message box after OK is armed before the click.
  guitest::OnModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TLogonBatchFileCreateDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    sourceType = dialog->lblSourceDBType->text();
    sourceText = dialog->lblSourceDBOptionString->text();
    EXPECT_TRUE(dialog->btnScheduleTask->isVisible());
    EXPECT_EQ(dialog->edtLogFile->text(), folder + QStringLiteral("/my \"task\".log"));
    guitest::AnswerMessageBox(QMessageBox::Ok);
    dialog->btnOK->click();
  });
  ASSERT_TRUE(creator.ShowDialogFor(taskFile, nullptr));
  EXPECT_EQ(sourceType, logon.GetTypeName() + QStringLiteral(" (Source DB)"));
  EXPECT_FALSE(sourceText.contains(logon.Password));
  const QString script = folder + QStringLiteral("/my \"task\".sh");
  EXPECT_EQ(shown, QUrl::fromLocalFile(script));
  // The mask 0x7077 keeps the owner, group and other bits and drops Qt's separate user bits
  // (0x0700): the script must be read, write and run for its owner only, and the task file read
  // and write for its owner only.
  EXPECT_EQ(QFile::permissions(script) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(QFile::permissions(taskFile) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
  QFile scriptFile(script), taskText(taskFile);
  ASSERT_TRUE(scriptFile.open(QIODevice::ReadOnly) && taskText.open(QIODevice::ReadOnly));
  const QByteArray scriptBytes = scriptFile.readAll();
  EXPECT_TRUE(scriptBytes.startsWith("#!/bin/sh\n"));
  EXPECT_FALSE(scriptBytes.contains(logon.Password.toUtf8()));
  const QByteArray taskBytes = taskText.readAll();
  EXPECT_TRUE(taskBytes.contains("[SourceDB]") && taskBytes.contains("[TargetDB]"));
  EXPECT_FALSE(taskBytes.contains(logon.Password.toUtf8()));

  // The script names this test program; run it with the real one instead.
  TBatchOptions real;
  real.SessionFile = taskFile;
  real.LogFile = folder + QStringLiteral("/my \"task\".log");
  QFile runScript(Dir.filePath(QStringLiteral("run.sh")));
  ASSERT_TRUE(runScript.open(QIODevice::WriteOnly));
  runScript.write(real.ScriptText(qEnvironmentVariable("CORVALEN_BUILD_DIR", QStringLiteral(CORVALEN_BUILD_DIR)) +
                                  QStringLiteral("/corvalen"))
                      .toUtf8());
  runScript.close();
  QProcess sh;
  sh.start(QStringLiteral("sh"), {runScript.fileName()});
  ASSERT_TRUE(sh.waitForFinished(60000));
  EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
  // The run ends with code 0, writes one file per Docs row and logs the summary into the awkward
  // folder.
  EXPECT_EQ(Files(out).size(), 5u);
  QFile log(real.LogFile);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("5 records    Elapsed: "));
}

// ------------------------------------------------------------- session saving

TEST_F(LobDialogs, CloseAsksToSaveOnlyAChangedTaskAndSaveMakeBatchGoesOnToTheBatchDialog) {
  TLogonBatchFileCreator creator;
  TSessionManager sessions(&creator);
  const QString file = Dir.filePath(QStringLiteral("saved.elt"));
  // Each close arms a "No" answer and waits long enough for a question to be asked and answered,
  // then returns its text, empty when none came.
  auto closeAndCountQuestions = [&](TLobExportForm& dialog) {
    QString question;
    guitest::AnswerMessageBox(QMessageBox::No, &question, 1500);
    dialog.close();
    QTest::qWait(1600);
    return question;
  };
  {
    // A new dialog with nothing chosen closes without a question.
    TLobExportForm blank(Factory, &sessions, nullptr);
    blank.InitLists();
    blank.show();
    EXPECT_EQ(closeAndCountQuestions(blank), QString()) << "nothing chosen: no question";
  }
  TLobExportForm dialog(Factory, &sessions, nullptr);
  dialog.InitLists();
  dialog.SelectTable(QStringLiteral("dbo"), QStringLiteral("Docs"));
  dialog.deSaveTo->setText(Dir.path());
  dialog.show();
  QString batchFor;
  // The save dialog opens from the click on btnSave; inside it, the handler for the batch dialog
  // is armed before btnBatch is clicked, since that dialog opens modal from the click.
  guitest::OnModal([&](QWidget* modal) {
    auto* save = qobject_cast<TSessionSaveDlg*>(modal);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->lblSessionDesc->text().startsWith(QStringLiteral("Save Session (From : Docs  To : ")));
    save->edtSessionFile->setText(file);
    guitest::OnModal([&](QWidget* batch) {
      auto* dlg = qobject_cast<TLogonBatchFileCreateDlg*>(batch);
      ASSERT_NE(dlg, nullptr);
      batchFor = dlg->edtSessionFile->text();
      dlg->btnCancel->click();
    });
    save->btnBatch->click();
  });
  QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  // Going on to the batch dialog still saved the task: the batch dialog got the file, and the
  // session now carries its name.
  EXPECT_EQ(batchFor, file);
  EXPECT_EQ(dialog.Session()->FileName, file);
  dialog.show();
  EXPECT_EQ(closeAndCountQuestions(dialog), QString()) << "saved and unchanged: no question";
  dialog.show();
  // One control changed after the save is enough for the question, which names the file after CR
  // LF.
  dialog.seSubCount->setValue(55);
  EXPECT_EQ(closeAndCountQuestions(dialog), QStringLiteral("Save changed session now?\r\n") + file);
}

TEST_F(LobDialogs, SaveDialogCompletesABareNameInTheDocumentsFolder) {
  TSessionSaveDlg dialog(nullptr);
  dialog.DefaultExt = QStringLiteral("elt");
  // A bare name is trimmed, its inner blank becomes "_", ".elt" is added and the session folder is
  // put before it, so "  my task " becomes SessionFolder() + "/my_task.elt", and the file is made.
  dialog.edtSessionFile->setText(QStringLiteral("  my task "));
  ASSERT_TRUE(dialog.CheckFileName());
  const QString expected = TSessionSaveDlg::SessionFolder() + QStringLiteral("/my_task.elt");
  EXPECT_EQ(dialog.edtSessionFile->text(), expected);
  EXPECT_TRUE(QFile::exists(expected));
  EXPECT_TRUE(TSessionSaveDlg::SessionFolder().startsWith(qEnvironmentVariable("HOME")));
  // A name with a folder keeps its blank and only gains the extension: "a b" becomes "a b.elt".
  dialog.edtSessionFile->setText(Dir.filePath(QStringLiteral("a b")));
  ASSERT_TRUE(dialog.CheckFileName());
  EXPECT_EQ(dialog.edtSessionFile->text(), Dir.filePath(QStringLiteral("a b.elt")));
  QString text;
  guitest::AnswerMessageBox(QMessageBox::Ok, &text, 3000);
  // Blanks alone count as no name: CheckFileName fails and shows a message box.
  dialog.edtSessionFile->setText(QStringLiteral("   "));
  EXPECT_FALSE(dialog.CheckFileName());
  EXPECT_EQ(text, QStringLiteral("Please choose/enter Sessoin file."));
}

}  // namespace

// The folder picker's prompt belongs to the window: a task made without a
// folder chosen holds no folder, is blank, and shows the prompt when loaded.
TEST_F(LobDialogs, AFolderNotChosenReachesTheTaskAsNoFolder) {
  // The prompt text in the folder edits is not a folder: FillSession gives an empty folder, the
  // task counts as blank, and loading it shows the prompt again.
  const QString exportFile = Dir.filePath(QStringLiteral("nofolder.elt"));
  const QString importFile = Dir.filePath(QStringLiteral("nofolder.ilt"));
  {
    TLobExportForm exporter(Factory, nullptr, nullptr);
    exporter.InitLists();
    ASSERT_EQ(exporter.deSaveTo->text(), QStringLiteral("select a directory"));
    exporter.FillSession();
    EXPECT_EQ(exporter.Session()->UnloadFolder, QString());
    EXPECT_TRUE(exporter.Session()->IsBlank());
    exporter.Session()->SaveToFile(exportFile);
    TLobImportForm importer(Factory, nullptr, nullptr, nullptr);
    importer.InitLists();
    ASSERT_EQ(importer.edtLoadFolder->text(), QStringLiteral("select a directory"));
    importer.FillSession();
    EXPECT_EQ(importer.Session()->LoadFolder, QString());
    EXPECT_TRUE(importer.Session()->IsBlank());
    importer.Session()->SaveToFile(importFile);
  }
  TLobExportForm exporter(Factory, nullptr, nullptr);
  exporter.InitLists();
  exporter.LoadTask(exportFile);
  EXPECT_EQ(exporter.deSaveTo->text(), QStringLiteral("select a directory"));
  TLobImportForm importer(Factory, nullptr, nullptr, nullptr);
  importer.InitLists();
  importer.LoadTask(importFile);
  EXPECT_EQ(importer.edtLoadFolder->text(), QStringLiteral("select a directory"));
}
