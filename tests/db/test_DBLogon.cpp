// The logon object against the project's test server through ODBC/FreeTDS,
// directly and through a real OpenSSH tunnel.
#include "ProcessState.h"
#include "SshTestServer.h"
#include "TdsTestServer.h"

#include "db/UDAConnection.h"
#include "db/UDAQuery.h"
#include "db/UDBLogon.h"
#include "db/ULobStream.h"
#include "db/UMsSqlDBLogonOption.h"
#include "db/USSHConnection.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A stand-in for the GUI's logon form, handed to the logon object as its
// dialog maker: it logs on with the options it was handed, as the real form
// does after the user pressed Connect.
class TScriptedLogonForm : public TDBLogonDialogIntf {
public:
  // The logon object passes its tunnel, options, connection and use mode to the form through these
  // setters before showing it. The dialog test later compares the stored pointers with the logon
  // object's own getters.
  void SetSSHConnection(TSSHConnection* tunnel) override { Tunnel = tunnel; }
  void SetDBLogonOption(TDBLogonOption* options) override { Options = options; }
  void SetConnection(TDAConnection* connection) override { Connection = connection; }
  void SetFormUseMode(TFormUseMode mode) override { Mode = mode; }
  // Counts each showing, then fills the options the way a user would and logs on as sa to master.
  // The server and port come from the static fields. This form expects the options to be a
  // TMsSqlDBLogonOption.
  void ShowModalDialog() override {
    ++Shown;
    auto* sql = dynamic_cast<TMsSqlDBLogonOption*>(Options);
    sql->Server = QString::fromStdString(Server);
    sql->Port = QString::number(Port);
    sql->Database = QStringLiteral("master");
    sql->Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
    sql->Username = QStringLiteral("sa");
    sql->Password = QString::fromStdString(TdsTestServer::defaultPassword());
    // The options are applied to the connection and tunnel before Open, so Open uses this server
    // and port and not what the connection held before.
    Options->ApplyTo(*Connection, *Tunnel);
    Connection->Open();
  }

  // Static because the dialog maker creates the form with no arguments. The test sets these
  // through ProcessState, which TearDown restores.
  static inline std::string Server;
  static inline int Port = 0;
  TSSHConnection* Tunnel = nullptr;
  TDBLogonOption* Options = nullptr;
  TDAConnection* Connection = nullptr;
  // Defaults to fumConfig, so a later reading of fumSingleLogon shows that the logon object set
  // it.
  TFormUseMode Mode = TFormUseMode::fumConfig;
  // Counts calls to ShowModalDialog. The dialog test expects 1 and then 2, because the same form
  // object is shown again.
  int Shown = 0;
};

// Returns the message of an Exception thrown by action, or an empty string if action returns
// normally. Exceptions of any other type pass through.
QString ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// Returns column 0 of the first row as text, or an empty string if the query returns no rows.
QString Scalar(TDAConnection& connection, const QString& sql) {
  TDAQuery q(&connection);
  q.SetSQL(sql);
  q.Open();
  return q.Eof() ? QString() : q.AsString(0);
}

