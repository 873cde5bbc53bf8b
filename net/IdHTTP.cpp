/*
 * Performs one blocking HTTP GET over a fresh non-blocking IPv4 socket. Get checks the URL, has a
 * helper thread resolve the host, connects to the first address, sends the request, then feeds
 * received bytes to an HttpResponseParser until it is finished, the peer closes or a deadline
 * passes. A single Pauses object goes through these steps: it hands control to the anti-freeze
 * between waits and supplies a clock that leaves out the time spent there, so deadlines are points
 * on that clock and not wall time. Failures travel as exceptions, and local destructors reset the
 * busy flag, close the socket and publish the status.
 */
#include "net/IdHTTP.h"

#include "net/IdAntiFreeze.h"
#include "text/Url.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace net {

EIdSocketError::EIdSocketError(int lastError, const std::string& text)
    : EIdException("Socket Error # " + std::to_string(lastError) + " " + text), lastError_(lastError) {}

EIdHTTPProtocolException::EIdHTTPProtocolException(int errorCode, const std::string& statusLine)
    : EIdException(statusLine), errorCode_(errorCode) {}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Serves both a failed lookup and a resolver that succeeds with an empty list.
constexpr int kHostNotFound = 11001;
// Caps a single wait while resolving or connecting: an IdleTimeOut of 250 gives slices of 125 ms,
// one of 50 stays at 50.
constexpr milliseconds kConnectSlice{125};

// Turns an errno value into the exception, so ECONNREFUSED reads "Socket Error # 10061 Connection
// refused." Pass errno straight after the failing call, before another call can overwrite it.
[[noreturn]] void throwSocketError(int err) {
  // Winsock numbering for the errors a probe meets in practice keeps the messages in the
  // form users of the component know; anything else keeps its errno.
  switch (err) {
    case ECONNREFUSED: throw EIdSocketError(10061, "Connection refused.");
    case ECONNRESET: throw EIdSocketError(10054, "Connection reset by peer.");
    case ETIMEDOUT: throw EIdSocketError(10060, "Connection timed out.");
    case ENETUNREACH: throw EIdSocketError(10051, "Network is unreachable.");
    case EHOSTUNREACH: throw EIdSocketError(10065, "No route to host.");
    default: throw EIdSocketError(err, std::string(std::strerror(err)) + ".");
  }
}

// The probe asks plain HTTP only, and sends no credentials: an address with user info is refused
// rather than sent without them.
text::TUrl parseUrl(const std::string& url) {
  // The scheme is tested first, so offset 4 is the place right behind "http"; "http:/x" fails here
  // because ":/x" is not "://".
  if (text::SchemeOf(url) != "http" || url.compare(4, 3, "://") != 0) throw EIdUnknownProtocol("Unknown Protocol");
  std::optional<text::TUrl> result = text::SplitUrl(url);
  if (!result || result->hasUserInfo) throw EIdException("Invalid URL: " + url);
  return *std::move(result);
}

std::vector<sockaddr_in> systemResolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means the real cause is in errno, so it is reported as a socket error and not as
    // a lookup failure.
    if (rc == EAI_SYSTEM) throwSocketError(errno);
    if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL || rc == EAI_AGAIN)
      throw EIdSocketError(kHostNotFound, "Host not found.");
    throw EIdSocketError(kHostNotFound, std::string(::gai_strerror(rc)) + ".");
  }
  std::vector<sockaddr_in> addresses;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    std::memcpy(&address, ai->ai_addr, sizeof address);
    // getaddrinfo was given no service, so the port is filled in here, in network byte order.
    address.sin_port = htons(port);
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// Owns the descriptor; a copy would close it twice. Because it is non-blocking, connect, send and
// recv return at once and the waiting is left to waitReady, where it can be sliced and bounded.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    // Throwing here means the destructor does not run, so close never gets the negative
    // descriptor.
    if (fd_ < 0) throwSocketError(errno);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The pauses at which the UI thread handles its events, and the clock of the client's
// bounds, which stops while those events are handled.
class Pauses {
 public:
  // Counted time since the operation began.
  Clock::duration elapsed() const { return Clock::now() - start_ - pumped_; }

