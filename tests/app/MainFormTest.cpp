// The main window against a recording player engine and the recording platform fake.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>

#include "app/MainForm.h"
#include "app/Velnor.h"
#include "assets/Assets.h"
#include "shell/FakeShell.h"
#include "stations/Stations.h"
#include "tests/app/MainWindowFixture.h"
#include "tray/TrayIcon.h"

using namespace app;

namespace {

// The form is built here but not shown: tests that use the mouse call Show() first, while the
// others call the handlers directly. scriptStatus is set before the base SetUp, so it already
// holds while the rest of the fixture and the form are made.
class MainFormTest : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    scriptStatus = true;
    MainWindowFixture::SetUp();
    Build();
  }
};

// --- The face: which control takes a press -------------------------------------------------------

TEST_F(MainFormTest, PressesReachTheControlOnTopAtThatPoint) {
  Show();
  // Hit-testing only: take the handlers away so the presses change nothing.
  for (auto* c : form->findChildren<forms::TControl*>()) {
    c->OnClick = nullptr;
    c->OnDblClick = nullptr;
    c->OnMouseDown = nullptr;
    c->OnMouseMove = nullptr;
    c->OnMouseUp = nullptr;
  }
  std::string received;
  // A filter on the application sees each press before the widget it is meant for. Qt first hands
  // the press to the window, which the dynamic_cast passes over, so only TControl names are noted;
  // if several controls see one press, the last stands. Returning false lets the press go on as
  // usual.
  struct Spy : QObject {
    std::string* out;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress)
        if (auto* c = dynamic_cast<forms::TControl*>(o)) *out = c->Name;
      return false;
    }
  } spy;
  spy.out = &received;
  qApp->installEventFilter(&spy);

  struct Case {
    QPoint at;
    const char* expected;
    const char* what;
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Reset before each press: one that reaches no control then fails as "(none)" instead of
      // passing on the name left by the case before.
      received = "(none)";
      QTest::mousePress(Win(), Qt::LeftButton, {}, c.at);
      // The release matters even though no handler is left: Qt sends the mouse to the pressed
      // widget until the button goes up, so without it the next press could land on the wrong
      // control.
      QTest::mouseRelease(Win(), Qt::LeftButton, {}, c.at);
      EXPECT_EQ(received, c.expected) << c.what << " at " << c.at.x() << "," << c.at.y();
    }
  };
  check({
      {{279, 9}, "Image2", "close box"},
      {{252, 9}, "Image3", "hide box"},
      {{265, 9}, "Image1", "middle title box has no hot zone"},
      {{100, 7}, "Image7", "title strip"},
      {{240, 14}, "Image7", "title strip's last column"},
      {{244, 7}, "Image1", "strip ends at x = 240"},
      {{49, 126}, "Image5", "play"},
      {{79, 126}, "Image4", "stop"},
      {{18, 126}, "Image1", "rewind has no hot zone"},
      {{108, 126}, "Image1", "fast forward has no hot zone"},
      {{120, 97}, "Image1", "position groove"},
      {{286, 141}, "Image1", "resize grip"},
      {{140, 130}, "Image6", "speaker"},
      {{260, 75}, "Image20", "eject-style home-page button"},
      {{278, 76}, "Image1", "blue dot right of it"},
      {{198, 132}, "Image12", "volume knob"},
      {{240, 130}, "Image13", "track"},
      {{165, 133}, "Image13", "track covers the fill bar"},
      {{240, 100}, "Image14", "schedule button"},
      {{50, 45}, "Label7", "clock"},
      {{124, 53}, "Label7", "clock overlaps the status line and lies on top"},
      {{200, 56}, "Label1", "status"},
      {{100, 72}, "Label6", "station name"},
  });

  // The indicators take the presses aimed at the buttons under them.
  form->Image8->SetVisible(true);
  form->Image9->SetVisible(true);
  form->Image10->SetVisible(true);
  // The speaker cases fix the corner of Image10. (133,130) is one column left of it and (140,120)
  // one row above it, and both still reach Image6; (134,121) is the first point that Image10
  // takes.
  check({
      {{49, 126}, "Image8", "play covered by the playing indicator"},
      {{64, 141}, "Image8", "indicator is 30x30"},
      {{79, 126}, "Image9", "stop covered by the stopped indicator"},
      {{132, 130}, "Image6", "speaker's leftmost column stays uncovered"},
      {{133, 130}, "Image6", "and its second column"},
      {{140, 120}, "Image6", "and its top row"},
      {{134, 121}, "Image10", "muted speaker covers the rest"},
      {{151, 139}, "Image10", "to the speaker's far corner"},
  });

  // Expanded mode brings the list and the schedule within reach.
  form->Image14Click(nullptr);
  // Lets the resize be handled first. Points such as (400,200) lie outside the compact window of
  // 290x145 and would hit nothing until the form has grown.
  QTest::qWait(50);
  check({
      {{100, 176}, "Label3", "station 1"},
      {{100, 356}, "Label15", "station 10"},
      {{70, 176}, "Image17", "list panel left of the names"},
      {{279, 154}, "Image19", "list's close box"},
      {{400, 200}, "Image15", "schedule"},
      {{560, 8}, "Image16", "schedule's close box"},
  });
  // The bar is hidden until a row is chosen, so it is shown by hand to test the stacking: above
  // the panel Image17, below the row labels. Were it above the labels, it would take the clicks
  // meant for the selected row.
  form->Image18->SetVisible(true);
  check({{{70, 176}, "Image18", "highlight bar lies over the panel"},
         {{100, 176}, "Label3", "and under the station names"}});
  qApp->removeEventFilter(&spy);
}

