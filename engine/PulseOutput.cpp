#include "engine/PulseOutput.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace player {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 3s;
// Two seconds at the server, asked for three quarters of a second at a time: this thread wakes 1.3
// times a second, and the decoder, which refills the queue when a request has taken half of it, as
// often. The server then runs its sink with half a second of latency (the target less two requests)
// and wakes rarely too. A radio stream never needs the short latency that smaller requests would buy;
// all of it stays well below the few seconds a station sends at once on connection, so the decoder
// finds what it needs already received.
constexpr pa_usec_t kTargetLength = 2'000'000;
constexpr pa_usec_t kMinimumRequest = 750'000;
// The server starts playing as soon as this much is there, and the buffer then grows to its full
// length from what the station sends at the connection's start.
constexpr pa_usec_t kPreroll = 60'000;
// A request of the server is met from the queue, which a request leaves at most half full.
constexpr int kQueueMilliseconds = 1000;
// A push wakes this thread only when the server holds less than this: above, its next request
// (due when it holds the target less a request, 1.25 s) comes first. Below, a request went unmet.
constexpr std::int64_t kWakeBelowUs = 1'000'000;

pa_volume_t ToPulseVolume(int volume) {
  // The server's own curve is cubic, like the volume knobs listeners know.
  return static_cast<pa_volume_t>(static_cast<std::uint64_t>(PA_VOLUME_NORM) * std::clamp(volume, 0, 100) / 100);
}

}  // namespace

// The loop exists for the object's whole life, so that any thread may wake it at any time.
TPulseOutput::TPulseOutput() : m_loop(pa_mainloop_new()) {
  std::lock_guard lock(m_mutex);
  startThread();
}

TPulseOutput::~TPulseOutput() {
  if (m_thread.joinable()) {
    m_quit = true;
    wake();
    m_thread.join();
  }
  if (m_loop) pa_mainloop_free(m_loop);
}

TOutputOpen TPulseOutput::open(const std::atomic<bool>& abort) {
  std::unique_lock lock(m_mutex);
  if (m_state == EState::Ready) return {m_format, EOutputError::None, {}};
  if (!m_thread.joinable()) {
    if (!m_loop) return {std::nullopt, EOutputError::NoResources, "cannot create the sound server's main loop"};
    if (!startThread()) return {std::nullopt, EOutputError::NoResources, "cannot start the sound thread"};
  } else if (m_state == EState::Failed) {
    m_state = EState::Connecting;
    m_restart = true;
    wake();
  }
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  while (m_state == EState::Connecting && !abort && std::chrono::steady_clock::now() < deadline)
    m_stateChanged.wait_for(lock, 100ms);
  if (m_state == EState::Ready) return {m_format, EOutputError::None, {}};
  if (m_state == EState::Connecting) {
    // Slow or stuck server: give up on this connection; the next open tries afresh.
    m_state = EState::Failed;
  }
  return {std::nullopt, EOutputError::NoDevice, m_noServer ? "no sound server" : "the sound server failed"};
}

bool TPulseOutput::write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) {
  // Nothing is played while the server holds the stream; a queue that waited for room would stop
  // the network reads behind it and let the station drop us.
  if (held()) return !abort;
  std::shared_ptr<TPcmQueue> queue;
  std::size_t frameBytes = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_state != EState::Ready) return false;
    queue = m_queue;
    frameBytes = static_cast<std::size_t>(m_format.bytesPerFrame());
  }
  // A stream that fails closes its queue, which ends this push.
  return queue->push(data, frames * frameBytes, abort, [this] {
    // While the server holds plenty, its next request comes in time to take what was queued: this
    // thread sleeps on, and a batch of decoded sound costs no wake-up of its own.
    if (serverHeldUs() >= kWakeBelowUs) return false;
    m_hungry = true;
    wake();
    return true;
  });
}

void TPulseOutput::discard() {
  {
    std::lock_guard lock(m_mutex);
    if (m_queue) m_queue->clear();
  }
  m_played = 0;
  m_serverHeldUs = 0;
  m_starved = false;
  m_discard = true;
  wake();
}

void TPulseOutput::setVolume(int volume) {
  m_volume = volume;
  m_volumeDirty = true;
  wake();
}

void TPulseOutput::setMute(bool mute) {
  m_mute = mute;
  m_volumeDirty = true;
  wake();
}

