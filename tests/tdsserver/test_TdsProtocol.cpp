// The test server's wire protocol, driven through the real client stack
// (unixODBC + the FreeTDS ODBC driver) and raw sockets for what no proper
// client would send.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "OdbcTestClient.h"
#include "ProcessState.h"
#include "TdsTestServer.h"
#include "TestCertificates.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

using odbctest::Connection;
using odbctest::Diagnostic;
using odbctest::Statement;

namespace {

// One server for the whole file: starting one per test would only slow the
// suite down. Tests that need a pristine or specially configured server start
// their own.
class TdsProtocol : public ::testing::Test {
protected:
  // Created once before the first test of the suite and deleted after the last. Tests must
  // therefore drop the tables they create or use unique names.
  static void SetUpTestSuite() { server_ = new TdsTestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static TdsTestServer& server() { return *server_; }
  // Connection string for the shared server, logging in to the given database.
  static std::string cs(const std::string& db = "master") { return server_->odbcConnectionString(db); }

private:
  static TdsTestServer* server_;
};
TdsTestServer* TdsProtocol::server_ = nullptr;

// Substring match over every diagnostic message, so the wording around the tested text may vary.
bool anyMessageContains(const std::vector<Diagnostic>& d, const std::string& text) {
  for (const Diagnostic& x : d)
    if (x.message.find(text) != std::string::npos) return true;
  return false;
}

// A deterministic byte pattern that shows misplaced, lost or repeated chunks.
unsigned char patternByte(uint64_t i) { return static_cast<unsigned char>((i * 2654435761u) >> 13); }

// TCP to loopback only. Returns -1 after closing the socket if the connect fails.
int rawConnect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closes the socket (reads until EOF; gives up after 20 s
// so a regression fails instead of hanging the suite).
bool serverCloses(int fd) {
  char buf[4096];
  // 200 polls of 100 ms each give the 20 s limit. A poll that times out simply tries again.
  for (int i = 0; i < 200; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A recv of 0 is an orderly close and a negative one is a reset. Both count as closed, and any
    // bytes read before are thrown away.
    if (n <= 0) return true;
  }
  return false;
}

std::string packet(uint8_t type, const std::string& payload, uint16_t lengthOverride = 0) {
  // Length counts the 8-byte header plus the payload: 11 payload bytes give 19. A non-zero
  // override lets a test send a false length.
  const uint16_t len = lengthOverride ? lengthOverride : uint16_t(payload.size() + 8);
  std::string p;
  p.push_back(char(type));
  // Status 1 sets the end-of-message bit that readMessage checks, so each packet is a whole
  // message.
  p.push_back(char(1));
  // The length is written big-endian, so 19 goes out as 00 13.
  p.push_back(char(len >> 8));
  p.push_back(char(len & 0xFF));
  // The remaining four header bytes are sent as zero.
  p.append(4, '\0');
  return p + payload;
}

// A minimal valid PRELOGIN (VERSION, ENCRYPTION off, terminator).
std::string preloginPayload() {
  std::string p = {0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01, char(0xFF)};
  p += std::string({0x0F, 0x00, 0x07, char(0xD0), 0x00, 0x00});
  p.push_back(0x00);
  return p;
}

// Two uppercase digits per byte, so "\x01\xFE" becomes "01FE". Used after "0x" to build binary
// literals.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    out.push_back(digits[(uint8_t(ch) >> 4) & 0xF]);
    out.push_back(digits[uint8_t(ch) & 0xF]);
  }
  return out;
}

void sendAll(int fd, const std::string& s) {
  // MSG_NOSIGNAL makes a send to a socket the server already closed fail with an error instead of
  // raising SIGPIPE in the test process.
  ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size()));
}

}  // namespace

// ---- login ----

TEST_F(TdsProtocol, LoginSucceedsAndPresentsSqlServer2019) {
  Connection c(cs());
  EXPECT_EQ(c.info(SQL_DBMS_NAME), "Microsoft SQL Server");
  // Only the first ten characters of the version string are compared.
  EXPECT_EQ(c.info(SQL_DBMS_VER).substr(0, 10), "15.00.2000");
  EXPECT_EQ(c.info(SQL_DATABASE_NAME), "master");
  Statement s(c);
  EXPECT_EQ(s.scalar("SELECT 1"), "1");
}

// Each bad login must get native error 18456 naming the user, and the server must still accept a
// correct login afterwards.
TEST_F(TdsProtocol, LoginFailuresAreError18456AndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::string user, password;
  } cases[] = {
      {"wrong password", server().user(), server().password() + "x"},
      {"empty password", server().user(), ""},
      {"unknown user", "intruder", server().password()},
      {"password differing in case", server().user(), "corvalen-test-1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Connection c;
    // The string is built by hand, without cs(), so that UID and PWD can be set per case.
    auto failure = c.tryOpen("Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(server().port()) +
                             ";Database=master;UID=" + k.user + ";PWD=" + k.password + ";TDS_Version=7.4");
    // A value means the open failed and holds the diagnostics.
    ASSERT_TRUE(failure.has_value());
    bool found = false;
    for (const Diagnostic& d : *failure)
      if (d.native == 18456 && d.message.find("Login failed for user '" + k.user + "'.") != std::string::npos)
        found = true;
    EXPECT_TRUE(found) << odbctest::describe(*failure);
  }
  // After all the refusals, a proper login still works.
  Connection ok(cs());
  Statement s(ok);
  EXPECT_EQ(s.scalar("SELECT 2"), "2");
}

TEST_F(TdsProtocol, LoginToAMissingDatabaseFails) {
  Connection c;
  auto failure = c.tryOpen(cs("no_such_database"));
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(anyMessageContains(*failure, "Cannot open database \"no_such_database\""))
      << odbctest::describe(*failure);
}

// Once a login is configured, it works even with ';', '}' and spaces in the password, and the
// default user with the default password is refused.
TEST(TdsLogin, ConfiguredLoginReplacesTheDefault) {
  TdsTestServer::Options o;
  o.user = "tester";
  o.password = "p;w}d with spaces";
  // Its own server, because the shared one uses the default login.
  TdsTestServer server(o);
  Connection good(server.odbcConnectionString());
  Statement s(good);
  EXPECT_EQ(s.scalar("SELECT 3"), "3");

  Connection bad;
  auto failure = bad.tryOpen("Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(server.port()) +
                             ";UID=sa;PWD=" + TdsTestServer::defaultPassword() + ";TDS_Version=7.4");
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(anyMessageContains(*failure, "Login failed for user 'sa'.")) << odbctest::describe(*failure);
}

// The build folder is process-wide: TearDown points it back.
class TdsTestServerFixture : public ::testing::Test {
protected:
  // Puts back the environment this test changed for the whole process.
  void TearDown() override { State.Restore(); }
  ProcessState State;
};

