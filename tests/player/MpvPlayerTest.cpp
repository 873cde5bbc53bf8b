// The player over the real libmpv, playing from a station the test runs on 127.0.0.1 and writing
// the decoded audio to a WAV file that the test then measures.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "player/MpvBackend.h"
#include "player/MpvLibrary.h"
#include "player/WindowsMediaPlayer.h"
#include "tests/player/PcmAnalysis.h"
#include "tests/player/StreamServer.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::TPcm;
using testing::TReply;
using testing::TStreamServer;
using testing::TStreamServerConfig;

// The tone and amplitude must match the aevalsrc expression in SetUpTestSuite(), and
// kBytesPerSecond its 128k bit rate: 128,000 / 8 = 16,000.
constexpr double kToneHz = 440;
constexpr double kToneAmplitude = 0.5;
constexpr std::size_t kBytesPerSecond = 16'000;  // 128 kbit/s

// Runs a nested event loop, as a modal message box does, until `done` holds or time runs out.
bool Spin(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  // With the loop as its context, this timer cannot fire into a loop that has already gone.
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  // Asked once more, so `done` must bear being called again after it has returned true.
  return done();
}

// Whether libmpv came into the process with the program itself, before any of our code ran.
const bool kMpvLoadedAtStart = ::dlopen("libmpv.so.2", RTLD_LAZY | RTLD_NOLOAD) != nullptr;

// A libmpv loader that the test holds back until it opens the gate, and that notes where it ran.
struct TGate {
  std::promise<void> promise;
  // Needs promise to be constructed first, so the order of these members matters. The shared
  // future lets the loader wait on another thread.
  std::shared_future<void> opened = promise.get_future().share();
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> ranOnUiThread{false};
  std::atomic<bool> heldTooLong{false};
  std::atomic<bool> finished{false};
  void open() { promise.set_value(); }
};

TMpvLoader Gated(std::shared_ptr<TGate> gate, TMpvLoader then = &LoadMpvLibrary) {
  // The lambda holds the gate by shared_ptr, so the gate stays alive for a loader that is still
  // running when the test body ends.
  return [gate, then] {
    gate->ranOnUiThread = std::this_thread::get_id() == gate->uiThread;
    // Far longer than the test needs to open it, unless the UI thread is waiting for this loader.
    if (gate->opened.wait_for(10s) != std::future_status::ready) gate->heldTooLong = true;
    TMpvLoad load = then();
    // Set after `then` has returned, so a true value proves that the loading itself is over.
    gate->finished = true;
    return load;
  };
}

// "mm:ss" → seconds; -1 for anything else.
int Seconds(const std::u16string& position) {
  if (position.size() != 5 || position[2] != u':') return -1;
  // "01:05" gives 1 * 60 + 5 = 65.
  const auto digit = [&](int i) { return position[i] - u'0'; };
  return (digit(0) * 10 + digit(1)) * 60 + digit(3) * 10 + digit(4);
}

