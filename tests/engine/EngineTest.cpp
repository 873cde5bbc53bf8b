// The player over its real engine (FFmpeg's libraries), against stations the tests run on
// 127.0.0.1: well-behaved ones of every transport a radio meets, and hostile ones. What the engine
// decodes goes to a capturing output, where the tone is measured.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// --- what plays --------------------------------------------------------------------------------

TEST_F(EngineTest, PlaysPlainHttpMp3AndTheClockRuns) {
  TStreamServer server(station());
  makePlayer();
  player->setURL(U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(2.0);
  EXPECT_TRUE(SpinUntil([&] { return player->controls.currentPositionString() >= u"00:01"; }, 5s));
  EXPECT_EQ(server.requests().size(), 1u) << "one connection serves both the look at the reply and the stream";
}

TEST_F(EngineTest, PlaysWmaOverMmsOverHttp) {
  TScriptServer server(QStringLiteral("/tests/engine/mmsh_server.py"),
                       {QStringLiteral("--asf"), QString::fromStdString(Path("tone.wma"))});
  ASSERT_GT(server.port(), 0);
  makePlayer();
  player->setURL(U16(server.url("/cnr3", "MMS")));  // upper case, as a listener may type it
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(2.0);
}

// Every way a station answers today, through the address forms the station table uses.
struct TPlayCase {
  const char* name;
  const char* mode;
  const char* scheme;
  const char* path;
};

class EnginePlaysTest : public EngineTest, public ::testing::WithParamInterface<TPlayCase> {};

TEST_P(EnginePlaysTest, ReachesTheToneAndSaysSo) {
  const TPlayCase& c = GetParam();
  TScriptServer server(QStringLiteral("/tests/servers/hostile_server.py"),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mode"),
                        QString::fromUtf8(c.mode), QStringLiteral("--tone"), QString::fromStdString(Path("tone.mp3"))});
  ASSERT_GT(server.port(), 0);
  makePlayer();
  player->setURL(U16(server.url(c.path, c.scheme)));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(1.5);
  EXPECT_EQ(ToUtf8(player->URL()), server.url(c.path, c.scheme)) << "the address reads back as put";
}

