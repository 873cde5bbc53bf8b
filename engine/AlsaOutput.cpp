// ALSA's default device, for systems where no sound server runs, and the choice between the two.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/AudioOutput.h"
#include "engine/PulseOutput.h"

namespace player {

namespace {

using namespace std::chrono_literals;

// A device without a mixer of its own for this stream: the volume is applied to the samples here,
// the one place the program scales audio itself.
class TAlsaOutput final : public IAudioOutput {
 public:
  explicit TAlsaOutput(std::string device) : m_device(std::move(device)) {}
  ~TAlsaOutput() override {
    m_quit = true;
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_pcm) snd_pcm_close(m_pcm);
  }

  TOutputOpen open(const std::atomic<bool>&) override {
    std::lock_guard lock(m_mutex);
    if (m_failed) {
      // The device failed (a USB card unplugged, say): each new attempt opens it afresh, since it
      // may be back, or the default may now be another. The sound thread ended when it failed.
      if (m_thread.joinable()) m_thread.join();
      snd_pcm_close(m_pcm);
      m_pcm = nullptr;
      m_failed = false;
    }
    if (m_pcm) return {m_format, EOutputError::None, {}};
    if (snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      m_pcm = nullptr;
      return {std::nullopt, EOutputError::NoDevice, "no sound device"};
    }
    if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1, 500'000) < 0) {
      snd_pcm_close(m_pcm);
      m_pcm = nullptr;
      return {std::nullopt, EOutputError::NoDevice, "the sound device refuses stereo at 44.1 kHz"};
    }
    m_format = TPcmFormat{44100, 2, false};
    m_queue = std::make_shared<TPcmQueue>(44100 * 4);
    try {
      m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      snd_pcm_close(m_pcm);
      m_pcm = nullptr;
      return {std::nullopt, EOutputError::NoResources, "cannot start the sound thread"};
    }
    return {m_format, EOutputError::None, {}};
  }

  bool write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) override {
    std::shared_ptr<TPcmQueue> queue;
    {
      std::lock_guard lock(m_mutex);
      if (!m_pcm || m_failed) return false;
      queue = m_queue;
    }
    return queue->push(data, frames * 4, abort, [this] { m_wake.notify_all(); });
  }

  void discard() override {
    {
      std::lock_guard lock(m_mutex);
      if (m_queue) m_queue->clear();
    }
    m_played = 0;
    m_discard = true;
  }
  void setVolume(int volume) override { m_volume = volume; }
  void setMute(bool mute) override { m_mute = mute; }
  std::uint64_t playedFrames() const override { return m_played; }
  bool starved() const override { return m_starved; }

 private:
  void run() {
    std::vector<std::uint8_t> chunk(44100 / 10 * 4);
    while (!m_quit) {
      if (m_discard.exchange(false)) {
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
      }
      const std::size_t got = m_queue->pop(chunk.data(), chunk.size(), 4);
      if (got == 0) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, 100ms);
        continue;
      }
      scale(chunk.data(), got / 2);
      const auto frames = static_cast<snd_pcm_uframes_t>(got / 4);
      snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, chunk.data(), frames);
      if (n < 0) {
        m_starved = n == -EPIPE;
        if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0) {
          std::lock_guard lock(m_mutex);
          m_failed = true;
          m_queue->close();
          return;
        }
        continue;
      }
      m_starved = false;
      m_played += static_cast<std::uint64_t>(n);
    }
  }

  void scale(std::uint8_t* bytes, std::size_t samples) {
    const double linear = m_mute ? 0.0 : std::pow(std::clamp(m_volume.load(), 0, 100) / 100.0, 3.0);
    if (linear >= 1.0) return;
    auto* s = reinterpret_cast<std::int16_t*>(bytes);
    for (std::size_t i = 0; i < samples; ++i) s[i] = static_cast<std::int16_t>(std::lround(s[i] * linear));
  }

  const std::string m_device;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  snd_pcm_t* m_pcm = nullptr;
  TPcmFormat m_format;
  std::shared_ptr<TPcmQueue> m_queue;
  std::thread m_thread;
  bool m_failed = false;
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_discard{false};
  std::atomic<int> m_volume{50};
  std::atomic<bool> m_mute{false};
  std::atomic<std::uint64_t> m_played{0};
  std::atomic<bool> m_starved{false};
};

// The sound server when there is one, ALSA when there is none; asked again at every open, so that a
// server that comes (back) is used from the next connection on.
class TSystemOutput final : public IAudioOutput {
 public:
  TOutputOpen open(const std::atomic<bool>& abort) override {
    // An attempt that is being replaced may still be opening; one open at a time.
    std::lock_guard lock(m_openMutex);
    TOutputOpen result = m_pulse.open(abort);
    if (result.format || !m_pulse.noServer()) {
      m_active = &m_pulse;
      return result;
    }
    if (!m_alsa) m_alsa = std::make_unique<TAlsaOutput>("default");
    m_alsa->setVolume(m_volume);
    m_alsa->setMute(m_mute);
    result = m_alsa->open(abort);
    if (result.format) m_active = m_alsa.get();
    return result;
  }
  bool write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) override {
    IAudioOutput* out = m_active;
    return out && out->write(data, frames, abort);
  }
  void discard() override {
    if (IAudioOutput* out = m_active) out->discard();
  }
  void setVolume(int volume) override {
    m_volume = volume;
    m_pulse.setVolume(volume);
    if (IAudioOutput* out = m_active; out && out != &m_pulse) out->setVolume(volume);
  }
  void setMute(bool mute) override {
    m_mute = mute;
    m_pulse.setMute(mute);
    if (IAudioOutput* out = m_active; out && out != &m_pulse) out->setMute(mute);
  }
  std::uint64_t playedFrames() const override {
    IAudioOutput* out = m_active;
    return out ? out->playedFrames() : 0;
  }
  bool starved() const override {
    IAudioOutput* out = m_active;
    return out && out->starved();
  }
  bool held() const override {
    IAudioOutput* out = m_active;
    return out && out->held();
  }
  std::optional<double> ahead() const override {
    IAudioOutput* out = m_active;
    return out ? out->ahead() : std::nullopt;
  }

 private:
  std::mutex m_openMutex;
  TPulseOutput m_pulse;
  std::unique_ptr<TAlsaOutput> m_alsa;  // created once, kept: it is only reached through m_active
  std::atomic<IAudioOutput*> m_active{nullptr};
  std::atomic<int> m_volume{50};
  std::atomic<bool> m_mute{false};
};

}  // namespace

std::shared_ptr<IAudioOutput> MakeSystemAudioOutput() { return std::make_shared<TSystemOutput>(); }

std::shared_ptr<IAudioOutput> MakeAlsaOutput(std::string device) {
  return std::make_shared<TAlsaOutput>(std::move(device));
}

}  // namespace player