bool TPulseOutput::startThread() {
  if (!m_loop) return false;
  m_state = EState::Connecting;
  try {
    m_thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "velnor-sound");
      run();
    });
  } catch (const std::system_error&) {
    m_state = EState::Down;
    return false;
  }
  return true;
}

void TPulseOutput::wake() {
  if (m_loop) pa_mainloop_wakeup(m_loop);
}

void TPulseOutput::setState(EState state) {
  {
    std::lock_guard lock(m_mutex);
    m_state = state;
    if (state != EState::Ready && m_queue) m_queue->close();
  }
  m_stateChanged.notify_all();
}

// --- the sound thread -------------------------------------------------------------------------

void TPulseOutput::run() {
  connectContext();
  while (!m_quit) {
    if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0) break;
    service();
  }
  teardown();
}

void TPulseOutput::connectContext() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Velnor");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "velnor");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "velnor");
  m_context = pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), "Velnor", props);
  pa_proplist_free(props);
  m_noServer = false;
  if (!m_context) {
    setState(EState::Failed);
    return;
  }
  pa_context_set_state_callback(m_context, &TPulseOutput::contextState, this);
  // Never start a server of our own: where none runs, ALSA is the better fallback.
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    m_noServer = true;
    setState(EState::Failed);
  }
}

void TPulseOutput::teardown() {
  if (m_stream) {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_started_callback(m_stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
    pa_stream_set_event_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
  }
  m_corkRequested = false;
  m_suspended = false;
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
}

void TPulseOutput::service() {
  if (m_restart.exchange(false)) {
    teardown();
    connectContext();
  }
  if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
  if (m_discard.exchange(false)) {
    pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }
  if (m_volumeDirty.exchange(false)) applyVolume();
  if (m_hungry.exchange(false)) {
    const std::size_t writable = pa_stream_writable_size(m_stream);
    if (writable != static_cast<std::size_t>(-1) && writable > 0) feed(writable);
  }
}

void TPulseOutput::feed(std::size_t bytes) {
  while (bytes > 0) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(m_stream, &buffer, &size) < 0 || !buffer) return;
    const std::size_t frameBytes = static_cast<std::size_t>(m_format.bytesPerFrame());
    const std::size_t got = m_queue->pop(static_cast<std::uint8_t*>(buffer), size, frameBytes);
    if (got == 0) {
      pa_stream_cancel_write(m_stream);
      return;
    }
    pa_stream_write(m_stream, buffer, got, nullptr, 0, PA_SEEK_RELATIVE);
    m_played += got / frameBytes;
    noteServerHeld();
    if (got < size) return;  // the queue ran short; its next push wakes us, or the server's next request
    bytes -= got;
  }
}

std::int64_t TPulseOutput::serverHeldUs() const {
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch() / 1us;
  return std::max<std::int64_t>(0, m_serverHeldUs - (now - m_serverHeldAt));
}

std::optional<double> TPulseOutput::ahead() const {
  std::shared_ptr<TPcmQueue> queue;
  double bytesPerSecond = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_state != EState::Ready || !m_queue) return std::nullopt;
    queue = m_queue;
    bytesPerSecond = static_cast<double>(m_format.bytesPerFrame()) * m_format.rate;
  }
  return static_cast<double>(queue->size()) / bytesPerSecond + static_cast<double>(serverHeldUs()) / 1e6;
}

void TPulseOutput::noteServerHeld() {
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
  const std::size_t writable = pa_stream_writable_size(m_stream);
  if (!attr || writable == static_cast<std::size_t>(-1)) return;
  const std::size_t held = attr->tlength > writable ? attr->tlength - writable : 0;
  m_serverHeldUs = static_cast<std::int64_t>(pa_bytes_to_usec(held, pa_stream_get_sample_spec(m_stream)));
  m_serverHeldAt = std::chrono::steady_clock::now().time_since_epoch() / 1us;
}

void TPulseOutput::applyVolume() {
  const std::uint32_t index = pa_stream_get_index(m_stream);
  pa_cvolume volume;
  pa_cvolume_set(&volume, static_cast<unsigned>(m_format.channels), ToPulseVolume(m_volume));
  if (pa_operation* op = pa_context_set_sink_input_volume(m_context, index, &volume, nullptr, nullptr))
    pa_operation_unref(op);
  if (pa_operation* op = pa_context_set_sink_input_mute(m_context, index, m_mute ? 1 : 0, nullptr, nullptr))
    pa_operation_unref(op);
}

