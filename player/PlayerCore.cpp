#include "player/PlayerCore.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "stations/Stations.h"
#include "text/Encoding.h"

namespace player {

namespace {

using namespace std::chrono_literals;

// Status texts, read by the listener in a label 121 px wide, so they stay short.
constexpr char16_t kStopped[] = u"已停止";
constexpr char16_t kConnecting[] = u"正在连接...";
constexpr char16_t kPlaying[] = u"正在播放";
constexpr char16_t kBufferingPrefix[] = u"正在缓冲 ";
constexpr char16_t kReconnecting[] = u"正在重新连接...";
constexpr char16_t kCannotConnect[] = u"无法连接服务器";
constexpr char16_t kNotFound[] = u"找不到该电台流";
constexpr char16_t kUnusable[] = u"电台流无法播放";
constexpr char16_t kAccessRefused[] = u"电台拒绝访问";
constexpr char16_t kNoAudioDevice[] = u"没有可用的音频设备";
constexpr char16_t kTimedOut[] = u"连接超时";
constexpr char16_t kPlaybackFailed[] = u"播放出错";
constexpr char16_t kNoResources[] = u"系统资源不足";
constexpr char16_t kUntrustedCertificate[] = u"服务器证书无效";
constexpr char16_t kHeldBySoundSystem[] = u"声音已被系统暂停";

std::u16string ErrorText(const TEndFile& end) {
  switch (end.error) {
    case EEngineError::LoadingFailed:
      // A password the station wants and did not get, or a listener it keeps out, is no wrong
      // address: the station is there and says no.
      if (end.httpStatus == 401 || end.httpStatus == 403 || end.httpStatus == 407) return kAccessRefused;
      return end.httpStatus >= 400 && end.httpStatus < 500 ? kNotFound : kCannotConnect;
    case EEngineError::AudioOutputInitFailed: return kNoAudioDevice;
    case EEngineError::UnknownFormat:
      // The server answered, but with nothing that plays: garbage, a redirect loop, a reply that
      // broke a bound, a format without a decoder.
      return kUnusable;
    case EEngineError::ResourceUnavailable: return kNoResources;
    case EEngineError::CertificateRefused: return kUntrustedCertificate;
  }
  return kUnusable;
}

std::u16string TwoDigits(long long n) {
  return {static_cast<char16_t>(u'0' + n / 10 % 10), static_cast<char16_t>(u'0' + n % 10)};
}

std::u16string Decimal(long long n) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
    n /= 10;
  } while (n > 0);
  return digits;
}

bool IsSchemeChar(char16_t c, bool first) {
  const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (first) return alpha;
  return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

}  // namespace

std::u16string FormatPosition(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds)) return {};
  // Clamped so that the conversion below stays defined; no stream lasts 30 years.
  const double clamped = std::clamp(*seconds, 0.0, 1e9);
  const auto total = static_cast<long long>(std::floor(clamped));
  const long long hours = total / 3600;
  const std::u16string minutesSeconds = TwoDigits(total / 60 % 60) + u":" + TwoDigits(total % 60);
  if (hours == 0) return minutesSeconds;
  return Decimal(hours) + u":" + minutesSeconds;
}

std::u16string NormalizeStreamURL(const std::u16string& url) {
  const auto end = url.find(u"://");
  if (end == std::u16string::npos || end == 0) return url;
  for (std::size_t i = 0; i < end; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return url;
  }
  std::u16string result = url;
  for (std::size_t i = 0; i < end; ++i) {
    if (result[i] >= u'A' && result[i] <= u'Z') result[i] = static_cast<char16_t>(result[i] - u'A' + u'a');
  }
  return result;
}

std::string ToUtf8(const std::u16string& text) { return text::Utf16ToUtf8(text); }

TPlayerCore::TPlayerCore(IPlayerBackend& backend, TPlayerPolicy policy)
    : m_backend(backend), m_policy(std::move(policy)) {}

// --- operations -------------------------------------------------------------------------------

void TPlayerCore::setURL(const std::u16string& url) {
  ensureStarted();
  m_url = url;
  startSession();  // autoStart
}

std::u16string TPlayerCore::URL() {
  ensureStarted();
  return m_url;
}

