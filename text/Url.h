#pragma once
// Absolute addresses, split once by RFC 3986's rules for everything below the form: the engine, the
// probe's client and the playlist reader all read hosts and ports the same way. No Qt here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

struct TUrl {
  std::string scheme;    // lower-case
  std::string userInfo;  // as written, without its '@'; see hasUserInfo
  bool hasUserInfo = false;
  std::string host;        // lower-case ASCII: an IDN host in its "xn--" form, an IPv6 literal in brackets
  std::uint16_t port = 0;  // as written, else the scheme's default (0 for a scheme without one)
  bool portGiven = false;
  std::string pathAndQuery;  // starts with '/' ("/" when the address has no path); no fragment
};

// The scheme of an absolute reference ("name:" in RFC 3986 scheme characters), lower-cased; empty
// when the text has none.
std::string SchemeOf(std::string_view reference);

// The port a scheme is reached on when the address names none; 0 for schemes we do not know.
std::uint16_t DefaultPort(std::string_view scheme);

// Splits "scheme://[userinfo@]host[:port][/path][?query][#fragment]". The authority ends at the first
// '/', '?' or '#'; user info ends at its last '@'. Empty when the address is not of that form, the
// host is empty or malformed, or the port is not a number from 1 to 65535 (an empty port is the
// default).
std::optional<TUrl> SplitUrl(std::string_view url);

// "host" or "host:port" as a request's Host header carries it: the port only when the address gave one.
std::string HostAndPort(const TUrl& url);

// The authority as it goes back into an address: user info, host and the port when one was given.
std::string Authority(const TUrl& url);

// A host name in its ASCII form: lower-cased, IDN labels as punycode ("bücher.example" →
// "xn--bcher-kva.example"). Empty when the name is no valid internationalized domain name.
std::string HostToAscii(std::string_view host);

}  // namespace text