  // The longest wait before the next pause, or none when there is nobody to pump.
  std::optional<milliseconds> slice(milliseconds cap) const {
    const TIdAntiFreeze* antiFreeze = active();
    if (!antiFreeze) return std::nullopt;
    // The lower limit of 1 keeps a zero or negative IdleTimeOut from turning the wait into a busy
    // loop or, as a negative poll timeout, an endless one.
    return std::min(milliseconds(std::max(antiFreeze->IdleTimeOut, 1)), cap);
  }

  void pump() {
    const TIdAntiFreeze* antiFreeze = active();
    if (!antiFreeze) return;
    // A handler run from here may replace or destroy the anti-freeze; the copy keeps
    // the callable alive until it returns.
    const std::function<void()> processMessages = antiFreeze->ProcessMessages;
    const auto began = Clock::now();
    // Adds the handler's duration in a destructor so that it is counted even when the handler
    // throws. If 1000 ms have passed and handlers took 300 of them, elapsed() gives 700.
    struct Account {
      Clock::duration& total;
      Clock::time_point began;
      ~Account() { total += Clock::now() - began; }
    } account{pumped_, began};
    processMessages();
  }

  // After a poll for data: OnlyWhenIdle skips the pause when the poll found data.
  void afterDataPoll(bool foundData) {
    const TIdAntiFreeze* antiFreeze = active();
    if (antiFreeze && (!foundData || !antiFreeze->OnlyWhenIdle)) pump();
  }

 private:
  static const TIdAntiFreeze* active() {
    const TIdAntiFreeze* antiFreeze = GAntiFreeze();
    // An anti-freeze with no ProcessMessages is treated as absent, since calling an empty
    // std::function throws.
    return (antiFreeze && antiFreeze->Active && antiFreeze->ProcessMessages) ? antiFreeze : nullptr;
  }

  Clock::time_point start_ = Clock::now();
  Clock::duration pumped_{};
};

enum class PauseMode {
  None,        // block without handling UI events
  EverySlice,  // handle them after every slice
  DataPoll,    // after every slice, or only idle ones with OnlyWhenIdle
};

// Waits until `fd` is ready for `events` or the counted time reaches `deadline`. Returns
// false on the deadline.
bool waitReady(int fd, short events, std::optional<Clock::duration> deadline, Pauses& pauses, PauseMode mode,
               milliseconds sliceCap) {
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      const auto left = *deadline - pauses.elapsed();
      // Checked before each poll, so once the deadline has passed the result is false even if the
      // descriptor has become ready.
      if (left <= Clock::duration::zero()) return false;
      // Rounded up: with 0.4 ms left, truncation would give a timeout of 0 and the loop would spin
      // until the deadline.
      timeoutMs = static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
    }
    const auto slice = mode == PauseMode::None ? std::nullopt : pauses.slice(sliceCap);
    // The shorter wait wins: 90 ms left and a slice of 250 polls for 90. A timeout of -1 means no
    // deadline, so then the slice applies; with neither, poll blocks until something happens.
    if (slice && (timeoutMs < 0 || slice->count() < timeoutMs)) timeoutMs = static_cast<int>(slice->count());

    pollfd p{fd, events, 0};
    // poll also reports errors and hang-ups as ready, so true only means that waiting is over; the
    // caller learns the outcome from its next socket call.
    const int rc = ::poll(&p, 1, timeoutMs);
    // An interrupted poll counts as one that found nothing: the loop goes round and works out the
    // remaining time afresh.
    if (rc < 0 && errno != EINTR) throwSocketError(errno);
    const bool ready = rc > 0;
    if (mode == PauseMode::EverySlice)
      pauses.pump();
    else if (mode == PauseMode::DataPoll)
      pauses.afterDataPoll(ready);
    if (ready) return true;
  }
}

// Shared by the resolver thread and the waiting caller. The mutex guards done, addresses and
// error; the last two are read only once done is true.
struct ResolveJob {
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  std::vector<sockaddr_in> addresses;
  std::exception_ptr error;
};

