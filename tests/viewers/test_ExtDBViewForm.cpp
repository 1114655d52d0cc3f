// The Open With tab writes the value to an owner-only temporary file and
// starts a program with that file's path as exactly one argument, without a
// shell; the file stays while the edit window is open and goes when it
// closes.
#include "../workspace/GuiTestSupport.h"

#include "ProcessState.h"
#include "base/URegistry.h"
#include "db/UFieldDataLink.h"
#include "viewers/Cellvue.h"
#include "viewers/UExtDBViewForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace {

// OwnerOnlyFile is the exact set a written temp file must carry; OthersAny gathers every group and
// other bit, so "& OthersAny" being empty means nobody but the owner has any access.
const QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions OthersAny = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Fixture that points every XDG location inside a fresh temporary directory, so the default temp
// folder, desktop entries and mimeapps.list the tests write are found first, and puts the
// environment back after each test.
class ExtViewer : public testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    // Every Path() resolves inside Root, so without it files would land in unknown places; stop
    // the test here.
    ASSERT_TRUE(Root.isValid());
    // Read before it is overridden below, so the machine's list can be appended after the test's
    // own folder.
    const QString systemData = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    State.SetEnv("XDG_DATA_HOME", Path("data").toUtf8());
    State.SetEnv("XDG_CONFIG_HOME", Path("config").toUtf8());
    State.SetEnv("XDG_CONFIG_DIRS", Path("etc-xdg").toUtf8());
    // The machine's MIME database stays readable; its applications come
    // after the test's own.
    State.SetEnv("XDG_DATA_DIRS", (Path("usr-share") + ":" + systemData).toUtf8());
    // An empty desktop name keeps desktop-specific default lists on the machine from outranking
    // the test's mimeapps.list.
    State.SetEnv("XDG_CURRENT_DESKTOP", "");
    // The default temp folder, data/cellvue in the first test, is made inside this one.
    ASSERT_TRUE(QDir().mkpath(Path("data")));
  }
  void TearDown() override {
    // The file-type list outlives single viewers (the last test checks a later viewer gets it), so
    // it is forgotten here to keep one test's list from reaching the next.
    TExtDBViewForm::ForgetFileTypes();
    // Restored only after the cache built from these variables is gone.
    State.Restore();
  }

  QString Path(const QString& relative) const { return Root.filePath(relative); }

  // Shown and sized so mouse clicks and item rectangles fall on real geometry.
  std::unique_ptr<TExtDBViewForm> NewViewer() {
    auto viewer = std::make_unique<TExtDBViewForm>();
    viewer->resize(600, 400);
    viewer->show();
    return viewer;
  }
  template <typename T>
  static T* Child(QWidget* viewer, const char* name) {
    // A missing child records a failure naming it, yet nullptr is still returned to the caller.
    T* child = viewer->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  static void Click(QWidget* viewer, const char* button) {
    QTest::mouseClick(Child<QPushButton>(viewer, button), Qt::LeftButton);
  }
  // Answers the browse dialog of a field with a file or folder.
  static void Browse(QWidget* viewer, const char* field, const QString& choice) {
    // The handler is set up before the trigger below because the dialog opens inside that call;
    // modal windows that are not file dialogs are left alone.
    guitest::OnModal([choice](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return;
      // For a folder the dialog is moved into it as well as told to select it.
      if (QFileInfo(choice).isDir()) dialog->setDirectory(choice);
      dialog->selectFile(choice);
      static_cast<QDialog*>(dialog)->accept();
    });
    // The browse button is the line edit's first attached action.
    Child<QLineEdit>(viewer, field)->actions().constFirst()->trigger();
  }

  // A program that records how many arguments it got and what they were.
  QString RecordingProgram(const QString& name) {
    // The script writes $# and then each argument, one per line, to name.out.part and renames it
    // to name.out, so Recorded never reads a half-written file; one argument "/t/temp.txt" gives
    // "1\n/t/temp.txt\n".
    const QString program = Path(name);
    const QString out = Path(name + ".out");
    QFile file(program);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out.toUtf8() + ".part'\nmv '" + out.toUtf8() +
               ".part' '" + out.toUtf8() + "'\n");
    file.close();
    // Owner read, write and execute: enough to run it directly, with no shell asked to open it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return program;
  }
  // The argument lines the program recorded (count first), once it ran.
  QStringList Recorded(const QString& name) {
    QFile out(Path(name + ".out"));
    // Waits up to 10000 ms for the renamed output; on timeout the empty list makes the caller's
    // comparison fail.
    if (!guitest::WaitFor([&] { return out.exists(); }, 10000)) return {};
    EXPECT_TRUE(out.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
    // printf ends the last line with a newline, so split leaves a trailing empty string.
    if (lines.last().isEmpty()) lines.removeLast();
    out.close();
    // Removing the output lets the next run of the same program be waited for afresh.
    out.remove();
    return lines;
  }

  // Deleted with the fixture, together with every file the test put in it.
  QTemporaryDir Root;
  ProcessState State;
};