// Encodes one tone for the whole suite and gives each test its own directory and player. A test
// typically starts its server, calls makePlayer(), sets the URL and waits on status or position.
// Where the sound matters, it then destroys the player and measures the file.
class MpvPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir();
    const std::string mp3 = s_dir->filePath("tone.mp3").toStdString();
    // A plain MP3 frame sequence (no Xing or ID3 header), so that the server can loop it.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi "
        "-i 'aevalsrc=0.5*sin(2*PI*440*t):s=44100:d=12' -ac 1 -c:a libmp3lame -b:a 128k "
        "-write_xing 0 -id3v2_version 0 -f mp3 '" +
        mp3 + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg is needed to make the test station's stream";
    std::ifstream in(mp3, std::ios::binary);
    s_mp3 = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 12 s at 16,000 bytes per second is about 192,000 bytes, so a smaller file than this means
    // the encoding was cut short.
    ASSERT_GT(s_mp3->size(), 100'000u);
  }
  static void TearDownTestSuite() {
    delete s_mp3;
    delete s_dir;
  }

  void SetUp() override {
    // A fatal failure in SetUpTestSuite() leaves only that function; s_mp3 stays null if ffmpeg
    // failed, and the test then stops here.
    ASSERT_TRUE(s_mp3 && !s_mp3->empty()) << "no test stream";
    ASSERT_TRUE(m_dir.isValid());
  }

  std::string wavPath() const { return m_dir.filePath("out.wav").toStdString(); }

  void makePlayer(TPlayerPolicy policy = {}, std::string wav = {},
                  std::vector<std::pair<std::string, std::string>> more = {}, TMpvLoader loader = {}) {
    TMpvOptions options;
    // The pcm output writes the decoded audio to a file instead of a sound device, so no sound
    // hardware is needed.
    options.extra = {{"ao", "pcm"}, {"ao-pcm-file", wav.empty() ? wavPath() : wav}};
    options.extra.insert(options.extra.end(), more.begin(), more.end());
    options.loader = std::move(loader);
    player = std::make_unique<TWindowsMediaPlayer>(std::make_unique<TMpvBackend>(options), std::move(policy));
  }

  TStreamServerConfig station(std::function<TReply(int)> reply = {}) const {
    TStreamServerConfig config;
    config.body = *s_mp3;
    // The server is paced at the tone's own bit rate, with one second's worth as the burst, so a
    // test sees a live stream rather than a quick download.
    config.bytesPerSecond = kBytesPerSecond;
    config.burstBytes = kBytesPerSecond;
    config.reply = std::move(reply);
    return config;
  }

  std::string status() { return ToUtf8(player->status()); }

  // Polls the status like the display refresh does and remembers each distinct text.
  bool waitForStatus(const std::string& wanted, std::chrono::milliseconds timeout = 10s) {
    return Spin(
        [&] {
          const std::string now = status();
          // Spin() checks at once and then every 20 ms; repeats are collapsed, and a text that
          // comes and goes between two checks is missed.
          if (seen.empty() || seen.back() != now) seen.push_back(now);
          return now == wanted;
        },
        timeout);
  }

  bool waitForPosition(int seconds, std::chrono::milliseconds timeout = 10s) {
    // An empty position counts as -1, so the wait goes on until there is a real one.
    return Spin([&] { return Seconds(player->controls.currentPositionString()) >= seconds; }, timeout);
  }

  // Destroying the player completes the WAV header.
  TPcm finishAndRead() {
    player.reset();
    const auto pcm = testing::ReadFloatWav(wavPath());
    EXPECT_TRUE(pcm.has_value()) << "no float WAV written";
    return pcm.value_or(TPcm{});
  }

  std::string seenText() const {
    std::string text;
    for (const auto& s : seen) text += "[" + s + "] ";
    return text;
  }

  static inline QTemporaryDir* s_dir = nullptr;
  static inline std::string* s_mp3 = nullptr;
  QTemporaryDir m_dir;
  // Declared after m_dir and so destroyed before it: the player lets go of its output file before
  // the directory is removed.
  std::unique_ptr<TWindowsMediaPlayer> player;
  std::vector<std::string> seen;
};

TEST_F(MpvPlayerTest, PlaysTheStationAtVolumeFiftyAboutEighteenDecibelsDown) {
  TStreamServer server(station());
  // No volume is set, so the test relies on the player starting at 50.
  makePlayer();
  player->setURL(QString::fromStdString(server.url("/tone.mp3")).toStdU16String());
  EXPECT_EQ(status(), "正在连接...");
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  // The first check comes before the event loop runs, so this is the status right after setURL().
  EXPECT_EQ(seen.front(), "正在连接...");

  std::vector<int> positions;
  ASSERT_TRUE(Spin(
      [&] {
        // A missing position is stored as -1; one in the middle of playback would break the
        // ascending order checked below.
        positions.push_back(Seconds(player->controls.currentPositionString()));
        return positions.back() >= 3;
      },
      10s));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(status(), "正在播放");

  player->controls.stop();
  EXPECT_EQ(player->status(), u"已停止");
  EXPECT_EQ(ToUtf8(player->controls.currentPositionString()), "");

  const TPcm pcm = finishAndRead();
  ASSERT_GE(pcm.seconds(), 3.0);
  const auto tone = testing::MeasureTone(pcm, kToneHz, 1.0, 1.0);
  EXPECT_GT(tone.purity, 0.95);
  // mpv's volume curve is cubic: 50 % is (1/2)^3, -18.06 dB.
  EXPECT_NEAR(testing::Decibels(tone.amplitude / kToneAmplitude), -18.06, 1.0);
  // 880 Hz is the second harmonic, where many kinds of distortion would show. A twentieth of the
  // amplitude is 26 dB down.
  EXPECT_LT(testing::MeasureTone(pcm, 880, 1.0, 1.0).amplitude, tone.amplitude / 20);
}

