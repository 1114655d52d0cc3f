#include "base/UException.h"
#include "base/UMyIniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace {

class IniFile : public ::testing::Test {
protected:
  QString Write(const QByteArray& contents) {
    QFile file(FileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    return FileName;
  }
  QByteArray Contents() const {
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir Dir;
  QString FileName = Dir.filePath("task.elt");
};

}  // namespace

TEST_F(IniFile, ReadsCaseInsensitivelyTrimmedAndUnquoted) {
  Write(
      "; comment\r\n[Export]\r\n  Table = dbo.Files  \r\nQuoted=\"a b \"\r\nSingle='x'\r\nMixed=\"x'\r\n"
      "Inner=a \"b\" c\r\nEmpty=\r\nTable=second wins not\r\n[SourceDB]\r\nServer=db1\r\n");
  TMyIniFile ini(FileName);
  const struct {
    const char* Section;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"Export", "Table", "dbo.Files"},  {"EXPORT", "table", "dbo.Files"}, {"export", "Quoted", "a b "},
      {"Export", "Single", "x"},         {"Export", "Mixed", "\"x'"},      {"Export", "Inner", "a \"b\" c"},
      {"Export", "Empty", ""},           {"sourcedb", "SERVER", "db1"},    {"Export", "Server", "<default>"},
      {"Missing", "Table", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), QString::fromUtf8(c.Expected))
        << c.Section << "." << c.Key;
  EXPECT_EQ(ini.ReadSections(), (QStringList{"Export", "SourceDB"}));
  EXPECT_EQ(ini.ReadSection("export"), (QStringList{"Table", "Quoted", "Single", "Mixed", "Inner", "Empty"}));
  EXPECT_TRUE(ini.SectionExists("SOURCEDB"));
  EXPECT_TRUE(ini.ValueExists("Export", "empty"));
  EXPECT_FALSE(ini.ValueExists("Export", "Server"));
}

TEST_F(IniFile, LongValuesAreReadWholeUpTo307200Characters) {
  const QByteArray exact(307200, 'q');
  Write("[Export]\nQuery=" + exact + "\nLonger=" + exact + "tail\nShort=1\n");
  const TMyIniFile longReader(FileName);
  EXPECT_EQ(longReader.ReadString("Export", "Query", "").size(), 307200);
  EXPECT_EQ(longReader.ReadString("Export", "Longer", ""), QString::fromLatin1(exact));
  EXPECT_EQ(longReader.ReadInteger("Export", "Short", 0), 1);
  // The standard reader stops at 2,047 characters.
  const TIniFile standard(FileName);
  EXPECT_EQ(standard.ReadString("Export", "Query", "").size(), 2047);
}

TEST_F(IniFile, IntegersAndBooleans) {
  Write(
      "[S]\nDec=42\nNeg=-7\nHex=0x1F\nHexUpper=0XFF\nBlank= 12 \nWord=abc\nHalf=12abc\nBig=99999999999\n"
      "Two=2\nZero=0\nTrueWord=True\n");
  TMyIniFile ini(FileName);
  const struct {
    const char* Key;
    int Expected;
  } ints[] = {{"Dec", 42}, {"Neg", -7}, {"Hex", 31}, {"HexUpper", 255}, {"Blank", 12},
              {"Word", 5}, {"Half", 5}, {"Big", 5},  {"Missing", 5}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("S", c.Key, 5), c.Expected) << c.Key;
  EXPECT_TRUE(ini.ReadBool("S", "Two", false));
  EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
  EXPECT_FALSE(ini.ReadBool("S", "TrueWord", false));  // not a number: the default
  EXPECT_TRUE(ini.ReadBool("S", "Missing", true));

  ini.WriteBool("S", "Two", ini.ReadBool("S", "Two", false));
  ini.WriteInteger("S", "Neg", -8);
  EXPECT_EQ(ini.ReadString("S", "Two", ""), "1");
  EXPECT_EQ(ini.ReadInteger("S", "Neg", 0), -8);
}

