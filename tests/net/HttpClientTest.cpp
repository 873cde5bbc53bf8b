// The client against a scripted loopback server: one table holds every kind of answer the
// probe can meet, and each row checks the outcome, the exact request bytes, that only one
// request was made, and whether the client waited or not.

#include "net/IdHTTP.h"
#include "tests/net/ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace nettest;
using net::TIdHTTP;

const std::string kRequest =
    "GET / HTTP/1.1\r\n"
    "Content-Type: text/html\r\n"
    "Host: 127.0.0.1\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
    "\r\n";

enum class Error { None, Protocol, ReadTimeout, ConnectTimeout, Closed, MaxLine, HeaderLimit, Socket, Other };

Error classify(const net::EIdException& e) {
  if (dynamic_cast<const net::EIdHTTPProtocolException*>(&e)) return Error::Protocol;
  if (dynamic_cast<const net::EIdReadTimeout*>(&e)) return Error::ReadTimeout;
  if (dynamic_cast<const net::EIdConnectTimeout*>(&e)) return Error::ConnectTimeout;
  if (dynamic_cast<const net::EIdConnClosedGracefully*>(&e)) return Error::Closed;
  if (dynamic_cast<const net::EIdReadLnMaxLineLengthExceeded*>(&e)) return Error::MaxLine;
  if (dynamic_cast<const net::EIdHTTPHeaderLimit*>(&e)) return Error::HeaderLimit;
  if (dynamic_cast<const net::EIdSocketError*>(&e)) return Error::Socket;
  return Error::Other;
}

// How long the probe may take, in multiples of the row's ReadTimeout.
enum class Timing {
  Prompt,      // well within one ReadTimeout: the client must not wait for a time-out
  OneTimeout,  // about one ReadTimeout after the last data
  Any,
};

enum class Target { Server, RefusedPort, UnresolvableName, UnansweredPort };

struct Row {
  std::string name;
  std::vector<Step> script = {};
  Error error = Error::None;  // None: success
  std::string message;        // of the failure; the body on success
  int code = -2;              // the ResponseCode afterwards; -2: not checked
  Timing timing = Timing::Prompt;
  int readTimeout = 1500;
  Target target = Target::Server;
  std::function<void(TIdHTTP&)> tune = {};
  // Extra check of a success's body (when its exact bytes are not the point).
  std::function<void(const std::string&)> checkBody = {};
  // Bounds on the elapsed time in ms, when the row is about a duration of its own.
  int minMs = -1, maxMs = -1;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string statusOnly(const std::string& statusLine) { return statusLine + "\r\n\r\n"; }

std::string headerLine(std::size_t length) {
  std::string line = "X-Long: ";
  line.append(length - line.size(), 'a');
  return line;
}

std::vector<Row> rows() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  std::vector<Row> r;

