#pragma once

// Incremental parser for the one HTTP/1.1 response the probe reads. It knows nothing of
// sockets or clocks: the client feeds it bytes as they arrive, tells it when the server
// closed the connection, and may cut a running body short. Memory stays bounded by the
// limits below whatever the server sends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct HttpResponseLimits {
  // A status, header or chunk line may hold this many bytes, not counting its LF and a CR
  // just before it; one byte more fails the response.
  std::size_t maxLineLength = 16384;
  // Bounds for everything before the body, over all interim 100 responses together.
  std::size_t maxHeaderLines = 256;
  std::size_t maxHeaderBytes = 64 * 1024;
  // Wire bytes of a body (chunk framing included) after which reading stops with success.
  std::uint64_t maxBodyBytes = 256 * 1024;
  // How much of the body is kept for the caller; the rest is counted and dropped.
  std::size_t retainedBodyBytes = 64 * 1024;
};

enum class HttpFailure {
  None,
  ConnectionClosed,    // the server closed before the response was complete
  MaxLineLength,       // a line over maxLineLength
  TooManyHeaderLines,  // over maxHeaderLines
  HeadersTooLarge,     // over maxHeaderBytes
  Status,              // a status that is not a success, a redirection or a Location header
  InvalidChunkSize,    // a chunk size line whose first word is not a hexadecimal number
};

class HttpResponseParser {
 public:
  enum class Phase { Head, Body, Succeeded, Failed };

  explicit HttpResponseParser(HttpResponseLimits limits = {});

  // Takes bytes from the front of `bytes` and returns how many it took. Once the response
  // has succeeded or failed it takes nothing more. Never takes more than bytes.size().
  std::size_t feed(std::string_view bytes);
  // The server closed the connection. Afterwards the parser has succeeded or failed.
  void endOfStream();
  // The caller stops reading a running body (its own time bound): the response succeeds,
  // marked truncated. Does nothing outside the body.
  void stopBody();

  Phase phase() const { return phase_; }
  bool finished() const { return phase_ == Phase::Succeeded || phase_ == Phase::Failed; }
  bool succeeded() const { return phase_ == Phase::Succeeded; }
  HttpFailure failure() const { return failure_; }
  // A short English description of the failure, empty while none.
  std::string failureMessage() const;

  // The last status line read and its code; -1 while none or when it carries no number.
  const std::string& statusLine() const { return statusLine_; }
  int statusCode() const { return statusCode_; }
  // Of the final (non-100) response's headers.
  bool hasLocation() const { return hasLocation_; }
  std::optional<std::uint64_t> contentLength() const { return contentLength_; }
  bool chunked() const { return chunked_; }

  // The first retainedBodyBytes of the body (chunk framing removed).
  const std::string& body() const { return body_; }
  // Body wire bytes consumed so far (chunk framing included).
  std::uint64_t bodyWireBytes() const { return bodyWireBytes_; }
  // True when the body was cut short by maxBodyBytes or by stopBody().
  bool bodyTruncated() const { return truncated_; }
  std::size_t headBytes() const { return headBytes_; }
  std::size_t headerLines() const { return headerLines_; }
  // Bytes the parser holds on to in its buffers; bounded by the limits.
  std::size_t bufferedBytes() const;

 private:
  enum class State {
    StatusLine,
    HeaderLine,
    BodyLength,  // Content-Length bytes left
    BodyUntilClose,
    ChunkSize,
    ChunkData,
    ChunkDataEnd,  // the line after a chunk's data
    Trailer,       // the one line after the last chunk
    Done,
  };

  std::size_t feedHead(std::string_view bytes);
  std::size_t feedBody(std::string_view bytes);
  // Collects a line from `bytes`; returns the bytes taken and sets `complete` when an LF
  // ended it. Fails the response when the line grows past the limit.
  std::size_t takeLine(std::string_view bytes, bool& complete);
  void onStatusLine();
  void onHeaderLine();
  void onHeadEnd();
  void onChunkSizeLine();
  void keepBody(std::string_view bytes);
  void succeed();
  void fail(HttpFailure failure);

  HttpResponseLimits limits_;
  Phase phase_ = Phase::Head;
  State state_ = State::StatusLine;
  HttpFailure failure_ = HttpFailure::None;

  std::string line_;
  std::string statusLine_;
  int statusCode_ = -1;

  // Header values the outcome depends on; reset for every status line.
  enum class LastHeader { None, ContentLength, TransferEncoding, Other };
  LastHeader lastHeader_ = LastHeader::None;
  bool hasLocation_ = false;
  bool contentLengthSeen_ = false;
  std::string contentLengthText_;
  std::optional<std::uint64_t> contentLength_;
  std::string transferEncoding_;
  bool chunked_ = false;

  std::size_t headBytes_ = 0;
  std::size_t headerLines_ = 0;

  std::uint64_t remaining_ = 0;
  std::uint64_t bodyWireBytes_ = 0;
  bool truncated_ = false;
  std::string body_;
};

}  // namespace net