// Suite fixture: one TdsTestServer is shared by every test, while each test gets its own SSH
// server, temporary directory and saved process state.
class DBLogonTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Creates the server only if none exists yet; TearDownTestSuite deletes it and resets the
    // pointer.
    if (!Server) Server = new TdsTestServer();
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  // Returned as text because option fields and command-line values are strings.
  QString Port() const { return QString::number(Server->port()); }

  // A task file with a SourceDB section for the test server.
  QString WriteSourceDB(const QString& password, const QString& port, bool useSSH = false) {
    // The port and password are parameters so a test can point the section at a closed port or log
    // on with a given password.
    TMsSqlDBLogonOption o;
    o.Server = QString::fromStdString(Server->host());
    o.Port = port;
    o.Database = QStringLiteral("master");
    o.Authentication = TMsSqlDBLogonOption::SqlServerAuthentication;
    o.Username = QString::fromStdString(Server->user());
    o.Password = password;
    o.UseSSH = useSSH;
    if (useSSH) {
      // The database host as the options name it is not used through the
      // tunnel: the forward ends at the SSH host itself.
      o.Server = QStringLiteral("db.invalid");
      // The tunnel goes to the loopback SSH test server using the sshtest credentials. The forward
      // then carries the database traffic to the TDS server's port.
      o.SSHOption->SSHHost = QStringLiteral("127.0.0.1");
      o.SSHOption->SSHPort = Ssh.Port();
      o.SSHOption->SSHUserName = QString::fromLatin1(sshtest::kUser);
      o.SSHOption->SSHPassword = QString::fromLatin1(sshtest::kPassword);
    }
    const QString file = FDir.filePath(QStringLiteral("task.elt"));
    // Removed first so that any file left by an earlier call in the same test does not mix into
    // what this call saves.
    QFile::remove(file);
    o.SaveToIni(file, QStringLiteral("SourceDB"));
    return file;
  }

  // Skips the test when sshd can only run as root, and fails it on any other start error. With
  // trustKey, it writes the server's host key as the only entry in the home known_hosts file, so
  // the tunnel accepts the server without asking.
  void StartSsh(bool trustKey) {
    const QString why = Ssh.Start();
    if (why == QLatin1String("sshd needs root")) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    if (trustKey) {
      const QString file = QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
      QDir().mkpath(QFileInfo(file).absolutePath());
      QFile f(file);
      // Truncate makes the test key the file's only entry. TearDown deletes the file again.
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(Ssh.KeyName().toLatin1() + ' ' + Ssh.HostPublicKey() + '\n');
    }
  }

  // Deleting known_hosts keeps a key trusted by one test from letting the unknown-host test
  // connect. Restore puts the scripted form's static server and port back.
  void TearDown() override {
    QFile::remove(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    State.Restore();
  }

  static inline TdsTestServer* Server = nullptr;
  ProcessState State;  // the scripted form's server, set by the test that shows it
  QTemporaryDir FDir;
  sshtest::TSshTestServer Ssh;
};

TEST_F(DBLogonTest, CreatesTheSqlServerPieces) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  EXPECT_EQ(logon.GetConnection()->ProviderName(), QStringLiteral("SQL Server"));
  EXPECT_NE(dynamic_cast<TMsSqlDBLogonOption*>(logon.GetLogonOption()), nullptr);
  // Even before any logon, the logon object already has a provider name, an option object of the
  // SQL Server type and a tunnel with local port 4217.
  EXPECT_EQ(logon.GetTunnel()->LocalPort(), 4217);
  EXPECT_FALSE(logon.IsConnected());
}

// The object tree passes every schema choice on; only a provider whose
// schemas are databases may move the connection.
TEST_F(DBLogonTest, SetDatabaseMovesOnlyAMySqlConnection) {
  struct TCase {
    const char* provider;
    const char* expected;
  };
  // Only the MySQL provider, matched in either letter case, moves the database from master to
  // sales; SQL Server and Oracle keep master.
  for (const TCase& c :
       {TCase{"SQL Server", "master"}, TCase{"MySQL", "sales"}, TCase{"mysql", "sales"}, TCase{"Oracle", "master"}}) {
    SCOPED_TRACE(c.provider);
    TDBLogon logon(QStringLiteral("Sql Server"));
    // The provider name is overwritten on a fresh connection, so the outcome depends only on that
    // name.
    logon.GetConnection()->SetProviderName(QString::fromLatin1(c.provider));
    logon.GetConnection()->SetDatabase(QStringLiteral("master"));
    logon.SetDatabase(QStringLiteral("sales"));
    EXPECT_EQ(logon.GetConnection()->Database(), QString::fromLatin1(c.expected));
  }
}

TEST_F(DBLogonTest, LogonFromIniRunsAQueryAndLogsOff) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  const QString file = WriteSourceDB(QString::fromStdString(Server->password()), Port());
  ASSERT_TRUE(logon.LogonFromIni(file, QStringLiteral("SourceDB")));
  EXPECT_TRUE(logon.IsConnected());
  // Computing 6 * 7 on the server shows that the session really runs queries, not just that it
  // reports itself as connected.
  EXPECT_EQ(Scalar(*logon.GetConnection(), QStringLiteral("select 6 * 7")), QStringLiteral("42"));
  // The options now hold what the section said, the password decrypted.
  auto* options = dynamic_cast<TMsSqlDBLogonOption*>(logon.GetLogonOption());
  EXPECT_EQ(options->Password, QString::fromStdString(Server->password()));
  EXPECT_FALSE(options->UseSSH);
  logon.Logoff();
  EXPECT_FALSE(logon.IsConnected());
}