TEST_F(MpvPlayerTest, MuteSilencesTheOutputUntilItIsSwitchedOff) {
  TStreamServer server(station());
  makePlayer();
  player->settings.setVolume(100);
  player->settings.setMute(-1);
  player->setURL(QString::fromStdString(server.url("/tone.mp3")).toStdU16String());
  ASSERT_TRUE(waitForPosition(2));
  EXPECT_EQ(player->settings.volume(), 100);
  player->settings.setMute(0);
  const int unmutedAt = Seconds(player->controls.currentPositionString());
  // Three more seconds put the measured window, which starts 1.5 s before the end, well after the
  // unmuting: unmuted at 2, it begins at about 3.5.
  ASSERT_TRUE(waitForPosition(unmutedAt + 3));

  const TPcm pcm = finishAndRead();
  EXPECT_LT(testing::PeakAbs(pcm, 0.2, 1.0), 1e-4) << "muted part";
  const auto tone = testing::MeasureTone(pcm, kToneHz, pcm.seconds() - 1.5, 1.0);
  EXPECT_NEAR(testing::Decibels(tone.amplitude / kToneAmplitude), 0.0, 1.0) << "volume 100 after unmuting";
}

TEST_F(MpvPlayerTest, ReconnectsWhenTheServerDropsTheStream) {
  TStreamServer server(station([](int index) {
    TReply reply;
    // Two seconds of audio, 32,000 bytes, then the connection drops; later requests get the
    // default reply.
    if (index == 0) reply.closeAfter = 2 * kBytesPerSecond;
    return reply;
  }));
  // The audio output is opened anew for each connection, so it appends raw samples instead of
  // rewriting one WAV file.
  makePlayer({}, {},
             {{"ao-pcm-append", "yes"},
              {"ao-pcm-waveheader", "no"},
              {"audio-format", "float"},
              {"audio-channels", "mono"},
              {"audio-samplerate", "44100"}});
  player->setURL(QString::fromStdString(server.url("/live")).toStdU16String());
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  ASSERT_TRUE(waitForStatus("正在重新连接...")) << seenText();
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  ASSERT_TRUE(waitForPosition(2));
  EXPECT_EQ(server.requests().size(), 2u);

  player.reset();
  // A headerless file says nothing about its format, so rate and channel count must repeat the
  // options given above.
  const TPcm pcm = testing::ReadRawFloat(wavPath(), 44100, 1);
  // The first connection carries only 2 s of audio, so passing 3.5 s needs samples from the second
  // as well.
  EXPECT_GT(pcm.seconds(), 3.5) << "audio goes on after the drop";
  const auto tone = testing::MeasureTone(pcm, kToneHz, pcm.seconds() - 1.5, 1.0);
  EXPECT_GT(tone.purity, 0.95);
  EXPECT_NEAR(testing::Decibels(tone.amplitude / kToneAmplitude), -18.06, 1.0);
}

TEST_F(MpvPlayerTest, AbandonsAStreamThatGoesQuietAndConnectsAgain) {
  TStreamServer server(station([](int index) {
    TReply reply;
    // 24,000 bytes, 1.5 s of audio, after which nothing more comes.
    if (index == 0) reply.stallAfter = kBytesPerSecond * 3 / 2;
    return reply;
  }));
  TPlayerPolicy policy;
  policy.stallTimeout = 2s;
  makePlayer(policy);
  player->setURL(QString::fromStdString(server.url("/live")).toStdU16String());
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  ASSERT_TRUE(waitForStatus("正在重新连接...", 8s)) << seenText();
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  EXPECT_EQ(server.requests().size(), 2u);
  // The server learns of the close on its own time, so this is polled rather than read once.
  EXPECT_TRUE(Spin([&] { return server.closedByClient() == 1; }, 2s)) << "the quiet connection is closed";
}

