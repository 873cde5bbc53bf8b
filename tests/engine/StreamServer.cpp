#include "tests/engine/StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace player::testing {

namespace {

// Waits for `fd` to become readable for up to `ms`; false on time-out.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

TStreamServer::TStreamServer(TStreamServerConfig config) : m_config(std::move(config)) {
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listenFd, 16) != 0) {
    ::close(m_listenFd);
    throw std::runtime_error("bind/listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_acceptThread = std::thread([this] { acceptLoop(); });
}

TStreamServer::~TStreamServer() {
  m_stopping = true;
  m_acceptThread.join();
  for (auto& connection : m_connections) connection.join();
  ::close(m_listenFd);
}

std::string TStreamServer::url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> TStreamServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void TStreamServer::acceptLoop() {
  int index = 0;
  while (!m_stopping) {
    if (!Readable(m_listenFd, 50)) continue;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_mutex);
    m_connections.emplace_back([this, fd, i = index++] {
      serve(fd, i);
      ::close(fd);
    });
  }
}

bool TStreamServer::sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    pollfd p{fd, POLLOUT, 0};
    if (m_stopping) return false;
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void TStreamServer::holdUntilClosed(int fd) {
  char buffer[4096];
  while (!m_stopping) {
    if (!Readable(fd, 50)) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
      ++m_closedByClient;
      return;
    }
  }
}

void TStreamServer::serve(int fd, int index) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (m_stopping) return;
    if (!Readable(fd, 50)) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
  }
  const TReply reply = m_config.reply ? m_config.reply(index) : TReply{};
  switch (reply.kind) {
    case TReply::EKind::NotFound: {
      static constexpr char kAnswer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      sendAll(fd, kAnswer, sizeof kAnswer - 1);
      return;
    }
    case TReply::EKind::Html: {
      std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
      for (int i = 0; i < 100; ++i) answer += "<html><body><p>This station has moved.</p></body></html>\n";
      sendAll(fd, answer.data(), answer.size());
      return;
    }
    case TReply::EKind::Silent: holdUntilClosed(fd); return;
    case TReply::EKind::Playlist: {
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: " +
                                 std::to_string(reply.playlist.size()) + "\r\n\r\n" + reply.playlist;
      sendAll(fd, answer.data(), answer.size());
      return;
    }
    case TReply::EKind::Stream: break;
  }
  static constexpr char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nCache-Control: no-cache\r\n\r\n";
  if (!sendAll(fd, kHead, sizeof kHead - 1)) return;

  const std::string& body = m_config.body;
  if (body.empty()) return;
  const std::size_t limit = std::min(reply.closeAfter, reply.stallAfter);
  const auto start = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  while (!m_stopping && sent < limit) {
    // Due by now: the burst, then the steady rate.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto due = std::min(limit, m_config.burstBytes + static_cast<std::size_t>(elapsed * m_config.bytesPerSecond));
    while (sent < due) {
      const std::size_t offset = sent % body.size();
      const std::size_t chunk = std::min(due - sent, body.size() - offset);
      if (!sendAll(fd, body.data() + offset, chunk)) return;
      sent += chunk;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (sent >= reply.stallAfter && reply.stallAfter != TReply::kNever) holdUntilClosed(fd);
}

}  // namespace player::testing
