/*
 * Loads recorded float audio into memory, keeps its first channel and measures that channel's tone
 * strength and peak level. Both loaders fill the same TPcm, one by walking WAV chunks and one from
 * bare samples whose rate and channel count the caller supplies. The measuring functions take
 * times in seconds and turn them into sample indexes through sampleRate, so that field must be
 * right before they run.
 */
#pragma once

// Reads what libmpv's PCM-file output wrote (32-bit float WAV) and measures a tone in it.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace player::testing {

struct TPcm {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> first;  // samples of the first channel

  // Counts frames, since first holds one value per frame: 96000 entries at 48000 Hz give 2 s. A
  // zero rate gives 0 instead of dividing.
  double seconds() const { return sampleRate ? static_cast<double>(first.size()) / sampleRate : 0; }
};

// Empty when the file is missing or is not float WAV.
inline std::optional<TPcm> ReadFloatWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  const auto u16 = [&](std::size_t at) { return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  const auto u32 = [&](std::size_t at) { return static_cast<uint32_t>(u16(at) | uint32_t(u16(at + 2)) << 16); };
  TPcm pcm;
  int bits = 0;
  int format = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    std::size_t size = u32(at + 4);
    const std::size_t data = at + 8;
    if (id == "fmt " && data + 16 <= bytes.size()) {
      format = u16(data);
      pcm.channels = u16(data + 2);
      pcm.sampleRate = static_cast<int>(u32(data + 4));
      bits = u16(data + 14);
      if (format == 0xFFFE && data + 26 <= bytes.size()) format = u16(data + 24);  // extensible: sub-format
    } else if (id == "data") {
      // The format chunk has to come before the data; otherwise format is still 0 here and the
      // file is refused.
      if (format != 3 || bits != 32 || pcm.channels <= 0) return std::nullopt;
      // A size field larger than what is left, as in a cut-off file, is trimmed so the copy stays
      // inside bytes.
      size = std::min(size, bytes.size() - data);
      // A frame takes 4 bytes per channel, so 80 bytes of stereo make 10 frames; a trailing
      // partial frame is dropped.
      const std::size_t frames = size / (4 * static_cast<std::size_t>(pcm.channels));
      pcm.first.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) std::memcpy(&pcm.first[i], &bytes[data + i * 4 * pcm.channels], 4);
      return pcm;
    }
    // RIFF pads chunks to an even length without counting the pad byte, so size 5 advances by 6.
    at = data + size + (size & 1);
  }
  return std::nullopt;
}

// Headerless float samples, as the PCM output writes them when it appends.
inline TPcm ReadRawFloat(const std::string& path, int sampleRate, int channels) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TPcm pcm;
  pcm.sampleRate = sampleRate;
  pcm.channels = channels;
  const std::size_t frames = bytes.size() / (4 * static_cast<std::size_t>(channels));
  pcm.first.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) std::memcpy(&pcm.first[i], &bytes[i * 4 * channels], 4);
  return pcm;
}

struct TTone {
  double amplitude = 0;  // peak amplitude of the component at the asked frequency
  double purity = 0;     // its share of the segment's power, 0..1
};

// Single-bin DFT over [from, from + seconds); exact when the segment holds whole cycles.
inline TTone MeasureTone(const TPcm& pcm, double frequency, double from, double seconds) {
  const auto begin = static_cast<std::size_t>(from * pcm.sampleRate);
  const auto count = static_cast<std::size_t>(seconds * pcm.sampleRate);
  // A window reaching past the recording yields zeros, whereas PeakAbs trims its window to what
  // exists.
  if (count == 0 || begin + count > pcm.first.size()) return {};
  double re = 0, im = 0, power = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const double x = pcm.first[begin + n];
    const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(n) / pcm.sampleRate;
    re += x * std::cos(phase);
    im += x * std::sin(phase);
    power += x * x;
  }
  TTone tone;
  tone.amplitude = 2 * std::sqrt(re * re + im * im) / static_cast<double>(count);
  const double meanPower = power / static_cast<double>(count);
  // Whole cycles of a sine with peak 0.5 give tone power 0.5 * 0.5 / 2 = 0.125 and the same mean
  // power, so purity is 1. Silence gives 0 instead of 0/0.
  tone.purity = meanPower > 0 ? (tone.amplitude * tone.amplitude / 2) / meanPower : 0;
  return tone;
}

inline double PeakAbs(const TPcm& pcm, double from, double seconds) {
  const auto begin = static_cast<std::size_t>(from * pcm.sampleRate);
  const auto end = std::min(pcm.first.size(), begin + static_cast<std::size_t>(seconds * pcm.sampleRate));
  double peak = 0;
  for (std::size_t n = begin; n < end; ++n) peak = std::max(peak, static_cast<double>(std::fabs(pcm.first[n])));
  return peak;
}

// Takes an amplitude ratio: 0.5 gives about -6 dB, and 0 gives minus infinity.
inline double Decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace player::testing
