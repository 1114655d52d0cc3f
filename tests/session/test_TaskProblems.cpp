// What keeps a task from running, as the dialogs, the engine and the command
// line all read it: a table of tasks, each a working task with one thing
// changed, and the problems it must show, in order.
#include "session/UTaskProblems.h"

#include "base/UException.h"
#include "base/UIniFile.h"
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

// gtest prints mismatched QStrings through this overload, as quoted text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using TProblems = std::vector<std::pair<QString, QString>>;  // Field, Text

// Reduces problems to (field, text) pairs so a whole expected list, order included, is compared by
// one EXPECT_EQ.
TProblems Listed(const QList<TTaskProblem>& problems) {
  TProblems listed;
  for (const TTaskProblem& p : problems) listed.emplace_back(p.Field, p.Text);
  return listed;
}

// Shows every problem found as "Field: text", one per line, after a failing expectation, not only
// the first difference.
std::string Shown(const TProblems& problems) {
  std::string text;
  for (const auto& [field, words] : problems) text += (field + QStringLiteral(": ") + words).toStdString() + "\n";
  return text;
}

class TaskProblems : public ::testing::Test {
protected:
  // Makes an empty file under the manifest file name in the temporary folder; import cases that
  // point at that path need it to exist, and the ASSERT stops the test if it can't be made.
  void SetUp() override {
    QFile manifest(Path(ManifestFileName));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
  }

  // Every path is inside the per-test temporary folder.
  QString Path(const QString& name) const { return Dir.filePath(name); }

  // A task that runs: rows of a table, serial names, a fixed extension, an
  // existing folder.
  void Working(TLobExportSession& t) const {
    t.Schema = QStringLiteral("dbo");
    t.Table = QStringLiteral("Docs");
    t.LobField = QStringLiteral("data");
    t.NameType = TExportFileName::Serial;
    t.ExtType = TExportFileExt::Fixed;
    t.Ext = QStringLiteral("dat");
    // The existing temporary folder, so even the dialog's FolderMustExist check passes until a
    // case changes it.
    t.UnloadFolder = Dir.path();
  }
  // A task that runs: the files of an existing folder as new rows.
  void Working(TLobImportSession& t) const {
    t.Schema = QStringLiteral("dbo");
    t.Table = QStringLiteral("Inbox");
    t.LobField = QStringLiteral("data");
    t.NameField = QStringLiteral("name");
    // Fields not set here keep their defaults, which the "a working task" row shows raise no
    // problem.
    t.LoadFolder = Dir.path();
  }

  // Made for each test and removed with its contents afterwards, so tests don't see each other's
  // files.
  QTemporaryDir Dir;
};

