/*
 * Plays a script over one TCP connection on a background thread while the test thread asks what
 * happened. The constructor binds and listens before it starts the thread, so a client can connect
 * as soon as the object exists. The thread accepts in run(), hands the first connection to serve()
 * and closes later ones right after counting them. Both threads share the received bytes, the
 * connection count and the two flags under mutex_, and changed_ wakes waiters when the first
 * connection has ended.
 */
#include "tests/net/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace nettest {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

namespace {

using Clock = std::chrono::steady_clock;

// Binding to port 0 lets the kernel pick a free port, and getsockname reads back which one it
// chose. The caller owns the returned descriptor.
int boundSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const sockaddr_in address = loopback(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("bind failed");
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  port = ntohs(bound.sin_port);
  return fd;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
  listener_ = boundSocket(port_);
  if (::listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
  thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
  // The thread still polls listener_, so it must be joined before the descriptor is closed and its
  // number can be reused.
  stop();
  ::close(listener_);
}

std::string ScriptedServer::url(const std::string& host, const std::string& path) const {
  return "http://" + host + ":" + std::to_string(port_) + path;
}

void ScriptedServer::waitServed() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return served_; });
}

std::string ScriptedServer::received() {
  waitServed();
  const std::lock_guard lock(mutex_);
  return received_;
}

bool ScriptedServer::ended(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return served_; });
}

int ScriptedServer::connections() {
  waitServed();
  stop();
  // Attempts still waiting in the accept queue count too.
  for (;;) {
    pollfd p{listener_, POLLIN, 0};
    // The listener is blocking, so an accept on an empty queue would hang; the poll with no wait
    // ends the loop instead.
    if (::poll(&p, 1, 0) <= 0) break;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ::close(fd);
    const std::lock_guard lock(mutex_);
    ++connections_;
  }
  const std::lock_guard lock(mutex_);
  return connections_;
}

void ScriptedServer::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // connections() and the destructor both come here; joinable() makes the second call a no-op.
  if (thread_.joinable()) thread_.join();
}

void ScriptedServer::run() {
  bool first = true;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listener_, POLLIN, 0};
    // The 20 ms slices bound how long stop() waits for this loop.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      const std::lock_guard lock(mutex_);
      ++connections_;
    }
    if (first) {
      first = false;
      serve(fd);
      {
        const std::lock_guard lock(mutex_);
        served_ = true;
      }
      changed_.notify_all();
    }
    ::close(fd);
  }
}

// Returns true when the time is up, whether or not bytes came, and false on a close, an error or
// stop(). It waits in slices of at most 20 ms to notice stop(): 50 ms becomes about 20, 20 and 10.
// With 0 it makes one pass, taking at most 4096 bytes.
bool ScriptedServer::readAvailable(int fd, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 20))));
    if (rc > 0) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      const std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    if (Clock::now() >= deadline) return true;
  }
}

bool ScriptedServer::sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Keep reading while sending so that nothing the client writes is missed, and
    // notice when it has gone.
    if (!readAvailable(fd, 0)) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would kill the
    // test process. MSG_DONTWAIT keeps a full buffer from blocking the reads above.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void ScriptedServer::serve(int fd) {
  // The request first, so that the script starts from a known point.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (received_.find("\r\n\r\n") != std::string::npos) break;
    }
    if (Clock::now() >= deadline || !readAvailable(fd, 10)) return;
  }

  for (const Step& step : script_) {
    switch (step.kind) {
      case Step::Kind::Send:
        if (!sendAll(fd, step.bytes)) return;
        break;
      case Step::Kind::Pause:
        if (!readAvailable(fd, step.ms)) return;
        break;
      case Step::Kind::Close:
        // Anything unread would turn the close into a reset.
        readAvailable(fd, 0);
        ::shutdown(fd, SHUT_WR);
        readAvailable(fd, 2000);
        return;
      case Step::Kind::Drip:
        for (std::size_t i = 0;; ++i) {
          // Needs a non-empty string, since the index is taken modulo its size: "ab" goes out as
          // a, b, a, b.
          if (!sendAll(fd, std::string(1, step.bytes[i % step.bytes.size()])) || !readAvailable(fd, step.ms)) return;
        }
      case Step::Kind::Flood:
        while (sendAll(fd, step.bytes)) {
        }
        return;
    }
  }
  // Script done: hold the connection until the client closes it.
  while (readAvailable(fd, 100)) {
  }
}

// Keeping the socket bound reserves the port, so the kernel does not hand it to another socket
// during the test.
RefusingPort::RefusingPort() { fd_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { ::close(fd_); }

UnansweredPort::UnansweredPort() {
  listener_ = boundSocket(port_);
  if (::listen(listener_, 0) != 0) throw std::runtime_error("listen failed");
  // Fill the accept queue; later SYNs are dropped and their connects hang.
  const sockaddr_in address = loopback(port_);
  // Linux queues one connection even with a backlog of 0, so three attempts overfill it. They are
  // non-blocking because the ones left over would otherwise hang this constructor.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

}  // namespace nettest
