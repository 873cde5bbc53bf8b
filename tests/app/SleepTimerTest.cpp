// The sleep timer on shortened time: the fade, the stop, the volume put back; replaced and
// cancelled choices; and the same through the face.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/SleepTimer.h"
#include "tests/app/MainWindowFixture.h"

using app::TSleepTimer;

namespace {

// A minute of 300 ms and a fade of 600 ms.
constexpr TSleepTimer::TTimings kShort{300, 600};
// The longest wait for a condition, not an expected duration: the QTRY macros go on as soon as the
// condition holds, so a slow machine costs time and not a failure.
constexpr int kBoundMs = 30'000;

// Stands in for the player behind the timer. The callbacks from Target hold this object's address,
// so it must stay in place and outlive the timer; each test declares it first, so it is destroyed
// last.
struct FakePlayer {
  int volume = 70;
  std::vector<int> set;  // every volume the timer put
  int stops = 0;
  int volumeAtStop = -1;
  TSleepTimer::TTarget Target() {
    // In order: read the volume, put a volume, stop. The stop notes the volume at that moment,
    // because the timer puts the old one back afterwards.
    return {[this] { return volume; },
            [this](int v) {
              volume = v;
              set.push_back(v);
            },
            [this] {
              ++stops;
              volumeAtStop = volume;
            }};
  }
};

// One whole run from 70. A minute lasts 300 ms here, so each reported second is 5 ms of real time,
// and the check for more than 50 seconds leaves about 50 ms between Start and the reading.
TEST(SleepTimer, FadesToSilenceThenStopsAndPutsTheVolumeBack) {
  FakePlayer p;
  TSleepTimer timer(p.Target(), kShort);
  timer.Start(1);
  EXPECT_EQ(timer.Minutes(), 1);
  EXPECT_GT(timer.SecondsLeft(), 50);
  EXPECT_LE(timer.SecondsLeft(), 60);
  EXPECT_EQ(timer.MinutesLeft(), 1);
  // The fade may begin and end between two polls, so a stop that has already happened counts too.
  QTRY_VERIFY_WITH_TIMEOUT(timer.Fading() || p.stops > 0, kBoundMs);
  QTRY_COMPARE_WITH_TIMEOUT(p.stops, 1, kBoundMs);
  EXPECT_EQ(p.volumeAtStop, 0) << "silent when playback stops";
  ASSERT_GE(p.set.size(), 10u) << "a ramp, not a jump";
  // The last volume put is the restored 70 and is left out. Read backwards, the rest must not
  // fall: 60, 30, 0, 70 gives 0, 30, 60. Equal neighbours pass.
  EXPECT_TRUE(std::is_sorted(p.set.rbegin() + 1, p.set.rend())) << "the volume only falls until the stop";
  EXPECT_EQ(p.volume, 70) << "the listener's setting is back for the next start";
  EXPECT_EQ(timer.Minutes(), 0);
  EXPECT_EQ(timer.SecondsLeft(), 0);
}

// The stop count separates the runs: the replacing minute brings it to 1, and it must still be 1
// after the cancelled minute has passed.
TEST(SleepTimer, ANewChoiceReplacesTheOldAndZeroCancels) {
  FakePlayer p;
  TSleepTimer timer(p.Target(), kShort);
  QSignalSpy changed(&timer, &TSleepTimer::Changed);
  timer.Start(90);
  timer.Start(1);
  EXPECT_EQ(timer.Minutes(), 1);
  EXPECT_LE(timer.SecondsLeft(), 60);
  QTRY_COMPARE_WITH_TIMEOUT(p.stops, 1, kBoundMs);

  timer.Start(1);
  timer.Start(0);
  EXPECT_EQ(timer.Minutes(), 0);
  EXPECT_EQ(timer.SecondsLeft(), 0);
  // Nothing happens where the cancelled minute ended (the next choice's fade is the bound).
  timer.Start(2);
  QTRY_VERIFY_WITH_TIMEOUT(timer.Fading(), kBoundMs);
  EXPECT_EQ(p.stops, 1);
  // Start was called five times, each a change to announce. It is a lower bound because a timer
  // running out may announce more.
  EXPECT_GE(changed.count(), 5);
}

// Both interruptions end the fade without a stop, but leave different volumes: a cancel puts back
// the 70 from before the fade, while the listener's own 40 is kept.
TEST(SleepTimer, CancellingOrTouchingTheVolumeDuringTheFadeKeepsPlaying) {
  struct Case {
    const char* name;
    std::function<void(TSleepTimer&, FakePlayer&)> interrupt;
    int volumeAfter;
  };
  const Case cases[] = {
      {"cancelled", [](TSleepTimer& t, FakePlayer&) { t.Start(0); }, 70},
      {"volume moved by the listener", [](TSleepTimer&, FakePlayer& p) { p.volume = 40; }, 40},
  };
  for (const Case& c : cases) {
    FakePlayer p;
    TSleepTimer timer(p.Target(), kShort);
    timer.Start(1);
    // Waits for the first volume put, so the interruption falls inside the ramp and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(!p.set.empty(), kBoundMs);
    c.interrupt(timer, p);
    QTRY_VERIFY_WITH_TIMEOUT(!timer.Fading(), kBoundMs);
    // Counted after the fade has ended, so a volume put back by the cancel is already included and
    // only later steps would raise the number.
    const std::size_t steps = p.set.size();
    QTest::qWait(2 * kShort.fadeMs);  // time for any further step to show itself
    EXPECT_EQ(p.set.size(), steps) << c.name;
    EXPECT_EQ(p.stops, 0) << c.name;
    EXPECT_EQ(p.volume, c.volumeAfter) << c.name;
    EXPECT_EQ(timer.Minutes(), 0) << c.name;
  }
}

class FaceSleepTest : public apptest::MainWindowFixture {};

// Fifteen shortened minutes take 4.5 s. The log is cleared after play and the volume setting, so a
// stop or a volume of 0 found in it comes from the timer.
TEST_F(FaceSleepTest, TheFaceStopsAsItsStopButtonWouldAndKeepsTheVolumeSetting) {
  app::TForm1Options o;
  o.SleepTimings = kShort;
  Build(std::move(o));
  player->controls.play();
  player->settings.setVolume(64);
  log.clear();
  form->SleepClick(15);
  // Compared by prefix, since the backend may add what the window showed in brackets after the
  // command.
  QTRY_VERIFY_WITH_TIMEOUT(
      std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("stop", 0) == 0; }) != log.end(),
      kBoundMs);
  // The stop is logged before the volume is put back, so the setting is read only once the timer
  // has finished.
  QTRY_COMPARE_WITH_TIMEOUT(form->SleepTimer().Minutes(), 0, kBoundMs);
  EXPECT_EQ(player->settings.volume(), 64);
  EXPECT_EQ(form->Label1->Caption(), QString::fromStdU16String(player->status())) << "the face says it stopped";
  EXPECT_TRUE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("volume 0", 0) == 0; }) !=
              log.end());
}

