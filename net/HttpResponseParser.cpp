#include "net/HttpResponseParser.h"

#include "text/Ascii.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace net {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The status code is the second space-separated word, all decimal digits. Runs of spaces
// between the first and second word count as one separator.
int parseStatusCode(std::string_view line) {
  const auto firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return -1;
  std::string_view rest = line.substr(firstSpace);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::string_view word = rest.substr(0, rest.find(' '));
  // Nine digits cannot overflow an int; longer numbers are no status code anyway.
  if (word.empty() || word.size() > 9) return -1;
  int code = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

// A Content-Length that is not a plain decimal number is treated as absent.
std::optional<std::uint64_t> parseContentLength(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Saturate: such a body is cut by the body bound long before its end anyway.
    value = (value > (max - digit) / 10) ? max : value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> parseChunkSize(std::string_view line) {
  line = line.substr(0, line.find(';'));
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && !isBlank(line[end])) ++end;
  std::string_view word = line.substr(0, end);
  if (word.empty()) return std::nullopt;
  while (word.size() > 1 && word.front() == '0') word.remove_prefix(1);
  if (word.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

HttpResponseParser::HttpResponseParser(HttpResponseLimits limits) : limits_(limits) {
  // The line buffer never holds more than a full line plus its CR, so reserving that
  // once keeps it from ever growing past the bound.
  line_.reserve(limits_.maxLineLength + 2);
}

std::size_t HttpResponseParser::feed(std::string_view bytes) {
  std::size_t taken = 0;
  while (!finished() && taken < bytes.size()) {
    const std::string_view rest = bytes.substr(taken);
    const std::size_t n = (phase_ == Phase::Head) ? feedHead(rest) : feedBody(rest);
    taken += n;
    if (n == 0 && !finished()) break;  // no state takes zero bytes without finishing; guards against a stall
  }
  return std::min(taken, bytes.size());
}

void HttpResponseParser::endOfStream() {
  if (finished()) return;
  switch (state_) {
    case State::BodyLength:
      // A server that stops short of its Content-Length still gave a success.
      succeed();
      return;
    case State::BodyUntilClose: succeed(); return;
    default: fail(HttpFailure::ConnectionClosed); return;
  }
}

void HttpResponseParser::stopBody() {
  if (phase_ != Phase::Body) return;
  truncated_ = true;
  succeed();
}

std::string HttpResponseParser::failureMessage() const {
  switch (failure_) {
    case HttpFailure::None: return {};
    case HttpFailure::ConnectionClosed: return "Connection Closed Gracefully.";
    case HttpFailure::MaxLineLength: return "Max line length exceeded.";
    case HttpFailure::TooManyHeaderLines: return "Too many header lines.";
    case HttpFailure::HeadersTooLarge: return "Response header too large.";
    case HttpFailure::Status: return statusLine_.empty() ? std::string("Invalid status line.") : statusLine_;
    case HttpFailure::InvalidChunkSize: return "Invalid chunk size.";
  }
  return {};
}

std::size_t HttpResponseParser::bufferedBytes() const {
  return line_.size() + statusLine_.size() + contentLengthText_.size() + transferEncoding_.size() + body_.size();
}

std::size_t HttpResponseParser::takeLine(std::string_view bytes, bool& complete) {
  complete = false;
  const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
  const std::size_t segment = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();

  // The line may grow to one byte past the limit only when that byte is a CR, which the LF
  // still to come will drop. The failure is placed at the very byte that breaks the rule,
  // so the outcome does not depend on how the input was split into feeds.
  const std::size_t max = limits_.maxLineLength;
  const std::size_t held = line_.size();
  if (held + segment > max) {
    const std::size_t reachLimitPlusOne = max - std::min(max, held);  // index giving size max + 1
    if (held <= max && bytes[reachLimitPlusOne] != '\r') {
      fail(HttpFailure::MaxLineLength);
      return reachLimitPlusOne + 1;
    }
    const std::size_t pastCr = held <= max ? reachLimitPlusOne + 1 : 0;  // index giving max + 2
    if (pastCr < segment) {
      fail(HttpFailure::MaxLineLength);
      return pastCr + 1;
    }
  }
  line_.append(bytes.data(), segment);
  if (!lf) return segment;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  complete = true;
  return segment + 1;
}

std::size_t HttpResponseParser::feedHead(std::string_view bytes) {
  // Look at no more than one byte past the head's room: if the head goes on, that byte is
  // the one that breaks its bound.
  const std::size_t headRoom = limits_.maxHeaderBytes - std::min(limits_.maxHeaderBytes, headBytes_);
  if (headRoom < bytes.size()) bytes = bytes.substr(0, headRoom + 1);
  bool complete = false;
  const std::size_t taken = takeLine(bytes, complete);
  headBytes_ += taken;
  if (finished()) return taken;
  if (headBytes_ > limits_.maxHeaderBytes) {
    fail(HttpFailure::HeadersTooLarge);
    return taken;
  }
  if (!complete) return taken;

  if (state_ == State::StatusLine)
    onStatusLine();
  else if (line_.empty())
    onHeadEnd();
  else
    onHeaderLine();
  line_.clear();
  return taken;
}

void HttpResponseParser::onStatusLine() {
  statusLine_ = line_;
  statusCode_ = parseStatusCode(statusLine_);
  lastHeader_ = LastHeader::None;
  hasLocation_ = false;
  contentLengthSeen_ = false;
  contentLengthText_.clear();
  contentLength_.reset();
  transferEncoding_.clear();
  chunked_ = false;

  // Only an interim 100 or a 2xx can still come to anything; every other status fails
  // whatever its headers say, so there is no point in waiting for them.
  if (statusCode_ == 100 || (statusCode_ >= 200 && statusCode_ <= 299))
    state_ = State::HeaderLine;
  else
    fail(HttpFailure::Status);
}

void HttpResponseParser::onHeaderLine() {
  if (++headerLines_ > limits_.maxHeaderLines) {
    fail(HttpFailure::TooManyHeaderLines);
    return;
  }
  const std::string_view line = line_;
  if (isBlank(line.front())) {
    // A folded continuation of the previous header.
    if (lastHeader_ == LastHeader::ContentLength)
      contentLengthText_.append(" ").append(trim(line));
    else if (lastHeader_ == LastHeader::TransferEncoding)
      transferEncoding_.append(" ").append(trim(line));
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    lastHeader_ = LastHeader::Other;
    return;
  }
  const std::string_view name = trim(line.substr(0, colon));
  const std::string_view value = trim(line.substr(colon + 1));
  lastHeader_ = LastHeader::Other;
  if (text::EqualsNoCase(name, "Location")) {
    hasLocation_ = true;
  } else if (text::EqualsNoCase(name, "Content-Length")) {
    if (!contentLengthSeen_) {
      contentLengthSeen_ = true;
      contentLengthText_ = value;
      lastHeader_ = LastHeader::ContentLength;
    }
  } else if (text::EqualsNoCase(name, "Transfer-Encoding")) {
    if (!transferEncoding_.empty()) transferEncoding_.append(", ");
    transferEncoding_.append(value);
    lastHeader_ = LastHeader::TransferEncoding;
  }
}

void HttpResponseParser::onHeadEnd() {
  if (statusCode_ == 100) {
    state_ = State::StatusLine;
    return;
  }
  if (contentLengthSeen_) contentLength_ = parseContentLength(contentLengthText_);
  chunked_ = text::ContainsNoCase(transferEncoding_, "chunked");
  if (hasLocation_) {
    fail(HttpFailure::Status);
    return;
  }
  phase_ = Phase::Body;
  if (statusCode_ == 204) {
    succeed();
  } else if (contentLength_ && *contentLength_ > 0) {
    remaining_ = *contentLength_;
    state_ = State::BodyLength;
  } else if (chunked_) {
    state_ = State::ChunkSize;
  } else if (!contentLength_) {
    state_ = State::BodyUntilClose;
  } else {
    succeed();
  }
  if (!finished() && limits_.maxBodyBytes == 0) {
    truncated_ = true;
    succeed();
  }
}

std::size_t HttpResponseParser::feedBody(std::string_view bytes) {
  if (bodyWireBytes_ >= limits_.maxBodyBytes) {
    truncated_ = true;
    succeed();
    return 0;
  }
  const std::uint64_t budget = limits_.maxBodyBytes - bodyWireBytes_;
  if (bytes.size() > budget) bytes = bytes.substr(0, static_cast<std::size_t>(budget));

  std::size_t taken = 0;
  bool complete = false;
  switch (state_) {
    case State::BodyLength:
    case State::ChunkData: {
      taken = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining_));
      keepBody(bytes.substr(0, taken));
      remaining_ -= taken;
      if (remaining_ == 0) {
        if (state_ == State::BodyLength)
          succeed();
        else
          state_ = State::ChunkDataEnd;
      }
      break;
    }
    case State::BodyUntilClose:
      taken = bytes.size();
      keepBody(bytes);
      break;
    case State::ChunkSize:
      taken = takeLine(bytes, complete);
      if (complete) {
        onChunkSizeLine();
        line_.clear();
      }
      break;
    case State::ChunkDataEnd:
      taken = takeLine(bytes, complete);
      if (complete) {
        line_.clear();
        state_ = State::ChunkSize;
      }
      break;
    case State::Trailer:
      taken = takeLine(bytes, complete);
      if (complete) {
        line_.clear();
        succeed();
      }
      break;
    default: break;
  }
  bodyWireBytes_ += taken;
  if (!finished() && bodyWireBytes_ >= limits_.maxBodyBytes) {
    truncated_ = true;
    succeed();
  }
  return taken;
}

void HttpResponseParser::onChunkSizeLine() {
  const auto size = parseChunkSize(line_);
  if (!size) {
    fail(HttpFailure::InvalidChunkSize);
    return;
  }
  if (*size == 0) {
    state_ = State::Trailer;
  } else {
    remaining_ = *size;
    state_ = State::ChunkData;
  }
}

void HttpResponseParser::keepBody(std::string_view bytes) {
  const std::size_t room = limits_.retainedBodyBytes - std::min(limits_.retainedBodyBytes, body_.size());
  body_.append(bytes.substr(0, std::min(room, bytes.size())));
}

void HttpResponseParser::succeed() {
  phase_ = Phase::Succeeded;
  state_ = State::Done;
  line_.clear();
}

void HttpResponseParser::fail(HttpFailure failure) {
  phase_ = Phase::Failed;
  state_ = State::Done;
  failure_ = failure;
  line_.clear();
}

}  // namespace net
