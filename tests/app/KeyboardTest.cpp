// The window for a listener without a mouse: Tab and Shift+Tab through the controls in reading
// order, the keys of the knob and of the list, the shortcuts, and a focus ring only the keyboard
// brings, none of it changing what the mouse does.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "forms/Form.h"
#include "shell/FakeShell.h"
#include "stations/Stations.h"
#include "tests/app/AccessFixture.h"

using namespace app;
using namespace apptest;
using forms::TControl;

namespace {

class KeyboardTest : public AccessTest {};

TEST_F(KeyboardTest, TabGoesThroughTheControlsInReadingOrder) {
  ShowActive();
  EXPECT_EQ(FocusedName(), "(form)") << "no control takes the focus by itself";
  const std::vector<std::string> compact = {"Image5",  "Image4",  "Image6", "Image12",
                                            "Image14", "Image20", "Image3", "Image2"};
  const std::vector<std::string> expanded = {"Image5", "Image4",  "Image6",  "Image12", "Image14", "Image20",
                                             "Label3", "Image19", "Image16", "Image3",  "Image2"};
  for (const auto* order : {&compact, &expanded}) {
    if (order == &expanded) {
      Expand();
      form->setFocus();
    }
    std::vector<std::string> forward, backward;
    for (std::size_t i = 0; i < order->size(); ++i) {
      Key(Qt::Key_Tab);
      forward.push_back(FocusedName());
    }
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusedName(), order->front()) << "Tab goes round";
    for (std::size_t i = 0; i < order->size(); ++i) {
      Key(Qt::Key_Tab, Qt::ShiftModifier);  // from the first, Shift+Tab goes round to the last
      backward.push_back(FocusedName());
    }
    EXPECT_EQ(forward, *order);
    EXPECT_EQ(backward, std::vector<std::string>(order->rbegin(), order->rend()));
  }
  // The list is one stop: the row that is selected, when one is.
  form->Label11Click(nullptr);
  form->FocusControl(form->Image20);
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusedName(), "Label11");
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusedName(), "Image19");
}

TEST_F(KeyboardTest, TheArrowsTurnTheKnob) {
  ShowActive();
  form->FocusControl(form->Image12);
  struct Case {
    int key;
    int volume;
  };
  // clang-format off
  const Case cases[] = {
      {Qt::Key_Right, 55}, {Qt::Key_Up, 60}, {Qt::Key_Left, 55}, {Qt::Key_Down, 50}, {Qt::Key_PageUp, 60},
      {Qt::Key_PageDown, 50}, {Qt::Key_Home, 0}, {Qt::Key_Left, 0}, {Qt::Key_PageDown, 0}, {Qt::Key_End, 100},
      {Qt::Key_Right, 100}, {Qt::Key_PageDown, 90},
  };
  // clang-format on
  for (const Case& c : cases) {
    Key(c.key);
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    EXPECT_EQ(player->settings.volume(), c.volume);
    EXPECT_EQ(form->Volume(), c.volume);
    EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:%1%").arg(c.volume));
    EXPECT_EQ(form->Image12->Left(), 158 + static_cast<int>(std::lround(c.volume * 68 / 100.0)));
    EXPECT_EQ(form->FocusRingGeometry(), form->Image12->geometry().adjusted(-3, -3, 3, 3)) << "the ring follows";
  }
  // While the mouse holds the knob, its drag wins.
  form->Dragging = true;
  Key(Qt::Key_Right);
  EXPECT_EQ(player->settings.volume(), 90);
}

TEST_F(KeyboardTest, ShortcutsPlayStopAndMute) {
  ShowActive();
  struct Case {
    const char* what;
    std::function<void()> focus;
    int key;
    bool stopped;          // what the player reports before the key
    const char* expected;  // the first command the player is given ("" none)
  };
  // clang-format off
  const Case cases[] = {
      {"Space on the face, stopped: play", [this] { form->setFocus(); }, Qt::Key_Space, true, "load"},
      {"Space on the face, playing: stop", [this] { form->setFocus(); }, Qt::Key_Space, false, "stop"},
      {"Space on the knob: no button, so play/stop",
       [this] { form->FocusControl(form->Image12); }, Qt::Key_Space, false, "stop"},
      {"Space on the stop button presses it", [this] { form->FocusControl(form->Image4); }, Qt::Key_Space, false, "stop"},
      {"Space on the play button while playing: covered, nothing",
       [this] { form->FocusControl(form->Image5); }, Qt::Key_Space, false, ""},
      {"Return on the mute button", [this] { form->FocusControl(form->Image6); }, Qt::Key_Return, false, "mute on"},
      {"M on the face", [this] { form->setFocus(); }, Qt::Key_M, false, "mute on"},
      {"M on the play button", [this] { form->FocusControl(form->Image5); }, Qt::Key_M, false, "mute on"},
      {"Return on the face does nothing", [this] { form->setFocus(); }, Qt::Key_Return, false, ""},
      {"Space after a click on a row and the list closed by the mouse: play/stop", [this] {
         Expand();
         QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(150, 177));
         QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(279, 154));
       }, Qt::Key_Space, false, "stop"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Build();
    ShowActive();
    form->FormCreate(nullptr);  // the probe fails here: no play yet
    boxes.clear();
    form->Timer1Timer(nullptr);  // the player's first use starts the default station
    if (c.stopped) form->WindowsMediaPlayer1->controls.stop();
    player->Script(c.stopped ? u"已停止" : u"正在播放", c.stopped);
    form->Timer1Timer(nullptr);
    c.focus();
    log.clear();
    Key(c.key);
    const std::string first = log.empty() ? "" : log.front().substr(0, std::string(c.expected).size());
    EXPECT_EQ(first, c.expected) << c.what;
  }
}

