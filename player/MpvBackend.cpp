#include "player/MpvBackend.h"

#include <QObject>
#include <QTimer>
#include <clocale>
#include <cstring>
#include <system_error>

#include "player/MpvApi.h"

namespace player {

namespace {

void Check(const TMpvApi& api, int error, const std::string& what) {
  if (error < 0) throw EPlayerError(what + ": " + api.error_string(error));
}

// The player's own settings. Radio only: nothing from the user's mpv setup, no video, no scripts,
// no key bindings, nothing on the terminal.
const std::pair<const char*, const char*> kOwnOptions[] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"ytdl", "no"},  // its hook would otherwise run after every failed load
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"osc", "no"},
    {"vid", "no"},
    {"video", "no"},
    {"vo", "null"},
    {"audio-display", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-terminal", "no"},
    {"terminal", "no"},
    {"msg-level", "all=no"},
    {"idle", "yes"},
    {"audio-client-name", "Velnor"},
    // Live radio: a few seconds ahead are plenty and nothing seeks back, so the back buffer would
    // only make the memory grow for as long as a station plays.
    {"cache", "yes"},
    {"cache-secs", "20"},
    {"demuxer-max-bytes", "4MiB"},
    {"demuxer-max-back-bytes", "0"},
    {"cache-pause-wait", "2"},
    {"network-timeout", "10"},
};

// The end-of-file report says "loading failed" both for a refused connection and for a server that
// answered 404; FFmpeg's log line tells them apart.
int HttpErrorStatus(const char* text) {
  const char* found = std::strstr(text, "HTTP error ");
  if (!found) return 0;
  int status = 0;
  for (const char* p = found + std::strlen("HTTP error "); *p >= '0' && *p <= '9'; ++p) status = status * 10 + (*p - '0');
  return status;
}

EEndReason Reason(int reason) {
  switch (reason) {
    case MPV_END_FILE_REASON_EOF:
      return EEndReason::Eof;
    case MPV_END_FILE_REASON_STOP:
      return EEndReason::Stop;
    case MPV_END_FILE_REASON_QUIT:
      return EEndReason::Quit;
    case MPV_END_FILE_REASON_REDIRECT:
      return EEndReason::Redirect;
    default:
      return EEndReason::Error;
  }
}

enum : uint64_t { kCoreIdle = 1, kPausedForCache, kCacheBuffering };

}  // namespace

TMpvBackend::TMpvBackend(TMpvOptions options)
    : m_options(std::move(options)), m_receiver(std::make_unique<QObject>()) {
  m_timer = new QTimer(m_receiver.get());
  m_timer->setSingleShot(true);
  QObject::connect(m_timer, &QTimer::timeout, m_receiver.get(), [this] {
    if (m_events) m_events->onTimer();
  });
}

TMpvBackend::~TMpvBackend() {
  // The loader must not outlive the receiver it reports to; its report, if still queued, dies with
  // the receiver.
  if (m_loader.joinable()) m_loader.join();
  destroyHandle();
}

void TMpvBackend::destroyHandle() {
  if (!m_handle) return;
  // After this returns the callback can no longer run, so nothing posts to the receiver any more;
  // drains already posted die with the receiver.
  m_api->set_wakeup_callback(m_handle, nullptr, nullptr);
  m_api->terminate_destroy(m_handle);
  m_handle = nullptr;
}