TEST_F(TdsTestServerFixture, MissingBinaryIsReportedClearly) {
  // Points the build directory at a path with no server binary, so the server constructor must
  // throw.
  State.SetEnv("CORVALEN_BUILD_DIR", "/nonexistent-build-dir");
  try {
    TdsTestServer server;
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "a server started without a binary";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no server binary at /nonexistent-build-dir/tools/tds-test-server/"),
              std::string::npos)
        << e.what();
  }
}

// A client that insists on encryption gets no session, and the server stays usable for others.
TEST_F(TdsProtocol, ClientRequiringEncryptionIsRefusedCleanly) {
  Connection c;
  auto failure = c.tryOpen(cs() + ";Encryption=require");
  EXPECT_TRUE(failure.has_value());
  Connection after(cs());
  Statement s(after);
  EXPECT_EQ(s.scalar("SELECT 4"), "4");
}

// ---- column types ----

struct TypeCase {
  const char* decl;           // column type as declared
  const char* literal;        // T-SQL literal inserted
  const char* text;           // value read back as SQL_C_CHAR (UTF-8)
  SQLSMALLINT sqlType;        // type the driver reports
  SQLULEN size;               // column size the driver reports
  SQLSMALLINT digits;         // decimal digits the driver reports
  SQLSMALLINT paramType = 0;  // SQL type to bind the parameter with when not sqlType
};

// gtest then shows the declared type in failure output.
void PrintTo(const TypeCase& k, std::ostream* os) { *os << k.decl; }

class TdsColumnTypes : public TdsProtocol, public ::testing::WithParamInterface<TypeCase> {};

// Each type goes in twice, once as a literal and once as a parameter bound as
// text with the reported SQL type (the driver converts it to the wire type),
// and comes back with the metadata and value a real server gives; NULL
// round-trips as NULL.
TEST_P(TdsColumnTypes, RoundTripsValueAndMetadata) {
  const TypeCase& k = GetParam();
  Connection c(cs());
  Statement s(c);
  s.run("DROP TABLE IF EXISTS rt");
  s.run("CREATE TABLE rt (id int, v " + std::string(k.decl) + ")");
  s.run("INSERT INTO rt (id, v) VALUES (1, " + std::string(k.literal) + ")");
  s.run("INSERT INTO rt (id, v) VALUES (2, NULL)");

  std::string text = k.text;
  SQLLEN ind = SQLLEN(text.size());
  s.prepare("INSERT INTO rt (id, v) VALUES (3, ?)");
  // The column size defaults to the text length when the case gives 0, which the (max) types and
  // xml do. paramType binds a (max) column with its long SQL type, for example varchar(max) as
  // SQL_LONGVARCHAR.
  s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, k.paramType ? k.paramType : k.sqlType,
                          k.size ? k.size : text.size(), k.digits, text.data(), SQLLEN(text.size()), &ind),
         "SQLBindParameter");
  s.execute();
  s.close();

  // Without this, large values would be cut at the default text size, as the test further down
  // shows.
  s.run("SET TEXTSIZE 2147483647");
  s.exec("SELECT v FROM rt ORDER BY id");
  // Metadata comes from the first column of the result, before any fetch.
  const auto col = s.describeColumn(1);
  EXPECT_EQ(col.type, k.sqlType);
  EXPECT_EQ(col.size, k.size);
  EXPECT_EQ(col.digits, k.digits);
  EXPECT_EQ(col.nullable, SQL_NULLABLE);
  // Rows come back in id order: 1 is the literal, 2 the NULL, 3 the parameter, then nothing more.
  ASSERT_TRUE(s.fetch());
  EXPECT_EQ(s.get(1).value_or("<NULL>"), k.text) << "literal";
  ASSERT_TRUE(s.fetch());
  EXPECT_FALSE(s.get(1).has_value());
  ASSERT_TRUE(s.fetch());
  EXPECT_EQ(s.get(1).value_or("<NULL>"), k.text) << "parameter";
  EXPECT_FALSE(s.fetch());
  s.close();
  s.run("DROP TABLE rt");
}

// The expected text shows the server's padding: char(5) 'ab' reads "ab   " and binary(4) 0x0102
// reads "01020000". Binary reads as lowercase hex.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, TdsColumnTypes,
    ::testing::Values(
        TypeCase{"bit", "1", "1", SQL_BIT, 1, 0}, TypeCase{"tinyint", "255", "255", SQL_TINYINT, 3, 0},
        TypeCase{"smallint", "-32768", "-32768", SQL_SMALLINT, 5, 0},
        TypeCase{"int", "-2147483648", "-2147483648", SQL_INTEGER, 10, 0},
        TypeCase{"bigint", "9223372036854775807", "9223372036854775807", SQL_BIGINT, 19, 0},
        TypeCase{"real", "1.5", "1.5", SQL_REAL, 24, 0}, TypeCase{"float", "-2.25", "-2.25", SQL_DOUBLE, 53, 0},
        TypeCase{"decimal(10,3)", "1234567.891", "1234567.891", SQL_NUMERIC, 10, 3},
        TypeCase{"numeric(38,2)", "-123456789012345678901234567890123456.78",
                 "-123456789012345678901234567890123456.78", SQL_NUMERIC, 38, 2},
        TypeCase{"money", "922337203685477.5807", "922337203685477.5807", SQL_DECIMAL, 19, 4},
        TypeCase{"smallmoney", "-214748.3648", "-214748.3648", SQL_DECIMAL, 10, 4},
        TypeCase{"datetime", "'2024-02-29 13:45:30.123'", "2024-02-29 13:45:30.123", SQL_TYPE_TIMESTAMP, 23, 3},
        TypeCase{"smalldatetime", "'2024-02-29 13:45:00'", "2024-02-29 13:45:00", SQL_TYPE_TIMESTAMP, 16, 0},
        TypeCase{"datetime2", "'2024-02-29 13:45:30.1234567'", "2024-02-29 13:45:30.1234567", SQL_TYPE_TIMESTAMP, 27,
                 7},
        TypeCase{"date", "'2024-02-29'", "2024-02-29", SQL_TYPE_DATE, 10, 0},
        TypeCase{"time", "'23:59:59.9999999'", "23:59:59.9999999", -154 /* SQL_SS_TIME2 */, 16, 7},
        TypeCase{"char(5)", "'ab'", "ab   ", SQL_CHAR, 5, 0},
        TypeCase{"varchar(20)", "'Grüße €'", "Grüße €", SQL_VARCHAR, 20, 0},
        TypeCase{"varchar(max)", "'long text'", "long text", SQL_VARCHAR, 0, 0, SQL_LONGVARCHAR},
        TypeCase{"nchar(4)", "N'ab'", "ab  ", SQL_WCHAR, 4, 0},
        TypeCase{"nvarchar(20)", "N'Ωmega ✓ 日本'", "Ωmega ✓ 日本", SQL_WVARCHAR, 20, 0},
        TypeCase{"nvarchar(max)", "N'Ω long'", "Ω long", SQL_WVARCHAR, 0, 0, SQL_WLONGVARCHAR},
        TypeCase{"binary(4)", "0x0102", "01020000", SQL_BINARY, 4, 0},
        TypeCase{"varbinary(10)", "0xDEADBEEF", "deadbeef", SQL_VARBINARY, 10, 0},
        TypeCase{"varbinary(max)", "0x00FF10", "00ff10", SQL_VARBINARY, 0, 0, SQL_LONGVARBINARY},
        TypeCase{"text", "'plain text'", "plain text", SQL_LONGVARCHAR, 2147483647, 0},
        TypeCase{"ntext", "N'wide ✓ text'", "wide ✓ text", SQL_WLONGVARCHAR, 1073741823, 0},
        TypeCase{"image", "0xCAFE", "cafe", SQL_LONGVARBINARY, 2147483647, 0},
        TypeCase{"xml", "N'<a b=\"1\">x</a>'", "<a b=\"1\">x</a>", -152 /* SQL_SS_XML */, 0, 0, SQL_WLONGVARCHAR},
        TypeCase{"uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                 SQL_GUID, 36, 0}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
      // Makes a test name from the declaration, with every non-alphanumeric character turned into
      // '_': "decimal(10,3)" becomes "decimal_10_3_".
      std::string n;
      for (const char* p = info.param.decl; *p; ++p)
        n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      return n;
    });