// The default is cellvue under XDG_DATA_HOME, made with no group or other bits, shown in the field
// and stored; with no program chosen LaunchMode is empty.
TEST_F(ExtViewer, TempFolderDefaultsToAnOwnerOnlyFolderAndIsStored) {
  auto viewer = NewViewer();
  const QString folder = QDir::cleanPath(Path("data/cellvue"));
  EXPECT_EQ(viewer->Caption(), "Open With");
  EXPECT_EQ(viewer->TempFolder(), folder);
  ASSERT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(QFile::permissions(folder) & OthersAny, QFileDevice::Permissions());
  EXPECT_EQ(Child<QLineEdit>(viewer.get(), "deTempFolder")->text(), folder);
  EXPECT_EQ(ReadRegString(TExtDBViewForm::RegistryKey(), "tempfolder"), folder);
  EXPECT_EQ(viewer->LaunchMode(), QString());
}

TEST_F(ExtViewer, BrowsedTempFolderServesTheViewersCreatedLater) {
  // "$(x)" would be expanded by a shell; the viewer must make the folder under this exact name.
  const QString stored = Path("stored $(x)");
  WriteRegString("Software\\vellmark\\cellvue", "tempfolder", stored);
  auto first = NewViewer();
  EXPECT_EQ(first->TempFolder(), stored);
  EXPECT_TRUE(QFileInfo(stored).isDir());
  // The field changes only through the browse dialog.
  EXPECT_TRUE(Child<QLineEdit>(first.get(), "deTempFolder")->isReadOnly());

  ASSERT_TRUE(QDir().mkpath(Path("browsed")));
  Browse(first.get(), "deTempFolder", Path("browsed"));
  EXPECT_EQ(QDir::cleanPath(ReadRegString(TExtDBViewForm::RegistryKey(), "tempfolder")), Path("browsed"));
  // The open viewer keeps the folder it started with; only viewers made afterwards take the
  // browsed one.
  EXPECT_EQ(first->TempFolder(), stored);
  EXPECT_EQ(QDir::cleanPath(NewViewer()->TempFolder()), Path("browsed"));
}

// The folder name holds spaces, both quote kinds, a semicolon, backquotes, $( ) and %f; only a
// recorded count of 1 and the unchanged path show the program got a single, unsplit argument.
TEST_F(ExtViewer, ChosenProgramGetsThePathAsOneArgumentWithoutAShell) {
  // A folder name a shell would split, expand and run.
  const QString folder = Path("temp dir $(touch pwned) `id` ; 'q' \"d\" %f");
  WriteRegString(TExtDBViewForm::RegistryKey(), "tempfolder", folder);
  const QString program = RecordingProgram("record");
  // 11 bytes with an embedded zero byte, so the file must be written by length, not up to the
  // first zero.
  const QByteArray value("first\0row \xff", 11);
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {value, QByteArray("second")});
  auto viewer = NewViewer();
  viewer->LoadField(&link);
  EXPECT_TRUE(Child<QLineEdit>(viewer.get(), "feProgram")->isReadOnly());
  Browse(viewer.get(), "feProgram", program);
  EXPECT_EQ(Child<QLineEdit>(viewer.get(), "feProgram")->text(), program);
  // "select" follows browsing a program; choosing a file type gives "system" in the last test.
  EXPECT_EQ(viewer->LaunchMode(), "select");

  // The extension is typed with its dot and appended to "temp".
  QTest::keyClicks(Child<QLineEdit>(viewer.get(), "edtExt"), ".txt");
  Click(viewer.get(), "btnExe");
  const QString txt = folder + "/temp.txt";
  EXPECT_EQ(Recorded("record"), QStringList({"1", txt}));
  EXPECT_EQ(viewer->TempFile(), txt);
  QFile written(txt);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), value);
  // The User bits describe the running user's access rather than the file's mode, so they are
  // masked out before requiring exactly owner read and write.
  EXPECT_EQ(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), OwnerOnlyFile);
  // A relative path: a shell running the folder name's $(touch pwned) would have created it in the
  // current directory.
  EXPECT_FALSE(QFileInfo::exists("pwned"));

  // Without an extension the file is temp.tmp; a second Open replaces it.
  link.Next();
  viewer->LoadField(&link);
  Child<QLineEdit>(viewer.get(), "edtExt")->clear();
  Click(viewer.get(), "btnExe");
  EXPECT_EQ(Recorded("record"), QStringList({"1", folder + "/temp.tmp"}));
  Click(viewer.get(), "btnExe");
  // The second Open writes the same path again and starts the program again.
  EXPECT_EQ(Recorded("record"), QStringList({"1", folder + "/temp.tmp"}));
  QFile tmp(folder + "/temp.tmp");
  ASSERT_TRUE(tmp.open(QIODevice::ReadOnly));
  EXPECT_EQ(tmp.readAll(), QByteArray("second"));
  // Writing the file and starting the program leave the field unmodified.
  EXPECT_FALSE(link.Modified());
}

