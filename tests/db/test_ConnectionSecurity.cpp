// Encryption and certificate checks: the connection-string pieces each
// driver gets, and real connections through FreeTDS to the TLS test server.

#include "TdsTestServer.h"
#include "TestCertificates.h"
#include "db/UConnectionSecurity.h"
#include "db/UDAConnection.h"
#include "db/UMsSqlDBLogonOption.h"

#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const QString kPassword = QStringLiteral("S3cret;pw");

// Builds one set of security settings from its four parts. The CA file and the certificate host
// name default to empty strings, so a case passes only what it needs.
TConnectionSecurity Security(TEncryption encryption, bool trust, const QString& caFile = {},
                             const QString& hostName = {}) {
  TConnectionSecurity security;
  security.Encryption = encryption;
  security.TrustServerCertificate = trust;
  security.CAFile = caFile;
  security.HostNameInCertificate = hostName;
  return security;
}

// One row of the pieces test. Server goes to SetServer, and TunnelledServer goes to
// SetTunnelledServer only when it is not empty. Every string in Present must occur in the display
// string, and none in Absent may.
struct PiecesCase {
  const char* Name;
  QString Driver;
  TConnectionSecurity Settings;
  QString Server;
  QString TunnelledServer;
  std::vector<std::string> Present;
  std::vector<std::string> Absent;
};

}  // namespace

