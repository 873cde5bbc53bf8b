// The player's state machine, driven through the facade by a scripted engine.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "player/PlayerCore.h"
#include "player/WindowsMediaPlayer.h"
#include "tests/player/ScriptedBackend.h"

namespace player {
namespace {

using namespace std::chrono_literals;
using testing::TScriptedBackend;

// Keep gtest's failure output readable for UTF-16 texts.
std::string U8(const std::u16string& text) { return ToUtf8(text); }

// Compared word for word with the engine's command log, so it has to stay in step with the address
// that InitialSettingsAreTakenOnce expects from URL().
const std::string kDefaultLoad = "load mms://live.velnor.net/cnr3";

// Gives each test a fresh player on a scripted engine. Construction sends no commands; the first
// operation does, which is why many tests call player->status() before they feed in engine events.
class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() {
    auto backend = std::make_unique<TScriptedBackend>();
    // Taken before the move, because afterwards the local pointer is empty. The player owns the
    // backend from then on, so engine must not be used once player is gone.
    engine = backend.get();
    player = std::make_unique<TWindowsMediaPlayer>(std::move(backend));
  }

  // Goes through the facade like any caller, so in a test that has done nothing else yet this call
  // is itself the first use and starts the connection.
  std::string status() { return U8(player->status()); }

