#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace player {

// Interleaved PCM as the output takes it: signed 16-bit or 32-bit float, native byte order.
struct TPcmFormat {
  int rate = 44100;
  int channels = 2;
  bool isFloat = false;
  int bytesPerFrame() const { return channels * (isFloat ? 4 : 2); }
  bool operator==(const TPcmFormat&) const = default;
};

enum class EOutputError { None, NoDevice, NoResources };

struct TOutputOpen {
  std::optional<TPcmFormat> format;  // what to resample to; empty on failure
  EOutputError error = EOutputError::None;
  std::string reason;
};

// Where decoded audio goes. One per engine, shared by its attempts. The UI thread only calls the
// methods marked "any thread", which never block on the device or the sound server.
class IAudioOutput {
 public:
  virtual ~IAudioOutput() = default;
  // Brings the device up if it is not (again after a sound-server restart). Worker thread; returns
  // within a few seconds, at once when `abort` becomes true.
  virtual TOutputOpen open(const std::atomic<bool>& abort) = 0;
  // Queues whole frames, waiting while the queue is full. False when `abort` became true or the
  // device failed. Worker thread.
  virtual bool write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) = 0;
  // Drops what is queued so that the output goes quiet at once. Any thread.
  virtual void discard() = 0;
  // Applied by the device as the stream's own volume, never by scaling samples. Any thread.
  virtual void setVolume(int volume) = 0;  // 0..100
  virtual void setMute(bool mute) = 0;
  // Frames the device has taken since the last discard. Any thread.
  virtual std::uint64_t playedFrames() const = 0;
  // The device has run dry while a stream was being written. Any thread.
  virtual bool starved() const = 0;
  // The sound server holds the stream: corked at its request (another application's sound goes
  // first) or its device suspended. Writes are taken and dropped meanwhile, so that a live stream
  // stays connected and plays on, live, once released. Any thread.
  virtual bool held() const { return false; }
  // Seconds of sound queued and at the device, not yet heard; empty when the output cannot tell.
  // Any thread.
  virtual std::optional<double> ahead() const { return std::nullopt; }
};

// A PulseAudio (or PipeWire) stream named "Velnor"; where no sound server answers, ALSA's default
// device.
std::shared_ptr<IAudioOutput> MakeSystemAudioOutput();
// ALSA's `device` alone; the system output uses "default" where no sound server runs.
std::shared_ptr<IAudioOutput> MakeAlsaOutput(std::string device);

// Bounded byte queue between the worker that decodes and the thread that feeds the device. Its
// lock is never held across I/O. A writer that fills it sleeps until the reader has taken half, so
// that decoding runs in bursts of half the queue rather than a frame at a time; a reader that found
// too little is woken once what it lacked, or a quarter of the queue, is there, so that a live
// stream's frames, which arrive one at a time, wake it in batches.
class TPcmQueue {
 public:
  explicit TPcmQueue(std::size_t capacityBytes) : m_buffer(capacityBytes) {}

  // Appends all of `data`, waiting for room; false when `abort` became true or the queue was closed.
  // A caller that sets `abort` without clearing or closing the queue is noticed within two seconds.
  // `frameBytes` keeps every push whole-frame. Wakes `onData` when the reader asked to be told; an
  // `onData` that returns false did not wake it, and is called again at the next push.
  template <class Wake>
  bool push(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>& abort, Wake&& onData);
  // Takes up to `max` bytes, rounded down to `align`; never waits. Remembers that the reader wants a
  // wake-up when it got less than it asked for, once what it lacked or a quarter of the queue is
  // there.
  std::size_t pop(std::uint8_t* out, std::size_t max, std::size_t align);
  std::size_t size() const;
  void clear();
  // Writers fail from now on until reopen().
  void close();
  void reopen();

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_room;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_head = 0;
  std::size_t m_size = 0;
  bool m_closed = false;
  bool m_readerHungry = false;
  std::size_t m_wakeReaderAt = 0;  // bytes queued that wake a hungry reader
  bool m_writerWaits = false;      // a writer found the queue full and sleeps until it is half empty
};

template <class Wake>
bool TPcmQueue::push(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>& abort, Wake&& onData) {
  while (bytes > 0) {
    bool wake = false;
    {
      std::unique_lock lock(m_mutex);
      // Checked under the lock, so that nothing of an aborted attempt lands after a discard.
      if (!m_closed && !abort && m_size == m_buffer.size()) {
        m_writerWaits = true;
        while (!m_closed && !abort && m_writerWaits) m_room.wait_for(lock, std::chrono::seconds(2));
        m_writerWaits = false;
      }
      if (m_closed || abort) return false;
      const std::size_t n = std::min(bytes, m_buffer.size() - m_size);
      for (std::size_t i = 0; i < n;) {
        const std::size_t at = (m_head + m_size) % m_buffer.size();
        const std::size_t run = std::min(n - i, m_buffer.size() - at);
        std::copy(data + i, data + i + run, m_buffer.begin() + static_cast<std::ptrdiff_t>(at));
        m_size += run;
        i += run;
      }
      data += n;
      bytes -= n;
      wake = m_readerHungry && m_size >= m_wakeReaderAt;
      if (wake) m_readerHungry = false;
    }
    // A reader that needs no wake-up yet (its device holds plenty) says so, and stays hungry.
    if constexpr (std::is_same_v<std::invoke_result_t<Wake>, bool>) {
      if (wake && !onData()) {
        std::lock_guard lock(m_mutex);
        m_readerHungry = true;
      }
    } else if (wake) {
      onData();
    }
  }
  return true;
}

}  // namespace player