TEST_F(MainFormTest, FaceShowsTheWindowColourWhereItsPictureIsWhite) {
  Show();
  const QImage shot = form->grab().toImage();
  const QImage face(QString::fromUtf8(assets::kFace));
  // These two asserts keep the test from passing on nothing: the picture must really have a white
  // corner, and the window colour must differ from white, or a face drawn without its see-through
  // parts would look the same.
  ASSERT_EQ(face.pixel(0, face.height() - 1), qRgb(255, 255, 255));
  const QRgb window = form->palette().color(QPalette::Window).rgb();
  ASSERT_NE(window, qRgb(255, 255, 255));
  int whiteInPicture = 0;
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x) {
      // Only pure white counts as see-through; a near-white pixel belongs to the picture and is
      // left out of the comparison.
      if (face.pixel(x, y) != qRgb(255, 255, 255)) continue;
      // Labels may draw over the display; everywhere else the window colour must show.
      if (form->childAt(x, y) && dynamic_cast<forms::TLabel*>(form->childAt(x, y))) continue;
      ++whiteInPicture;
      ASSERT_EQ(shot.pixel(x, y), window) << "white face pixel drawn at " << x << "," << y;
    }
  EXPECT_GT(whiteInPicture, 4);  // at least the corners
}

// --- Transport and the display refresh ---------------------------------------------------------

// The status line shows the text as it comes; the indicators follow the player's own stopped state,
// never a reading of that text.
TEST_F(MainFormTest, DisplayRefreshShowsTheStatusAndTakesTheIndicatorsFromTheState) {
  struct Case {
    std::u16string status;
    bool stopped;
  };
  // clang-format off
  const Case cases[] = {
      {u"已停止", true},     // stopped
      {u"已停止 ", false},   // trailing blank
      {u"已停止了", false},  // only begins with it
      {u"", false},          // empty
      {u"正在播放", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    player->Script(c.status, c.stopped);
    // The handler is called directly, so each case gets one refresh at once. Both indicators are
    // checked in each case because they must be opposites: if both were hidden, both buttons would
    // react, and if both were shown, neither would.
    form->Timer1Timer(nullptr);
    EXPECT_EQ(form->Label1->Caption(), QString::fromStdU16String(c.status));
    EXPECT_EQ(form->Image9->Visible(), c.stopped) << QString::fromStdU16String(c.status).toStdString();
    EXPECT_EQ(form->Image8->Visible(), !c.stopped);
  }
}

TEST_F(MainFormTest, FirstTickStartsTheDefaultStationAndShowsThePosition) {
  form->Timer1Timer(nullptr);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().substr(0, 5), "start");
  // The blank at the end closes the address in the log entry, so a longer path that merely begins
  // with /cnr3 is not counted.
  const std::string load = "load mms://" + std::string(player::kDefaultStationHost) + "/cnr3 ";
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(load, 0) == 0; }), 1)
      << "the first use starts the default station, once";
  EXPECT_EQ(form->Label7->Caption(), QString());  // nothing played yet
  // The label is built with this very text, as the failed-probe test shows, so finding something
  // else proves that the tick replaced it with the player's own status.
  EXPECT_NE(form->Label1->Caption(), QStringLiteral("正在播放"));
  // The test plays the engine's part and reports the entry as started, loaded and playing, in that
  // order. The clock stays empty until then. A position of 75.4 seconds is one minute and 15
  // seconds, hence "01:15".
  backend->Events()->onStartFile(backend->Entry());
  backend->Events()->onFileLoaded(backend->Entry());
  backend->Events()->onPlaybackRestart(backend->Entry());
  backend->SetPosition(75.4);
  form->Timer1Timer(nullptr);
  EXPECT_EQ(form->Label7->Caption(), QStringLiteral("01:15"));
}