TEST_F(TdsProtocol, TimestampColumnIsBinary8) {
  Connection c(cs());
  Statement s(c);
  s.run("CREATE TABLE ts_t (id int, ts timestamp)");
  // The timestamp column gets no value, yet it must still read as exactly 8 bytes.
  s.run("INSERT INTO ts_t (id) VALUES (1)");
  s.exec("SELECT ts FROM ts_t");
  const auto col = s.describeColumn(1);
  EXPECT_EQ(col.type, SQL_BINARY);
  EXPECT_EQ(col.size, 8u);
  ASSERT_TRUE(s.fetch());
  auto v = s.get(1, SQL_C_BINARY);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->size(), 8u);
  s.close();
  s.run("DROP TABLE ts_t");
}

// A batch far larger than one packet arrives whole, and a result row larger
// than one packet comes back whole.
// Whatever packet size the client asks for (a real server takes 512 to
// 32767 bytes), batches and values cross packet borders intact: a long
// batch, text values, and binary values below and above the size the
// server sends along with their row (64 KB) instead of streaming them.
TEST_F(TdsProtocol, BatchesAndRowsSpanningManyPacketsOfEachSize) {
  const struct {
    const char* Asked;
    SQLULEN Granted;
  } sizes[] = {{"", 4096}, {"8000", 8000}, {"32767", 32767}, {"40000", 32767}};
  std::string text(300000, 'a');
  // Every 7th character changes to one of 20 letters from 'b', so a chunk that lands in the wrong
  // place, or is lost or repeated, changes the text.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char('b' + i % 20);
  std::string bytes;
  // 70000 bytes from a formula mixing i and i/251, so each byte depends on its position.
  for (size_t i = 0; i < 70000; ++i) bytes.push_back(char((i * 7 + i / 251) & 0xFF));
  {
    Connection c(cs());
    Statement s(c);
    s.run("CREATE TABLE longbatch (k int, t varchar(max), n nvarchar(max), b varbinary(max))");
  }
  // Each packet size gets its own row key, so reads never see another size's row.
  int key = 0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::string("PacketSize=") + size.Asked);
    Connection c(*size.Asked ? cs() + ";PacketSize=" + size.Asked : cs());
    SQLULEN granted = 0;
    // The size the driver reports after login must match what the server granted.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(c.handle(), SQL_ATTR_PACKET_SIZE, &granted, 0, nullptr)));
    EXPECT_EQ(granted, size.Granted);
    Statement s(c);
    ++key;
    // One batch of more than 600000 characters: the 300000-character text appears twice as
    // literals.
    s.run("INSERT INTO longbatch (k, t, n) VALUES (" + std::to_string(key) + ", '" + text + "', N'" + text + "')");
    s.run("SET TEXTSIZE 2147483647");
    s.exec("SELECT t, n FROM longbatch WHERE k = " + std::to_string(key));
    ASSERT_TRUE(s.fetch());
    EXPECT_EQ(s.get(1).value_or(""), text);
    EXPECT_EQ(s.get(2).value_or(""), text);
    s.close();
    // 5000 bytes is small. 65536 sits exactly at 64 KB and 65537 just past it. 70000 is the full
    // buffer.
    for (const size_t length : {size_t(5000), size_t(65536), size_t(65537), bytes.size()}) {
      // The hex literal doubles the size: 70000 bytes become 140000 digits in the batch.
      s.run("UPDATE longbatch SET b = 0x" + hex(bytes.substr(0, length)) + " WHERE k = " + std::to_string(key));
      s.exec("SELECT b FROM longbatch WHERE k = " + std::to_string(key));
      ASSERT_TRUE(s.fetch());
      EXPECT_EQ(s.get(1, SQL_C_BINARY).value_or(""), bytes.substr(0, length)) << length << " bytes";
      s.close();
    }
  }
  Connection c(cs());
  Statement s(c);
  s.run("DROP TABLE longbatch");
}

// ---- large values ----

// Without SET TEXTSIZE a real server cuts LOB values in results to 4096
// bytes; a client that forgets it must see that here too.
TEST_F(TdsProtocol, DefaultTextSizeTruncatesLargeValuesUntilSet) {
  Connection c(cs());
  Statement s(c);
  s.run("CREATE TABLE ts_lob (b varbinary(max), n nvarchar(max), t text, i image)");
  std::string bin(10000, '\0');
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = char(patternByte(i));
  std::string text(10000, 'x');
  std::u16string wide(10000, u'y');
  // The wide length is in bytes: 10000 characters times 2 bytes is 20000.
  SQLLEN l1 = SQLLEN(bin.size()), l2 = SQLLEN(wide.size() * 2), l3 = SQLLEN(text.size()), l4 = l1;
  s.prepare("INSERT INTO ts_lob (b, n, t, i) VALUES (?, ?, ?, ?)");
  s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bin.size(), 0, bin.data(),
                          l1, &l1),
         "bind 1");
  s.call(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, wide.size(), 0, wide.data(),
                          l2, &l2),
         "bind 2");
  s.call(SQLBindParameter(s.handle(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, text.size(), 0, text.data(), l3,
                          &l3),
         "bind 3");
  s.call(SQLBindParameter(s.handle(), 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bin.size(), 0, bin.data(),
                          l4, &l4),
         "bind 4");
  s.execute();
  s.close();

  struct Expect {
    size_t b, n, t, i;
  };
  // Every column is read as SQL_C_BINARY, so sizes are stored bytes. Only b's content is compared
  // byte for byte.
  auto read = [&](Expect e) {
    s.exec("SELECT b, n, t, i FROM ts_lob");
    ASSERT_TRUE(s.fetch());
    auto b = s.get(1, SQL_C_BINARY);
    auto n = s.get(2, SQL_C_BINARY);
    auto t = s.get(3, SQL_C_BINARY);
    auto i = s.get(4, SQL_C_BINARY);
    s.close();
    ASSERT_TRUE(b && n && t && i);
    EXPECT_EQ(b->size(), e.b);
    EXPECT_EQ(n->size(), e.n);
    EXPECT_EQ(t->size(), e.t);
    EXPECT_EQ(i->size(), e.i);
    EXPECT_EQ(*b, bin.substr(0, e.b));
  };
  {
    SCOPED_TRACE("default TEXTSIZE");
    // All four columns are cut to 4096 bytes, including the UTF-16 column.
    read({4096, 4096, 4096, 4096});
  }
  s.run("SET TEXTSIZE 2147483647");
  {
    SCOPED_TRACE("TEXTSIZE 2147483647");
    // Untruncated: n holds 20000 bytes because each of its 10000 characters takes two.
    read({10000, 20000, 10000, 10000});
  }
  s.run("SET TEXTSIZE 100");
  {
    SCOPED_TRACE("TEXTSIZE 100");
    // A small TEXTSIZE applies to every large column alike.
    read({100, 100, 100, 100});
  }
  s.run("DROP TABLE ts_lob");
}

