#pragma once

// A small HTTP/1.1 client for one GET at a time, on POSIX sockets. It blocks its caller (the
// UI thread) but pauses at short intervals to let the registered anti-freeze handle UI
// events; the time spent in those pauses never counts toward a time-out or a bound.
//
// Every wait is bounded when ReadTimeout is set: connecting and each wait for data by
// ReadTimeout, the whole response head by HeaderTimeLimit, a running 2xx body by
// BodyTimeLimit and Limits.maxBodyBytes (reaching either ends the body with success).

#include "net/HttpResponseParser.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace net {

class EIdException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resolution or socket failure; the message reads "Socket Error # <code> <text>", with
// Winsock numbers for the common cases (10061 refused, 11001 host not found).
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(int lastError, const std::string& text);
  int LastError() const { return lastError_; }

 private:
  int lastError_;
};

class EIdConnectTimeout : public EIdException {  // "Connect timed out."
 public:
  using EIdException::EIdException;
};

class EIdReadTimeout : public EIdException {  // "Read timed out."
 public:
  using EIdException::EIdException;
};

class EIdConnClosedGracefully : public EIdException {  // "Connection Closed Gracefully."
 public:
  using EIdException::EIdException;
};

class EIdReadLnMaxLineLengthExceeded : public EIdException {  // "Max line length exceeded."
 public:
  using EIdException::EIdException;
};

// The response head broke one of the bounds on its lines, size or duration.
class EIdHTTPHeaderLimit : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdUnknownProtocol : public EIdException {  // "Unknown Protocol"
 public:
  using EIdException::EIdException;
};

// A status that is not a success: 1xx other than 100, 3xx, 4xx, 5xx, no number, or a 2xx
// with a Location header. The message is the status line.
class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(int errorCode, const std::string& statusLine);
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

struct TIdHTTPRequest {
  // Each is sent as its header when not empty.
  std::string ContentType = "text/html";
  std::string Accept = "text/html, */*";
  std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
};

class TIdHTTP {
 public:
  // Resolves a host name to IPv4 addresses (the port already set in each), or throws an
  // EIdException. Called on a short-lived thread of its own, so it must not touch the
  // caller's objects.
  using Resolver = std::function<std::vector<sockaddr_in>(const std::string& host, std::uint16_t port)>;

  TIdHTTP() = default;
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  // ms; 0 = none. Bounds the connection attempt and every wait for data.
  int ReadTimeout = 0;
  TIdHTTPRequest Request;
  // Line length, header and body size bounds of the response.
  HttpResponseLimits Limits;
  // ms of counted waiting for the whole response head (status line and headers, interim
  // 100 responses included); 0 = none.
  int HeaderTimeLimit = 15000;
  // ms after the body began; the first data after that ends the body with success. A body
  // that goes silent still fails after ReadTimeout. 0 = none.
  int BodyTimeLimit = 2000;
  // Empty: the system resolver (getaddrinfo, IPv4). Resolution has no bound of its own
  // beyond the resolver's; the UI keeps being pumped meanwhile.
  Resolver HostResolver;

  // GET of "http://host[:port][/path]": one connection to the first resolved address, one
  // request, no redirection followed. Returns the start of the body (at most
  // Limits.retainedBodyBytes); throws an EIdException (or a subclass) for every outcome
  // that is not a success. The Host header carries the host name alone. Not reentrant: a
  // nested call from a UI event handled during a pause throws.
  std::string Get(const std::string& url);

  // Of the last response's final status line; -1 and empty before any.
  int ResponseCode() const { return responseCode_; }
  const std::string& ResponseText() const { return responseText_; }

 private:
  bool busy_ = false;
  int responseCode_ = -1;
  std::string responseText_;
};

}  // namespace net