TEST_F(MainFormTest, IndicatorsDecideWhichTransportButtonReacts) {
  Show();
  // Before the first tick both buttons react.
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(79, 126));
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(49, 126));
  // Taken after the two clicks above, whose commands are of no interest here. From this point the
  // count may grow by exactly one, for the single stop that is not covered.
  const size_t before = log.size();
  player->Script(u"正在播放", false);
  form->Timer1Timer(nullptr);
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(49, 126));  // play: covered, nothing happens
  EXPECT_EQ(log.size(), before);
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(79, 126));  // stop reacts
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().substr(0, 4), "stop");
  // The scripted state stands in for the player's answer to the stop. The tick is needed as well,
  // since the covering indicators change only when the display is refreshed, not when the button
  // is clicked.
  player->Script(u"已停止", true);
  form->Timer1Timer(nullptr);
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(79, 126));  // stop: covered now
  EXPECT_EQ(log.size(), before + 1);
}

TEST_F(MainFormTest, FailingPlayerOperationEndsTheHandlerAndShowsTheErrorBox) {
  Show();
  form->Timer1Timer(nullptr);  // first use
  backend->FailLoads = true;
  // The handler is called directly because only the play click is under test. FailLoads is already
  // set, but a stop loads nothing, so the single box expected below comes from the play click.
  form->Image4Click(nullptr);  // stop, so that play has to load again
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(49, 126));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("Velnor"));
  EXPECT_EQ(boxes[0].text, QStringLiteral("无法打开该电台."));
  EXPECT_EQ(boxes[0].flags, forms::MB_ICONERROR);
}

// Tick() is used here and not Timer1Timer, so that the failure takes the timer's own path, where
// repeats are held back. The error text reaches the box with a full stop added, which is why the
// expected texts end in one.
TEST_F(MainFormTest, RepeatingTickFailureOpensOneBoxPerDistinctFailure) {
  player->Script(u"无法连接服务器", false);
  auto tick = [&] { form->Timer1->Tick(); };
  auto texts = [&] {
    std::vector<std::string> t;
    for (const Box& b : boxes) t.push_back(b.text.toStdString());
    return t;
  };
  // Each box is dismissed at once by the hook, so only the de-duplication keeps the count down.
  player->StateError = "引擎无法启动";
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(texts(), std::vector<std::string>{"引擎无法启动."});
  // The failing ticks opened one box between them, yet the status text still got through: holding
  // back the box must not hold back the refresh of the label.
  EXPECT_EQ(form->Label1->Caption(), QStringLiteral("无法连接服务器")) << "the status line keeps showing it";

  player->StateError = "声音服务器不可用";  // another failure: a new box, once
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"引擎无法启动.", "声音服务器不可用."}));

  // One good tick is enough to forget the last failure. The same text is therefore listed twice at
  // the end: once for the change of failure, once for its return after the recovery.
  player->StateError.reset();  // recovered for one tick...
  tick();
  player->StateError = "声音服务器不可用";  // ...so the same failure again is news
  tick();
  tick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"引擎无法启动.", "声音服务器不可用.", "声音服务器不可用."}));
}

TEST_F(MainFormTest, RepeatingTickFailureLeavesOtherHandlersBoxesAlone) {
  Show();
  form->Timer1Timer(nullptr);  // first use
  player->StateError = "无法打开该电台";
  form->Timer1->Tick();
  ASSERT_EQ(boxes.size(), 1u);
  // A click failing with the very text the tick keeps failing with still gets its box, every time.
  player->StateError.reset();
  backend->FailLoads = true;
  // The count is one box from the tick and one from each of the two clicks, three in all. Sharing
  // the tick's memory of reported failures with the click handlers would swallow the last two.
  for (int i = 0; i < 2; ++i) {
    form->Image4Click(nullptr);  // stop, so that play has to load again
    QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(49, 126));
  }
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text, QStringLiteral("无法打开该电台."));
  // No successful tick was run since this failure was first reported, so it still counts as known
  // and the total stays at three.
  player->StateError = "无法打开该电台";
  form->Timer1->Tick();  // and the clicks did not make the tick's failure news again
  EXPECT_EQ(boxes.size(), 3u);
}

// The hook stands for an open box: while it runs, the box counts as on screen, and the tick it
// makes fails inside that time. Had the tick opened a box of its own, the hook would have run
// again and the first count would be above one.
TEST_F(MainFormTest, TickFailureMeetingAnOpenBoxIsReportedOnceThatBoxIsGone) {
  player->StateError = "引擎无法启动";
  // The first tick fails while another box is open: it is not stacked on it...
  app.SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned flags) {
    boxes.push_back({text, caption, flags});
    form->Timer1->Tick();
    return forms::IDOK;
  });
  // InvokeHandler turns the thrown error into a message box, just as a failing event handler does.
  // Its text differs from the tick's, so the second box can be told apart from this one.
  forms::InvokeHandler([] { throw player::EPlayerError("别的错误"); });
  ASSERT_EQ(boxes.size(), 1u);
  // ...and not counted as reported: the next tick, with no box open, shows it.
  app.SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned flags) {
    boxes.push_back({text, caption, flags});
    return forms::IDOK;
  });
  // If the tick had marked its failure as reported while it could not show it, this tick would
  // stay silent and the listener would never learn of it.
  form->Timer1->Tick();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, QStringLiteral("引擎无法启动."));
}

