// Connection options: settings store, INI sections, command line, the
// connection, and the password cipher.
#include "db/UDBObjectFactory.h"
#include "base/UIniFile.h"
#include "base/URegistry.h"
#include "db/UDAConnection.h"
#include "db/UMsSqlDBLogonOption.h"
#include "db/USSHConnection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Settings-store key that holds each saved connection entry as a subkey and the LastServer value;
// GetListKey returns exactly this key. The store fixture deletes it before each test, so entries
// left by one test never show up in another test's listing.
const QString kListKey = QStringLiteral("Software\\Vellmark\\SqlServerList");

// Runs the action and returns the Message of any Exception it throws, or an empty string if it
// returns normally. Tests can therefore compare error text directly. Other exception types are not
// caught and fail the test.
QString ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// ---- Password cipher --------------------------------------------------------

struct CipherCase {
  // The clear text as UTF-8; the test converts it with fromUtf8, so non-ASCII input reaches the
  // cipher as characters.
  const char* Plain;
  // Lower-case hex of the expected ciphertext: 16 hex characters per 8-byte block. "12345678"
  // fills exactly one block and gives 16 characters, with no extra padding block. "ninechars" (9)
  // and "Tr0ub4dor&3" (11) need two blocks and give 32.
  const char* Hex;
};

// Computed once with an independent DES: MD5 by Python's hashlib, DES-ECB by
//   openssl enc -des-ecb -provider legacy -provider default -K 3530334343423439 -nopad
// on the zero-padded low bytes (key "503CCB49": MD5 of "2\0" "7\0" "1" of the
// built-in phrase "27183").
const CipherCase kCipherCases[] = {
    {"a", "4b259b7c2895429f"},
    {"sa", "d4a1a80ee8062e36"},
    {"password", "7334e6befb4f1ccd"},
    {"12345678", "836995a814d40a9f"},
    {"Tr0ub4dor&3", "d43b0780e030a8157a29d760360cd628"},
    {"ninechars", "3be0b3da06aea9a1e2f8016d70623bfe"},
};

// Holds no state; each instantiated value below becomes one run of the test.
class CipherTest : public ::testing::TestWithParam<CipherCase> {};

// Checks the fixed vector in both directions. A change to key derivation or padding then fails the
// encrypt check, even if encrypting and decrypting still agree with each other.
TEST_P(CipherTest, MatchesIndependentDesAndRoundTrips) {
  const CipherCase c = GetParam();
  const QString plain = QString::fromUtf8(c.Plain);
  // The comparison is exact against lower-case literals, so EncryptPassword must emit lower-case
  // hex.
  EXPECT_EQ(EncryptPassword(plain, DefaultPassPhrase()), QString::fromLatin1(c.Hex));
  EXPECT_EQ(DecryptPassword(QString::fromLatin1(c.Hex), DefaultPassPhrase()), plain);
  // Upper-case hex reads the same.
  EXPECT_EQ(DecryptPassword(QString::fromLatin1(c.Hex).toUpper(), DefaultPassPhrase()), plain);
}

// Each element of kCipherCases is listed by hand, so a vector added to the array runs only once it
// is also added here. The extra case has 8 characters but 10 UTF-8 bytes, and its ciphertext is
// one 16-hex block. That shows the cipher pads per character, not per UTF-8 byte.
INSTANTIATE_TEST_SUITE_P(Vectors, CipherTest,
                         ::testing::Values(kCipherCases[0], kCipherCases[1], kCipherCases[2], kCipherCases[3],
                                           kCipherCases[4], kCipherCases[5],
                                           // U+00E4 and U+00F6 keep their low bytes 0xE4 and 0xF6.
                                           CipherCase{"p\xc3\xa4ssw\xc3\xb6rd", "43b6565bb99f7ca1"}));

TEST(PasswordCipher, EdgeCases) {
  const QString phrase = DefaultPassPhrase();
  // The built-in phrase is five characters long; every default-phrase vector above depends on that
  // phrase.
  EXPECT_EQ(phrase.size(), 5);
  // An empty input gives an empty result in both directions: no padding block is produced for
  // nothing.
  EXPECT_EQ(EncryptPassword(QString(), phrase), QString());
  EXPECT_EQ(DecryptPassword(QString(), phrase), QString());
  // A trailing odd character and a trailing incomplete block are ignored.
  EXPECT_EQ(DecryptPassword(QStringLiteral("7334e6befb4f1ccdX"), phrase), QStringLiteral("password"));
  // "0102" is 4 hex characters, i.e. 2 bytes, less than one 8-byte block, so decrypting drops it.
  // In the case above, "X" makes the length odd and is dropped the same way.
  EXPECT_EQ(DecryptPassword(QStringLiteral("738f024268cfb53b0657"), phrase), QStringLiteral("password"));
  // Only the low byte of a character survives.
  EXPECT_EQ(DecryptPassword(EncryptPassword(QString(QChar(0x0141)) + QStringLiteral("x"), phrase), phrase),
            QString(QChar(0x41)) + QStringLiteral("x"));
  // A plaintext whose final character is NUL is refused with this message instead of being
  // encrypted.
  EXPECT_EQ(ErrorOf([&] { EncryptPassword(QStringLiteral("ab") + QChar(0), phrase); }),
            QStringLiteral("Error: the last char is NULL char."));
  // "g" is not a hex digit. The check reaches the last character of a full 16-character block, not
  // just the start.
  EXPECT_EQ(ErrorOf([&] { DecryptPassword(QStringLiteral("7394189os6b9630y"), phrase); }),
            QStringLiteral("Error: not a Hex String"));
}

