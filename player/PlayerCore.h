#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/PlayerBackend.h"

namespace player {

// How the player keeps a live stream going on its own.
struct TPlayerPolicy {
  // A stream whose data and play position have not moved for this long counts as dropped; so does
  // a connection attempt that has not loaded a stream by then.
  std::chrono::milliseconds stallTimeout{10'000};
  // Waits before the 1st, 2nd, ... reconnect attempt; the last one repeats.
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds(1), std::chrono::seconds(2),
                                                 std::chrono::seconds(4), std::chrono::seconds(8),
                                                 std::chrono::seconds(15)};
  // A connection that played this long before it dropped starts the back-off afresh.
  std::chrono::milliseconds stableAfter{30'000};
};

// "mm:ss", or "h:mm:ss" from one hour on, of whole seconds. Empty for no value or NaN; negative
// values show as zero.
std::u16string FormatPosition(std::optional<double> seconds);

// Lower-cases the scheme of `url` and nothing else: the engine matches "mms://" case-sensitively.
std::u16string NormalizeStreamURL(const std::u16string& url);

std::string ToUtf8(const std::u16string& text);

// The player's state machine: turns the operations of the facade and the engine's events into
// engine commands and the status text. Engine-agnostic and clock-agnostic, so that every decision
// can be replayed from a script. UI thread only.
class TPlayerCore final : private IPlayerEvents {
 public:
  TPlayerCore(IPlayerBackend& backend, TPlayerPolicy policy);
  TPlayerCore(const TPlayerCore&) = delete;
  TPlayerCore& operator=(const TPlayerCore&) = delete;

  void setURL(const std::u16string& url);
  std::u16string URL();
  std::u16string status();
  // True exactly when status() is the stopped text.
  bool stopped();
  void play();
  void stop();
  std::u16string currentPositionString();
  // Seconds played of the loaded stream, as currentPositionString shows them; empty while none is.
  // Never negative, never NaN.
  std::optional<double> position();
  int volume();
  void setVolume(int volume);
  std::int16_t mute();
  void setMute(std::int16_t mute);
  // The address the first use starts instead of the default station's. Not an operation: it
  // neither starts the player nor counts as its first use; after the first use it does nothing.
  void setInitialURL(const std::u16string& url);
  // The playing stream's own title; empty unless a stream is loaded and has sent one.
  std::u16string nowPlaying();
  // Records whatever plays into `target` (empty stops); neither starts the player nor counts as a use.
  void setRecording(const std::optional<TRecordingTarget>& target) { m_backend.setRecording(target); }
  // Called when a recording ended by itself.
  std::function<void(ERecordingEnd)> recordingEnded;

 private:
  enum class EPhase {
    Stopped,     // nothing plays and nothing will until play or a new URL
    Connecting,  // an attempt is on its way, no stream loaded yet
    Playing,
    Buffering,
    Waiting,  // between attempts, the back-off timer runs
  };

  // The initial settings are taken at the first operation, not at construction.
  void ensureStarted();
  // Starts a fresh session on the current URL: earlier failures and back-off are forgotten.
  void startSession();
  void connect();
  void scheduleRetry();
  void dropped(std::optional<std::u16string> error);
  void armWatchdog();
  void checkProgress();
  bool isCurrent(TEntryId entry) const { return entry != 0 && entry == m_entry; }
  bool isActive() const;

  void onStartFile(TEntryId entry) override;
  void onFileLoaded(TEntryId entry) override;
  void onPlaybackRestart(TEntryId entry) override;
  void onEndFile(const TEndFile& end) override;
  void onPausedForCache(TEntryId entry, bool paused) override;
  void onCacheBuffering(TEntryId entry, int percent) override;
  void onOutputHeld(TEntryId entry, bool held) override;
  void onTimer() override;
  void onRecordingEnded(ERecordingEnd why) override {
    if (recordingEnded) recordingEnded(why);
  }

  IPlayerBackend& m_backend;
  const TPlayerPolicy m_policy;

  bool m_started = false;
  std::u16string m_url;
  std::u16string m_initialURL;  // empty: the default station
  int m_volume = 50;
  std::int16_t m_mute = 0;

  EPhase m_phase = EPhase::Stopped;
  TEntryId m_entry = 0;
  bool m_loaded = false;         // the current attempt has loaded its stream
  bool m_sessionPlayed = false;  // some attempt of this session has loaded its stream
  bool m_pausedForCache = false;
  int m_bufferPercent = 0;
  bool m_outputHeld = false;  // the sound server holds our sound (corked, device suspended)
  std::u16string m_error;     // why the session's first connection failed; empty when it did not
  std::size_t m_retries = 0;  // attempts since the last stable connection
  std::chrono::milliseconds m_loadedAt{0};
  std::chrono::milliseconds m_lastProgressAt{0};
  std::optional<double> m_lastPlaybackTime;
  std::optional<double> m_lastCacheTime;
};

}  // namespace player