  // Successes: a 2xx without Location, once the body has been read.
  r.push_back({"Ok200WithContentLength", {send(ok + "Content-Length: 5\r\n\r\nhello")}, Error::None, "hello", 200});
  r.push_back({"Ok299BodyUntilClose",
               {send("HTTP/1.1 299 Fine\r\n\r\nabc"), pause(100), send("def"), close()},
               Error::None,
               "abcdef",
               299});
  r.push_back({"NoContent204ReadsNoBody", {send("HTTP/1.1 204 No Content\r\n\r\nJUNK")}, Error::None, "", 204});
  // The release build's probe host, the network manager's connectivity check, byte for byte; it
  // keeps the connection open afterwards, so the probe must not wait for the close.
  r.push_back({"ConnectivityCheckServiceAnswer",
               {send("HTTP/1.1 204 No Content\r\nDate: Sun, 14 Dec 2025 10:55:00 GMT\r\nServer: nginx\r\n"
                     "X-NetworkManager-Status: online\r\n\r\n"),
                pause(3000)},
               Error::None,
               "",
               204});
  r.push_back({"ContentLengthZero", {send(ok + "Content-Length: 0\r\n\r\n")}, Error::None, "", 200});
  r.push_back({"EarlyCloseBeforeContentLength",
               {send(ok + "Content-Length: 100\r\n\r\n0123456789"), close()},
               Error::None,
               "0123456789",
               200});
  r.push_back({"ChunkedWithExtensionsAndTrailer",
               // After the last chunk exactly one more line is read: the server never sends the
               // final empty line, and the client must not wait for it.
               {send(ok + "Transfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n6 ext\r\n world\r\n"
                          "0\r\nX-Trailer: yes\r\n")},
               Error::None,
               "hello world",
               200});
  r.push_back({"ChunkedSplitAcrossSends",
               {send(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel"), pause(50), send("lo\r\n0\r\n"), pause(50),
                send("\r\n")},
               Error::None,
               "hello"});
  r.push_back({"ChunkedAnywhereInTransferEncoding",
               {send(ok + "Transfer-Encoding: gzip, Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")},
               Error::None,
               "abc"});
  r.push_back({"ContentLengthBeforeChunked",
               {send(ok + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc")},
               Error::None,
               "abc"});
  r.push_back({"ContinueThenOk",
               {send("HTTP/1.1 100 Continue\r\n\r\n"), pause(50), send(ok + "Content-Length: 2\r\n\r\nok")},
               Error::None,
               "ok",
               200});
  r.push_back({"LineFeedOnlyLines", {send("HTTP/1.1 200 OK\nContent-Length: 2\n\nok")}, Error::None, "ok"});
  r.push_back(
      {"HeaderLineOf16384", {send(ok + headerLine(16384) + "\r\nContent-Length: 2\r\n\r\nok")}, Error::None, "ok"});
  r.push_back({"EachWaitHasItsOwnTimeout",
               {send(ok), pause(300), send("Content-Length: 2\r\n"), pause(300), send("\r\n"), pause(300), send("ok")},
               Error::None,
               "ok",
               200,
               Timing::Any,
               400,
               Target::Server,
               {},
               {},
               900,
               1400});

  // Failures by status: redirections (not followed), Location, and every other code.
  for (const char* status : {"HTTP/1.1 301 Moved Permanently", "HTTP/1.1 302 Found"})
    r.push_back({std::string("Redirect") + std::string(status + 9, 3),
                 {send(std::string(status) + "\r\nLocation: /elsewhere\r\n"
                                             "Content-Length: 0\r\n\r\n")},
                 Error::Protocol,
                 status,
                 std::stoi(status + 9)});
  r.push_back({"Redirect300WithoutLocation",
               {send(statusOnly("HTTP/1.1 300 Multiple Choices"))},
               Error::Protocol,
               "HTTP/1.1 300 Multiple Choices",
               300});
  r.push_back({"Redirect399", {send(statusOnly("HTTP/1.1 399 Odd"))}, Error::Protocol, "HTTP/1.1 399 Odd", 399});
  r.push_back({"Ok200WithLocation",
               {send(ok + "Location: /elsewhere\r\nContent-Length: 2\r\n\r\nok")},
               Error::Protocol,
               "HTTP/1.1 200 OK",
               200});
  r.push_back({"NoContent204WithLocation",
               {send("HTTP/1.1 204 No Content\r\nLocation: /x\r\n\r\n")},
               Error::Protocol,
               "HTTP/1.1 204 No Content",
               204});
  for (const char* status :
       {"HTTP/1.1 101 Switching Protocols", "HTTP/1.1 199 Odd", "HTTP/1.1 304 Not Modified",
        "HTTP/1.1 401 Unauthorized", "HTTP/1.1 404 Not Found", "HTTP/1.1 407 Proxy Authentication Required",
        "HTTP/1.1 500 Internal Server Error", "HTTP/1.1 600 Beyond"})
    r.push_back({std::string("Status") + std::string(status + 9, 3),
                 {send(std::string(status) + "\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n")},
                 Error::Protocol,
                 status,
                 std::stoi(status + 9)});
  r.push_back({"ContinueThenNotFound",
               {send("HTTP/1.1 100 Continue\r\n\r\n" + statusOnly("HTTP/1.1 404 Not Found"))},
               Error::Protocol,
               "HTTP/1.1 404 Not Found",
               404});
  r.push_back({"StatusWithoutNumber", {send(statusOnly("HTTP/1.1 OK"))}, Error::Protocol, "HTTP/1.1 OK", -1});
  r.push_back(
      {"StatusWithLettersInNumber", {send(statusOnly("HTTP/1.1 2OO OK"))}, Error::Protocol, "HTTP/1.1 2OO OK", -1});
  r.push_back({"EmptyStatusLine", {send("\r\n\r\n")}, Error::Protocol, "Invalid status line.", -1});

  // The connection ends too early.
  r.push_back({"CloseBeforeAnyData", {close()}, Error::Closed, "Connection Closed Gracefully."});
  r.push_back({"CloseMidStatusLine", {send("HTTP/1.1 20"), close()}, Error::Closed, "Connection Closed Gracefully."});
  r.push_back({"CloseMidHeaders", {send(ok + "Content-Len"), close()}, Error::Closed, "Connection Closed Gracefully."});
  r.push_back({"CloseMidChunkedBody",
               {send(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel"), close()},
               Error::Closed,
               "Connection Closed Gracefully."});

  // Silence: each wait for data fails after ReadTimeout.
  r.push_back({"SilentServer", {}, Error::ReadTimeout, "Read timed out.", -1, Timing::OneTimeout, 400});
  r.push_back({"SilentServerRealTimeout", {}, Error::ReadTimeout, "Read timed out.", -1, Timing::OneTimeout, 5000});
  r.push_back({"SilentMidHeaders",
               {send(ok + "Server: x\r\n")},
               Error::ReadTimeout,
               "Read timed out.",
               200,
               Timing::OneTimeout,
               400});
  r.push_back({"SilentMidBodyWithoutContentLength",
               {send(ok + "\r\nabc")},
               Error::ReadTimeout,
               "Read timed out.",
               200,
               Timing::OneTimeout,
               400});
  r.push_back({"SilentMidBodyWithContentLength",
               {send(ok + "Content-Length: 10\r\n\r\nabc")},
               Error::ReadTimeout,
               "Read timed out.",
               200,
               Timing::OneTimeout,
               400});

  // Line lengths: 16384 bytes pass (above), one more fails at once, without waiting for the LF.
  r.push_back(
      {"HeaderLineOf16385", {send(ok + headerLine(16385) + "\r\n\r\n")}, Error::MaxLine, "Max line length exceeded."});
  r.push_back(
      {"UnterminatedHeaderLineOf16385", {send(ok + headerLine(16385))}, Error::MaxLine, "Max line length exceeded."});
  r.push_back({"StatusLineOf16385",
               {send("HTTP/1.1 200 " + std::string(16385 - 13, 'K') + "\r\n\r\n")},
               Error::MaxLine,
               "Max line length exceeded."});
  r.push_back({"ChunkSizeLineOf16385",
               {send(ok + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(16383, 'e') + "\r\nx\r\n0\r\n\r\n")},
               Error::MaxLine,
               "Max line length exceeded."});
  r.push_back({"InvalidChunkSize",
               {send(ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n")},
               Error::Other,
               "Invalid chunk size."});

  // Before any data: name, refusal and a connection that never completes.
  r.push_back({"RefusedPort",
               {},
               Error::Socket,
               "Socket Error # 10061 Connection refused.",
               -1,
               Timing::Prompt,
               5000,
               Target::RefusedPort});
  r.push_back({"UnresolvableName",
               {},
               Error::Socket,
               "Socket Error # 11001 Host not found.",
               -1,
               Timing::Prompt,
               5000,
               Target::UnresolvableName});
  r.push_back({"NeverAccepted",
               {},
               Error::ConnectTimeout,
               "Connect timed out.",
               -1,
               Timing::OneTimeout,
               400,
               Target::UnansweredPort});

  // Bounds on servers that would otherwise hold the probe forever.
  const auto allX = [](const std::string& body) {
    EXPECT_FALSE(body.empty());
    EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);
  };
  r.push_back({"DrippingBodyStopsAfterBodyTimeLimit",
               {send(ok + "\r\n"), drip("x", 100)},
               Error::None,
               "",
               200,
               Timing::Any,
               400,
               Target::Server,
               {},
               allX,
               2000,
               3000});
  r.push_back({"EndlessBodyStopsAtSizeBound",
               {send(ok + "\r\n"), flood(std::string(4096, 'x'))},
               Error::None,
               "",
               200,
               Timing::Prompt,
               1500,
               Target::Server,
               {},
               [allX](const std::string& body) {
                 allX(body);
                 EXPECT_EQ(body.size(), 64u * 1024u);
               }});
  r.push_back({"EndlessChunkedBodyStopsAtSizeBound",
               {send(ok + "Transfer-Encoding: chunked\r\n\r\n"), flood("1000\r\n" + std::string(4096, 'x') + "\r\n")},
               Error::None,
               "",
               200,
               Timing::Prompt,
               1500,
               Target::Server,
               {},
               [allX](const std::string& body) {
                 allX(body);
                 EXPECT_EQ(body.size(), 64u * 1024u);
               }});
  r.push_back({"DrippingHeadersStopAfterHeaderTimeLimit",
               {send(ok), drip("X: y\r\n", 50)},
               Error::HeaderLimit,
               "Response header took too long.",
               200,
               Timing::Any,
               400,
               Target::Server,
               [](TIdHTTP& http) { http.HeaderTimeLimit = 1500; },
               {},
               1500,
               2500});
  r.push_back({"EndlessHeaderLines",
               {send(ok), flood("X-Filler: 0123456789\r\n")},
               Error::HeaderLimit,
               "Too many header lines.",
               200});
  r.push_back({"HeaderBlockOver64KiB",
               {send(ok), flood("X-Big: " + std::string(15000, 'b') + "\r\n")},
               Error::HeaderLimit,
               "Response header too large.",
               200});
  r.push_back({"EndlessContinues",
               {flood("HTTP/1.1 100 Continue\r\n\r\n")},
               Error::HeaderLimit,
               "Response header too large.",
               100});
  return r;
}

class HttpClientTable : public ::testing::TestWithParam<Row> {};

TEST_P(HttpClientTable, OutcomeRequestAndTiming) {
  const Row& row = GetParam();
  std::unique_ptr<ScriptedServer> server;
  std::unique_ptr<RefusingPort> refusing;
  std::unique_ptr<UnansweredPort> unanswered;
  std::string url;
  switch (row.target) {
    case Target::Server:
      server = std::make_unique<ScriptedServer>(row.script);
      url = server->url();
      break;
    case Target::RefusedPort:
      refusing = std::make_unique<RefusingPort>();
      url = "http://127.0.0.1:" + std::to_string(refusing->port()) + "/";
      break;
    case Target::UnresolvableName: url = "http://nonexistent.invalid/"; break;
    case Target::UnansweredPort:
      unanswered = std::make_unique<UnansweredPort>();
      url = "http://127.0.0.1:" + std::to_string(unanswered->port()) + "/";
      break;
  }

  TIdHTTP http;
  http.ReadTimeout = row.readTimeout;
  if (row.tune) row.tune(http);

  const auto began = std::chrono::steady_clock::now();
  Error error = Error::None;
  std::string result;
  try {
    result = http.Get(url);
  } catch (const net::EIdException& e) {
    error = classify(e);
    result = e.what();
  }
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();

  EXPECT_EQ(error, row.error) << result;
  if (row.checkBody) {
    row.checkBody(result);
  } else {
    EXPECT_EQ(result, row.message);
  }
  if (row.code != -2) {
    EXPECT_EQ(http.ResponseCode(), row.code);
  }

  switch (row.timing) {
    case Timing::Prompt: EXPECT_LT(elapsedMs, std::min(row.readTimeout * 2 / 3, 1000)); break;
    case Timing::OneTimeout:
      EXPECT_GE(elapsedMs, row.readTimeout - 10);
      EXPECT_LT(elapsedMs, row.readTimeout + 1000);
      break;
    case Timing::Any: break;
  }
  if (row.minMs >= 0) {
    EXPECT_GE(elapsedMs, row.minMs);
  }
  if (row.maxMs >= 0) {
    EXPECT_LT(elapsedMs, row.maxMs);
  }

  if (server) {
    EXPECT_EQ(server->received(), kRequest);
    EXPECT_EQ(server->connections(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Responses, HttpClientTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST(HttpClient, HostHeaderCarriesTheNameWithoutPortAndThePathIsSent) {
  ScriptedServer server({send("HTTP/1.1 204 No Content\r\n\r\n")});
  TIdHTTP http;
  http.ReadTimeout = 2000;
  EXPECT_EQ(http.Get(server.url("localhost", "/status?probe=1")), "");
  EXPECT_EQ(server.received(),
            "GET /status?probe=1 HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: localhost\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
}

// The name is looked up and sent in its ASCII form: lower-cased, an IDN as punycode.
TEST(HttpClient, LooksUpAndNamesTheHostInItsAsciiForm) {
  ScriptedServer server({send("HTTP/1.1 204 No Content\r\n\r\n")});
  TIdHTTP http;
  http.ReadTimeout = 2000;
  http.HostResolver = [](const std::string& host, std::uint16_t port) {
    if (host != "xn--fsqu00a.xn--0zwm56d") throw net::EIdException("looked up " + host);
    return std::vector<sockaddr_in>{loopback(port)};
  };
  EXPECT_EQ(http.Get("HTTP://例子.测试:" + std::to_string(server.port()) + "?probe=1"), "");
  EXPECT_EQ(server.received(),
            "GET /?probe=1 HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: xn--fsqu00a.xn--0zwm56d\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
}

TEST(HttpClient, RejectsAddressesItCannotRequest) {
  TIdHTTP http;
  EXPECT_THROW(http.Get("https://127.0.0.1/"), net::EIdUnknownProtocol);
  EXPECT_THROW(http.Get("ftp://127.0.0.1/"), net::EIdUnknownProtocol);
  for (const char* url : {"http://", "http:///path", "http://host:0/", "http://host:65536/", "http://host:8x/",
                          "http://user:secret@host/"})
    EXPECT_THROW(http.Get(url), net::EIdException) << url;
}

}  // namespace