TEST(PasswordCipher, PassPhraseComesFromTheSettingsStore) {
  WriteRegString(QString::fromLatin1(PassPhraseKey), QString::fromLatin1(PassPhraseValue), QStringLiteral("90210"));
  // openssl, key "CCB40EE3" from the phrase 90210.
  EXPECT_EQ(EncryptPassword(QStringLiteral("password")), QStringLiteral("ade07ae6c2b2d6bc"));
  // Decrypting with the same stored phrase restores the text, so both directions read the setting.
  EXPECT_EQ(DecryptPassword(QStringLiteral("ade07ae6c2b2d6bc")), QStringLiteral("password"));
  // An empty setting falls back to the built-in phrase.
  WriteRegString(QString::fromLatin1(PassPhraseKey), QString::fromLatin1(PassPhraseValue), QString());
  // Resetting the setting to empty also leaves later tests, which call the one-argument overload,
  // on the built-in phrase.
  EXPECT_EQ(EncryptPassword(QStringLiteral("password")), QStringLiteral("7334e6befb4f1ccd"));
}

// ---- Settings store ---------------------------------------------------------

class LogonOptionStoreTest : public ::testing::Test {
protected:
  // Removes every saved entry and LastServer under the list key before each test, so listings and
  // last-entry reads start empty.
  void SetUp() override { TRegistry().DeleteKey(kListKey); }

  // Gives every field, including the SSH and Security parts, a value that differs from its
  // default. A save/load that drops any field therefore shows up in ExpectSame instead of passing
  // by default.
  static void FillSqlLogon(TMsSqlDBLogonOption& o) {
    o.Username = QStringLiteral("sa");
    o.Password = QStringLiteral("S3cret!");
    o.SavePassword = true;
    o.Server = QStringLiteral("db1\\SQLEXPRESS");
    o.Port = QStringLiteral("1433");
    o.Database = QStringLiteral("master");
    o.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
    o.UseUnicode = QStringLiteral("True");
    o.UseSSH = true;
    o.SSHOption->SSHHost = QStringLiteral("gate.example");
    o.SSHOption->SSHPort = 2222;
    o.SSHOption->SSHUserName = QStringLiteral("tunnel");
    o.SSHOption->SSHSavePassword = true;
    o.SSHOption->SSHPassword = QStringLiteral("ssh-pw");
    o.Driver = QStringLiteral("ODBC Driver 18 for SQL Server");
    o.Security.Encryption = TEncryption::Strict;
    o.Security.TrustServerCertificate = false;
    o.Security.CAFile = QStringLiteral("/etc/ssl/our ca.pem");
    o.Security.HostNameInCertificate = QStringLiteral("sql.example.org");
  }

  // Compares field by field. Security is compared as a whole with ==, and both sides' Describe
  // text is streamed so a mismatch names what differs.
  static void ExpectSame(const TMsSqlDBLogonOption& a, const TMsSqlDBLogonOption& b) {
    EXPECT_EQ(a.Username, b.Username);
    EXPECT_EQ(a.Password, b.Password);
    EXPECT_EQ(a.SavePassword, b.SavePassword);
    EXPECT_EQ(a.Server, b.Server);
    EXPECT_EQ(a.Port, b.Port);
    EXPECT_EQ(a.Database, b.Database);
    EXPECT_EQ(a.Authentication, b.Authentication);
    EXPECT_EQ(a.UseUnicode, b.UseUnicode);
    EXPECT_EQ(a.UseSSH, b.UseSSH);
    EXPECT_EQ(a.SSHOption->SSHHost, b.SSHOption->SSHHost);
    EXPECT_EQ(a.SSHOption->SSHPort, b.SSHOption->SSHPort);
    EXPECT_EQ(a.SSHOption->SSHUserName, b.SSHOption->SSHUserName);
    EXPECT_EQ(a.SSHOption->SSHSavePassword, b.SSHOption->SSHSavePassword);
    EXPECT_EQ(a.SSHOption->SSHPassword, b.SSHOption->SSHPassword);
    EXPECT_EQ(a.Driver, b.Driver);
    EXPECT_TRUE(a.Security == b.Security)
        << a.Security.Describe().toStdString() << " vs " << b.Security.Describe().toStdString();
  }
};