// --- Volume and mute ----------------------------------------------------------------------------

TEST_F(MainFormTest, DraggingTheKnobSetsTheVolumeFromItsPosition) {
  Show();
  struct Case {
    int knobLeft;
    int volume;
  };
  // The knob's left edge runs from 158 to 226, 68 pixels for 0 to 100 percent. At 190 that is 32 *
  // 100 / 68 = 47.06, shown as 47; at 209 it is 51 * 100 / 68 = 75.
  const Case cases[] = {{158, 0}, {159, 1}, {175, 25}, {190, 47}, {192, 50}, {209, 75}, {226, 100}};
  for (const Case& c : cases) {
    // Each case starts from the same place, since the grab point (198,132) lies on the knob only
    // while its left edge is near 190. The fill of 40 matches that position: 190 - 150.
    form->Image12->SetLeft(190);
    form->Image11->SetWidth(40);
    const QPoint grab(198, 132);
    QTest::mousePress(Win(), Qt::LeftButton, {}, grab);
    // The move ends at y = 152, below the window's height of 145, so it also shows that a drag
    // goes on outside the window.
    QTest::mouseMove(Win(), grab + QPoint(c.knobLeft - 190, 20));  // far below: the knob holds the mouse
    QTest::mouseRelease(Win(), Qt::LeftButton, {}, grab + QPoint(c.knobLeft - 190, 20));
    EXPECT_EQ(form->Image12->Left(), c.knobLeft);
    EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:%1%").arg(c.volume));
    EXPECT_EQ(player->settings.volume(), c.volume);
    EXPECT_EQ(form->Image11->Width(), c.knobLeft - 150) << "fill ends under the knob's middle";
    EXPECT_FALSE(form->Dragging);
  }
}

TEST_F(MainFormTest, KnobMovesOutsideTheRangeAreDroppedWhole) {
  Show();
  // 157 and 227 are one pixel past each end of the range, the other two far past. Such a move is
  // ignored, not cut to the nearest end: the knob stays at 190 and the label keeps its first text,
  // so no volume was set either.
  for (int target : {157, 227, 100, 300}) {
    form->Image12->SetLeft(190);
    QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(198, 132));
    QTest::mouseMove(Win(), QPoint(198 + target - 190, 132));
    QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(198 + target - 190, 132));
    EXPECT_EQ(form->Image12->Left(), 190) << target;
    EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量")) << target;
  }
}

TEST_F(MainFormTest, OnlyTheLeftButtonStartsAndEndsADrag) {
  Show();
  QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(198, 132));
  EXPECT_FALSE(form->Dragging);
  QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(198, 132));
  QTest::mousePress(Win(), Qt::MiddleButton, {}, QPoint(198, 132));
  EXPECT_FALSE(form->Dragging);
  QTest::mouseRelease(Win(), Qt::MiddleButton, {}, QPoint(198, 132));

  // The handlers get x relative to the knob. The drag starts at 8 and the second press at 3 must
  // not replace that, or the move to 10 would shift the knob by 7 instead of 2 and leave it at
  // 197, not 192.
  form->Image12MouseDown(nullptr, forms::TMouseButton::mbLeft, forms::ssLeft, 8, 4);
  form->Image12MouseDown(nullptr, forms::TMouseButton::mbLeft, forms::ssLeft, 3, 4);  // keeps the first start
  EXPECT_EQ(form->DragStartX, 8);
  form->Image12MouseUp(nullptr, forms::TMouseButton::mbRight, 0, 8, 4);
  form->Image12MouseUp(nullptr, forms::TMouseButton::mbMiddle, 0, 8, 4);
  EXPECT_TRUE(form->Dragging);
  form->Image12MouseMove(nullptr, 0, 10, 4);
  EXPECT_EQ(form->Image12->Left(), 192);
  form->Image12MouseUp(nullptr, forms::TMouseButton::mbLeft, 0, 10, 4);
  EXPECT_FALSE(form->Dragging);
  // With the drag still on, this move would shift the knob by 30 - 8 = 22 to 214, which is within
  // the range and would show. Staying at 192 proves that the release ended it.
  form->Image12MouseMove(nullptr, 0, 30, 4);
  EXPECT_EQ(form->Image12->Left(), 192);
}

