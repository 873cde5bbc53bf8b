#pragma once
#include <functional>
#include <string>

namespace player {

// Recording what is on air, as the face's menu and the program's bus object see it. The menu item
// and the bus property follow recording(): they never claim a recording the implementation has not
// started, and they hear of every change, also one the implementation makes by itself (a full disk,
// a write error). UI thread only.
class IRecordingControl {
 public:
  virtual ~IRecordingControl() = default;
  // Asks to start or end recording; recording() tells what came of it.
  virtual void setRecording(bool on) = 0;
  virtual bool recording() const = 0;
  // Called after every change of recording(), whoever made it; one listener, replaced by the next
  // call, cleared by an empty function.
  virtual void setOnRecordingChanged(std::function<void()> listener) = 0;
  // Why the last recording ended by itself (a full disk, a write error), in the listener's words;
  // empty while recording or after the listener ended it.
  virtual std::u16string problem() const { return {}; }
};

}  // namespace player
