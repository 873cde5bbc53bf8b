#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "player/MpvLibrary.h"
#include "player/PlayerBackend.h"

struct mpv_handle;
class QObject;
class QTimer;

namespace player {

struct TMpvOptions {
  // libmpv options set after the player's own, so they can override them (tests use
  // {"ao", "pcm"}, {"ao-pcm-file", path}).
  std::vector<std::pair<std::string, std::string>> extra;
  // Brings libmpv in; empty means LoadMpvLibrary.
  TMpvLoader loader;
};

// The engine behind the player: libmpv, set up for audio-only radio with no configuration files,
// scripts, input bindings or terminal output. Its events are carried to the thread that created
// this object (the UI thread) and delivered there.
//
// start() loads libmpv on a thread of its own and returns at once; until the library is in, the
// last load, volume and mute are held and then replayed in that order on the UI thread, and the
// times read empty. Entry ids are this object's own, never libmpv's. A library that cannot be
// loaded ends the waiting load with engine_error::kEngineUnavailable, and every later command
// throws.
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
  enum class EEngine { NotStarted, Loading, Ready, Unavailable };

  static void wakeup(void* self);
  void libraryLoaded(const TMpvLoad& load);
  void createHandle();
  void replay();
  void fail(const std::string& why);
  void requireEngine() const;
  // Asks libmpv to play `url` and returns libmpv's entry; throws EPlayerError.
  std::int64_t loadFile(const std::string& url);
  TEntryId own(std::int64_t mpvEntry) const;
  void drain();
  std::optional<double> doubleProperty(const char* name);
  void destroyHandle();

  TMpvOptions m_options;
  EEngine m_engine = EEngine::NotStarted;
  const TMpvApi* m_api = nullptr;  // set once the library is in
  std::string m_unavailable;       // why the engine cannot be had, once it cannot
  std::thread m_loader;
  mpv_handle* m_handle = nullptr;
  IPlayerEvents* m_events = nullptr;
  std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; the drain runs in its context
  QTimer* m_timer = nullptr;            // owned by m_receiver
  std::atomic<bool> m_drainQueued{false};

  // Held while the library loads.
  struct TPendingLoad {
    TEntryId entry;
    std::string url;
  };
  std::optional<TPendingLoad> m_pendingLoad;
  std::optional<int> m_pendingVolume;
  std::optional<bool> m_pendingMute;

  TEntryId m_lastEntry = 0;
  std::map<std::int64_t, TEntryId> m_entries;  // libmpv's entry → ours, for entries not yet ended
  std::int64_t m_entry = 0;  // libmpv's entry between its start-file and end-file events
  int m_httpStatus = 0;      // last HTTP error status logged for m_entry
};

}  // namespace player