TEST_F(LogonOptionStoreTest, RegistryRoundTripKeepsEveryFieldAndStoresNoClearPassword) {
  TMsSqlDBLogonOption saved;
  FillSqlLogon(saved);
  const QString entry = QStringLiteral("sa@db1\\SQLEXPRESS:1433:master");
  saved.SaveToRegistry(entry);

  TMsSqlDBLogonOption loaded;
  loaded.LoadFromRegistry(entry);
  ExpectSame(saved, loaded);
  // After loading, both encrypted flags are true: the flags report that the stored passwords were
  // ciphertext.
  EXPECT_TRUE(loaded.PasswordEncrypted);
  EXPECT_TRUE(loaded.SSHOption->SSHPasswordEncrypted);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kListKey + QStringLiteral("\\sa@db1//SQLEXPRESS:1433:master"), false));
  // The list is not sorted, so GetValueNames reports values in the order SaveToRegistry wrote
  // them. A new stored field must be inserted here at its write position.
  EXPECT_EQ(reg.GetValueNames(), QStringList({"Save Password",
                                              "PasswordEncrypted",
                                              "Password",
                                              "UseUnicode",
                                              "UseSSH",
                                              "SSHHost",
                                              "SSHPort",
                                              "SSHUserName",
                                              "SSHSavePassword",
                                              "SSHPasswordEncrypted",
                                              "SSHPassword",
                                              "Server",
                                              "Port",
                                              "Authentication",
                                              "Username",
                                              "Database",
                                              "Driver",
                                              "Encryption",
                                              "TrustServerCertificate",
                                              "CAFile",
                                              "HostNameInCertificate"}));
  // Booleans and SSHPort are stored as integers, while Port, a QString field, is stored as a
  // string.
  EXPECT_EQ(reg.GetDataType(QStringLiteral("Save Password")), TRegDataType::rdInteger);
  EXPECT_EQ(reg.GetDataType(QStringLiteral("SSHPort")), TRegDataType::rdInteger);
  EXPECT_EQ(reg.GetDataType(QStringLiteral("Port")), TRegDataType::rdString);
  // The UseUnicode text "True" is stored as the integer 1.
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("UseUnicode")), 1);
  // Only ciphertext made with the store phrase is written, never "S3cret!" itself. The same holds
  // for the SSH password.
  EXPECT_EQ(reg.ReadString(QStringLiteral("Password")), EncryptPassword(QStringLiteral("S3cret!")));
  EXPECT_EQ(reg.ReadString(QStringLiteral("SSHPassword")), EncryptPassword(QStringLiteral("ssh-pw")));
}

TEST_F(LogonOptionStoreTest, RegistryKeepsNoCredentialsForWindowsLogonOrUnsavedPassword) {
  struct Case {
    const char* Name;
    QString Authentication;
    bool SavePassword;
    QString Username, Password;
    bool SavedFlag;
  } cases[] = {
      {"windows", TMsSqlDBLogonOption::WindowsAuthentication, true, "", "", false},
      {"password not saved", TMsSqlDBLogonOption::SqlServerAuthentication, false, "sa", "", false},
      // Only the exact dialog text keeps the login.
      {"free text", QStringLiteral("server"), true, "", "", false},
  };
  // Each case saves under its own Name, so the subkey opened below is the name unchanged; none of
  // these names contains a backslash.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMsSqlDBLogonOption o;
    FillSqlLogon(o);
    o.UseSSH = false;
    o.Authentication = c.Authentication;
    o.SavePassword = c.SavePassword;
    o.SaveToRegistry(QString::fromLatin1(c.Name));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kListKey + QLatin1Char('\\') + QString::fromLatin1(c.Name), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Username")), c.Username);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Password")), c.Password);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Save Password")), c.SavedFlag ? 1 : 0);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("SSHHost")));
  }
}

