#pragma once

// An audio output for benchmarks of the engine: throws the sound away, counts it, and notes when
// the first of it arrived.

#include <atomic>
#include <chrono>

#include "engine/AudioOutput.h"

namespace bench {

class TNullOutput final : public player::IAudioOutput {
 public:
  using Clock = std::chrono::steady_clock;

  player::TOutputOpen open(const std::atomic<bool>&) override { return {player::TPcmFormat{}, {}, {}}; }
  bool write(const std::uint8_t*, std::size_t frames, const std::atomic<bool>& abort) override {
    if (frames > 0 && m_frames.fetch_add(frames) == 0) m_firstAudio = Clock::now().time_since_epoch().count();
    return !abort;
  }
  void discard() override {}
  void setVolume(int) override {}
  void setMute(bool) override {}
  std::uint64_t playedFrames() const override { return m_frames; }
  bool starved() const override { return false; }

  // False until the first audio came.
  bool heard() const { return m_frames > 0 && m_firstAudio != 0; }
  Clock::time_point firstAudio() const { return Clock::time_point(Clock::duration(m_firstAudio.load())); }

 private:
  std::atomic<std::uint64_t> m_frames{0};
  std::atomic<Clock::rep> m_firstAudio{0};
};

}  // namespace bench
