/*
 * Runs a one-shot deadline and then a repeating fade timer that lowers the volume step by step
 * until playback is stopped. Changed() is emitted at each turn of this sequence, and the volume
 * the listener had is held from the fade's start so that it can be put back.
 */
#include "app/SleepTimer.h"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

// Enough steps that the fade sounds smooth; the player takes each as a volume change.
constexpr int kFadeSteps = 50;

}  // namespace

TSleepTimer::TSleepTimer(TTarget target, TTimings timings, QObject* parent)
    : QObject(parent), target_(std::move(target)), timings_(timings) {
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  connect(&deadline_, &QTimer::timeout, this, &TSleepTimer::BeginFade);
  // With the default 10000 ms this is 200 ms a step; the floor of 1 covers fades shorter than 50
  // ms.
  fade_.setInterval(std::max(1, timings_.fadeMs / kFadeSteps));
  connect(&fade_, &QTimer::timeout, this, &TSleepTimer::FadeStep);
}

void TSleepTimer::Start(int minutes) {
  if (fading_) EndFade(true);
  deadline_.stop();
  minutes_ = std::max(0, minutes);
  if (minutes_ > 0) {
    started_.start();
    deadline_.start(std::chrono::milliseconds(static_cast<qint64>(minutes_) * timings_.minuteMs));
  }
  Q_EMIT Changed();
}

int TSleepTimer::SecondsLeft() const {
  if (minutes_ == 0 || fading_ || !deadline_.isActive()) return 0;
  const qint64 total = static_cast<qint64>(minutes_) * timings_.minuteMs;
  const qint64 left = std::max<qint64>(0, total - started_.elapsed());
  // Rounds up, so the last millisecond of a 60000 ms minute still counts as 1 second.
  return static_cast<int>((left * 60 + timings_.minuteMs - 1) / timings_.minuteMs);
}

void TSleepTimer::BeginFade() {
  fading_ = true;
  fadeStep_ = 0;
  userVolume_ = lastSet_ = target_.volume();
  fade_.start();
  Q_EMIT Changed();
}

void TSleepTimer::FadeStep() {
  // The listener moved the volume while it faded: their setting wins and the timer is done.
  if (target_.volume() != lastSet_) {
    fade_.stop();
    fading_ = false;
    minutes_ = 0;
    Q_EMIT Changed();
    return;
  }
  ++fadeStep_;
  // Computed from the starting volume, so rounding does not add up: from 80, step 10 gives 80 * 40
  // / 50 = 64.
  lastSet_ = static_cast<int>(std::lround(userVolume_ * double(kFadeSteps - fadeStep_) / kFadeSteps));
  target_.setVolume(lastSet_);
  if (fadeStep_ >= kFadeSteps) {
    // Stopped before the volume goes back up, or the restored level would be heard.
    target_.stop();
    EndFade(true);
    minutes_ = 0;
    Q_EMIT Changed();
  }
}

void TSleepTimer::EndFade(bool restore) {
  fade_.stop();
  fading_ = false;
  if (restore) target_.setVolume(userVolume_);
}

}  // namespace app