// Shows that an entry that was never written still loads. Fields the store names take their
// defaults, and SSH fields stay as they were while UseSSH is off.
TEST_F(LogonOptionStoreTest, RegistryLoadDefaultsAndFailures) {
  // An entry that mentions nothing keeps the fields the store does not name
  // and gives the documented defaults for the rest.
  TMsSqlDBLogonOption o;
  o.SSHOption->SSHHost = QStringLiteral("kept");
  o.LoadFromRegistry(QStringLiteral("empty"));
  EXPECT_EQ(o.UseUnicode, QStringLiteral("0"));
  EXPECT_FALSE(o.UseSSH);
  EXPECT_FALSE(o.SavePassword);
  EXPECT_EQ(o.Server, QString());
  EXPECT_EQ(o.SSHOption->SSHHost, QStringLiteral("kept"));

  TRegistry reg;
  // Opening with true creates the subkey, so the test can write a partial entry by hand.
  ASSERT_TRUE(reg.OpenKey(kListKey + QStringLiteral("\\broken ssh"), true));
  reg.WriteInteger(QStringLiteral("UseSSH"), 1);
  reg.WriteString(QStringLiteral("SSHHost"), QStringLiteral("gate"));
  // Once UseSSH is 1, SSHPort must be present. Its absence raises the store's read error naming
  // the value, even though SSHHost is there.
  EXPECT_EQ(ErrorOf([&] { o.LoadFromRegistry(QStringLiteral("broken ssh")); }),
            QStringLiteral("Failed to get data for 'SSHPort'"));

  // One TRegistry is reused, so the current key is closed before a different one is opened.
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(kListKey + QStringLiteral("\\bad password"), true));
  // PasswordEncrypted=1 makes loading decrypt Password, so non-hex text surfaces the cipher's own
  // error unchanged.
  reg.WriteInteger(QStringLiteral("PasswordEncrypted"), 1);
  reg.WriteString(QStringLiteral("Password"), QStringLiteral("not hex!"));
  EXPECT_EQ(ErrorOf([&] { o.LoadFromRegistry(QStringLiteral("bad password")); }),
            QStringLiteral("Error: not a Hex String"));
}

TEST_F(LogonOptionStoreTest, EntryNamesAreEncodedAndListed) {
  // Encoding turns each backslash into "//".
  EXPECT_EQ(TLogonOption::EncodeEntryName(QStringLiteral("db1\\SQLEXPRESS:1433:master")),
            QStringLiteral("db1//SQLEXPRESS:1433:master"));
  EXPECT_EQ(TLogonOption::DecodeEntryName(QStringLiteral("db1//SQLEXPRESS")), QStringLiteral("db1\\SQLEXPRESS"));
  // Decoding accepts both "//" and "_$slash$_", so entries written in either form list as the same
  // backslash name.
  EXPECT_EQ(TLogonOption::DecodeEntryName(QStringLiteral("db2_$slash$_INST")), QStringLiteral("db2\\INST"));

  TMsSqlDBLogonOption o;
  // ListEntries empties the list it is given before filling it ("stale" is gone). It skips the
  // LastTime subkey, so that key alone yields nothing.
  QStringList entries{QStringLiteral("stale")};
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kListKey + QStringLiteral("\\LastTime"), true));
  o.ListEntries(entries);
  EXPECT_TRUE(entries.isEmpty());

  o.Server = QStringLiteral("db1\\SQLEXPRESS");
  o.SaveToRegistry(QStringLiteral("db1\\SQLEXPRESS:1433:master"));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(kListKey + QStringLiteral("\\db2_$slash$_INST"), true));
  o.ListEntries(entries);
  // The entry saved through SaveToRegistry and the one created by hand in the other encoding both
  // come back decoded.
  EXPECT_EQ(entries, QStringList({"db1\\SQLEXPRESS:1433:master", "db2\\INST"}));
  // An entry key is the list key, a backslash, then the encoded name.
  EXPECT_EQ(o.GetEntryKey(QStringLiteral("a\\b")), kListKey + QStringLiteral("\\a//b"));

  // Before any write there is no last entry, so the read gives an empty string.
  EXPECT_EQ(o.ReadLastEntry(QString()), QString());
  o.WriteLastEntry(QStringLiteral("db1\\SQLEXPRESS:1433:master"), QString());
  EXPECT_EQ(o.ReadLastEntry(QString()), QStringLiteral("db1\\SQLEXPRESS:1433:master"));
  // WriteLastEntry keeps the name unencoded in the LastServer value of the list key itself.
  EXPECT_EQ(ReadRegString(kListKey, QStringLiteral("LastServer")), QStringLiteral("db1\\SQLEXPRESS:1433:master"));
}

// ---- INI sections -----------------------------------------------------------