TEST_F(TaskProblems, ExportTasks) {
  // Never created, so it stands for a folder that doesn't exist; the lambdas capture it by
  // reference.
  const QString missing = Path(QStringLiteral("missing"));
  // Each row holds a label for SCOPED_TRACE, one change to a working task, the check options, and
  // the problems expected in order; an empty list means the task may run.
  const struct {
    const char* Name;
    std::function<void(TLobExportSession&)> Change;
    // A default TTaskCheck is the headless check; rows set FolderMustExist or ByManifest by
    // designated initializer for the dialog's stricter checks.
    TTaskCheck Check;
    TProblems Expected;
  } cases[] = {
      {"a working task", [](TLobExportSession&) {}, {}, {}},
      {"query mode, the query only blanks and a semicolon",
       [](TLobExportSession& t) {
         t.FromType = TExportSource::Query;
         // Blanks and a semicolon alone count as no query.
         t.Query = QStringLiteral("  ; ");
       },
       {},
       {{"Query", "input a query"}}},
      {"query mode with a query and no table",
       [](TLobExportSession& t) {
         t.FromType = TExportSource::Query;
         t.Query = QStringLiteral("select data from Docs");
         // In query mode an empty table is not a problem.
         t.Table.clear();
       },
       {},
       {}},
      {"table mode without a table",
       [](TLobExportSession& t) { t.Table = QStringLiteral(" "); },
       {},
       {{"Table", "select a table"}}},
      // The run reads a query whatever the mode: a task file with a query and
      // no mode runs as it always has.
      {"table mode without a table but with a query",
       [](TLobExportSession& t) {
         t.Table.clear();
         t.Query = QStringLiteral("select data from Docs");
       },
       {},
       {}},
      {"no LOB column", [](TLobExportSession& t) { t.LobField.clear(); }, {}, {{"LobField", "select a lob field"}}},
      {"names from a column that is not named",
       [](TLobExportSession& t) { t.NameType = TExportFileName::FromField; },
       {},
       {{"NameField", "select a field as name"}}},
      {"a name mode no code knows",
       [](TLobExportSession& t) { t.NameType = static_cast<TExportFileName>(7); },
       {},
       {{"NameType", "The task's file name mode 7 is not known (0 from a column, 1 serial numbers)"}}},
      {"extensions from a column that is not named",
       [](TLobExportSession& t) { t.ExtType = TExportFileExt::FromField; },
       {},
       {{"ExtField", "select a field as file extension"}}},
      {"an extension mode no code knows",
       [](TLobExportSession& t) { t.ExtType = static_cast<TExportFileExt>(2); },
       {},
       {{"ExtType", "The task's file extension mode 2 is not known (0 from a column, 1 fixed)"}}},
      {"no folder", [](TLobExportSession& t) { t.UnloadFolder.clear(); }, {}, {{"UnloadFolder", "select a directory"}}},
      {"the folder picker's prompt as the folder",
       [](TLobExportSession& t) { t.UnloadFolder = QStringLiteral("select a directory"); },
       {},
       {{"UnloadFolder", "select a directory"}}},
      // A headless run makes the folders it needs; the dialog wants one that is there.
      {"a missing folder, headless", [&](TLobExportSession& t) { t.UnloadFolder = missing; }, {}, {}},
      {"a missing folder, in the dialog",
       [&](TLobExportSession& t) { t.UnloadFolder = missing; },
       {.FolderMustExist = true},
       {{"UnloadFolder", "The \"Save To\" folder is not exists."}}},
      {"sub-folders by a column that is not named",
       [](TLobExportSession& t) { t.SubFolderCreateType = TSubFolderMode::PerValue; },
       {},
       {{"SubField", "select a field as sub folder"}}},
      {"sub-folders of no files each",
       [](TLobExportSession& t) {
         t.SubFolderCreateType = TSubFolderMode::PerCount;
         // Per-count sub-folders need at least one file each; the next row shows the same 0 goes
         // unreported when sub-folders are off.
         t.SubCount = 0;
       },
       {},
       {{"SubCount", "Files per sub-folder must be at least 1, not 0"}}},
      {"a count of no files, without sub-folders", [](TLobExportSession& t) { t.SubCount = 0; }, {}, {}},
      {"everything at once, in the order of the dialog's controls",
       [](TLobExportSession& t) {
         // Resets only the settings part of the task to defaults, then asks for per-value
         // sub-folders, so six required fields are empty at once and must come out in the dialog's
         // control order.
         static_cast<TLobExportSettings&>(t) = TLobExportSettings();
         t.SubFolderCreateType = TSubFolderMode::PerValue;
       },
       {},
       {{"Table", "select a table"},
        {"LobField", "select a lob field"},
        {"NameField", "select a field as name"},
        {"ExtField", "select a field as file extension"},
        {"UnloadFolder", "select a directory"},
        {"SubField", "select a field as sub folder"}}},
  };
  // Each row starts from a fresh working task, so no change leaks into the next row; SCOPED_TRACE
  // names the row in a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLobExportSession task;
    Working(task);
    c.Change(task);
    const TProblems found = Listed(TTaskProblems::Of(task, c.Check));
    EXPECT_EQ(found, c.Expected) << Shown(found);
  }
}

TEST_F(TaskProblems, ImportTasks) {
  // The file SetUp created, so rows pointing at it pass the manifest existence check.
  const QString manifest = Path(ManifestFileName);
  const QString missing = Path(QStringLiteral("gone.csv"));
  // The prompt shown when no manifest is named, also appended after the missing-manifest message.
  const QString select = QStringLiteral("select the manifest (corvalen-manifest.csv) of an export");
  const struct {
    const char* Name;
    std::function<void(TLobImportSession&)> Change;
    TTaskCheck Check;
    TProblems Expected;
  } cases[] = {
      {"a working task", [](TLobImportSession&) {}, {}, {}},
      {"no table", [](TLobImportSession& t) { t.Table.clear(); }, {}, {{"Table", "select a table"}}},
      {"no LOB column", [](TLobImportSession& t) { t.LobField.clear(); }, {}, {{"LobField", "select a lob field"}}},
      // Any other number ran as an update that never missed a row.
      {"an import mode no code knows",
       [](TLobImportSession& t) { t.ImportType = static_cast<TImportMode>(5); },
       {},
       {{"ImportType", "The task's import mode 5 is not known (0 insert, 1 update)"}}},
      {"no name column",
       [](TLobImportSession& t) { t.NameField.clear(); },
       {},
       {{"NameField", "select a field as name"}}},
      {"a folder column asked for and not named",
       [](TLobImportSession& t) { t.HasFolderField = true; },
       {},
       {{"FolderField", "select a folder field "}}},
      {"no folder column, none asked for", [](TLobImportSession& t) { t.HasFolderField = false; }, {}, {}},
      {"only files of an extension, none named",
       [](TLobImportSession& t) { t.ExtType = TImportFiles::WithExt; },
       {},
       {{"Ext", "input file extension"}}},
      {"no folder", [](TLobImportSession& t) { t.LoadFolder.clear(); }, {}, {{"LoadFolder", "select a directory"}}},
      {"a key map without a manifest",
       [](TLobImportSession& t) { t.KeyMap = QStringLiteral("id:doc_id"); },
       {},
       {{"KeyMap", "A key map is only for an import by manifest, and the task names no manifest"}}},
      // By manifest the folder, the name column and the extension are not used.
      {"by manifest, nothing of the folder's",
       [&](TLobImportSession& t) {
         // With a manifest named, four folder-import settings that would each be a problem on a
         // folder import raise nothing.
         t.Manifest = manifest;
         t.KeyMap = QStringLiteral("id:doc_id");
         t.NameField.clear();
         t.LoadFolder.clear();
         t.HasFolderField = true;
         t.ExtType = TImportFiles::WithExt;
       },
       {},
       {}},
      {"by manifest, the manifest missing",
       [&](TLobImportSession& t) { t.Manifest = missing; },
       {},
       {{"Manifest", "The manifest \"" + missing + "\" does not exist: " + select}}},
      {"by manifest chosen in the dialog, none named yet",
       [](TLobImportSession&) {},
       {.ByManifest = true},
       {{"Manifest", select}}},
      {"by manifest, a key map part without a target",
       [&](TLobImportSession& t) {
         t.Manifest = manifest;
         // A key map part must be source:target, and "id" has no colon.
         t.KeyMap = QStringLiteral("id");
       },
       {},
       {{"KeyMap", "The key map part \"id\" is not source:target (for example id:doc_id)"}}},
      {"by manifest, a column mapped twice",
       [&](TLobImportSession& t) {
         t.Manifest = manifest;
         // "id" and "ID" collide, so the same column counts twice whatever its case; the message
         // quotes the second spelling.
         t.KeyMap = QStringLiteral("id:a,ID:b");
       },
       {},
       {{"KeyMap", "The key map names the column \"ID\" twice"}}},
  };
  // The same per-row loop as for export tasks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLobImportSession task;
    Working(task);
    c.Change(task);
    const TProblems found = Listed(TTaskProblems::Of(task, c.Check));
    EXPECT_EQ(found, c.Expected) << Shown(found);
  }
}

