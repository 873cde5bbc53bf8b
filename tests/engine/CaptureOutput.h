#pragma once

// An audio output that keeps what the engine hands it, for checking the sound itself: its pitch,
// its level and how long it lasted. Takes frames as fast as they come.

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/AudioOutput.h"

namespace player::testing {

class TCaptureOutput final : public IAudioOutput {
 public:
  static constexpr int kRate = 44100;

  TOutputOpen open(const std::atomic<bool>&) override {
    std::lock_guard lock(m_mutex);
    if (m_fail != EOutputError::None) return {std::nullopt, m_fail, "refused by the test"};
    return {TPcmFormat{kRate, 2, false}, EOutputError::None, {}};
  }
  bool write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) override {
    if (abort) return false;
    if (m_held) return true;  // taken and dropped, as a held sound-server stream does
    {
      std::lock_guard lock(m_mutex);
      const auto* s = reinterpret_cast<const std::int16_t*>(data);
      for (std::size_t i = 0; i < frames; ++i) m_left.push_back(s[2 * i] / 32768.0f);
    }
    // As a device does: it takes half a second ahead of what it has played, then one frame per frame.
    while (m_realTime && !abort && playedFrames() > kRate / 2 + static_cast<std::uint64_t>(realTimeFrames()))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }
  void discard() override {}
  void setVolume(int volume) override { m_volume = volume; }
  void setMute(bool mute) override { m_muted = mute; }
  std::uint64_t playedFrames() const override {
    std::lock_guard lock(m_mutex);
    return m_left.size();
  }
  bool starved() const override { return m_starved; }
  bool held() const override { return m_held; }
  double realTimeFrames() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_realTimeStart).count() * kRate;
  }
  // Takes audio at the pace a device plays it, from now on.
  void setRealTime() {
    m_realTimeStart = std::chrono::steady_clock::now();
    m_realTime = true;
  }
  // As a device that ran dry until told otherwise.
  void setStarved(bool starved) { m_starved = starved; }

  void failOpen(EOutputError error) {
    std::lock_guard lock(m_mutex);
    m_fail = error;
  }
  // As the sound server does when it corks the stream or suspends its device.
  void hold(bool held) { m_held = held; }
  int volume() const { return m_volume; }
  bool muted() const { return m_muted; }
  double seconds() const { return static_cast<double>(playedFrames()) / kRate; }

  // Whole seconds of what was captured, from `from` on, in which the tone is not what sounds: too
  // quiet, or most of the energy away from 440 Hz (a gap, a click train, another pitch).
  std::vector<int> secondsWithoutTone(int from = 0) const {
    std::lock_guard lock(m_mutex);
    std::vector<int> bad;
    const double w = 2 * std::numbers::pi * 440.0 / kRate;
    for (std::size_t s = static_cast<std::size_t>(from); (s + 1) * kRate <= m_left.size(); ++s) {
      // Goertzel at 440 Hz against the second's whole energy.
      double q1 = 0, q2 = 0, energy = 0;
      for (std::size_t i = s * kRate; i < (s + 1) * kRate; ++i) {
        const double x = m_left[i];
        energy += x * x;
        const double q0 = 2 * std::cos(w) * q1 - q2 + x;
        q2 = q1;
        q1 = q0;
      }
      const double power = q1 * q1 + q2 * q2 - 2 * std::cos(w) * q1 * q2;  // |X(440)|^2
      const double toneShare = energy > 0 ? 2 * power / (kRate * energy) : 0;
      if (std::sqrt(energy / kRate) < 0.1 || toneShare < 0.8) bad.push_back(static_cast<int>(s));
    }
    return bad;
  }

  // Root mean square of the last second (or what there is).
  double rms() const {
    const auto tail = lastSecond();
    double sum = 0;
    for (float v : tail) sum += double(v) * v;
    return tail.empty() ? 0 : std::sqrt(sum / tail.size());
  }
  // The strongest frequency of the last second, to the nearest hertz (a one-second DFT scan).
  double dominantHz() const {
    const auto tail = lastSecond();
    double best = 0, bestPower = -1;
    for (int hz = 100; hz <= 2000; ++hz) {
      // The phasor turns by a fixed step per sample taken: one multiplication instead of a sine and
      // a cosine each (the scan ran for seconds on a loaded machine).
      const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz * 2.0 / kRate);
      std::complex<double> acc, phasor = 1.0;
      for (std::size_t i = 0; i < tail.size(); i += 2, phasor *= step) acc += double(tail[i]) * phasor;
      if (std::norm(acc) > bestPower) {
        bestPower = std::norm(acc);
        best = hz;
      }
    }
    return best;
  }

 private:
  std::vector<float> lastSecond() const {
    std::lock_guard lock(m_mutex);
    const std::size_t n = std::min<std::size_t>(m_left.size(), kRate);
    return std::vector<float>(m_left.end() - static_cast<std::ptrdiff_t>(n), m_left.end());
  }

  mutable std::mutex m_mutex;
  std::vector<float> m_left;
  EOutputError m_fail = EOutputError::None;
  std::atomic<int> m_volume{-1};
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_starved{false};
  std::atomic<bool> m_realTime{false};
  std::chrono::steady_clock::time_point m_realTimeStart;
};

}  // namespace player::testing
