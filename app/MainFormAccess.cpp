// Beyond the form description: the keyboard and assistive technologies. Every control of the face
// tells a screen reader its name, role, state and action, in the face's own words where it has them
// (captions, hints, the texts painted on the pictures) and in a short Chinese name where it shows
// only a picture; the keyboard reaches and works every one of them. Nothing here changes what the
// mouse does.

#include <QAccessible>
#include <algorithm>

#include "app/MainForm.h"
#include "app/Schedule.h"
#include "player/WindowsMediaPlayer.h"
#include "stations/Stations.h"

namespace app {
namespace {

using forms::TControl;

constexpr int kVolumeStep = 5;   // a press of an arrow key on the knob
constexpr int kVolumePage = 10;  // Page Up, Page Down

// The schedule picture, read out: "周一至周五（Monday - Friday）：06:00-08:00 早安音乐 Good Morning Music；…".
QString ScheduleText() {
  QString text;
  const auto section = [&text](const TScheduleDays& days, const auto& slots) {
    text += QString::fromUtf8(days.zh) + QStringLiteral("（") + QString::fromUtf8(days.en) + QStringLiteral("）：");
    QStringList rows;
    for (const TScheduleSlot& s : slots)
      rows << QString::fromUtf8(s.time) + QLatin1Char(' ') + QString::fromUtf8(s.zh) + QLatin1Char(' ') +
                  QString::fromUtf8(s.en);
    text += rows.join(QStringLiteral("；")) + QStringLiteral("。");
  };
  section(kScheduleWeekdays, kScheduleWeekdaySlots);
  section(kScheduleWeekend, kScheduleWeekendSlots);
  return text;
}

// A button on the face: pressed, it does what a click at its place does.
void MakeButton(TControl* c, const QString& name) {
  c->Access.Role = QAccessible::Button;
  c->Access.Name = name;
  c->Access.Press = [c] { c->Click(); };
  c->SetTabStop(true);
}

}  // namespace

void TForm1::BuildAccess() {
  // The display: texts that change as the player goes; each change is told.
  Label1->Access.Role = QAccessible::StatusBar;  // the player's status
  Label1->Access.Description = QStringLiteral("播放状态");
  Label7->Access.Role = QAccessible::StaticText;  // the time played
  Label7->Access.Description = QStringLiteral("播放时间");
  Label5->Access.Role = QAccessible::StaticText;  // "立体声"
  Label6->Access.Role = QAccessible::StaticText;  // the station or stream on air
  Label6->Access.Description = QStringLiteral("正在收听");
  Label2->Access.Role = QAccessible::StaticText;  // "音量:50%", "静音"

  // Play and stop: the indicator that lies over one of them shows it pressed in and takes its
  // clicks, so a press of it then does nothing, as a click does nothing.
  MakeButton(Image5, Image5->Hint());  // "播放"
  Image5->Access.Pressed = [this] { return Image8->Visible(); };
  MakeButton(Image4, Image4->Hint());  // "停止"
  Image4->Access.Pressed = [this] { return Image9->Visible(); };
  // The speaker: a toggle, on while the player is muted.
  MakeButton(Image6, QStringLiteral("静音"));
  Image6->Access.Checked = [this] { return muted_; };
  Image6->Access.Pressed = [this] { return muted_; };

  // The knob: a slider from 0 to 100.
  Image12->Access.Role = QAccessible::Slider;
  Image12->Access.Name = QStringLiteral("音量");
  Image12->Access.Value = [this] { return volume_; };
  Image12->Access.SetValue = [this](int v) { SetVolume(v); };
  Image12->Access.Minimum = 0;
  Image12->Access.Maximum = 100;
  Image12->Access.Step = kVolumeStep;
  Image12->SetTabStop(true, true);
  Image12->OnKeyDown = [this](TObject* s, int& k, TShiftState sh) { Image12KeyDown(s, k, sh); };

  // The pill-shaped button, by the text painted on it; expanded while the list and the schedule show.
  MakeButton(Image14, QStringLiteral("查看节目表"));
  Image14->Access.Expanded = [this] { return Height() > 150; };
  MakeButton(Image20, QStringLiteral("主页"));  // the eject-style button opens the home page
  Image20->Access.Description = QStringLiteral("在浏览器中打开 Velnor 主页");
  MakeButton(Image19, Image19->Hint());  // "关闭列表"
  MakeButton(Image16, Image16->Hint());  // "关闭节目表"
  MakeButton(Image3, Image3->Hint());    // "隐藏到托盘"
  MakeButton(Image2, Image2->Hint());    // "关闭"

  // The list panel, by its painted title, holds the ten rows. A row is read by its station's name;
  // it is selected while the highlight bar lies under it; its press does what a double click does
  // (the click that selects it, then the double click that tunes to it).
  Image17->Access.Role = QAccessible::List;
  Image17->Access.Name = QStringLiteral("播放列表");
  for (int row = 0; row < static_cast<int>(player::kStationCount); ++row) {
    TLabel* label = StationLabel(row);
    label->Access.Role = QAccessible::ListItem;
    label->Access.Selected = [this, row] { return SelectedRow() == row; };
    label->Access.Press = [label] {
      if (label->OnClick) label->OnClick(label);
      if (label->OnDblClick) label->OnDblClick(label);
    };
    label->Access.PressDescription = QStringLiteral("收听");
    label->Access.ShowMenu = [this, row] { ShowStationMenu(row); };
    label->Access.Container = Image17;
    label->SetTabStop(true, true);
    label->OnKeyDown = [this, row](TObject*, int& k, TShiftState sh) { StationRowKeyDown(row, k, sh); };
    Image17->Access.Items.push_back(label);
  }

  // The schedule is a picture of text: its description reads the text out.
  Image15->Access.Role = QAccessible::Graphic;
  Image15->Access.Name = QStringLiteral("节目表");
  Image15->Access.Description = ScheduleText();

  // Reading order and Tab order: the display, the player's own controls from left to right, the
  // list and the schedule, then the window's buttons.
  SetAccessOrder({Label1, Label7, Label5, Label6, Image5, Image4, Image6, Image12, Label2, Image14, Image20, Image17,
                  Image19, Image15, Image16, Image3, Image2});
  OnKeyDown = [this](TObject* s, int& k, TShiftState sh) { FormKeyDown(s, k, sh); };
}

void TForm1::FormKeyDown(TObject*, int& Key, TShiftState Shift) {
  if (Shift & (forms::ssCtrl | forms::ssAlt)) return;
  switch (Key) {
    case Qt::Key_Space:
      // Play or stop, whichever the player is not doing: what a click on the button that is not
      // pressed in does.
      if (WindowsMediaPlayer1->stopped())
        Image5Click(this);
      else
        Image4Click(this);
      NotifyAccessChanges();
      break;
    case Qt::Key_M: ToggleMute(); break;
    case Qt::Key_Escape:
      if (Height() <= 150) return;
      ShowCompact();
      break;
    default: return;
  }
  Key = 0;
}

void TForm1::Image12KeyDown(TObject*, int& Key, TShiftState Shift) {
  if (Shift & (forms::ssCtrl | forms::ssAlt)) return;
  int to = volume_;
  switch (Key) {
    case Qt::Key_Left:
    case Qt::Key_Down: to -= kVolumeStep; break;
    case Qt::Key_Right:
    case Qt::Key_Up: to += kVolumeStep; break;
    case Qt::Key_PageDown: to -= kVolumePage; break;
    case Qt::Key_PageUp: to += kVolumePage; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = 100; break;
    default: return;
  }
  Key = 0;
  SetVolume(to);
}

void TForm1::StationRowKeyDown(int row, int& Key, TShiftState Shift) {
  if (Key == Qt::Key_Menu || (Key == Qt::Key_F2 && Shift == 0) || (Key == Qt::Key_F10 && Shift == forms::ssShift)) {
    Key = 0;
    ShowStationMenu(row);
    return;
  }
  if (Shift & (forms::ssCtrl | forms::ssAlt)) return;
  const int last = static_cast<int>(player::kStationCount) - 1;
  int to = row;
  switch (Key) {
    case Qt::Key_Up: to = std::max(row - 1, 0); break;
    case Qt::Key_Down: to = std::min(row + 1, last); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return;
  }
  Key = 0;
  HighlightRow(to);
  FocusControl(StationLabel(to));
}

int TForm1::SelectedRow() const {
  if (!Image18->Visible()) return -1;
  for (int row = 0; row < static_cast<int>(player::kStationCount); ++row)
    if (StationLabel(row)->Top() == Image18->Top()) return row;
  return -1;
}

void TForm1::ShowStationMenu(int row) {
  const TLabel* label = StationLabel(row);
  menuRow_ = row;
  const QPoint at = label->mapToGlobal(QPoint(0, label->Height()));
  StationMenu1->Popup(at.x(), at.y());
}

}  // namespace app