TEST_F(DBLogonTest, LogonFromCmdLineWithAliases) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  // The first logon uses short keys and auth=Server. The second uses mssql_-prefixed keys and the
  // full authentication name. Both forms must log on.
  ASSERT_TRUE(logon.LogonFromCmdLine({"server=" + QString::fromStdString(Server->host()), "port=" + Port(),
                                      "mssql_database=master", "username=sa",
                                      "password=" + QString::fromStdString(Server->password()), "auth=Server",
                                      "encryption=optional", "trust_cert=yes"}));
  // db_name() confirms that the database chosen by mssql_database was used.
  EXPECT_EQ(Scalar(*logon.GetConnection(), QStringLiteral("select db_name()")), QStringLiteral("master"));
  // A second logon replaces the first session.
  ASSERT_TRUE(logon.LogonFromCmdLine(
      {"mssql_server=" + QString::fromStdString(Server->host()), "mssql_port=" + Port(), "mssql_database=master",
       "mssql_username=sa", "mssql_password=" + QString::fromStdString(Server->password()),
       "mssql_auth=SQL Server Authentication", "mssql_encryption=optional", "mssql_trust_server_certificate=yes"}));
  EXPECT_TRUE(logon.IsConnected());
}

// Failures name the database and carry the server's or the network's own
// message; nothing is left connected.
TEST_F(DBLogonTest, FailedLogonsGiveClearMessages) {
  TDBLogon logon(QStringLiteral("Sql Server"));
  const QString wrong = ErrorOf([&] {
    logon.LogonFromCmdLine({"server=127.0.0.1", "port=" + Port(), "database=master", "username=sa", "password=wrong",
                            "auth=server", "encryption=optional"});
  });
  EXPECT_TRUE(wrong.startsWith(QStringLiteral("Can not via cmd login database master. "))) << wrong.toStdString();
  EXPECT_GT(wrong.size(), QStringLiteral("Can not via cmd login database master. ").size());
  EXPECT_FALSE(logon.IsConnected());

  // The test relies on nothing listening on this port, so the network error must mention it, and
  // the prefix must name the ini route.
  const int closedPort = sshtest::FreePortPair();
  const QString unreachable = ErrorOf([&] {
    logon.LogonFromIni(WriteSourceDB(QString::fromStdString(Server->password()), QString::number(closedPort)),
                       QStringLiteral("SourceDB"));
  });
  EXPECT_TRUE(unreachable.startsWith(QStringLiteral("Can not via ini login database master. ")))
      << unreachable.toStdString();
  EXPECT_TRUE(unreachable.contains(QString::number(closedPort))) << unreachable.toStdString();
  EXPECT_FALSE(logon.IsConnected());
}

TEST_F(DBLogonTest, LogonThroughTheTunnelRunsAQuery) {
  // Trusts the host key so the SSH connect succeeds without asking.
  StartSsh(true);
  TDBLogon logon(QStringLiteral("Sql Server"));
  const QString file = WriteSourceDB(QString::fromStdString(Server->password()), Port(), true);
  ASSERT_TRUE(logon.LogonFromIni(file, QStringLiteral("SourceDB")));
  TDAConnection& connection = *logon.GetConnection();
  EXPECT_TRUE(logon.GetTunnel()->IsForwarding());
  EXPECT_EQ(connection.Server(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(connection.Port(), logon.GetTunnel()->LocalPort());
  EXPECT_EQ(Scalar(connection, QStringLiteral("select 'through ssh'")), QStringLiteral("through ssh"));
  EXPECT_EQ(logon.GetLogonOption()->GetConnectionName(connection),
            QStringLiteral("sa@127.0.0.1:%1:master").arg(logon.GetTunnel()->LocalPort()));

  // A 50 MB LOB goes in and comes back byte for byte through the tunnel.
  const QString source = FDir.filePath(QStringLiteral("lob.bin"));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One 1 MiB block, rewritten 50 times. The byte pattern depends on both j and i, so a block
    // that is repeated or out of place changes the digest. For example, j=512 and i=0 gives 15872
    // ^ 1 = 15873, stored as its low byte 1.
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < 50; ++i) {
      for (int j = 0; j < block.size(); ++j) block[j] = char((j * 31 + i * 7) ^ (j >> 9));
      f.write(block);
    }
  }
  connection.ExecSQL(QStringLiteral("create table dbo.TunnelLob (id int primary key, data varbinary(max))"));
  TDAQuery insert(&connection);
  insert.SetSQL(QStringLiteral("insert into dbo.TunnelLob (id, data) values (1, :data)"));
  // The parameter is loaded from the file, and the value is then inserted through the tunnel.
  insert.ParamByName(QStringLiteral("data")).LoadFromFile(source);
  insert.Execute();
  const QString target = FDir.filePath(QStringLiteral("back.bin"));
  TDAQuery select(&connection);
  select.SetSQL(QStringLiteral("select data from dbo.TunnelLob where id = 1"));
  select.Open();
  ASSERT_FALSE(select.Eof());
  // The column is written straight to a file, which is then compared with the source.
  select.Field(0).SaveToFile(target);
  select.Close();
  connection.ExecSQL(QStringLiteral("drop table dbo.TunnelLob"));
  const auto digest = [](const QString& name) {
    QFile f(name);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Streams the file into the hash instead of reading it whole. Returns an empty array if the
    // file cannot be opened or read.
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
  };
  // 50 << 20 is 52,428,800 bytes, the same as 50 blocks of 1 MiB.
  EXPECT_EQ(QFileInfo(target).size(), 50ll << 20);
  EXPECT_EQ(digest(target), digest(source));

  // Logoff closes the session and also stops the tunnel's forwarding.
  logon.Logoff();
  EXPECT_FALSE(logon.IsConnected());
  EXPECT_FALSE(logon.GetTunnel()->IsForwarding());
}

