/*
 * Checks how an address is split into scheme, user info, host, port and path, and how the
 * neighbouring helpers read a scheme, encode a host and join the authority again. One
 * parameterised table holds addresses that must split and a second table those that must give no
 * value. Scheme and host are expected normalised, in lower case and with international names in
 * their ASCII form, while user info, path and query are expected as written.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "text/Url.h"

namespace {

// One address with the parts expected from it; each row runs as a test of its own.
struct TSplitCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  const char* url;
  const char* scheme;
  const char* userInfo;  // nullptr: the address has none
  const char* host;
  // The written port, or else the default of the scheme; 0 if the scheme has no known default.
  int port;
  bool portGiven;
  const char* pathAndQuery;
};

// GoogleTest finds this overload by argument lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) { *os << c.url; }

// Has its own suite name because GoogleTest does not allow TEST and TEST_P to share one, and plain
// SplitUrl tests follow below.
class SplitUrlTest : public testing::TestWithParam<TSplitCase> {};

// User info ends at the last '@' before the first '/', '?' or '#'. So "user:p@ss@host:8000" splits
// into "user:p@ss" and "host", whereas the '@' in "host/a@b" belongs to the path.
TEST_P(SplitUrlTest, SplitsIntoItsParts) {
  const TSplitCase& c = GetParam();
  const auto u = text::SplitUrl(c.url);
  // Must stop the test here, since the lines below dereference the result.
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, c.scheme);
  EXPECT_EQ(u->hasUserInfo, c.userInfo != nullptr);
  EXPECT_EQ(u->userInfo, c.userInfo ? c.userInfo : "");
  EXPECT_EQ(u->host, c.host);
  EXPECT_EQ(u->port, c.port);
  EXPECT_EQ(u->portGiven, c.portGiven);
  EXPECT_EQ(u->pathAndQuery, c.pathAndQuery);
}

// clang-format off
const TSplitCase kSplitCases[] = {
    {"PlainHost", "http://example.com/live", "http", nullptr, "example.com", 80, false, "/live"},
    {"UserAndPassword", "http://user:pw@host/", "http", "user:pw", "host", 80, false, "/"},
    {"UserInfoEndsAtTheLastAt", "http://user:p@ss@host:8000/x", "http", "user:p@ss", "host", 8000, true, "/x"},
    {"UserWithoutPassword", "mms://user@host/s", "mms", "user", "host", 1755, false, "/s"},
    {"EmptyUserInfo", "http://@host/", "http", "", "host", 80, false, "/"},
    {"AtInPathIsNoUserInfo", "http://host/a@b", "http", nullptr, "host", 80, false, "/a@b"},
    {"AtInQueryIsNoUserInfo", "http://host?x=a@b", "http", nullptr, "host", 80, false, "/?x=a@b"},
    {"AtInFragmentIsNoUserInfo", "http://host#a@b", "http", nullptr, "host", 80, false, "/"},
    {"Ipv6Literal", "http://[::1]/", "http", nullptr, "[::1]", 80, false, "/"},
    {"Ipv6LiteralWithPort", "http://[::1]:8080/s", "http", nullptr, "[::1]", 8080, true, "/s"},
    {"Ipv6LiteralLowerCased", "https://[FE80::A]/", "https", nullptr, "[fe80::a]", 443, false, "/"},
    {"Ipv6LiteralWithUserInfo", "http://u:p@[2001:db8::1]:81", "http", "u:p", "[2001:db8::1]", 81, true, "/"},
    {"HttpsDefaultPort", "https://h/", "https", nullptr, "h", 443, false, "/"},
    {"MmshDefaultPort", "mmsh://h/", "mmsh", nullptr, "h", 80, false, "/"},
    {"MmstDefaultPort", "mmst://h/", "mmst", nullptr, "h", 1755, false, "/"},
    {"UnknownSchemeHasNoDefaultPort", "foo://h/", "foo", nullptr, "h", 0, false, "/"},
    {"EmptyPortIsTheDefault", "http://h:/", "http", nullptr, "h", 80, false, "/"},
    {"HighestPort", "http://h:65535/", "http", nullptr, "h", 65535, true, "/"},
    {"ChineseIdnHost", "http://例子.测试/", "http", nullptr, "xn--fsqu00a.xn--0zwm56d", 80, false, "/"},
    {"GermanIdnHost", "http://bücher.example/", "http", nullptr, "xn--bcher-kva.example", 80, false, "/"},
    {"UpperCaseIdnHost", "http://BÜCHER.Example/", "http", nullptr, "xn--bcher-kva.example", 80, false, "/"},
    {"IdnHostWithUserInfoAndPort", "http://u:密码@例子.测试:81/a?b", "http", "u:密码", "xn--fsqu00a.xn--0zwm56d", 81, true,
     "/a?b"},
    {"PunycodeHostStays", "http://XN--BCHER-KVA.example/", "http", nullptr, "xn--bcher-kva.example", 80, false, "/"},
    {"PercentEncodingInPathKept", "http://h/a%20b?q=%41", "http", nullptr, "h", 80, false, "/a%20b?q=%41"},
    {"PercentEncodedHost", "http://b%C3%BCcher.example/", "http", nullptr, "b%c3%bccher.example", 80, false, "/"},
    {"NoPath", "http://h", "http", nullptr, "h", 80, false, "/"},
    {"NoPathWithPort", "http://h:81", "http", nullptr, "h", 81, true, "/"},
    {"QueryWithoutPath", "http://h?x=1", "http", nullptr, "h", 80, false, "/?x=1"},
    {"FragmentDropped", "http://h/p?q#f", "http", nullptr, "h", 80, false, "/p?q"},
    {"UpperCaseSchemeAndHost", "HTTP://Example.COM:8080/Path", "http", nullptr, "example.com", 8080, true, "/Path"},
    {"SchemeWithDigitsAndSigns", "svn+ssh://h/r", "svn+ssh", nullptr, "h", 0, false, "/r"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, SplitUrlTest, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<TSplitCase>& info) { return std::string(info.param.name); });

// The port must not wrap: 99999999999 cut to 16 bits would be 59391 and look valid. Port 0 is
// refused when written, though a split address can hold 0 where the scheme has no default.
TEST(SplitUrl, RefusesWhatIsNoAbsoluteAddressWithAHost) {
  const struct {
    const char* name;
    const char* url;
  } cases[] = {
      {"no scheme", "example.com/x"},
      {"relative reference", "//example.com/x"},
      {"scheme without slashes", "http:example.com"},
      {"scheme starting with a digit", "1http://h/"},
      {"nothing after the scheme", "http://"},
      {"empty host", "http:///path"},
      {"only user info", "http://user@/"},
      {"only a port", "http://:80/"},
      {"port zero", "http://h:0/"},
      {"port above 65535", "http://h:65536/"},
      {"port far above 65535", "http://h:99999999999/"},
      {"port with letters", "http://h:8x/"},
      {"signed port", "http://h:+80/"},
      {"two colons", "http://a:b:80/"},
      {"unclosed IPv6 literal", "http://[::1/"},
      {"text after an IPv6 literal", "http://[::1]x/"},
      {"IPv6 literal without colons", "http://[host]/"},
      {"blank in host", "http://a b/"},
      {"control character in host",
       "http://a\x01"
       "b/"},
      {"malformed UTF-8 in host", "http://\xFF.example/"},
      {"cut-off character in host", "http://\xE4\xBE.example/"},
      {"file address without host", "file:///tmp/a.m3u"},
  };
  for (const auto& c : cases) EXPECT_FALSE(text::SplitUrl(c.url).has_value()) << c.name << ": " << c.url;
}

// A port comes back if it was written, even when it equals the default, so ":80" stays. The user
// info keeps its case and an empty one keeps its '@'.
TEST(SplitUrl, AuthorityGoesBackAsGivenButNormalised) {
  const struct {
    const char* url;
    const char* hostAndPort;
    const char* authority;
  } cases[] = {
      {"http://h/", "h", "h"},
      {"http://h:80/", "h:80", "h:80"},
      {"HTTP://U:P@Host:81/x", "host:81", "U:P@host:81"},
      {"http://@h/", "h", "@h"},
      {"http://[::1]:81", "[::1]:81", "[::1]:81"},
      {"mms://u@例子.测试/", "xn--fsqu00a.xn--0zwm56d", "u@xn--fsqu00a.xn--0zwm56d"},
  };
  for (const auto& c : cases) {
    const auto u = text::SplitUrl(c.url);
    ASSERT_TRUE(u.has_value()) << c.url;
    EXPECT_EQ(text::HostAndPort(*u), c.hostAndPort) << c.url;
    EXPECT_EQ(text::Authority(*u), c.authority) << c.url;
  }
}

// Needs no "//" after the colon, unlike SplitUrl. A character that cannot be in a scheme, such as
// the blank in "a b:c" or the slash in "relative/path:x", means there is no scheme and gives an
// empty string.
TEST(SchemeOf, ReadsTheSchemeLowerCased) {
  const struct {
    const char* reference;
    const char* scheme;
  } cases[] = {
      {"HTTP://h/", "http"},   {"mms://h", "mms"}, {"svn+ssh://h", "svn+ssh"}, {"javascript:alert(1)", "javascript"},
      {"1http://h/", ""},      {"://h", ""},       {"no colon", ""},           {"a b:c", ""},
      {"relative/path:x", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::SchemeOf(c.reference), c.scheme) << c.reference;
}

// Labels are encoded one by one, so "www" stays as it is beside an encoded neighbour. An empty
// result stands for failure and also for an empty host.
TEST(HostToAscii, LowerCasesAndEncodesEachLabel) {
  EXPECT_EQ(text::HostToAscii("Example.COM"), "example.com");
  EXPECT_EQ(text::HostToAscii("例子.测试"), "xn--fsqu00a.xn--0zwm56d");
  EXPECT_EQ(text::HostToAscii("www.bücher.example"), "www.xn--bcher-kva.example");
  EXPECT_EQ(text::HostToAscii("\xE4\xBE"), "");  // a cut-off character
  EXPECT_EQ(text::HostToAscii(""), "");
}

}  // namespace