TEST_F(MainFormTest, MuteToggleAndADragWhileMuted) {
  Show();
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(140, 130));  // speaker
  // The property reports -1 for on and 0 for off, so code that compares it with 1 would be wrong.
  EXPECT_EQ(player->settings.mute(), -1);
  EXPECT_EQ(form->Label2->Caption(), QStringLiteral("静音"));
  EXPECT_TRUE(form->Image10->Visible());
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(140, 130));  // muted speaker
  EXPECT_EQ(player->settings.mute(), 0);
  EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:50%"));
  EXPECT_FALSE(form->Image10->Visible());

  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(140, 130));  // mute again
  QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(198, 132));
  // A move of 19 pixels takes the knob from 190 to 209, which is 75 percent.
  QTest::mouseMove(Win(), QPoint(217, 132));
  QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(217, 132));
  EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:75%"));
  EXPECT_FALSE(form->Image10->Visible());
  EXPECT_EQ(player->settings.mute(), -1) << "a drag leaves mute alone";
  // After the drag the muted picture is gone although the player is still muted. The toggle must
  // go by the player's state: going by the picture, this click would mute once more instead of
  // giving the sound back.
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(133, 125));  // uncovered strip: same toggle
  EXPECT_EQ(player->settings.mute(), 0);
  EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:75%"));
  EXPECT_FALSE(form->Image10->Visible());
}

TEST_F(MainFormTest, PressOnTheTrackDoesNotMoveTheKnob) {
  Show();
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(235, 131));
  EXPECT_EQ(form->Image12->Left(), 190);
  EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量"));
}

// --- Panel modes ---------------------------------------------------------------------------------

TEST_F(MainFormTest, ModeSwitchesResizeAndRecentreInBothDirections) {
  Show();
  const int sw = forms::Screen->Width(), sh = forms::Screen->Height();
  // Moved away before each switch, because a form that simply stayed where it was would otherwise
  // pass the position check.
  form->move(3, 4);  // dragged elsewhere by the user
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(240, 100));
  QTest::qWait(20);
  EXPECT_EQ(form->size(), QSize(580, 378));
  EXPECT_EQ(form->pos(), forms::CentredPosition(sw, sh, 580, 378));
  form->move(3, 4);
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(240, 100));
  QTest::qWait(20);
  EXPECT_EQ(form->size(), QSize(290, 145));
  EXPECT_EQ(form->pos(), forms::CentredPosition(sw, sh, 290, 145));

  struct Closer {
    QPoint at;
    bool dbl;
    const char* what;
  };
  for (const Closer& c : {Closer{{279, 154}, false, "list close box"}, Closer{{560, 8}, false, "schedule close box"},
                          Closer{{400, 200}, true, "double click on the schedule"}}) {
    form->Image14Click(nullptr);
    QTest::qWait(20);
    form->move(3, 4);
    if (c.dbl)
      QTest::mouseDClick(Win(), Qt::LeftButton, {}, c.at);
    else
      QTest::mouseClick(Win(), Qt::LeftButton, {}, c.at);
    QTest::qWait(20);
    EXPECT_EQ(form->size(), QSize(290, 145)) << c.what;
    EXPECT_EQ(form->pos(), forms::CentredPosition(sw, sh, 290, 145)) << c.what;
  }
  // A single click on the schedule does nothing.
  form->Image14Click(nullptr);
  QTest::qWait(20);
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(400, 200));
  QTest::qWait(20);
  EXPECT_EQ(form->size(), QSize(580, 378));
  EXPECT_TRUE(log.empty()) << "mode switches call no player operation";
}

TEST_F(MainFormTest, ModeSwitchesCentreOnThePrimaryScreenWhereverItLies) {
  // The screen object is shared by the whole test program, so the made-up geometry is taken back
  // in a destructor, which runs however the test ends.
  struct Restore {
    ~Restore() { forms::Screen->OverrideGeometry(QRect()); }
  } restore;
  const QRect primary(1024, -40, 800, 600);  // right of another monitor, a little above the origin
  forms::Screen->OverrideGeometry(primary);
  Show();
  // Worked from 800x600: (800 - 290) / 2 = 255 and (600 - 145) / 2 = 227 with the half dropped;
  // expanded, (800 - 580) / 2 = 110 and (600 - 378) / 2 = 111. The screen's own corner is added,
  // so the compact form lands at (1279,187).
  EXPECT_EQ(form->pos(), primary.topLeft() + QPoint(255, 227));
  form->move(3, 4);
  form->Image14Click(nullptr);
  EXPECT_EQ(form->pos(), primary.topLeft() + QPoint(110, 111));
  form->move(3, 4);
  form->Image19Click(nullptr);
  EXPECT_EQ(form->pos(), primary.topLeft() + QPoint(255, 227));
}