// 100 MB goes in as a data-at-execution parameter (SQLPutData) and comes back
// byte for byte; the server's memory never holds the value.
TEST(TdsLargeValues, HundredMegabyteVarbinaryMaxRoundTripsInFlatMemory) {
  // Its own server, so that the memory peak measured later comes from this test alone.
  TdsTestServer server;  // own server: its peak memory must reflect this test alone
  Connection c(server.odbcConnectionString());
  Statement s(c);
  s.run("CREATE TABLE big (id int, data varbinary(max))");

  // 100 << 20 is 104857600 bytes.
  const uint64_t total = 100ull << 20;
  // Data-at-execution with the total length, so the driver knows the full size before the first
  // piece.
  SQLLEN ind = SQL_LEN_DATA_AT_EXEC(SQLLEN(total));
  s.prepare("INSERT INTO big (id, data) VALUES (1, ?)");
  // For a data-at-execution parameter, the buffer pointer is only a token that SQLParamData hands
  // back. The value 1 is never read as memory.
  s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, total, 0,
                          reinterpret_cast<SQLPOINTER>(1), 0, &ind),
         "SQLBindParameter");
  // Execution stops and waits for the data.
  ASSERT_EQ(SQLExecute(s.handle()), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  // This call names the parameter whose data is wanted next.
  ASSERT_EQ(SQLParamData(s.handle(), &token), SQL_NEED_DATA);
  // 1 MiB chunks give 100 SQLPutData calls for 100 MiB.
  std::vector<unsigned char> chunk(1 << 20);
  for (uint64_t sent = 0; sent < total;) {
    const size_t n = size_t(std::min<uint64_t>(chunk.size(), total - sent));
    // The pattern depends on the absolute offset sent + j, so each chunk holds different bytes.
    for (size_t j = 0; j < n; ++j) chunk[j] = patternByte(sent + j);
    s.call(SQLPutData(s.handle(), chunk.data(), SQLLEN(n)), "SQLPutData");
    sent += n;
  }
  // The final SQLParamData sends the end of the value and runs the insert.
  s.call(SQLParamData(s.handle(), &token), "SQLParamData");
  EXPECT_EQ(s.rowCount(), 1);
  s.close();

  s.run("SET TEXTSIZE 2147483647");
  s.exec("SELECT data FROM big WHERE id = 1");
  ASSERT_TRUE(s.fetch());
  uint64_t got = 0;
  uint64_t firstBad = UINT64_MAX;
  for (;;) {
    SQLLEN len = 0;
    // While more data remains, SQLGetData returns SQL_SUCCESS_WITH_INFO. It returns SQL_SUCCESS on
    // the last piece and SQL_NO_DATA after that.
    SQLRETURN rc = SQLGetData(s.handle(), 1, SQL_C_BINARY, chunk.data(), SQLLEN(chunk.size()), &len);
    if (rc == SQL_NO_DATA) break;
    s.call(rc, "SQLGetData");
    ASSERT_NE(len, SQL_NULL_DATA);
    if (got == 0) {
      EXPECT_EQ(uint64_t(len), total) << "total length reported with the first piece";
    }
    // When the total is unknown or larger than the buffer, the buffer was filled. Otherwise len is
    // exactly what remained, which is smaller than 1 MiB on the last piece.
    const size_t n = (len == SQL_NO_TOTAL || size_t(len) > chunk.size()) ? chunk.size() : size_t(len);
    // Only the first mismatch is kept, so its offset shows where the data went wrong.
    for (size_t j = 0; j < n && firstBad == UINT64_MAX; ++j)
      if (chunk[j] != patternByte(got + j)) firstBad = got + j;
    got += n;
    if (rc == SQL_SUCCESS) break;
  }
  s.close();
  EXPECT_EQ(got, total);
  EXPECT_EQ(firstBad, UINT64_MAX) << "first differing byte at offset " << firstBad;

  const uint64_t peak = server.peakRssBytes();
  ASSERT_GT(peak, 0u);
  RecordProperty("server_peak_rss_mb", std::to_string(peak >> 20));
  // The limit is a third of the value, about 33 MB. A server holding the whole value would exceed
  // it.
  EXPECT_LT(peak, total / 3) << "server peak RSS " << (peak >> 20) << " MB for a " << (total >> 20) << " MB value";
}

// ---- requests ----

TEST_F(TdsProtocol, BatchWithSeveralResultSetsAndRowCounts) {
  Connection c(cs());
  Statement s(c);
  s.run("CREATE TABLE multi (a int)");
  // Three statements give three results: the insert's count of 3, the select's rows, then the
  // update's count.
  s.exec(
      "INSERT INTO multi VALUES (1), (2), (3); SELECT a FROM multi ORDER BY a; UPDATE multi SET a = a + 1 WHERE a > 1");
  EXPECT_EQ(s.rowCount(), 3);
  ASSERT_TRUE(s.moreResults());
  EXPECT_EQ(s.columnCount(), 1);
  std::vector<std::string> values;
  while (s.fetch()) values.push_back(s.get(1).value_or("NULL"));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_TRUE(s.moreResults());
  // Only rows 2 and 3 satisfy a > 1.
  EXPECT_EQ(s.rowCount(), 2);
  EXPECT_FALSE(s.moreResults());
  s.close();
  s.run("DROP TABLE multi");
}

TEST_F(TdsProtocol, ServerErrorsReachTheClientWithNumberAndMessage) {
  Connection c(cs());
  Statement s(c);
  try {
    s.exec("SELECT * FROM no_such_table");
    FAIL() << "expected an error";
  } catch (const odbctest::OdbcError& e) {
    ASSERT_FALSE(e.diags.empty());
    EXPECT_EQ(e.diags[0].native, 208);
    EXPECT_NE(e.diags[0].message.find("Invalid object name 'no_such_table'."), std::string::npos);
  }
  s.close();
  EXPECT_EQ(s.scalar("SELECT 5"), "5");  // the connection is still in step
}

