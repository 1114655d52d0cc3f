/*
 * Tests how export and import task settings are saved to and loaded from INI task files: round
 * trips through SaveToFile and LoadFromFile, the keys and values written, keys that appear only
 * once set, modes stored as numbers, SQL line breaks, quoted and blank values, the backup and
 * owner-only permissions, change detection, names and descriptions, and the per-kind recent-task
 * lists. Saving and loading both update a recent list kept in the registry under the session's
 * RegistryKey, so the fixture deletes both keys before every test. TMyIniFile reads the files back
 * to check what was written, and IsSame compares settings while ignoring FileName.
 */
#include "session/ULobExportSession.h"
#include "session/ULobImportSession.h"
#include "session/URecentTaskList.h"

#include "base/UException.h"
#include "base/UMyIniFile.h"
#include "base/URegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Returns an empty array when the file can't be opened, so comparing with a backup never written
// fails rather than passing.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT inside a void helper only returns from this helper; the calling test carries on.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Keeps only the group and other bits; an empty result means the owner alone has access.
QFileDevice::Permissions GroupOrOther(const QString& path) {
  return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// An export task with every setting away from its default.
void FillExport(TLobExportSession& task) {
  task.FromType = TExportSource::Query;
  task.Schema = "dbo";
  task.Table = "Orders";
  task.Where = "Id > 10";
  task.Query = "select Id, Doc from dbo.Orders";
  task.LobField = "Doc";
  task.NameType = TExportFileName::Serial;
  task.NameField = "FileName";
  task.ExtType = TExportFileExt::Fixed;
  task.ExtField = "Kind";
  task.Ext = "pdf";
  task.UnloadFolder = "/data/out";
  // Set through the number setter; 2 reads back as PerValue.
  task.SetSubFolderCreateType(2);
  task.SubCount = 250;
  task.SubField = "Customer";
}

// Fills every import folder setting; manifest, key map and batch settings stay at their defaults,
// so their keys are not written.
void FillImport(TLobImportSession& task) {
  task.Schema = "sales";
  task.Table = "Pictures";
  task.LobField = "Picture";
  task.LoadFolder = "/data/in";
  task.IncludeSubFolder = true;
  task.NameField = "Name";
  task.HasFolderField = true;
  task.FolderField = "Folder";
  task.IncludeNameExt = true;
  task.ImportType = TImportMode::Update;
  task.ExtType = TImportFiles::WithExt;
  task.Ext = "jpg";
}

class TaskSession : public ::testing::Test {
protected:
  // Each case starts with empty recent lists, also when all run in one process.
  void SetUp() override {
    // The recent lists live in the registry, not the temporary folder, so they would carry over
    // between tests unless deleted here.
    TRegistry reg;
    reg.DeleteKey("\\" + TLobExportSession::RegistryKey);
    reg.DeleteKey("\\" + TLobImportSession::RegistryKey);
  }
  // QTemporaryDir removes its folder and files when the fixture is destroyed.
  QTemporaryDir Dir;
  QString Path(const QString& name) const { return Dir.filePath(name); }
};

}  // namespace

TEST_F(TaskSession, ExportRoundTripKeepsEverySettingAndWritesKeysInOrder) {
  TLobExportSession task;
  FillExport(task);
  task.SaveToFile(Path("orders.elt"));

  TLobExportSession loaded;
  loaded.LoadFromFile(Path("orders.elt"));
  // FileName differs between the two objects, yet IsSame holds because it compares settings only;
  // loading sets FileName to the path.
  EXPECT_TRUE(loaded.IsSame(task));
  EXPECT_EQ(loaded.FileName, Path("orders.elt"));
  EXPECT_EQ(loaded.SubFolderCreateType, TSubFolderMode::PerValue);

  // ReadSection returns keys in file order, so this fixes the order SaveToFile writes them.
  EXPECT_EQ(TMyIniFile(Path("orders.elt")).ReadSection("Export"),
            QStringList({"FromType", "Schema", "Table", "Where", "Query", "LobField", "NameType", "NameField",
                         "ExtType", "ExtField", "Ext", "UnloadFolder", "SubFolderCreateType", "SubCount", "SubField"}));
  // The sub-folder mode is written only as SubFolderCreateType, never as the older CreateSubFolder
  // key.
  EXPECT_FALSE(TMyIniFile(Path("orders.elt")).ValueExists("Export", "CreateSubFolder"));
}

