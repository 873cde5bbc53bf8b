#pragma once
#include <QTimer>

#include "forms/Component.h"

namespace forms {

// Ticks arrive through the UI thread's event loop, so they also run inside nested loops
// (modal boxes, the probe's pauses). A handler that throws is reported in the error box, but a
// failure that repeats unchanged on every tick only once (InvokeRepeatingHandler).
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent handler);
  // One tick as the event loop delivers it, error reporting included.
  void Tick();

 private:
  void Update();
  QTimer timer_;
  bool enabled_ = true;
  int interval_ = 1000;
  TNotifyEvent onTimer_;
};

}  // namespace forms
