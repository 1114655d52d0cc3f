/*
 * Tests TDAConnection against a live test server and against bare loopback sockets. It covers
 * opening, closing and reopening, the settings applied on connect, switching databases, and the
 * messages for a wrong password, a refused port, a silent peer and integrated login without a
 * Kerberos ticket. LoopbackPort gives the failure tests a kernel-chosen port, either listening
 * without answering or closed again. The last tests check that the displayed connection string
 * hides the password, and that passwords with separators either log on or are refused before
 * anything is sent.
 */
#include "DbTestSupport.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using ::testing::HasSubstr;

namespace {

// A loopback socket: listening (accepts TCP but never speaks) or bound and
// closed again (a port nobody listens on).
struct LoopbackPort {
  explicit LoopbackPort(bool listen) {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialised, so sin_port is 0 and bind lets the kernel pick a free port; getsockname
    // then reads the chosen port back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&addr), &len);
    Port = ntohs(addr.sin_port);
    // With a backlog the kernel completes the TCP handshake without accept, so the client sees a
    // connected peer that never sends a byte.
    if (listen) {
      ::listen(Fd, 4);
    } else {
      ::close(Fd);
      // Marks the descriptor as gone so the destructor does not close it a second time; Port keeps
      // the number that was bound.
      Fd = -1;
    }
  }
  ~LoopbackPort() {
    if (Fd >= 0) ::close(Fd);
  }
  int Fd = -1;
  int Port = 0;
};

}  // namespace

class DAConnection : public LiveServerTest {};

TEST_F(DAConnection, OpensAndReportsDatabaseAndVersion) {
  auto conn = Connect();
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(conn->ProviderName(), QStringLiteral("SQL Server"));
  EXPECT_EQ(conn->CurrentDatabase().toLower(), QStringLiteral("master"));
  EXPECT_THAT(conn->ServerVersionFull().toStdString(), HasSubstr("Microsoft SQL Server"));
  conn->Close();
  EXPECT_FALSE(conn->Connected());
  // Open after Close must reconnect with the same settings rather than throw.
  conn->Open();  // a closed connection opens again
  EXPECT_TRUE(conn->Connected());
}

TEST_F(DAConnection, SetsTextSizeToTheMaximumOnConnect) {
  auto conn = Connect();
  // 2147483647 is the largest signed 32-bit value, the maximum TEXTSIZE the server accepts.
  EXPECT_EQ(Scalar(*conn, QStringLiteral("SELECT @@TEXTSIZE")), QStringLiteral("2147483647"));
}

TEST_F(DAConnection, ChangesTheDatabaseWhileConnected) {
  auto conn = Connect();
  conn->ExecSQL(QStringLiteral("CREATE DATABASE [Second Db]"));
  conn->SetDatabase(QStringLiteral("Second Db"));
  EXPECT_EQ(conn->CurrentDatabase(), QStringLiteral("Second Db"));
  // The failed switch must leave Database() on the last database that worked.
  EXPECT_THROW(conn->SetDatabase(QStringLiteral("no]such")), EDatabaseError);
  EXPECT_EQ(conn->Database(), QStringLiteral("Second Db"));
}

TEST_F(DAConnection, WrongPasswordFailsWithTheServersMessage) {
  auto conn = NewConnection();
  conn->SetPassword(QStringLiteral("wrong"));
  try {
    conn->Open();
    FAIL() << "logon with a wrong password succeeded";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("Login failed"));
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("127.0.0.1:" + std::to_string(Server->port())));
  }
  EXPECT_FALSE(conn->Connected());
}

TEST_F(DAConnection, ClosedPortFailsNamingHostAndPort) {
  LoopbackPort closed(false);
  auto conn = NewConnection();
  conn->SetPort(closed.Port);
  try {
    conn->Open();
    FAIL() << "connected to a closed port";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("127.0.0.1:" + std::to_string(closed.Port)));
  }
  EXPECT_FALSE(conn->Connected());
}

