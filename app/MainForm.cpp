#include "app/MainForm.h"

#include <algorithm>
#include <cmath>

#include "app/Addresses.h"
#include "net/IdAntiFreeze.h"
#include "net/IdHTTP.h"
#include "player/RecordingControl.h"
#include "player/WindowsMediaPlayer.h"
#include "shell/Shell.h"
#include "stations/Stations.h"
#include "tray/TrayIcon.h"

namespace app {
namespace {

// The player speaks UTF-16; labels show its texts as they are.
QString Text(const std::u16string& s) { return QString::fromStdU16String(s); }

QString VolumeText(int volume) { return QStringLiteral("音量:") + QString::number(volume) + QStringLiteral("%"); }

// Volume formula constants: the knob's lowest position and the span that maps onto 0..100.
constexpr int kKnobLowest = 158;
constexpr int kKnobSpan = 68;

constexpr std::int32_t kMoveByCaption = 61458;  // SC_MOVE + HTCAPTION

}  // namespace

TPlayerControl::TPlayerControl(forms::TForm* owner, const char* name, std::unique_ptr<player::TWindowsMediaPlayer> p)
    : forms::TControl(owner, name), player_(std::move(p)) {}

TPlayerControl::~TPlayerControl() = default;

TForm1::TForm1(forms::TApplication* AOwner, TForm1Options options)
    : forms::TForm(AOwner),
      options_(std::move(options)),
      stations_(options_.StationsFile),
      history_(options_.HistoryFile),
      settings_(options_.SettingsFile) {
  Name = "Form1";
  setObjectName(QStringLiteral("Form1"));
  SetClientSize(290, 145);
  if (const QString problem = stations_.Load(); !problem.isEmpty()) notices_.push_back(problem);
  BuildControls();
  onAir_ = Label6->Caption();  // the form description names the default station
  BuildComponents();
  BuildStationMenu();
  BuildFaceMenu();
  OnCreate = [this](TObject* s) { FormCreate(s); };
}

TForm1::~TForm1() {
  // The window goes first, then its controls (the player with them), then the non-visual
  // components in reverse order of creation, the tray icon last.
  hide();
  if (options_.Recording) options_.Recording->setOnRecordingChanged(nullptr);
  const auto children = findChildren<forms::TControl*>(Qt::FindDirectChildrenOnly);
  for (forms::TControl* c : children) delete c;
  WindowsMediaPlayer1 = nullptr;
  IdAntiFreeze1.reset();
  IdHTTP1.reset();
  Timer1.reset();
  FaceMenu1.reset();
  StationMenu1.reset();
  PopupMenu1.reset();
  TrayIcon1.reset();
}

shell::IShell& TForm1::Shell() const { return options_.Shell ? *options_.Shell : shell::Current(); }

// Start-up: probe the web once; only a successful probe asks the player to play here (the first
// display refresh starts the default station anyway).
void TForm1::FormCreate(TObject*) {
  IdAntiFreeze1->OnlyWhenIdle = false;
  IdHTTP1->ReadTimeout = 5000;
  try {
    IdHTTP1->Get(options_.ProbeURL.empty() ? std::string(kProbeURL) : options_.ProbeURL);
  } catch (...) {
    forms::Application->MessageBox(QStringLiteral("Sorry，网络连接失败!  :(\r\r请检查您的计算机是否已经联网..."),
                                   QStringLiteral("连接失败 :("), forms::MB_OK | forms::MB_ICONINFORMATION);
    return;
  }
  WindowsMediaPlayer1->controls.play();
  Label1->SetCaption(Text(WindowsMediaPlayer1->status()));
  Label2->SetCaption(VolumeText(WindowsMediaPlayer1->settings.volume()));
}

void TForm1::Image2Click(TObject*) { Close(); }

void TForm1::N2Click(TObject*) { Close(); }

// Any button on the title strip hands the window to the window manager's move, like a title bar.
void TForm1::Image7MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  forms::ReleaseCapture();
  forms::SendMessage(Handle(), forms::WM_SYSCOMMAND, kMoveByCaption, 0);
}

void TForm1::Image5Click(TObject*) {
  WindowsMediaPlayer1->controls.play();
  Label1->SetCaption(Text(WindowsMediaPlayer1->status()));
}

void TForm1::Image4Click(TObject*) {
  WindowsMediaPlayer1->controls.stop();
  Label1->SetCaption(Text(WindowsMediaPlayer1->status()));
}

void TForm1::Timer1Timer(TObject*) {
  Label7->SetCaption(Text(WindowsMediaPlayer1->controls.currentPositionString()));
  Label1->SetCaption(Text(WindowsMediaPlayer1->status()));
  if (WindowsMediaPlayer1->stopped()) {
    Image8->SetVisible(false);
    Image9->SetVisible(true);
  } else {
    Image9->SetVisible(false);
    Image8->SetVisible(true);
  }
}

void TForm1::Image12MouseDown(TObject*, TMouseButton Button, TShiftState, int X, int) {
  if (Button == TMouseButton::mbLeft && !Dragging) {
    Dragging = true;
    DragStartX = X;
  }
}

void TForm1::Image12MouseMove(TObject*, TShiftState, int X, int) {
  if (!Dragging) return;
  MoveKnobTo(Image12->Left() + X - DragStartX);
}

