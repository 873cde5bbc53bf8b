#pragma once

// A player engine that does what the test tells it: it records every command, hands out entry ids,
// raises the events the test asks for and runs on a clock that only the test moves.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/PlayerBackend.h"

namespace player::testing {

class TScriptedBackend final : public IPlayerBackend {
 public:
  // Commands so far, e.g. "start", "volume 50", "mute 0", "load mms://h/p", "stop".
  std::vector<std::string> commands;
  // Command names ("start", "load", "stop", "volume", "mute") that throw EPlayerError.
  std::set<std::string> failing;
  std::optional<double> playback;
  std::optional<double> cache;

  void start(IPlayerEvents& events) override {
    fail("start");
    m_events = &events;
    commands.push_back("start");
  }
  TEntryId load(const std::string& url) override {
    fail("load");
    commands.push_back("load " + url);
    return m_entry = ++m_lastEntry;
  }
  void setRecording(const std::optional<TRecordingTarget>& target) override {
    recordings.push_back(target);
    commands.push_back(target ? "record " + target->folder : "record off");
  }
  // Every recording target put, in order; empty ones stop.
  std::vector<std::optional<TRecordingTarget>> recordings;
  void stop() override {
    fail("stop");
    commands.push_back("stop");
  }
  void setVolume(int volume) override {
    fail("volume");
    commands.push_back("volume " + std::to_string(volume));
  }
  void setMute(bool mute) override {
    fail("mute");
    commands.push_back(std::string("mute ") + (mute ? "1" : "0"));
  }
  std::optional<double> playbackTime() override { return playback; }
  std::optional<double> cacheTime() override { return cache; }
  void armTimer(std::chrono::milliseconds delay) override { m_deadline = m_now + delay; }
  void cancelTimer() override { m_deadline.reset(); }
  std::chrono::milliseconds now() override { return m_now; }

  // Moves the clock, firing the timer at each deadline passed on the way.
  void advance(std::chrono::milliseconds by) {
    const auto target = m_now + by;
    while (m_deadline && *m_deadline <= target) {
      m_now = *m_deadline;
      m_deadline.reset();
      m_events->onTimer();
    }
    m_now = target;
  }

  // The entry of the last load; events below name it unless told otherwise.
  TEntryId entry() const { return m_entry; }
  bool timerArmed() const { return m_deadline.has_value(); }
  std::vector<std::string> loads() const {
    std::vector<std::string> result;
    for (const auto& c : commands)
      if (c.rfind("load ", 0) == 0) result.push_back(c);
    return result;
  }

  void startFile() { m_events->onStartFile(m_entry); }
  void fileLoaded(TEntryId entry = -1) { m_events->onFileLoaded(pick(entry)); }
  void playbackRestart() { m_events->onPlaybackRestart(m_entry); }
  void pausedForCache(bool paused) { m_events->onPausedForCache(m_entry, paused); }
  void cacheBuffering(int percent) { m_events->onCacheBuffering(m_entry, percent); }
  void endFile(EEndReason reason, TEntryId entry = -1) {
    TEndFile end;
    end.entry = pick(entry);
    end.reason = reason;
    m_events->onEndFile(end);
  }
  void recordingEnded(ERecordingEnd why) { m_events->onRecordingEnded(why); }
  void endWithError(EEngineError error, int httpStatus = 0) {
    TEndFile end;
    end.entry = m_entry;
    end.reason = EEndReason::Error;
    end.error = error;
    end.httpStatus = httpStatus;
    m_events->onEndFile(end);
  }

 private:
  void fail(const std::string& name) {
    if (failing.count(name)) throw EPlayerError("scripted failure: " + name);
  }
  TEntryId pick(TEntryId entry) const { return entry == -1 ? m_entry : entry; }

  IPlayerEvents* m_events = nullptr;
  TEntryId m_lastEntry = 0;
  TEntryId m_entry = 0;
  std::chrono::milliseconds m_now{0};
  std::optional<std::chrono::milliseconds> m_deadline;
};

}  // namespace player::testing