void TPulseOutput::createStream(const pa_sample_spec& serverFormat) {
  pa_sample_spec streamFormat{};
  // Take the server's own rate and sample format so that it has nothing to convert; mixing two
  // channels into another layout is left to it.
  streamFormat.format = serverFormat.format == PA_SAMPLE_FLOAT32NE ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
  streamFormat.rate = serverFormat.rate > 0 ? serverFormat.rate : 44100;
  streamFormat.channels = 2;
  {
    std::lock_guard lock(m_mutex);
    m_format = TPcmFormat{static_cast<int>(streamFormat.rate), 2, streamFormat.format == PA_SAMPLE_FLOAT32NE};
    m_queue = std::make_shared<TPcmQueue>(static_cast<std::size_t>(m_format.bytesPerFrame()) *
                                          static_cast<std::size_t>(m_format.rate) * kQueueMilliseconds / 1000);
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Velnor");
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  pa_proplist_sets(props, PA_PROP_MEDIA_ICON_NAME, "velnor");
  m_stream = pa_stream_new_with_proplist(m_context, "Velnor", &streamFormat, nullptr, props);
  pa_proplist_free(props);
  if (!m_stream) {
    setState(EState::Failed);
    return;
  }
  pa_stream_set_state_callback(m_stream, &TPulseOutput::streamState, this);
  pa_stream_set_write_callback(m_stream, &TPulseOutput::writeRequest, this);
  pa_stream_set_underflow_callback(m_stream, &TPulseOutput::underflow, this);
  pa_stream_set_started_callback(m_stream, &TPulseOutput::started, this);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLength, &streamFormat));
  attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(kPreroll, &streamFormat));
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kMinimumRequest, &streamFormat));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // Cleared before the value is read: a change that comes in between is applied once the stream is up.
  m_volumeDirty = false;
  pa_cvolume volume;
  pa_cvolume_set(&volume, streamFormat.channels, ToPulseVolume(m_volume));
  const auto flags = static_cast<pa_stream_flags_t>(m_mute ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED);
  if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, &volume, nullptr) < 0) setState(EState::Failed);
}

void TPulseOutput::contextState(pa_context* c, void* self) {
  auto* out = static_cast<TPulseOutput*>(self);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      if (pa_operation* op = pa_context_get_server_info(c, &TPulseOutput::serverInfo, self)) pa_operation_unref(op);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      out->m_noServer = pa_context_errno(c) == PA_ERR_CONNECTIONREFUSED;
      out->setState(EState::Failed);
      break;
    default: break;
  }
}

void TPulseOutput::serverInfo(pa_context*, const pa_server_info* info, void* self) {
  auto* out = static_cast<TPulseOutput*>(self);
  if (!info) {
    out->setState(EState::Failed);
    return;
  }
  out->createStream(info->sample_spec);
}

void TPulseOutput::streamState(pa_stream* s, void* self) {
  auto* out = static_cast<TPulseOutput*>(self);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      pa_stream_set_suspended_callback(s, &TPulseOutput::suspended, self);
      pa_stream_set_event_callback(s, &TPulseOutput::event, self);
      out->m_suspended = pa_stream_is_suspended(s) == 1;
      out->m_queue->reopen();
      out->setState(EState::Ready);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: out->setState(EState::Failed); break;
    default: break;
  }
}

void TPulseOutput::writeRequest(pa_stream*, std::size_t bytes, void* self) {
  static_cast<TPulseOutput*>(self)->feed(bytes);
}

void TPulseOutput::underflow(pa_stream*, void* self) {
  auto* out = static_cast<TPulseOutput*>(self);
  out->m_starved = true;
  out->m_serverHeldUs = 0;
}

void TPulseOutput::started(pa_stream*, void* self) { static_cast<TPulseOutput*>(self)->m_starved = false; }

void TPulseOutput::suspended(pa_stream* s, void* self) {
  auto* out = static_cast<TPulseOutput*>(self);
  out->m_suspended = pa_stream_is_suspended(s) == 1;
  // Whatever waited for the device is stale by the time it plays again.
  if (out->m_suspended) out->m_queue->clear();
}

void TPulseOutput::event(pa_stream* s, const char* name, pa_proplist*, void* self) {
  auto* out = static_cast<TPulseOutput*>(self);
  // Role-based corking: another stream (a call, say) goes first; the server asks us to pause.
  const bool cork = std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0;
  if (!cork && std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) != 0) return;
  out->m_corkRequested = cork;
  if (cork) out->m_queue->clear();
  if (pa_operation* op = pa_stream_cork(s, cork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
}

}  // namespace player
