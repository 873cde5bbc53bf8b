#pragma once
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/History.h"
#include "app/OpenRequest.h"
#include "app/Settings.h"
#include "app/SleepTimer.h"

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Menus.h"
#include "forms/Timer.h"
#include "stations/StationBook.h"

namespace player {
class TWindowsMediaPlayer;
class IRecordingControl;
}  // namespace player
namespace tray {
class TTrayIcon;
}
namespace net {
class TIdHTTP;
class TIdAntiFreeze;
}  // namespace net
namespace shell {
class IShell;
}

namespace app {

class TSongNotifier;
class TFaceEvents;

// Captions of the boxes that tell the listener about their own stations and streams.
inline constexpr char kOpenFailedCaption[] = "无法播放";
inline constexpr char kStationsCaption[] = "电台设置";

using forms::TImage;
using forms::TLabel;
using forms::TMouseButton;
using forms::TObject;
using forms::TShiftState;

// What the window needs from outside that tests may replace.
struct TForm1Options {
  // Creates the player behind WindowsMediaPlayer1; empty = the real one.
  std::function<std::unique_ptr<player::TWindowsMediaPlayer>()> MakePlayer;
  // Platform services; nullptr = shell::Current().
  shell::IShell* Shell = nullptr;
  // Where the probe goes; empty = the built-in address.
  std::string ProbeURL;
  // The listener's station edits; empty = none are read or kept beyond this run.
  QString StationsFile;
  // A stream the listener asked for at start: the player's first use starts it instead of the
  // default station, and the face and the tray name it from the outset.
  std::optional<TOpenTarget> StartStream;
  // The titles heard; empty = kept for this run only.
  QString HistoryFile;
  // The listener's other choices (notifications, recording folder); empty = kept for this run only.
  QString SettingsFile;
  // Recording what is on air; nullptr = the face's menu offers it greyed.
  player::IRecordingControl* Recording = nullptr;
  // How long the sleep timer's minute and fade last; tests shorten them.
  TSleepTimer::TTimings SleepTimings;
  // Where song notifications go: a bus address; empty = the session bus, when there is one.
  QString NotificationBus;
  // At most one song notification per this many milliseconds.
  int NotificationIntervalMs = 5000;
};

// The hidden player control: it owns the player, so the player goes with the other controls.
class TPlayerControl : public forms::TControl {
 public:
  TPlayerControl(forms::TForm* owner, const char* name, std::unique_ptr<player::TWindowsMediaPlayer> p);
  ~TPlayerControl() override;
  player::TWindowsMediaPlayer* Player() const { return player_.get(); }

 private:
  std::unique_ptr<player::TWindowsMediaPlayer> player_;
};

class TForm1 : public forms::TForm {
 public:
  explicit TForm1(forms::TApplication* AOwner, TForm1Options options = {});
  ~TForm1() override;

  // Controls, in creation order (the form description lists their settings).
  TImage* Image17 = nullptr;
  TImage* Image18 = nullptr;
  TImage* Image1 = nullptr;
  TImage* Image2 = nullptr;
  TImage* Image3 = nullptr;
  TLabel* Label1 = nullptr;
  TImage* Image4 = nullptr;
  TImage* Image5 = nullptr;
  TImage* Image6 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* Label7 = nullptr;
  TImage* Image7 = nullptr;
  TImage* Image8 = nullptr;
  TImage* Image9 = nullptr;
  TImage* Image10 = nullptr;
  TImage* Image11 = nullptr;
  TImage* Image13 = nullptr;
  TImage* Image12 = nullptr;
  TImage* Image14 = nullptr;
  TImage* Image15 = nullptr;
  TImage* Image16 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label8 = nullptr;
  TLabel* Label9 = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* Label11 = nullptr;
  TLabel* Label12 = nullptr;
  TLabel* Label13 = nullptr;
  TLabel* Label14 = nullptr;
  TLabel* Label15 = nullptr;
  TImage* Image19 = nullptr;
  TImage* Image20 = nullptr;
  player::TWindowsMediaPlayer* WindowsMediaPlayer1 = nullptr;

  // Non-visual components, in creation order; they are destroyed in reverse, TrayIcon1 last.
  std::unique_ptr<tray::TTrayIcon> TrayIcon1;
  std::unique_ptr<forms::TPopupMenu> PopupMenu1;
  forms::TMenuItem* A1 = nullptr;
  forms::TMenuItem* N1 = nullptr;
  forms::TMenuItem* N2 = nullptr;
  std::unique_ptr<forms::TTimer> Timer1;
  std::unique_ptr<net::TIdHTTP> IdHTTP1;
  std::unique_ptr<net::TIdAntiFreeze> IdAntiFreeze1;

