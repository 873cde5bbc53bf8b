#pragma once
// The desktop's media controls (MPRIS 2): what they see of the player and what they may do to it.
// Every command goes through the main window, so the face reacts exactly as to a click, and the
// knob and its label follow a volume set from outside.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace app {

class TForm1;

inline constexpr char kMprisPath[] = "/org/mpris/MediaPlayer2";
inline constexpr char kMprisRootInterface[] = "org.mpris.MediaPlayer2";
inline constexpr char kMprisPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

class TMediaControls : public QObject {
  Q_OBJECT

 public:
  // Lives as long as the window (it is the window's child) and reads the player again after each
  // display refresh of the window.
  explicit TMediaControls(TForm1& form);

  // Commands run on the event loop after the caller has been answered, each like a handler of the
  // window: an error shows the application's error box and the program goes on. The properties
  // are read again right after.
  void Raise();  // as the tray icon brings the window back
  void Quit();   // as the tray menu's exit entry
  void Play();
  void Stop();
  // A radio cannot pause: stops while anything is on air, plays otherwise.
  void PlayPause();
  // The volume knob is moved to the position nearest to Volume (0.0..1.0, clamped), as a drag of
  // the knob would; the face's 69 knob positions make the volume come out within 1 of the wish.
  void SetVolume(double Volume);
  // Tunes to a URL or a file: URI as a stream handed over by a second start would be.
  void OpenUri(const QString& Uri);

  // Last reading; "Playing" unless the player says it is stopped.
  QString PlaybackStatus() const { return status_; }
  double Volume() const { return volume_; }
  QVariantMap Metadata() const { return metadata_; }
  // Microseconds played of the current stream; 0 while nothing is loaded.
  qlonglong Position() const;

  // Reads the player and the face again; reports what differs from the last reading.
  void Refresh();

 Q_SIGNALS:
  // Properties of `interface` whose values changed, with their new values.
  void PropertiesChanged(const QString& interface, const QVariantMap& changed);

 private:
  void Later(void (TMediaControls::*command)());
  void DoPlay();
  void DoStop();
  void DoPlayPause();
  void DoRaise();
  void DoQuit();
  void DoSetVolume(int volume);
  QVariantMap ReadMetadata() const;

  TForm1& form_;
  QString status_;
  double volume_ = 0;
  QVariantMap metadata_;
};

// Puts the controls on the session bus as org.mpris.MediaPlayer2.velnor. With no session bus (no
// address in the environment and no per-user bus socket) it does nothing and returns nullptr; it
// never asks for a bus to be started. Nor does it complain when the bus refuses: the player then
// simply has no media controls.
TMediaControls* PublishMediaControls(TForm1& form);

// Is there a session bus to talk to, without starting one: an address in the environment, or the
// per-user bus socket that libdbus finds by itself.
bool SessionBusPresent();

// With no session bus, libdbus falls back to "autolaunch:" on first use: it runs dbus-launch, which
// starts a bus daemon for the X display; Qt's accessibility and tray code ask for the bus at
// start-up. Run before Qt starts: points the process (and what it launches) at no bus, so that
// every such question fails at once and the program runs as it does without D-Bus.
void KeepBusFromAutolaunching();

}  // namespace app
