#pragma once
// One player per session: the first start owns a name on the session bus; a later start with a
// stream to play hands it to that player over the bus and ends. Without a session bus every start
// plays on its own.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

namespace app {

class TForm1;

inline constexpr char kInstanceService[] = "net.velnor.Velnor";
inline constexpr char kInstancePath[] = "/net/velnor/Velnor";

// One title heard as the bus gives it: (x unix time, s station, s title).
struct TBusHeard {
  qint64 time = 0;
  QString station;
  QString title;
};
QDBusArgument& operator<<(QDBusArgument& a, const TBusHeard& h);
const QDBusArgument& operator>>(const QDBusArgument& a, TBusHeard& h);

// Besides handing over streams, the object is the program's scripting interface: the titles heard,
// recording and the sleep timer, as the face's menu has them.
class TInstanceServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "net.velnor.Velnor")
  Q_PROPERTY(bool Recording READ Recording)
  Q_PROPERTY(uint SleepTimerLeft READ SleepTimerLeft)

 public:
  // Owns the name until destroyed; nullptr when there is no session bus or another player owns it.
  static std::unique_ptr<TInstanceServer> Claim();
  // The same on a given bus.
  static std::unique_ptr<TInstanceServer> Claim(QDBusConnection bus);
  ~TInstanceServer() override;

  // Requests that came before the window existed (while it was being built) run now; from here on
  // changes of Recording and SleepTimerLeft are announced with PropertiesChanged.
  void Attach(TForm1* form);

  // False while the window does not exist or cannot record.
  bool Recording() const;
  // Seconds until the sleep timer's fade begins; 0 while none is set. Announced when a time is
  // set, cancelled, begins to fade or ends, not at every second in between.
  uint SleepTimerLeft() const;

 public Q_SLOTS:
  // uri: a URL or a file: URI. Answered at once; the player tunes (or says why it cannot) afterwards.
  void Open(const QString& uri);
  // Newest first.
  QList<TBusHeard> History();
  // Fails with org.freedesktop.DBus.Error.NotSupported where the program cannot record.
  void SetRecording(bool on);
  // 0 cancels; more than a day is refused with org.freedesktop.DBus.Error.InvalidArgs.
  void SetSleepTimer(uint minutes);

 private:
  explicit TInstanceServer(QDBusConnection bus) : bus_(std::move(bus)) {}
  void Run(const QString& uri);
  bool Ready();
  void Announce(const QString& property, const QVariant& value);

  QDBusConnection bus_;
  QPointer<TForm1> form_;
  QStringList pending_;
};

// Gives the stream to the player that owns the name; true when it took it, false when there is no
// such player or no session bus (the caller then plays it itself).
bool HandToRunningPlayer(const QString& uri);

}  // namespace app

Q_DECLARE_METATYPE(app::TBusHeard)
