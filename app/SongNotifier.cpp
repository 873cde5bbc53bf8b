/*
 * Sends song titles to the desktop's notification service, at a limited rate. TitleChanged stores
 * the newest title in pending_ and either calls Send at once or lets the later_ timer do it; Send
 * empties pending_ and keeps the id from the reply for the next call.
 */
#include "app/SongNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace app {

TSongNotifier::TSongNotifier(QDBusConnection bus, int minIntervalMs, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), minIntervalMs_(minIntervalMs) {
  later_.setSingleShot(true);
  connect(&later_, &QTimer::timeout, this, &TSongNotifier::Send);
}

void TSongNotifier::SetEnabled(bool on) {
  enabled_ = on;
  if (!on) {
    later_.stop();
    pending_.reset();
  }
}

void TSongNotifier::TitleChanged(const QString& station, const QString& title) {
  if (!enabled_ || title.isEmpty()) return;
  pending_ = std::make_pair(station, title);
  if (later_.isActive()) return;  // the latest goes out when the interval is over
  // Before the first notification the interval counts as already over, so that title goes out at
  // once. Later, with 5000 ms and 1200 ms gone by, the timer waits the remaining 3800.
  const qint64 since = lastSent_.isValid() ? lastSent_.elapsed() : minIntervalMs_;
  if (since >= minIntervalMs_)
    Send();
  else
    later_.start(static_cast<int>(minIntervalMs_ - since));
}

// Asked without waiting: a notification server that is slow or missing never holds up the face.
void TSongNotifier::Send() {
  if (!pending_ || !bus_.isConnected()) return;
  const auto [station, title] = *std::exchange(pending_, std::nullopt);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify takes its arguments by position and type. An id of 0 asks for a new notification, and
  // -1 leaves the display time to the server.
  call << QStringLiteral("Velnor") << replacesId_ << QStringLiteral("velnor") << station << title << QStringList()
       << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("velnor")}} << -1;
  lastSent_.start();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    // After a failed call the earlier id stays in use.
    if (reply.isValid()) replacesId_ = reply.value();
    w->deleteLater();
  });
}

}  // namespace app
