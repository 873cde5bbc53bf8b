#include "engine/FfmpegBackend.h"

#include <malloc.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <system_error>
#include <thread>

namespace player {

TFfmpegBackend::TFfmpegBackend(TFfmpegOptions options) : m_options(std::move(options)) {}

TFfmpegBackend::~TFfmpegBackend() {
  if (m_post) m_post->close();
  endCurrent();
  // Aborted attempts return within moments; only a call in the system's resolver, which nothing
  // interrupts, takes until its own timeout. Waiting for it keeps the process's static teardown (the
  // TLS library's among it) from running under a thread that still uses it.
  for (TRunning& r : m_leaving) r.thread.join();
}

void TFfmpegBackend::start(IPlayerEvents& events) {
  if (m_receiver) return;
  if (!m_options.output) m_options.output = MakeSystemAudioOutput();
  m_receiver = std::make_unique<QObject>();
  m_timer = new QTimer(m_receiver.get());
  m_timer->setSingleShot(true);
  QObject::connect(m_timer, &QTimer::timeout, m_receiver.get(), [&events] { events.onTimer(); });
  QObject* receiver = m_receiver.get();
  m_post = std::make_shared<TEventPost>(
      [receiver](std::function<void()> f) { QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection); });
  m_post->setEvents(&events);
  m_recorder = std::make_shared<TRecorder>(m_post, m_options.limits.recordingBacklog);
  if (m_pendingRecording) m_recorder->setTarget(std::move(m_pendingRecording));
  m_pendingRecording.reset();
}

void TFfmpegBackend::endCurrent() {
  if (!m_current) return;
  m_current->abort();
  m_options.output->discard();
  std::erase_if(m_leaving, [](TRunning& r) {
    if (!r.attempt->finished()) return false;
    r.thread.join();  // past its last step already
    return true;
  });
  m_leaving.push_back(TRunning{std::move(m_current), std::move(m_currentThread)});
  // The memory a finished attempt's buffers took goes back to the system, so that retuning and
  // reconnecting leave the footprint where it was.
  malloc_trim(0);
}

TEntryId TFfmpegBackend::load(const std::string& url) {
  if (!m_receiver) throw EPlayerError("the player engine has not been started");
  endCurrent();
  const TEntryId entry = ++m_lastEntry;
  // Before anything of the new stream can arrive, so that the old one's last packets stay out.
  m_recorder->setCurrentEntry(entry);
  auto attempt = std::make_shared<TStreamAttempt>(
      entry, url,
      TStreamAttempt::TShared{m_options.output, m_post, m_transports, m_options.limits, m_titleCharsets, m_recorder});
  try {
    m_currentThread = attempt->start();
    m_current = std::move(attempt);
  } catch (const std::system_error&) {
    // No thread to be had: this attempt fails like any other, and the back-off tries again later.
    m_post->post([entry](IPlayerEvents& e) {
      e.onEndFile(TEndFile{entry, EEndReason::Error, EEngineError::ResourceUnavailable, 0});
    });
  }
  return entry;
}

void TFfmpegBackend::stop() {
  if (!m_current) return;
  const TEntryId entry = m_lastEntry;
  m_recorder->setCurrentEntry(0);
  endCurrent();
  m_post->post([entry](IPlayerEvents& e) { e.onEndFile(TEndFile{.entry = entry, .reason = EEndReason::Stop}); });
}

void TFfmpegBackend::setVolume(int volume) {
  if (m_options.output) m_options.output->setVolume(volume);
}

void TFfmpegBackend::setMute(bool mute) {
  if (m_options.output) m_options.output->setMute(mute);
}

std::optional<double> TFfmpegBackend::playbackTime() { return m_current ? m_current->playbackTime() : std::nullopt; }

std::optional<double> TFfmpegBackend::cacheTime() { return m_current ? m_current->cacheTime() : std::nullopt; }

std::string TFfmpegBackend::nowPlaying() { return m_current ? m_current->title() : std::string(); }

void TFfmpegBackend::setRecording(const std::optional<TRecordingTarget>& target) {
  if (m_recorder)
    m_recorder->setTarget(target);
  else
    m_pendingRecording = target;
}

void TFfmpegBackend::armTimer(std::chrono::milliseconds delay) {
  m_timer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, delay.count())));
}

void TFfmpegBackend::cancelTimer() {
  if (m_timer) m_timer->stop();
}

std::chrono::milliseconds TFfmpegBackend::now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace player