// SQLPrepare/SQLExecute use sp_prepexec, then sp_execute; describing before
// executing uses sp_prepare; SQLRowCount follows each execution.
TEST_F(TdsProtocol, PreparedStatementsRunRepeatedlyAndDescribeBeforeExecuting) {
  Connection c(cs());
  Statement s(c);
  s.run("CREATE TABLE prep (id int, name nvarchar(50))");
  SQLINTEGER id = 0;
  SQLWCHAR name[32] = {0};
  // SQL_NTS: the name buffer is read up to its terminating zero.
  SQLLEN idInd = 0, nameInd = SQL_NTS;
  s.prepare("INSERT INTO prep (id, name) VALUES (?, ?)");
  s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd), "bind");
  s.call(
      SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, name, sizeof name, &nameInd),
      "bind");
  for (id = 1; id <= 5; ++id) {
    // Each execution sends a different non-ASCII name, "név 1" to "név 5".
    const std::u16string n = u"név " + std::u16string(1, char16_t(u'0' + id));
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    s.execute();
    EXPECT_EQ(s.rowCount(), 1) << "execution " << id;
  }
  s.close();

  Statement q(c);
  q.prepare("SELECT id, name FROM prep WHERE id > ? ORDER BY id");
  // Column metadata is available right after the prepare, before any execution.
  ASSERT_EQ(q.columnCount(), 2);
  EXPECT_EQ(q.describeColumn(1).name, "id");
  EXPECT_EQ(q.describeColumn(1).type, SQL_INTEGER);
  EXPECT_EQ(q.describeColumn(2).type, SQL_WVARCHAR);
  SQLINTEGER from = 2;
  SQLLEN fromInd = 0;
  // Only the parameter binding is needed. The statement stays prepared.
  q.call(SQLBindParameter(q.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &from, 0, &fromInd), "bind");
  for (int round = 0; round < 2; ++round) {
    q.execute();
    std::vector<std::string> got;
    while (q.fetch()) got.push_back(q.get(1).value_or("") + ":" + q.get(2).value_or(""));
    // SQL_CLOSE closes only the cursor. The prepared statement and its binding stay, so the second
    // round runs the same handle again.
    SQLFreeStmt(q.handle(), SQL_CLOSE);
    // Ids greater than 2, in order, in both rounds.
    EXPECT_EQ(got, (std::vector<std::string>{"3:név 3", "4:név 4", "5:név 5"}));
  }
  s.run("DROP TABLE prep");
}

// Parameters of every kind the driver sends go through sp_executesql and come
// back unchanged.
TEST_F(TdsProtocol, TypedParametersOfSpExecuteSqlArriveIntact) {
  Connection c(cs());
  Statement s(c);
  SQLINTEGER i = -7;
  SQLBIGINT big = 1234567890123LL;
  double d = 0.125;
  // 999999900 nanoseconds at 7 digits reads back as .9999999.
  SQL_TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 58, 999999900};
  SQL_DATE_STRUCT date{2000, 2, 29};
  char dec[] = "-98765.4321";
  SQLWCHAR wide[] = {u'Ω', u'✓', 0};
  unsigned char bytes[] = {0, 1, 2, 0xFE, 0xFF};
  SQLCHAR guid[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  unsigned char bit = 1;
  // A length of 0 is ignored for fixed-size C types. SQL_NULL_DATA marks a parameter as NULL
  // whatever its buffer holds.
  SQLLEN l0 = 0, lDec = SQL_NTS, lWide = SQL_NTS, lBytes = 5, lGuid = SQL_NTS, lNull = SQL_NULL_DATA;
  auto bind = [&](SQLUSMALLINT n, SQLSMALLINT ct, SQLSMALLINT st, SQLULEN size, SQLSMALLINT dig, void* p, SQLLEN* l) {
    s.call(SQLBindParameter(s.handle(), n, SQL_PARAM_INPUT, ct, st, size, dig, p, 0, l), "bind");
  };
  bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, &l0);
  bind(2, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, &l0);
  bind(3, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, &l0);
  bind(4, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 27, 7, &ts, &l0);
  bind(5, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, &l0);
  bind(6, SQL_C_CHAR, SQL_DECIMAL, 12, 4, dec, &lDec);
  bind(7, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, wide, &lWide);
  bind(8, SQL_C_BINARY, SQL_VARBINARY, 10, 0, bytes, &lBytes);
  bind(9, SQL_C_CHAR, SQL_GUID, 36, 0, guid, &lGuid);
  bind(10, SQL_C_BIT, SQL_BIT, 0, 0, &bit, &l0);
  // Same buffer as parameter 1, but its NULL indicator makes it a NULL parameter.
  bind(11, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, &lNull);
  s.exec("SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?");
  ASSERT_TRUE(s.fetch());
  const std::vector<std::string> expected = {"-7",
                                             "1234567890123",
                                             "0.125",
                                             "1999-12-31 23:59:58.9999999",
                                             "2000-02-29",
                                             "-98765.4321",
                                             "Ω✓",
                                             "000102feff",
                                             "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                             "1"};
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(s.get(SQLUSMALLINT(k + 1)).value_or("<NULL>"), expected[k]) << "parameter " << k + 1;
  // Parameter 11 is read separately: it must come back as NULL, not as -7.
  EXPECT_FALSE(s.get(11).has_value());
  s.close();
}

// Manual-commit mode: the driver sends transaction-manager requests.
TEST_F(TdsProtocol, ManualCommitModeCommitsAndRollsBack) {
  Connection setup(cs());
  Statement st(setup);
  st.run("CREATE TABLE tx (a int)");

  // A second connection in manual-commit mode. The setup connection above later reads only what
  // was committed.
  Connection c(cs());
  c.setAutocommit(false);
  Statement s(c);
  s.run("INSERT INTO tx VALUES (1)");
  // Rolls back value 1. Value 2 is committed and value 3 is rolled back, leaving only 2.
  c.endTransaction(false);
  s.run("INSERT INTO tx VALUES (2)");
  c.endTransaction(true);
  s.run("INSERT INTO tx VALUES (3)");
  c.endTransaction(false);
  c.setAutocommit(true);

  st.exec("SELECT a FROM tx ORDER BY a");
  std::vector<std::string> rows;
  while (st.fetch()) rows.push_back(st.get(1).value_or("NULL"));
  st.close();
  EXPECT_EQ(rows, std::vector<std::string>{"2"});
  st.run("DROP TABLE tx");
}