class LogonOptionIniTest : public LogonOptionStoreTest {
protected:
  // A fresh temporary directory for each test, removed when the fixture is destroyed, so INI files
  // never carry over between tests.
  QTemporaryDir FDir;
  QString File(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
};

TEST_F(LogonOptionIniTest, RoundTripWritesKeysInOrderAndEncryptsPasswords) {
  TMsSqlDBLogonOption saved;
  FillSqlLogon(saved);
  saved.SavePassword = false;  // the INI keeps the password anyway, for unattended runs
  saved.SaveToIni(File("task.elt"), QStringLiteral("SourceDB"));

  TMsSqlDBLogonOption loaded;
  loaded.LoadFromIni(File("task.elt"), QStringLiteral("SourceDB"));
  ExpectSame(saved, loaded);

  const TIniFile ini(File("task.elt"));
  // The INI writes the flag as "SavePassword" without the space used in the store, and adds DBType
  // after UseSSH. Otherwise the order matches the store's.
  EXPECT_EQ(ini.ReadSection(QStringLiteral("SourceDB")), QStringList({"SavePassword",
                                                                      "PasswordEncrypted",
                                                                      "Password",
                                                                      "UseUnicode",
                                                                      "UseSSH",
                                                                      "DBType",
                                                                      "SSHHost",
                                                                      "SSHPort",
                                                                      "SSHUserName",
                                                                      "SSHSavePassword",
                                                                      "SSHPasswordEncrypted",
                                                                      "SSHPassword",
                                                                      "Server",
                                                                      "Port",
                                                                      "Authentication",
                                                                      "Username",
                                                                      "Database",
                                                                      "Driver",
                                                                      "Encryption",
                                                                      "TrustServerCertificate",
                                                                      "CAFile",
                                                                      "HostNameInCertificate"}));
  EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("Password"), {}),
            EncryptPassword(QStringLiteral("S3cret!")));
  // DBType holds the type name, the same text GetTypeName returns.
  EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("DBType"), {}), QStringLiteral("SQL Server"));
  // The INI keeps UseUnicode as the text "1", where the store writes an integer.
  EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("UseUnicode"), {}), QStringLiteral("1"));
}

TEST_F(LogonOptionIniTest, WindowsLogonIsWrittenAsItIs) {
  TMsSqlDBLogonOption saved;
  FillSqlLogon(saved);
  saved.UseSSH = false;
  saved.Authentication = TMsSqlDBLogonOption::WindowsAuthentication;
  saved.SaveToIni(File("batch.ini"), QStringLiteral("SourceDB"));
  const TIniFile ini(File("batch.ini"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("Username"), {}), QStringLiteral("sa"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("Password"), {}),
            EncryptPassword(QStringLiteral("S3cret!")));
  // With UseSSH off, no SSH key is written.
  EXPECT_FALSE(ini.ValueExists(QStringLiteral("SourceDB"), QStringLiteral("SSHHost")));
}

