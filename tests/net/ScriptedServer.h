#pragma once

// A loopback HTTP server for the client's tests: it listens on an ephemeral port of
// 127.0.0.1, takes the first connection, reads the request, then plays a script of sends,
// pauses and closes. It records every byte the client sends and every connection attempt,
// so a test can check the exact request and that there was only one.

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// 127.0.0.1 at the given port.
sockaddr_in loopback(std::uint16_t port);

struct Step {
  enum class Kind { Send, Pause, Close, Drip, Flood };
  Kind kind;
  std::string bytes;
  int ms = 0;
};

inline Step send(std::string bytes) { return {Step::Kind::Send, std::move(bytes), 0}; }
inline Step pause(int ms) { return {Step::Kind::Pause, {}, ms}; }
inline Step close() { return {Step::Kind::Close, {}, 0}; }
// One byte of `bytes` (cycling) every `everyMs` until the client goes away.
inline Step drip(std::string bytes, int everyMs) { return {Step::Kind::Drip, std::move(bytes), everyMs}; }
// `block` over and over, as fast as the client takes it, until the client goes away.
inline Step flood(std::string block) { return {Step::Kind::Flood, std::move(block), 0}; }

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Step> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& host = "127.0.0.1", const std::string& path = "/") const;

  // Each waits (a few seconds at most) until the first connection has ended.
  std::string received();
  // Whether the first connection ended (the client closed it) within `timeoutMs`.
  bool ended(int timeoutMs);
  // Stops the server and counts every connection made, including ones never served.
  int connections();

 private:
  void run();
  void serve(int fd);
  bool readAvailable(int fd, int timeoutMs);  // false once the client has closed
  bool sendAll(int fd, const std::string& bytes);
  void stop();
  void waitServed();

  std::vector<Step> script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool served_ = false;
  std::string received_;
  int connections_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, but nobody listens.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 whose accept queue is full, so a new connection attempt never
// completes: the kernel drops its SYNs.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace nettest
