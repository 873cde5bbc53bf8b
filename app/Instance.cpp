/*
 * Claims a well-known name on the session bus, serves calls made to it and, from the other side,
 * passes a stream to whoever holds it. The server can exist before the window: Open queues its
 * requests in pending_ until Attach supplies the form, while the calls that change recording or
 * the timer are refused through Ready. Work on the window goes through forms::InvokeHandler, and
 * changes come back as TFaceEvents signals that Announce turns into bus signals.
 */
#include "app/Instance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTimer>

#include "app/FaceEvents.h"
#include "app/MainForm.h"
#include "app/Mpris.h"
#include "forms/Application.h"
#include "player/RecordingControl.h"

namespace app {
namespace {

// A running player answers between its own steps (also while its start-up probe waits); one that
// does not answer within this long is taken for stuck, and the new start plays on its own.
constexpr int kHandOverTimeoutMs = 10'000;

// A day is 1440 minutes: 1440 is accepted and 1441 refused.
constexpr uint kLongestSleepMinutes = 24 * 60;

}  // namespace

// Field order and types make up the wire signature (xss), so the two operators and the struct must
// change together.
QDBusArgument& operator<<(QDBusArgument& a, const TBusHeard& h) {
  a.beginStructure();
  a << h.time << h.station << h.title;
  a.endStructure();
  return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, TBusHeard& h) {
  a.beginStructure();
  a >> h.time >> h.station >> h.title;
  a.endStructure();
  return a;
}

std::unique_ptr<TInstanceServer> TInstanceServer::Claim() {
  if (!SessionBusPresent()) return nullptr;
  return Claim(QDBusConnection::sessionBus());
}

std::unique_ptr<TInstanceServer> TInstanceServer::Claim(QDBusConnection bus) {
  if (!bus.isConnected()) return nullptr;
  // Qt can only marshal History's answer once both the struct and its list are registered, so this
  // comes before the object is exported.
  qDBusRegisterMetaType<TBusHeard>();
  qDBusRegisterMetaType<QList<TBusHeard>>();
  std::unique_ptr<TInstanceServer> server(new TInstanceServer(bus));
  // The object goes up before the name, so a caller that finds the name also finds something to
  // answer it.
  if (!bus.registerObject(QString::fromLatin1(kInstancePath), server.get(),
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
    return nullptr;
  if (!bus.registerService(QString::fromLatin1(kInstanceService))) {
    bus.unregisterObject(QString::fromLatin1(kInstancePath));
    return nullptr;
  }
  return server;
}

TInstanceServer::~TInstanceServer() {
  bus_.unregisterService(QString::fromLatin1(kInstanceService));
  bus_.unregisterObject(QString::fromLatin1(kInstancePath));
}

void TInstanceServer::Attach(TForm1* form) {
  form_ = form;
  // Queued streams are moved out and posted in the order they came. Run only schedules them, so
  // nothing is tuned inside this call.
  for (const QString& uri : std::exchange(pending_, {})) Run(uri);
  if (!form) return;
  connect(&form->Events(), &TFaceEvents::RecordingChanged, this,
          [this] { Announce(QStringLiteral("Recording"), Recording()); });
  connect(&form->Events(), &TFaceEvents::SleepTimerChanged, this,
          [this] { Announce(QStringLiteral("SleepTimerLeft"), SleepTimerLeft()); });
}

void TInstanceServer::Announce(const QString& property, const QVariant& value) {
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kInstancePath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  // QtDBus does not send PropertiesChanged by itself. The message carries the interface name, the
  // changed values and an empty list of properties whose value would have to be fetched again.
  signal << QString::fromLatin1(kInstanceService) << QVariantMap{{property, value}} << QStringList();
  bus_.send(signal);
}

bool TInstanceServer::Recording() const {
  const player::IRecordingControl* r = form_ ? form_->Recording() : nullptr;
  return r && r->recording();
}

uint TInstanceServer::SleepTimerLeft() const {
  return form_ ? static_cast<uint>(form_->SleepTimer().SecondsLeft()) : 0;
}

bool TInstanceServer::Ready() {
  if (form_) return true;
  // sendErrorReply needs a bus call to answer, which a direct C++ call is not.
  if (calledFromDBus()) sendErrorReply(QDBusError::Failed, QStringLiteral("Velnor is still starting."));
  return false;
}

QList<TBusHeard> TInstanceServer::History() {
  QList<TBusHeard> out;
  if (!form_) return out;
  const auto& entries = form_->History().Entries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) out.push_back({it->time, it->station, it->title});
  return out;
}

void TInstanceServer::SetRecording(bool on) {
  if (!Ready()) return;
  player::IRecordingControl* r = form_->Recording();
  if (!r) {
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("This build of Velnor cannot record."));
    return;
  }
  forms::InvokeHandler([r, on] { r->setRecording(on); });
}

void TInstanceServer::SetSleepTimer(uint minutes) {
  if (!Ready()) return;
  if (minutes > kLongestSleepMinutes) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("At most %1 minutes.").arg(kLongestSleepMinutes));
    return;
  }
  TForm1* form = form_;
  forms::InvokeHandler([form, minutes] { form->SleepClick(static_cast<int>(minutes)); });
}

void TInstanceServer::Open(const QString& uri) {
  if (!form_) {
    pending_.push_back(uri);
    return;
  }
  Run(uri);
}

// After the caller has its answer, like a handler of the window: an error shows the application's
// error box and the program goes on.
void TInstanceServer::Run(const QString& uri) {
  // form_ is a QPointer read when the timer fires, so a window destroyed in between means the
  // request is dropped; with this as context, the timer's call dies with the server.
  QTimer::singleShot(0, this, [this, uri] {
    if (TForm1* form = form_) forms::InvokeHandler([form, uri] { form->OpenRequest(uri); });
  });
}

bool HandToRunningPlayer(const QString& uri) {
  if (!SessionBusPresent()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QString::fromLatin1(kInstanceService))) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kInstanceService), QString::fromLatin1(kInstancePath),
                                     QString::fromLatin1(kInstanceService), QStringLiteral("Open"));
  call << uri;
  // Only a plain reply counts as taken; an error or the timeout gives false. Open answers before
  // it tunes, so true says the stream was accepted, not that it plays.
  return bus.call(call, QDBus::Block, kHandOverTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace app
