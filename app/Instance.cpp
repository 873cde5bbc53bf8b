#include "app/Instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include "app/MainForm.h"
#include "app/Mpris.h"
#include "forms/Application.h"
#include "tray/TrayIcon.h"

namespace app {
namespace {

// A running player answers between its own steps (also while its start-up probe waits); one that
// does not answer within this long is taken for stuck, and the new start plays on its own.
constexpr int kHandOverTimeoutMs = 10'000;

}  // namespace

std::unique_ptr<TInstanceServer> TInstanceServer::Claim() {
  if (!SessionBusPresent()) return nullptr;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return nullptr;
  std::unique_ptr<TInstanceServer> server(new TInstanceServer);
  if (!bus.registerObject(QString::fromLatin1(kInstancePath), server.get(), QDBusConnection::ExportAllSlots))
    return nullptr;
  if (!bus.registerService(QString::fromLatin1(kInstanceService))) {
    bus.unregisterObject(QString::fromLatin1(kInstancePath));
    return nullptr;
  }
  return server;
}

TInstanceServer::~TInstanceServer() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(QString::fromLatin1(kInstanceService));
  bus.unregisterObject(QString::fromLatin1(kInstancePath));
}

void TInstanceServer::Attach(TForm1* form) {
  form_ = form;
  for (const QString& uri : std::exchange(pending_, {})) Run(uri);
  if (std::exchange(raisePending_, false)) RaiseNow();
}

void TInstanceServer::Raise() {
  // Before the window exists there is nothing to raise; it shows by itself once start-up ends.
  if (!form_) {
    raisePending_ = true;
    return;
  }
  RaiseNow();
}

void TInstanceServer::RaiseNow() {
  QTimer::singleShot(0, this, [this] {
    if (TForm1* form = form_) forms::InvokeHandler([form] { form->TrayIcon1->Restore(); });
  });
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
  QTimer::singleShot(0, this, [this, uri] {
    if (TForm1* form = form_) forms::InvokeHandler([form, uri] { form->OpenRequest(uri); });
  });
}

namespace {

bool CallRunningPlayer(const QString& method, const QVariantList& arguments) {
  if (!SessionBusPresent()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(QString::fromLatin1(kInstanceService))) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kInstanceService), QString::fromLatin1(kInstancePath),
                                     QString::fromLatin1(kInstanceService), method);
  call.setArguments(arguments);
  return bus.call(call, QDBus::Block, kHandOverTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool HandToRunningPlayer(const QString& uri) { return CallRunningPlayer(QStringLiteral("Open"), {uri}); }

bool RaiseRunningPlayer() { return CallRunningPlayer(QStringLiteral("Raise"), {}); }

}  // namespace app
