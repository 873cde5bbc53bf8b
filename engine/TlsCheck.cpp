#include "engine/TlsCheck.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cctype>
#include <string_view>

#include "engine/StreamAttempt.h"

namespace player {

namespace {

struct TTarget {
  bool secure = false;
  std::string host;  // as in the address; an IPv6 literal keeps its brackets
  std::string port;
  std::string path;
};

bool ParseTarget(const std::string& url, TTarget& t) {
  const auto end = url.find("://");
  if (end == std::string::npos) return false;
  std::string scheme = url.substr(0, end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  t.secure = scheme == "https";
  const auto start = end + 3;
  const auto slash = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  t.path = slash == std::string::npos ? "/" : url.substr(slash);
  if (t.path.front() != '/') t.path.insert(0, "/");
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const auto bracket = authority.find(']');
  const auto colon = authority.find(':', bracket == std::string::npos ? 0 : bracket);
  t.host = authority.substr(0, colon);
  t.port = colon == std::string::npos ? (t.secure ? "443" : "80") : authority.substr(colon + 1);
  return !t.host.empty() && t.path.find_first_of("\r\n") == std::string::npos;
}

// The next address of a redirect, or empty when the reply is none.
std::string RedirectOf(const std::string& head, const TTarget& from) {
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
    std::string_view value = rest.substr(9, rest.find("\r\n") - 9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.find("://") != std::string_view::npos) return std::string(value);
    if (!value.empty() && value.front() == '/')
      return (from.secure ? "https://" : "http://") + from.host + ":" + from.port + std::string(value);
    return {};
  }
}

AVIOContext* Connect(const TTarget& t, bool verify, const AVIOInterruptCB& interrupt, const TEngineLimits& limits) {
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "tcp,tls", 0);
  if (t.secure) {
    SetTlsOptions(&opts, limits);
    if (!verify) av_dict_set(&opts, "tls_verify", "0", 0);
  }
  const std::string url = (t.secure ? "tls://" : "tcp://") + t.host + ":" + t.port;
  AVIOContext* io = nullptr;
  const int rc = avio_open2(&io, url.c_str(), AVIO_FLAG_READ_WRITE, &interrupt, &opts);
  av_dict_free(&opts);
  return rc < 0 ? nullptr : io;
}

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