TEST_F(LogonOptionIniTest, MissingKeysReadAsDefaults) {
  QFile f(File("sparse.ini"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Written raw so that only three keys exist; every other field is read from a missing key.
  f.write("[SourceDB]\nUseSSH=1\nServer=db1\n");
  f.close();
  TMsSqlDBLogonOption o;
  o.LoadFromIni(File("sparse.ini"), QStringLiteral("SourceDB"));
  EXPECT_EQ(o.Server, QStringLiteral("db1"));
  // Missing keys give Port "1433", UseUnicode "False", SSHPort 22, and empty text elsewhere.
  EXPECT_EQ(o.Port, QStringLiteral("1433"));
  EXPECT_EQ(o.UseUnicode, QStringLiteral("False"));
  EXPECT_TRUE(o.UseSSH);
  EXPECT_EQ(o.SSHOption->SSHPort, 22);
  EXPECT_EQ(o.SSHOption->SSHHost, QString());
  EXPECT_EQ(o.Password, QString());
  EXPECT_EQ(o.Authentication, QString());
}

// A file that holds a password is readable by its owner only: a new file is
// created so, an existing one is narrowed before the password goes in.
TEST_F(LogonOptionIniTest, FilesHoldingPasswordsAreOwnerOnly) {
  // With umask 022, a plain new file would be 0644, so a 0600 result must come from SaveToIni
  // itself. The old mask is restored after both saves.
  const mode_t old = ::umask(022);
  TMsSqlDBLogonOption o;
  FillSqlLogon(o);
  o.SaveToIni(File("new.elt"), QStringLiteral("SourceDB"));
  QFile existing(File("old.elt"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("[Export]\nTable=t\n");
  existing.close();
  ::chmod(QFile::encodeName(File("old.elt")).constData(), 0644);
  o.SaveToIni(File("old.elt"), QStringLiteral("TargetDB"));
  ::umask(old);
  for (const char* name : {"new.elt", "old.elt"}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(File(name)).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits from st_mode, leaving only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(TIniFile(File("old.elt")).ReadString(QStringLiteral("Export"), QStringLiteral("Table"), {}),
            QStringLiteral("t"));
}

// ---- Command line -----------------------------------------------------------

TEST(LogonOptionCmdLine, KeysWinOverAliasesAndBlankKeysFallBack) {
  // Both flags are set first, to show that loading from the command line leaves them alone.
  TMsSqlDBLogonOption o;
  o.SavePassword = true;
  o.UseSSH = true;
  // "MSSQL_SERVER" shows keys match without regard to case, and its blank value counts as absent,
  // so the alias "server" applies. "mssql_port" beats the alias "port", and " pw " is trimmed. For
  // "mssql_auth", "SERVER" becomes "server".
  o.LoadFromCmdLine({"MSSQL_SERVER=  ", "server=alias-host", "mssql_port=1500", "port=9", "username=bob",
                     "mssql_password= pw ", "database=sales", "mssql_auth=SERVER"});
  EXPECT_EQ(o.Server, QStringLiteral("alias-host"));
  EXPECT_EQ(o.Port, QStringLiteral("1500"));
  EXPECT_EQ(o.Username, QStringLiteral("bob"));
  EXPECT_EQ(o.Password, QStringLiteral("pw"));
  EXPECT_EQ(o.Database, QStringLiteral("sales"));
  EXPECT_EQ(o.Authentication, QStringLiteral("server"));
  // Only the six fields are touched.
  EXPECT_TRUE(o.SavePassword);
  EXPECT_TRUE(o.UseSSH);

  // The alias of auth is taken as given; a missing key empties its field.
  o.LoadFromCmdLine({"auth=Windows", "mssql_server=db9"});
  // Only the mssql_auth value is lower-cased; the alias "auth" keeps "Windows" as given.
  EXPECT_EQ(o.Authentication, QStringLiteral("Windows"));
  EXPECT_EQ(o.Server, QStringLiteral("db9"));
  // Username, set to "bob" by the previous load, is emptied because no key for it is given now.
  EXPECT_EQ(o.Username, QString());
}

TEST(LogonOptionCmdLine, ParamsTextNamesEveryKeyAndMasksThePassword) {
  TMsSqlDBLogonOption o;
  o.Username = QStringLiteral("sa");
  o.Password = QStringLiteral("pw");
  o.Server = QStringLiteral("db1");
  o.Port = QStringLiteral("1433");
  o.Database = QStringLiteral("master");
  o.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
  EXPECT_EQ(o.GetCmdLineParams(true),
            QStringLiteral(" mssql_username=\"sa\" mssql_password=\"pw\" mssql_server=\"db1\" mssql_port=\"1433\" "
                           "mssql_database=\"master\" mssql_auth=\"SQL Server Authentication\" mssql_driver=\"\" "
                           "mssql_encryption=\"Optional\" mssql_trust_server_certificate=\"yes\" mssql_ca_file=\"\" "
                           "mssql_cert_host=\"\""));
  // Shown: six asterisks whatever the password's length, even when empty.
  for (const char* password : {"pw", "", "a much longer secret"}) {
    o.Password = QString::fromUtf8(password);
    // The default argument gives the masked form.
    const QString shown = o.GetCmdLineParams();
    EXPECT_TRUE(shown.contains(QStringLiteral(" mssql_password=\"******\" "))) << password;
    // Skipped for the empty password, since every string contains the empty string.
    if (*password) EXPECT_FALSE(shown.contains(QString::fromUtf8(password))) << password;
  }
}

TEST(LogonOptionCmdLine, SecurityKeysAliasesAndTheirDefaults) {
  struct Case {
    QStringList Params;
    TEncryption Encryption;
    bool Trust;
    QString CAFile;
    QString CertHost;
    QString Driver;
  };
  const std::vector<Case> cases = {
      {{"server=db1"}, TEncryption::Mandatory, false, {}, {}, {}},
      {{"server=db1", "encryption=mandatory"}, TEncryption::Mandatory, false, {}, {}, {}},
      {{"server=db1", "trust_cert=yes"}, TEncryption::Mandatory, true, {}, {}, {}},
      {{"server=db1", "mssql_encryption=Strict", "driver=ODBC Driver 18 for SQL Server"},
       TEncryption::Strict,
       false,
       {},
       {},
       QStringLiteral("ODBC Driver 18 for SQL Server")},
      {{"server=db1", "ca_file=/ca.pem", "cert_host=sql.example.org"},
       TEncryption::Mandatory,
       false,
       QStringLiteral("/ca.pem"),
       QStringLiteral("sql.example.org"),
       {}},
      {{"server=db1", "mssql_encryption=optional", "encryption=strict", "mssql_trust_server_certificate=no"},
       TEncryption::Optional,
       false,
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Params.join(QLatin1Char(' ')).toStdString());
    TMsSqlDBLogonOption o;
    o.LoadFromCmdLine(c.Params);
    EXPECT_EQ(o.Security.Encryption, c.Encryption);
    EXPECT_EQ(o.Security.TrustServerCertificate, c.Trust);
    EXPECT_EQ(o.Security.CAFile, c.CAFile);
    EXPECT_EQ(o.Security.HostNameInCertificate, c.CertHost);
    EXPECT_EQ(o.Driver, c.Driver);
    // What a batch script writes reads back the same.
    const QString params = o.GetCmdLineParams(true);
    QStringList split;
    // Rebuilds key=value items by splitting at a quote followed by a space. For example, `
    // mssql_port="1433` is trimmed and loses its quote, giving `mssql_port=1433`. An empty value
    // such as mssql_driver="" becomes `mssql_driver=`.
    for (const QString& part : params.split(QStringLiteral("\" "), Qt::SkipEmptyParts)) {
      QString item = part.trimmed();
      item.remove(QLatin1Char('"'));
      if (!item.isEmpty()) split << item;
    }
    TMsSqlDBLogonOption again;
    again.LoadFromCmdLine(split);
    // The rebuilt items must give the same Security and Driver, so whatever GetCmdLineParams
    // prints is accepted by LoadFromCmdLine.
    EXPECT_TRUE(again.Security == o.Security) << params.toStdString();
    EXPECT_EQ(again.Driver, o.Driver);
  }
  TMsSqlDBLogonOption o;
  // A bad value given through the alias is reported under the full mssql_ key name.
  EXPECT_EQ(ErrorOf([&] {
              o.LoadFromCmdLine({"server=db1", "encryption=sometimes"});
            }),
            QStringLiteral("Invalid mssql_encryption \"sometimes\": give Optional, Mandatory or Strict"));
  EXPECT_EQ(ErrorOf([&] {
              o.LoadFromCmdLine({"server=db1", "trust_cert=perhaps"});
            }),
            QStringLiteral("Invalid mssql_trust_server_certificate \"perhaps\": give yes or no"));
}

// ---- The connection ---------------------------------------------------------

TEST(LogonOptionConnection, AuthenticationTextChoosesTheLogin) {
  struct Case {
    const char* Auth;
    bool SqlLogin;
  } cases[] = {{"SQL Server Authentication", true},
               {"sql server authentication", true},
               {"Server", true},
               {"SERVER", true},
               {"windows", false},
               {"", false},
               {"Windows Authentication", false},
               {"anything", false}};
  // Only "SQL Server Authentication" or "Server", in any case, picks the SQL login. Anything else,
  // including empty text, picks Windows and leaves the connection's username and password blank.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Auth);
    TMsSqlDBLogonOption o;
    o.Server = QStringLiteral("db1");
    o.Port = QStringLiteral("1500");
    o.Database = QStringLiteral("sales");
    o.Username = QStringLiteral("sa");
    o.Password = QStringLiteral("pw");
    o.Authentication = QString::fromLatin1(c.Auth);
    TDAConnection conn;
    o.ApplyToConnection(conn);
    EXPECT_EQ(conn.Server(), QStringLiteral("db1"));
    // The Port text is converted to an integer for the connection.
    EXPECT_EQ(conn.Port(), 1500);
    EXPECT_EQ(conn.Database(), QStringLiteral("sales"));
    EXPECT_EQ(conn.SpecificOption(QStringLiteral("Authentication")),
              c.SqlLogin ? QStringLiteral("auServer") : QStringLiteral("auWindows"));
    EXPECT_EQ(conn.Username(), c.SqlLogin ? QStringLiteral("sa") : QString());
    EXPECT_EQ(conn.Password(), c.SqlLogin ? QStringLiteral("pw") : QString());
  }
}

TEST(LogonOptionConnection, PortTextAndLoadBack) {
  TMsSqlDBLogonOption o;
  o.Port = QStringLiteral("abc");
  TDAConnection conn;
  o.ApplyToConnection(conn);
  // Port text that is not a number gives the connection 1433.
  EXPECT_EQ(conn.Port(), 1433);

  conn.SetPort(0);
  conn.SetServer(QStringLiteral("db2"));
  conn.SetUsername(QStringLiteral("u"));
  conn.SetPassword(QStringLiteral("p"));
  conn.SetSpecificOption(QStringLiteral("Authentication"), QStringLiteral("auServer"));
  TMsSqlDBLogonOption back;
  back.LoadFromConnection(conn);
  // A connection port of 0 reads back as "1433", and auServer reads back as the dialog's SQL
  // Server text.
  EXPECT_EQ(back.Port, QStringLiteral("1433"));
  EXPECT_EQ(back.Server, QStringLiteral("db2"));
  EXPECT_EQ(back.Username, QStringLiteral("u"));
  EXPECT_EQ(back.Password, QStringLiteral("p"));
  EXPECT_EQ(back.Authentication, TMsSqlDBLogonOption::SqlServerAuthentication);
  conn.SetPort(1500);
  conn.SetSpecificOption(QStringLiteral("Authentication"), QStringLiteral("auWindows"));
  back.LoadFromConnection(conn);
  EXPECT_EQ(back.Port, QStringLiteral("1500"));
  // A non-zero port reads back as its own number, and auWindows maps back to the Windows text.
  EXPECT_EQ(back.Authentication, TMsSqlDBLogonOption::WindowsAuthentication);
}

TEST(LogonOptionConnection, ApplyAndCaptureCarryTheTunnelSettings) {
  TMsSqlDBLogonOption o;
  o.Server = QStringLiteral("db1");
  o.SSHOption->SSHHost = QStringLiteral("gate");
  o.SSHOption->SSHPort = 2222;
  o.SSHOption->SSHUserName = QStringLiteral("u");
  o.SSHOption->SSHPassword = QStringLiteral("p");
  o.UseSSH = true;
  TDAConnection conn;
  TSSHConnection tunnel;
  // ApplyTo sets the tunnel's host, port, user name and password from SSHOption, and the logon
  // fields on the connection.
  o.ApplyTo(conn, tunnel);
  EXPECT_EQ(tunnel.Host(), QStringLiteral("gate"));
  EXPECT_EQ(tunnel.Port(), 2222);
  EXPECT_EQ(tunnel.UserName(), QStringLiteral("u"));
  EXPECT_EQ(tunnel.Password(), QStringLiteral("p"));
  EXPECT_EQ(conn.Server(), QStringLiteral("db1"));

  TMsSqlDBLogonOption captured;
  captured.UseSSH = true;
  captured.CaptureFrom(conn, tunnel);
  // CaptureFrom takes UseSSH from the tunnel's state rather than keeping the old value. This
  // tunnel was never opened, so the flag becomes false while the host and port are still copied.
  EXPECT_FALSE(captured.UseSSH);  // the tunnel is not forwarding
  EXPECT_EQ(captured.SSHOption->SSHHost, QStringLiteral("gate"));
  EXPECT_EQ(captured.SSHOption->SSHPort, 2222);
  EXPECT_EQ(captured.Server, QStringLiteral("db1"));
}

TEST(LogonOptionConnection, ConnectionNames) {
  struct Case {
    const char *User, *Server;
    int Port;
    const char *Database, *Name;
  } cases[] = {
      {"sa", "db1\\SQLEXPRESS", 1433, "master", "sa@db1\\SQLEXPRESS:1433:master"},
      {"", "db1\\SQLEXPRESS", 1433, "master", "db1\\SQLEXPRESS:1433:master"},
      {"", "db1", 0, "", "db1"},
      {"sa", "db1", 1433, "", "sa@db1:1433"},
      {"sa", "", 0, "", "sa@"},
      {"", "", 0, "", ""},
      {"", "127.0.0.1", 4218, "sales", "127.0.0.1:4218:sales"},
  };
  TMsSqlDBLogonOption o;
  // Names follow the cases: "user@" only for a non-empty user, then the server, ":port" only for a
  // non-zero port, and ":database" when a database is set. So ("sa", "db1", 1433, "") gives
  // "sa@db1:1433", and an empty server leaves just "sa@".
  for (const Case& c : cases) {
    TDAConnection conn;
    conn.SetUsername(QString::fromLatin1(c.User));
    conn.SetServer(QString::fromLatin1(c.Server));
    conn.SetPort(c.Port);
    conn.SetDatabase(QString::fromLatin1(c.Database));
    EXPECT_EQ(o.GetConnectionName(conn), QString::fromLatin1(c.Name));
  }
}

TEST(LogonOptionMisc, DescriptionListKeyAndValidation) {
  TMsSqlDBLogonOption o;
  EXPECT_EQ(o.GetDescription(), QStringLiteral("DBType: SQL Server, UseSSH: 0, UseUnicode: 0"));
  o.UseSSH = true;
  o.UseUnicode = QStringLiteral("True");
  EXPECT_EQ(o.GetDescription(), QStringLiteral("DBType: SQL Server, UseSSH: -1, UseUnicode: True"));
  EXPECT_EQ(o.GetListKey(), kListKey);
  EXPECT_EQ(o.GetTypeName(), QStringLiteral("SQL Server"));

  // Validate reports only the first empty field, in the order Server, Database, Authentication,
  // and sets ErrorMessage to match.
  EXPECT_FALSE(o.Validate());
  EXPECT_EQ(o.ErrorMessage, QStringLiteral("Please choose Server."));
  o.Server = QStringLiteral("db1");
  EXPECT_FALSE(o.Validate());
  EXPECT_EQ(o.ErrorMessage, QStringLiteral("Please choose Database."));
  o.Database = QStringLiteral("master");
  EXPECT_FALSE(o.Validate());
  EXPECT_EQ(o.ErrorMessage, QStringLiteral("Please choose Authentication."));
  o.Authentication = TMsSqlDBLogonOption::WindowsAuthentication;
  EXPECT_TRUE(o.Validate());
}

TEST(LogonOptionMisc, FactoryFindsTheSqlServerOptionsByRole) {
  // "Sql Server" differs in case from GetTypeName's "SQL Server", yet the factory still returns a
  // TMsSqlDBLogonOption.
  const auto options = TDBObjectFactory::CreateDBLogonOption(QStringLiteral("Sql Server"));
  EXPECT_NE(dynamic_cast<TMsSqlDBLogonOption*>(options.get()), nullptr);
}

}  // namespace