TEST_F(KeyboardTest, UpAndDownGoThroughTheListAndReturnTunes) {
  ShowActive();
  Expand();
  form->Timer1Timer(nullptr);
  form->setFocus();
  for (int i = 0; i < 7; ++i) Key(Qt::Key_Tab);
  ASSERT_EQ(FocusedName(), "Label3") << "the list's first row, none being selected";
  struct Case {
    int key;
    int row;
  };
  // clang-format off
  const Case cases[] = {
      {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_End, 9}, {Qt::Key_Down, 9}, {Qt::Key_Home, 0},
      {Qt::Key_Up, 0}, {Qt::Key_Down, 1},
  };
  // clang-format on
  log.clear();
  for (const Case& c : cases) {
    Key(c.key);
    EXPECT_EQ(Focused(), form->StationLabel(c.row)) << c.row;
    EXPECT_EQ(form->SelectedRow(), c.row) << "the highlight follows";
    EXPECT_EQ(form->FocusRingGeometry(), form->StationLabel(c.row)->geometry().adjusted(-3, -3, 3, 3));
  }
  EXPECT_TRUE(log.empty()) << "moving through the list tunes to nothing";
  Key(Qt::Key_Return);
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("天津音乐电台"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().substr(0, 4), "stop");

  // F2, the menu key and Shift+F10 open the focused row's menu.
  std::vector<QPoint> popups;
  forms::TPopupMenu::SetPopupHook([&](const forms::TPopupMenu& m, int x, int y) {
    EXPECT_EQ(&m, form->StationMenu1.get());
    popups.emplace_back(x, y);
    return std::string();
  });
  Key(Qt::Key_F2);
  Key(Qt::Key_Menu);
  Key(Qt::Key_F10, Qt::ShiftModifier);
  const QPoint below = form->StationLabel(1)->mapToGlobal(QPoint(0, 13));
  EXPECT_EQ(popups, (std::vector<QPoint>{below, below, below}));

  // Escape closes the list; the keyboard goes on from the button that opens it again.
  Key(Qt::Key_Escape);
  EXPECT_EQ(form->size(), QSize(290, 145));
  EXPECT_EQ(FocusedName(), "Image14");
  EXPECT_EQ(form->FocusRingGeometry(), form->Image14->geometry().adjusted(-3, -3, 3, 3));
}

// The ring shows only while the keyboard is in use; the mouse never brings it, and what the mouse
// does is the same with a control focused.
TEST_F(KeyboardTest, TheFocusRingIsForTheKeyboardOnly) {
  ShowActive();
  EXPECT_EQ(form->FocusRingGeometry(), QRect());
  Key(Qt::Key_Tab);
  const QRect ring = form->Image5->geometry().adjusted(-3, -3, 3, 3);
  ASSERT_EQ(form->FocusRingGeometry(), ring);
  // Drawn on the skin: amber around the play button, the button itself untouched.
  const QImage shot = form->grab().toImage();
  EXPECT_EQ(shot.pixel(ring.left() + 1, ring.center().y()), qRgb(0xff, 0xc2, 0x1a));
  EXPECT_EQ(shot.pixel(ring.left() + 2, ring.center().y()), qRgb(0xff, 0xc2, 0x1a));
  EXPECT_EQ(shot.pixel(ring.left(), ring.center().y()), qRgb(0x10, 0x10, 0x10));
  // A click elsewhere: the ring goes, the click does what it always does.
  log.clear();
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(79, 126));  // stop
  EXPECT_EQ(form->FocusRingGeometry(), QRect());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("stop", 0) == 0; }));
  EXPECT_EQ(FocusedName(), "Image5") << "a button does not take the focus from a click";
  EXPECT_EQ(form->Muted(), false);
  // A click on the knob gives it the focus without the ring; the next key shows it.
  QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(198, 132));
  QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(198, 132));
  EXPECT_EQ(FocusedName(), "Image12");
  EXPECT_EQ(form->FocusRingGeometry(), QRect());
  EXPECT_EQ(form->Image12->Left(), 190) << "a click does not move the knob";
  Key(Qt::Key_Right);
  EXPECT_EQ(form->FocusRingGeometry(), form->Image12->geometry().adjusted(-3, -3, 3, 3));
  // The ring lets the mouse through: a click on the knob under it still grabs the knob.
  QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(form->Image12->x() + 1, 129));
  EXPECT_TRUE(form->Dragging);
  QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(form->Image12->x() + 1, 129));
}

}  // namespace
