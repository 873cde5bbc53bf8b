// libFuzzer target for the HTTP response parser.
//
// Input layout: byte 0 picks the limits (the real ones, or small ones so that every bound is
// reachable with short inputs), byte 1 seeds how the rest is split into feeds; the rest is
// what the server sends. Checked for every input:
// - the outcome does not depend on how the bytes were split into feeds;
// - memory held stays within the limits whatever the input;
// - a success is a 2xx without Location, and a finished parser takes no more bytes;
// - after the end of the stream the parser has always finished.

#include "net/HttpResponseParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

net::HttpResponseLimits limitsFor(std::uint8_t selector) {
  net::HttpResponseLimits limits;
  if ((selector & 1) == 0) return limits;
  // Small bounds, varied by the selector, so each can be hit and crossed by a short input.
  limits.maxLineLength = static_cast<std::size_t>((selector >> 1) & 7) * 4;   // 0..28
  limits.maxHeaderLines = static_cast<std::size_t>((selector >> 4) & 3) + 1;  // 1..4
  limits.maxHeaderBytes = 40 + static_cast<std::size_t>(selector >> 6) * 30;  // 40..130
  limits.maxBodyBytes = 1 + static_cast<std::uint64_t>(selector & 0x30);      // 1..49
  limits.retainedBodyBytes = static_cast<std::size_t>(selector >> 5);         // 0..7
  return limits;
}

struct Result {
  net::HttpResponseParser::Phase phase;
  net::HttpFailure failure;
  std::string failureMessage;
  int statusCode;
  std::string statusLine;
  bool hasLocation;
  std::optional<std::uint64_t> contentLength;
  bool chunked;
  std::string body;
  std::uint64_t bodyWireBytes;
  bool truncated;
  std::size_t headBytes;
  std::size_t headerLines;
  std::size_t taken;

  bool operator==(const Result&) const = default;
};

void checkBounds(const net::HttpResponseParser& parser, const net::HttpResponseLimits& limits) {
  // Line buffer (line + CR) + status line + two tracked header values + retained body.
  const std::size_t bound =
      (limits.maxLineLength + 1) + limits.maxLineLength + 2 * limits.maxHeaderBytes + limits.retainedBodyBytes;
  check(parser.bufferedBytes() <= bound, "buffered bytes within the limits");
  check(parser.body().size() <= limits.retainedBodyBytes, "retained body within its limit");
  check(parser.statusLine().size() <= limits.maxLineLength, "status line within the line limit");
  check(parser.bodyWireBytes() <= limits.maxBodyBytes, "body within its size bound");
  check(parser.headBytes() <= limits.maxHeaderBytes + 1, "head within its size bound");
  check(parser.headerLines() <= limits.maxHeaderLines + 1, "header lines within their bound");
}

// Feeds `response` in pieces whose sizes come from `seed` (0: all at once), then ends the stream.
Result run(std::string_view response, const net::HttpResponseLimits& limits, std::uint8_t seed) {
  net::HttpResponseParser parser(limits);
  std::size_t offset = 0;
  std::size_t taken = 0;
  std::uint32_t state = seed * 2654435761u + 1;
  while (offset < response.size()) {
    std::size_t piece = response.size() - offset;
    if (seed != 0) {
      state = state * 1103515245u + 12345u;
      piece = std::min<std::size_t>(piece, 1 + (state >> 16) % 7);
    }
    const bool wasFinished = parser.finished();
    const std::size_t n = parser.feed(response.substr(offset, piece));
    check(n <= piece, "feed takes no more than it is given");
    check(!wasFinished || n == 0, "a finished parser takes nothing");
    check(parser.finished() || n == piece, "an unfinished parser takes everything");
    taken += n;
    offset += piece;
    checkBounds(parser, limits);
  }
  const bool finishedBeforeEnd = parser.finished();
  const auto phaseBeforeEnd = parser.phase();
  parser.endOfStream();
  check(parser.finished(), "the end of the stream finishes the parser");
  check(!finishedBeforeEnd || parser.phase() == phaseBeforeEnd, "the end of the stream changes no outcome");
  checkBounds(parser, limits);

  if (parser.succeeded()) {
    check(parser.statusCode() >= 200 && parser.statusCode() <= 299, "a success is a 2xx");
    check(!parser.hasLocation(), "a success carries no Location");
    check(parser.failure() == net::HttpFailure::None, "a success has no failure");
  } else {
    check(parser.failure() != net::HttpFailure::None, "a failure has a kind");
    check(!parser.failureMessage().empty(), "a failure has a message");
  }
  return Result{parser.phase(),          parser.failure(),
                parser.failureMessage(), parser.statusCode(),
                parser.statusLine(),     parser.hasLocation(),
                parser.contentLength(),  parser.chunked(),
                parser.body(),           parser.bodyWireBytes(),
                parser.bodyTruncated(),  parser.headBytes(),
                parser.headerLines(),    taken};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const net::HttpResponseLimits limits = limitsFor(data[0]);
  const std::string_view response(reinterpret_cast<const char*>(data + 2), size - 2);

  const Result whole = run(response, limits, 0);
  const Result pieces = run(response, limits, static_cast<std::uint8_t>(data[1] | 1));
  check(whole == pieces, "the outcome does not depend on how the input is split");

  // A body cut short by its size bound is still a success.
  if (whole.truncated) check(whole.phase == net::HttpResponseParser::Phase::Succeeded, "a truncated body is a success");
  return 0;
}
