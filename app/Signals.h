#pragma once
// SIGTERM (what a session's logout sends), SIGINT and SIGHUP end the program the way its close
// button does: the event loop ends, teardown runs (the player stops, the tray icon leaves) and the
// process exits 0 instead of dying by the signal.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace app {

class TEndOnSignals : public QObject {
 public:
  // onSignal runs on the event loop's thread, once per signal that arrives while this object lives.
  // Only one may exist at a time; while it lives the signals' earlier handlers are set aside.
  explicit TEndOnSignals(std::function<void()> onSignal);
  ~TEndOnSignals() override;

 private:
  void Drain();

  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app
