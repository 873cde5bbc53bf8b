#pragma once
#include <QObject>

namespace app {

// What the face's menu changes that others (the program's bus object) show too.
class TFaceEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 Q_SIGNALS:
  void RecordingChanged();
  void SleepTimerChanged();
};

}  // namespace app