TEST_F(TaskSession, ImportRoundTripKeepsEverySettingAndWritesKeysInOrder) {
  TLobImportSession task;
  FillImport(task);
  task.SaveToFile(Path("pictures.ilt"));

  TLobImportSession loaded;
  loaded.LoadFromFile(Path("pictures.ilt"));
  EXPECT_TRUE(loaded.IsSame(task));
  EXPECT_EQ(TMyIniFile(Path("pictures.ilt")).ReadSection("Import"),
            QStringList({"Schema", "Table", "LobField", "LoadFolder", "IncludeSubFolder", "NameField", "HasFolderField",
                         "FolderField", "IncludeNameExt", "ImportType", "ExtType", "Ext"}));
  // Booleans are written as "1" and "0".
  EXPECT_EQ(TMyIniFile(Path("pictures.ilt")).ReadString("Import", "IncludeSubFolder", ""), "1");
}

// The manifest, resume and piece keys: absent from tasks that never set
// them, read back once set, and kept (with the default) once there.
TEST_F(TaskSession, MigrationKeysAreWrittenOnceAskedFor) {
  TLobExportSession task;
  FillExport(task);
  // Setting these makes their keys appear; Thorough is stored as "2".
  task.Manifest = true;
  task.Resume = TExportResume::Thorough;
  task.PieceBytes = 4096;
  task.SaveToFile(Path("m.elt"));
  TLobExportSession loaded;
  loaded.LoadFromFile(Path("m.elt"));
  EXPECT_TRUE(loaded.IsSame(task));
  EXPECT_TRUE(loaded.Manifest);
  EXPECT_EQ(loaded.Resume, TExportResume::Thorough);
  EXPECT_EQ(loaded.PieceBytes, 4096);
  EXPECT_EQ(TMyIniFile(Path("m.elt")).ReadString("Export", "Resume", ""), "2");

  // Back at their defaults, keys that already exist are still written, as "0", instead of being
  // dropped.
  loaded.Manifest = false;
  loaded.Resume = TExportResume::Off;
  loaded.PieceBytes = TLobExportSession::DefaultPieceBytes;
  loaded.SaveToFile(Path("m.elt"));
  EXPECT_EQ(TMyIniFile(Path("m.elt")).ReadString("Export", "Manifest", ""), "0");
  EXPECT_EQ(TMyIniFile(Path("m.elt")).ReadString("Export", "Resume", ""), "0");
  TLobExportSession off;
  off.LoadFromFile(Path("m.elt"));
  EXPECT_TRUE(off.IsSame(loaded));

  TLobImportSession import;
  FillImport(import);
  import.PieceBytes = 0;
  import.SaveToFile(Path("p.ilt"));
  TLobImportSession importLoaded;
  importLoaded.LoadFromFile(Path("p.ilt"));
  // A piece size of 0 reads back as 0, while the never-set manifest and key map keys stay absent.
  EXPECT_EQ(importLoaded.PieceBytes, 0);
  EXPECT_TRUE(importLoaded.IsSame(import));
  EXPECT_FALSE(TMyIniFile(Path("p.ilt")).ValueExists("Import", "Manifest"));
  EXPECT_FALSE(TMyIniFile(Path("p.ilt")).ValueExists("Import", "KeyMap"));

  // An import by manifest: its keys come back, and clearing them keeps
  // them as empty values (the task is a folder import again).
  importLoaded.Manifest = "/data/out/corvalen-manifest.csv";
  importLoaded.KeyMap = "id:doc_id,rev:doc_rev";
  importLoaded.SaveToFile(Path("p.ilt"));
  TLobImportSession byManifest;
  byManifest.LoadFromFile(Path("p.ilt"));
  EXPECT_TRUE(byManifest.IsSame(importLoaded));
  // A named manifest makes this an import by manifest, whose description reads from the manifest
  // into the table.
  EXPECT_TRUE(byManifest.ByManifest());
  EXPECT_EQ(byManifest.KeyMap, "id:doc_id,rev:doc_rev");
  EXPECT_EQ(byManifest.GetDescription(), "From : /data/out/corvalen-manifest.csv\r\nTo : Pictures");
  // Cleared values are written as empty keys, and the task loads as a folder import again.
  byManifest.Manifest.clear();
  byManifest.KeyMap.clear();
  byManifest.SaveToFile(Path("p.ilt"));
  TLobImportSession folder;
  folder.LoadFromFile(Path("p.ilt"));
  EXPECT_FALSE(folder.ByManifest());
  EXPECT_TRUE(folder.IsSame(byManifest));
}

