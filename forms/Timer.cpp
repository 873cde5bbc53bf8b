#include "forms/Timer.h"

#include "forms/Application.h"

namespace forms {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  // Queued: Qt does not deliver a timer's next tick while its previous one is still being handled,
  // but ticks must go on while a handler sits in a modal box. Running the handler from the event
  // queue lets the timer's own activation finish first.
  QObject::connect(
      &timer_, &QTimer::timeout, &timer_, [this] { Tick(); }, Qt::QueuedConnection);
}

TTimer::~TTimer() {
  timer_.stop();
  // Another timer may later be built at this address; it must not inherit this one's failure.
  if (Application) Application->RepeatingHandlerSucceeded(this);
}

void TTimer::Tick() {
  if (onTimer_) InvokeRepeatingHandler(this, [this] { onTimer_(this); });
}

void TTimer::SetEnabled(bool v) {
  enabled_ = v;
  Update();
}

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update();
}

// Like the framework's timer, it only runs while it is enabled, has an interval and a handler.
void TTimer::Update() {
  timer_.stop();
  if (enabled_ && interval_ > 0 && onTimer_) timer_.start(interval_);
}

}  // namespace forms
