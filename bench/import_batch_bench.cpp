// An insert import of many small files, in batches and one file per
// statement, side by side: directly on loopback and through a proxy that
// delays every chunk by a few milliseconds each way, as a distant server
// would. Counts the round trips of each run from the test server's
// statement log.
//
//   import_batch_bench [--files N] [--size BYTES] [--delay-ms D] [--batch-rows R]
//
// Starts its own test server and, with --delay-ms above 0, its own proxy on
// 127.0.0.1, which ends with the program. Prints one line per run and the
// ratio of each batched run to the same link one file per statement.
#include "TdsTestServer.h"
#include "db/UDAConnection.h"
#include "db/UMsSqlDBDictionary.h"
#include "session/ULobImportSession.h"
#include "transfer/UMsSqlLobImporter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since the steady clock's epoch; only differences between two calls mean anything.
double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// A TCP proxy on 127.0.0.1 that holds every chunk it reads for a fixed
// time before passing it on, each way: latency without a bandwidth limit.
// It serves until it is destroyed, which closes every connection.
class TDelayProxy {
public:
  // The listening socket binds to loopback with port 0, so the kernel picks a free port, read back
  // by getsockname. The accept thread starts last, once FListen and FPort are set.
  TDelayProxy(uint16_t target, std::chrono::milliseconds delay) : FTarget(target), FDelay(delay) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0)
      throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FAccept = std::thread([this] { AcceptLoop(); });
  }
  // Order matters: the accept thread is joined before FLock is taken, so no connection is added
  // during teardown. Shutting every socket ends the blocked reads, which queue the close marker so
  // each writer returns. Descriptors are closed only after all threads are joined.
  ~TDelayProxy() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    FAccept.join();
    ::close(FListen);
    std::lock_guard lock(FLock);
    for (int fd : FSockets) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& t : FThreads) t.join();
    for (int fd : FSockets) ::close(fd);
  }
  uint16_t Port() const { return FPort; }

private:
  struct TChunk {
    // The time the chunk was read plus FDelay; the writer sleeps until then.
    Clock::time_point Due;
    std::string Data;  // empty: the sender closed
  };
  // One per direction, shared by its reader and writer thread through a shared_ptr. Chunks leave
  // in the order they were read, each held the same delay, so latency is added without capping
  // throughput.
  struct TPipe {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TChunk> Chunks;
  };

  void AcceptLoop() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      // The 200 ms timeout makes the loop see FStop at least that often, even without a
      // connection.
      if (::poll(&p, 1, 200) <= 0) continue;
      const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(FTarget);
      // If the target refuses, the client is dropped and the loop waits for the next one.
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      // Without TCP_NODELAY, Nagle's algorithm could hold small packets back and add delay beyond
      // FDelay.
      int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Sockets and threads are added under FLock so the destructor sees complete lists.
      std::lock_guard lock(FLock);
      FSockets.push_back(client);
      FSockets.push_back(server);
      // Two pipes per connection, client to server and back, each with one reader and one writer
      // thread: four threads per connection.
      for (auto [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
        auto pipe = std::make_shared<TPipe>();
        FThreads.emplace_back([this, from, pipe] { Read(from, *pipe); });
        FThreads.emplace_back([to, pipe] { Write(to, *pipe); });
      }
    }
  }

  void Read(int from, TPipe& pipe) {
    std::string buffer(65536, '\0');
    for (;;) {
      const ssize_t n = ::read(from, buffer.data(), buffer.size());
      // With a 5 ms delay, a chunk read at time t is due at t + 5 ms. A read of 0 (end of stream)
      // or an error gives the empty close marker.
      TChunk chunk{Clock::now() + FDelay, n > 0 ? buffer.substr(0, size_t(n)) : std::string()};
      {
        std::lock_guard lock(pipe.Lock);
        pipe.Chunks.push_back(std::move(chunk));
      }
      pipe.Changed.notify_one();
      if (n <= 0) return;
    }
  }

  // Static: it touches only its socket and pipe, not the proxy's members.
  static void Write(int to, TPipe& pipe) {
    for (;;) {
      TChunk chunk;
      {
        std::unique_lock lock(pipe.Lock);
        pipe.Changed.wait(lock, [&] { return !pipe.Chunks.empty(); });
        chunk = std::move(pipe.Chunks.front());
        pipe.Chunks.pop_front();
      }
      std::this_thread::sleep_until(chunk.Due);
      // The sender closed: only the write side is shut, so the peer sees end of stream while the
      // other direction keeps flowing.
      if (chunk.Data.empty()) {
        ::shutdown(to, SHUT_WR);
        return;
      }
      for (size_t sent = 0; sent < chunk.Data.size();) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(to, chunk.Data.data() + sent, chunk.Data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
      }
    }
  }

  uint16_t FTarget;
  std::chrono::milliseconds FDelay;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop = false;
  std::thread FAccept;
  std::mutex FLock;
  std::vector<int> FSockets;
  std::vector<std::thread> FThreads;
};