// A program may be slow to start: another tab or row leaves the file; the
// button and the viewer's end remove every file the viewer made.
TEST_F(ExtViewer, TempFileStaysOnClearViewGoesOnClearButtonAndWithTheViewer) {
  const QString program = RecordingProgram("record");
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("value")});
  auto viewer = NewViewer();
  const QString bin = viewer->TempFolder() + "/temp.bin";
  const QString txt = viewer->TempFolder() + "/temp.txt";
  viewer->LoadField(&link);
  Browse(viewer.get(), "feProgram", program);
  auto* ext = Child<QLineEdit>(viewer.get(), "edtExt");
  ext->setText(".bin");

  Click(viewer.get(), "btnExe");
  // Waits for the program to run, so the file checks below come after it.
  Recorded("record");
  EXPECT_TRUE(QFileInfo::exists(bin));
  // Clearing the view keeps the file, since the program may still be reading it.
  viewer->ClearView();
  EXPECT_TRUE(QFileInfo::exists(bin));
  ext->setText(".txt");
  viewer->LoadField(&link);
  Click(viewer.get(), "btnExe");
  Recorded("record");
  EXPECT_TRUE(QFileInfo::exists(bin) && QFileInfo::exists(txt));
  // Every file the viewer made is listed, in the order made, for the clear button and the
  // destructor.
  EXPECT_EQ(viewer->TempFiles(), QStringList({bin, txt}));
  Click(viewer.get(), "btnClear");
  EXPECT_FALSE(QFileInfo::exists(bin));
  EXPECT_FALSE(QFileInfo::exists(txt));
  // Nothing left to delete: no error.
  Click(viewer.get(), "btnClear");  // nothing left to delete: no error

  Click(viewer.get(), "btnExe");
  Recorded("record");
  EXPECT_TRUE(QFileInfo::exists(txt));
  // Destroying the viewer removes what it made.
  viewer.reset();
  EXPECT_FALSE(QFileInfo::exists(txt));
}

// In the edit window: the file outlives a tab switch and a step to the next
// row, and goes when the window closes; the same window opened again does
// the same.
TEST_F(ExtViewer, TempFileStaysWhileTheEditWindowIsOpen) {
  const QString program = RecordingProgram("record");
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("first"), QByteArray("second")});
  QWidget owner;
  TCellvue editor(&owner);
  // The edit window's Open With viewer, found by its type in the real selector.
  auto* viewer = editor.Selector()->FindViewer<TExtDBViewForm>();
  ASSERT_NE(viewer, nullptr);
  const QString file = viewer->TempFolder() + "/temp.bin";
  // Finds the tab by caption with '&' accelerator marks stripped, clicks the centre of its tab,
  // then checks it became current.
  auto clickTab = [](QWidget* window, const char* caption) {
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("pgcData"));
    for (int i = 0; pages && i < pages->count(); ++i)
      if (pages->tabText(i).remove(QLatin1Char('&')) == QLatin1String(caption))
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(i).center());
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->tabText(pages->currentIndex()).remove(QLatin1Char('&')), QLatin1String(caption));
  };
  // Round 1 reuses the program and extension chosen in round 0, so the reopened window must run
  // and clean up the same way.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Row 1, so tbNext below moves to row 2.
    link.MoveTo(1);
    editor.SetDataLink(&link);
    bool opened = false;
    guitest::OnModal(
        [&](QWidget* window) {
          clickTab(window, "Open With");
          if (round == 0) {
            Browse(viewer, "feProgram", program);
            Child<QLineEdit>(viewer, "edtExt")->setText(".bin");
          }
          Click(viewer, "btnExe");
          EXPECT_FALSE(Recorded("record").isEmpty());
          EXPECT_TRUE(QFileInfo::exists(file));
          clickTab(window, "Hex");
          EXPECT_TRUE(QFileInfo::exists(file));
          clickTab(window, "Open With");
          QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("tbNext")), Qt::LeftButton);
          EXPECT_EQ(link.RecNo(), 2);
          EXPECT_TRUE(QFileInfo::exists(file));
          // Closing the window ends the EditField call below.
          window->close();
        },
        20000, &opened);
    editor.EditField();
    EXPECT_TRUE(opened);
    // After EditField returns, the file is gone and the viewer's list is empty.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(viewer->TempFiles().isEmpty());
    editor.SetDataLink(nullptr);
  }
}

