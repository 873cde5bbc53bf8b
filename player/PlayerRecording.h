#pragma once

#include <functional>
#include <string>

#include "player/RecordingControl.h"

namespace player {

class TWindowsMediaPlayer;

// The player's recording as the face's menu and the program's bus object drive it. The window that
// holds the player is built after the menu is given this: until attach(), nothing records and
// setRecording does nothing. UI thread only.
class TPlayerRecording final : public IRecordingControl {
 public:
  TPlayerRecording() = default;
  ~TPlayerRecording() override;
  TPlayerRecording(const TPlayerRecording&) = delete;
  TPlayerRecording& operator=(const TPlayerRecording&) = delete;

  // Drives `player` from now on; `station` names the station on air (the face's own name for it),
  // asked at each start and each new address; `folder` is the folder the listener chose for
  // recordings (UTF-8, empty: <music folder>/Velnor), asked at each start. `player` must outlive this
  // or be detached (nullptr).
  void attach(TWindowsMediaPlayer* player, std::function<std::u16string()> station,
              std::function<std::string()> folder = nullptr);

  void setRecording(bool on) override;
  bool recording() const override;
  void setOnRecordingChanged(std::function<void()> listener) override;
  // Why the last recording ended by itself; empty while recording or after the listener stopped it.
  std::u16string problem() const override;

 private:
  TWindowsMediaPlayer* m_player = nullptr;
  std::function<void()> m_listener;
  std::function<std::string()> m_folder;
};

}  // namespace player
