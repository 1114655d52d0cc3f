// The program a file type opens with is found from desktop entries and the
// user's mimeapps.list files alone, and an Exec line becomes an argument
// vector in which the file's path is always exactly one argument.
#include "viewers/UDesktopApps.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

namespace {

// A path that a shell would split, expand and run; and that holds field codes.
const QString NastyPath = QStringLiteral("/tmp/a b/\"q\" 'r' ; $(touch pwned) `id` %f %U \\n.txt");

// A case of the Exec table: its test name, the Exec line, and the expected argument vector.
struct TExecCase {
  const char* Name;
  QString Exec;
  QStringList Expected;  // "@" stands for the path; empty: the line is refused
};

class ExecLine : public testing::TestWithParam<TExecCase> {};

// Each "@" in the expected list becomes NastyPath. The path holds blanks, quotes, $( ), backticks
// and %f %U, so any splitting, expansion or code replacement inside the path itself would show as
// a mismatch.
TEST_P(ExecLine, GivesTheArgumentVector) {
  QStringList expected;
  for (QString arg : GetParam().Expected) expected << arg.replace(QLatin1Char('@'), NastyPath);
  EXPECT_EQ(ParseExecLine(GetParam().Exec, NastyPath), expected);
}

const TExecCase ExecCases[] = {
    {"SingleFile", QStringLiteral("viewer %f"), {"viewer", "@"}},
    {"FileList", QStringLiteral("viewer %F"), {"viewer", "@"}},
    {"SingleUrl", QStringLiteral("viewer %u"), {"viewer", "@"}},
    {"UrlList", QStringLiteral("viewer --new-window %U"), {"viewer", "--new-window", "@"}},
    {"CodeInsideArgument", QStringLiteral("viewer --open=%f"), {"viewer", "--open=@"}},
    {"NoFileCodeAppendsThePath", QStringLiteral("viewer --read-only"), {"viewer", "--read-only", "@"}},
    {"QuotedProgramWithBlanks",
     QStringLiteral("\"/opt/My Viewer/bin/view er\" %f"),
     {"/opt/My Viewer/bin/view er", "@"}},
    {"QuotedEscapes",
     QStringLiteral("viewer \"say \\\"hi\\\" \\$HOME \\\\ \\`x\\`\" %f"),
     {"viewer", "say \"hi\" $HOME \\ `x`", "@"}},
    {"SingleQuotesAreText", QStringLiteral("viewer 'a b' %f"), {"viewer", "'a", "b'", "@"}},
    {"EmptyQuotedArgumentKept", QStringLiteral("viewer \"\" %f"), {"viewer", "", "@"}},
    {"RunsOfBlanks", QStringLiteral("  viewer \t  %f  "), {"viewer", "@"}},
    {"OtherCodesDropped", QStringLiteral("viewer %i %c %k --x %d %D %n %N %v %m %f"), {"viewer", "--x", "@"}},
    {"PercentEscape", QStringLiteral("viewer --zoom=100%% %f"), {"viewer", "--zoom=100%", "@"}},
    {"ShellCharactersAreText",
     QStringLiteral("viewer ; rm -rf x | y > z %f"),
     {"viewer", ";", "rm", "-rf", "x", "|", "y", ">", "z", "@"}},
    {"UnterminatedQuote", QStringLiteral("viewer \"open %f"), {}},
    {"UnknownCode", QStringLiteral("viewer %z %f"), {}},
    {"TrailingPercent", QStringLiteral("viewer %f %"), {}},
    {"CodeAsProgram", QStringLiteral("%f"), {}},
    {"Empty", QStringLiteral("   "), {}},
};

// Each instance is named after its case, so a failure reads, for example,
// ExecLine.GivesTheArgumentVector/Cases/UnknownCode.
INSTANTIATE_TEST_SUITE_P(Cases, ExecLine, testing::ValuesIn(ExecCases),
                         [](const testing::TestParamInfo<TExecCase>& info) { return std::string(info.param.Name); });

// Creates missing parent folders and truncates the file, so a test can rewrite a list and look up
// again.
void WriteText(const QString& fileName, const QByteArray& text) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(fileName).absolutePath()));
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// A minimal application entry; extra is appended after MimeType, for keys such as Hidden or
// TryExec.
QByteArray Entry(const QByteArray& exec, const QByteArray& mimeTypes, const QByteArray& extra = {}) {
  return "[Desktop Entry]\nType=Application\nName=Test\nExec=" + exec + "\nMimeType=" + mimeTypes + "\n" + extra;
}

