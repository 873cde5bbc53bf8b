#include "app/Mpris.h"

#include <QDBusObjectPath>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cmath>

#include "app/MainForm.h"
#include "forms/Application.h"
#include "player/WindowsMediaPlayer.h"
#include "stations/Stations.h"
#include "tray/TrayIcon.h"

namespace app {
namespace {

// A track id per preset station, so that a desktop sees a new "track" when another station is
// tuned; MPRIS's own no-track path when the face shows a name that is not a preset's.
QDBusObjectPath TrackId(const QString& stationName, const player::TStationBook& stations) {
  for (int i = 0; i < static_cast<int>(player::kStationCount); ++i)
    if (stations.DisplayName(i) == stationName)
      return QDBusObjectPath(QStringLiteral("/net/velnor/Velnor/Station%1").arg(i + 1));
  return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

}  // namespace

TMediaControls::TMediaControls(TForm1& form) : QObject(&form), form_(form) {
  status_ = QStringLiteral("Stopped");
  // The face refreshes itself once a second; the controls look again right after it, so a desktop
  // sees the same state the face shows.
  QPointer<TMediaControls> self(this);
  forms::TNotifyEvent faceRefresh = form_.Timer1->OnTimer();
  form_.Timer1->SetOnTimer([self, faceRefresh](forms::TObject* sender) {
    if (faceRefresh) faceRefresh(sender);
    if (self) self->Refresh();
  });
  Refresh();
}

void TMediaControls::Later(void (TMediaControls::*command)()) {
  QTimer::singleShot(0, this, [this, command] {
    forms::InvokeHandler([this, command] { (this->*command)(); });
    Refresh();
  });
}

void TMediaControls::Raise() { Later(&TMediaControls::DoRaise); }
void TMediaControls::Quit() { Later(&TMediaControls::DoQuit); }
void TMediaControls::Play() { Later(&TMediaControls::DoPlay); }
void TMediaControls::Stop() { Later(&TMediaControls::DoStop); }
void TMediaControls::PlayPause() { Later(&TMediaControls::DoPlayPause); }

void TMediaControls::SetVolume(double Volume) {
  if (std::isnan(Volume)) return;
  const int volume = static_cast<int>(std::lround(std::clamp(Volume, 0.0, 1.0) * 100));
  QTimer::singleShot(0, this, [this, volume] {
    forms::InvokeHandler([this, volume] { DoSetVolume(volume); });
    Refresh();
  });
}

void TMediaControls::OpenUri(const QString& Uri) {
  QTimer::singleShot(0, this, [this, Uri] {
    forms::InvokeHandler([this, Uri] { form_.OpenRequest(Uri); });
    Refresh();
  });
}

void TMediaControls::DoRaise() { form_.TrayIcon1->Restore(); }
void TMediaControls::DoQuit() { form_.N2Click(nullptr); }
void TMediaControls::DoPlay() { form_.Image5Click(form_.Image5); }
void TMediaControls::DoStop() { form_.Image4Click(form_.Image4); }

void TMediaControls::DoPlayPause() {
  if (form_.WindowsMediaPlayer1->stopped())
    DoPlay();
  else
    DoStop();
}

void TMediaControls::DoSetVolume(int volume) { form_.SetVolumeFromOutside(volume); }

// Asked by the bus at any time, outside every handler: a player that cannot be had has nothing loaded.
qlonglong TMediaControls::Position() const {
  try {
    const std::optional<double> seconds = form_.WindowsMediaPlayer1->position();
    return seconds ? std::llround(*seconds * 1e6) : 0;
  } catch (const player::EPlayerError&) {
    return 0;
  }
}

QVariantMap TMediaControls::ReadMetadata() const {
  const QString station = form_.OnAir();
  const QString streamTitle = QString::fromStdU16String(form_.WindowsMediaPlayer1->nowPlaying());
  QString title = streamTitle.isEmpty() ? station : streamTitle;
  QString artist = station;
  // Stations send "Artist - Title" as one text; only a hyphen with a blank on each side and text on
  // each side splits it ("Jay-Z" stays whole), at its first, as titles hold hyphens more often
  // than artists do.
  if (const qsizetype dash = streamTitle.indexOf(QStringLiteral(" - ")); dash > 0 && dash + 3 < streamTitle.size()) {
    artist = streamTitle.left(dash);
    title = streamTitle.mid(dash + 3);
  }
  QVariantMap m;
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(station, form_.Stations())));
  m.insert(QStringLiteral("xesam:title"), title);
  m.insert(QStringLiteral("xesam:artist"), QStringList{artist});
  return m;
}

void TMediaControls::Refresh() {
  player::TWindowsMediaPlayer* p = form_.WindowsMediaPlayer1;
  QVariantMap changed;
  const QString status = p->stopped() ? QStringLiteral("Stopped") : QStringLiteral("Playing");
  if (status != status_) changed.insert(QStringLiteral("PlaybackStatus"), status_ = status);
  const double volume = p->settings.volume() / 100.0;
  if (volume != volume_) changed.insert(QStringLiteral("Volume"), volume_ = volume);
  const QVariantMap metadata = ReadMetadata();
  if (metadata != metadata_) changed.insert(QStringLiteral("Metadata"), metadata_ = metadata);
  if (!changed.isEmpty()) Q_EMIT PropertiesChanged(QString::fromLatin1(kMprisPlayerInterface), changed);
}

}  // namespace app
