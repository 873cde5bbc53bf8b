// What the engine reads of an address and of a server's answer on its own, beside the library's HTTP
// client: the form of the address the libraries are given, whether its host exists, and the first
// bytes of answers that client cannot read.
#include "engine/StreamAttempt.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "text/Ascii.h"
#include "text/Url.h"

namespace player {

namespace {

using namespace std::chrono_literals;

// The host of `u` as it is connected to: its mapped address, or its ASCII name.
std::string ConnectHost(const text::TUrl& u, const std::map<std::string, std::string>& mapped) {
  const auto it = mapped.find(u.host);
  return it == mapped.end() ? u.host : it->second;
}

std::string ConnectAuthority(const text::TUrl& u, const std::map<std::string, std::string>& mapped) {
  const std::string host = ConnectHost(u, mapped);
  return u.portGiven ? host + ":" + std::to_string(u.port) : host;
}

}  // namespace

std::string TStreamAttempt::libraryUrl(const std::string& url, AVDictionary** opts) const {
  if (url.find("://") == std::string::npos) return url;
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) return url;  // the library's own refusal is the honest one
  const auto& mapped = m_shared.limits.hostAddresses;
  if (opts && mapped.count(u->host)) {
    const AVDictionaryEntry* given = av_dict_get(*opts, "headers", nullptr, 0);
    const std::string headers =
        (given ? std::string(given->value) : std::string()) + "Host: " + text::HostAndPort(*u) + "\r\n";
    av_dict_set(opts, "headers", headers.c_str(), 0);
  }
  return u->scheme + "://" + (u->hasUserInfo ? u->userInfo + "@" : std::string()) + ConnectAuthority(*u, mapped) +
         u->pathAndQuery;
}

// Asked only once an open has failed with the error FFmpeg's TCP layer gives for a name it cannot
// resolve, which its HTTP layer also gives for a reply it cannot follow (too many redirects).
bool TStreamAttempt::hostResolves(const std::string& url) const {
  if (url.find("://") == std::string::npos) return true;
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) return false;
  if (m_shared.limits.hostAddresses.count(u->host)) return true;
  std::string host = u->host;
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (found) freeaddrinfo(found);
  return rc == 0;
}

std::string TStreamAttempt::firstBytes(const std::string& url, std::size_t bytes, bool toLineEnd,
                                       std::chrono::milliseconds look) {
  if (text::SchemeOf(url) != "http") return {};
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  if (!u) return {};
  const std::string tcp = "tcp://" + ConnectAuthority(*u, m_shared.limits.hostAddresses);
  setDeadline(look);
  AVIOInterruptCB interrupt{&interruptCallback, this};
  AVIOContext* io = nullptr;
  if (avio_open2(&io, tcp.c_str(), AVIO_FLAG_READ_WRITE, &interrupt, nullptr) < 0) return {};
  const std::string request = "GET " + u->pathAndQuery + " HTTP/1.0\r\nHost: " + text::HostAndPort(*u) +
                              "\r\nUser-Agent: " + kEngineUserAgent + "\r\nIcy-MetaData: 1\r\n\r\n";
  avio_write(io, reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
  avio_flush(io);
  std::string first(bytes, '\0');
  std::size_t got = 0;
  while (got < first.size() && !m_reply.timedOut && !m_abort) {
    const int n = avio_read_partial(io, reinterpret_cast<unsigned char*>(first.data() + got),
                                    static_cast<int>(first.size() - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (toLineEnd && first.find('\n') < got) break;
  }
  avio_closep(&io);
  first.resize(got);
  return first;
}

// A server that took the connection but gave no whole reply head in time either said nothing, sent a
// head too slowly, or sent something that is no HTTP at all. The library's HTTP client tells none of
// these apart, so the engine asks once more itself and looks at the first bytes: only the last is a
// server that answered (with something that does not play).
bool TStreamAttempt::answersInSomethingElse(const std::string& url) {
  m_reply.timedOut = false;
  const std::string first = firstBytes(url, 8, false, 300ms);
  m_reply.timedOut = true;
  if (first.empty()) return false;
  for (const char* head : {"HTTP/", "ICY "}) {
    if (std::string_view(head).starts_with(first.substr(0, std::strlen(head))) || first.starts_with(head)) return false;
  }
  return true;
}

// SHOUTcast v1 servers answer "ICY 200 OK", or refuse with "ICY 400 Server Full" or "ICY 404
// Resource Not Found" and close; the library takes every such line for success and the refusal for
// an empty stream. Asked only once a reply brought no byte.
int TStreamAttempt::icyStatus(const std::string& url) {
  const auto deadline = m_deadline;
  const bool timedOut = m_reply.timedOut;
  const std::string line = firstBytes(url, 256, true, m_shared.limits.answer);
  m_deadline = deadline;
  m_reply.timedOut = timedOut;
  if (!text::StartsWithNoCase(line, "ICY ")) return 0;
  int status = 0;
  for (std::size_t i = 4; i < line.size() && i < 7 && line[i] >= '0' && line[i] <= '9'; ++i)
    status = status * 10 + (line[i] - '0');
  return status >= 100 && status <= 599 ? status : 0;
}

namespace {

std::string CookieHost(const std::string& url) {
  const std::optional<text::TUrl> u = text::SplitUrl(url);
  return u ? u->host : std::string();
}

}  // namespace

// Host-only, whatever Domain a cookie names: the library would send a cookie without one to every
// host, and one station's cookie is no business of the next server a playlist names.
std::string TStreamAttempt::cookiesFor(const std::string& url) const {
  const std::string host = CookieHost(url);
  std::string out;
  for (const TCookie& c : m_cookies) {
    if (c.host != host || host.empty()) continue;
    if (!out.empty()) out += '\n';
    out += c.line;
  }
  return out;
}

void TStreamAttempt::keepCookies(const std::string& url, const std::string& held) {
  constexpr std::size_t kMaxCookies = 32;
  const std::string host = CookieHost(url);
  if (host.empty()) return;
  std::string_view rest(held);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string name(line.substr(0, eq));
    auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                           [&](const TCookie& c) { return c.host == host && c.name == name; });
    if (it != m_cookies.end())
      it->line = std::string(line);
    else if (m_cookies.size() < kMaxCookies)
      m_cookies.push_back({host, name, std::string(line)});
  }
}

}  // namespace player