// The batch limits: absent from tasks that never set them, read back once
// set, kept with the default once there.
TEST_F(TaskSession, BatchKeysAreWrittenOnceSet) {
  TLobImportSession task;
  FillImport(task);
  task.SaveToFile(Path("b.ilt"));
  // Batch keys are absent until a batch limit is set.
  EXPECT_FALSE(TMyIniFile(Path("b.ilt")).ValueExists("Import", "BatchRows"));
  EXPECT_FALSE(TMyIniFile(Path("b.ilt")).ValueExists("Import", "BatchBytes"));
  task.BatchRows = 1;
  task.BatchBytes = 65536;
  task.SaveToFile(Path("b.ilt"));
  TLobImportSession loaded;
  loaded.LoadFromFile(Path("b.ilt"));
  EXPECT_EQ(loaded.BatchRows, 1);
  EXPECT_EQ(loaded.BatchBytes, 65536);
  EXPECT_TRUE(loaded.IsSame(task));
  loaded.BatchRows = TLobImportSettings::DefaultBatchRows;
  loaded.SaveToFile(Path("b.ilt"));
  // Once present, a batch limit reset to the default is written as "100" rather than removed.
  EXPECT_EQ(TMyIniFile(Path("b.ilt")).ReadString("Import", "BatchRows", ""), "100");
  TLobImportSession again;
  again.LoadFromFile(Path("b.ilt"));
  EXPECT_TRUE(again.IsSame(loaded));
}

// Each setting on its own: a task differing in just that one is not the same.
TEST_F(TaskSession, IsSameComparesEverySettingCaseSensitively) {
  using TChange = void (*)(TLobExportSession&);
  // Each lambda changes one export setting by case alone, by one trailing character, or to another
  // mode, so IsSame must compare every field exactly.
  const TChange changes[] = {
      [](TLobExportSession& t) { t.FromType = TExportSource::Table; },
      [](TLobExportSession& t) { t.Schema = "DBO"; },
      [](TLobExportSession& t) { t.Table = "orders"; },
      [](TLobExportSession& t) { t.Where = "Id > 11"; },
      [](TLobExportSession& t) { t.Query += " "; },
      [](TLobExportSession& t) { t.LobField = "doc"; },
      [](TLobExportSession& t) { t.NameType = TExportFileName::FromField; },
      [](TLobExportSession& t) { t.NameField.clear(); },
      [](TLobExportSession& t) { t.ExtType = TExportFileExt::FromField; },
      [](TLobExportSession& t) { t.ExtField = "x"; },
      [](TLobExportSession& t) { t.Ext = "PDF"; },
      [](TLobExportSession& t) { t.UnloadFolder += "/"; },
      [](TLobExportSession& t) { t.SetSubFolderCreateType(1); },
      [](TLobExportSession& t) { t.SubCount = 251; },
      [](TLobExportSession& t) { t.SubField = "customer"; },
  };
  TLobExportSession base;
  FillExport(base);
  // Before each change the copy differs only in FileName and must still match; the index in the
  // message names the failing setting.
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    TLobExportSession other;
    FillExport(other);
    other.FileName = "elsewhere.elt";
    EXPECT_TRUE(base.IsSame(other));
    changes[i](other);
    EXPECT_FALSE(base.IsSame(other)) << "change " << i;
  }
  TLobImportSession import;
  // An export and an import task never match, even both at defaults.
  EXPECT_FALSE(TLobExportSession().IsSame(import));
}