TEST_F(IniFile, WritesInPlaceKeepingOtherSectionsKeysAndComments) {
  Write("[Export]\r\nTable=a\r\nQuery=select 1\r\n\r\n; keep me\r\n[SourceDB]\r\nServer=db1\r\nPort=1433\r\n");
  TIniFile ini(FileName);
  ini.WriteString("export", "TABLE", "b");          // existing key: same line
  ini.WriteString("Export", "Folder", "/tmp/out");  // new key: end of its section
  ini.WriteString("TargetDB", "Server", "db2");     // new section: end of file
  EXPECT_EQ(Contents(),
            QByteArray("[Export]\r\nTABLE=b\r\nQuery=select 1\r\nFolder=/tmp/out\r\n\r\n; keep me\r\n[SourceDB]\r\n"
                       "Server=db1\r\nPort=1433\r\n\r\n[TargetDB]\r\nServer=db2\r\n"));
  ini.DeleteKey("Export", "query");
  ini.EraseSection("sourcedb");
  EXPECT_EQ(Contents(),
            QByteArray("[Export]\r\nTABLE=b\r\nFolder=/tmp/out\r\n\r\n; keep me\r\n[TargetDB]\r\nServer=db2\r\n"));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"task.elt"});
}

TEST_F(IniFile, NewFileIsUtf8AndValuesStayOneLine) {
  TIniFile ini(FileName);
  ini.WriteString("Export", "Where", "a = 'ü'\r\nand b = 1\nor c");
  EXPECT_EQ(Contents(), QString("[Export]\nWhere=a = 'ü' and b = 1 or c\n").toUtf8());
  EXPECT_EQ(ini.ReadSections(), QStringList{"Export"});
}

TEST_F(IniFile, WindowsFilesAreReadAsWindows1252) {
  Write("[Export]\r\nFolder=C:\\Daten\\caf\xe9 \x80 \x93x\x94\r\n");
  TMyIniFile ini(FileName);
  EXPECT_EQ(ini.ReadString("Export", "Folder", ""), QString::fromUtf8("C:\\Daten\\café € “x”"));
  // Rewritten files come out in UTF-8 with the old text intact.
  ini.WriteString("Export", "Table", "t");
  EXPECT_EQ(ini.ReadString("Export", "Folder", ""), QString::fromUtf8("C:\\Daten\\café € “x”"));
  EXPECT_TRUE(Contents().contains("caf\xc3\xa9"));
}

TEST_F(IniFile, ConcurrentWritersLoseNoKey) {
  constexpr int Threads = 4, KeysEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([this, t] {
      TIniFile ini(FileName);
      for (int i = 0; i < KeysEach; ++i)
        ini.WriteInteger(QStringLiteral("S%1").arg(t % 2), QStringLiteral("k%1_%2").arg(t).arg(i), i);
    });
  for (auto& thread : threads) thread.join();
  TIniFile ini(FileName);
  EXPECT_EQ(ini.ReadSection("S0").size() + ini.ReadSection("S1").size(), Threads * KeysEach);
  EXPECT_EQ(ini.ReadInteger("S1", "k3_24", -1), 24);
}

TEST_F(IniFile, FileThatCannotBeWrittenRaisesIoError) {
  TIniFile ini(Dir.filePath("no/such/folder/config.ini"));
  EXPECT_EQ(ini.ReadString("Export", "x", "d"), "d");
  try {
    ini.WriteString("Export", "x", "1");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(ini.FileName())) << e.what();
  }
}