// --- Colours -------------------------------------------------------------------------------------

// Under a dark desktop palette the display's texts stay white and the volume text black: the labels
// take the classic scheme's colours, not the desktop's.
TEST_F(MainFormTest, LabelsKeepTheirColoursUnderADarkDesktopPalette) {
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) dark.setColor(role, QColor(0x2a, 0x2a, 0x2a));
  // This text colour has a grey value of 48, between the two limits used below: it is neither
  // light enough for the display texts (240) nor dark enough for the volume text (40), so a label
  // drawn in it satisfies neither check.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(role, QColor(0x30, 0x30, 0x30));
  // The old form goes before the palette changes, so that the new one is built under the dark
  // scheme from the start.
  form.reset();
  QApplication::setPalette(dark);
  Build();
  Show();
  const QImage shot = form->grab().toImage();
  // Put back as soon as the picture is taken and before the first check, since the palette belongs
  // to the application and later tests use it too.
  QApplication::setPalette(before);
  // Gives the darkest and the lightest grey in a rectangle. Smoothed letters have many shades, so
  // a text is judged by its extreme pixel and not by one chosen point. QRect's right and bottom
  // are the last pixels inside, hence the <=.
  auto extremes = [&](const QRect& r) {
    int lo = 255, hi = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        lo = std::min(lo, qGray(shot.pixel(x, y)));
        hi = std::max(hi, qGray(shot.pixel(x, y)));
      }
    return std::pair{lo, hi};
  };
  EXPECT_EQ(form->Label1->FontColor(), QColor(Qt::white));
  EXPECT_EQ(form->Label2->FontColor(), QColor(Qt::black));
  EXPECT_GE(extremes(QRect(144, 32, 41, 13)).second, 240) << "stereo text on the display";
  EXPECT_GE(extremes(QRect(24, 68, 201, 13)).second, 240) << "station text on the display";
  EXPECT_LE(extremes(QRect(176, 116, 65, 13)).first, 40) << "volume text on the silver body";
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
}

// --- Stations ------------------------------------------------------------------------------------

TEST_F(MainFormTest, DoubleClickOnAStationTunesInTheRightOrder) {
  Show();
  form->Timer1Timer(nullptr);  // the player is in use
  // The first tick has started the default station; clearing both logs leaves only what the double
  // click causes.
  log.clear();
  shell.ClearLog();
  form->Image14Click(nullptr);
  QTest::qWait(20);
  QTest::mouseDClick(Win(), Qt::LeftButton, {}, QPoint(100, 217));  // row 3
  EXPECT_TRUE(form->Image18->Visible());
  EXPECT_EQ(form->Image18->Top(), 212);
  const std::string host = player::kQQRadioHost;
  // The now-playing label changes before the player is touched; the tray hint comes last.
  const std::vector<std::string> expected = {
      "stop [QQ-欢乐派对|Velnor播放器]",
      "load mms://" + host + "/qqradio [QQ-欢乐派对|Velnor播放器]",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(form->TrayIcon1->Hint(), "QQ-欢乐派对 - Velnor播放器");
  EXPECT_EQ(shell.LogOf({"NIM_"}), std::vector<std::string>{"NIM_MODIFY tip='QQ-欢乐派对 - Velnor播放器' flags=7"});

  // Again on the same row: the stream restarts, the unchanged hint is not sent again.
  log.clear();
  shell.ClearLog();
  // Waits out the double-click time, so that the next presses count as a new double click and do
  // not join the one before. The row test and the single-click test wait for the same reason.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseDClick(Win(), Qt::LeftButton, {}, QPoint(100, 217));
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(shell.LogOf({"NIM_"}).empty());

  // The highlight survives folding and unfolding.
  form->Image14Click(nullptr);
  form->Image14Click(nullptr);
  EXPECT_TRUE(form->Image18->Visible());
  EXPECT_EQ(form->Image18->Top(), 212);
}

TEST_F(MainFormTest, EveryStationTunesItsStreamAndItsTrayHintIsTaken) {
  // The list as the form lays it out: each row's label and its top, where the highlight goes.
  const struct {
    const char* label;
    int top;
  } kRows[player::kStationCount] = {{"Label3", 172},  {"Label4", 192},  {"Label8", 212},  {"Label9", 232},
                                    {"Label10", 252}, {"Label11", 272}, {"Label12", 292}, {"Label13", 312},
                                    {"Label14", 332}, {"Label15", 352}};
  Show();
  form->Image14Click(nullptr);
  QTest::qWait(20);
  for (const player::TStation& st : player::kStations) {
    // Rows count from 1 in the station table, but from 0 in this array and in StationLabel, hence
    // the - 1 in both places.
    const auto& layout = kRows[static_cast<std::size_t>(st.row - 1)];
    EXPECT_EQ(form->StationLabel(st.row - 1)->Name, layout.label) << st.row;
    log.clear();
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseDClick(Win(), Qt::LeftButton, {}, QPoint(120, layout.top + 6));
    EXPECT_EQ(form->Image18->Top(), layout.top) << st.row;
    EXPECT_EQ(form->Label6->Caption().toStdString(), st.displayName);
    // The tray takes a hint only when it is shorter than 64 GBK bytes: every row's must fit.
    EXPECT_EQ(form->TrayIcon1->Hint(), st.trayHint) << st.row;
    const std::string url = "load mms://" + st.streamHost + st.streamPath + " ";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(url, 0) == 0; }))
        << st.row;
  }
}

