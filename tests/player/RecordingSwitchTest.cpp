// The facade's recording switch against a scripted engine: where recordings go, what ends them, and
// what the face is told.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "player/MusicFolder.h"
#include "player/PlayerRecording.h"
#include "player/WindowsMediaPlayer.h"
#include "tests/player/ScriptedBackend.h"

namespace player {
namespace {

using testing::TScriptedBackend;

std::string U8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

class RecordingSwitchTest : public ::testing::Test {
 protected:
  RecordingSwitchTest() {
    auto backend = std::make_unique<TScriptedBackend>();
    engine = backend.get();
    player = std::make_unique<TWindowsMediaPlayer>(std::move(backend));
    player->recordingChanged = [this] { ++changes; };
    player->setRecordingRoot("/music/Velnor", 123);
  }

  const TRecordingTarget& lastTarget() {
    EXPECT_FALSE(engine->recordings.empty());
    EXPECT_TRUE(engine->recordings.back().has_value());
    static const TRecordingTarget none;
    return engine->recordings.empty() || !engine->recordings.back() ? none : *engine->recordings.back();
  }

  TScriptedBackend* engine;
  std::unique_ptr<TWindowsMediaPlayer> player;
  int changes = 0;
};

TEST_F(RecordingSwitchTest, RecordsIntoTheStationsOwnSafeFolder) {
  player->setRecordingStation(u"AC/DC 电台");
  player->setRecording(true);
  EXPECT_TRUE(player->recording());
  EXPECT_EQ(lastTarget().folder, "/music/Velnor/AC_DC 电台");
  EXPECT_EQ(lastTarget().station, "AC/DC 电台");
  EXPECT_EQ(lastTarget().minFreeBytes, 123u);
  EXPECT_EQ(changes, 1);
  // Switching it on is not a use of the player: the default station does not start.
  EXPECT_EQ(std::count(engine->commands.begin(), engine->commands.end(), "start"), 0);
  player->setRecording(false);
  EXPECT_FALSE(engine->recordings.back().has_value());
  EXPECT_EQ(changes, 2);
}

TEST_F(RecordingSwitchTest, WithoutAStationNameTheStreamsHostNamesTheFolder) {
  player->setURL(u"http://user@radio.example.org:8000/live?x=1");
  player->setRecording(true);
  EXPECT_EQ(lastTarget().folder, "/music/Velnor/radio.example.org");
}

TEST_F(RecordingSwitchTest, AnotherStationGetsItsOwnFolderOnlyWhileRecording) {
  player->setRecordingStation(u"One");
  EXPECT_TRUE(engine->recordings.empty());
  player->setRecording(true);
  player->setRecordingStation(u"Two");
  EXPECT_EQ(lastTarget().folder, "/music/Velnor/Two");
  EXPECT_EQ(engine->recordings.size(), 2u);
}

// The face names the station it tunes to before it sets the address: each tune while recording
// goes to the folder of the station named then.
TEST_F(RecordingSwitchTest, TuningWhileRecordingFollowsTheStationsName) {
  std::u16string onAir = u"First";
  player->setRecordingStationSource([&] { return onAir; });
  player->setURL(u"http://one.example.org/live");
  player->setRecording(true);
  EXPECT_EQ(lastTarget().folder, "/music/Velnor/First");
  onAir = u"Second";
  player->setURL(u"http://two.example.org/live");
  EXPECT_EQ(lastTarget().folder, "/music/Velnor/Second");
  EXPECT_EQ(lastTarget().station, "Second");
  // Without a name, the new stream's host.
  onAir.clear();
  player->setURL(u"http://three.example.org/live");
  EXPECT_EQ(lastTarget().folder, "/music/Velnor/three.example.org");
  player->setRecording(false);
  const std::size_t targets = engine->recordings.size();
  player->setURL(u"http://four.example.org/live");
  EXPECT_EQ(engine->recordings.size(), targets);
}

TEST_F(RecordingSwitchTest, ARecordingThatEndsByItselfSaysWhyUntilTheNextOne) {
  player->setURL(u"http://radio.example.org/live");
  player->setRecording(true);
  const struct {
    ERecordingEnd why;
    const char* text;
  } cases[] = {
      {ERecordingEnd::DiskFull, "录音已停止：磁盘空间不足"},
      {ERecordingEnd::WriteFailed, "录音已停止：无法写入录音文件"},
      {ERecordingEnd::TooSlow, "录音已停止：磁盘写入跟不上"},
      {ERecordingEnd::Unsupported, "录音已停止：这个电台的格式不能录音"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    player->setRecording(true);
    EXPECT_EQ(player->recordingProblem(), u"");
    const int before = changes;
    engine->recordingEnded(c.why);
    EXPECT_FALSE(player->recording());
    EXPECT_EQ(U8(player->recordingProblem()), c.text);
    EXPECT_EQ(changes, before + 1);
    // The status is the player's, not the recording's.
    EXPECT_EQ(U8(player->status()), "正在连接...");
  }
  // Once the listener stopped it, a late report changes nothing.
  player->setRecording(true);
  player->setRecording(false);
  const int before = changes;
  engine->recordingEnded(ERecordingEnd::DiskFull);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(player->recordingProblem(), u"");
}

// The recording as the face's menu and the bus object see it: nothing before the player is there,
// then the player's own state, and every change told, also the ones the recorder makes.
TEST(PlayerRecording, DrivesThePlayerOnceAttachedAndTellsOfEveryChange) {
  auto backend = std::make_unique<TScriptedBackend>();
  TScriptedBackend* engine = backend.get();
  TWindowsMediaPlayer player(std::move(backend));
  player.setRecordingRoot("/music/Velnor", 0);
  TPlayerRecording recording;
  int changes = 0;
  recording.setOnRecordingChanged([&] { ++changes; });
  recording.setRecording(true);
  EXPECT_FALSE(recording.recording());
  EXPECT_TRUE(engine->recordings.empty());

  recording.attach(&player, [] { return std::u16string(u"电台一"); });
  player.setURL(u"http://radio.example.org/live");
  recording.setRecording(true);
  EXPECT_TRUE(recording.recording());
  EXPECT_EQ(changes, 1);
  ASSERT_FALSE(engine->recordings.empty());
  ASSERT_TRUE(engine->recordings.back().has_value());
  EXPECT_EQ(engine->recordings.back()->folder, "/music/Velnor/电台一");

  engine->recordingEnded(ERecordingEnd::DiskFull);
  EXPECT_FALSE(recording.recording());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(U8(recording.problem()), "录音已停止：磁盘空间不足");

  // The folder the listener chose, asked at each start.
  std::string chosen = "/srv/recordings";
  recording.attach(
      &player, [] { return std::u16string(u"电台一"); }, [&] { return chosen; });
  recording.setRecording(true);
  EXPECT_EQ(engine->recordings.back()->folder, "/srv/recordings/电台一");
  EXPECT_EQ(engine->recordings.back()->minFreeBytes, TRecordingTarget{}.minFreeBytes);

  recording.attach(nullptr, nullptr);
  EXPECT_FALSE(player.recordingChanged);
  EXPECT_FALSE(recording.recording());
}

// The music folder as xdg-user-dirs keeps it, read the way its own tools read it.
TEST(MusicFolder, FromUserDirsElseMusicInHome) {
  QTemporaryDir dir;
  const std::string home = dir.path().toStdString();
  const std::string config = home + "/config";
  std::filesystem::create_directories(config);
  const char* oldHome = std::getenv("HOME");
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keepHome = oldHome ? oldHome : "";
  const std::string keepConfig = oldConfig ? oldConfig : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const struct {
    const char* name;
    const char* file;  // user-dirs.dirs; null: none
    std::string expected;
  } cases[] = {
      {"no file", nullptr, home + "/Music"},
      {"under home", "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/音乐\"\n", home + "/音乐"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"/srv/music\"\n", "/srv/music"},
      {"turned off", "XDG_MUSIC_DIR=\"$HOME/\"\n", home + "/Music"},
      {"commented out", "#XDG_MUSIC_DIR=\"/srv/music\"\n", home + "/Music"},
      {"escaped quote", "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n", home + "/My \"Music\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (c.file) std::ofstream(config + "/user-dirs.dirs") << c.file;
    EXPECT_EQ(MusicFolder().string(), c.expected);
  }
  if (oldHome) setenv("HOME", keepHome.c_str(), 1);
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace player