TEST_F(TaskSession, ImportIsSameComparesEverySettingCaseSensitively) {
  using TChange = void (*)(TLobImportSession&);
  const TChange changes[] = {
      [](TLobImportSession& t) { t.Schema = "SALES"; },
      [](TLobImportSession& t) { t.Table = "pictures"; },
      [](TLobImportSession& t) { t.LobField = "picture"; },
      [](TLobImportSession& t) { t.LoadFolder += "/"; },
      [](TLobImportSession& t) { t.IncludeSubFolder = false; },
      [](TLobImportSession& t) { t.NameField = "name"; },
      [](TLobImportSession& t) { t.HasFolderField = false; },
      [](TLobImportSession& t) { t.FolderField.clear(); },
      [](TLobImportSession& t) { t.IncludeNameExt = false; },
      [](TLobImportSession& t) { t.ImportType = TImportMode::Insert; },
      [](TLobImportSession& t) { t.ExtType = TImportFiles::All; },
      [](TLobImportSession& t) { t.Ext = "JPG"; },
      [](TLobImportSession& t) { t.Manifest = "m.csv"; },
      [](TLobImportSession& t) { t.KeyMap = "id:ID"; },
      [](TLobImportSession& t) { t.BatchRows = 1; },
      [](TLobImportSession& t) { t.BatchBytes = 65536; },
  };
  TLobImportSession base;
  FillImport(base);
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    TLobImportSession other;
    FillImport(other);
    other.FileName = "elsewhere.ilt";
    EXPECT_TRUE(base.IsSame(other));
    changes[i](other);
    EXPECT_FALSE(base.IsSame(other)) << "change " << i;
  }
  // The same holds in the other direction.
  EXPECT_FALSE(TLobImportSession().IsSame(TLobExportSession()));
}

// Modes stand in task files as their numbers. A number no mode stands for
// is kept: it matches no mode (a description without a source, as before)
// and a save writes it back unchanged; text that is no number reads as 0.
TEST_F(TaskSession, ModesAreStoredAsTheirNumbers) {
  // Rows: section, key, text in the file, and text expected after a load and save; "0x1" is parsed
  // as hex and saved as "1", "-3" and out-of-range numbers survive as they are, and an empty value
  // saves as "0".
  const struct {
    const char* Section;
    const char* Key;
    const char* InFile;
    const char* Saved;
  } cases[] = {
      {"Export", "FromType", "1", "1"}, {"Export", "FromType", "5", "5"},   {"Export", "FromType", "query", "0"},
      {"Export", "NameType", "1", "1"}, {"Export", "NameType", "-3", "-3"}, {"Export", "ExtType", "0x1", "1"},
      {"Export", "ExtType", "2", "2"},  {"Import", "ImportType", "1", "1"}, {"Import", "ImportType", "9", "9"},
      {"Import", "ExtType", "1", "1"},  {"Import", "ExtType", "", "0"},
  };
  for (const auto& c : cases) {
    // Each row writes a file with one key, loads it and saves to a separate file to read the
    // result.
    WriteAll(Path("m.elt"), QByteArray("[") + c.Section + "]\n" + c.Key + "=" + c.InFile + "\n");
    std::unique_ptr<TTaskSession> task;
    if (QByteArray(c.Section) == "Export")
      task = std::make_unique<TLobExportSession>();
    else
      task = std::make_unique<TLobImportSession>();
    task->LoadFromFile(Path("m.elt"));
    task->SaveToFile(Path("saved.elt"));
    EXPECT_EQ(TMyIniFile(Path("saved.elt")).ReadString(c.Section, c.Key, "<missing>"), c.Saved)
        << c.Section << "." << c.Key << "=" << c.InFile;
  }

  // Number 1 means Query, Serial, Fixed and PerCount for the four export modes.
  WriteAll(Path("m.elt"), "[Export]\nFromType=1\nNameType=1\nExtType=1\nSubFolderCreateType=1\n");
  TLobExportSession exportTask;
  exportTask.LoadFromFile(Path("m.elt"));
  EXPECT_EQ(exportTask.FromType, TExportSource::Query);
  EXPECT_EQ(exportTask.NameType, TExportFileName::Serial);
  EXPECT_EQ(exportTask.ExtType, TExportFileExt::Fixed);
  EXPECT_EQ(exportTask.SubFolderCreateType, TSubFolderMode::PerCount);
  WriteAll(Path("m.elt"), "[Export]\nFromType=5\nTable=Orders\nUnloadFolder=/out\n");
  exportTask.LoadFromFile(Path("m.elt"));
  // Source mode 5 matches no source, so the description's source part is empty and only "\r\nTo :
  // /out" remains.
  EXPECT_EQ(exportTask.GetDescription(), "\r\nTo : /out");

  WriteAll(Path("m.ilt"), "[Import]\nImportType=1\nExtType=1\n");
  TLobImportSession importTask;
  importTask.LoadFromFile(Path("m.ilt"));
  EXPECT_EQ(importTask.ImportType, TImportMode::Update);
  EXPECT_EQ(importTask.ExtType, TImportFiles::WithExt);
}