// A relative manifest in a task file is the one beside the task file, as the
// run reads it, wherever the program was started.
TEST_F(TaskProblems, ARelativeManifestIsLookedForBesideTheTaskFile) {
  TLobImportSession task;
  Working(task);
  // A bare file name, resolved only once a task file gives it a folder.
  task.Manifest = ManifestFileName;
  // Guards the premise: no such file in the working directory, so a pass can't come from resolving
  // against it.
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(ManifestFileName)));
  // The task file sits in the temporary folder, so the manifest resolves to the file SetUp made;
  // the task file itself need not exist.
  task.FileName = Path(QStringLiteral("m.ilt"));
  EXPECT_TRUE(TTaskProblems::Of(task).isEmpty()) << TTaskProblems::Text(TTaskProblems::Of(task)).toStdString();
  // From a sub-folder the same name points at a file that isn't there, giving exactly one problem,
  // on the manifest.
  task.FileName = Path(QStringLiteral("elsewhere/m.ilt"));
  ASSERT_EQ(TTaskProblems::Of(task).size(), 1);
  EXPECT_EQ(TTaskProblems::Of(task).front().Field, QStringLiteral("Manifest"));
}

// Read from a task file, the problems are named by the file's keys, one line
// each; the run refuses the task with those lines.
TEST_F(TaskProblems, ATaskFileIsRefusedWithOneLinePerProblem) {
  const QString file = Path(QStringLiteral("t.elt"));
  {
    TLobExportSession task;
    Working(task);
    // Saving a working task writes all its keys; two are then overwritten in the file directly.
    task.SaveToFile(file);
  }
  // A blank LOB column and the unknown name mode 3 give the two problems expected.
  TIniFile(file).WriteString(TLobExportSession::SectionName, QStringLiteral("LobField"), QString());
  TIniFile(file).WriteString(TLobExportSession::SectionName, QStringLiteral("NameType"), QStringLiteral("3"));
  TLobExportSession loaded;
  loaded.LoadFromFile(file);
  // Calls below take the task through its TTaskSession base.
  const TTaskSession& task = loaded;
  // One line per problem, joined by CRLF with no trailing break, in the order the checks report
  // them.
  const QString expected = QStringLiteral(
      "LobField: select a lob field\r\n"
      "NameType: The task's file name mode 3 is not known (0 from a column, 1 serial numbers)");
  EXPECT_EQ(TTaskProblems::Text(TTaskProblems::Of(task)), expected);
  try {
    // Refuse throws an Exception carrying that same text; reaching the next line means it didn't
    // throw.
    TTaskProblems::Refuse(task);
    ADD_FAILURE() << "a task with problems passed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), expected);
  }

  TLobImportSession import;
  Working(import);
  // A working import passes Refuse; clearing its table then gives a single line.
  EXPECT_NO_THROW(TTaskProblems::Refuse(import));
  import.Table.clear();
  EXPECT_EQ(TTaskProblems::Text(TTaskProblems::Of(static_cast<const TTaskSession&>(import))),
            QStringLiteral("Table: select a table"));
}

}  // namespace
