/*
 * Puts the player on the session bus as an MPRIS media player when a bus can be reached. Presence
 * is judged from the environment and the runtime directory, without opening a connection;
 * PublishMediaControls then connects, exports one object with two adaptors, claims a name and
 * relays property changes as D-Bus signals.
 */
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

#include "app/MprisAdaptors.h"
#include "shell/QtShell.h"

namespace app {
namespace {

constexpr char kBusName[] = "org.mpris.MediaPlayer2.velnor";

}  // namespace

bool SessionBusPresent() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// Has to run before the session bus is first opened, since the address is read then. Afterwards
// SessionBusPresent() answers true because the variable is set, which leaves the decision in
// PublishMediaControls to its connection checks.
void KeepBusFromAutolaunching() {
  if (!SessionBusPresent()) qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velnor-no-session-bus");
}

TMediaControls* PublishMediaControls(TForm1& form) {
  if (!SessionBusPresent() || !shell::SessionBusUsable()) return nullptr;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return nullptr;

  auto* controls = new TMediaControls(form);  // the window's child
  new TMprisRootAdaptor(controls);
  new TMprisPlayerAdaptor(controls);
  // A second running player takes the instance name MPRIS prescribes for it.
  const QString name = QString::fromLatin1(kBusName);
  // The object goes up before the name, so a client that sees the name appear finds the object
  // already there.
  if (!bus.registerObject(QString::fromLatin1(kMprisPath), controls, QDBusConnection::ExportAdaptors) ||
      !(bus.registerService(name) ||
        bus.registerService(name + QStringLiteral(".instance") + QString::number(::getpid())))) {
    bus.unregisterObject(QString::fromLatin1(kMprisPath));
    delete controls;
    return nullptr;
  }
  QObject::connect(controls, &TMediaControls::PropertiesChanged, controls,
                   [bus](const QString& interface, const QVariantMap& changed) mutable {
                     QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMprisPath),
                                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                                      QStringLiteral("PropertiesChanged"));
                     signal << interface << changed << QStringList();
                     bus.send(signal);
                   });
  return controls;
}

}  // namespace app
