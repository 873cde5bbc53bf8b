#pragma once
// A desktop notification (org.freedesktop.Notifications) at each change of title: the station as
// summary, the title as body, each one replacing the one before. Never more than one per interval:
// titles that come faster are held back and only the latest is shown when the interval is over.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace app {

class TSongNotifier : public QObject {
  Q_OBJECT

 public:
  explicit TSongNotifier(QDBusConnection bus, int minIntervalMs = 5000, QObject* parent = nullptr);

  // Off, titles are not shown and one held back is dropped.
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  void TitleChanged(const QString& station, const QString& title);

 private:
  void Send();

  QDBusConnection bus_;
  int minIntervalMs_;
  bool enabled_ = false;
  QElapsedTimer lastSent_;
  QTimer later_;
  std::optional<std::pair<QString, QString>> pending_;
  uint replacesId_ = 0;
};

}  // namespace app