TEST_F(MpvPlayerTest, MmsAddressReachesTheServerAsMmsOverHttp) {
  TStreamServer server(station([](int) { return TReply{TReply::EKind::NotFound}; }));
  makePlayer();
  // Upper-case scheme as a user might type it; the engine only knows the lower-case one.
  player->setURL(QString::fromStdString(server.url("/cnr3", "MMS")).toStdU16String());
  ASSERT_TRUE(waitForStatus("找不到该电台流")) << seenText();
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].rfind("GET /cnr3 HTTP/1.", 0), 0u) << requests[0];
  // NSPlayer is the agent name FFmpeg's MMS-over-HTTP client sends; its plain HTTP client would
  // not use it by default.
  EXPECT_NE(requests[0].find("User-Agent: NSPlayer/"), std::string::npos) << requests[0];
}

TEST_F(MpvPlayerTest, GivesUpOnAnMmsServerThatNeverAnswers) {
  // FFmpeg's MMS-over-HTTP client has no time-out of its own.
  TStreamServer server(station([](int) { return TReply{TReply::EKind::Silent}; }));
  TPlayerPolicy policy;
  policy.stallTimeout = 1500ms;
  makePlayer(policy);
  player->setURL(QString::fromStdString(server.url("/cnr3", "mms")).toStdU16String());
  ASSERT_TRUE(waitForStatus("连接超时", 5s)) << seenText();
  EXPECT_TRUE(Spin([&] { return server.closedByClient() >= 1; }, 2s)) << "the attempt is abandoned";
  EXPECT_TRUE(Spin([&] { return server.requests().size() >= 2; }, 5s)) << "and tried again";
  // The retry must not replace the reason with the connecting text.
  EXPECT_EQ(status(), "连接超时");
}

TEST_F(MpvPlayerTest, ReportsConnectionProblemsInPlainLanguage) {
  TStreamServer html(station([](int) { return TReply{TReply::EKind::Html}; }));
  int closedPort = 0;
  {
    TStreamServer gone(station());
    // The server goes away at the end of this block, which leaves a port number that nobody
    // listens on.
    closedPort = gone.port();
  }
  struct TCase {
    std::string url;
    const char* status;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/live", "无法连接服务器"},
      {html.url("/live"), "不支持的流格式"},
  };
  makePlayer();
  for (const auto& c : cases) {
    // Keeps the failure text to this case alone. One player serves both cases, so the second also
    // shows that a new URL replaces a failed one.
    seen.clear();
    player->setURL(QString::fromStdString(c.url).toStdU16String());
    EXPECT_TRUE(waitForStatus(c.status, 5s)) << c.url << ": " << seenText();
  }
}

TEST_F(MpvPlayerTest, ReportsAMissingAudioDevice) {
  TStreamServer server(station());
  // The directory does not exist, so the pcm output cannot open its file, which takes the place of
  // a missing sound device.
  makePlayer({}, m_dir.filePath("no-such-dir/out.wav").toStdString());
  player->setURL(QString::fromStdString(server.url("/live")).toStdU16String());
  ASSERT_TRUE(waitForStatus("没有可用的音频设备")) << seenText();
}

// --- loading the engine --------------------------------------------------------------------------

TEST(MpvLibraryTest, ProgramsStartWithoutLibmpv) {
  // The flag is set during static initialisation, so tests that load libmpv earlier in the run
  // cannot affect it.
  EXPECT_FALSE(kMpvLoadedAtStart) << "libmpv is linked in; it should only be opened at run time";
}

TEST_F(MpvPlayerTest, FirstUseLeavesTheEngineToLoadBesideTheUiThread) {
  TStreamServer server(station());
  auto gate = std::make_shared<TGate>();
  makePlayer({}, {}, {}, Gated(gate));
  // What the window does before it is shown: none of it may wait for libmpv.
  player->settings.setVolume(100);
  player->setURL(QString::fromStdString(server.url("/live")).toStdU16String());
  EXPECT_EQ(status(), "正在连接...");
  EXPECT_EQ(ToUtf8(player->controls.currentPositionString()), "");
  gate->open();
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  // Set if the loader ran into its 10 s limit, which happens when a call above blocks the thread
  // that has to open the gate.
  EXPECT_FALSE(gate->heldTooLong) << "the UI thread waited for the loader";
  EXPECT_FALSE(gate->ranOnUiThread);
  ASSERT_TRUE(waitForPosition(2));

  // The volume given while the engine loaded is the one it plays at.
  const TPcm pcm = finishAndRead();
  const auto tone = testing::MeasureTone(pcm, kToneHz, pcm.seconds() - 1.5, 1.0);
  // The starting volume of 50 would give about -18 dB, so 0 dB shows the early setting was not
  // lost.
  EXPECT_NEAR(testing::Decibels(tone.amplitude / kToneAmplitude), 0.0, 1.0);
}