TEST_F(DBLogonTest, TunnelFailureIsReportedAndTheDatabaseIsNotTried) {
  StartSsh(false);  // host key unknown, and a headless run asks nobody
  TDBLogon logon(QStringLiteral("Sql Server"));
  const QString file = WriteSourceDB(QString::fromStdString(Server->password()), Port(), true);
  // The message names the ini route and the database, then the SSH step and the host-key text.
  const QString error = ErrorOf([&] { logon.LogonFromIni(file, QStringLiteral("SourceDB")); });
  EXPECT_TRUE(
      error.startsWith(QStringLiteral("Can not via ini login database master. At SSH connect: The "
                                      "authenticity of SSH server ")))
      << error.toStdString();
  EXPECT_FALSE(logon.IsConnected());
  EXPECT_FALSE(logon.GetTunnel()->IsForwarding());
  // The server is still db.invalid, so the connection was never pointed at the tunnel and no
  // database connect was tried.
  EXPECT_EQ(logon.GetConnection()->Server(), QStringLiteral("db.invalid"));
}

TEST_F(DBLogonTest, DialogLogonUsesTheFormOfTheDialogMaker) {
  // State records the old values so TearDown can restore them after the form has read these.
  State.Set(TScriptedLogonForm::Server, Server->host());
  State.Set(TScriptedLogonForm::Port, int(Server->port()));
  QStringList asked;
  // Records every database type the maker is asked for, so the test can count how many forms were
  // created.
  TDBLogon::SetDialogMaker([&](const QString& dbType) -> std::unique_ptr<TDBLogonDialogIntf> {
    asked << dbType;
    return std::make_unique<TScriptedLogonForm>();
  });
  TDBLogon logon(QStringLiteral("Sql Server"));
  ASSERT_TRUE(logon.LogonWithDialog());
  auto* form = dynamic_cast<TScriptedLogonForm*>(logon.GetLogonForm());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Shown, 1);
  EXPECT_EQ(form->Mode, TFormUseMode::fumSingleLogon);
  EXPECT_EQ(form->Connection, logon.GetConnection());
  EXPECT_EQ(form->Tunnel, logon.GetTunnel());
  EXPECT_EQ(form->Options, logon.GetLogonOption());
  EXPECT_EQ(Scalar(*logon.GetConnection(), QStringLiteral("select 1")), QStringLiteral("1"));
  // The same form is shown again for the next dialog logon.
  logon.Logoff();
  ASSERT_TRUE(logon.LogonWithDialog());
  EXPECT_EQ(form->Shown, 2);
  // Only one entry after two dialog logons: the logon object keeps the first form and does not
  // call the maker again.
  EXPECT_EQ(asked, QStringList{QStringLiteral("Sql Server")}) << "one form per logon object";
  // Cleared because the maker captures the local asked list by reference, and later tests must not
  // call it.
  TDBLogon::SetDialogMaker({});
}

// A headless program has no dialog: a dialog logon says so instead of
// showing nothing.
TEST_F(DBLogonTest, DialogLogonWithoutADialogMakerFailsClearly) {
  // Cleared first so that a maker set by an earlier test cannot show a form here.
  TDBLogon::SetDialogMaker({});
  TDBLogon logon(QStringLiteral("Sql Server"));
  // The whole message must match, including the database type the logon object was created with.
  EXPECT_EQ(ErrorOf([&] { logon.LogonWithDialog(); }), QStringLiteral("No logon dialog for database type Sql Server"));
  EXPECT_FALSE(logon.IsConnected());
}

}  // namespace