// With --statement-log each request the client sends (one round trip) is a
// line: its kind and the start of its statement, however the driver sent it.
TEST(TdsStatementLog, EachRequestIsOneLine) {
  // A fresh temporary directory, so the log holds this test's lines alone.
  char tmpl[] = "/tmp/tds-statements-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  TdsTestServer::Options options;
  options.statementLog = (dir / "statements.log").string();
  {
    // Scoped, so the server is gone before the log file is read.
    TdsTestServer server(options);
    Connection c(server.odbcConnectionString());
    Statement s(c);
    s.run("CREATE TABLE logged (a int, b varchar(300))");
    SQLINTEGER a = 5;
    SQLLEN l0 = 0;
    // A parameter bound on the statement makes the driver send the next statement as an RPC, with
    // @P1 in place of '?'.
    s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &l0), "bind");
    s.run("INSERT INTO logged (a) VALUES (?)");
    s.close();
    Statement t(c);
    c.setAutocommit(false);
    // 250 x's make this batch long enough to be cut in the log.
    t.run("INSERT INTO logged (a, b) VALUES (6, '" + std::string(250, 'x') + "')");
    c.endTransaction(true);
    c.setAutocommit(true);
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(dir / "statements.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::filesystem::remove_all(dir);
  auto find = [&](const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return line;
    return std::string();
  };
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  // Each line carries its kind, " batch " or " rpc ", before the statement text.
  EXPECT_NE(find(" batch CREATE TABLE logged (a int, b varchar(300))"), "") << all;
  EXPECT_NE(find(" rpc INSERT INTO logged (a) VALUES (@P1)"), "") << all;
  // A long statement is cut, and says so.
  const std::string cut = find(" batch INSERT INTO logged (a, b) VALUES (6, 'xxx");
  EXPECT_NE(cut, "") << all;
  // A cut line ends in "...".
  EXPECT_EQ(cut.substr(cut.size() - 3), "...") << cut;
  EXPECT_NE(find(" transaction"), "") << all;
  // Every line begins with "connection ".
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("connection ", 0), 0u) << line;
}

// ---- cancel ----

// SQLCancel and closing a statement with rows pending send ATTENTION; the
// server stops the result, acknowledges, and the connection stays usable.
TEST_F(TdsProtocol, CancelStopsAResultAndTheConnectionStaysInStep) {
  Connection c(cs());
  Statement s(c);
  s.run("CREATE TABLE many (id int, pad varchar(4000))");
  // The 3000 inserts run in one transaction.
  s.run("BEGIN TRANSACTION");
  std::string pad(4000, 'p');
  SQLINTEGER id = 0;
  SQLLEN idInd = 0, padInd = SQLLEN(pad.size());
  s.prepare("INSERT INTO many (id, pad) VALUES (?, ?)");
  s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd), "bind");
  s.call(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4000, 0, pad.data(), 0, &padInd),
         "bind");
  for (id = 1; id <= 3000; ++id) s.execute();  // 12 MB of rows: far more than the socket buffers hold
  s.close();
  s.run("COMMIT");

  // Two ways to abandon an open result: an explicit SQLCancel, or closing the statement with rows
  // still unread.
  for (const char* how : {"SQLCancel", "SQL_CLOSE"}) {
    SCOPED_TRACE(how);
    s.exec("SELECT id, pad FROM many ORDER BY id");
    // Only 3 of 3000 rows are fetched, so most rows are still unsent or in transit.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(s.fetch());
    if (std::string(how) == "SQLCancel") s.call(SQLCancel(s.handle()), "SQLCancel");
    s.close();
    // The next query gets its own answer, not leftover rows, so the connection is back in step.
    EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM many"), "3000");
  }
  s.run("DROP TABLE many");
}

// ---- concurrency and robustness ----

TEST_F(TdsProtocol, TwoConnectionsWorkAtTheSameTime) {
  Connection a(cs());
  Connection b(cs());
  Statement sa(a), sb(b);
  sa.run("CREATE TABLE conc_a (v int)");
  sb.run("CREATE TABLE conc_b (v int)");
  // A holds an unfinished result while B works.
  sa.exec("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3");
  ASSERT_TRUE(sa.fetch());

  std::atomic<int> failures{0};
  // Each thread opens its own connection. Exceptions are caught inside the thread, because one
  // leaving a std::thread would end the process.
  auto worker = [&](const std::string& table) {
    try {
      Connection c(cs());
      Statement s(c);
      SQLINTEGER v = 0;
      SQLLEN ind = 0;
      s.prepare("INSERT INTO " + table + " (v) VALUES (?)");
      s.call(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind), "bind");
      for (v = 0; v < 200; ++v) s.execute();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      ++failures;
    }
  };
  std::thread t1(worker, "conc_a"), t2(worker, "conc_b");
  t1.join();
  t2.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(sb.scalar("SELECT COUNT(*) FROM conc_b"), "200");

  int rest = 0;
  while (sa.fetch()) ++rest;
  // The two unread rows of A's result are still there after the other work.
  EXPECT_EQ(rest, 2);
  sa.close();
  EXPECT_EQ(sa.scalar("SELECT COUNT(*) FROM conc_a"), "200");
  sa.run("DROP TABLE conc_a");
  sb.run("DROP TABLE conc_b");
}