// Desktop folders of the test's own. The machine's data folders stay last
// in the search path, since the MIME database is read from them; the test
// types are ones no installed application names, and the tests of real
// types leave the machine's applications out (OwnApps).
class DesktopApps : public testing::Test {
protected:
  // The machine's XDG_DATA_DIRS is read before it is overridden, falling back to
  // /usr/local/share:/usr/share when unset. Config and data homes then point into Root, and
  // ProcessState restores the environment in TearDown. "Test:Other" gives the desktops "test" and
  // "other", in that order.
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    const QString systemData = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    State.SetEnv("XDG_CONFIG_HOME", Path("config").toUtf8());
    State.SetEnv("XDG_CONFIG_DIRS", Path("etc-xdg").toUtf8());
    State.SetEnv("XDG_DATA_HOME", Path("data").toUtf8());
    State.SetEnv("XDG_DATA_DIRS", (Path("usr-local-share") + ":" + Path("usr-share") + ":" + systemData).toUtf8());
    State.SetEnv("XDG_CURRENT_DESKTOP", "Test:Other");
  }
  void TearDown() override { State.Restore(); }

  QString Path(const QString& relative) const { return Root.filePath(relative); }
  // A new TDesktopApps is built on each call, so each lookup follows the files as written so far;
  // no entry gives an empty id.
  QString DefaultId(const QString& mimeType) const {
    const auto entry = TDesktopApps().DefaultApplication(mimeType);
    return entry ? entry->Id : QString();
  }
  // The lambda is true for folders outside Root, so removeIf keeps only the test's own folders.
  // Real MIME types can then be tested without the machine's installed applications.
  TDesktopApps OwnApps() const {
    auto folders = TDesktopApps::FoldersFromEnvironment();
    auto own = [this](const QString& folder) { return !folder.startsWith(Root.path()); };
    folders.ListFolders.removeIf(own);
    folders.ApplicationFolders.removeIf(own);
    return TDesktopApps(folders);
  }

  QTemporaryDir Root;
  ProcessState State;
};

// Only the leading folders are compared, since the machine's data folders follow. The config home
// and config dirs come before the application folders in the list search.
TEST_F(DesktopApps, FoldersFollowTheEnvironmentInPrecedenceOrder) {
  const auto folders = TDesktopApps::FoldersFromEnvironment();
  const QStringList applications{Path("data/applications"), Path("usr-local-share/applications"),
                                 Path("usr-share/applications")};
  EXPECT_EQ(folders.ApplicationFolders.mid(0, 3), applications);
  EXPECT_EQ(folders.ListFolders.mid(0, 5), QStringList({Path("config"), Path("etc-xdg")}) + applications);
  EXPECT_EQ(folders.Desktops, QStringList({"test", "other"}));
}

TEST_F(DesktopApps, EntryNamingTheTypeIsTheDefaultWhenNoListChooses) {
  WriteText(Path("usr-share/applications/b-viewer.desktop"), Entry("bview %f", "text/x-corvalen;"));
  WriteText(Path("usr-share/applications/a-viewer.desktop"), Entry("aview %f", "image/x-other;text/x-corvalen"));
  WriteText(Path("usr-share/applications/vendor/sub/c.desktop"), Entry("cview %f", "text/x-vendor"));
  // Ordered by id within a folder.
  EXPECT_EQ(DefaultId("text/x-corvalen"), "a-viewer.desktop");
  // An entry in a sub-folder has the folder in its id.
  EXPECT_EQ(DefaultId("text/x-vendor"), "vendor-sub-c.desktop");
  EXPECT_EQ(DefaultId("text/x-nobody"), QString());
}

