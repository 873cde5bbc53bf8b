#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/PlayerBackend.h"

struct mpv_handle;
class QObject;
class QTimer;

namespace player {

struct TMpvOptions {
  // libmpv options set after the player's own, so they can override them (tests use
  // {"ao", "pcm"}, {"ao-pcm-file", path}).
  std::vector<std::pair<std::string, std::string>> extra;
};

// The engine behind the player: libmpv, set up for audio-only radio with no configuration files,
// scripts, input bindings or terminal output. Its events are carried to the thread that created
// this object (the UI thread) and delivered there; the handle is created on start(), not before.
class TMpvBackend final : public IPlayerBackend {
 public:
  explicit TMpvBackend(TMpvOptions options = {});
  ~TMpvBackend() override;
  TMpvBackend(const TMpvBackend&) = delete;
  TMpvBackend& operator=(const TMpvBackend&) = delete;

  void start(IPlayerEvents& events) override;
  TEntryId load(const std::string& url) override;
  void stop() override;
  void setVolume(int volume) override;
  void setMute(bool mute) override;
  std::optional<double> playbackTime() override;
  std::optional<double> cacheTime() override;
  void armTimer(std::chrono::milliseconds delay) override;
  void cancelTimer() override;
  std::chrono::milliseconds now() override;

 private:
  static void wakeup(void* self);
  void drain();
  std::optional<double> doubleProperty(const char* name);
  void destroyHandle();

  TMpvOptions m_options;
  mpv_handle* m_handle = nullptr;
  IPlayerEvents* m_events = nullptr;
  std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; the drain runs in its context
  QTimer* m_timer = nullptr;            // owned by m_receiver
  std::atomic<bool> m_drainQueued{false};
  TEntryId m_entry = 0;  // the entry between its start-file and end-file events
  int m_httpStatus = 0;  // last HTTP error status logged for m_entry
};

}  // namespace player
