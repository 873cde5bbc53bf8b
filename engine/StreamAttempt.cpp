#include "engine/StreamAttempt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Recorder.h"
#include "engine/StreamText.h"

namespace player {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Interrupt checks while one reply's head is awaited and read: each is a read of at most a few kB or
// a wait of 100 ms, so this bounds a head that never ends to about a MiB, whatever its lines.
constexpr int kMaxReplyHeadChecks = 256;

// The libraries' own messages go nowhere: the listener reads the status, not a terminal. Nothing the
// engine decides comes from their wording, which changes between FFmpeg versions.
void LogCallback(void*, int, const char*, va_list) {}

void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback(&LogCallback);
    // No avformat_network_init(): the TLS library initialises itself at the first https stream,
    // and a radio that plays plain HTTP never pays for it.
  });
}

}  // namespace

// --- event post and transport memory ----------------------------------------------------------

void TEventPost::post(TFunction f) {
  std::lock_guard lock(m_mutex);
  if (!m_toUiThread) return;
  m_toUiThread([self = shared_from_this(), f = std::move(f)] {
    // Runs on the UI thread, where m_events is set and cleared.
    if (self->m_events) f(*self->m_events);
  });
}

void TEventPost::close() {
  std::lock_guard lock(m_mutex);
  m_toUiThread = nullptr;
  m_events = nullptr;
}

std::optional<int> TTransportMemory::get(const std::string& url) {
  std::lock_guard lock(m_mutex);
  const auto it = m_byUrl.find(url);
  if (it == m_byUrl.end()) return std::nullopt;
  return it->second;
}

void TTransportMemory::set(const std::string& url, int transport) {
  std::lock_guard lock(m_mutex);
  m_byUrl[url] = transport;
}

void TTransportMemory::forget(const std::string& url) {
  std::lock_guard lock(m_mutex);
  m_byUrl.erase(url);
}

std::optional<ETitleCharset> TTitleCharsets::get(const std::string& url) {
  std::lock_guard lock(m_mutex);
  const auto it = m_byUrl.find(url);
  if (it == m_byUrl.end()) return std::nullopt;
  return it->second;
}

void TTitleCharsets::set(const std::string& url, ETitleCharset charset) {
  std::lock_guard lock(m_mutex);
  m_byUrl[url] = charset;
}

// --- input -----------------------------------------------------------------------------------

TStreamAttempt::TInput::~TInput() {
  // Closing a TLS connection still calls the interrupt callback (for the shutdown it sends), after
  // its AVIOContext is freed: the attempt must not count that context's bytes any more by then.
  if (TStreamAttempt* a = s_onThisThread;
      a && a->m_countedIO && (a->m_countedIO == http || a->m_countedIO == replay || (ctx && a->m_countedIO == ctx->pb)))
    a->m_countedIO = nullptr;
  avformat_close_input(&ctx);
  if (replay) {
    av_freep(&replay->buffer);
    avio_context_free(&replay);
  }
  if (http) avio_closep(&http);
}

int TStreamAttempt::TInput::read(void* opaque, std::uint8_t* buf, int size) {
  auto* in = static_cast<TInput*>(opaque);
  if (in->prefixPos < in->prefix.size()) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(size), in->prefix.size() - in->prefixPos);
    std::memcpy(buf, in->prefix.data() + in->prefixPos, n);
    in->prefixPos += n;
    in->delivered += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
  }
  if (TStreamAttempt* a = s_onThisThread) a->paceRead();
  // A read never reaches past an ICY block, so a block read while refilling belongs in front of
  // all the bytes that refill brought.
  const bool refill = in->http->buf_ptr == in->http->buf_end;
  const int n = avio_read_partial(in->http, buf, size);
  if (n > 0 && refill) {
    std::uint8_t* value = nullptr;
    if (av_opt_get(in->http, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &value) >= 0 && value) {
      if (in->icyBlock != reinterpret_cast<const char*>(value)) {
        in->icyBlock = reinterpret_cast<const char*>(value);
        if (in->titleMarks.size() >= 64) in->titleMarks.pop_front();
        in->titleMarks.emplace_back(in->delivered, std::string(IcyTitleBytes(in->icyBlock)));
      }
      av_free(value);
    }
  }
  if (n > 0) in->delivered += n;
  return n == 0 ? AVERROR_EOF : n;
}