void TMpvBackend::start(IPlayerEvents& events) {
  if (m_engine == EEngine::Unavailable) throw EPlayerError(m_unavailable);
  if (m_engine != EEngine::NotStarted) return;
  // Loading libmpv takes a good fifth of a second, and the first use comes before the window is
  // shown; so it loads beside the UI thread, which only hears back through the receiver.
  TMpvLoader loader = m_options.loader ? m_options.loader : TMpvLoader(&LoadMpvLibrary);
  QObject* receiver = m_receiver.get();
  m_events = &events;
  try {
    m_loader = std::thread([this, loader = std::move(loader), receiver] {
      TMpvLoad load;
      try {
        load = loader();
      } catch (const std::exception& e) {
        load = {nullptr, std::string("无法加载播放引擎: ") + e.what()};
      } catch (...) {
        load = {};
      }
      if (!load.api && load.error.empty()) load.error = "无法加载播放引擎";
      QMetaObject::invokeMethod(receiver, [this, load] { libraryLoaded(load); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    throw EPlayerError("无法启动播放器: 系统资源不足");
  }
  m_engine = EEngine::Loading;
}

void TMpvBackend::libraryLoaded(const TMpvLoad& load) {
  // The loader has said its last word and is on its way out.
  m_loader.join();
  if (!load.api) {
    fail(load.error);
    return;
  }
  m_api = load.api;
  try {
    createHandle();
  } catch (const EPlayerError& e) {
    fail(e.what());
    return;
  }
  m_engine = EEngine::Ready;
  replay();
}

void TMpvBackend::createHandle() {
  // libmpv parses numbers with the C library, and Qt may have set a locale with a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  const TMpvApi& api = *m_api;
  mpv_handle* handle = api.create();
  if (!handle) throw EPlayerError("无法创建播放器");
  try {
    for (const auto& [name, value] : kOwnOptions) {
      Check(api, api.set_option_string(handle, name, value), std::string("播放器不接受设置 ") + name);
    }
    for (const auto& [name, value] : m_options.extra) {
      Check(api, api.set_option_string(handle, name.c_str(), value.c_str()), "播放器不接受设置 " + name);
    }
    Check(api, api.initialize(handle), "无法启动播放器");
    // Warnings are where the HTTP status of a failed connection shows; nothing is printed.
    Check(api, api.request_log_messages(handle, "warn"), "无法启动播放器");
    Check(api, api.observe_property(handle, kCoreIdle, "core-idle", MPV_FORMAT_FLAG), "无法启动播放器");
    Check(api, api.observe_property(handle, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG), "无法启动播放器");
    Check(api, api.observe_property(handle, kCacheBuffering, "cache-buffering-state", MPV_FORMAT_INT64),
          "无法启动播放器");
  } catch (...) {
    api.terminate_destroy(handle);
    throw;
  }
  m_handle = handle;
  api.set_wakeup_callback(m_handle, &TMpvBackend::wakeup, this);
  // Events may have queued up before the callback was set.
  wakeup(this);
}

void TMpvBackend::replay() {
  // Nobody is left to hear of a refused volume or mute: the engine keeps its own, as it would have
  // when the command came after the load.
  if (m_pendingVolume) {
    double value = *m_pendingVolume;
    m_api->set_property(m_handle, "volume", MPV_FORMAT_DOUBLE, &value);
  }
  if (m_pendingMute) {
    int value = *m_pendingMute ? 1 : 0;
    m_api->set_property(m_handle, "mute", MPV_FORMAT_FLAG, &value);
  }
  m_pendingVolume.reset();
  m_pendingMute.reset();
  if (!m_pendingLoad) return;
  const TPendingLoad pending = std::move(*m_pendingLoad);
  m_pendingLoad.reset();
  try {
    m_entries[loadFile(pending.url)] = pending.entry;
  } catch (const EPlayerError&) {
    // The caller that asked for it has long returned; the attempt fails like any other.
    TEndFile end;
    end.entry = pending.entry;
    end.reason = EEndReason::Error;
    end.error = MPV_ERROR_COMMAND;
    m_events->onEndFile(end);
  }
}

void TMpvBackend::fail(const std::string& why) {
  m_engine = EEngine::Unavailable;
  m_unavailable = why;
  m_pendingVolume.reset();
  m_pendingMute.reset();
  if (!m_pendingLoad) return;
  TEndFile end;
  end.entry = m_pendingLoad->entry;
  end.reason = EEndReason::Error;
  end.error = engine_error::kEngineUnavailable;
  m_pendingLoad.reset();
  m_events->onEndFile(end);
}

void TMpvBackend::requireEngine() const {
  if (m_engine == EEngine::Unavailable) throw EPlayerError(m_unavailable);
  if (m_engine == EEngine::NotStarted) throw EPlayerError("播放器尚未启动");
}

void TMpvBackend::wakeup(void* self) {
  // Runs on any libmpv thread: only hand over to the UI thread, and only once per drain.
  auto* backend = static_cast<TMpvBackend*>(self);
  if (backend->m_drainQueued.exchange(true)) return;
  QMetaObject::invokeMethod(backend->m_receiver.get(), [backend] { backend->drain(); }, Qt::QueuedConnection);
}

TEntryId TMpvBackend::own(std::int64_t mpvEntry) const {
  const auto found = m_entries.find(mpvEntry);
  return found == m_entries.end() ? 0 : found->second;
}

void TMpvBackend::drain() {
  m_drainQueued = false;
  while (m_handle) {
    mpv_event* event = m_api->wait_event(m_handle, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    switch (event->event_id) {
      case MPV_EVENT_START_FILE: {
        m_entry = static_cast<mpv_event_start_file*>(event->data)->playlist_entry_id;
        m_httpStatus = 0;
        // Entries replaced before they started never get an end-file; the engine's ids only grow.
        m_entries.erase(m_entries.begin(), m_entries.lower_bound(m_entry));
        m_events->onStartFile(own(m_entry));
        break;
      }
      case MPV_EVENT_FILE_LOADED:
        m_events->onFileLoaded(own(m_entry));
        break;
      case MPV_EVENT_PLAYBACK_RESTART:
        m_events->onPlaybackRestart(own(m_entry));
        break;
      case MPV_EVENT_END_FILE: {
        const auto* data = static_cast<mpv_event_end_file*>(event->data);
        TEndFile end;
        end.entry = own(data->playlist_entry_id);
        end.reason = Reason(data->reason);
        end.error = end.reason == EEndReason::Error ? data->error : 0;
        end.httpStatus = data->playlist_entry_id == m_entry ? m_httpStatus : 0;
        if (end.reason == EEndReason::Redirect && end.entry != 0 && data->playlist_insert_id != 0) {
          // The playlist's first entry carries the attempt on, under an id of ours.
          end.insertedEntry = ++m_lastEntry;
          m_entries[data->playlist_insert_id] = end.insertedEntry;
        }
        m_entries.erase(data->playlist_entry_id);
        if (data->playlist_entry_id == m_entry) m_entry = 0;
        m_events->onEndFile(end);
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<mpv_event_log_message*>(event->data);
        if (const int status = HttpErrorStatus(message->text)) m_httpStatus = status;
        break;
      }
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<mpv_event_property*>(event->data);
        const TEntryId entry = own(m_entry);
        if (property->format == MPV_FORMAT_FLAG && event->reply_userdata == kCoreIdle) {
          m_events->onCoreIdle(entry, *static_cast<int*>(property->data) != 0);
        } else if (property->format == MPV_FORMAT_FLAG && event->reply_userdata == kPausedForCache) {
          m_events->onPausedForCache(entry, *static_cast<int*>(property->data) != 0);
        } else if (property->format == MPV_FORMAT_INT64 && event->reply_userdata == kCacheBuffering) {
          m_events->onCacheBuffering(entry, static_cast<int>(*static_cast<int64_t*>(property->data)));
        }
        break;
      }
      default:
        break;
    }
  }
}

std::int64_t TMpvBackend::loadFile(const std::string& url) {
  const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
  mpv_node result;
  Check(*m_api, m_api->command_ret(m_handle, command, &result), "播放器无法打开该地址");
  std::int64_t entry = 0;
  if (result.format == MPV_FORMAT_NODE_MAP) {
    for (int i = 0; i < result.u.list->num; ++i) {
      if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
          result.u.list->values[i].format == MPV_FORMAT_INT64) {
        entry = result.u.list->values[i].u.int64;
      }
    }
  }
  m_api->free_node_contents(&result);
  if (entry == 0) throw EPlayerError("播放器无法打开该地址");
  return entry;
}

TEntryId TMpvBackend::load(const std::string& url) {
  requireEngine();
  if (m_engine == EEngine::Loading) {
    m_pendingLoad = TPendingLoad{++m_lastEntry, url};
    return m_pendingLoad->entry;
  }
  const std::int64_t mpvEntry = loadFile(url);
  return m_entries[mpvEntry] = ++m_lastEntry;
}

void TMpvBackend::stop() {
  requireEngine();
  if (m_engine == EEngine::Loading) {
    m_pendingLoad.reset();
    return;
  }
  const char* command[] = {"stop", nullptr};
  Check(*m_api, m_api->command(m_handle, command), "播放器无法停止");
}

void TMpvBackend::setVolume(int volume) {
  requireEngine();
  if (m_engine == EEngine::Loading) {
    m_pendingVolume = volume;
    return;
  }
  double value = volume;
  Check(*m_api, m_api->set_property(m_handle, "volume", MPV_FORMAT_DOUBLE, &value), "无法设置音量");
}

void TMpvBackend::setMute(bool mute) {
  requireEngine();
  if (m_engine == EEngine::Loading) {
    m_pendingMute = mute;
    return;
  }
  int value = mute ? 1 : 0;
  Check(*m_api, m_api->set_property(m_handle, "mute", MPV_FORMAT_FLAG, &value), "无法设置静音");
}

std::optional<double> TMpvBackend::doubleProperty(const char* name) {
  if (!m_handle) return std::nullopt;  // not loaded yet, or never will be
  double value = 0;
  if (m_api->get_property(m_handle, name, MPV_FORMAT_DOUBLE, &value) < 0) return std::nullopt;
  return value;
}

std::optional<double> TMpvBackend::playbackTime() { return doubleProperty("playback-time"); }

std::optional<double> TMpvBackend::cacheTime() { return doubleProperty("demuxer-cache-time"); }

void TMpvBackend::armTimer(std::chrono::milliseconds delay) {
  m_timer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, delay.count())));
}

void TMpvBackend::cancelTimer() { m_timer->stop(); }

std::chrono::milliseconds TMpvBackend::now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace player