std::u16string TPlayerCore::status() {
  ensureStarted();
  switch (m_phase) {
    case EPhase::Stopped: return kStopped;
    case EPhase::Playing:
      // The stream plays on while the sound system holds its sound; the listener should know why
      // nothing is heard.
      return m_outputHeld ? kHeldBySoundSystem : kPlaying;
    case EPhase::Buffering:
      if (m_outputHeld) return kHeldBySoundSystem;
      return kBufferingPrefix + Decimal(m_bufferPercent) + u"%";
    case EPhase::Connecting:
    case EPhase::Waiting:
      // Until the session has played once, a failed first connection keeps its reason on screen
      // while the retries run; after that, the listener only needs to know it is coming back.
      if (!m_error.empty()) return m_error;
      if (m_phase == EPhase::Connecting && !m_sessionPlayed) return kConnecting;
      return kReconnecting;
  }
  return kStopped;
}

bool TPlayerCore::stopped() {
  ensureStarted();
  return m_phase == EPhase::Stopped;
}

void TPlayerCore::play() {
  ensureStarted();
  // Like a hardware play button: pressing it while a stream is on its way or playing changes
  // nothing, so start-up's play right after the first use does not connect a second time.
  if (isActive()) return;
  startSession();
}

void TPlayerCore::stop() {
  ensureStarted();
  m_backend.stop();
  m_backend.cancelTimer();
  m_entry = 0;
  m_loaded = false;
  m_phase = EPhase::Stopped;
}

std::u16string TPlayerCore::currentPositionString() { return FormatPosition(position()); }

std::optional<double> TPlayerCore::position() {
  ensureStarted();
  if (!m_loaded) return std::nullopt;
  const std::optional<double> seconds = m_backend.playbackTime();
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  return std::max(*seconds, 0.0);
}

int TPlayerCore::volume() {
  ensureStarted();
  return m_volume;
}

void TPlayerCore::setVolume(int volume) {
  ensureStarted();
  const int clamped = std::clamp(volume, 0, 100);
  m_backend.setVolume(clamped);
  m_volume = clamped;
}

std::int16_t TPlayerCore::mute() {
  ensureStarted();
  return m_mute;
}

void TPlayerCore::setMute(std::int16_t mute) {
  ensureStarted();
  const bool on = mute != 0;
  m_backend.setMute(on);
  m_mute = on ? -1 : 0;
}

void TPlayerCore::setInitialURL(const std::u16string& url) {
  if (!m_started) m_initialURL = url;
}

std::u16string TPlayerCore::nowPlaying() {
  if (!m_started || !m_loaded) return {};
  return QString::fromStdString(m_backend.nowPlaying()).toStdU16String();
}

// --- session ----------------------------------------------------------------------------------

void TPlayerCore::ensureStarted() {
  if (m_started) return;
  m_backend.start(*this);
  m_backend.setVolume(50);
  m_volume = 50;
  m_backend.setMute(false);
  m_mute = 0;
  m_url = m_initialURL.empty() ? DefaultStreamURL() : m_initialURL;
  m_started = true;
  startSession();  // autoStart
}

bool TPlayerCore::isActive() const {
  return m_phase == EPhase::Connecting || m_phase == EPhase::Playing || m_phase == EPhase::Buffering;
}

void TPlayerCore::startSession() {
  m_error.clear();
  m_retries = 0;
  m_sessionPlayed = false;
  if (m_url.empty()) {
    m_backend.stop();
    m_backend.cancelTimer();
    m_entry = 0;
    m_loaded = false;
    m_phase = EPhase::Stopped;
    return;
  }
  connect();
}

void TPlayerCore::connect() {
  const TEntryId entry = m_backend.load(ToUtf8(NormalizeStreamURL(m_url)));
  m_entry = entry;
  m_phase = EPhase::Connecting;
  m_loaded = false;
  m_pausedForCache = false;
  m_bufferPercent = 0;
  m_outputHeld = false;
  m_lastProgressAt = m_backend.now();
  m_lastPlaybackTime.reset();
  m_lastCacheTime.reset();
  armWatchdog();
}

