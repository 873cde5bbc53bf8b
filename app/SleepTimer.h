#pragma once
// Stops playback after a chosen number of minutes: the sound fades to nothing over the fade time,
// playback stops, and the listener's volume setting is put back for the next start. The program
// itself goes on.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace app {

class TSleepTimer : public QObject {
  Q_OBJECT

 public:
  // What the timer works on: the player's volume setting (0..100) and its stop.
  struct TTarget {
    std::function<int()> volume;
    std::function<void(int)> setVolume;
    std::function<void()> stop;
  };
  // A minute and the fade last this long; tests shorten both.
  struct TTimings {
    int minuteMs = 60'000;
    int fadeMs = 10'000;
  };
  TSleepTimer(TTarget target, TTimings timings, QObject* parent = nullptr);

  // Replaces any earlier choice; 0 cancels (a fade under way ends and the volume is put back).
  void Start(int minutes);
  // The minutes chosen; 0 while none is.
  int Minutes() const { return minutes_; }
  // Until the fade begins, in the program's seconds (a minute is 60 of them whatever the timings);
  // 0 while none is chosen or the sound is fading.
  int SecondsLeft() const;
  // The same, rounded up to whole minutes.
  int MinutesLeft() const { return (SecondsLeft() + 59) / 60; }
  bool Fading() const { return fading_; }

 Q_SIGNALS:
  // The choice changed, the fade began, or playback was stopped.
  void Changed();

 private:
  void BeginFade();
  void FadeStep();
  void EndFade(bool restore);

  TTarget target_;
  TTimings timings_;
  int minutes_ = 0;
  QTimer deadline_;
  QElapsedTimer started_;
  QTimer fade_;
  bool fading_ = false;
  int fadeStep_ = 0;
  int userVolume_ = 0;
  int lastSet_ = 0;
};

}  // namespace app
