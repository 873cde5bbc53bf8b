// Faults that must not outlast their cause: a sound server that holds the stream, a remembered
// transport that stops working, attempts still winding down when the engine goes.
#include <thread>

#include "tests/engine/EngineHarness.h"
#include "tests/engine/StreamServer.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::kBytesPerSecond;
using testing::TReply;
using testing::TStreamServer;
using testing::TStreamServerConfig;

// The tone station of the engine's other tests.
using EngineStickyTest = testing::TToneStationHarness;

TEST_F(EngineStickyTest, AStreamTheSoundServerHoldsIsNoStallAndPlaysOnWhenReleased) {
  TStreamServer server(station());
  makePlayer();  // stall timeout 6 s
  player->setURL(testing::U16(server.url("/live")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  expectTone(1.0);
  output->hold(true);
  ASSERT_TRUE(waitForStatus("声音已被系统暂停", 30s)) << seenText();
  // Longer than the stall time-out: the stream stays connected and nothing reconnects.
  testing::SpinUntil([] { return false; }, 8s);
  EXPECT_EQ(status(), "声音已被系统暂停") << seenText();
  EXPECT_EQ(server.requests().size(), 1u) << "held is not a stall: no reconnect";
  const double before = output->seconds();
  output->hold(false);
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
  ASSERT_TRUE(testing::SpinUntil([&] { return output->seconds() >= before + 1.0; }, 30s));
  expectTone(before + 1.0);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(EngineStickyTest, ARememberedTransportThatFailsIsForgotten) {
  // A web radio server under an mms:// address: its answer to the MMS-over-HTTP request is played
  // and plain HTTP is remembered. The reconnect asks plainly first; the server says nothing and the
  // attempt ends. The attempt after it starts from the top again, with the MMS-over-HTTP request.
  TStreamServer server(station([](int index) {
    if (index == 0) return TReply{TReply::EKind::Stream, {}, 3 * kBytesPerSecond};
    if (index == 1) return TReply{TReply::EKind::Silent};
    return TReply{};
  }));
  TPlayerPolicy policy;
  policy.backoff = {300ms};
  makePlayer(policy);
  player->setURL(testing::U16(server.url("/live2/", "mms")));
  ASSERT_TRUE(waitForStatus("正在播放")) << seenText();
  // A server that says nothing is asked once more, briefly, whether it speaks anything at all; that
  // look is no attempt of its own.
  const auto isLook = [](const std::string& r) { return r.find(" HTTP/1.0\r\n") != std::string::npos; };
  std::vector<std::string> attempts;
  ASSERT_TRUE(testing::SpinUntil(
      [&] {
        attempts.clear();
        for (const auto& r : server.requests())
          if (!isLook(r)) attempts.push_back(r);
        return attempts.size() >= 3;
      },
      15s))
      << seenText();
  EXPECT_EQ(attempts[1].find("NSPlayer"), std::string::npos) << "the remembered transport first:\n" << attempts[1];
  EXPECT_NE(attempts[2].find("User-Agent: NSPlayer/"), std::string::npos)
      << "after it failed, MMS over HTTP first again:\n"
      << attempts[2];
  ASSERT_TRUE(waitForStatus("正在播放", 30s)) << seenText();
}

// An output whose open takes its time and does not look at the abort flag, like a sound server
// that is slow to answer.
class TSlowOutput final : public IAudioOutput {
 public:
  TOutputOpen open(const std::atomic<bool>&) override {
    std::this_thread::sleep_for(1500ms);
    return {TPcmFormat{44100, 2, false}, EOutputError::None, {}};
  }
  bool write(const std::uint8_t*, std::size_t, const std::atomic<bool>& abort) override { return !abort; }
  void discard() override {}
  void setVolume(int) override {}
  void setMute(bool) override {}
  std::uint64_t playedFrames() const override { return 0; }
  bool starved() const override { return false; }
};

TEST_F(EngineStickyTest, NoAttemptOutlivesTheEngine) {
  TStreamServer server(station());
  auto slow = std::make_shared<TSlowOutput>();
  {
    TFfmpegOptions options;
    options.output = slow;
    auto engine = std::make_unique<TWindowsMediaPlayer>(std::make_unique<TFfmpegBackend>(options), TPlayerPolicy{});
    engine->setURL(testing::U16(server.url("/live")));
    // Inside the output's open by now.
    ASSERT_TRUE(testing::SpinUntil([&] { return server.requests().size() == 1; }, 5s));
    testing::SpinUntil([] { return false; }, 300ms);
  }
  // Every attempt's thread has ended with the engine: none holds the output any more.
  EXPECT_EQ(slow.use_count(), 1) << "an attempt still runs after the engine is gone";
}

}  // namespace
}  // namespace player
