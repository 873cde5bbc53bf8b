#pragma once

// The application's anti-freeze: while the HTTP client blocks the UI thread it calls
// ProcessMessages at every pause, so timers, tray clicks and other UI events keep being
// handled. There is at most one per application; it registers itself on construction and
// the client finds it through GAntiFreeze().

#include <functional>

namespace net {

class TIdAntiFreeze {
 public:
  // Throws EIdException when another anti-freeze is already registered.
  TIdAntiFreeze();
  ~TIdAntiFreeze();
  TIdAntiFreeze(const TIdAntiFreeze&) = delete;
  TIdAntiFreeze& operator=(const TIdAntiFreeze&) = delete;

  // When false the client blocks without calling ProcessMessages.
  bool Active = true;
  // Kept for the component's shape only: ProcessMessages always handles every pending
  // event, which is what this setting asks for when true.
  bool ApplicationHasPriority = true;
  // Longest pause, in ms, between two calls while the client waits for data; pauses while
  // connecting are at most min(IdleTimeOut, 125) ms. Values below 1 count as 1.
  int IdleTimeOut = 250;
  // True: ProcessMessages runs only after a poll that found no data. False: after every
  // poll, also one that found data.
  bool OnlyWhenIdle = true;
  // Handles all pending UI events; set by the application. May throw: the exception ends
  // the client's operation and reaches its caller.
  std::function<void()> ProcessMessages;
};

// The registered anti-freeze, or nullptr.
TIdAntiFreeze* GAntiFreeze();

}  // namespace net
