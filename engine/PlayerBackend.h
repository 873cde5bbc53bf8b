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

// Why a stream ended.
enum class EEndReason {
  Eof,       // the server closed the stream
  Finished,  // a stream that says it has an end (an HLS playlist with #EXT-X-ENDLIST) played to it
  Stop,      // IPlayerBackend::stop ended it
  Error,     // the attempt failed; TEndFile::error says why
};

// Why an attempt failed.
enum class EEngineError {
  LoadingFailed,          // nobody answered, or the server answered with an HTTP error (see httpStatus)
  AudioOutputInitFailed,  // the sound output could not be opened, or stopped taking sound
  UnknownFormat,          // the server answered with nothing that plays; also any failure not told apart
  ResourceUnavailable,    // no thread, socket, memory or sound server connection to be had; it may be later
  CertificateRefused,     // the https server's certificate is not one the engine trusts
};

struct TEndFile {
  TEntryId entry = 0;
  EEndReason reason = EEndReason::Eof;
  EEngineError error = EEngineError::UnknownFormat;  // meaningful with EEndReason::Error only
  int httpStatus = 0;  // last HTTP error status the stream's server answered, 0 when none was seen
};

// Where a recording of the stream goes: one file per title, in the stream's own format.
struct TRecordingTarget {
  std::string folder;   // UTF-8; made when missing
  std::string station;  // written into each file's tags
  // Less free space than this on the folder's file system ends the recording.
  std::uint64_t minFreeBytes = std::uint64_t{200} << 20;
};

// Why a recording ended by itself.
enum class ERecordingEnd {
  DiskFull,     // less free space than the target's floor, or none at all
  WriteFailed,  // the folder or a file could not be made or written
  TooSlow,      // the disk did not keep up with the stream
  Unsupported,  // the stream's codec has no container to be recorded in
};

// What an engine reports. Called on the UI thread only, never from inside an IPlayerBackend call.
class IPlayerEvents {
 public:
  // The attempt's thread has begun; the server has not been asked yet.
  virtual void onStartFile(TEntryId entry) = 0;
  // The stream is open and the sound output took it; sound has not necessarily come yet.
  virtual void onFileLoaded(TEntryId entry) = 0;
  // The first sound of the stream went to the output. Sent once per entry.
  virtual void onPlaybackRestart(TEntryId entry) = 0;
  // The last event of an entry. Sent for every entry except one replaced by a later load.
  virtual void onEndFile(const TEndFile& end) = 0;
  // The output ran dry (true) or has sound again (false); only after onPlaybackRestart.
  virtual void onPausedForCache(TEntryId entry, bool paused) = 0;
  // How far the refill has come while paused for cache, 0..100; 100 just before it resumes.
  virtual void onCacheBuffering(TEntryId entry, int percent) = 0;
  // The sound server holds (or releases) the stream's sound; the stream itself goes on.
  virtual void onOutputHeld(TEntryId, bool) {}
  // The one-shot timer armed with IPlayerBackend::armTimer has run out.
  virtual void onTimer() = 0;
  // A recording ended by itself; the stream plays on. The file being written was closed.
  virtual void onRecordingEnded(ERecordingEnd) {}

 protected:
  ~IPlayerEvents() = default;
};

// The engine under the player facade: FFmpeg's libraries in the program, a scripted fake in tests.
// Every call may throw EPlayerError.
class IPlayerBackend {
 public:
  virtual ~IPlayerBackend() = default;

  // Routes the engine's events to `events` from now on. Calling it again once it succeeded does
  // nothing; load before it throws.
  virtual void start(IPlayerEvents& events) = 0;
  // Replaces whatever plays with `url` (UTF-8) and returns the new entry.
  virtual TEntryId load(const std::string& url) = 0;
  // Ends the current entry with EEndReason::Stop.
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
  // Records whatever plays, from now on and across loads, into `target`; empty stops and closes the
  // file being written. Never waits for the disk.
  virtual void setRecording(const std::optional<TRecordingTarget>& target) { (void)target; }

  // One-shot timer; arming again replaces the earlier deadline.
  virtual void armTimer(std::chrono::milliseconds delay) = 0;
  virtual void cancelTimer() = 0;
  // Monotonic clock the timer runs on.
  virtual std::chrono::milliseconds now() = 0;
};

}  // namespace player