// The resolver runs on its own thread so the UI can be pumped meanwhile. When the wait is
// left early (a pump threw), the thread is detached: it shares only the job with us and
// finishes on its own.
class ResolverThread {
 public:
  ResolverThread(TIdHTTP::Resolver resolver, std::string host, std::uint16_t port)
      : job_(std::make_shared<ResolveJob>()) {
    // Captures its own reference to the job and owns copies of its inputs, never `this`, so it can
    // outlive the ResolverThread object.
    thread_ = std::thread([job = job_, resolver = std::move(resolver), host = std::move(host), port] {
      std::vector<sockaddr_in> addresses;
      std::exception_ptr error;
      // An exception leaving a thread function would end the process, so it is stored for wait()
      // to rethrow on the caller's thread.
      try {
        addresses = resolver(host, port);
      } catch (...) {
        error = std::current_exception();
      }
      {
        const std::lock_guard lock(job->mutex);
        job->addresses = std::move(addresses);
        job->error = error;
        job->done = true;
      }
      job->doneChanged.notify_all();
    });
  }

  ~ResolverThread() {
    bool done;
    {
      const std::lock_guard lock(job_->mutex);
      done = job_->done;
    }
    // Once done is set the thread has only its notification left, so join is brief. Otherwise it
    // must be detached, because destroying a joinable std::thread terminates the program.
    if (done)
      thread_.join();
    else
      thread_.detach();
  }

  ResolverThread(const ResolverThread&) = delete;
  ResolverThread& operator=(const ResolverThread&) = delete;

  std::vector<sockaddr_in> wait(Pauses& pauses) {
    for (;;) {
      // Fetched anew each round, since a handler run by pump() may change or remove the
      // anti-freeze.
      const auto slice = pauses.slice(kConnectSlice);
      {
        std::unique_lock lock(job_->mutex);
        // The predicate covers a result that arrived before the wait began as well as spurious
        // wake-ups.
        if (slice)
          job_->doneChanged.wait_for(lock, *slice, [&] { return job_->done; });
        else
          job_->doneChanged.wait(lock, [&] { return job_->done; });
        if (job_->done) {
          if (job_->error) std::rethrow_exception(job_->error);
          return job_->addresses;
        }
      }
      // Reached only when a slice ran out. The lock is already released, so the resolver can
      // deliver its result while events are handled.
      pauses.pump();
    }
  }

 private:
  std::shared_ptr<ResolveJob> job_;
  std::thread thread_;
};

std::optional<Clock::duration> boundAfter(Clock::duration from, int ms) {
  if (ms <= 0) return std::nullopt;
  return from + milliseconds(ms);
}

// An empty bound means no limit, so it loses to one that is set; two empty ones stay empty.
std::optional<Clock::duration> earlier(std::optional<Clock::duration> a, std::optional<Clock::duration> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

void connectWithin(const Socket& socket, const sockaddr_in& address, int readTimeout, Pauses& pauses) {
  const auto began = pauses.elapsed();
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
  // EINPROGRESS is the normal answer of a non-blocking connect, and after EINTR the attempt also
  // carries on in the background; both are waited for below.
  if (errno != EINPROGRESS && errno != EINTR) throwSocketError(errno);
  if (!waitReady(socket.fd(), POLLOUT, boundAfter(began, readTimeout), pauses, PauseMode::EverySlice, kConnectSlice))
    throw EIdConnectTimeout("Connect timed out.");
  // Becoming writable only shows that the attempt has ended; SO_ERROR tells whether it succeeded
  // (0) or why it failed.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) throwSocketError(errno);
  if (err != 0) throwSocketError(err);
}

void sendAll(const Socket& socket, const std::string& bytes, int readTimeout, Pauses& pauses) {
  // Taken once, so the limit covers the whole request and does not restart with each partial send.
  const auto began = pauses.elapsed();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a connection closed by the peer an error return here instead of a SIGPIPE
    // that could kill the process.
    const ssize_t n = ::send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throwSocketError(errno);
    if (!waitReady(socket.fd(), POLLOUT, boundAfter(began, readTimeout), pauses, PauseMode::None, milliseconds(0)))
      throw EIdReadTimeout("Write timed out.");
  }
}

[[noreturn]] void throwFailure(const HttpResponseParser& parser) {
  const std::string message = parser.failureMessage();
  switch (parser.failure()) {
    case HttpFailure::ConnectionClosed: throw EIdConnClosedGracefully(message);
    case HttpFailure::MaxLineLength: throw EIdReadLnMaxLineLengthExceeded(message);
    case HttpFailure::TooManyHeaderLines:
    case HttpFailure::HeadersTooLarge: throw EIdHTTPHeaderLimit(message);
    case HttpFailure::Status: throw EIdHTTPProtocolException(parser.statusCode(), message);
    case HttpFailure::InvalidChunkSize:
    case HttpFailure::None: break;
  }
  throw EIdException(message);
}

}  // namespace

