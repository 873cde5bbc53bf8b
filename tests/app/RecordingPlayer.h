#pragma once
// A player engine for window tests: records every command in a shared log and lets the test push
// engine events; plus a player whose status text and stopped state a test can set outright.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/PlayerBackend.h"
#include "player/PlayerCore.h"
#include "player/WindowsMediaPlayer.h"

namespace apptest {

class RecordingBackend : public player::IPlayerBackend {
 public:
  explicit RecordingBackend(std::vector<std::string>& log) : log_(log) {}
  // Called before each command is logged; lets a test note what the window showed at that moment.
  std::function<std::string()> Snapshot;
  bool FailLoads = false;
  // The stream's own title as the engine would report it (UTF-8).
  std::string NowPlaying;

  void start(player::IPlayerEvents& events) override {
    events_ = &events;
    Log("start");
  }
  player::TEntryId load(const std::string& url) override {
    if (FailLoads) throw player::EPlayerError("无法打开该电台");
    Log("load " + url);
    return ++entry_;
  }
  void stop() override { Log("stop"); }
  void setVolume(int volume) override { Log("volume " + std::to_string(volume)); }
  void setMute(bool mute) override { Log(mute ? "mute on" : "mute off"); }
  std::optional<double> playbackTime() override { return position_; }
  std::optional<double> cacheTime() override { return position_; }
  std::string nowPlaying() override { return NowPlaying; }
  void armTimer(std::chrono::milliseconds) override {}
  void cancelTimer() override {}
  std::chrono::milliseconds now() override { return std::chrono::milliseconds(0); }

  player::IPlayerEvents* Events() const { return events_; }
  player::TEntryId Entry() const { return entry_; }
  void SetPosition(std::optional<double> p) { position_ = p; }

 private:
  void Log(const std::string& line) { log_.push_back(Snapshot ? line + " [" + Snapshot() + "]" : line); }
  std::vector<std::string>& log_;
  player::IPlayerEvents* events_ = nullptr;
  player::TEntryId entry_ = 0;
  std::optional<double> position_;
};

// The status text and the stopped state are scripted separately, as the window must take each from
// its own read; Script sets both. What is not scripted is the real player's.
class ScriptedStatusPlayer : public player::TWindowsMediaPlayer {
 public:
  using player::TWindowsMediaPlayer::TWindowsMediaPlayer;
  std::optional<std::u16string> Status;
  std::optional<bool> Stopped;
  // While set, every read of the stopped state fails with this message.
  std::optional<std::string> StateError;

  void Script(std::u16string status, bool stopped) {
    Status = std::move(status);
    Stopped = stopped;
  }
  std::u16string status() override { return Status ? *Status : player::TWindowsMediaPlayer::status(); }
  bool stopped() override {
    if (StateError) throw player::EPlayerError(*StateError);
    return Stopped ? *Stopped : player::TWindowsMediaPlayer::stopped();
  }
};

}  // namespace apptest