TEST_F(MainFormTest, TitleStripMovesTheWindowWithAnyButton) {
  Show();
  // No window manager here: the window follows the pointer until the button is released.
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
    form->move(100, 100);
    QTest::qWait(20);
    const QPoint start = form->pos();
    QTest::mousePress(Win(), b, {}, QPoint(50, 7));
    // Positions are relative to the window: from (50,7) to (80,27) is 30 right and 20 down, and
    // the window must shift by just that. The later move without a button would carry it further
    // if the release had not ended the drag.
    QTest::mouseMove(Win(), QPoint(80, 27));
    QTest::mouseRelease(Win(), b, {}, QPoint(80, 27));
    QTest::qWait(20);
    EXPECT_EQ(form->pos(), start + QPoint(30, 20)) << int(b);
    QTest::mouseMove(Win(), QPoint(120, 47));  // released: no longer follows
    QTest::qWait(20);
    EXPECT_EQ(form->pos(), start + QPoint(30, 20)) << int(b);
  }
}

TEST_F(MainFormTest, SingleClickOnAStationOnlyMovesTheHighlight) {
  Show();
  form->Image14Click(nullptr);
  QTest::qWait(20);
  for (int row = 0; row < 10; ++row) {
    // The ten rows are 20 pixels apart, from 172 for the first to 352 for the last; the click
    // lands 5 pixels below the top of each.
    const int top = 172 + 20 * row;
    QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(150, top + 5));
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    EXPECT_EQ(form->Image18->Top(), top);
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(form->Label6->Caption(), QStringLiteral("Velnor Quelfa！"));
}

// --- Start-up probe outcome, about box, home page ---------------------------------------------

TEST_F(MainFormTest, FailedProbeShowsTheConnectionBoxAndLeavesTheLabels) {
  form->FormCreate(nullptr);
  // The box must be the only effect of a failed probe. Label1 goes on saying what it was built
  // with, even though nothing plays, until a tick refreshes it.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("连接失败 :("));
  EXPECT_EQ(boxes[0].text, QStringLiteral("Sorry，网络连接失败!  :(\r\r请检查您的计算机是否已经联网..."));
  EXPECT_EQ(boxes[0].flags, forms::MB_ICONINFORMATION);
  EXPECT_TRUE(log.empty()) << "the player is not asked to play";
  EXPECT_EQ(form->Label1->Caption(), QStringLiteral("正在播放"));
  EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量"));
}

TEST_F(MainFormTest, AboutBoxHasThreeParagraphs) {
  form->A1Click(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, QStringLiteral("系统提示"));
  EXPECT_EQ(boxes[0].flags, forms::MB_ICONINFORMATION);
  // The parts are separated by two carriage returns. A single one, or a line feed, left inside a
  // part fails the checks below, and an empty part would mean that a separator was doubled.
  const QStringList paragraphs = boxes[0].text.split(QStringLiteral("\r\r"));
  ASSERT_EQ(paragraphs.size(), 3);
  for (const QString& p : paragraphs) {
    EXPECT_FALSE(p.isEmpty());
    EXPECT_FALSE(p.contains(QLatin1Char('\n')));
    EXPECT_FALSE(p.contains(QLatin1Char('\r')));
  }
  EXPECT_TRUE(paragraphs[0].contains(QStringLiteral("QQ")));
  EXPECT_TRUE(paragraphs[0].contains(QStringLiteral("http://")));
}

TEST_F(MainFormTest, HomePageButtonOpensTheBuiltInAddressAndTheDotDoesNothing) {
  Show();
  // The dot is clicked first, while the list of opened addresses is still empty, so an address
  // opened by it cannot be mistaken for the button's.
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(278, 76));
  EXPECT_TRUE(shell.OpenedUrls().empty());
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(262, 76));
  ASSERT_EQ(shell.OpenedUrls().size(), 1u);
  EXPECT_EQ(shell.OpenedUrls()[0].rfind("http://", 0), 0u);
  EXPECT_TRUE(log.empty()) << "playback is not disturbed";
}

// --- The tray from the window's side ----------------------------------------------------------