void TForm1::MoveKnobTo(int left) {
  // Out-of-range moves are dropped whole rather than clamped, so the knob can stop short of an end.
  if (left < Image13->Left() + 2 || left >= Image13->Left() + Image13->Width() - Image12->Width() - 2) return;
  const int by = left - Image12->Left();
  Image12->SetLeft(left);
  const long double v = static_cast<long double>(Image12->Left() - kKnobLowest) / kKnobSpan * 100;
  const int volume = static_cast<int>(std::llround(v));
  Label2->SetCaption(VolumeText(volume));
  WindowsMediaPlayer1->settings.setVolume(volume);
  Image11->SetWidth(Image11->Width() + by);
  Image10->SetVisible(false);
}

void TForm1::SetVolumeFromOutside(int volume) {
  if (Dragging) return;  // the user holds the knob; their drag wins
  MoveKnobTo(kKnobLowest + static_cast<int>(std::lround(std::clamp(volume, 0, 100) * kKnobSpan / 100.0)));
}

void TForm1::ShowOnAir(const QString& name) {
  onAir_ = name;
  Label6->SetCaption(name);
}

void TForm1::Image12MouseUp(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Dragging && Button == TMouseButton::mbLeft) Dragging = false;
}

// A press on the track does not jump the knob there; the track only keeps the press from the face.
void TForm1::Image13MouseDown(TObject*, TMouseButton, TShiftState, int, int) {}

void TForm1::Image6Click(TObject*) { ToggleMute(); }

void TForm1::Image10Click(TObject*) { ToggleMute(); }

void TForm1::ToggleMute() {
  if (WindowsMediaPlayer1->settings.mute() != 0) {
    WindowsMediaPlayer1->settings.setMute(0);
    Label2->SetCaption(VolumeText(WindowsMediaPlayer1->settings.volume()));
    Image10->SetVisible(false);
  } else {
    WindowsMediaPlayer1->settings.setMute(-1);
    Label2->SetCaption(QStringLiteral("静音"));
    Image10->SetVisible(true);
  }
}

// The mode is read from the height: 150 or less is compact.
void TForm1::Image14Click(TObject*) {
  if (Height() > 150) {
    ShowCompact();
    return;
  }
  SetHeight(378);
  SetWidth(580);
  CentreOnScreen();
}

void TForm1::ShowCompact() {
  SetHeight(145);
  SetWidth(290);
  CentreOnScreen();
}

void TForm1::Image15DblClick(TObject*) { ShowCompact(); }
void TForm1::Image16Click(TObject*) { ShowCompact(); }
void TForm1::Image19Click(TObject*) { ShowCompact(); }

void TForm1::HighlightRow(int row) {
  Image18->SetVisible(true);
  Image18->SetTop(StationLabel(row)->Top());  // the bar lies under the row's label
}

// A row the listener has edited tunes to their name and address; any other to the preset's.
void TForm1::TuneStation(int row) {
  ShowOnAir(stations_.DisplayName(row));
  WindowsMediaPlayer1->controls.stop();
  WindowsMediaPlayer1->setURL(stations_.URL(row));
  WindowsMediaPlayer1->controls.play();
  TrayIcon1->SetHint(stations_.TrayHint(row));
}

void TForm1::Label3Click(TObject*) { HighlightRow(0); }
void TForm1::Label4Click(TObject*) { HighlightRow(1); }
void TForm1::Label8Click(TObject*) { HighlightRow(2); }
void TForm1::Label9Click(TObject*) { HighlightRow(3); }
void TForm1::Label10Click(TObject*) { HighlightRow(4); }
void TForm1::Label11Click(TObject*) { HighlightRow(5); }
void TForm1::Label12Click(TObject*) { HighlightRow(6); }
void TForm1::Label13Click(TObject*) { HighlightRow(7); }
void TForm1::Label14Click(TObject*) { HighlightRow(8); }
void TForm1::Label15Click(TObject*) { HighlightRow(9); }
void TForm1::Label3DblClick(TObject*) { TuneStation(0); }
void TForm1::Label4DblClick(TObject*) { TuneStation(1); }
void TForm1::Label8DblClick(TObject*) { TuneStation(2); }
void TForm1::Label9DblClick(TObject*) { TuneStation(3); }
void TForm1::Label10DblClick(TObject*) { TuneStation(4); }
void TForm1::Label11DblClick(TObject*) { TuneStation(5); }
void TForm1::Label12DblClick(TObject*) { TuneStation(6); }
void TForm1::Label13DblClick(TObject*) { TuneStation(7); }
void TForm1::Label14DblClick(TObject*) { TuneStation(8); }
void TForm1::Label15DblClick(TObject*) { TuneStation(9); }

void TForm1::Image3Click(TObject*) {
  TrayIcon1->SetHide(true);
  TrayIcon1->Minimize();
}

void TForm1::N1Click(TObject*) {
  TrayIcon1->SetHide(true);
  if (Shell().IsIconic(forms::Application->Handle()))
    TrayIcon1->Restore();
  else
    TrayIcon1->Minimize();
  TrayIcon1->SetHide(false);
}

QString TForm1::AboutText() {
  return QStringLiteral(
      "Velnor播放器  作者：林澈   QQ：20266117   E-mail：linche@velnor.net   主页：http://www.velnor.net"
      "\r\r"
      "本软件仅供学习交流使用，任何人均可自由传播和使用，未经作者许可不得用于商业用途。"
      "\r\r"
      "对于使用本软件可能给您的计算机系统带来的任何问题，作者不承担任何责任。");
}

void TForm1::A1Click(TObject*) {
  forms::Application->MessageBox(AboutText(), QStringLiteral("系统提示"), forms::MB_OK | forms::MB_ICONINFORMATION);
}

// Handed straight to the desktop's URL opener, never through a shell; the outcome is not examined.
void TForm1::Image20Click(TObject*) { Shell().ShellExecute(forms::Application->Handle(), kHomePageURL); }

}  // namespace app