// The list in etc-xdg (d) beats the one in an application folder (e). In the user's list the first
// usable id wins: missing, hidden, with an absent TryExec program or with an Exec line that is
// refused (%z) are skipped, which leaves c. In one folder a desktop's own list beats the plain
// one, and "test", named first in XDG_CURRENT_DESKTOP, beats "other".
TEST_F(DesktopApps, MimeAppsListsChooseInPrecedenceOrder) {
  for (const char* id : {"a", "b", "c", "d", "e"})
    WriteText(Path("usr-share/applications/%1.desktop").arg(id), Entry(QByteArray(id) + "view %f", "text/x-corvalen"));
  WriteText(Path("usr-share/applications/hidden.desktop"), Entry("hview %f", "text/x-corvalen", "Hidden=true\n"));
  WriteText(Path("usr-share/applications/tryexec.desktop"),
            Entry("tview %f", "text/x-corvalen", "TryExec=/nonexistent/tview\n"));
  WriteText(Path("usr-share/applications/broken.desktop"), Entry("bad %z", "text/x-corvalen"));
  WriteText(Path("usr-share/applications/mimeapps.list"), "[Default Applications]\ntext/x-corvalen=e.desktop\n");
  WriteText(Path("etc-xdg/mimeapps.list"), "[Default Applications]\ntext/x-corvalen=d.desktop\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), "d.desktop");

  // The user's list wins; ids that are missing, hidden, not installed or
  // have a broken Exec line are passed over.
  WriteText(Path("config/mimeapps.list"),
            "# mine\n[Default Applications]\n"
            "text/x-corvalen=missing.desktop;hidden.desktop;tryexec.desktop;broken.desktop;c.desktop;a.desktop\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), "c.desktop");

  // The current desktop's list comes before the plain one of the same folder.
  WriteText(Path("config/other-mimeapps.list"), "[Default Applications]\ntext/x-corvalen=b.desktop\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), "b.desktop");
  WriteText(Path("config/test-mimeapps.list"), "[Default Applications]\ntext/x-corvalen=a.desktop\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), "a.desktop");
}

// An Added association works even though b's own entry names another type, and the removal hides
// a. In the user's list, the removal of b outweighs the addition of b in the same file, which
// leaves c. With the removal alone no association is left: a and b are removed and c never names
// the type.
TEST_F(DesktopApps, AddedAndRemovedAssociations) {
  WriteText(Path("usr-share/applications/a.desktop"), Entry("aview %f", "text/x-corvalen"));
  WriteText(Path("usr-share/applications/b.desktop"), Entry("bview %f", "image/x-other"));
  WriteText(Path("usr-share/applications/c.desktop"), Entry("cview %f", "image/x-other"));
  WriteText(Path("data/applications/mimeapps.list"),
            "[Added Associations]\ntext/x-corvalen=b.desktop;\n[Removed Associations]\ntext/x-corvalen=a.desktop;\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), "b.desktop");

  // A removal in a more important list hides the association below it.
  WriteText(
      Path("config/mimeapps.list"),
      "[Removed Associations]\ntext/x-corvalen=b.desktop\n[Added Associations]\ntext/x-corvalen=b.desktop;c.desktop\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), "c.desktop");
  WriteText(Path("config/mimeapps.list"), "[Removed Associations]\ntext/x-corvalen=b.desktop\n");
  EXPECT_EQ(DefaultId("text/x-corvalen"), QString());
}

// The same id in the user's data folder replaces the system's entry, file name included.
TEST_F(DesktopApps, UsersEntryShadowsTheSystemsOfTheSameId) {
  WriteText(Path("usr-share/applications/a.desktop"), Entry("system-view %f", "text/x-corvalen"));
  WriteText(Path("data/applications/a.desktop"), Entry("my-view %f", "text/x-corvalen"));
  const auto entry = TDesktopApps().DefaultApplication(QStringLiteral("text/x-corvalen"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Exec, "my-view %f");
  EXPECT_EQ(entry->FileName, Path("data/applications/a.desktop"));

  // And a user's entry that hides itself hides the system's too.
  WriteText(Path("data/applications/a.desktop"), Entry("my-view %f", "text/x-corvalen", "Hidden=true\n"));
  EXPECT_EQ(DefaultId("text/x-corvalen"), QString());
}

// Keys are unescaped before Exec quoting: \s becomes a blank, \t a tab that splits arguments, and
// the four backslashes in the file become two and then one inside quotes. Exec in another group
// and the second Exec are ignored, and Name[de] does not replace Name. The blanks around "=" are
// trimmed, and \; keeps a semicolon inside one MIME type. A file that does not exist gives no
// entry.
TEST_F(DesktopApps, EntryValuesAreUnescapedBeforeTheExecQuoting) {
  // In the file a literal backslash inside a quoted argument takes four.
  WriteText(Path("data/applications/e.desktop"),
            "[Desktop Action New]\nExec=wrong\n"
            "[Desktop Entry]\nName=E\nName[de]=Ee\nType = Application\n"
            "Exec=view\\s--dir \"C:\\\\\\\\docs\" --tab=\\t %f\n"
            "Exec=second\nMimeType=text/x-a\\;b;text/x-c\n");
  const auto entry = ReadDesktopEntry(Path("data/applications/e.desktop"), QStringLiteral("e.desktop"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Name, "E");
  EXPECT_EQ(entry->Type, "Application");
  EXPECT_EQ(entry->MimeTypes, QStringList({"text/x-a;b", "text/x-c"}));
  EXPECT_EQ(ParseExecLine(entry->Exec, QStringLiteral("/f")),
            QStringList({"view", "--dir", "C:\\docs", "--tab=", "/f"}));
  EXPECT_FALSE(ReadDesktopEntry(Path("data/applications/none.desktop"), QStringLiteral("none.desktop")));
}

// text/x-csrc has no entry of its own; the entry for text/plain answers only when the lookup is
// allowed to climb to parent types.
TEST_F(DesktopApps, TypesFallBackToAncestorsOnlyWhenAsked) {
  WriteText(Path("usr-share/applications/text.desktop"), Entry("tview %f", "text/plain"));
  const QMimeDatabase db;
  const QMimeType csource = db.mimeTypeForName(QStringLiteral("text/x-csrc"));
  ASSERT_TRUE(csource.isValid());
  const TDesktopApps apps = OwnApps();
  EXPECT_FALSE(apps.DefaultApplication(csource, false));
  const auto entry = apps.DefaultApplication(csource, true);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Id, "text.desktop");
}

// Only types that a visible entry opens are listed: the hidden GIF entry adds nothing. Each type
// is shown with its description and its suffix, dot included.
TEST_F(DesktopApps, FileTypesAreTheOpenableTypesWithTheirDescription) {
  WriteText(Path("usr-share/applications/text.desktop"), Entry("tview %f", "text/plain;application/pdf"));
  WriteText(Path("usr-share/applications/png.desktop"), Entry("pview %f", "image/png"));
  WriteText(Path("usr-share/applications/gif.desktop"), Entry("gview %f", "image/gif", "Hidden=true\n"));
  const QList<TFileType> types = ListFileTypes(OwnApps());
  QStringList lines;
  for (const TFileType& type : types) lines << type.DisplayText();
  EXPECT_EQ(lines, QStringList({"PDF document (.pdf)", "PNG image (.png)", "plain text document (.txt)"}));
  ASSERT_EQ(types.size(), 3);
  EXPECT_EQ(types[1].MimeType, "image/png");
  EXPECT_EQ(types[1].Extension, ".png");
}

}  // namespace
