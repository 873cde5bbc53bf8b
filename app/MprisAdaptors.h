/*
 * Answers D-Bus calls by passing them to one TMediaControls, with no state here beyond the pointer
 * to it. Commands are queued there, so a call returns before the player has acted. Status,
 * metadata and volume come from the last Refresh, while the position is asked of the player at
 * each read. The other answers are constants or the lists of what can be opened.
 */
#pragma once
// The two MPRIS 2 interfaces as Qt D-Bus adaptors over TMediaControls. A radio has no track list,
// no seeking and no pause; those parts answer with MPRIS's fixed "cannot" values.

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include "app/Mpris.h"
#include "app/OpenRequest.h"

namespace app {

class TMprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool CanSetFullscreen READ CanSetFullscreen)
  Q_PROPERTY(bool Fullscreen READ Fullscreen)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  // The controls object is also the QObject parent: Qt looks for adaptors among the children of
  // the registered object and deletes them with it, so controls_ stays valid as long as the
  // adaptor lives.
  explicit TMprisRootAdaptor(TMediaControls* controls) : QDBusAbstractAdaptor(controls), controls_(controls) {}

  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool CanSetFullscreen() const { return false; }
  bool Fullscreen() const { return false; }
  bool HasTrackList() const { return false; }
  QString Identity() const { return QStringLiteral("Velnor"); }
  QString DesktopEntry() const { return QStringLiteral("velnor"); }
  QStringList SupportedUriSchemes() const { return OpenableSchemes(); }
  QStringList SupportedMimeTypes() const { return OpenableMimeTypes(); }

 public Q_SLOTS:
  void Raise() { controls_->Raise(); }
  void Quit() { controls_->Quit(); }

 private:
  TMediaControls* controls_;
};

class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ No)
  Q_PROPERTY(bool CanGoPrevious READ No)
  Q_PROPERTY(bool CanPlay READ Yes)
  Q_PROPERTY(bool CanPause READ No)
  Q_PROPERTY(bool CanSeek READ No)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit TMprisPlayerAdaptor(TMediaControls* controls) : QDBusAbstractAdaptor(controls), controls_(controls) {}

  QString PlaybackStatus() const { return controls_->PlaybackStatus(); }
  double Rate() const { return 1.0; }
  void SetRate(double) {}  // only 1.0 is in range
  QVariantMap Metadata() const { return controls_->Metadata(); }
  double Volume() const { return controls_->Volume(); }
  // The write is rounded and applied later: 0.504 reaches the window as 50, and NaN is dropped.
  // Until the next Refresh, Volume() returns the old value.
  void SetVolume(double v) { controls_->SetVolume(v); }
  qlonglong Position() const { return controls_->Position(); }
  bool Yes() const { return true; }
  bool No() const { return false; }

 public Q_SLOTS:
  void Play() { controls_->Play(); }
  void Stop() { controls_->Stop(); }
  void PlayPause() { controls_->PlayPause(); }
  // CanPause is false, and MPRIS says such a call then has no effect;
  // the play/pause key arrives as PlayPause, which stops.
  void Pause() {}
  // Empty, yet kept as slots so that a caller on the bus still finds the methods; the Can flags
  // already say they are not available.
  void Next() {}
  void Previous() {}
  void Seek(qlonglong) {}
  void SetPosition(const QDBusObjectPath&, qlonglong) {}
  void OpenUri(const QString& Uri) { controls_->OpenUri(Uri); }

 Q_SIGNALS:
  void Seeked(qlonglong Position);

 private:
  TMediaControls* controls_;
};

}  // namespace app