TEST_F(TaskSession, MultiLineSqlIsStoredAsOneLineAndLongLinesSurvive) {
  TLobExportSession task;
  // Each line break becomes one space: "Id,\r\n  Doc" turns into "Id,   Doc", one space from CRLF
  // plus the two already there; a lone "\n" or "\r" does the same.
  task.Query = "select Id,\r\n  Doc\r\nfrom dbo.Orders";
  task.Where = "a = 1\nand b = 2\rand c = 3";
  QString longQuery = "select Id, Doc from dbo.Orders where Id in (";
  while (longQuery.size() < 60000) longQuery += QString::number(longQuery.size()) + ", ";
  longQuery += "0)";
  // This first save still holds the multi-line SQL; the long query is saved only further down.
  task.SaveToFile(Path("sql.elt"));

  TLobExportSession loaded;
  loaded.LoadFromFile(Path("sql.elt"));
  EXPECT_EQ(loaded.Query, "select Id,   Doc from dbo.Orders");
  EXPECT_EQ(loaded.Where, "a = 1 and b = 2 and c = 3");

  task.Query = longQuery;
  task.SaveToFile(Path("sql.elt"));
  loaded.LoadFromFile(Path("sql.elt"));
  EXPECT_EQ(loaded.Query, longQuery);
  // The section is still well-formed after the long line: the keys behind it read back.
  EXPECT_EQ(TMyIniFile(Path("sql.elt")).ReadSection("Export").size(), 15);
}

// Values the INI reader would otherwise change: outer quotes and outer blanks.
TEST_F(TaskSession, ValuesWithOuterQuotesOrBlanksReadBackUnchanged) {
  // Includes a lone apostrophe and an empty value; each must read back exactly as written.
  const char* values[] = {"'a' = 'a'", "\"quoted\"", "  lead", "trail  ", "'", "x = 'y'", ""};
  for (const char* value : values) {
    TLobExportSession task;
    task.Where = value;
    task.SaveToFile(Path("q.elt"));
    TLobExportSession loaded;
    loaded.LoadFromFile(Path("q.elt"));
    EXPECT_EQ(loaded.Where, QString(value));
  }
}

TEST_F(TaskSession, SavingOverAFileKeepsThePreviousContentAsBak) {
  TLobExportSession task;
  task.Table = "First";
  task.SaveToFile(Path("x.elt"));
  // The first save to a new path makes no backup.
  EXPECT_FALSE(QFile::exists(Path("x.elt.bak")));
  const QByteArray first = ReadAll(Path("x.elt"));

  task.Table = "Second";
  task.SaveToFile(Path("x.elt"));
  // The backup keeps only the content just before the latest save, one generation.
  EXPECT_EQ(ReadAll(Path("x.elt.bak")), first);
  const QByteArray second = ReadAll(Path("x.elt"));

  task.Table = "Third";
  task.SaveToFile(Path("x.elt"));
  EXPECT_EQ(ReadAll(Path("x.elt.bak")), second);
  TLobExportSession loaded;
  loaded.LoadFromFile(Path("x.elt"));
  EXPECT_EQ(loaded.Table, "Third");
}