TEST(ConnectionSecurityPieces, EachDriverGetsItsOwnKeysAndNeverThePassword) {
  const QString freeTds = QStringLiteral("FreeTDS");
  const QString ms18 = QStringLiteral("ODBC Driver 18 for SQL Server");
  const QString ms17 = QStringLiteral("ODBC Driver 17 for SQL Server");
  const QString host = QStringLiteral("db.example.org");
  // FreeTDS rows expect its own keys (encryption=, ca file=, check certificate hostname=) and a
  // separate PORT= key. Driver 17 and 18 rows expect Encrypt= and TrustServerCertificate=, with
  // the port after a comma in SERVER=. With trust on, FreeTDS gets no certificate keys at all.
  // Through a tunnel, FreeTDS turns its host name check off, while Driver 18 gets
  // HostNameInCertificate set to the tunnelled name. A named instance keeps the FreeTDS check on
  // and gives Driver 18 no HostNameInCertificate.
  const std::vector<PiecesCase> cases = {
      {"FreeTDS optional, trusted",
       freeTds,
       TConnectionSecurity::Unchecked(),
       host,
       {},
       {"SERVER=db.example.org", "PORT=1433", "encryption=request"},
       {"ca file", "check certificate"}},
      {"FreeTDS mandatory, system store",
       freeTds,
       Security(TEncryption::Mandatory, false),
       host,
       {},
       {"encryption=require", "ca file=system", "check certificate hostname=yes"},
       {"Encrypt="}},
      {"FreeTDS mandatory, CA file",
       freeTds,
       Security(TEncryption::Mandatory, false, "/etc/ssl/our-ca.pem"),
       host,
       {},
       {"encryption=require", "ca file=/etc/ssl/our-ca.pem", "check certificate hostname=yes"},
       {}},
      {"FreeTDS optional, checked",
       freeTds,
       Security(TEncryption::Optional, false),
       host,
       {},
       {"encryption=request", "ca file=system"},
       {}},
      {"FreeTDS, other name in certificate",
       freeTds,
       Security(TEncryption::Mandatory, false, {}, QStringLiteral("sql.example.org")),
       host,
       {},
       {"ca file=system", "check certificate hostname=no"},
       {}},
      {"FreeTDS through a tunnel",
       freeTds,
       Security(TEncryption::Mandatory, false),
       QStringLiteral("127.0.0.1"),
       host,
       {"SERVER=127.0.0.1", "check certificate hostname=no"},
       {}},
      {"FreeTDS mandatory, trusted",
       freeTds,
       Security(TEncryption::Mandatory, true),
       host,
       {},
       {"encryption=require"},
       {"ca file", "check certificate"}},
      {"Driver 18 mandatory, checked",
       ms18,
       Security(TEncryption::Mandatory, false),
       host,
       {},
       {"SERVER=db.example.org,1433", "Encrypt=yes", "TrustServerCertificate=no"},
       {"PORT=", "encryption=", "ca file", "HostNameInCertificate", "TDS_Version"}},
      {"Driver 18 optional, trusted",
       ms18,
       TConnectionSecurity::Unchecked(),
       host,
       {},
       {"Encrypt=no", "TrustServerCertificate=yes"},
       {"HostNameInCertificate"}},
      {"Driver 18 strict with the server's certificate",
       ms18,
       Security(TEncryption::Strict, false, "/etc/ssl/server.pem"),
       host,
       {},
       {"Encrypt=strict", "TrustServerCertificate=no", "ServerCertificate=/etc/ssl/server.pem"},
       {}},
      {"Driver 18 through a tunnel",
       ms18,
       Security(TEncryption::Mandatory, false),
       QStringLiteral("127.0.0.1"),
       host,
       {"SERVER=127.0.0.1,1433", "HostNameInCertificate=db.example.org"},
       {}},
      {"FreeTDS, named instance",
       freeTds,
       Security(TEncryption::Mandatory, false),
       QStringLiteral("db.example.org\\SQLEXPRESS"),
       {},
       {"check certificate hostname=yes"},
       {}},
      {"Driver 18, named instance",
       ms18,
       Security(TEncryption::Mandatory, false),
       QStringLiteral("db.example.org\\SQLEXPRESS"),
       {},
       {"Encrypt=yes"},
       {"HostNameInCertificate"}},
      {"Driver 17 with a name in the certificate",
       ms17,
       Security(TEncryption::Mandatory, false, {}, QStringLiteral("sql.example.org")),
       host,
       {},
       {"Encrypt=yes", "HostNameInCertificate=sql.example.org"},
       {}},
  };
  // Each case builds a fresh connection, so no setting carries over from the row before.
  // SCOPED_TRACE tags every failure with the case name.
  for (const PiecesCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDAConnection connection;
    connection.SetDriverName(c.Driver);
    connection.SetServer(c.Server);
    // The port is the same for every row, so rows can expect it either as PORT=1433 or as ",1433"
    // after the server.
    connection.SetPort(1433);
    connection.SetUsername(QStringLiteral("app"));
    connection.SetPassword(kPassword);
    connection.SetSecurity(c.Settings);
    // An empty TunnelledServer means the connection goes straight to Server.
    if (!c.TunnelledServer.isEmpty()) connection.SetTunnelledServer(c.TunnelledServer);
    // Only the display form is checked. It must stand in for the password rather than show it.
    const std::string text = connection.DisplayConnectionString().toStdString();
    for (const std::string& piece : c.Present) EXPECT_THAT(text, HasSubstr(piece));
    for (const std::string& piece : c.Absent) EXPECT_THAT(text, Not(HasSubstr(piece)));
    // These two checks hold for every row, whatever the driver or settings.
    EXPECT_THAT(text, HasSubstr("PWD=***"));
    EXPECT_THAT(text, Not(HasSubstr("S3cret")));
    // The settings summary is held to the same rule as the display string.
    EXPECT_THAT(connection.Security().Describe().toStdString(), Not(HasSubstr("S3cret")));
  }
}

// Unsupported returns a reason for a driver and setting that do not go together, and an empty
// string when they do. Strict is refused for FreeTDS and for Driver 17 but accepted for Driver 18.
// Driver 18 refuses a CA file with checking on, but not once the certificate is trusted.
TEST(ConnectionSecurityPieces, ChoicesADriverCannotDoCarryTheReason) {
  struct Case {
    QString Driver;
    TConnectionSecurity Settings;
    std::string Reason;  // empty: supported
  };
  const std::vector<Case> cases = {
      {"FreeTDS", Security(TEncryption::Strict, false), "FreeTDS 1.4"},
      {"FreeTDS", Security(TEncryption::Mandatory, false, "/ca.pem"), ""},
      {"ODBC Driver 17 for SQL Server", Security(TEncryption::Strict, false), "needs ODBC Driver 18"},
      {"ODBC Driver 18 for SQL Server", Security(TEncryption::Strict, false), ""},
      {"ODBC Driver 18 for SQL Server", Security(TEncryption::Mandatory, false, "/ca.pem"), "takes no CA file"},
      {"ODBC Driver 18 for SQL Server", Security(TEncryption::Mandatory, true, "/ca.pem"), ""},
  };
  for (const Case& c : cases) {
    // The trace joins the driver and the encryption name, so a failing row shows both.
    SCOPED_TRACE(c.Driver.toStdString() + " / " +
                 TConnectionSecurity::EncryptionName(c.Settings.Encryption).toStdString());
    const std::string reason = c.Settings.Unsupported(c.Driver).toStdString();
    // An expected reason is matched only as a substring, so the wording around it may change.
    if (c.Reason.empty())
      EXPECT_EQ(reason, "");
    else
      EXPECT_THAT(reason, HasSubstr(c.Reason));
  }
}

