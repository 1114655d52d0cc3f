#include "TdsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tds {

TdsServer::TdsServer(Engine& engine, ServerConfig config) : engine_(engine), config_(std::move(config)) {}

TdsServer::~TdsServer() {
  closeAll();
  if (listenFd_ >= 0) ::close(listenFd_);
}

uint16_t TdsServer::listen(uint16_t port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only: a test server is no one else's business
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  if (::listen(listenFd_, 64) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void TdsServer::serve(int stopFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ::poll(fds, 2, 1000);
    reap(false);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto client = std::make_unique<Client>();
    Client* c = client.get();
    c->fd = fd;
    const uint16_t spid = nextSpid_++;
    if (nextSpid_ == 0) nextSpid_ = 51;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      c->thread = std::thread([this, c, spid] {
        TdsConnection(c->fd, engine_, config_, spid).run();
        // Tell the client at once; the descriptor itself is closed when the
        // thread is reaped, so it cannot be reused while someone still holds it.
        ::shutdown(c->fd, SHUT_RDWR);
        c->finished = true;
      });
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "tds-test-server: cannot start a connection thread: %s\n", e.what());
      ::close(fd);
      continue;
    }
    clients_.push_back(std::move(client));
  }
}

void TdsServer::reap(bool all) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wake every connection first, then wait for them: a thread busy in the
  // engine notices the closed socket when it next writes.
  if (all)
    for (auto& c : clients_) ::shutdown(c->fd, SHUT_RDWR);
  for (auto it = clients_.begin(); it != clients_.end();) {
    Client& c = **it;
    if (all || c.finished) {
      if (c.thread.joinable()) c.thread.join();
      ::close(c.fd);
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
}

void TdsServer::closeAll() { reap(true); }

}  // namespace tds