// The server writes one line per statement, so the growth of this count across a run is its round
// trips. A file that cannot be opened counts 0.
long LineCount(const std::string& path) {
  std::ifstream in(path);
  long n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

struct TResult {
  double Seconds = 0;
  long RoundTrips = 0;
  bool Ok = false;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int files = 1000, size = 10240, delayMs = 5, batchRows = TLobImportSettings::DefaultBatchRows;
  // Arguments are read in pairs; an unknown key is ignored and a non-numeric value reads as 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (a == "--files") files = v;
    if (a == "--size") size = v;
    if (a == "--delay-ms") delayMs = v;
    if (a == "--batch-rows") batchRows = v;
  }
  QTemporaryDir dir;
  // The log lives in the temporary directory and goes away with it.
  const std::string log = dir.filePath(QStringLiteral("statements.log")).toStdString();
  TdsTestServer::Options options;
  options.statementLog = log;
  TdsTestServer server(options);
  std::unique_ptr<TDelayProxy> proxy;
  // With --delay-ms 0 or less there is no proxy and only the loopback link is measured.
  if (delayMs > 0) proxy = std::make_unique<TDelayProxy>(server.port(), std::chrono::milliseconds(delayMs));

  const QString folder = dir.filePath(QStringLiteral("in"));
  QDir().mkpath(folder);
  // A fixed seed writes the same file contents on every run.
  QRandomGenerator random(42);
  for (int i = 0; i < files; ++i) {
    QByteArray data(size, Qt::Uninitialized);
    // Fills size/4 32-bit words: 10240 bytes take 2560 words.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    // Names are zero-padded to six digits, so f000007.bin sorts before f000010.bin.
    QFile f(folder + QStringLiteral("/f%1.bin").arg(i, 6, 10, QLatin1Char('0')));
    // The comma operator prints the message and then returns 1.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != size) return std::fprintf(stderr, "cannot write files\n"), 1;
  }

  // Each run creates a new table, Bench1, Bench2 and so on, so no run meets rows of an earlier
  // one.
  int table = 0;
  auto run = [&](uint16_t port, int rows) {
    TDAConnection conn;
    conn.SetServer(QStringLiteral("127.0.0.1"));
    conn.SetPort(port);
    conn.SetDatabase(QStringLiteral("master"));
    conn.SetUsername(QString::fromStdString(server.user()));
    conn.SetPassword(QString::fromStdString(server.password()));
    conn.Open();
    TMsSqlDBDictionary dict;
    dict.SetConnection(&conn);
    const QString name = QStringLiteral("Bench%1").arg(++table);
    conn.ExecSQL(
        QStringLiteral("CREATE TABLE dbo.%1 (name nvarchar(50) NOT NULL PRIMARY KEY, data varbinary(max))").arg(name));
    TLobImportSession task;
    task.Schema = QStringLiteral("dbo");
    task.Table = name;
    task.LobField = QStringLiteral("data");
    task.NameField = QStringLiteral("name");
    task.LoadFolder = folder;
    task.BatchRows = rows;
    TMsSqlLobImporter importer(&conn);
    importer.SetDictionary(&dict);
    importer.ImportSession = &task;
    TResult r;
    // Counted after CREATE TABLE, so only statements sent during Convert count as round trips.
    const long before = LineCount(log);
    const double t0 = Now();
    importer.Convert();
    r.Seconds = Now() - t0;
    r.RoundTrips = LineCount(log) - before;
    // A run is good only with no errors and every written file converted.
    r.Ok = importer.Status()->ErrorCount == 0 && importer.Status()->Converted == files;
    return r;
  };

  std::printf("import of %d files of %d bytes; rows per batch %d\n", files, size, batchRows);
  std::printf("%-22s %-18s %9s %10s %12s %16s %8s\n", "link", "path", "seconds", "files/s", "round trips",
              "trips per file", "ratio");
  struct TLink {
    std::string Name;
    uint16_t Port;
  };
  // The loopback link goes straight to the server's port; the proxy link goes through the delay.
  std::vector<TLink> links{{"loopback", server.port()}};
  if (proxy) links.push_back({"proxy +" + std::to_string(delayMs) + " ms each way", proxy->Port()});
  bool ok = true;
  for (const TLink& link : links) {
    // One row per batch is the one-file-per-statement path; both runs use the same link.
    const TResult single = run(link.Port, 1);
    const TResult batched = run(link.Port, batchRows);
    auto print = [&](const char* label, const TResult& r, const std::string& ratio) {
      std::printf("%-22s %-18s %9.2f %10.0f %12ld %16.3f %8s%s\n", link.Name.c_str(), label, r.Seconds,
                  files / r.Seconds, r.RoundTrips, double(r.RoundTrips) / files, ratio.c_str(), r.Ok ? "" : "  FAILED");
      ok = ok && r.Ok;
    };
    char ratio[32];
    // Single time over batched time: 4.0 s against 0.5 s prints "8.0x".
    std::snprintf(ratio, sizeof ratio, "%.1fx", single.Seconds / batched.Seconds);
    print("one per statement", single, "");
    print("batched", batched, ratio);
  }
  // The exit status is 1 if any run on any link failed.
  return ok ? 0 : 1;
}