TEST(ConnectionSecurityPieces, WordsOfTheStoresAndTheCommandLineParse) {
  // The words are matched without regard to case. "yes" and "no" stand for Mandatory and Optional.
  const std::vector<std::pair<QString, TEncryption>> words = {{"Optional", TEncryption::Optional},
                                                              {"mandatory", TEncryption::Mandatory},
                                                              {"STRICT", TEncryption::Strict},
                                                              {"yes", TEncryption::Mandatory},
                                                              {"no", TEncryption::Optional}};
  for (const auto& [word, expected] : words) {
    // The out value is seeded with something other than the expected result: Optional when Strict
    // is expected, Strict otherwise. A parse that returned true without writing it would fail.
    TEncryption parsed = TEncryption::Strict == expected ? TEncryption::Optional : TEncryption::Strict;
    EXPECT_TRUE(TConnectionSecurity::ParseEncryption(word, parsed)) << word.toStdString();
    EXPECT_EQ(parsed, expected) << word.toStdString();
  }
  // A word that does not parse returns false and leaves the out value as it was.
  TEncryption untouched = TEncryption::Mandatory;
  EXPECT_FALSE(TConnectionSecurity::ParseEncryption(QStringLiteral("maybe"), untouched));
  EXPECT_EQ(untouched, TEncryption::Mandatory);
  // The live tests below use FreeTDS by default, so it must be among the installed drivers.
  EXPECT_TRUE(TConnectionSecurity::InstalledDrivers().contains(QStringLiteral("FreeTDS")));
}

// ---- through the real driver ----

namespace {

// A started test server together with the path of its login log, which LastLogin reads.
struct TlsServer {
  std::string LogFile;
  std::unique_ptr<TdsTestServer> Server;
};

// Returns the last non-empty line, or an empty string for a missing or empty file. Blank lines are
// skipped, so a trailing newline does not hide the last entry. The tests read it straight after
// Open and treat that line as the verdict on their own login.
std::string LastLogin(const std::string& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

}  // namespace

// The servers are started once for the suite and shared by all its tests, in a static map keyed by
// kind.
class ConnectionSecurityLive : public ::testing::Test {
protected:
  // Kinds of server: "ca" (issued by the test CA for 127.0.0.1), "self"
  // (self-signed), "wrong" (issued for db.example.org), "plain" (no TLS),
  // "forced" (CA-issued, encryption required).
  static void SetUpTestSuite() {
    const TestCertificates& certs = TestCertificates::Get();
    // Each tuple holds the certificate, the key and the encryption option. "plain" has no
    // certificate or key, and only "forced" has "required".
    const std::map<std::string, std::tuple<std::string, std::string, std::string>> kinds = {
        {"ca", {certs.ServerCert(), certs.ServerKey(), ""}},
        {"self", {certs.SelfSignedCert(), certs.SelfSignedKey(), ""}},
        {"wrong", {certs.WrongHostCert(), certs.WrongHostKey(), ""}},
        {"plain", {"", "", ""}},
        {"forced", {certs.ServerCert(), certs.ServerKey(), "required"}},
    };
    // The map lives on the heap from here until TearDownTestSuite deletes it.
    Servers = new std::map<std::string, TlsServer>;
    for (const auto& [kind, setup] : kinds) {
      TdsTestServer::Options options;
      // std::tie unpacks the tuple into the three option fields in the order above.
      std::tie(options.tlsCert, options.tlsKey, options.encryption) = setup;
      // Each kind logs to its own file, so a test reads only the logins of the server it used.
      options.loginLog = certs.Dir + "/logins-" + kind + ".log";
      // operator[] creates the entry, and the server is started with the options just filled in.
      TlsServer& server = (*Servers)[kind];
      server.LogFile = options.loginLog;
      server.Server = std::make_unique<TdsTestServer>(options);
    }
  }
  static void TearDownTestSuite() {
    // Deleting the map destroys each unique_ptr and so each server. The pointer is reset so
    // nothing uses the freed map.
    delete Servers;
    Servers = nullptr;
  }