INSTANTIATE_TEST_SUITE_P(Transports, EnginePlaysTest,
                         ::testing::Values(TPlayCase{"IcecastOverMms", "mmsh-reject", "mms", "/live2/"},
                                           TPlayCase{"Pls", "playlist:pls", "http", "/list.pls"},
                                           TPlayCase{"M3uOverMms", "playlist:m3u", "mms", "/radio.m3u"},
                                           TPlayCase{"Asx", "playlist:asx", "mms", "/qqradio"},
                                           TPlayCase{"Reference", "playlist:reference", "mms", "/music"},
                                           TPlayCase{"PlsWhoseFirstEntryIsAPlaylistOfDeadServers", "nested-pls", "http",
                                                     "/list.pls"},
                                           TPlayCase{"ThreeRedirects", "redirect-chain:3", "http", "/start"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, PlaysHlsMadeByFfmpegsOwnMuxerAndBoundsWhatEachFetchBrings) {
  const std::string hls = Path("hls");
  QDir().mkpath(QString::fromStdString(hls));
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + Path("tone.mp3") +
                              "' -c:a aac -b:a 96k -f hls -hls_time 2 -hls_list_size 0 '" + hls + "/live.m3u8'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  TScriptServer server(QStringLiteral("/tests/engine/static_server.py"), {QString::fromStdString(hls)});
  ASSERT_GT(server.port(), 0);
  makePlayer();
  player->setURL(U16(server.url("/live.m3u8")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(1.5);

  // Segments of about 24 kB against a bound of 1 kB: the attempt ends before any sound.
  player.reset();
  output = std::make_shared<TCaptureOutput>();
  seen.clear();
  limits.hlsSegmentBytes = 1024;
  TPlayerPolicy policy;
  policy.backoff = {30s};
  makePlayer(policy);
  player->setURL(U16(server.url("/live.m3u8")));
  ASSERT_TRUE(waitForStatus("电台流无法播放", 30s)) << seenText();
  EXPECT_EQ(output->seconds(), 0.0);
}

TEST_F(EngineTest, KeepsTheStationsOwnTitle) {
  TScriptServer server(QStringLiteral("/tests/servers/hostile_server.py"),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mode"), QStringLiteral("ok"),
                        QStringLiteral("--tone"), QString::fromStdString(Path("tone.mp3")), QStringLiteral("--title"),
                        QStringLiteral("晚间新闻 - It's live")});
  ASSERT_GT(server.port(), 0);
  makePlayer();
  player->setURL(U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  EXPECT_TRUE(SpinUntil([&] { return ToUtf8(player->nowPlaying()) == "晚间新闻 - It's live"; }, 5s))
      << ToUtf8(player->nowPlaying());
}

// Icecast relays an Ogg source as a chain of streams, one per song, each with its own comments: the
// title follows each link's, with its artist.
TEST_F(EngineTest, AChainedOggStreamShowsEachLinksTitle) {
  const std::string dir = Path("chained");
  QDir().mkpath(QString::fromStdString(dir));
  const auto make = [&](const std::string& name, const std::string& metadata) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=8' "
        "-c:a libopus -b:a 96k " +
        metadata + " -f ogg '" + dir + "/" + name + "'";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(make("a.opus", "-metadata title='First Song'"));
  ASSERT_TRUE(make("b.opus", "-metadata artist='Zweiter Künstler' -metadata title='第二首'"));
  ASSERT_EQ(std::system(("cat '" + dir + "/a.opus' '" + dir + "/b.opus' > '" + dir + "/chained.opus'").c_str()), 0);
  TScriptServer server(QStringLiteral("/tests/engine/static_server.py"), {QString::fromStdString(dir)});
  ASSERT_GT(server.port(), 0);
  makePlayer();
  player->setURL(U16(server.url("/chained.opus")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  EXPECT_TRUE(SpinUntil([&] { return ToUtf8(player->nowPlaying()) == "First Song"; }, 30s))
      << ToUtf8(player->nowPlaying());
  EXPECT_TRUE(SpinUntil([&] { return ToUtf8(player->nowPlaying()) == "Zweiter Künstler - 第二首"; }, 30s))
      << ToUtf8(player->nowPlaying());
}

// --- what does not play, and says why ------------------------------------------------------------

struct TFailCase {
  const char* name;
  const char* mode;  // empty: a port nobody listens on
  const char* status;
};

class EngineFailsTest : public EngineTest, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(EngineFailsTest, EndsTheAttemptWithAnHonestStatus) {
  const TFailCase& c = GetParam();
  std::unique_ptr<TScriptServer> server;
  std::string url;
  if (*c.mode) {
    server = std::make_unique<TScriptServer>(
        QStringLiteral("/tests/servers/hostile_server.py"),
        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mode"), QString::fromUtf8(c.mode),
                    QStringLiteral("--tone"), QString::fromStdString(Path("tone.mp3"))});
    ASSERT_GT(server->port(), 0);
    url = server->url("/live");
  } else {
    int closed = 0;
    {
      TStreamServer gone(station());
      closed = gone.port();
    }
    url = "http://127.0.0.1:" + std::to_string(closed) + "/live";
  }
  TPlayerPolicy policy;
  policy.backoff = {30s};  // one attempt is what is measured here
  makePlayer(policy);
  QElapsedTimer clock;
  clock.start();
  player->setURL(U16(url));
  ASSERT_TRUE(waitForStatus(c.status, 8s)) << seenText();
  EXPECT_LT(clock.elapsed(), 6000) << "the attempt ends at its deadline or bound, not later";
  EXPECT_EQ(output->seconds(), 0.0) << "nothing of it reached the speakers";
}

INSTANTIATE_TEST_SUITE_P(Hostile, EngineFailsTest,
                         ::testing::Values(TFailCase{"Refused", "", "无法连接服务器"},
                                           TFailCase{"ResetOnAccept", "reset", "无法连接服务器"},
                                           TFailCase{"SilentAfterAccept", "silent", "无法连接服务器"},
                                           TFailCase{"NotFound", "not-found", "找不到该电台流"},
                                           TFailCase{"RandomBytes", "random", "电台流无法播放"},
                                           TFailCase{"GarbageAfterHead", "garbage-after-head", "电台流无法播放"},
                                           TFailCase{"EndlessHeader", "endless-header", "电台流无法播放"},
                                           TFailCase{"TrickleHeader", "trickle-header", "无法连接服务器"},
                                           TFailCase{"HugeLength", "huge-length", "电台流无法播放"},
                                           TFailCase{"RedirectLoop", "redirect-loop", "电台流无法播放"},
                                           TFailCase{"EndlessChunks", "endless-chunks", "电台流无法播放"},
                                           TFailCase{"Full503", "status:503", "无法连接服务器"},
                                           TFailCase{"BadGateway502", "status:502", "无法连接服务器"},
                                           TFailCase{"GatewayTimeout504", "status:504", "无法连接服务器"},
                                           TFailCase{"Gone410", "status:410", "找不到该电台流"},
                                           TFailCase{"PlsWhoseEntriesAllRefuse", "pls-refused", "无法连接服务器"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host of "http://user:pw@host/" is host, not user: a reply the library cannot follow comes
// from a server that answered, not from a name that does not resolve.
TEST_F(EngineTest, UserInfoIsNoPartOfTheHost) {
  TScriptServer server(
      QStringLiteral("/tests/servers/hostile_server.py"),
      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mode"), QStringLiteral("redirect-loop"),
       QStringLiteral("--tone"), QString::fromStdString(Path("tone.mp3"))});
  ASSERT_GT(server.port(), 0);
  TPlayerPolicy policy;
  policy.backoff = {30s};
  makePlayer(policy);
  player->setURL(U16("http://listener:secret@127.0.0.1:" + std::to_string(server.port()) + "/live"));
  ASSERT_TRUE(waitForStatus("电台流无法播放", 8s)) << seenText();
}

// --- keeping a station on air --------------------------------------------------------------------

TEST_F(EngineTest, ReconnectsAfterADropAndAfterAStall) {
  for (const auto& kind : {TReply{TReply::EKind::Stream, {}, 3 * kBytesPerSecond},
                           TReply{TReply::EKind::Stream, {}, TReply::kNever, 3 * kBytesPerSecond}}) {
    TStreamServer server(station([&](int index) { return index == 0 ? kind : TReply{}; }));
    TPlayerPolicy policy;
    policy.backoff = {300ms};
    makePlayer(policy);
    seen.clear();
    player->setURL(U16(server.url("/live")));
    ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
    ASSERT_TRUE(waitForStatus("正在重新连接...", 30s)) << seenText();
    ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
    EXPECT_GE(server.requests().size(), 2u);
  }
}

TEST_F(EngineTest, AnMmsAddressPlaysAWebServersAnswerAndReconnectsOverPlainHttp) {
  // A plain web radio server: it answers the MMS-over-HTTP request with plain audio, then drops.
  TStreamServer server(station([](int index) {
    return index == 0 ? TReply{TReply::EKind::Stream, {}, 3 * kBytesPerSecond} : TReply{};
  }));
  TPlayerPolicy policy;
  policy.backoff = {300ms};
  makePlayer(policy);
  player->setURL(U16(server.url("/live2/", "mms")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  EXPECT_EQ(server.requests().size(), 1u) << "the answer to the MMS request is played, not asked for again";
  ASSERT_TRUE(waitForStatus("正在重新连接...", 30s)) << seenText();
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("User-Agent: NSPlayer/"), std::string::npos) << "MMS over HTTP first:\n" << requests[0];
  EXPECT_EQ(requests[1].find("NSPlayer"), std::string::npos) << "plain HTTP on reconnect:\n" << requests[1];
  EXPECT_EQ(requests[1].rfind("GET /live2/ HTTP/1.", 0), 0u) << requests[1];
}

TEST_F(EngineTest, AnMmsAddressWhoseWebPortRefusesTriesMmsOverTcp) {
  // MMS over TCP has its own port, 1755; the test listens there itself.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(1755);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) {
    ::close(listener);
    GTEST_SKIP() << "port 1755 is not free here";
  }
  int closed = 0;
  {
    TStreamServer gone(station());
    closed = gone.port();
  }
  TPlayerPolicy policy;
  policy.backoff = {30s};
  makePlayer(policy);
  player->setURL(U16("mms://127.0.0.1:" + std::to_string(closed) + "/cnr3"));
  pollfd pending{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 3000), 1) << "nothing came to the MMS-over-TCP port";
  ::close(listener);
  EXPECT_TRUE(waitForStatus("无法连接服务器", 30s)) << seenText();
}

TEST_F(EngineTest, StopAndRetuneReturnAtOnceInEveryBlockingPhase) {
  TScriptServer silent(
      QStringLiteral("/tests/servers/hostile_server.py"),
      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mode"), QStringLiteral("silent")});
  TScriptServer trickle(
      QStringLiteral("/tests/servers/hostile_server.py"),
      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--mode"), QStringLiteral("trickle-header")});
  TStreamServer playing(station());
  TStreamServer good(station());
  makePlayer();
  for (const std::string& url : {silent.url("/live"), trickle.url("/live"), playing.url("/live"),
                                 std::string("http://no-such-host.invalid/live")}) {
    player->setURL(U16(url));
    SpinUntil([] { return false; }, 700ms);  // well inside the phase
    QElapsedTimer clock;
    clock.start();
    player->controls.stop();
    EXPECT_LT(clock.elapsed(), 50) << url;
    EXPECT_EQ(status(), "已停止") << url;
    player->setURL(U16(url));
    SpinUntil([] { return false; }, 300ms);
    clock.restart();
    player->setURL(U16(good.url("/live")));
    EXPECT_LT(clock.elapsed(), 50) << url;
    seen.clear();
    EXPECT_TRUE(waitForStatus("正在播放", 30s)) << url << ": " << seenText();
  }
}

TEST_F(EngineTest, VolumeAndMuteGoToTheOutputNotIntoTheSamples) {
  TStreamServer server(station());
  makePlayer();
  player->setURL(U16(server.url("/live")));
  player->settings.setVolume(30);
  player->settings.setMute(-1);
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(1.0);
  EXPECT_EQ(output->volume(), 30);
  EXPECT_TRUE(output->muted());
  // At volume 30 samples scaled by the engine would be (0.3)^3 of the tone's level; they leave at
  // the tone's own level (the mono tone spread over two channels at -3 dB).
  EXPECT_GT(output->rms(), 0.2) << "samples leave the engine unscaled";
}

TEST_F(EngineTest, BufferingShowsTheFillRisingTo100ThenPlays) {
  TStreamServer server(station());
  limits.refill = 2s;  // long enough, at the station's real-time pace, to see the figure rise
  makePlayer();
  player->setURL(U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  seen.clear();
  output->setStarved(true);
  ASSERT_TRUE(SpinUntil(
      [&] {
        const std::string now = status();
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return now == "正在缓冲 99%";
      },
      30s))
      << seenText();
  std::vector<int> figures;
  for (const std::string& s : seen) {
    if (s.rfind("正在缓冲 ", 0) == 0) figures.push_back(std::stoi(s.substr(std::string("正在缓冲 ").size())));
  }
  ASSERT_GE(figures.size(), 3u) << seenText();
  EXPECT_EQ(figures.front(), 0) << seenText();
  EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << seenText();
  output->setStarved(false);
  EXPECT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
}

TEST_F(EngineTest, ReportsAMissingAudioDevice) {
  TStreamServer server(station());
  output->failOpen(EOutputError::NoDevice);
  makePlayer();
  player->setURL(U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("没有可用的音频设备")) << seenText();
  output->failOpen(EOutputError::NoResources);
  player->setURL(U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("系统资源不足")) << seenText();
}

}  // namespace
}  // namespace player
