// The form description of TForm1: every control in creation order with its stored settings and
// wiring, then the non-visual components. Creation order is stacking order: later rows cover
// earlier ones.

#include <QCoreApplication>
#include <QEventLoop>
#include <array>

#include "app/MainForm.h"
#include "assets/Assets.h"
#include "forms/Colors.h"
#include "net/IdAntiFreeze.h"
#include "net/IdHTTP.h"
#include "player/WindowsMediaPlayer.h"
#include "shell/Shell.h"
#include "stations/Stations.h"
#include "tray/TrayIcon.h"

namespace app {
namespace {

using forms::TCursor;
using NotifyHandler = void (TForm1::*)(TObject*);
using MouseHandler = void (TForm1::*)(TObject*, TMouseButton, TShiftState, int, int);
using MoveHandler = void (TForm1::*)(TObject*, TShiftState, int, int);

using forms::TSystemColor;

// "MS Sans Serif" and "黑体" stand-ins of the same character height that carry Chinese glyphs.
constexpr const char* kSansSerif = "Noto Sans CJK SC";
// Both font constants name the same family, so what sets the clock label Label7 apart is its
// height: 21 there against the default 11 elsewhere.
constexpr const char* kHeiTi = "Noto Sans CJK SC";

// One line of the table below, read once by BuildControls. A row sets either `image` or `label`,
// never both and never neither: the label is tested first, and a row without one is built as an
// image and stored through `image`. The rows use designated initializers, which must follow the
// declaration order here, so moving a field means reordering the rows that name it.
struct ControlRow {
  const char* name;
  // A pointer to member says which TForm1 field receives the new control. The table is constant
  // and exists before any window does, so it can name the field but not hold the control.
  TImage* TForm1::*image = nullptr;
  TLabel* TForm1::*label = nullptr;
  // Places line up by hand. The face is 145 high and the list starts at top 145; the face is 290
  // wide and the schedule starts at left 290. Moving one panel means moving the controls that lie
  // over it as well.
  int left = 0, top = 0, width = 0, height = 0;
  // The starting state only. The four rows that begin hidden are the highlight bar and the
  // indicators for playing, stopped and muted, which lie over other controls.
  bool visible = true;
  TCursor cursor = TCursor::crDefault;
  const char* hint = nullptr;
  // Null leaves the image without a picture of its own. Such rows are hot zones over something
  // painted on the face, the list or the schedule, as Image2 is over the face's corner.
  const char* picture = nullptr;
  bool transparent = false;
  // Caption, font, height and colour are read for labels alone, just as picture and transparent
  // are read for images alone; setting one on the wrong kind of row has no effect.
  const char* caption = nullptr;
  const char* font = kSansSerif;
  int fontHeight = 11;
  // Kept as a system colour name and turned into a real colour when the label is built. Label2 is
  // the one row that overrides it.
  TSystemColor colour = TSystemColor::clWindow;
  // A null handler leaves the control's event unset.
  NotifyHandler onClick = nullptr;
  NotifyHandler onDblClick = nullptr;
  MouseHandler onMouseDown = nullptr;
  MoveHandler onMouseMove = nullptr;
  MouseHandler onMouseUp = nullptr;
};

constexpr TCursor hand = TCursor::crHandPoint;

// clang-format off
const ControlRow kControls[] = {
  {.name = "Image17", .image = &TForm1::Image17, .left = 0, .top = 145, .width = 289, .height = 233, .picture = assets::kList},
  {.name = "Image18", .image = &TForm1::Image18, .left = 68, .top = 172, .width = 215, .height = 13, .visible = false, .picture = assets::kHighlight},
  {.name = "Image1", .image = &TForm1::Image1, .left = 0, .top = 0, .width = 290, .height = 145, .picture = assets::kFace, .transparent = true},
  {.name = "Image2", .image = &TForm1::Image2, .left = 274, .top = 4, .width = 10, .height = 10, .cursor = hand, .hint = "关闭", .onClick = &TForm1::Image2Click},
  {.name = "Image3", .image = &TForm1::Image3, .left = 248, .top = 4, .width = 10, .height = 10, .cursor = hand, .hint = "隐藏到托盘", .onClick = &TForm1::Image3Click},
  {.name = "Label1", .label = &TForm1::Label1, .left = 120, .top = 52, .width = 121, .height = 13, .caption = "正在播放"},
  {.name = "Image4", .image = &TForm1::Image4, .left = 65, .top = 112, .width = 28, .height = 28, .cursor = hand, .hint = "停止", .onClick = &TForm1::Image4Click},
  {.name = "Image5", .image = &TForm1::Image5, .left = 35, .top = 112, .width = 28, .height = 28, .cursor = hand, .hint = "播放", .onClick = &TForm1::Image5Click},
  {.name = "Image6", .image = &TForm1::Image6, .left = 132, .top = 120, .width = 20, .height = 20, .cursor = hand, .onClick = &TForm1::Image6Click},
  {.name = "Label2", .label = &TForm1::Label2, .left = 176, .top = 116, .width = 65, .height = 13, .caption = "音量", .colour = TSystemColor::clWindowText},
  {.name = "Label5", .label = &TForm1::Label5, .left = 144, .top = 32, .width = 41, .height = 13, .caption = "立体声"},
  {.name = "Label6", .label = &TForm1::Label6, .left = 24, .top = 68, .width = 201, .height = 13, .caption = "Velnor Quelfa！"},
  {.name = "Label7", .label = &TForm1::Label7, .left = 32, .top = 36, .width = 97, .height = 20, .caption = "00:00", .font = kHeiTi, .fontHeight = 21},
  {.name = "Image7", .image = &TForm1::Image7, .left = 0, .top = 0, .width = 241, .height = 15, .cursor = TCursor::crSizeAll, .onMouseDown = &TForm1::Image7MouseDown},
  {.name = "Image8", .image = &TForm1::Image8, .left = 35, .top = 112, .width = 30, .height = 30, .visible = false, .hint = "正在播放", .picture = assets::kPlaying},
  {.name = "Image9", .image = &TForm1::Image9, .left = 65, .top = 112, .width = 30, .height = 30, .visible = false, .picture = assets::kStopped},
  {.name = "Image10", .image = &TForm1::Image10, .left = 134, .top = 121, .width = 20, .height = 20, .visible = false, .hint = "静音中", .picture = assets::kMuted, .onClick = &TForm1::Image10Click},
  {.name = "Image11", .image = &TForm1::Image11, .left = 159, .top = 131, .width = 40, .height = 4, .picture = assets::kVolumeFill},
  {.name = "Image13", .image = &TForm1::Image13, .left = 156, .top = 128, .width = 90, .height = 10, .onMouseDown = &TForm1::Image13MouseDown},
  {.name = "Image12", .image = &TForm1::Image12, .left = 190, .top = 128, .width = 17, .height = 9, .cursor = hand, .picture = assets::kKnob,
   .onMouseDown = &TForm1::Image12MouseDown, .onMouseMove = &TForm1::Image12MouseMove, .onMouseUp = &TForm1::Image12MouseUp},
  {.name = "Image14", .image = &TForm1::Image14, .left = 200, .top = 90, .width = 81, .height = 20, .cursor = hand, .onClick = &TForm1::Image14Click},
  {.name = "Image15", .image = &TForm1::Image15, .left = 290, .top = 0, .width = 290, .height = 378, .cursor = TCursor::crDrag, .hint = "双击关闭", .picture = assets::kSchedule, .onDblClick = &TForm1::Image15DblClick},
  {.name = "Image16", .image = &TForm1::Image16, .left = 548, .top = 4, .width = 25, .height = 10, .cursor = hand, .hint = "关闭节目表", .onClick = &TForm1::Image16Click},
  {.name = "Label3", .label = &TForm1::Label3, .left = 80, .top = 172, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "石家庄音乐台", .onClick = &TForm1::Label3Click, .onDblClick = &TForm1::Label3DblClick},
  {.name = "Label4", .label = &TForm1::Label4, .left = 80, .top = 192, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "天津音乐电台", .onClick = &TForm1::Label4Click, .onDblClick = &TForm1::Label4DblClick},
  {.name = "Label8", .label = &TForm1::Label8, .left = 80, .top = 212, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "QQ -- 欢乐派对", .onClick = &TForm1::Label8Click, .onDblClick = &TForm1::Label8DblClick},
  {.name = "Label9", .label = &TForm1::Label9, .left = 80, .top = 232, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "QQ -- 音乐休闲", .onClick = &TForm1::Label9Click, .onDblClick = &TForm1::Label9DblClick},
  {.name = "Label10", .label = &TForm1::Label10, .left = 80, .top = 252, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "QQ -- 秀Radio", .onClick = &TForm1::Label10Click, .onDblClick = &TForm1::Label10DblClick},
  {.name = "Label11", .label = &TForm1::Label11, .left = 80, .top = 272, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "台北之音音乐台", .onClick = &TForm1::Label11Click, .onDblClick = &TForm1::Label11DblClick},
  {.name = "Label12", .label = &TForm1::Label12, .left = 80, .top = 292, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "CRI都市流行频率", .onClick = &TForm1::Label12Click, .onDblClick = &TForm1::Label12DblClick},
  {.name = "Label13", .label = &TForm1::Label13, .left = 80, .top = 312, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "CRI怀旧金曲频率", .onClick = &TForm1::Label13Click, .onDblClick = &TForm1::Label13DblClick},
  {.name = "Label14", .label = &TForm1::Label14, .left = 80, .top = 332, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "CRI乡村民谣频率", .onClick = &TForm1::Label14Click, .onDblClick = &TForm1::Label14DblClick},
  {.name = "Label15", .label = &TForm1::Label15, .left = 80, .top = 352, .width = 201, .height = 13, .cursor = hand, .hint = "双击播放", .caption = "Velnor Quelfa", .onClick = &TForm1::Label15Click, .onDblClick = &TForm1::Label15DblClick},
  {.name = "Image19", .image = &TForm1::Image19, .left = 272, .top = 150, .width = 15, .height = 10, .cursor = hand, .hint = "关闭列表", .onClick = &TForm1::Image19Click},
  {.name = "Image20", .image = &TForm1::Image20, .left = 250, .top = 66, .width = 25, .height = 20, .onClick = &TForm1::Image20Click},
  // WindowsMediaPlayer1 (4, 376, 225 x 32, never shown) is created last; see BuildControls.
};
// clang-format on

// The preset list, top to bottom: the label that shows each row of the station table.
constexpr std::array<TLabel * TForm1::*, player::kStationCount> kStationRows = {
    &TForm1::Label3,  &TForm1::Label4,  &TForm1::Label8,  &TForm1::Label9,  &TForm1::Label10,
    &TForm1::Label11, &TForm1::Label12, &TForm1::Label13, &TForm1::Label14, &TForm1::Label15,
};

}  // namespace

// Row 0 gives Label3 and row 2 gives Label8: the label numbers skip, so a row can't be computed
// from a name. A row outside the table throws std::out_of_range, and -1 does too, since the cast
// makes it a huge index. The result is null until BuildControls has run.
TLabel* TForm1::StationLabel(int row) const { return this->*kStationRows.at(static_cast<std::size_t>(row)); }

// Must run before anything that uses the control fields, which are null until their row is
// reached. Each pass builds one control, stores it in its field, then applies the settings that
// both kinds share.
void TForm1::BuildControls() {
  for (const ControlRow& row : kControls) {
    // Both branches leave the new control here as its base type, so that bounds, cursor, hint and
    // events are set by the same code below.
    forms::TControl* control = nullptr;
    if (row.label) {
      auto* label = new TLabel(this, row.name);  // owned by the window, as a child widget
      label->SetCaption(QString::fromUtf8(row.caption));
      label->SetFont(QString::fromUtf8(row.font), row.fontHeight, forms::ColorOf(row.colour));
      // For the row named "Label3" this is the same as `Label3 = label`. The field is a plain
      // pointer and does not own the control.
      this->*row.label = label;
      control = label;
    } else {
      auto* image = new TImage(this, row.name);
      if (row.picture) image->LoadPicture(QString::fromUtf8(row.picture));
      image->SetTransparent(row.transparent);
      this->*row.image = image;
      control = image;
    }
    // Set after the picture is loaded, so the table's size is the last one given. For station
    // labels the top matters beyond layout: SelectedRow finds the selected row by comparing it
    // with the top of Image18, so both must share the values 172, 192 and so on up to 352.
    control->SetBounds(row.left, row.top, row.width, row.height);
    control->SetVisible(row.visible);
    control->SetCursor(row.cursor);
    if (row.hint) control->SetHint(QString::fromUtf8(row.hint));
    // The handler is copied into the lambda as `h`, and the window is captured as `this`, so the
    // event must not fire once the window is gone. The sender is passed on unchanged.
    if (row.onClick) control->OnClick = [this, h = row.onClick](TObject* s) { (this->*h)(s); };
    if (row.onDblClick) control->OnDblClick = [this, h = row.onDblClick](TObject* s) { (this->*h)(s); };
    if (row.onMouseDown)
      control->OnMouseDown = [this, h = row.onMouseDown](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        (this->*h)(s, b, sh, x, y);
      };
    // Image12 is the only row with press, move and release handlers together, which a drag needs;
    // Image7 and Image13 act on the press alone.
    if (row.onMouseMove)
      control->OnMouseMove = [this, h = row.onMouseMove](TObject* s, TShiftState sh, int x, int y) {
        (this->*h)(s, sh, x, y);
      };
    if (row.onMouseUp)
      control->OnMouseUp = [this, h = row.onMouseUp](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        (this->*h)(s, b, sh, x, y);
      };
  }

  // The player control: hidden for good; it only hosts the player.
  std::unique_ptr<player::TWindowsMediaPlayer> p =
      options_.MakePlayer ? options_.MakePlayer() : std::make_unique<player::TWindowsMediaPlayer>();
  // The player moves into the control, which leaves `p` empty; from here on it must be reached
  // through Player().
  playerControl_ = new TPlayerControl(this, "WindowsMediaPlayer1", std::move(p));
  // The bottom edge, 376 + 32 = 408, lies below the list panel's at 145 + 233 = 378. The control
  // is hidden, so this place is never seen.
  playerControl_->SetBounds(4, 376, 225, 32);
  playerControl_->SetVisible(false);
  // A borrowed pointer, valid as long as playerControl_ lives. If MakePlayer returns null, this is
  // null too.
  WindowsMediaPlayer1 = playerControl_->Player();
}

// Creates the components in the order the header declares them, which fixes their destruction in
// reverse. The handlers wired here are TForm1's own, called through lambdas that capture the
// window.
void TForm1::BuildComponents() {
  TrayIcon1 = std::make_unique<tray::TTrayIcon>(this, Shell());
  TrayIcon1->Name = "TrayIcon1";
  // Opens the loading stage that Loaded() closes at the end of this function; further stored
  // settings for the icon belong between the two calls.
  TrayIcon1->BeginLoading();
  TrayIcon1->SetVisible(true);
  TrayIcon1->SetHint("Velnor播放器");
  TrayIcon1->SetHide(false);
  TrayIcon1->RestoreOn = tray::imDoubleClick;
  TrayIcon1->PopupMenuOn = tray::imRightClickUp;
  TrayIcon1->IconIndex = 0;

  PopupMenu1 = std::make_unique<forms::TPopupMenu>(this);
  PopupMenu1->Name = "PopupMenu1";
  // The letter after & is the entry's keyboard mnemonic, so A, H and X must stay distinct within
  // this menu.
  A1 = PopupMenu1->AddItem("A1", QStringLiteral("关于...(&A)"), [this](TObject* s) { A1Click(s); });
  N1 = PopupMenu1->AddItem("N1", QStringLiteral("隐藏/显示(&H)"), [this](TObject* s) { N1Click(s); });
  N2 = PopupMenu1->AddItem("N2", QStringLiteral("退出播放器(&X)"), [this](TObject* s) { N2Click(s); });

  // No interval or enabled state is given here, so the timer starts with the defaults of TTimer.
  Timer1 = std::make_unique<forms::TTimer>(this);
  Timer1->Name = "Timer1";
  Timer1->SetOnTimer([this](TObject* s) { Timer1Timer(s); });

  // Unlike the menu and the timer, this and the next component are given no owner; their
  // unique_ptr fields alone decide how long they live.
  IdHTTP1 = std::make_unique<net::TIdHTTP>();
  IdAntiFreeze1 = std::make_unique<net::TIdAntiFreeze>();
  // AllEvents includes user input, so each call of this hook can run clicks and timer handlers
  // before it returns. Code that is waiting while the hook runs must expect the window's state to
  // have changed.
  IdAntiFreeze1->ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };

  // References between components are resolved once everything exists, then each is told that
  // loading has finished.
  TrayIcon1->SetPopupMenu(PopupMenu1.get());
  // Comes after SetPopupMenu so that the icon already has its menu when loading ends. The icon
  // gets a bare pointer; PopupMenu1 keeps ownership.
  TrayIcon1->Loaded();
}

}  // namespace app
