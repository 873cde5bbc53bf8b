#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"
#include "engine/PlayerBackend.h"
#include "engine/Recorder.h"
#include "engine/StreamAttempt.h"

class QObject;
class QTimer;

namespace player {

struct TFfmpegOptions {
  // Where the sound goes; empty means the sound server (or ALSA where none runs).
  std::shared_ptr<IAudioOutput> output;
  TEngineLimits limits;
};

// The engine behind the player: FFmpeg's libraries for every protocol, container and codec, our own
// glue from the demuxer to the sound server. Each load runs as an attempt on a thread of its own;
// the UI thread only starts and aborts attempts and reads the snapshot they publish, so no call
// here waits on a thread, the network or the sound server. Reports reach IPlayerEvents on the
// thread that created this object.
class TFfmpegBackend final : public IPlayerBackend {
 public:
  explicit TFfmpegBackend(TFfmpegOptions options = {});
  ~TFfmpegBackend() override;
  TFfmpegBackend(const TFfmpegBackend&) = delete;
  TFfmpegBackend& operator=(const TFfmpegBackend&) = delete;

  void start(IPlayerEvents& events) override;
  TEntryId load(const std::string& url) override;
  void stop() override;
  void setVolume(int volume) override;
  void setMute(bool mute) override;
  std::optional<double> playbackTime() override;
  std::optional<double> cacheTime() override;
  std::string nowPlaying() override;
  void setRecording(const std::optional<TRecordingTarget>& target) override;
  void armTimer(std::chrono::milliseconds delay) override;
  void cancelTimer() override;
  std::chrono::milliseconds now() override;

 private:
  void endCurrent();

  TFfmpegOptions m_options;
  std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; reports run in its context
  QTimer* m_timer = nullptr;            // owned by m_receiver
  std::shared_ptr<TEventPost> m_post;
  std::shared_ptr<TTransportMemory> m_transports = std::make_shared<TTransportMemory>();
  // For the engine's life: a station's titles are read the same way after every reconnect.
  std::shared_ptr<TTitleCharsets> m_titleCharsets = std::make_shared<TTitleCharsets>();
  // Outlives the attempts that feed it only as long as they hold it; its thread ends with the last.
  std::shared_ptr<TRecorder> m_recorder;
  std::optional<TRecordingTarget> m_pendingRecording;  // asked for before start
  struct TRunning {
    std::shared_ptr<TStreamAttempt> attempt;
    std::thread thread;
  };
  std::shared_ptr<TStreamAttempt> m_current;
  std::thread m_currentThread;
  // Aborted attempts that may still be winding down; joined once finished, and all at teardown, so
  // that none runs TLS or FFmpeg teardown after the process's own cleanup.
  std::vector<TRunning> m_leaving;
  TEntryId m_lastEntry = 0;
};

}  // namespace player
