#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/PlayerBackend.h"
#include "engine/PlayerError.h"
#include "player/PlayerCore.h"

namespace player {

// The invisible media player: the only way the program reaches playback. Texts are UTF-16.
// Takes its initial settings (default station, autoStart, volume 50, mute off) at the first
// operation of any kind, so that first use starts the default station. Opens no window of its own;
// its problems show only in status(). Every operation may throw EPlayerError. UI thread only.
//
// A station is kept on air without being asked: a stream that ends, breaks, or brings no data for
// ten seconds is connected again after 1, 2, 4, 8, then every 15 s, showing "正在重新连接...",
// until stop or a new URL. A first connection that fails shows why and is retried the same way.
class TWindowsMediaPlayer {
 public:
  // nullptr plays through the program's own engine (FFmpeg's libraries, the sound server).
  explicit TWindowsMediaPlayer(std::unique_ptr<IPlayerBackend> backend = nullptr);
  TWindowsMediaPlayer(std::unique_ptr<IPlayerBackend> backend, TPlayerPolicy policy);
  virtual ~TWindowsMediaPlayer();
  TWindowsMediaPlayer(const TWindowsMediaPlayer&) = delete;
  TWindowsMediaPlayer& operator=(const TWindowsMediaPlayer&) = delete;

  // Remembers the address and, autoStart being on, starts playing it. An empty address stops.
  void setURL(const std::u16string& url);
  // Beyond the control's own settings: the stream its first use starts in place of the default
  // station (a stream the user asked for at start). Not a use of the player; ignored after it.
  void setInitialURL(const std::u16string& url);
  // The address as last put.
  std::u16string URL();
  // Exactly u"已停止" while stopped; otherwise a short Chinese description of the state.
  // Virtual so that window tests can script the text the face shows.
  virtual std::u16string status();
  // Beyond the control's own operations, for code that decides rather than shows: true exactly
  // while status() is u"已停止". Virtual so that window tests can script it alongside status().
  virtual bool stopped();
  // Seconds played of the loaded stream, the value currentPositionString shows; empty while no
  // stream is loaded. Never negative, never NaN.
  std::optional<double> position();
  // Beyond the control's own operations: the stream's own title (ICY or ASF), empty when the
  // stream has sent none or nothing is loaded. Does not start the player.
  std::u16string nowPlaying();

  // Beyond the control's own operations: records what plays, as the station sends it, one file per
  // title, into <music folder>/Velnor/<station>/; a reconnect or another station starts a new file.
  // Neither starts the player nor counts as its first use.
  void setRecording(bool on);
  bool recording() const { return m_recording; }
  // Why the last recording ended by itself ("录音已停止：..."); empty while recording or after the
  // listener stopped it.
  std::u16string recordingProblem() const { return m_recordingProblem; }
  // The station name the recording's folder and tags take; the stream's host name when empty.
  void setRecordingStation(const std::u16string& station);
  // Where that name comes from instead, asked at each start and each new address while recording.
  void setRecordingStationSource(std::function<std::u16string()> source);
  // Where recordings go instead of the user's music folder, and the free space they leave (tests).
  void setRecordingRoot(const std::string& folder, std::uint64_t minFreeBytes);
  // Called after recording() or recordingProblem() changed by itself or through the calls above.
  std::function<void()> recordingChanged;

  struct Controls {
    // Starts the current URL; while a stream is connecting or playing it changes nothing.
    void play();
    void stop();
    // "mm:ss", "h:mm:ss" from one hour on; empty while no stream is loaded.
    std::u16string currentPositionString();

   private:
    friend class TWindowsMediaPlayer;
    explicit Controls(TWindowsMediaPlayer& owner) : m_owner(owner) {}
    TWindowsMediaPlayer& m_owner;
  } controls;

  struct Settings {
    // 0..100; a get returns the last value put (clamped to that range), or 50.
    int volume();
    void setVolume(int v);
    // -1 on, 0 off: a get returns -1 after any non-zero put. Muting leaves the volume as it is.
    int16_t mute();
    void setMute(int16_t m);

   private:
    friend class TWindowsMediaPlayer;
    explicit Settings(TWindowsMediaPlayer& owner) : m_owner(owner) {}
    TWindowsMediaPlayer& m_owner;
  } settings;

 private:
  std::optional<TRecordingTarget> recordingTarget();
  void recordingEnded(ERecordingEnd why);

  std::unique_ptr<IPlayerBackend> m_backend;
  std::unique_ptr<TPlayerCore> m_core;
  bool m_recording = false;
  std::u16string m_recordingProblem;
  std::u16string m_recordingStation;
  std::function<std::u16string()> m_recordingStationSource;
  std::string m_recordingRoot;  // empty: <music folder>/Velnor
  std::uint64_t m_minFreeBytes = TRecordingTarget{}.minFreeBytes;
};

}  // namespace player