TEST_F(TaskSession, SavingKeepsLogonSectionsAndOtherKeysAndMakesTheFileOwnerOnly) {
  // A hand-written file with logon sections around the Export section and an extra Export key;
  // saving replaces only the task's own keys.
  WriteAll(Path("batch.elt"),
           "[SourceDB]\r\nServer=db1\r\nPassword=0A1B2C\r\n\r\n[Export]\r\nTable=Old\r\nComment=mine\r\n"
           "\r\n[TargetDB]\r\nServer=db2\r\n");
  // Group and other may read the original, so the save has to strip those bits.
  QFile::setPermissions(Path("batch.elt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther);
  TLobExportSession task;
  task.Table = "New";
  task.SaveToFile(Path("batch.elt"));

  const TMyIniFile ini(Path("batch.elt"));
  EXPECT_EQ(ini.ReadString("SourceDB", "Password", ""), "0A1B2C");
  EXPECT_EQ(ini.ReadString("TargetDB", "Server", ""), "db2");
  EXPECT_EQ(ini.ReadString("Export", "Table", ""), "New");
  EXPECT_EQ(ini.ReadString("Export", "Comment", ""), "mine");
  // Sections keep their order in the file.
  EXPECT_EQ(ini.ReadSections(), QStringList({"SourceDB", "Export", "TargetDB"}));
  // The rewritten key uses CRLF and no spaces around "=".
  EXPECT_TRUE(ReadAll(Path("batch.elt")).contains("\r\nTable=New\r\n"));
  EXPECT_EQ(GroupOrOther(Path("batch.elt")), QFileDevice::Permissions());
  // The backup is owner-only as well, though the original it copies was readable by group and
  // others.
  EXPECT_EQ(GroupOrOther(Path("batch.elt.bak")), QFileDevice::Permissions());
}

TEST_F(TaskSession, NewTaskFilesAreOwnerOnly) {
  TLobImportSession task;
  task.SaveToFile(Path("new.ilt"));
  EXPECT_TRUE(QFile::exists(Path("new.ilt")));
  EXPECT_EQ(GroupOrOther(Path("new.ilt")), QFileDevice::Permissions());
}

TEST_F(TaskSession, WriteFailureRaisesUnableToWrite) {
  TLobExportSession task;
  // The folders don't exist, so the write fails.
  const QString path = Path("missing/folder/x.elt");
  try {
    task.SaveToFile(path);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + path);
  }
  // FileName takes the new path even though the save failed.
  EXPECT_EQ(task.FileName, path);
}

TEST_F(TaskSession, SubFolderModeFromOlderAndOddFiles) {
  // An old CreateSubFolder=1 means PerCount; a numeric SubFolderCreateType wins when present, even
  // 0; 7 reads as None; text that is no number falls back to CreateSubFolder; neither key gives
  // None.
  const struct {
    const char* Section;
    TSubFolderMode Expected;
  } cases[] = {
      {"[Export]\nCreateSubFolder=1\n", TSubFolderMode::PerCount},
      {"[Export]\nCreateSubFolder=0\n", TSubFolderMode::None},
      {"[Export]\nCreateSubFolder=1\nSubFolderCreateType=2\n", TSubFolderMode::PerValue},
      {"[Export]\nCreateSubFolder=1\nSubFolderCreateType=0\n", TSubFolderMode::None},
      {"[Export]\nSubFolderCreateType=7\n", TSubFolderMode::None},
      {"[Export]\nSubFolderCreateType=0x2\n", TSubFolderMode::PerValue},
      {"[Export]\nSubFolderCreateType=many\nCreateSubFolder=1\n", TSubFolderMode::PerCount},
      {"[Export]\n", TSubFolderMode::None},
  };
  for (const auto& c : cases) {
    WriteAll(Path("old.elt"), c.Section);
    TLobExportSession task;
    // Starting from PerValue proves each load overwrote the mode.
    task.SubFolderCreateType = TSubFolderMode::PerValue;
    task.LoadFromFile(Path("old.elt"));
    EXPECT_EQ(task.SubFolderCreateType, c.Expected) << c.Section;
  }
}

TEST_F(TaskSession, MissingFileLoadsDefaultsAndIsStillListed) {
  TLobExportSession task;
  FillExport(task);
  const QString path = Path("nowhere.elt");
  // A missing file resets every setting to its default and isn't created, yet its path is still
  // added to the recent list.
  task.LoadFromFile(path);
  EXPECT_TRUE(task.IsSame(TLobExportSession()));
  EXPECT_EQ(task.FileName, path);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(TRecentTaskList::ReadItems(TLobExportSession::RegistryKey), QStringList{path});
}

TEST_F(TaskSession, IsChangedAfterAnEditOnDisk) {
  TLobImportSession task;
  // A fresh task counts as changed, since it matches no saved file.
  EXPECT_TRUE(task.IsChanged());
  FillImport(task);
  task.SaveToFile(Path("p.ilt"));
  EXPECT_FALSE(task.IsChanged());

  // An edit made to the file outside the object shows up, so IsChanged compares against the file
  // on disk.
  TMyIniFile(Path("p.ilt")).WriteString("Import", "Table", "Other");
  EXPECT_TRUE(task.IsChanged());

  TLobImportSession loaded;
  loaded.LoadFromFile(Path("p.ilt"));
  EXPECT_FALSE(loaded.IsChanged());
  loaded.IncludeNameExt = false;
  EXPECT_TRUE(loaded.IsChanged());
}

TEST_F(TaskSession, BlankNameAndDescription) {
  TLobExportSession exportTask;
  // A default task is blank; a folder or a FileName makes it not.
  EXPECT_TRUE(exportTask.IsBlank());
  exportTask.UnloadFolder = "/data/out";
  EXPECT_FALSE(exportTask.IsBlank());
  exportTask.Table = "Orders";
  exportTask.Query = "select 1";
  // Without a FileName the name is the description, and in table mode the source is the table even
  // though a query is set.
  EXPECT_EQ(exportTask.GetName(), "From : Orders\r\nTo : /data/out");
  exportTask.FromType = TExportSource::Query;
  EXPECT_EQ(exportTask.GetDescription(), "From : select 1\r\nTo : /data/out");
  exportTask.FromType = static_cast<TExportSource>(2);
  // Source mode 2 matches no source, so the source part is empty.
  EXPECT_EQ(exportTask.GetDescription(), "\r\nTo : /data/out");
  exportTask.UnloadFolder.clear();
  exportTask.FileName = "a.elt";
  EXPECT_FALSE(exportTask.IsBlank());
  // With a FileName, the name is that file name.
  EXPECT_EQ(exportTask.GetName(), "a.elt");

  TLobImportSession importTask;
  EXPECT_TRUE(importTask.IsBlank());
  importTask.LoadFolder = "/in";
  importTask.Table = "Pics";
  EXPECT_FALSE(importTask.IsBlank());
  EXPECT_EQ(importTask.GetDescription(), "From : /in\r\nTo : Pics");
}

TEST_F(TaskSession, RecentListsHoldTenMostRecentFirstPerKind) {
  QStringList saved;
  // Eleven saves, each path prepended, leave saved newest first; the list keeps ten, so t1 falls
  // off.
  for (int i = 1; i <= 11; ++i) {
    TLobExportSession task;
    saved.prepend(Path(QString("t%1.elt").arg(i)));
    task.SaveToFile(saved.front());
  }
  QStringList expected = saved.mid(0, 10);
  EXPECT_EQ(TRecentTaskList::ReadItems(TLobExportSession::RegistryKey), expected);
  EXPECT_FALSE(TRecentTaskList::ReadItems(TLobExportSession::RegistryKey).contains(Path("t1.elt")));

  // Loading a listed task moves it to the front without duplicating it.
  TLobExportSession again;
  // Loading t5 moves it to the front without duplicating it.
  again.LoadFromFile(Path("t5.elt"));
  expected.removeAll(Path("t5.elt"));
  expected.prepend(Path("t5.elt"));
  EXPECT_EQ(TRecentTaskList::ReadItems(TLobExportSession::RegistryKey), expected);

  // The other kind has its own list.
  TLobImportSession import;
  import.SaveToFile(Path("i.ilt"));
  // The import list holds only the import task saved.
  EXPECT_EQ(TRecentTaskList::ReadItems(TLobImportSession::RegistryKey), QStringList{Path("i.ilt")});
}

TEST_F(TaskSession, RecentListStoresAbsolutePaths) {
  const QString old = QDir::currentPath();
  // Saving by a relative name from inside the temporary folder.
  ASSERT_TRUE(QDir::setCurrent(Dir.path()));
  TLobImportSession task;
  task.SaveToFile("rel.ilt");
  // The working directory is restored before the checks, so a failure can't leave later tests
  // inside the temporary folder.
  QDir::setCurrent(old);
  // FileName keeps the relative name, while the recent list stores the absolute path.
  EXPECT_EQ(task.FileName, "rel.ilt");
  EXPECT_EQ(TRecentTaskList::ReadItems(TLobImportSession::RegistryKey),
            QStringList{QFileInfo(Path("rel.ilt")).absoluteFilePath()});
}
