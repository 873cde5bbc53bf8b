// The engine against stations as real servers and CDNs send them (tests/servers/station_cases.py):
// SHOUTcast status lines, passwords, internationalised host names, XSPF, HLS whose segments have no
// file extension or whose playlist ends, segments only for the program's own User-Agent and cookies,
// the containers beyond MP3 and AAC, and audio sent as text. Each case plays the tone or ends with
// the status its cause deserves.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/engine/EngineHarness.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::TScriptServer;
using testing::U16;

// The name the stand-in answers to; the engine reaches it through the test's host map, never DNS.
constexpr char kIdnHost[] = "bücher.example";
constexpr char kIdnAscii[] = "xn--bcher-kva.example";

class StationCasesTest : public testing::TToneStationHarness {
 protected:
  static void SetUpTestSuite() {
    TToneStationHarness::SetUpTestSuite();
    s_server = new TScriptServer(QStringLiteral("/tests/servers/station_cases.py"),
                                 {QStringLiteral("--work"), QString::fromStdString(Path("cases")),
                                  QStringLiteral("--host-name"), QString::fromUtf8(kIdnAscii)},
                                 60s);
  }
  static void TearDownTestSuite() {
    delete s_server;
    TToneStationHarness::TearDownTestSuite();
  }
  void SetUp() override {
    TToneStationHarness::SetUp();
    ASSERT_GT(s_server->port(), 0) << "the stand-in did not start: " << s_server->output();
    limits.hostAddresses = {{kIdnAscii, "127.0.0.1"}};
  }

  // `address` with "{port}" standing for the stand-in's port.
  static std::string Address(std::string address) {
    const std::size_t at = address.find("{port}");
    if (at != std::string::npos) address.replace(at, 6, std::to_string(s_server->port()));
    return address;
  }

  static inline TScriptServer* s_server = nullptr;
};

struct TCase {
  const char* name;
  const char* address;
  const char* status;  // what the attempt ends with; empty: the tone plays
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class StationCaseTest : public StationCasesTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(StationCaseTest, PlaysOrEndsWithItsStatus) {
  const TCase& c = GetParam();
  TPlayerPolicy policy;
  policy.backoff = {30s};  // one attempt is what is measured here
  output->setRealTime();   // a finite stream lasts until it is heard
  makePlayer(policy);
  player->setURL(U16(Address(c.address)));
  if (*c.status) {
    ASSERT_TRUE(waitForStatus(c.status, 30s)) << seenText();
    EXPECT_EQ(output->seconds(), 0.0) << "nothing of it reached the speakers";
    return;
  }
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  expectTone(1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, StationCaseTest,
    ::testing::Values(TCase{"IcyOk", "http://127.0.0.1:{port}/icy/200", ""},
                      TCase{"IcyServerFull", "http://127.0.0.1:{port}/icy/400", "无法连接服务器"},
                      TCase{"IcyNotFound", "http://127.0.0.1:{port}/icy/404", "找不到该电台流"},
                      TCase{"RightPassword", "http://listener:secret@127.0.0.1:{port}/auth/stream", ""},
                      TCase{"WrongPassword", "http://listener:wrong@127.0.0.1:{port}/auth/stream", "电台拒绝访问"},
                      TCase{"NoPassword", "http://127.0.0.1:{port}/auth/stream", "电台拒绝访问"},
                      TCase{"IdnHostInItsAsciiForm", "http://bücher.example:{port}/named/stream", ""},
                      TCase{"IdnHostWithUserInfo", "http://listener:secret@BÜCHER.example:{port}/named/stream", ""},
                      TCase{"Xspf", "http://127.0.0.1:{port}/list.xspf", ""},
                      TCase{"PlaylistsCookieGoesWithTheStream", "http://127.0.0.1:{port}/guarded.pls", ""},
                      TCase{"CookieStaysWithTheHostThatSetIt", "http://127.0.0.1:{port}/leak.pls", ""},
                      TCase{"HlsSegmentsWithoutExtension", "http://127.0.0.1:{port}/hls/noext.m3u8", ""},
                      // An end that came before any sound is no end of the programme, but a stream that does not play.
                      TCase{"EndedHlsPlaylistWithoutASegmentThatPlays", "http://127.0.0.1:{port}/hls/gone.m3u8",
                            "电台流无法播放"},
                      TCase{"HlsKeyAndSegmentsForUserAgentAndCookie", "http://127.0.0.1:{port}/hls/guarded.m3u8", ""},
                      TCase{"OpusInWebm", "http://127.0.0.1:{port}/webm", ""},
                      TCase{"VorbisInMatroska", "http://127.0.0.1:{port}/mka", ""},
                      TCase{"Ac3InMpegTs", "http://127.0.0.1:{port}/ac3.ts", ""},
                      TCase{"Eac3InMpegTs", "http://127.0.0.1:{port}/eac3.ts", ""},
                      TCase{"Loas", "http://127.0.0.1:{port}/loas", ""},
                      TCase{"LowRateAudioSentAsText", "http://127.0.0.1:{port}/plain", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A finite HLS playlist is played to its end once; the end is no drop, so nothing reconnects, and
// play starts it again from the beginning.
TEST_F(StationCasesTest, AnEndedHlsPlaylistStopsAndPlaysAgainOnPlay) {
  output->setRealTime();  // else the whole playlist is taken in a blink
  makePlayer();
  player->setURL(U16(Address("http://127.0.0.1:{port}/hls/finite.m3u8")));
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  ASSERT_TRUE(waitForStatus("已停止", 30s)) << seenText();
  EXPECT_EQ(seenText(), "[正在连接...] [正在播放] [已停止] ") << "no reconnect between or after";
  const double heard = output->seconds();
  EXPECT_GT(heard, 4.0) << "the three segments were played";
  // Stopped stays stopped: no retry comes.
  EXPECT_FALSE(waitForStatus("正在连接...", 3s)) << seenText();
  seen.clear();
  player->controls.play();
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  EXPECT_TRUE(testing::SpinUntil([&] { return output->seconds() > heard + 1.5; }, 30s));
}

// A name that is not in the map goes to the system's resolver, as it would without the test: the
// map adds names, it hides no failure.
TEST_F(StationCasesTest, AnUnmappedIdnHostThatDoesNotResolveCannotConnect) {
  TPlayerPolicy policy;
  policy.backoff = {30s};
  makePlayer(policy);
  player->setURL(U16("http://bücher.invalid/stream"));
  ASSERT_TRUE(waitForStatus("无法连接服务器", 30s)) << seenText();
}

}  // namespace
}  // namespace player