std::string TIdHTTP::Get(const std::string& url) {
  // Tested before Release exists, so a refused nested call leaves the outer call's flag set.
  if (busy_) throw EIdException("Already connected.");
  busy_ = true;
  struct Release {
    bool& busy;
    ~Release() { busy = false; }
  } release{busy_};
  // Cleared up front: a failure before any response, such as a refused connection, then shows -1
  // and no text instead of the previous result.
  responseCode_ = -1;
  responseText_.clear();

  const text::TUrl target = parseUrl(url);
  Pauses pauses;

  std::vector<sockaddr_in> addresses;
  {
    ResolverThread resolving(HostResolver ? HostResolver : Resolver(systemResolve), target.host, target.port);
    addresses = resolving.wait(pauses);
  }
  // A HostResolver may return nothing without throwing, and front() below needs at least one
  // address.
  if (addresses.empty()) throw EIdSocketError(kHostNotFound, "Host not found.");

  const Socket socket;
  connectWithin(socket, addresses.front(), ReadTimeout, pauses);

  std::string request = "GET " + target.pathAndQuery + " HTTP/1.1\r\n";
  if (!Request.ContentType.empty()) request += "Content-Type: " + Request.ContentType + "\r\n";
  request += "Host: " + target.host + "\r\n";
  if (!Request.Accept.empty()) request += "Accept: " + Request.Accept + "\r\n";
  if (!Request.UserAgent.empty()) request += "User-Agent: " + Request.UserAgent + "\r\n";
  request += "\r\n";
  sendAll(socket, request, ReadTimeout, pauses);

  // Declared before keepStatus, so it is destroyed after it and can still be read in that
  // destructor.
  HttpResponseParser parser(Limits);
  // The status read so far stays visible whichever way the read ends.
  struct KeepStatus {
    const HttpResponseParser& parser;
    TIdHTTP& http;
    ~KeepStatus() {
      http.responseCode_ = parser.statusCode();
      http.responseText_ = parser.statusLine();
    }
  } keepStatus{parser, *this};
  const auto headBegan = pauses.elapsed();
  auto lastData = headBegan;
  std::optional<Clock::duration> bodyBegan;
  char buffer[16 * 1024];
  while (!parser.finished()) {
    // This deadline moves on with each piece of data, while the head's stays fixed. With
    // ReadTimeout 10000 and HeaderTimeLimit 15000, data last seen at 3 s gives 13 s and a read
    // time-out; last seen at 8 s, the head's 15 s comes before 18 s.
    const auto readDeadline = boundAfter(lastData, ReadTimeout);
    const auto headDeadline =
        parser.phase() == HttpResponseParser::Phase::Head ? boundAfter(headBegan, HeaderTimeLimit) : std::nullopt;
    const auto deadline = earlier(readDeadline, headDeadline);
    if (!waitReady(socket.fd(), POLLIN, deadline, pauses, PauseMode::DataPoll, milliseconds::max())) {
      // waitReady does not say which bound ran out, so the two are compared again; a tie counts as
      // a read time-out.
      if (headDeadline && (!readDeadline || *headDeadline < *readDeadline))
        throw EIdHTTPHeaderLimit("Response header took too long.");
      throw EIdReadTimeout("Read timed out.");
    }
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n < 0) {
      // Readiness can prove empty by the time recv runs. lastData is left alone, so such a round
      // does not extend the read deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      throwSocketError(errno);
    }
    if (n == 0) {
      // The parser decides whether the close completes the response or cuts it short; succeeded()
      // below gives the verdict.
      parser.endOfStream();
      break;
    }
    lastData = pauses.elapsed();
    // Whatever follows the end of the response is of no interest and is dropped.
    parser.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (parser.phase() == HttpResponseParser::Phase::Body) {
      if (!bodyBegan) bodyBegan = lastData;
      // Checked only when data arrives. With a limit of 2000 and a body begun at 500 ms, data at
      // 2400 is read on, and data at 2600 stops the body after being fed.
      if (BodyTimeLimit > 0 && lastData - *bodyBegan >= milliseconds(BodyTimeLimit)) parser.stopBody();
    }
  }

  if (!parser.succeeded()) throwFailure(parser);
  return parser.body();
}

}  // namespace net
