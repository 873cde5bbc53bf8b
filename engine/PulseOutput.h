#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/AudioOutput.h"

struct pa_mainloop;
struct pa_context;
struct pa_stream;
struct pa_sample_spec;
struct pa_server_info;
struct pa_proplist;

namespace player {

// One playback stream on the sound server, driven by a thread of its own that runs the
// asynchronous API's main loop. Every PulseAudio call happens on that thread; other threads leave
// requests in atomics and wake it, so none of them ever waits on the sound server. Buffers are
// large (two seconds, requests of one) so that this process and the server wake rarely; playing
// starts after a short pre-roll. The connection is made as soon as the output exists, so that it
// is ready by the time the first station has been reached.
class TPulseOutput final : public IAudioOutput {
 public:
  TPulseOutput();
  ~TPulseOutput() override;

  TOutputOpen open(const std::atomic<bool>& abort) override;
  bool write(const std::uint8_t* data, std::size_t frames, const std::atomic<bool>& abort) override;
  void discard() override;
  void setVolume(int volume) override;
  void setMute(bool mute) override;
  std::uint64_t playedFrames() const override { return m_played; }
  bool starved() const override { return m_starved; }
  bool held() const override { return m_corkRequested || m_suspended; }
  std::optional<double> ahead() const override;

  // There was no sound server to talk to at the last open (as opposed to a server that failed).
  bool noServer() const { return m_noServer; }

 private:
  enum class EState { Down, Connecting, Ready, Failed };

  bool startThread();  // with m_mutex held
  void run();
  void wake();
  void connectContext();
  void teardown();
  void createStream(const pa_sample_spec& serverFormat);
  void service();
  // Remembers how much the server holds, for the pushes of other threads to read.
  void noteServerHeld();
  // What it holds now, as far as the last feed and the time since tell. Any thread.
  std::int64_t serverHeldUs() const;
  void feed(std::size_t bytes);
  void applyVolume();
  void setState(EState state);

  static void contextState(pa_context* c, void* self);
  static void serverInfo(pa_context* c, const pa_server_info* info, void* self);
  static void streamState(pa_stream* s, void* self);
  static void writeRequest(pa_stream* s, std::size_t bytes, void* self);
  static void underflow(pa_stream* s, void* self);
  static void started(pa_stream* s, void* self);
  static void suspended(pa_stream* s, void* self);
  static void event(pa_stream* s, const char* name, pa_proplist* props, void* self);

  mutable std::mutex m_mutex;  // guards m_state, m_format; never held across a PulseAudio call that waits
  std::condition_variable m_stateChanged;
  EState m_state = EState::Down;
  TPcmFormat m_format;

  std::thread m_thread;
  pa_mainloop* const m_loop;  // lives as long as this object
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  std::shared_ptr<TPcmQueue> m_queue;  // replaced with each new stream; writers hold their own reference

  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_restart{false};
  std::atomic<bool> m_discard{false};
  std::atomic<bool> m_volumeDirty{false};
  std::atomic<bool> m_hungry{false};
  std::atomic<int> m_volume{50};
  std::atomic<bool> m_mute{false};
  std::atomic<std::uint64_t> m_played{0};
  std::atomic<bool> m_starved{false};
  // What the server held after the last feed, in microseconds of sound, and when (steady clock).
  std::atomic<std::int64_t> m_serverHeldUs{0};
  std::atomic<std::int64_t> m_serverHeldAt{0};
  std::atomic<bool> m_noServer{false};
  std::atomic<bool> m_corkRequested{false};  // the server asked us to cork (role-based corking)
  std::atomic<bool> m_suspended{false};      // the server suspended the device the stream plays on
};

}  // namespace player