  TScriptedBackend* engine;
  std::unique_ptr<TWindowsMediaPlayer> player;
};

// --- status texts -------------------------------------------------------------------------------

struct TStatusCase {
  // Becomes part of the gtest test name, so it must be unique within the table and made of letters
  // and digits.
  const char* name;
  // The player argument stands for what the user does, the engine argument for what the engine
  // reports.
  std::function<void(TWindowsMediaPlayer&, TScriptedBackend&)> script;  // runs after the first use
  const char* status;
};

// Each script begins with the default station already requested, hence the connecting text when a
// script does nothing. Much of the table comes in pairs where the same event means something
// different before and after fileLoaded: an early end is a failed connection, a later one is a
// drop that leads to reconnecting.
const TStatusCase kStatusCases[] = {
    {"FirstUseIsConnecting", [](auto&, auto&) {}, "正在连接..."},
    {"StartFileIsConnecting", [](auto&, auto& e) { e.startFile(); }, "正在连接..."},
    {"FileLoadedIsPlaying",
     [](auto&, auto& e) {
       e.startFile();
       e.fileLoaded();
     },
     "正在播放"},
    {"PausedForCacheShowsPercentage",
     [](auto&, auto& e) {
       e.fileLoaded();
       e.pausedForCache(true);
       e.cacheBuffering(37);
     },
     "正在缓冲 37%"},
    {"CacheFilledIsPlayingAgain",
     [](auto&, auto& e) {
       // The 80 must vanish with the end of the pause, although no 100 is ever reported.
       e.fileLoaded();
       e.pausedForCache(true);
       e.cacheBuffering(80);
       e.pausedForCache(false);
     },
     "正在播放"},
    {"PausedBeforeLoadBuffersOnceLoaded",
     [](auto&, auto& e) {
       // The pause arrives ahead of the load and has to be remembered: it shows once the stream is
       // loaded, at 0% because no percentage has come in.
       e.pausedForCache(true);
       e.fileLoaded();
     },
     "正在缓冲 0%"},
    {"RunningDryAfterTheFirstSoundIsBuffering",
     [](auto&, auto& e) {
       e.fileLoaded();
       e.playbackRestart();
       e.pausedForCache(true);
     },
     "正在缓冲 0%"},
    {"PlaybackRestartBeforeLoadIsNotPlaying", [](auto&, auto& e) { e.playbackRestart(); }, "正在连接..."},
    {"RefusedConnection", [](auto&, auto& e) { e.endWithError(EEngineError::LoadingFailed); }, "无法连接服务器"},
    {"ServerAnswers404", [](auto&, auto& e) { e.endWithError(EEngineError::LoadingFailed, 404); }, "找不到该电台流"},
    {"ServerAnswers401", [](auto&, auto& e) { e.endWithError(EEngineError::LoadingFailed, 401); }, "电台拒绝访问"},
    {"ServerAnswers403", [](auto&, auto& e) { e.endWithError(EEngineError::LoadingFailed, 403); }, "电台拒绝访问"},
    {"ServerAnswers503", [](auto&, auto& e) { e.endWithError(EEngineError::LoadingFailed, 503); }, "无法连接服务器"},
    {"UnknownFormat", [](auto&, auto& e) { e.endWithError(EEngineError::UnknownFormat); }, "电台流无法播放"},
    {"UntrustedCertificate", [](auto&, auto& e) { e.endWithError(EEngineError::CertificateRefused); },
     "服务器证书无效"},
    {"NoThreadOrSocket", [](auto&, auto& e) { e.endWithError(EEngineError::ResourceUnavailable); }, "系统资源不足"},
    {"NoAudioDeviceBeforeLoad", [](auto&, auto& e) { e.endWithError(EEngineError::AudioOutputInitFailed); },
     "没有可用的音频设备"},
    {"NoAudioDeviceAfterLoad",
     [](auto&, auto& e) {
       // A missing audio device is reported as such even after sound has started. Other errors
       // after a load, as in StreamBreaksWhilePlaying, count as a drop and lead to reconnecting.
       e.fileLoaded();
       e.playbackRestart();
       e.endWithError(EEngineError::AudioOutputInitFailed);
     },
     "没有可用的音频设备"},
    {"ServerClosesBeforeLoad", [](auto&, auto& e) { e.endFile(EEndReason::Eof); }, "无法连接服务器"},
    {"StreamEndsWhilePlaying",
     [](auto&, auto& e) {
       e.fileLoaded();
       e.endFile(EEndReason::Eof);
     },
     "正在重新连接..."},
    {"FiniteStreamPlayedToItsEnd",
     [](auto&, auto& e) {
       // Finished means the stream was meant to end, so the player stops; Eof at the same point
       // would make it reconnect.
       e.fileLoaded();
       e.endFile(EEndReason::Finished);
     },
     "已停止"},
    {"FiniteStreamPlaysAgainOnPlay",
     [](auto& p, auto& e) {
       e.fileLoaded();
       e.endFile(EEndReason::Finished);
       p.controls.play();
       e.startFile();
       e.fileLoaded();
     },
     "正在播放"},
    {"StreamBreaksWhilePlaying",
     [](auto&, auto& e) {
       e.fileLoaded();
       e.endWithError(EEngineError::UnknownFormat);
     },
     "正在重新连接..."},
    {"Stop", [](auto& p, auto&) { p.controls.stop(); }, "已停止"},
    {"StopWhilePlaying",
     [](auto& p, auto& e) {
       e.fileLoaded();
       p.controls.stop();
     },
     "已停止"},
    {"StopsOwnReportLeavesItStopped",
     [](auto& p, auto& e) {
       // The engine confirms the stop with an end report for the current entry, which must not be
       // taken for a drop.
       e.fileLoaded();
       p.controls.stop();
       e.endFile(EEndReason::Stop, e.entry());
     },
     "已停止"},
    {"EndOfReplacedStreamIsIgnored",
     [](auto& p, auto& e) {
       // Entry numbers tell streams apart. After the new URL, entry() - 1 names the replaced
       // stream, and its late end reports must not disturb the new connection.
       e.fileLoaded();
       p.setURL(u"mms://other/x");
       e.endFile(EEndReason::Stop, e.entry() - 1);
       e.endFile(EEndReason::Eof, e.entry() - 1);
     },
     "正在连接..."},
    {"LoadOfReplacedStreamIsIgnored",
     [](auto& p, auto& e) {
       // Without the entry check, this late load would show the new station as playing before it
       // has connected.
       p.setURL(u"mms://other/x");
       e.fileLoaded(e.entry() - 1);
     },
     "正在连接..."},
    {"StopAfterErrorIsStopped",
     [](auto& p, auto& e) {
       e.endWithError(EEngineError::LoadingFailed);
       p.controls.stop();
     },
     "已停止"},
    {"EmptyUrlStops", [](auto& p, auto&) { p.setURL(u""); }, "已停止"},
    {"PlayWithEmptyUrlStaysStopped",
     [](auto& p, auto&) {
       p.setURL(u"");
       p.controls.play();
     },
     "已停止"},
    {"NoDataForTenSecondsWhilePlaying",
     [](auto&, auto& e) {
       e.fileLoaded();
       e.advance(10s);
     },
     "正在重新连接..."},
    {"NoStreamAfterTenSeconds", [](auto&, auto& e) { e.advance(10s); }, "连接超时"},
    {"ReconnectedAfterDrop",
     [](auto&, auto& e) {
       // The drop schedules a retry after 1 s, so advancing by that much puts the next attempt
       // under way before its events are sent.
       e.fileLoaded();
       e.endFile(EEndReason::Eof);
       e.advance(1s);
       e.startFile();
       e.fileLoaded();
     },
     "正在播放"},
    {"ReconnectAttemptShowsReconnecting",
     [](auto&, auto& e) {
       e.fileLoaded();
       e.endFile(EEndReason::Eof);
       e.advance(1s);
       e.startFile();
     },
     "正在重新连接..."},
    {"FailedReconnectAttemptStaysReconnecting",
     [](auto&, auto& e) {
       // Once a stream has played, a failed retry keeps the reconnecting text and does not switch
       // to the failure reason.
       e.fileLoaded();
       e.endFile(EEndReason::Eof);
       e.advance(1s);
       e.endWithError(EEngineError::LoadingFailed);
     },
     "正在重新连接..."},
    {"RetryAfterFirstFailureKeepsTheReason",
     [](auto&, auto& e) {
       // With no stream loaded so far, the reason stays visible while retries run in the
       // background, instead of flickering back to connecting.
       e.endWithError(EEngineError::LoadingFailed, 404);
       e.advance(1s);
       e.startFile();
     },
     "找不到该电台流"},
    {"RetryAfterFirstFailureSucceeds",
     [](auto&, auto& e) {
       e.endWithError(EEngineError::LoadingFailed);
       e.advance(1s);
       e.fileLoaded();
     },
     "正在播放"},
    {"NewUrlForgetsTheOldFailure",
     [](auto& p, auto& e) {
       e.endWithError(EEngineError::LoadingFailed);
       p.setURL(u"mms://other/x");
     },
     "正在连接..."},
    {"PlayAfterFailureConnectsAfresh",
     [](auto& p, auto& e) {
       // An explicit play() drops the old reason and shows connecting, unlike the automatic retry
       // in RetryAfterFirstFailureKeepsTheReason.
       e.endWithError(EEngineError::LoadingFailed);
       p.controls.play();
     },
     "正在连接..."},
};

// PlayerTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StatusTest : public PlayerTest, public ::testing::WithParamInterface<TStatusCase> {};

TEST_P(StatusTest, ShowsTheStateInPlainChinese) {
  player->status();  // first use
  GetParam().script(*player, *engine);
  EXPECT_EQ(status(), GetParam().status);
  EXPECT_EQ(player->stopped(), status() == "已停止") << "the typed state says what the text says";
}

INSTANTIATE_TEST_SUITE_P(Events, StatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the raw UTF-16 with escapes, so neither the source file's encoding nor the UTF-8
// conversion can hide a change. The three characters lie in the basic plane and take one unit
// each.
TEST_F(PlayerTest, StoppedTextIsExactlyThreeCodeUnits) {
  player->controls.stop();
  EXPECT_EQ(player->status(), std::u16string(u"\u5DF2\u505C\u6B62"));
}

// --- reconnecting -------------------------------------------------------------------------------

// Lets every attempt fail at once and returns the waits between consecutive loads.
std::vector<long long> WaitsBetweenFailingAttempts(TScriptedBackend& e, int attempts, bool loadFirst) {
  std::vector<long long> waits;
  for (int i = 0; i < attempts; ++i) {
    // With loadFirst the attempt succeeds and then drops at once; otherwise it fails before any
    // stream is loaded.
    if (loadFirst) e.fileLoaded();
    if (loadFirst)
      e.endFile(EEndReason::Eof);
    else
      e.endWithError(EEngineError::LoadingFailed);
    // Counted after the failure, so the loop below ends at the next load. On return that load is
    // still pending, and a caller can go on to let it succeed.
    const auto loadsBefore = e.loads().size();
    long long waited = 0;
    // The 60 s cap keeps a player that never retries from hanging the test; the wait then comes
    // back as 60000 and the comparison fails.
    while (e.loads().size() == loadsBefore && waited < 60'000) {
      e.advance(100ms);
      waited += 100;
    }
    waits.push_back(waited);
  }
  return waits;
}

// The fifth wait would double from 8 to 16 s and is held at 15. The failure text must survive all
// seven attempts.
TEST_F(PlayerTest, BackOffDoublesUpToFifteenSeconds) {
  player->status();
  EXPECT_EQ(WaitsBetweenFailingAttempts(*engine, 7, /*loadFirst=*/false),
            (std::vector<long long>{1000, 2000, 4000, 8000, 15000, 15000, 15000}));
  EXPECT_EQ(status(), "无法连接服务器");
}

// A load alone must not reset the back-off, or a server that accepts and drops at once would be
// contacted every second.
TEST_F(PlayerTest, StreamsThatDropAtOnceBackOffToo) {
  player->status();
  EXPECT_EQ(WaitsBetweenFailingAttempts(*engine, 6, /*loadFirst=*/true),
            (std::vector<long long>{1000, 2000, 4000, 8000, 15000, 15000}));
}

TEST_F(PlayerTest, EveryAttemptLoadsTheCurrentUrlAgain) {
  player->setURL(u"MMS://Host/Path");
  // Removes the start, the settings and the first two loads, so that three failures leave exactly
  // three retry loads.
  engine->commands.clear();
  WaitsBetweenFailingAttempts(*engine, 3, false);
  EXPECT_EQ(engine->loads(), (std::vector<std::string>(3, "load mms://Host/Path")));
}

TEST_F(PlayerTest, ConnectionThatPlayedLongEnoughStartsTheBackOffAfresh) {
  player->status();
  WaitsBetweenFailingAttempts(*engine, 3, false);  // next wait would be 8 s
  engine->fileLoaded();
  // Playback moves on as time passes, so the ten-second stall check stays quiet while the stream
  // plays for about 30 s.
  for (int i = 0; i < 30; ++i) {
    engine->playback = i;
    engine->advance(1s);
  }
  // The waits begin at 1 s again instead of going on with 8 s.
  EXPECT_EQ(WaitsBetweenFailingAttempts(*engine, 2, true), (std::vector<long long>{1000, 2000}));
}

TEST_F(PlayerTest, StopEndsTheRetries) {
  player->status();
  engine->fileLoaded();
  engine->endFile(EEndReason::Eof);
  player->controls.stop();
  engine->commands.clear();
  // Far beyond the longest wait of 15 s, so a retry left scheduled would show up as a command.
  engine->advance(120s);
  EXPECT_TRUE(engine->commands.empty());
  EXPECT_EQ(status(), "已停止");
}

TEST_F(PlayerTest, NewUrlDuringBackOffConnectsAtOnceAndOnlyThere) {
  player->status();
  engine->fileLoaded();
  engine->endFile(EEndReason::Eof);
  player->setURL(u"mms://other/x");
  engine->advance(120s);  // the new stream connects and never reports a loaded stream
  const auto loads = engine->loads();
  // Expects the default load, the immediate load of the new URL and at least one retry. It is an
  // ASSERT because the lines below index into the list.
  ASSERT_GT(loads.size(), 2u);
  EXPECT_EQ(loads[0], kDefaultLoad);
  for (std::size_t i = 1; i < loads.size(); ++i) EXPECT_EQ(loads[i], "load mms://other/x") << i;
}

// The first advance detects the stall and stops the stream; the second runs out the 1 s wait and
// loads again. The exact list also proves that no load comes before the stop.
TEST_F(PlayerTest, StalledStreamIsStoppedBeforeTheNextAttempt) {
  player->status();
  engine->fileLoaded();
  engine->commands.clear();
  engine->advance(10s);
  engine->advance(1s);
  EXPECT_EQ(engine->commands, (std::vector<std::string>{"stop", kDefaultLoad}));
}

TEST_F(PlayerTest, StreamWithArrivingDataIsNeverCalledStalled) {
  player->status();
  engine->fileLoaded();
  engine->pausedForCache(true);
  engine->commands.clear();
  // The cache fills slower than it plays: playing stops, but data still comes in.
  for (int i = 0; i < 60; ++i) {
    // Data arrives at half playing speed, for six times the stall limit. The growing cache
    // position counts as progress even though playback stands still.
    engine->cache = 0.5 * i;
    engine->advance(1s);
  }
  EXPECT_TRUE(engine->commands.empty());
  EXPECT_EQ(status(), "正在缓冲 0%");
}

TEST_F(PlayerTest, ARunningClockWithoutArrivingDataIsStillAStall) {
  player->status();
  engine->fileLoaded();
  // Stays at 4.0 for the rest of the test, so the moving playback position below is the sole sign
  // of life, and it must not count.
  engine->cache = 4.0;
  engine->pausedForCache(true);
  engine->commands.clear();
  // The output ran dry and nothing more comes, yet the sound server's clock runs on over silence.
  for (int i = 1; i <= 10; ++i) {
    engine->playback = 4.0 + i;
    engine->advance(1s);
  }
  // The cache value is first noticed by the step at 1 s, so ten seconds without data are over at
  // 11 s. The retry is due a second later, which is why the list holds just the stop.
  engine->advance(1s);
  EXPECT_EQ(engine->commands, (std::vector<std::string>{"stop"}));
}

TEST_F(PlayerTest, StallIsNoticedOnlyAfterTenSecondsWithoutProgress) {
  player->status();
  engine->fileLoaded();
  engine->advance(3s);
  engine->playback = 1.0;
  engine->cache = 2.0;
  engine->advance(1s);  // the change is seen here, at 4 s
  engine->commands.clear();
  // Reaches 13 s, nine seconds after the change seen at 4 s. Counting from the load instead would
  // have stopped the stream at 10 s.
  engine->advance(9s);
  EXPECT_TRUE(engine->commands.empty());
  engine->advance(1s);
  EXPECT_EQ(engine->commands, (std::vector<std::string>{"stop"}));
}

TEST_F(PlayerTest, StallClockStartsWhenTheEngineBeginsTheAttempt) {
  // An engine that is still being loaded begins the first attempt late; that wait is not the
  // server's.
  player->status();
  engine->advance(8s);
  // Restarts the ten seconds at 8 s: the text is still connecting at 17 s and turns into a timeout
  // at 18 s.
  engine->startFile();
  engine->advance(9s);
  EXPECT_EQ(status(), "正在连接...");
  engine->advance(1s);
  EXPECT_EQ(status(), "连接超时");
}

TEST_F(PlayerTest, FailingRetryDoesNotEscapeAndTriesAgain) {
  player->status();
  engine->endWithError(EEngineError::LoadingFailed);
  // Makes the retry itself throw. It runs from the clock inside advance(), where no user operation
  // is waiting to receive the exception.
  engine->failing = {"load"};
  EXPECT_NO_THROW(engine->advance(3s));
  EXPECT_EQ(status(), "无法连接服务器");
  engine->failing.clear();
  // Long enough for any of the first three back-off waits of 1, 2 and 4 s.
  engine->advance(4s);
  engine->fileLoaded();
  EXPECT_EQ(status(), "正在播放");
}

// --- first use and settings ---------------------------------------------------------------------

struct TFirstUseCase {
  const char* name;
  std::function<void(TWindowsMediaPlayer&)> operation;
  std::vector<std::string> commandsAfterSettings;  // what the operation itself adds
};

// Getters and setters alike trigger the first use. Play adds nothing because the first use already
// connects, and UrlPut still loads the default station before its own. The mute value -1 reaches
// the engine as 1.
const TFirstUseCase kFirstUseCases[] = {
    {"Status", [](auto& p) { p.status(); }, {}},
    {"UrlGet", [](auto& p) { p.URL(); }, {}},
    {"PositionGet", [](auto& p) { p.controls.currentPositionString(); }, {}},
    {"VolumeGet", [](auto& p) { p.settings.volume(); }, {}},
    {"MuteGet", [](auto& p) { p.settings.mute(); }, {}},
    {"Play", [](auto& p) { p.controls.play(); }, {}},
    {"Stop", [](auto& p) { p.controls.stop(); }, {"stop"}},
    {"VolumePut", [](auto& p) { p.settings.setVolume(20); }, {"volume 20"}},
    {"MutePut", [](auto& p) { p.settings.setMute(-1); }, {"mute 1"}},
    {"UrlPut", [](auto& p) { p.setURL(u"mms://h/p"); }, {"load mms://h/p"}},
};

class FirstUseTest : public PlayerTest, public ::testing::WithParamInterface<TFirstUseCase> {};

TEST_P(FirstUseTest, AppliesTheInitialSettingsAndStartsTheDefaultStation) {
  EXPECT_TRUE(engine->commands.empty()) << "nothing happens at construction";
  GetParam().operation(*player);
  // The order is part of the check: volume and mute go out before the load, so the stream begins
  // with the right settings.
  std::vector<std::string> expected{"start", "volume 50", "mute 0", kDefaultLoad};
  expected.insert(expected.end(), GetParam().commandsAfterSettings.begin(), GetParam().commandsAfterSettings.end());
  EXPECT_EQ(engine->commands, expected);
}

INSTANTIATE_TEST_SUITE_P(AnyOperation, FirstUseTest, ::testing::ValuesIn(kFirstUseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The four commands are start, volume, mute and load; repeated calls and getters add no more.
TEST_F(PlayerTest, InitialSettingsAreTakenOnce) {
  player->status();
  player->status();
  player->settings.volume();
  EXPECT_EQ(engine->commands.size(), 4u);
  EXPECT_EQ(U8(player->URL()), "mms://live.velnor.net/cnr3");
  EXPECT_EQ(player->settings.volume(), 50);
  EXPECT_EQ(player->settings.mute(), 0);
}

// The first play() connects as the first use. The second comes while connecting and the third
// while playing, and neither may load again.
TEST_F(PlayerTest, PlayWhileConnectingOrPlayingDoesNotReconnect) {
  player->controls.play();
  player->controls.play();
  engine->fileLoaded();
  player->controls.play();
  EXPECT_EQ(engine->loads().size(), 1u);
}

TEST_F(PlayerTest, PlayAfterStopRestartsTheCurrentUrl) {
  player->setURL(u"mms://h/p");
  player->controls.stop();
  player->controls.play();
  EXPECT_EQ(engine->loads().back(), "load mms://h/p");
  EXPECT_EQ(status(), "正在连接...");
}

// setURL already connects, so the play() that follows must not send a second load, which would
// interrupt the connection just begun.
TEST_F(PlayerTest, TuningSequenceConnectsOnce) {
  // stop, URL, play: the order the station list uses.
  player->status();
  engine->fileLoaded();
  engine->commands.clear();
  player->controls.stop();
  player->setURL(u"mms://h/p");
  player->controls.play();
  EXPECT_EQ(engine->commands, (std::vector<std::string>{"stop", "load mms://h/p"}));
}

TEST_F(PlayerTest, VolumeGetReturnsTheLastPut) {
  player->settings.setVolume(30);
  EXPECT_EQ(player->settings.volume(), 30);
  player->settings.setMute(-1);
  EXPECT_EQ(player->settings.volume(), 30) << "muting leaves the volume";
  player->settings.setMute(0);
  EXPECT_EQ(player->settings.volume(), 30);
  EXPECT_EQ(engine->commands.back(), "mute 0");
  // Unmuting sends "mute 0" and does not repeat the volume.
  EXPECT_EQ(std::count(engine->commands.begin(), engine->commands.end(), "volume 30"), 1);
}

// The limits are 0 and 100. The engine receives the clamped value too, so getter and engine agree.
TEST_F(PlayerTest, VolumeIsClampedToItsRange) {
  player->settings.setVolume(150);
  EXPECT_EQ(player->settings.volume(), 100);
  EXPECT_EQ(engine->commands.back(), "volume 100");
  player->settings.setVolume(-5);
  EXPECT_EQ(player->settings.volume(), 0);
}

// Any nonzero input counts as muted and reads back as -1, so 1 goes in and -1 comes out.
TEST_F(PlayerTest, MuteReadsBackAsMinusOneOrZero) {
  EXPECT_EQ(player->settings.mute(), 0);
  player->settings.setMute(1);
  EXPECT_EQ(player->settings.mute(), -1);
  player->settings.setMute(-1);
  EXPECT_EQ(player->settings.mute(), -1);
  player->settings.setMute(0);
  EXPECT_EQ(player->settings.mute(), 0);
}

// The caller gets its own spelling back; lower-casing applies to what is sent to the engine, and
// there to the scheme alone, as paths can be case-sensitive.
TEST_F(PlayerTest, UrlReadsBackAsPutButTheEngineGetsALowerCaseScheme) {
  player->setURL(u"MMS://Host.Example/Path/Cnr3");
  EXPECT_EQ(player->URL(), u"MMS://Host.Example/Path/Cnr3");
  EXPECT_EQ(engine->loads().back(), "load mms://Host.Example/Path/Cnr3");
}

// U+7535 becomes three bytes. U+1F4FB is a surrogate pair in UTF-16 and must become one four-byte
// sequence, not two three-byte ones.
TEST_F(PlayerTest, UrlReachesTheEngineAsUtf8) {
  player->setURL(u"mms://h/\u7535\u53F0/\U0001F4FB");
  EXPECT_EQ(engine->loads().back(), "load mms://h/\xE7\x94\xB5\xE5\x8F\xB0/\xF0\x9F\x93\xBB");
}

// --- failures -----------------------------------------------------------------------------------

TEST_F(PlayerTest, EngineThatCannotStartFailsTheOperationAndIsTriedAgain) {
  engine->failing = {"start"};
  EXPECT_THROW(player->status(), EPlayerError);
  EXPECT_THROW(player->controls.play(), EPlayerError);
  engine->failing.clear();
  EXPECT_EQ(status(), "正在连接...");
  // The two failed tries leave no trace in the log and do not use up the first use: the next call
  // runs the whole sequence from the start.
  EXPECT_EQ(engine->commands, (std::vector<std::string>{"start", "volume 50", "mute 0", kDefaultLoad}));
}

TEST_F(PlayerTest, RejectedCommandsRaise) {
  // Gets the first use done while commands still work, so the exceptions below come from each
  // operation's own command.
  player->status();
  engine->failing = {"load", "stop", "volume", "mute"};
  EXPECT_THROW(player->setURL(u"mms://h/p"), EPlayerError);
  EXPECT_THROW(player->controls.stop(), EPlayerError);
  EXPECT_THROW(player->settings.setVolume(10), EPlayerError);
  EXPECT_THROW(player->settings.setMute(-1), EPlayerError);
  EXPECT_EQ(player->settings.volume(), 50) << "a volume the engine refused is not reported as taken";
  EXPECT_EQ(player->settings.mute(), 0);
}

// --- position -----------------------------------------------------------------------------------

struct TPositionCase {
  std::optional<double> seconds;
  const char16_t* text;
};

class PositionFormatTest : public ::testing::TestWithParam<TPositionCase> {};

TEST_P(PositionFormatTest, Formats) { EXPECT_EQ(U8(FormatPosition(GetParam().seconds)), U8(GetParam().text)); }

// Seconds are cut, not rounded: 59.999 stays 00:59, and 754.2 is 12 * 60 + 34. From 3600 on, an
// unpadded hour appears. The last case shows a cap: 277777 h 46 min 40 s is exactly 1,000,000,000
// s, which keeps huge values within integer range.
INSTANTIATE_TEST_SUITE_P(Table, PositionFormatTest,
                         ::testing::Values(TPositionCase{std::nullopt, u""}, TPositionCase{std::nan(""), u""},
                                           TPositionCase{std::numeric_limits<double>::infinity(), u""},
                                           TPositionCase{-3.0, u"00:00"}, TPositionCase{0.0, u"00:00"},
                                           TPositionCase{0.999, u"00:00"}, TPositionCase{59.999, u"00:59"},
                                           TPositionCase{60.0, u"01:00"}, TPositionCase{754.2, u"12:34"},
                                           TPositionCase{3599.9, u"59:59"}, TPositionCase{3600.0, u"1:00:00"},
                                           TPositionCase{3661.5, u"1:01:01"}, TPositionCase{36061.0, u"10:01:01"},
                                           TPositionCase{1e300, u"277777:46:40"}));

TEST_F(PlayerTest, PositionIsEmptyUntilAStreamIsLoaded) {
  // Set before any load, to show that an engine position alone is not enough; the player reports
  // it once the stream is loaded.
  engine->playback = 7.4;
  EXPECT_EQ(U8(player->controls.currentPositionString()), "");
  EXPECT_EQ(player->position(), std::nullopt);
  engine->fileLoaded();
  EXPECT_EQ(U8(player->controls.currentPositionString()), "00:07");
  EXPECT_EQ(player->position(), 7.4);
  player->controls.stop();
  EXPECT_EQ(U8(player->controls.currentPositionString()), "");
  EXPECT_EQ(player->position(), std::nullopt);
}

TEST_F(PlayerTest, PositionInSecondsIsWhatTheClockTextShows) {
  const struct {
    const char* name;
    std::optional<double> engineSays;
    // NaN is expected as no value at all, which also keeps the comparison usable, since NaN never
    // equals itself.
    std::optional<double> position;
  } cases[] = {{"Nothing", std::nullopt, std::nullopt},
               {"NaN", std::nan(""), std::nullopt},
               {"Infinite", std::numeric_limits<double>::infinity(), std::nullopt},
               {"Negative", -3.0, 0.0},
               {"OverAnHour", 3661.5, 3661.5}};
  player->status();
  engine->fileLoaded();
  for (const auto& c : cases) {
    // No advance() follows, so the position has to be read from the engine at the time of the
    // call. The number keeps its fraction, 3661.5, which the text cuts.
    engine->playback = c.engineSays;
    EXPECT_EQ(player->position(), c.position) << c.name;
    EXPECT_EQ(player->controls.currentPositionString(), FormatPosition(c.position)) << c.name;
  }
}

// --- addresses ----------------------------------------------------------------------------------

struct TUrlCase {
  const char16_t* in;
  const char16_t* out;
};

class NormalizeUrlTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(NormalizeUrlTest, LowerCasesTheSchemeOnly) {
  EXPECT_EQ(U8(NormalizeStreamURL(GetParam().in)), U8(GetParam().out));
}

// Text before "://" is lower-cased when it is a scheme. A slash ahead of it, nothing ahead of it,
// or no "://" at all leaves the address unchanged, and so does an empty string.
INSTANTIATE_TEST_SUITE_P(Table, NormalizeUrlTest,
                         ::testing::Values(TUrlCase{u"MMS://Host/Path", u"mms://Host/Path"},
                                           TUrlCase{u"Mms://HOST:8080/A/B/", u"mms://HOST:8080/A/B/"},
                                           TUrlCase{u"mms://h/P", u"mms://h/P"}, TUrlCase{u"HTTP://H/X", u"http://H/X"},
                                           TUrlCase{u"MMSH://H/X", u"mmsh://H/X"},
                                           TUrlCase{u"/path/With://inside", u"/path/With://inside"},
                                           TUrlCase{u"://H/X", u"://H/X"}, TUrlCase{u"HOST/PATH", u"HOST/PATH"},
                                           TUrlCase{u"", u""}));

}  // namespace
}  // namespace player