TEST_F(MpvPlayerTest, PlaylistGoesOnWithItsFirstEntry) {
  TStreamServer stream(station());
  const std::string target = stream.url("/live");
  TStreamServer playlist(station([target](int) {
    TReply reply;
    reply.kind = TReply::EKind::Playlist;
    reply.playlist = "#EXTM3U\n" + target + "\n";
    return reply;
  }));
  makePlayer();
  player->setURL(QString::fromStdString(playlist.url("/radio.m3u")).toStdU16String());
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  ASSERT_TRUE(waitForPosition(2));
  EXPECT_EQ(playlist.requests().size(), 1u);
  EXPECT_EQ(stream.requests().size(), 1u);
}

TEST_F(MpvPlayerTest, EngineThatCannotBeBroughtUpShowsWhyAndRefusesEveryCommand) {
  struct TCase {
    const char* name;
    TMpvLoader loader;
    std::vector<std::pair<std::string, std::string>> options;
    std::string message;  // how the refusals begin
  } cases[] = {
      {"LibraryMissing",
       [] { return TMpvLoad{nullptr, "无法加载播放引擎: libmpv.so.2: cannot open shared object file"}; },
       {},
       "无法加载播放引擎: libmpv.so.2: cannot open shared object file"},
      {"HandleRefusesItsSettings", {}, {{"no-such-option", "1"}}, "播放器不接受设置 no-such-option"},
  };
  // The first case never gets a library; the second gives the engine an option that it refuses.
  // Both must end in the same status, and only the exception text tells them apart.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    makePlayer({}, {}, c.options, c.loader);
    EXPECT_EQ(status(), "正在连接...");
    ASSERT_TRUE(waitForStatus("无法加载播放引擎", 5s)) << seenText();
    try {
      player->settings.setVolume(10);
      ADD_FAILURE() << "volume taken";
    } catch (const EPlayerError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_THROW(player->settings.setMute(-1), EPlayerError);
    EXPECT_THROW(player->setURL(u"http://127.0.0.1:9/live"), EPlayerError);
    EXPECT_THROW(player->controls.stop(), EPlayerError);
    EXPECT_EQ(status(), "无法加载播放引擎");
    EXPECT_EQ(ToUtf8(player->controls.currentPositionString()), "");
    // Destroys this player before the next case builds one; assignment alone would construct the
    // new one first.
    player.reset();
  }
}

TEST_F(MpvPlayerTest, PlayerDestroyedWhileTheEngineLoadsWaitsForTheLoader) {
  auto gate = std::make_shared<TGate>();
  makePlayer({}, {}, {}, Gated(gate, [] { return TMpvLoad{nullptr, "无法加载播放引擎"}; }));
  player->status();
  // Another thread opens the gate because reset() below blocks this one. The 200 ms let reset()
  // begin waiting first.
  std::thread opener([gate] {
    std::this_thread::sleep_for(200ms);
    gate->open();
  });
  player.reset();
  // The loader sets this at its very end, so finding it true right after reset() shows that
  // reset() waited.
  EXPECT_TRUE(gate->finished) << "the loader outlived the player";
  opener.join();
  // Its report, queued before the player went, must not reach it now.
  QCoreApplication::processEvents();
  // A second pass handles events that the first one may have posted.
  QCoreApplication::processEvents();
}

TEST_F(MpvPlayerTest, EventsAreHandledWhileTheUiThreadOnlyPumpsMessages) {
  // The start-up probe handles pending events between its waits instead of running a loop.
  TStreamServer server(station());
  makePlayer();
  player->setURL(QString::fromStdString(server.url("/live")).toStdU16String());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (status() != "正在播放" && std::chrono::steady_clock::now() < deadline) {
    // Leaves out keyboard and mouse input but still delivers timers and queued calls.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(status(), "正在播放");
}

}  // namespace
}  // namespace player