TEST_F(ExtViewer, OpenWithoutAProgramDoesNothing) {
  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftBlob, {QByteArray("value")});
  auto viewer = NewViewer();
  viewer->LoadField(&link);
  Child<QLineEdit>(viewer.get(), "edtExt")->setText(".txt");
  Click(viewer.get(), "btnExe");
  // Hidden is included so a dot-file written without a program would be caught too.
  EXPECT_EQ(QDir(viewer->TempFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(viewer->TempFile(), QString());
}

TEST_F(ExtViewer, ChosenFileTypeOpensWithItsDefaultApplication) {
  // The name has a space, so the Exec line below must quote the path.
  const QString program = RecordingProgram("viewer app");
  QFile entry(Path("data/applications/corvalen-test-viewer.desktop"));
  ASSERT_TRUE(QDir().mkpath(Path("data/applications")));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  // "%f" becomes the temp file's path, so the program records 2 arguments: "--view" and the path.
  const QByteArray exec = "\"" + program.toUtf8() + "\" --view %f";
  // The entry's own MimeType is one nothing uses, so it is reached only through the default set
  // for text/plain below.
  entry.write("[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" + exec + "\nMimeType=text/x-never;\n");
  entry.close();
  QFile list(Path("config/mimeapps.list"));
  ASSERT_TRUE(QDir().mkpath(Path("config")));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  // mimeapps.list in XDG_CONFIG_HOME makes the entry the default for text/plain.
  list.write("[Default Applications]\ntext/plain=corvalen-test-viewer.desktop\n");
  list.close();

  TMemoryFieldDataLink link(QStringLiteral("Doc"), TFieldType::ftMemo, {QByteArray("some text\r\n")});
  auto viewer = NewViewer();
  viewer->LoadField(&link);
  auto* types = Child<QListWidget>(viewer.get(), "ListBox1");
  // The list stays empty until btnGet fills it.
  EXPECT_EQ(types->count(), 0);
  Click(viewer.get(), "btnGet");
  // The button is disabled once the list is filled.
  EXPECT_FALSE(Child<QPushButton>(viewer.get(), "btnGet")->isEnabled());
  // The caption comes from the machine's MIME database, kept readable by SetUp.
  const auto found = types->findItems("plain text document (.txt)", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);

  // A double-click on nothing chooses nothing.
  types->setCurrentRow(-1);
  emit types->itemDoubleClicked(nullptr);
  EXPECT_EQ(viewer->LaunchMode(), QString());

  types->scrollToItem(found.first());
  const QPoint at = types->visualItemRect(found.first()).center();
  // As the windowing system delivers it: the first click, then the double-click.
  QTest::mouseClick(types->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(types->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(Child<QLineEdit>(viewer.get(), "edtExt")->text(), ".txt");
  // The program field shows the Exec line as written, quotes and %f included.
  EXPECT_EQ(Child<QLineEdit>(viewer.get(), "feProgram")->text(), QString::fromUtf8(exec));
  EXPECT_EQ(viewer->LaunchMode(), "system");

  Click(viewer.get(), "btnExe");
  const QString txt = viewer->TempFolder() + "/temp.txt";
  EXPECT_EQ(Recorded("viewer app"), QStringList({"2", "--view", txt}));
  EXPECT_EQ(QFile::permissions(txt) & OthersAny, QFileDevice::Permissions());

  // The list is kept for the viewers created later in the run.
  auto later = NewViewer();
  // A later viewer gets the kept list without pressing btnGet.
  EXPECT_EQ(Child<QListWidget>(later.get(), "ListBox1")->count(), types->count());
  EXPECT_FALSE(Child<QPushButton>(later.get(), "btnGet")->isEnabled());

  // Picking a program after the type runs that program instead.
  const QString other = RecordingProgram("other");
  Browse(viewer.get(), "feProgram", other);
  // Browsing a program after the type switches back to "select".
  EXPECT_EQ(viewer->LaunchMode(), "select");
  Click(viewer.get(), "btnExe");
  EXPECT_EQ(Recorded("other"), QStringList({"1", txt}));
}

}  // namespace