TEST_F(MainFormTest, TrayIconLoadsWithItsStoredSettings) {
  EXPECT_TRUE(form->TrayIcon1->Visible());
  EXPECT_FALSE(form->TrayIcon1->Hide());
  EXPECT_EQ(form->TrayIcon1->Hint(), "Velnor播放器");
  EXPECT_EQ(form->TrayIcon1->PopupMenu(), form->PopupMenu1.get());
  EXPECT_EQ(form->TrayIcon1->RestoreOn, tray::imDoubleClick);
  EXPECT_EQ(form->TrayIcon1->PopupMenuOn, tray::imRightClickUp);
  // An assert, not an expect, since the lines below index the items and must not run on a shorter
  // menu.
  ASSERT_EQ(form->PopupMenu1->Items().size(), 3u);
  EXPECT_EQ(form->PopupMenu1->Items()[0]->Caption(), QStringLiteral("关于...(&A)"));
  EXPECT_EQ(form->PopupMenu1->Items()[1]->Caption(), QStringLiteral("隐藏/显示(&H)"));
  EXPECT_EQ(form->PopupMenu1->Items()[2]->Caption(), QStringLiteral("退出播放器(&X)"));
  EXPECT_EQ(shell.IconCount(), 1u);
}

TEST_F(MainFormTest, HideButtonSendsThePlayerToTheTray) {
  Show();
  QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(252, 9));
  EXPECT_EQ(shell.State(), shell::FakeShell::WindowState::InTray);
  EXPECT_TRUE(form->TrayIcon1->Hide());
  // The menu handler is a toggle: it brings the window back from the tray and, called again, sends
  // it there. The shell's state and the icon's Hide() are checked side by side because they have
  // to change together.
  form->N1Click(nullptr);
  EXPECT_EQ(shell.State(), shell::FakeShell::WindowState::Shown);
  EXPECT_FALSE(form->TrayIcon1->Hide());
  form->N1Click(nullptr);
  EXPECT_EQ(shell.State(), shell::FakeShell::WindowState::InTray);
  EXPECT_EQ(form->TrayIcon1->Hint(), "Velnor播放器");
}

// --- Whole program: exit codes -----------------------------------------------------------------

TEST(VelnorProgram, CloseBoxEndsWithExitCodeZero) {
  shell::FakeShell fake;
  TVelnorOptions o;
  o.Form.Shell = &fake;
  // Nothing should be listening on this local port, so the probe fails without needing a network.
  // That failure is the one box counted at the end.
  o.Form.ProbeURL = "http://127.0.0.1:1/";
  o.Form.MakePlayer = [] {
    // Static, because the recording backend goes on writing to the log after this function has
    // returned.
    static std::vector<std::string> log;
    return std::make_unique<player::TWindowsMediaPlayer>(std::make_unique<apptest::RecordingBackend>(log));
  };
  int boxes = 0;
  // Answering here keeps the box from waiting for a user, which would stop the run before the
  // close box is clicked.
  o.MessageBoxHook = [&](const QString&, const QString&, unsigned) {
    ++boxes;
    return forms::IDOK;
  };
  bool shown = false;
  o.OnFormCreated = [&](TForm1& f) {
    // The delay lets the program show its window and reach its event loop before the click. With
    // the form as context, the call is dropped if the form is destroyed first.
    QTimer::singleShot(300, &f, [&] {
      shown = f.isVisible();
      QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, QPoint(279, 9));
    });
  };
  EXPECT_EQ(RunVelnor(0, nullptr, o), 0);
  EXPECT_TRUE(shown);
  EXPECT_EQ(boxes, 1);  // the connection-failure box
  EXPECT_EQ(fake.IconCount(), 0u) << "the tray icon left with the program";
}

TEST(VelnorProgram, FailureWhileBuildingTheWindowEndsWithExitCodeOne) {
  shell::FakeShell fake;
  TVelnorOptions o;
  o.Form.Shell = &fake;
  // The return type has to be written out: the body only throws, so the compiler would otherwise
  // take it to return nothing.
  o.Form.MakePlayer = []() -> std::unique_ptr<player::TWindowsMediaPlayer> {
    throw player::EPlayerError("cannot create the player");
  };
  std::vector<QString> boxes;
  o.MessageBoxHook = [&](const QString& text, const QString&, unsigned flags) {
    // Text and flags are joined into one string so that a single comparison covers both: the
    // message, the added full stop, and 16, the value of MB_ICONERROR.
    boxes.push_back(text + QString::number(flags));
    return forms::IDOK;
  };
  // The error must not escape from RunVelnor: it is shown once in a box and turned into the exit
  // code 1.
  EXPECT_EQ(RunVelnor(0, nullptr, o), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral("cannot create the player.16"));
}

}  // namespace