// A player whose stop fails: the timer's stop is a handler like the stop button's, so the failure
// shows the error box and the program goes on.
class FailingStop : public apptest::RecordingBackend {
 public:
  using RecordingBackend::RecordingBackend;
  bool Fail = false;
  // Throws before the base logs anything, so a failed stop leaves no line in the log.
  void stop() override {
    if (Fail) throw player::EPlayerError("无法停止");
    RecordingBackend::stop();
  }
};

TEST_F(FaceSleepTest, AStopThatFailsIsSaidInTheErrorBoxAndTheProgramGoesOn) {
  app::TForm1Options o;
  o.SleepTimings = kShort;
  FailingStop* failing = nullptr;
  // Builds the player by hand to put the failing backend in it. Ownership passes on to the form;
  // the raw pointers only let the test and the fixture reach the objects while the form lives.
  o.MakePlayer = [&] {
    auto b = std::make_unique<FailingStop>(log);
    failing = b.get();
    backend = b.get();
    auto p = std::make_unique<apptest::ScriptedStatusPlayer>(std::move(b));
    player = p.get();
    return p;
  };
  Build(std::move(o));
  player->controls.play();
  // Set only after play, so that starting the player cannot meet the failure.
  failing->Fail = true;
  form->SleepClick(1);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1u, kBoundMs);
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("无法停止"))) << boxes[0].text.toStdString();
  QTRY_COMPARE_WITH_TIMEOUT(form->SleepTimer().Minutes(), 0, kBoundMs);
  EXPECT_EQ(player->settings.volume(), 50) << "the volume setting is put back all the same";
}

}  // namespace
