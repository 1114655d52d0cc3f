// What the exception report carries and where it may go, without windows:
// short messages, the fields, masked secrets, the address check, the saved text.
#include "base/UExceptionReport.h"
#include "base/URegistry.h"
#include "base/UVersion.h"

#include "ProcessState.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

class ExceptionReport : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    State.SetEnv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
    State.SetEnv("XDG_DATA_HOME", Home.filePath("data").toUtf8());
  }
  void TearDown() override { State.Restore(); }

  QTemporaryDir Home;
  ProcessState State;
};

TEST_F(ExceptionReport, ShortMessages) {
  struct Case {
    QString message;
    QString shown;
  };
  const Case cases[] = {
      {"Access violation at address 0040A1B2 in module 'corvalen'. Read of address 00000000", "Memory Error"},
      {"Access violation", "Memory Error"},
      {"Assertion failure (ULobExporter.cpp, line 120)", "Assertion failure"},
      // The prefixes are case-sensitive and must start the message.
      {"access violation at address 0", "access violation at address 0"},
      {"Error: Access violation at address 0", "Error: Access violation at address 0"},
      {"UniDAC: connection lost", "Database Error"},
      {"The server closed the UniDAC session", "Database Error"},
      // Assertion and memory win over the data-access word.
      {"Access violation in UniDAC", "Memory Error"},
      {"unidac lower case", "unidac lower case"},
      {"Cannot open file \"a.txt\"", "Cannot open file \"a.txt\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TExceptionReport::ShortMessage(c.message), c.shown) << qPrintable(c.message);
}

TEST_F(ExceptionReport, PasswordsAreMasked) {
  struct Case {
    QString text;
    QString masked;
  };
  const Case cases[] = {
      // Connection strings, as the data layer and drivers write them.
      {"DRIVER={FreeTDS};SERVER=db1;UID=sa;PWD=s3cret;DATABASE=Docs",
       "DRIVER={FreeTDS};SERVER=db1;UID=sa;PWD=***;DATABASE=Docs"},
      {"UID=sa;PWD={se;cr}}et};APP=x", "UID=sa;PWD={***};APP=x"},
      {"uid=sa;pwd=abc", "uid=sa;pwd=***"},
      {"Password=Tr0ub4dor&3;User ID=ann", "Password=***;User ID=ann"},
      // Task and INI files: the whole rest of the line, spaces included.
      {"[SourceDB]\r\nServer=db1\r\nPassword=my long secret\r\nSavePassword=-1\r\n",
       "[SourceDB]\r\nServer=db1\r\nPassword=***\r\nSavePassword=-1\r\n"},
      {"SSHPassword=0A1B2C\nSSHPasswordEncrypted=-1\nSSHSavePassword=-1",
       "SSHPassword=***\nSSHPasswordEncrypted=-1\nSSHSavePassword=-1"},
      {"Password = spaced", "Password = ***"},
      // Command lines and batch files.
      {"corvalen.exe password=\"p w\" logfile=\"a.log\"", "corvalen.exe password=\"***\" logfile=\"a.log\""},
      // Addresses with a user's password.
      {"tunnel ssh://ann:hunter2@gw.example.org:22 open", "tunnel ssh://ann:***@gw.example.org:22 open"},
      // Nothing secret: unchanged.
      {"Password=", "Password="},
      {"Save Password flag; PasswordEncrypted=1", "Save Password flag; PasswordEncrypted=1"},
      {"Export of 12 rows done", "Export of 12 rows done"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TExceptionReport::MaskPasswords(c.text), c.masked) << qPrintable(c.text);
}

TEST_F(ExceptionReport, AddedSecretKeysAreMaskedByWholeName) {
  TExceptionReport::AddSecretKeys({QStringLiteral("report_token")});
  struct Case {
    QString text;
    QString masked;
  };
  const Case cases[] = {
      {"run report_token=abc logfile=a.log", "run report_token=***"},
      {"REPORT_TOKEN=\"a b\" next", "REPORT_TOKEN=\"***\" next"},
      // Only the whole name: longer or prefixed names are other keys.
      {"report_tokens=abc", "report_tokens=abc"},
      {"my_report_token=abc", "my_report_token=abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(TExceptionReport::MaskPasswords(c.text), c.masked) << qPrintable(c.text);
}

TEST_F(ExceptionReport, FieldsInOrderWithTheirValues) {
  const QString missing = Home.filePath("no/access.exe");
  const QString notExecutable = Home.filePath("excel.txt");
  {
    QFile f(notExecutable);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain");
  }
  const QString systemInfo =
      "Debian GNU/Linux 12 (Linux 6.1 x86_64, 64-bit)\r\nSystem Language: English\r\nSystem Decimal Separator: .";
  const QString error = "Access violation at address 0; PWD=topsecret;";
  const QString arch = QSysInfo::WordSize == 64 ? " (x64)" : " (x86)";

  struct Case {
    QString accessPath;  // null: not written, so read as missing
    QString excelPath;
    QString access;
    QString excel;
  };
  const Case cases[] = {
      {QString(), QString(), " (x86)", " (x86)"},
      {missing, "", "not installed (x86)", " (x86)"},
      // The test program itself is an executable of this build's width.
      {"/proc/self/exe", notExecutable, arch, " (x86)"},
  };
  for (const Case& c : cases) {
    if (!c.accessPath.isNull()) WriteRegString("Software\\Vellmark\\Tool", "AccessPath", c.accessPath);
    if (!c.excelPath.isNull()) WriteRegString("Software\\Vellmark\\Tool", "ExcelPath", c.excelPath);
    const TReportFields fields = TExceptionReport::Fields(error, systemInfo, "Tool");
    EXPECT_EQ(fields.Names(),
              (QStringList{"app_name", "os_version", "app_version", "access_version", "excel_version", "info", "msg"}));
    EXPECT_EQ(fields.Value("app_name"), "Corvalen");
    EXPECT_EQ(fields.Value("os_version"), "Debian GNU/Linux 12 (Linux 6.1 x86_64, 64-bit)");
    EXPECT_EQ(fields.Value("app_version"), Corvalen::ProductVersion() + arch);
    EXPECT_EQ(fields.Value("access_version"), c.access) << qPrintable(c.accessPath);
    EXPECT_EQ(fields.Value("excel_version"), c.excel) << qPrintable(c.excelPath);
    EXPECT_EQ(fields.Value("info"),
              "Exception: Access violation at address 0; PWD=***;\r\n\r\nSystem Info: " + systemInfo);
    EXPECT_EQ(fields.Value("msg"), "Access violation at address 0; PWD=***;");
  }
  // Reading made the two values, empty, where a user can set them.
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Vellmark\\Tool", false));
  EXPECT_TRUE(registry.ValueExists("AccessPath"));
  EXPECT_TRUE(registry.ValueExists("ExcelPath"));
}

TEST_F(ExceptionReport, ReportFieldsKeepTheirOrder) {
  TReportFields fields;
  fields.SetValue("msg", "a");
  fields.SetValue("log", "b");
  fields.SetValue("msg", "c");  // replaced in place
  fields.SetValue("screenshot", "d");
  fields.Remove("log");
  EXPECT_EQ(fields.Names(), (QStringList{"msg", "screenshot"}));
  EXPECT_EQ(fields.Value("msg"), "c");
  EXPECT_FALSE(fields.Contains("log"));
  EXPECT_EQ(fields.Value("log"), "");
}

TEST_F(ExceptionReport, FileParts) {
  struct Case {
    QString name;
    QString value;
    bool file;
    QString type;
  };
  const Case cases[] = {
      {"screenshot", "/home/ann/.local/share/Corvalen/screenshot.jpg", true, "mime/jpeg"},
      {"Screenshot2", "/tmp/SHOT.GIF", true, "mime/gif"},
      {"my_screenshot", "/tmp/shot.png", true, "mime/png"},
      {"log", "screenshot.jpg", false, ""},
      {"msg", "x", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TExceptionReport::IsFilePart(c.name), c.file) << qPrintable(c.name);
    if (c.file) {
      EXPECT_EQ(TExceptionReport::FileContentType(c.value), c.type) << qPrintable(c.value);
    }
  }
}

TEST_F(ExceptionReport, AddressesAReportMayGoTo) {
  struct Case {
    QString address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://corvalen.example.org/report_exception.php", true},
      {"HTTPS://corvalen.example.org:8443/r", true},
      {"http://127.0.0.1:8080/report", true},
      {"http://127.3.4.5/report", true},
      {"http://localhost/report", true},
      {"http://LOCALHOST:81/report", true},
      {"http://[::1]:8080/report", true},
      {"http://corvalen.example.org/report_exception.php", false},
      {"http://10.0.0.5/report", false},
      {"http://128.0.0.1/report", false},
      {"http://127.0.0.1.example.org/report", false},
      {"http://localhost.example.org/report", false},
      {"ftp://corvalen.example.org/report", false},
      {"file:///tmp/report", false},
      {"corvalen.example.org/report", false},
      {"https://", false},
  };
  for (const Case& c : cases) {
    const QString refusal = TExceptionReport::CheckAddress(c.address);
    EXPECT_EQ(refusal.isEmpty(), c.allowed) << qPrintable(c.address) << ": " << qPrintable(refusal);
    if (!c.allowed) {
      EXPECT_TRUE(refusal.contains(c.address)) << qPrintable(refusal);
    }
  }
  EXPECT_TRUE(TExceptionReport::CheckAddress("http://db.example.org/r").contains("https"));
}

TEST_F(ExceptionReport, AddressIsAUserSetting) {
  EXPECT_EQ(TExceptionReport::Address(), "");
  TExceptionReport::SetAddress("https://reports.example.org/in");
  EXPECT_EQ(TExceptionReport::Address(), "https://reports.example.org/in");
  EXPECT_EQ(ReadRegString("Software\\Vellmark\\Corvalen", "ExceptionReportAddress"), "https://reports.example.org/in");
}

TEST_F(ExceptionReport, SavedText) {
  TReportFields fields;
  fields.SetValue("app_name", "Corvalen");
  fields.SetValue("info", "Exception: x\r\n\r\nSystem Info: y");
  fields.SetValue("log", "line 1\nline 2\r\n");
  EXPECT_EQ(TExceptionReport::Text(fields),
            "[app_name]\r\nCorvalen\r\n\r\n"
            "[info]\r\nException: x\r\n\r\nSystem Info: y\r\n\r\n"
            "[log]\r\nline 1\r\nline 2\r\n\r\n");
}

TEST_F(ExceptionReport, ScreenshotFileIsInTheDataFolder) {
  EXPECT_EQ(TExceptionReport::ScreenshotFileName(), Home.filePath("data") + "/Corvalen/screenshot.jpg");
}

}  // namespace
