/*
 * Takes an absolute URL apart into the fields of TUrl and puts host and authority together again.
 * SplitUrl drives the work: SchemeOf checks the prefix, the authority is cut out, user info comes
 * off its front and the port off its end, and only then is the host checked and brought to ASCII.
 * The parts stay views into the caller's text until they are stored. A rejected address ends as
 * nullopt, and the helpers signal failure with an empty string or nullopt that SplitUrl passes on.
 * No state is kept between calls.
 */
#include "text/Url.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace text {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What no host may hold, written or percent-decoded: blanks, controls and the characters RFC 3986
// keeps for delimiting the other parts.
bool ForbiddenInHost(char ch) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as a control
  // character, so the cast is what lets international names through to HostToAscii.
  const auto c = static_cast<unsigned char>(ch);
  return c <= 0x20 || c == 0x7f || std::string_view(":/?#@[]\\<>\"^`{|}").find(ch) != std::string_view::npos;
}

// "[...]" with the characters of an IPv6 address (and of an IPvFuture or a zone id after "%25").
bool IsIpLiteral(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inside = host.substr(1, host.size() - 2);
  if (inside.find(':') == std::string_view::npos) return false;
  return std::all_of(inside.begin(), inside.end(), [](char c) {
    return IsAlpha(c) || IsDigit(c) || c == ':' || c == '.' || c == '%' || c == '-' || c == '_' || c == '~';
  });
}

std::optional<std::uint16_t> ParsePort(std::string_view digits) {
  // Testing the limit after each digit keeps the value at 655359 or less, so a long run of digits
  // cannot overflow. Leading zeros are accepted: "0080" gives 80.
  unsigned value = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string SchemeOf(std::string_view reference) {
  // "localhost:80" yields "localhost" here; it is SplitUrl that turns it down, for want of "://".
  const std::size_t colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(reference.front())) return {};
  const std::string_view scheme = reference.substr(0, colon);
  for (const char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return Lowered(scheme);
}

std::uint16_t DefaultPort(std::string_view scheme) {
  static constexpr struct {
    std::string_view scheme;
    std::uint16_t port;
  } kPorts[] = {{"http", 80},  {"https", 443}, {"mms", 1755}, {"mmsh", 80}, {"mmst", 1755},
                {"rtsp", 554}, {"ftp", 21},    {"ws", 80},    {"wss", 443}};
  const std::string lower = Lowered(scheme);
  for (const auto& p : kPorts) {
    if (p.scheme == lower) return p.port;
  }
  return 0;
}

std::string HostToAscii(std::string_view host) {
  if (host.empty()) return {};
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Lowered(host);
  // UTS #46 mapping (it lower-cases and normalises) and IDNA2008's rules, as browsers resolve names.
  char* ascii = nullptr;
  const std::string input(host);
  if (idn2_to_ascii_8z(input.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) return {};
  // libidn2 allocated the result, so it must go back through idn2_free, even if the copy below
  // throws.
  const std::unique_ptr<char, decltype(&idn2_free)> owned(ascii, &idn2_free);
  return Lowered(ascii);
}

std::optional<TUrl> SplitUrl(std::string_view url) {
  TUrl u;
  u.scheme = SchemeOf(url);
  // Lower-casing keeps the length, so the scheme's size is also an offset into the original text.
  if (u.scheme.empty() || url.substr(u.scheme.size(), 3) != "://") return std::nullopt;
  std::string_view rest = url.substr(u.scheme.size() + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    u.hasUserInfo = true;
    u.userInfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  // Brackets come first because the colons inside them are not port separators: "[::1]:8080" gives
  // host "[::1]" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    if (!IsIpLiteral(host)) return std::nullopt;
    u.host = Lowered(host);
  } else {
    // With "a:b:80" the host becomes "a:b", and its remaining colon makes ForbiddenInHost refuse
    // it.
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty() || std::any_of(host.begin(), host.end(), ForbiddenInHost)) return std::nullopt;
    u.host = HostToAscii(host);
    if (u.host.empty()) return std::nullopt;
  }

  u.port = DefaultPort(u.scheme);
  if (!port.empty()) {
    const auto given = ParsePort(port);
    if (!given) return std::nullopt;
    u.port = *given;
    u.portGiven = true;
  }

  std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  path = path.substr(0, path.find('#'));
  if (path.empty() || path.front() != '/') u.pathAndQuery = "/";
  u.pathAndQuery += path;
  return u;
}

std::string HostAndPort(const TUrl& url) {
  return url.portGiven ? url.host + ":" + std::to_string(url.port) : url.host;
}

std::string Authority(const TUrl& url) {
  return (url.hasUserInfo ? url.userInfo + "@" : std::string()) + HostAndPort(url);
}

}  // namespace text
