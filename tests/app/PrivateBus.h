#pragma once
// A dbus-daemon of the test's own, so that bus tests touch neither the desktop's bus nor each other.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace apptest {

class PrivateBus {
 public:
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(30'000)) return;
    for (int i = 0; i < 300 && address_.isEmpty() && daemon_.state() == QProcess::Running; ++i) {
      daemon_.waitForReadyRead(100);
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(30'000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Up() const { return !address_.isEmpty(); }
  const QString& Address() const { return address_; }
  // A connection of its own under `name`, closed with the bus.
  QDBusConnection Connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace apptest
