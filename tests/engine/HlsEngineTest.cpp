// The engine on live HLS stations as CDNs serve them today: a sliding playlist reloaded every
// segment, every reply with a dozen and more header lines, for as long as the station is on air.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QElapsedTimer>

#include "tests/engine/EngineHarness.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::kBytesPerSecond;
using testing::SpinUntil;
using testing::TCaptureOutput;
using testing::TReply;
using testing::TScriptServer;
using testing::TStreamServer;
using testing::TStreamServerConfig;
using testing::U16;
using EngineTest = testing::TToneStationHarness;

class HlsEngineTest : public EngineTest {
 protected:
  // One live stand-in for the whole suite: making its segments takes the ffmpeg program a while.
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    s_log = new std::string(Path("hls-requests.log"));
    s_server = new TScriptServer(QStringLiteral("/tests/servers/hls_server.py"),
                                 {QStringLiteral("--work"), QString::fromStdString(Path("hls-live")),
                                  QStringLiteral("--log"), QString::fromStdString(*s_log)},
                                 60s);
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_log;
    EngineTest::TearDownTestSuite();
  }
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_GT(s_server->port(), 0) << "the HLS stand-in did not start: " << s_server->output();
  }

  // Plays `path` for `seconds` of wall time while watching every status the player shows.
  void playFor(const std::string& path, int seconds) {
    makePlayer();
    // A station of its own, on air from now on, whatever the suite played before.
    static int listener = 0;
    player->setURL(U16(s_server->url(path + "?listener=" + std::to_string(++listener))));
    ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
    const double startedAt = output->seconds();
    QElapsedTimer clock;
    clock.start();
    SpinUntil(
        [&] {
          const std::string now = status();
          if (seen.back() != now) seen.push_back(now);
          return false;
        },
        std::chrono::seconds(seconds));
    // A live station cannot be played faster than it is sent: what came in is what was on air.
    const double played = output->seconds() - startedAt;
    EXPECT_GT(played, seconds - 4.5) << "audio stopped coming in; " << seenText();
    EXPECT_EQ(seen.back(), "正在播放") << seenText();
    EXPECT_EQ(seenText(), "[正在连接...] [正在播放] ") << "no reconnect, no buffering";
    const std::vector<int> bad = output->secondsWithoutTone();
    std::string list;
    for (int s : bad) list += std::to_string(s) + " ";
    EXPECT_TRUE(bad.empty()) << bad.size() << " of " << static_cast<int>(output->seconds())
                             << " captured seconds lack the tone: " << list;
  }

  static std::vector<std::string> requests() {
    std::ifstream in(*s_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static inline TScriptServer* s_server = nullptr;
  static inline std::string* s_log = nullptr;
};

struct TLiveCase {
  const char* name;
  const char* path;
  int seconds;
};

class HlsLiveTest : public HlsEngineTest, public ::testing::WithParamInterface<TLiveCase> {};

TEST_P(HlsLiveTest, PlaysWithoutAGapOrAReconnect) { playFor(GetParam().path, GetParam().seconds); }

// A minute of the plain station covers some thirty playlist reloads and thirty segments, each reply
// with twenty header lines; the others run long enough to pass what makes them different (the
// switch to 4 s segments and back, the missing segment).
INSTANTIATE_TEST_SUITE_P(Live, HlsLiveTest,
                         ::testing::Values(TLiveCase{"AacInMpegTs", "/ts.m3u8", 60},
                                           TLiveCase{"PackedAudio", "/aac.m3u8", 20},
                                           TLiveCase{"FragmentedMp4", "/fmp4.m3u8", 20},
                                           TLiveCase{"SegmentLengthChanges", "/changing.m3u8", 36},
                                           TLiveCase{"OneSegmentMissing", "/gap.m3u8", 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HlsEngineTest, AMasterPlaylistPlaysOneAudioRenditionAndFetchesNothingElse) {
  std::ofstream(*s_log, std::ios::trunc).close();
  makePlayer();
  player->setURL(U16(s_server->url("/master.m3u8")));
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  expectTone(4.0);
  player->controls.stop();
  std::string all;
  for (const std::string& path : requests()) {
    all += path + " ";
    EXPECT_EQ(path.find("video"), std::string::npos) << "a video variant was fetched";
    EXPECT_TRUE(path == "/master.m3u8" || path.rfind("/ts", 0) == 0) << path;
  }
  EXPECT_NE(all.find("/ts.m3u8"), std::string::npos) << all;
}

TEST_F(HlsEngineTest, AVariantBombIsRefusedWithinAFewMebibytes) {
  // 100,000 variants: over the playlist's size bound. 20,000: small enough to be read, too many to
  // be taken. Neither is ever handed to the HLS demuxer, which would fetch every variant.
  for (const char* variants : {"100000", "20000"}) {
    std::ofstream(*s_log, std::ios::trunc).close();
    const long before = testing::PeakRssKb();
    TPlayerPolicy policy;
    policy.backoff = {30s};
    makePlayer(policy);
    seen.clear();
    player->setURL(U16(s_server->url(std::string("/bomb.m3u8?n=") + variants)));
    EXPECT_TRUE(waitForStatus("电台流无法播放", 30s)) << variants << ": " << seenText();
    player.reset();
    EXPECT_LT(testing::PeakRssKb() - before, 8 * 1024) << variants << " variants raised the peak memory";
    EXPECT_EQ(requests(), std::vector<std::string>{"/bomb.m3u8"}) << variants << ": nothing else is fetched";
  }
}

}  // namespace
}  // namespace player