  // Connects to the kind's server with that server's own host, port, user and password, the master
  // database and the given security. The driver name is left at the connection's default. Kind
  // must be one of the five started keys, or the lookup makes an entry with no server. The
  // five-second login timeout keeps a refused handshake from holding the test.
  static std::unique_ptr<TDAConnection> NewConnection(const std::string& kind, const TConnectionSecurity& security) {
    const TdsTestServer& server = *(*Servers)[kind].Server;
    auto c = std::make_unique<TDAConnection>();
    c->SetServer(QString::fromStdString(server.host()));
    c->SetPort(server.port());
    c->SetDatabase(QStringLiteral("master"));
    c->SetUsername(QString::fromStdString(server.user()));
    c->SetPassword(QString::fromStdString(server.password()));
    c->SetSecurity(security);
    c->SetLoginTimeout(5);
    return c;
  }

  // inline lets the static be defined inside the class.
  static inline std::map<std::string, TlsServer>* Servers = nullptr;
};

TEST_F(ConnectionSecurityLive, CertificatesAndEncryptionModesAsTheUserSetThem) {
  const QString ca = QString::fromStdString(TestCertificates::Get().CaFile());
  struct Case {
    const char* Name;
    std::string Kind;
    TConnectionSecurity Settings;
    std::vector<std::string> Error;  // empty: connects
    std::string Login;               // the login log's verdict when it connects
  };
  // A case with an empty Error must connect, and its login log line must show the Login verdict.
  // Without a CA file the system store is used, and the test CA is not in it. A plain server
  // refuses Mandatory even with trust on. Optional with a TLS server encrypts only the login, and
  // the forced server encrypts the whole session for an unchecked client.
  const std::vector<Case> cases = {
      {"verified by the CA file", "ca", Security(TEncryption::Mandatory, false, ca), {}, "login=tls session=tls"},
      {"CA not in the system store",
       "ca",
       Security(TEncryption::Mandatory, false),
       {"The server's certificate is not trusted: ", "Trust it only for a server you know.", "127.0.0.1:"},
       ""},
      {"self-signed refused",
       "self",
       Security(TEncryption::Mandatory, false, ca),
       {"The server's certificate is not trusted: self-signed certificate", "Trust it only for a server you know."},
       ""},
      {"self-signed given as its own CA",
       "self",
       Security(TEncryption::Mandatory, false, QString::fromStdString(TestCertificates::Get().SelfSignedCert())),
       {},
       "login=tls session=tls"},
      {"self-signed trusted", "self", Security(TEncryption::Mandatory, true), {}, "login=tls session=tls"},
      {"wrong host refused",
       "wrong",
       Security(TEncryption::Mandatory, false, ca),
       {"issued for db.example.org, not for 127.0.0.1"},
       ""},
      {"wrong host with its name set",
       "wrong",
       Security(TEncryption::Mandatory, false, ca, QStringLiteral("db.example.org")),
       {},
       "login=tls session=tls"},
      {"a name the certificate lacks",
       "ca",
       Security(TEncryption::Mandatory, false, ca, QStringLiteral("other.example.org")),
       {"not for other.example.org"},
       ""},
      {"mandatory without TLS refused",
       "plain",
       Security(TEncryption::Mandatory, true),
       {"does not offer encryption", "Encryption: Mandatory"},
       ""},
      {"optional without TLS", "plain", TConnectionSecurity::Unchecked(), {}, "login=clear session=clear"},
      {"optional encrypts the login", "ca", Security(TEncryption::Optional, false, ca), {}, "login=tls session=clear"},
      {"forced encryption for an optional client",
       "forced",
       TConnectionSecurity::Unchecked(),
       {},
       "login=tls session=tls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto connection = NewConnection(c.Kind, c.Settings);
    if (c.Error.empty()) {
      EXPECT_NO_THROW(connection->Open());
      EXPECT_TRUE(connection->Connected());
      // This guard keeps a failed connection from reading the log or running SQL. The expectations
      // above already report the failure.
      if (connection->Connected()) {
        // The verdict must be followed directly by " result=accepted".
        EXPECT_THAT(LastLogin((*Servers)[c.Kind].LogFile), HasSubstr(c.Login + " result=accepted"));
        // The session works, whatever travels inside TLS.
        EXPECT_NO_THROW(connection->ExecSQL(QStringLiteral("SELECT 1")));
      }
      // A case that should connect never reaches the refusal branch below.
      continue;
    }
    // Open must throw EDatabaseError. If it returns, ADD_FAILURE records that and the loop goes
    // on. Any other exception type ends the test.
    try {
      connection->Open();
      ADD_FAILURE() << "connected although it should not";
    } catch (const EDatabaseError& e) {
      for (const std::string& piece : c.Error) EXPECT_THAT(e.Message().toStdString(), HasSubstr(piece));
      // A refusal message must not carry the server's password.
      EXPECT_THAT(e.Message().toStdString(), Not(HasSubstr(TdsTestServer::defaultPassword())));
    }
    EXPECT_FALSE(connection->Connected());
  }
}

// The certificate settings FreeTDS reads from a private freetds.conf: that
// file holds no password and only its owner can read it.
// A refusal names the setting to change in the words of the place the
// logon came from: the dialog's words for the dialog, the parameter for a
// command line, the section's key for a task file; no wording leaks into
// another's.
TEST_F(ConnectionSecurityLive, RefusalsNameTheSettingWhereTheLogonCameFrom) {
  const QString ca = QString::fromStdString(TestCertificates::Get().CaFile());
  // One wording per logon source. The task-file wording is built from a path and a section, and
  // the expected text names the file only as orders.elt and the section as [SourceDB].
  const TSecurityAdvice dialog = TSecurityAdvice::Dialog();
  const TSecurityAdvice cmdLine = TMsSqlDBLogonOption().CmdLineAdvice();
  const TSecurityAdvice ini = TMsSqlDBLogonOption().IniAdvice(QStringLiteral("/t/orders.elt"), "SourceDB");
  struct Case {
    const char* Name;
    std::string Kind;
    TConnectionSecurity Settings;
    // Points at one of the three wordings above, which outlive the loop.
    const TSecurityAdvice* Advice;
    std::string Said;
    std::vector<std::string> NotSaid;
  };
  // With trust on, only the plain server refuses. The checked settings are refused by the
  // self-signed server as untrusted and by the wrong-host server for the name.
  const TConnectionSecurity mandatory = Security(TEncryption::Mandatory, true);
  const TConnectionSecurity checked = Security(TEncryption::Mandatory, false, ca);
  const std::vector<Case> cases = {
      {"no TLS, dialog",
       "plain",
       mandatory,
       &dialog,
       "in clear text; choose Optional only on a network you trust.",
       {"encryption=", "Encryption="}},
      {"no TLS, command line",
       "plain",
       mandatory,
       &cmdLine,
       "in clear text; give encryption=optional only on a network you trust.",
       {"choose Optional"}},
      {"no TLS, task file",
       "plain",
       mandatory,
       &ini,
       "in clear text; set Encryption=Optional in the [SourceDB] section of orders.elt only on a network you trust.",
       {"choose Optional", "encryption=optional"}},
      {"untrusted, dialog",
       "self",
       checked,
       &dialog,
       "(/CN=localhost). Give the CA file that issued it, or turn on Trust server certificate. Trust it only",
       {"trust_cert", "TrustServerCertificate"}},
      {"untrusted, command line",
       "self",
       checked,
       &cmdLine,
       "(/CN=localhost). Give ca_file=FILE, the CA file that issued it, or give trust_cert=yes. Trust it only",
       {"Trust server certificate", "TrustServerCertificate"}},
      {"untrusted, task file",
       "self",
       checked,
       &ini,
       "(/CN=localhost). Set CAFile= in the [SourceDB] section of orders.elt to the CA file that issued it, or set "
       "TrustServerCertificate=yes there. Trust it only",
       {"Trust server certificate", "trust_cert"}},
      {"wrong host, dialog",
       "wrong",
       checked,
       &dialog,
       "connect by it or set Host name in certificate.",
       {"cert_host"}},
      {"wrong host, command line",
       "wrong",
       checked,
       &cmdLine,
       "connect by it or give cert_host=NAME.",
       {"Host name in certificate"}},
      {"wrong host, task file",
       "wrong",
       checked,
       &ini,
       "connect by it or set HostNameInCertificate=NAME in the [SourceDB] section of orders.elt.",
       {"Host name in certificate", "cert_host"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto connection = NewConnection(c.Kind, c.Settings);
    // The wording is set before Open, so the refusal is phrased for that source.
    connection->SetSecurityAdvice(*c.Advice);
    try {
      connection->Open();
      ADD_FAILURE() << "connected although it should not";
    } catch (const EDatabaseError& e) {
      const std::string message = e.Message().toStdString();
      EXPECT_THAT(message, HasSubstr(c.Said));
      // NotSaid holds the other sources' names for the same setting, none of which may appear.
      for (const std::string& other : c.NotSaid) EXPECT_THAT(message, Not(HasSubstr(other)));
    }
  }
  // A connection made in code speaks as the dialog does.
  EXPECT_EQ(TDAConnection().SecurityAdvice().AllowClearText, dialog.AllowClearText);
}

// After a checked connection, the file that FREETDSCONF names must hold the CA file line and not
// the password. Neither the file nor its directory may give group or other users any permission.
TEST_F(ConnectionSecurityLive, TheDriversSettingsFileHoldsNoSecret) {
  auto connection = NewConnection(
      "ca", Security(TEncryption::Mandatory, false, QString::fromStdString(TestCertificates::Get().CaFile())));
  connection->Open();
  // The variable must be set by the time Open returns, or the test stops here.
  const char* path = std::getenv("FREETDSCONF");
  ASSERT_NE(path, nullptr);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_THAT(text.str(), HasSubstr("ca file = " + TestCertificates::Get().CaFile()));
  EXPECT_THAT(text.str(), Not(HasSubstr(TdsTestServer::defaultPassword())));
  struct stat info {};
  ASSERT_EQ(::stat(path, &info), 0);
  // 077 masks the group and other bits. A mode of 0600 gives 0, while 0644 gives 044 and fails.
  EXPECT_EQ(info.st_mode & 077, 0u);
  // The directory holding the file is checked the same way.
  ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
}

// The driver is named by the path of its library rather than by a registered name. The test is
// skipped where that file is absent.
TEST_F(ConnectionSecurityLive, TheDriverByItsLibraryPathConnects) {
  auto connection = NewConnection(
      "ca", Security(TEncryption::Mandatory, false, QString::fromStdString(TestCertificates::Get().CaFile())));
  connection->SetDriverName(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"));
  if (!QFileInfo::exists(connection->DriverName())) GTEST_SKIP() << "FreeTDS is installed elsewhere";
  // The display string must still use the FreeTDS ca file= key, so the path has to be taken as
  // FreeTDS.
  EXPECT_THAT(connection->DisplayConnectionString().toStdString(), HasSubstr("ca file="));
  EXPECT_NO_THROW(connection->Open());
  EXPECT_THAT(LastLogin((*Servers)["ca"].LogFile), HasSubstr("login=tls session=tls"));
}

// The test expects Driver 18 to be absent. The refusal must quote its name and mention FreeTDS.
TEST_F(ConnectionSecurityLive, ADriverThatIsNotInstalledIsNamed) {
  auto connection = NewConnection("ca", Security(TEncryption::Mandatory, true));
  connection->SetDriverName(QStringLiteral("ODBC Driver 18 for SQL Server"));
  try {
    connection->Open();
    ADD_FAILURE() << "connected through a driver that is not installed";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("\"ODBC Driver 18 for SQL Server\" is not installed"));
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("FreeTDS"));
  }
}