// The section writer changes its own section's keys and nothing else: the
// other sections, comments, blank lines and line ends come out byte for byte.
TEST_F(IniFile, SectionWriterKeepsEverythingElseByteForByte) {
  const TIniFile::TValues values = {{"Table", "New"}, {"Where", " a "}, {"Query", "x"}};
  const struct {
    const char* Name;
    const char* Before;
    const char* After;
  } cases[] = {
      {"CRLF file, section between logon sections",
       "[SourceDB]\r\nServer=db1\r\n\r\n[Export]\r\nTable=Old\r\nComment=mine\r\n; "
       "note\r\n\r\n[TargetDB]\r\nServer=db2\r\n",
       "[SourceDB]\r\nServer=db1\r\n\r\n[Export]\r\nTable=New\r\nComment=mine\r\nWhere=\" a \"\r\nQuery=x\r\n; "
       "note\r\n\r\n"
       "[TargetDB]\r\nServer=db2\r\n"},
      {"file without the section", "; top\n[SourceDB]\nServer=db1\n",
       "; top\n[SourceDB]\nServer=db1\n\n[Export]\nTable=New\nWhere=\" a \"\nQuery=x\n"},
      {"file ending in a blank line", "[SourceDB]\nServer=db1\n\n",
       "[SourceDB]\nServer=db1\n\n[Export]\nTable=New\nWhere=\" a \"\nQuery=x\n"},
      {"CRLF file without the section", "[TargetDB]\r\nServer=db2",
       "[TargetDB]\r\nServer=db2\r\n\r\n[Export]\r\nTable=New\r\nWhere=\" a \"\r\nQuery=x\r\n"},
      {"empty file", "", "[Export]\nTable=New\nWhere=\" a \"\nQuery=x\n"},
      {"names in other cases keep the header's spelling", "[EXPORT]\nTABLE=Old\nquery=y\n",
       "[EXPORT]\nTable=New\nQuery=x\nWhere=\" a \"\n"},
      {"only the first of two like-named sections", "[Export]\nTable=1\n[Other]\nk=v\n[Export]\nTable=2\n",
       "[Export]\nTable=New\nWhere=\" a \"\nQuery=x\n[Other]\nk=v\n[Export]\nTable=2\n"},
      {"section empty so far, before a comment", "[Export]\n; keys follow\n[Next]\n",
       "[Export]\nTable=New\nWhere=\" a \"\nQuery=x\n; keys follow\n[Next]\n"},
  };
  for (const auto& c : cases) {
    Write(c.Before);
    TIniFile(FileName).WriteSection("Export", values);
    EXPECT_EQ(Contents(), QByteArray(c.After)) << c.Name;
  }
}

// Every value reads back as written, apart from line breaks, which become
// blanks: a value is one line.
TEST_F(IniFile, SectionWriterValuesReadBackUnchanged) {
  const struct {
    const char* Value;
    const char* ReadBack;
  } cases[] = {
      {"plain", "plain"},
      {"'a' = 'a'", "'a' = 'a'"},
      {"\"quoted\"", "\"quoted\""},
      {"\"\"", "\"\""},
      {"''", "''"},
      {"\"", "\""},
      {"'", "'"},
      {"\"mixed'", "\"mixed'"},
      {"  lead", "  lead"},
      {"trail  ", "trail  "},
      {"\ttab\t", "\ttab\t"},
      {"x = 'y'", "x = 'y'"},
      {"", ""},
      {"a=b", "a=b"},
      {"[not a section]", "[not a section]"},
      {";not a comment", ";not a comment"},
      {"select a,\r\n  b\r\nfrom t", "select a,   b from t"},
      {"a\nb\rc", "a b c"},
      {"\r\nstarts with a break", " starts with a break"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    TIniFile(FileName).WriteSection("Export", {{"Before", "1"}, {"Value", QString::fromUtf8(c.Value)}, {"After", "2"}});
    const TMyIniFile ini(FileName);
    EXPECT_EQ(ini.ReadString("Export", "Value", "<missing>"), QString::fromUtf8(c.ReadBack)) << c.Value;
    EXPECT_EQ(ini.ReadString("Export", "After", ""), "2") << c.Value;
    EXPECT_EQ(ini.ReadSection("Export"), (QStringList{"Before", "Value", "After"})) << c.Value;
  }
}

TEST_F(IniFile, SectionWriterCreatesNewFilesWithTheGivenModeAndKeepsAnExistingFilesMode) {
  const auto groupOrOther = [this] {
    return QFile::permissions(FileName) &
           (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
  };
  TIniFile(FileName).WriteSection("Export", {{"Table", "t"}}, 0600);
  EXPECT_EQ(groupOrOther(), QFileDevice::Permissions());

  QFile::setPermissions(FileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  TIniFile(FileName).WriteSection("Export", {{"Table", "u"}}, 0600);
  EXPECT_EQ(groupOrOther(), QFileDevice::ReadGroup);
  EXPECT_EQ(TIniFile(FileName).ReadString("Export", "Table", ""), "u");
}

TEST_F(IniFile, SectionWriterFailureRaisesIoErrorAndLeavesNoFile) {
  const QString path = Dir.filePath("no/such/folder/task.elt");
  try {
    TIniFile(path).WriteSection("Export", {{"Table", "t"}});
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_TRUE(e.Message().contains(path)) << e.what();
  }
  EXPECT_FALSE(QFile::exists(path));
}