// --- attempt ----------------------------------------------------------------------------------

TStreamAttempt::TStreamAttempt(TEntryId entry, std::string url, TShared shared)
    : m_entry(entry),
      m_url(std::move(url)),
      m_shared(std::move(shared)),
      m_cacheTime(std::nan("")),
      m_titleDecoder(m_shared.titleCharsets->get(m_url)) {}

TStreamAttempt::~TStreamAttempt() = default;

std::thread TStreamAttempt::start() {
  InitLibraries();
  return std::thread([self = shared_from_this()] {
    // Named, so that a profile or the wake-up benchmark tells the threads apart.
    pthread_setname_np(pthread_self(), "velnor-attempt");
    s_onThisThread = self.get();
    // Whatever a hostile stream makes the attempt ask for, running out ends this attempt only.
    try {
      self->run();
    } catch (const std::bad_alloc&) {
      self->endAfterThrow(EEngineError::ResourceUnavailable);
    } catch (...) {
      self->endAfterThrow(EEngineError::UnknownFormat);
    }
    s_onThisThread = nullptr;
    self->m_finished = true;
  });
}

void TStreamAttempt::endAfterThrow(EEngineError error) noexcept {
  m_playing = false;
  if (m_abort) return;
  try {
    report([end = TEndFile{m_entry, EEndReason::Error, error, 0}](IPlayerEvents& e) { e.onEndFile(end); });
  } catch (...) {
    // Not even the report could be had: the player's watchdog notices the silence and reconnects.
  }
}

std::optional<double> TStreamAttempt::playbackTime() const {
  const int rate = m_outputRate;
  if (!m_playing || rate <= 0) return std::nullopt;
  return static_cast<double>(m_shared.output->playedFrames()) / rate;
}

std::optional<double> TStreamAttempt::cacheTime() const {
  const double t = m_cacheTime;
  if (std::isnan(t)) return std::nullopt;
  return t;
}

std::string TStreamAttempt::title() const {
  std::lock_guard lock(m_titleMutex);
  return m_title;
}

void TStreamAttempt::setDeadline(std::chrono::milliseconds fromNow) { m_deadline = Clock::now() + fromNow; }

void TStreamAttempt::abort() {
  {
    std::lock_guard lock(m_paceMutex);
    m_abort = true;
  }
  m_paceWake.notify_all();
}

// A station's bytes arrive as its server or a relay on the way chunks them, often a few hundred
// bytes at a time, and the library's socket read wakes this thread for each chunk and every 100 ms
// between them. While the output holds plenty, this thread sleeps instead and lets the connection
// gather: it reads again when the lead is down to kPaceLow, finds a second or more waiting, and
// decodes it in one go, which also hands the output its sound in batches. The lead is what the
// output says it holds, or the audio decoded less the time the output has played since the first
// of it, whichever is more; each is short of the truth (the output's count misses what the server
// was asked for and not yet sent; the clock's, the time the output spent dry). While the output is
// dry, nothing waits.
void TStreamAttempt::paceRead() {
  constexpr double kPaceLow = 0.5;     // seconds of sound the output keeps when the sleep ends
  constexpr double kPaceBatch = 0.75;  // the least a sleep gathers; shorter ones cost more wake-ups than they save
  constexpr double kPaceMax = 2.0;
  if (!m_audioSeen || m_reportedStarved || m_abort) return;
  const double lead = std::max(m_shared.output->ahead().value_or(0.0),
                               m_cacheTime - std::chrono::duration<double>(Clock::now() - m_heardFrom).count());
  if (!(lead >= kPaceLow + kPaceBatch)) return;
  const auto sleep = std::chrono::duration<double>(std::min(lead - kPaceLow, kPaceMax));
  std::unique_lock lock(m_paceMutex);
  m_paceWake.wait_for(lock, sleep, [this] { return m_abort.load(); });
  // The sleep is no stall of the station's: the read's own deadline starts after it.
  setDeadline(m_shared.limits.read);
}

