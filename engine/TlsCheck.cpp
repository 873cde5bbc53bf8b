/*
 * Finds out whether a failed open was due to certificate verification by walking the address's
 * redirects by hand. Each address is split into a target, connected over bare TCP or TLS, asked
 * for its reply head and replaced by the redirect found there, until a connection fails or no
 * redirect is left. A secure target that fails is dialled again with verification off, and only a
 * difference between the two results gives a yes. The TLS options come from one function, which
 * the probe here uses too.
 */
#include "engine/TlsCheck.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cctype>
#include <string_view>

#include "engine/StreamAttempt.h"
#include "text/Url.h"

namespace player {

namespace {

struct TTarget {
  bool secure = false;
  std::string host;  // in its ASCII form; an IPv6 literal keeps its brackets
  std::string port;
  std::string path;
};

// A path with a line break is turned down because ReadHead copies it as it is into the request,
// where the break would start a new header line.
bool ParseTarget(const std::string& url, TTarget& t) {
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return false;
  t.secure = u->scheme == "https";
  t.host = u->host;
  t.port = std::to_string(u->port);
  t.path = u->pathAndQuery;
  return t.path.find_first_of("\r\n") == std::string::npos;
}

// The next address of a redirect, or empty when the reply is none.
std::string RedirectOf(const std::string& head, const TTarget& from) {
  // Twelve characters is the shortest useful status line, "HTTP/1.0 302". Only the first digit of
  // the status is looked at, so 301, 302 and 307 all count.
  if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return {};
  const auto space = head.find(' ');
  if (space == std::string::npos || head.compare(space + 1, 1, "3") != 0) return {};
  std::string_view rest(head);
  while (true) {
    const auto eol = rest.find("\r\n");
    if (eol == std::string_view::npos) return {};
    rest.remove_prefix(eol + 2);
    std::string name(rest.substr(0, 9));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "location:") continue;
    // The name has matched, so the line end lies at 9 or later and the subtraction cannot wrap.
    // With no line end left, the count is huge and substr takes all that remains.
    std::string_view value = rest.substr(9, rest.find("\r\n") - 9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.find("://") != std::string_view::npos) return std::string(value);
    if (!value.empty() && value.front() == '/')
      return (from.secure ? "https://" : "http://") + from.host + ":" + from.port + std::string(value);
    return {};
  }
}

// Returns an open connection that the caller must close, or null on failure.
AVIOContext* Connect(const TTarget& t, bool verify, const AVIOInterruptCB& interrupt, const TEngineLimits& limits) {
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "tcp,tls", 0);
  if (t.secure) {
    SetTlsOptions(&opts, limits);
    // Must follow SetTlsOptions: setting the key again replaces the "1" put there.
    if (!verify) av_dict_set(&opts, "tls_verify", "0", 0);
  }
  const std::string url = (t.secure ? "tls://" : "tcp://") + t.host + ":" + t.port;
  AVIOContext* io = nullptr;
  const int rc = avio_open2(&io, url.c_str(), AVIO_FLAG_READ_WRITE, &interrupt, &opts);
  av_dict_free(&opts);
  return rc < 0 ? nullptr : io;
}

// Stops at the blank line, after 16 KiB, or when reading fails, since a stream's body may never
// end. The result may therefore be cut short, or run up to 1023 bytes past that limit.
std::string ReadHead(AVIOContext* io, const TTarget& t) {
  const std::string request = "GET " + t.path + " HTTP/1.0\r\nHost: " + t.host +
                              (t.port == (t.secure ? "443" : "80") ? "" : ":" + t.port) +
                              "\r\nUser-Agent: Velnor/1.0\r\nIcy-MetaData: 1\r\n\r\n";
  avio_write(io, reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
  avio_flush(io);
  std::string head;
  unsigned char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16 * 1024) {
    const int n = avio_read_partial(io, buf, sizeof buf);
    if (n <= 0) break;
    head.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return head;
}

}  // namespace

void SetTlsOptions(AVDictionary** options, const TEngineLimits& limits) {
  av_dict_set(options, "tls_verify", "1", 0);
  if (!limits.certificateAuthorities.empty()) av_dict_set(options, "ca_file", limits.certificateAuthorities.c_str(), 0);
}

bool CertificateRefused(const std::string& url, const AVIOInterruptCB& interrupt, const TEngineLimits& limits) {
  std::string next = url;
  // The first address is hop 0, so a limit of 5 allows six connections.
  for (int hop = 0; hop <= limits.maxRedirects; ++hop) {
    TTarget t;
    if (!ParseTarget(next, t)) return false;
    AVIOContext* io = Connect(t, true, interrupt, limits);
    if (!io) {
      if (!t.secure) return false;
      AVIOContext* unverified = Connect(t, false, interrupt, limits);
      const bool handshook = unverified != nullptr;
      avio_closep(&unverified);
      return handshook;
    }
    next = RedirectOf(ReadHead(io, t), t);
    avio_closep(&io);
    if (next.empty()) return false;
  }
  return false;
}

}  // namespace player
