#pragma once
// The listening side: accepts clients on 127.0.0.1 and serves each on its own
// thread with its own engine session, until told to stop.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "Engine.h"
#include "TdsConnection.h"

namespace tds {

class TdsServer {
public:
  TdsServer(Engine& engine, ServerConfig config);
  ~TdsServer();
  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;

  // Binds 127.0.0.1:port (0 = any free port) and listens. Returns the port.
  // Throws std::runtime_error when the port cannot be had.
  uint16_t listen(uint16_t port);
  // Accepts connections until stopFd becomes readable.
  void serve(int stopFd);
  // Ends every open connection and waits for their threads.
  void closeAll();

private:
  struct Client {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  void reap(bool all);

  Engine& engine_;
  ServerConfig config_;
  int listenFd_ = -1;
  uint16_t nextSpid_ = 51;
  std::mutex mutex_;
  std::list<std::unique_ptr<Client>> clients_;
};

}  // namespace tds