void TPlayerCore::armWatchdog() {
  // Several looks per time-out, so a stall is noticed soon after the limit, not up to twice it.
  const auto tick =
      std::clamp(m_policy.stallTimeout / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
  m_backend.armTimer(tick);
}

void TPlayerCore::checkProgress() {
  const auto now = m_backend.now();
  const auto playbackTime = m_backend.playbackTime();
  const auto cacheTime = m_backend.cacheTime();
  // While the output has run dry only arriving data is progress: the sound server's clock may run on
  // over the silence it plays, and a stream whose data has stopped would then never count as dropped.
  const bool played = playbackTime != m_lastPlaybackTime && !m_pausedForCache;
  if (played || cacheTime != m_lastCacheTime) {
    if (m_loaded) m_lastProgressAt = now;
  }
  m_lastPlaybackTime = playbackTime;
  m_lastCacheTime = cacheTime;
  if (now - m_lastProgressAt < m_policy.stallTimeout) {
    armWatchdog();
    return;
  }
  // Nothing has arrived for too long. Some network clients of the engine never time out by
  // themselves, so the attempt is ended here and a new one follows.
  const bool loaded = m_loaded;
  m_entry = 0;  // the stop's own end-of-file report is not a drop
  try {
    m_backend.stop();
  } catch (const EPlayerError&) {
    // The next attempt replaces whatever is left of this one.
  }
  dropped(loaded ? std::nullopt : std::optional<std::u16string>(kTimedOut));
}

void TPlayerCore::dropped(std::optional<std::u16string> error) {
  if (m_loaded && m_backend.now() - m_loadedAt >= m_policy.stableAfter) m_retries = 0;
  m_entry = 0;
  m_loaded = false;
  m_pausedForCache = false;
  if (error && !m_sessionPlayed) m_error = *error;
  scheduleRetry();
}

void TPlayerCore::scheduleRetry() {
  std::chrono::milliseconds delay = std::chrono::seconds(15);
  if (!m_policy.backoff.empty()) delay = m_policy.backoff[std::min(m_retries, m_policy.backoff.size() - 1)];
  ++m_retries;
  m_phase = EPhase::Waiting;
  m_backend.armTimer(delay);
}

// --- engine events ----------------------------------------------------------------------------

void TPlayerCore::onStartFile(TEntryId entry) {
  // The stall clock runs from the load, but an engine that is still coming up (or still letting go
  // of the previous stream) has not begun the attempt yet: that time is not the server's.
  if (isCurrent(entry) && m_phase == EPhase::Connecting) m_lastProgressAt = m_backend.now();
}

void TPlayerCore::onFileLoaded(TEntryId entry) {
  if (!isCurrent(entry) || m_phase != EPhase::Connecting) return;
  m_loaded = true;
  m_sessionPlayed = true;
  m_error.clear();
  m_loadedAt = m_backend.now();
  m_lastProgressAt = m_loadedAt;
  m_phase = m_pausedForCache ? EPhase::Buffering : EPhase::Playing;
}

void TPlayerCore::onPlaybackRestart(TEntryId entry) {
  if (!isCurrent(entry) || !m_loaded) return;
  if (!m_pausedForCache) m_phase = EPhase::Playing;
}

void TPlayerCore::onEndFile(const TEndFile& end) {
  if (!isCurrent(end.entry)) return;
  switch (end.reason) {
    case EEndReason::Stop:
    case EEndReason::Finished:
      // A stream that has an end and reached it is over, as if stopped: play starts it again.
      m_backend.cancelTimer();
      m_entry = 0;
      m_loaded = false;
      m_phase = EPhase::Stopped;
      return;
    case EEndReason::Eof:
      // A live stream has no end: a server that closes is a drop.
      dropped(m_loaded ? std::nullopt : std::optional<std::u16string>(kCannotConnect));
      return;
    case EEndReason::Error:
      if (end.error == EEngineError::AudioOutputInitFailed) {
        // The stream was fine; reconnecting would hide the real problem from the listener.
        m_sessionPlayed = false;
        dropped(kNoAudioDevice);
        return;
      }
      dropped(m_loaded ? std::nullopt : std::optional<std::u16string>(ErrorText(end)));
      return;
  }
}

void TPlayerCore::onPausedForCache(TEntryId entry, bool paused) {
  if (!isCurrent(entry)) return;
  m_pausedForCache = paused;
  if (m_loaded) m_phase = paused ? EPhase::Buffering : EPhase::Playing;
}

void TPlayerCore::onOutputHeld(TEntryId entry, bool held) {
  if (!isCurrent(entry)) return;
  m_outputHeld = held;
}

void TPlayerCore::onCacheBuffering(TEntryId entry, int percent) {
  if (!isCurrent(entry)) return;
  m_bufferPercent = std::clamp(percent, 0, 100);
}

void TPlayerCore::onTimer() {
  // Runs from the event loop: an engine failure here has no caller to go to, so it becomes the
  // next retry instead of an exception.
  try {
    switch (m_phase) {
      case EPhase::Waiting: connect(); return;
      case EPhase::Connecting:
      case EPhase::Playing:
      case EPhase::Buffering: checkProgress(); return;
      case EPhase::Stopped: return;
    }
  } catch (const EPlayerError&) {
    if (!m_sessionPlayed && m_error.empty()) m_error = kPlaybackFailed;
    m_entry = 0;
    m_loaded = false;
    try {
      scheduleRetry();
    } catch (const EPlayerError&) {
      m_phase = EPhase::Stopped;
    }
  }
}

}  // namespace player