// A peer that accepts the TCP connection and then never answers must not
// hang the logon: the login timeout ends it.
TEST_F(DAConnection, SilentPeerEndsWithTheLoginTimeout) {
  LoopbackPort silent(true);
  auto conn = NewConnection();
  conn->SetPort(silent.Port);
  // Two seconds keeps the test short; without a login timeout Open would wait on the silent peer.
  conn->SetLoginTimeout(2);
  try {
    conn->Open();
    FAIL() << "connected to a silent peer";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("127.0.0.1:" + std::to_string(silent.Port)));
  }
}

TEST_F(DAConnection, WindowsAuthenticationWithoutKerberosFailsClearly) {
  auto conn = NewConnection();
  conn->SetSpecificOption(QStringLiteral("Authentication"), QStringLiteral("auWindows"));
  // Choosing auWindows puts Trusted_Connection in the connection string and drops the user name.
  EXPECT_THAT(conn->DisplayConnectionString().toStdString(), HasSubstr("Trusted_Connection=Yes"));
  EXPECT_THAT(conn->DisplayConnectionString().toStdString(), ::testing::Not(HasSubstr("UID=")));
  try {
    conn->Open();
    FAIL() << "integrated login succeeded without a Kerberos ticket";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("Windows authentication"));
    // No ticket on a test machine: the message says what to do, not the
    // driver's own text.
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("no Kerberos ticket: run kinit"));
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("127.0.0.1:" + std::to_string(Server->port())));
  }
}

TEST_F(DAConnection, DisplayedConnectionStringHidesThePassword) {
  auto conn = NewConnection();
  conn->SetPassword(QStringLiteral("s3cret"));
  const std::string text = conn->DisplayConnectionString().toStdString();
  EXPECT_THAT(text, ::testing::Not(HasSubstr("s3cret")));
  EXPECT_THAT(text, HasSubstr("DRIVER={FreeTDS}"));
  // The displayed string still shows the driver settings; only the password is masked.
  EXPECT_THAT(text, HasSubstr("TDS_Version=7.4"));
  EXPECT_THAT(text, HasSubstr("ClientCharset=UTF-8"));
}

// Separators inside a password must not split the connection string.
TEST(DAConnectionSpecialPassword, PasswordsWithSeparatorsLogOn) {
  // Each password gets its own server, because the server's accepted password is fixed by its
  // Options at construction.
  for (const char* password : {"p;w=d", "p}w{d", "{pwd", " pw d ", "a;b;{c"}) {
    TdsTestServer::Options options;
    options.password = password;
    TdsTestServer server(options);
    TDAConnection conn;
    conn.SetServer(QString::fromStdString(server.host()));
    conn.SetPort(server.port());
    conn.SetUsername(QString::fromStdString(server.user()));
    conn.SetPassword(QString::fromUtf8(password));
    EXPECT_NO_THROW(conn.Open()) << password;
    EXPECT_TRUE(conn.Connected()) << password;
  }
}

// FreeTDS ends a braced value at the first "}": such a password is refused
// before anything is sent instead of being cut.
TEST(DAConnectionSpecialPassword, PasswordTheDriverCannotTakeIsRefusedClearly) {
  TDAConnection conn;
  conn.SetServer(QStringLiteral("127.0.0.1"));
  // Port 1 has no test server: the test passes only if Open refuses the password before
  // connecting, otherwise the message would be a connection failure.
  conn.SetPort(1);
  conn.SetUsername(QStringLiteral("sa"));
  conn.SetPassword(QStringLiteral("p;w}d"));
  try {
    conn.Open();
    FAIL() << "opened with a password FreeTDS cannot take";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.Message().toStdString(), HasSubstr("FreeTDS"));
    // The refusal must not echo the password it rejects.
    EXPECT_THAT(e.Message().toStdString(), ::testing::Not(HasSubstr("p;w}d")));
  }
}