// Every blocking call of the libraries polls this, on this attempt's thread: whatever stops it is
// marked, so that the status tells a broken bound from a passed deadline.
int TStreamAttempt::interruptCheck() {
  if (m_abort || m_boundBroken) return 1;
  const auto now = Clock::now();
  if (headBoundBroken() || pastDeadline(now) || overBudget()) return 1;
  reportBuffering(now);
  return 0;
}

bool TStreamAttempt::headBoundBroken() {
  if (m_headChecks < 0 || ++m_headChecks <= kMaxReplyHeadChecks) return false;
  m_boundBroken = true;
  return true;
}

bool TStreamAttempt::pastDeadline(Clock::time_point now) {
  const bool late = now >= m_deadline + (m_audioSeen ? m_readSlack : Clock::duration{}) ||
                    (!m_audioSeen && now >= m_firstAudioDeadline);
  if (late) m_reply.timedOut = true;
  return late;
}

// Every read passes here, so a server that talks fast without ever sending audio runs out of reads
// long before it runs up traffic.
bool TStreamAttempt::overBudget() {
  for (const TNestedIO& nested : m_nested) {
    if (nested.pb->bytes_read > nested.cap) m_boundBroken = true;
  }
  if (m_boundBroken || ++m_reads > m_shared.limits.readBudget ||
      (m_countedIO && m_countedIO->bytes_read - m_bytesAtAudio > m_shared.limits.bytesWithoutAudio)) {
    m_boundBroken = true;
    return true;
  }
  return false;
}

// Tells the listener, a few times a second, when the output ran dry and how far it has filled since.
void TStreamAttempt::reportBuffering(Clock::time_point now) {
  if (!m_audioSeen || now < m_nextStarvedCheck) return;
  m_nextStarvedCheck = now + 250ms;
  const bool starved = m_shared.output->starved();
  const TEntryId entry = m_entry;
  const double decoded = m_cacheTime;
  if (starved && !m_reportedStarved) {
    m_decodedAtStarve = decoded;
    m_reportedPercent = 0;
    report([entry](IPlayerEvents& e) {
      e.onCacheBuffering(entry, 0);
      e.onPausedForCache(entry, true);
    });
  } else if (starved) {
    // The fill is the audio come in since the output ran dry, against what it takes to start
    // again; it stays short of 100 until the output has started.
    const double refill = std::chrono::duration<double>(m_shared.limits.refill).count();
    const int percent = std::clamp(static_cast<int>((decoded - m_decodedAtStarve) / refill * 100), 0, 99);
    if (percent > m_reportedPercent) {
      m_reportedPercent = percent;
      report([entry, percent](IPlayerEvents& e) { e.onCacheBuffering(entry, percent); });
    }
  } else if (m_reportedStarved) {
    // Playing again: the clock's count of what was heard starts over from what the output holds.
    m_heardFrom = now - std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(decoded - m_shared.output->ahead().value_or(0.0)));
    report([entry](IPlayerEvents& e) {
      e.onCacheBuffering(entry, 100);
      e.onPausedForCache(entry, false);
    });
  }
  m_reportedStarved = starved;
}

void TStreamAttempt::run() {
  const auto start = Clock::now();
  m_firstAudioDeadline = start + m_shared.limits.firstAudio;
  m_deadline = start + m_shared.limits.answer;
  const TEntryId entry = m_entry;
  report([entry](IPlayerEvents& e) { e.onStartFile(entry); });

  std::unique_ptr<TInput> input;
  int rc = openInput(m_url, 0, input);
  std::optional<TEndFile> end;
  if (rc < 0 || !input) {
    if (!m_abort) end = failure(rc);
  } else {
    m_deadline = m_firstAudioDeadline;
    rc = play(*input);
    // Whatever ended the stream, the song being recorded was cut short there.
    if (m_shared.recorder) m_shared.recorder->endOfStream(entry);
    if (!m_abort) {
      if (m_outputError)
        end = TEndFile{entry, EEndReason::Error, *m_outputError, 0};
      else if (rc == AVERROR_EOF)
        end = TEndFile{.entry = entry, .reason = m_finite ? EEndReason::Finished : EEndReason::Eof};
      else
        end = failure(rc);
    }
  }
  m_playing = false;
  input.reset();
  if (end) report([end = *end](IPlayerEvents& e) { e.onEndFile(end); });
}

}  // namespace player
