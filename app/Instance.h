#pragma once
// One player per session: the first start owns a name on the session bus; a later start with a
// stream to play hands it to that player over the bus and ends, one without brings that player's
// window back and ends. Without a session bus every start plays on its own.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

namespace app {

class TForm1;

inline constexpr char kInstanceService[] = "net.velnor.Velnor";
inline constexpr char kInstancePath[] = "/net/velnor/Velnor";

class TInstanceServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "net.velnor.Velnor")

 public:
  // Owns the name until destroyed; nullptr when there is no session bus or another player owns it.
  static std::unique_ptr<TInstanceServer> Claim();
  ~TInstanceServer() override;

  // Requests that came before the window existed (while it was being built) run now.
  void Attach(TForm1* form);

 public Q_SLOTS:
  // uri: a URL or a file: URI. Answered at once; the player tunes (or says why it cannot) afterwards.
  void Open(const QString& uri);
  // Shows the window as the tray's restore does (from the tray, minimised or behind others).
  void Raise();

 private:
  TInstanceServer() = default;
  void Run(const QString& uri);
  void RaiseNow();

  QPointer<TForm1> form_;
  QStringList pending_;
  bool raisePending_ = false;
};

// Gives the stream to the player that owns the name; true when it took it, false when there is no
// such player or no session bus (the caller then plays it itself).
bool HandToRunningPlayer(const QString& uri);
// Asks the player that owns the name to show its window; true when it answered.
bool RaiseRunningPlayer();

}  // namespace app