TEST_F(TdsProtocol, MalformedPacketsCloseOnlyTheirConnection) {
  Connection bystander(cs());
  Statement s(bystander);
  EXPECT_EQ(s.scalar("SELECT 6"), "6");

  // serverMustClose marks inputs the server has to close on. For the others, such as a cut-short
  // packet the server may still be waiting on, only the server's survival is checked.
  struct Case {
    const char* what;
    std::string bytes;
    bool serverMustClose;
  } cases[] = {
      {"length below the header size", packet(0x12, "", 4), true},
      {"length above the largest packet", packet(0x12, "", 0).replace(2, 2, std::string("\xFF\xFF", 2)), true},
      {"prelogin option outside the message", packet(0x12, std::string({0x00, 0x00, 0x40, 0x00, 0x06, char(0xFF)})),
       true},
      {"login7 too short", packet(0x12, preloginPayload()) + packet(0x10, std::string(20, '\x01')), true},
      {"sql batch before login", packet(0x12, preloginPayload()) + packet(0x01, std::string(16, 'x')), true},
      {"http request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"packet cut short", packet(0x12, preloginPayload()).substr(0, 12), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int fd = rawConnect(server().port());
    ASSERT_GE(fd, 0);
    sendAll(fd, k.bytes);
    if (k.serverMustClose) {
      EXPECT_TRUE(serverCloses(fd));
    }
    ::close(fd);
    // After each bad client the server process must still be running.
    EXPECT_TRUE(server().running());
  }
  // The connection opened before the bad clients still works, and so does a new one.
  EXPECT_EQ(s.scalar("SELECT 7"), "7");
  Connection fresh(cs());
  Statement f(fresh);
  EXPECT_EQ(f.scalar("SELECT 8"), "8");
}

namespace {

// Reads one whole response message (packets up to EOM); empty on timeout or close.
std::string readMessage(int fd) {
  std::string payload;
  for (;;) {
    char h[8];
    size_t got = 0;
    while (got < 8) {
      pollfd p{fd, POLLIN, 0};
      // Each wait is limited to 20 s, so a server that does not answer fails the test instead of
      // hanging it.
      if (::poll(&p, 1, 20000) <= 0) return {};
      ssize_t n = ::recv(fd, h + got, 8 - got, 0);
      if (n <= 0) return {};
      got += size_t(n);
    }
    // Big-endian length including the 8-byte header: bytes 00 2A give 42, so 34 body bytes follow.
    const size_t len = (size_t(uint8_t(h[2])) << 8) | uint8_t(h[3]);
    std::string body(len - 8, '\0');
    got = 0;
    while (got < body.size()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return {};
      ssize_t n = ::recv(fd, body.data() + got, body.size() - got, 0);
      if (n <= 0) return {};
      got += size_t(n);
    }
    payload += body;
    // Bit 0 of the status byte marks the last packet of a message. Otherwise the next packet's
    // payload is appended.
    if (h[1] & 1) return payload;
  }
}

// ASCII to UTF-16LE by adding a zero byte after each character: "SELECT 1" becomes 16 bytes.
std::string ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// A LOGIN7 message as a TDS 7.4 client builds it.
std::string login7(const std::string& user, const std::string& password) {
  std::string pw = ucs2(password);
  for (char& c : pw) {
    const uint8_t b = uint8_t(c);
    // Each password byte has its nibbles swapped and is XORed with 0xA5: 'A' (0x41) becomes 0x14,
    // then 0xB1, and each zero high byte becomes 0xA5.
    c = char(uint8_t(((b << 4) | (b >> 4)) ^ 0xA5));
  }
  // The order matches the offset/length pairs written below. Empty strings are fields sent with
  // length 0.
  const std::vector<std::string> fields = {ucs2("host"), ucs2(user),  pw, ucs2("rawtest"), ucs2("server"),
                                           "",           ucs2("raw"), "", ucs2("master")};
  // The fixed part is 94 bytes. The variable data follows it, so every offset starts at 94.
  std::string fixed(94, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) fixed[at + size_t(k)] = char(v >> (8 * k));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    fixed[at] = char(v & 0xFF);
    fixed[at + 1] = char(v >> 8);
  };
  put32(4, 0x74000004);
  put32(8, 4096);
  std::string data;
  // The pairs start at byte 36, four bytes each: a 16-bit offset, then a 16-bit length.
  size_t at = 36;
  for (size_t i = 0; i < fields.size(); ++i, at += 4) {
    // The offset counts from the start of the message. The length is in characters, which is bytes
    // / 2. "host" gets offset 94 and length 4, so the next field starts at 102.
    put16(at, uint16_t(94 + data.size()));
    put16(at + 2, uint16_t(fields[i].size() / 2));
    data += fields[i];
  }
  put16(78, uint16_t(94 + data.size()));  // SSPI: none
  put16(82, uint16_t(94 + data.size()));  // attach file: none
  put16(86, uint16_t(94 + data.size()));  // change password: none
  // The first four bytes hold the total message length.
  put32(0, uint32_t(94 + data.size()));
  return fixed + data;
}

bool hasDoneWithStatus(const std::string& response, uint16_t status) {
  // The response ends with a DONE token: 0xFD, status, command, 8-byte count.
  if (response.size() < 13) return false;
  const std::string done = response.substr(response.size() - 13);
  // The status is little-endian and every requested bit must be set. A status of 0 therefore
  // checks only that the token is 0xFD.
  return uint8_t(done[0]) == 0xFD && (uint16_t(uint8_t(done[1]) | (uint8_t(done[2]) << 8)) & status) == status;
}

}  // namespace

// What a raw client sees: the login reply, an ATTENTION answered with
// DONE_ATTN even when nothing was running, a batch answered, and a packet of
// an unknown type ending the connection.
TEST_F(TdsProtocol, RawSessionAttentionAndUnknownPacket) {
  int fd = rawConnect(server().port());
  ASSERT_GE(fd, 0);
  sendAll(fd, packet(0x12, preloginPayload()));
  // The prelogin reply is only required to be non-empty.
  ASSERT_FALSE(readMessage(fd).empty());
  sendAll(fd, packet(0x10, login7(server().user(), server().password())));
  const std::string loginReply = readMessage(fd);
  // Only the presence of the byte is checked, anywhere in the reply.
  EXPECT_NE(loginReply.find('\xAD'), std::string::npos) << "LOGINACK";
  EXPECT_TRUE(hasDoneWithStatus(loginReply, 0));

  // An ATTENTION packet with nothing running still needs a DONE with the attention bit, 0x20.
  sendAll(fd, packet(0x06, ""));
  EXPECT_TRUE(hasDoneWithStatus(readMessage(fd), 0x20)) << "DONE_ATTN";

  // A fixed 22-byte header, then the statement in UTF-16.
  const std::string batch = std::string("\x16\0\0\0\x12\0\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\0\0", 22) + ucs2("SELECT 1");
  sendAll(fd, packet(0x01, batch));
  const std::string result = readMessage(fd);
  EXPECT_EQ(uint8_t(result.at(0)), 0x81) << "COLMETADATA first";
  // Bit 0x10 says the DONE carries a row count.
  EXPECT_TRUE(hasDoneWithStatus(result, 0x10)) << "DONE with a count";

  // Packet type 0x55 is not one the server handles, so it must close this connection and only this
  // one.
  sendAll(fd, packet(0x55, "junk"));
  EXPECT_TRUE(serverCloses(fd));
  ::close(fd);
  EXPECT_TRUE(server().running());
}

