#pragma once

// A radio station on 127.0.0.1 for tests and benchmarks: answers each connection as the test
// decides and streams its bytes at a steady pace, the way a live server does.

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace player::testing {

struct TReply {
  enum class EKind { Stream, NotFound, Html, Silent, Playlist } kind = EKind::Stream;
  std::string playlist{};  // with EKind::Playlist: the M3U text served in place of a stream
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::size_t closeAfter = kNever;  // body bytes sent before the server hangs up
  std::size_t stallAfter = kNever;  // body bytes sent before it goes quiet, connection held open
};

struct TStreamServerConfig {
  std::string body;  // the stream's bytes, repeated for as long as the connection lasts
  std::size_t bytesPerSecond = 16'000;
  std::size_t burstBytes = 16'000;  // sent at once, as stations do to fill a player's buffer
  // How to answer connection number `index` (0-based); every one streams when unset.
  std::function<TReply(int index)> reply;
};

class TStreamServer {
 public:
  explicit TStreamServer(TStreamServerConfig config);
  ~TStreamServer();
  TStreamServer(const TStreamServer&) = delete;
  TStreamServer& operator=(const TStreamServer&) = delete;

  int port() const { return m_port; }
  std::string url(const std::string& path, const std::string& scheme = "http") const;
  // Request heads received so far, in arrival order.
  std::vector<std::string> requests() const;
  // Connections whose client hung up while the server still held them open.
  int closedByClient() const { return m_closedByClient; }

 private:
  void acceptLoop();
  void serve(int fd, int index);
  bool sendAll(int fd, const char* data, std::size_t size);
  void holdUntilClosed(int fd);

  TStreamServerConfig m_config;
  int m_listenFd = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_closedByClient{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_connections;
  std::thread m_acceptThread;
};

}  // namespace player::testing