  // Handlers.
  void FormCreate(TObject* Sender);
  void Image2Click(TObject* Sender);
  void N2Click(TObject* Sender);
  void Image7MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image5Click(TObject* Sender);
  void Image4Click(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Image12MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image12MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void Image12MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image13MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image6Click(TObject* Sender);
  void Image10Click(TObject* Sender);
  void Image14Click(TObject* Sender);
  void Image15DblClick(TObject* Sender);
  void Image16Click(TObject* Sender);
  void Image19Click(TObject* Sender);
  void Label3Click(TObject* Sender);
  void Label4Click(TObject* Sender);
  void Label8Click(TObject* Sender);
  void Label9Click(TObject* Sender);
  void Label10Click(TObject* Sender);
  void Label11Click(TObject* Sender);
  void Label12Click(TObject* Sender);
  void Label13Click(TObject* Sender);
  void Label14Click(TObject* Sender);
  void Label15Click(TObject* Sender);
  void Label3DblClick(TObject* Sender);
  void Label4DblClick(TObject* Sender);
  void Label8DblClick(TObject* Sender);
  void Label9DblClick(TObject* Sender);
  void Label10DblClick(TObject* Sender);
  void Label11DblClick(TObject* Sender);
  void Label12DblClick(TObject* Sender);
  void Label13DblClick(TObject* Sender);
  void Label14DblClick(TObject* Sender);
  void Label15DblClick(TObject* Sender);
  void Image3Click(TObject* Sender);
  void N1Click(TObject* Sender);
  void A1Click(TObject* Sender);
  void Image20Click(TObject* Sender);

  // Beyond the table: the station rows' menu (right button on a row) and its entries.
  std::unique_ptr<forms::TPopupMenu> StationMenu1;
  forms::TMenuItem* E1 = nullptr;  // "编辑电台..."
  forms::TMenuItem* R1 = nullptr;  // "恢复默认电台"
  void StationRowMouseUp(int row, TMouseButton Button, int X, int Y);
  void E1Click(TObject* Sender);
  void R1Click(TObject* Sender);

  // Beyond the table: the face's own menu (right button on the face, off the station rows and the
  // hot zones) and its entries.
  std::unique_ptr<forms::TPopupMenu> FaceMenu1;
  forms::TMenuItem* H1 = nullptr;    // "最近播放..."
  forms::TMenuItem* C1 = nullptr;    // "复制歌名"
  forms::TMenuItem* Rec1 = nullptr;  // "录音"
  forms::TMenuItem* T1 = nullptr;    // "定时关闭", with T0 (关闭), T15, T30, T60, T90
  forms::TMenuItem* Ntf1 = nullptr;  // "歌曲变化时通知"
  void FaceMouseUp(TObject* Sender, TMouseButton Button, int X, int Y);
  // The menu key or Shift+F10 on the window: the face's menu, for the keyboard.
  void FaceMenuKey();
  void H1Click(TObject* Sender);
  void C1Click(TObject* Sender);
  void Rec1Click(TObject* Sender);
  void SleepClick(int minutes);
  void Ntf1Click(TObject* Sender);

  THistory& History() { return history_; }
  TSleepTimer& SleepTimer() { return *sleep_; }
  // nullptr when the program cannot record.
  player::IRecordingControl* Recording() const { return options_.Recording; }
  // Turns song notifications on or off and keeps the choice.
  void SetNotifications(bool on);
  bool Notifications() const { return settings_.Values().notifications; }
  // Where recordings go once the listener has chosen a folder; empty until then. Kept across runs.
  QString RecordingFolder() const { return settings_.Values().recordingFolder; }
  void SetRecordingFolder(const QString& folder);
  // Tells of recording and sleep-timer changes, whoever made them.
  TFaceEvents& Events() const { return *events_; }
  // Looks at the stream's title after each display refresh; a new one goes to the history and the
  // notifications.
  void WatchTitle();

  // Tunes to a stream from outside the list, as a double click on a row tunes to its station.
  void OpenStream(const TOpenTarget& target);
  // Resolves a URL, file: URI or playlist path and tunes to it; bad input gets a message box.
  void OpenRequest(const QString& request);

  player::TStationBook& Stations() { return stations_; }
  // Messages the window has for the listener once it is up (a station file that had to be set
  // aside); taken once.
  QStringList TakeNotices() { return std::exchange(notices_, {}); }
  // The label that shows a row (0..9).
  TLabel* StationLabel(int row) const;

  // Beyond the table, for the desktop's media controls: the volume a completed drag of the knob to
  // the position nearest `volume` (0..100, clamped) would give, with the knob, fill and label
  // where that drag leaves them. Does nothing while the user holds the knob.
  void SetVolumeFromOutside(int volume);
  // The name of the station or stream on air, as the now-playing label shows it.
  QString OnAir() const { return onAir_; }

  // The volume drag's state.
  bool Dragging = false;
  std::int32_t DragStartX = 0;

  // The about box's text: three paragraphs separated by two carriage returns.
  static QString AboutText();

 private:
  void BuildControls();
  void BuildComponents();
  void HighlightRow(int row);
  void TuneStation(int row);
  void ToggleMute();
  // Where a drag puts the knob: moves it to `left` and sets the volume from there, unless `left`
  // is out of the track.
  void MoveKnobTo(int left);
  void ShowOnAir(const QString& name);
  void ShowCompact();
  shell::IShell& Shell() const;

  void BuildStationMenu();
  void BuildFaceMenu();
  void UpdateFaceMenu();
  void ShowNotice(const QString& text, const QString& caption);

  TForm1Options options_;
  TPlayerControl* playerControl_ = nullptr;
  player::TStationBook stations_;
  QStringList notices_;
  int menuRow_ = -1;
  QString onAir_;  // what Label6 shows; set with it
  THistory history_;
  TSettings settings_;
  TSleepTimer* sleep_ = nullptr;       // the window's child
  TSongNotifier* notifier_ = nullptr;  // the window's child
  TFaceEvents* events_ = nullptr;      // the window's child
  QString lastTitle_, lastStation_;    // the title last kept
};

}  // namespace app
