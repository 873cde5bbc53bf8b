#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/PlayerError.h"

namespace player {

// Playlist entry of the engine. Every load gets a fresh one, so an event that names an older
// entry can be told apart from the current stream's. 0 means "no entry".
using TEntryId = std::int64_t;

enum class EEndReason { Eof, Stop, Quit, Error, Redirect };

// Engine error codes the player tells apart.
namespace engine_error {
inline constexpr int kLoadingFailed = -13;
inline constexpr int kAudioOutputInitFailed = -14;
inline constexpr int kNothingToPlay = -16;
inline constexpr int kUnknownFormat = -17;
inline constexpr int kUnsupported = -18;
// The engine itself could not be brought into the process. Retrying cannot help.
inline constexpr int kEngineUnavailable = -1000;
// A thread, a socket or the sound server's connection could not be had; it may be later.
inline constexpr int kResourceUnavailable = -1001;
// The https server's certificate is not one the engine trusts (expired, for another host, signed by
// nobody it knows). Playing anyway would not be safe.
inline constexpr int kCertificateRefused = -1002;
}  // namespace engine_error

struct TEndFile {
  TEntryId entry = 0;
  EEndReason reason = EEndReason::Eof;
  int error = 0;       // engine error code, only with EEndReason::Error
  int httpStatus = 0;  // last HTTP error status the stream's server answered, 0 when none was seen
  TEntryId insertedEntry = 0;  // with EEndReason::Redirect: the entry that carries on
};

// What an engine reports. Called on the UI thread only, never from inside an IPlayerBackend call.
class IPlayerEvents {
 public:
  virtual void onStartFile(TEntryId entry) = 0;
  virtual void onFileLoaded(TEntryId entry) = 0;
  virtual void onPlaybackRestart(TEntryId entry) = 0;
  virtual void onEndFile(const TEndFile& end) = 0;
  virtual void onCoreIdle(TEntryId entry, bool idle) = 0;
  virtual void onPausedForCache(TEntryId entry, bool paused) = 0;
  virtual void onCacheBuffering(TEntryId entry, int percent) = 0;
  // The sound server holds (or releases) the stream's sound; the stream itself goes on.
  virtual void onOutputHeld(TEntryId, bool) {}
  // The one-shot timer armed with IPlayerBackend::armTimer has run out.
  virtual void onTimer() = 0;

 protected:
  ~IPlayerEvents() = default;
};

// The engine under the player facade: FFmpeg's libraries in the program, a scripted fake in tests.
// Every call may throw EPlayerError.
class IPlayerBackend {
 public:
  virtual ~IPlayerBackend() = default;

  // Brings the engine up and routes its events to `events` from now on. The engine may come up
  // later, in the background: commands given meanwhile take effect once it is up, and an engine
  // that never comes reports the load it was given as ended with kEngineUnavailable. Calling it
  // again once it succeeded does nothing.
  virtual void start(IPlayerEvents& events) = 0;
  // Replaces whatever plays with `url` (UTF-8) and returns the new entry.
  virtual TEntryId load(const std::string& url) = 0;
  virtual void stop() = 0;
  virtual void setVolume(int volume) = 0;  // 0..100
  virtual void setMute(bool mute) = 0;

  // Seconds played of the current stream; empty while nothing plays.
  virtual std::optional<double> playbackTime() = 0;
  // Stream time up to which data has arrived; empty while nothing is cached.
  virtual std::optional<double> cacheTime() = 0;
  // The current stream's own "now playing" text (an ICY or ASF title), UTF-8; empty when the
  // stream has sent none. Never blocks.
  virtual std::string nowPlaying() { return {}; }

  // One-shot timer; arming again replaces the earlier deadline.
  virtual void armTimer(std::chrono::milliseconds delay) = 0;
  virtual void cancelTimer() = 0;
  // Monotonic clock the timer runs on.
  virtual std::chrono::milliseconds now() = 0;
};

}  // namespace player