TEST(TdsServerProcess, StopsCleanlyOnSigterm) {
  TdsTestServer server;
  {
    Connection c(server.odbcConnectionString());
    Statement s(c);
    s.run("CREATE TABLE kept (v int)");
    s.run("INSERT INTO kept VALUES (42)");
    // The connection stays open while the server is told to stop.
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  TdsTestServer::Options o;
  // A new server on the same data directory must find the table and its row.
  o.dataDir = server.dataDir();
  TdsTestServer again(o);
  Connection c(again.odbcConnectionString());
  Statement s(c);
  EXPECT_EQ(s.scalar("SELECT v FROM kept"), "42");
}

// ---- FreeTDS's command-line clients ----

namespace {

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult runCommand(const std::string& command) {
  CommandResult r;
  // 2>&1 puts error output into the captured text. If popen fails, status stays -1 and output
  // stays empty.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // pclose returns the wait status, which is 0 on a clean exit.
  r.status = ::pclose(p);
  return r;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// freebcp loads a file through INSERT BULK + BULK LOAD and exports it again;
// tsql runs a batch. Both talk to the server through libtds, not ODBC.
TEST_F(TdsProtocol, FreeTdsCommandLineClientsWork) {
  char tmpl[] = "/tmp/tds-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  // Removes the directory however the test ends, including an early return from a failed ASSERT.
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } cleanup{dir};
  const std::filesystem::path conf = dir / "freetds.conf";
  {
    std::ofstream f(conf);
    // The section name is what -S corvtest selects.
    f << "[corvtest]\n\thost = 127.0.0.1\n\tport = " << server().port() << "\n\ttds version = 7.4\n";
  }
  // FREETDSCONF makes both tools read this configuration file.
  const std::string env = "FREETDSCONF='" + conf.string() + "' ";
  // The password is single-quoted for the shell.
  const std::string login = " -S corvtest -U " + server().user() + " -P '" + server().password() + "'";

  Connection c(cs());
  Statement s(c);
  s.run("CREATE TABLE bcp_t (id int, name varchar(20), amount decimal(10,2))");
  // Tab-separated rows with two decimal places, so an export of the same rows matches byte for
  // byte.
  const std::string rows = "1\tone\t12.50\n2\ttwo\t-3.25\n3\tthree\t0.00\n";
  {
    std::ofstream f(dir / "in.txt", std::ios::binary);
    f << rows;
  }

  CommandResult in = runCommand(env + "freebcp bcp_t in '" + (dir / "in.txt").string() + "' -c" + login);
  EXPECT_EQ(in.status, 0) << in.output;
  EXPECT_NE(in.output.find("3 rows copied"), std::string::npos) << in.output;

  s.exec("SELECT id, name, amount FROM bcp_t ORDER BY id");
  std::string got;
  while (s.fetch()) got += *s.get(1) + "\t" + *s.get(2) + "\t" + *s.get(3) + "\n";
  s.close();
  EXPECT_EQ(got, rows);

  CommandResult out = runCommand(env + "freebcp bcp_t out '" + (dir / "out.txt").string() + "' -c" + login);
  EXPECT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(readFile(dir / "out.txt"), rows);

  // tsql reads its commands from standard input: "go" runs the batch, then "exit" ends the
  // session.
  CommandResult q = runCommand("printf 'SELECT name FROM bcp_t WHERE id = 2\\ngo\\nexit\\n' | " + env + "tsql" + login);
  EXPECT_EQ(q.status, 0) << q.output;
  EXPECT_NE(q.output.find("two"), std::string::npos) << q.output;

  s.run("DROP TABLE bcp_t");
}

// ---- TLS ----

namespace {

// A TDS message read through TLS.
std::string readTlsMessage(SSL* ssl) {
  std::string payload;
  // SSL_read may return fewer bytes than asked, so this loops until all n have arrived. Any
  // failure ends the message read.
  auto readExact = [&](char* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
      const int r = SSL_read(ssl, dst + got, int(n - got));
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  };
  for (;;) {
    char h[8];
    if (!readExact(h, 8)) return {};
    // The same framing as in clear: a big-endian length including the header, and the
    // end-of-message bit.
    const size_t len = (size_t(uint8_t(h[2])) << 8) | uint8_t(h[3]);
    std::string body(len - 8, '\0');
    if (!readExact(body.data(), body.size())) return {};
    payload += body;
    if (h[1] & 1) return payload;
  }
}

std::vector<std::string> loginLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  // Blank lines are skipped, so the counts cover login records only.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// TDS 8 ("strict"): the client opens with TLS (ALPN tds/8.0) on the bare
// socket, checks the certificate, and PRELOGIN, LOGIN7 and every request
// travel inside TLS. The FreeTDS Debian ships cannot do this, so a raw client
// speaks it here.
TEST(TdsTls, StrictSessionRunsInsideTlsFromTheFirstByte) {
  const TestCertificates& certs = TestCertificates::Get();
  TdsTestServer::Options options;
  options.tlsCert = certs.ServerCert();
  options.tlsKey = certs.ServerKey();
  // "required" makes the server demand TLS from the first byte.
  options.encryption = "required";
  options.loginLog = certs.Dir + "/strict-logins.log";
  TdsTestServer server(options);

  const int fd = rawConnect(server.port());
  ASSERT_GE(fd, 0);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  // Only the test CA is trusted, and SSL_VERIFY_PEER makes the handshake fail on any certificate
  // it did not sign.
  ASSERT_EQ(SSL_CTX_load_verify_locations(ctx.get(), certs.CaFile().c_str(), nullptr), 1);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // ALPN wire format: a length byte of 7, then the 7 characters.
  static const unsigned char alpn[] = {7, 't', 'd', 's', '/', '8', '.', '0'};
  SSL_CTX_set_alpn_protos(ctx.get(), alpn, sizeof alpn);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
  SSL_set_fd(ssl.get(), fd);
  ASSERT_EQ(SSL_connect(ssl.get()), 1);
  const unsigned char* chosen = nullptr;
  unsigned chosenLength = 0;
  SSL_get0_alpn_selected(ssl.get(), &chosen, &chosenLength);
  // The server must choose tds/8.0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chosen), chosenLength), "tds/8.0");

  auto send = [&](const std::string& bytes) { return SSL_write(ssl.get(), bytes.data(), int(bytes.size())) > 0; };
  // The same prelogin, login and batch bytes as in the clear session, now sent through TLS.
  ASSERT_TRUE(send(packet(0x12, preloginPayload())));
  ASSERT_FALSE(readTlsMessage(ssl.get()).empty());
  ASSERT_TRUE(send(packet(0x10, login7(server.user(), server.password()))));
  const std::string loginReply = readTlsMessage(ssl.get());
  EXPECT_NE(loginReply.find('\xAD'), std::string::npos) << "LOGINACK";
  const std::string batch = std::string("\x16\0\0\0\x12\0\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\0\0", 22) + ucs2("SELECT 1");
  ASSERT_TRUE(send(packet(0x01, batch)));
  const std::string result = readTlsMessage(ssl.get());
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(uint8_t(result.at(0)), 0x81) << "COLMETADATA first";
  SSL_shutdown(ssl.get());
  ::close(fd);

  const std::vector<std::string> lines = loginLines(options.loginLog);
  // Exactly one login record, showing that both the login and the session ran over TLS.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("login=tls session=tls result=accepted"), std::string::npos) << lines[0];
}

// A raw client that skips TLS after agreeing to it in PRELOGIN gets no
// login: the password it would send in clear is refused, the server goes on.
TEST(TdsTls, LoginInClearAfterAgreeingToTlsIsRefused) {
  const TestCertificates& certs = TestCertificates::Get();
  TdsTestServer::Options options;
  options.tlsCert = certs.ServerCert();
  options.tlsKey = certs.ServerKey();
  options.loginLog = certs.Dir + "/clear-logins.log";
  // Certificates are configured but encryption is not required, so the server uses TLS only for
  // the login.
  TdsTestServer server(options);
  const int fd = rawConnect(server.port());
  ASSERT_GE(fd, 0);
  sendAll(fd, packet(0x12, preloginPayload()));  // ENCRYPT_OFF: the server then wants TLS for the login
  const std::string reply = readMessage(fd);
  ASSERT_FALSE(reply.empty());
  sendAll(fd, packet(0x10, login7(server.user(), server.password())));
  // The login arrives in clear and the server closes the connection.
  EXPECT_TRUE(serverCloses(fd));
  ::close(fd);
  // The refused login leaves no record in the log.
  EXPECT_TRUE(loginLines(options.loginLog).empty());
  EXPECT_TRUE(server.running());
}
