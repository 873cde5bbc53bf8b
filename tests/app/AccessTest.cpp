// The window for a listener who cannot see the face: what assistive technologies read (names,
// roles, states, actions, the knob's value), what they hear of changes, and their presses (and the
// keyboard's Space and Return) against the clicks they stand for.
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

// --- What is read ---------------------------------------------------------------------------------

// Every control by name and role, with the actions it offers in each mode; the decoration is left out.
TEST_F(AccessTest, EveryControlHasItsNameRoleAndActions) {
  ShowActive();
  struct Case {
    Getter control;
    const char* name;  // empty: read from the face's text
    QAccessible::Role role;
    // An empty list means the control offers nothing in that mode. Image19 and Image16 close parts
    // of the face that show only when expanded, so their compact list is empty although they stay
    // children of the window.
    QStringList compact, expanded;  // actions in either mode
  };
  // QStringList equality includes order, so these lists fix the order of the actions as well as
  // their presence: press first, focus last.
  const QStringList button = {Press(), Focus()};
  const QStringList row = {Press(), ShowMenu(), Focus()};
  // clang-format off
  const Case cases[] = {
      {Of(&TForm1::Label1), "正在播放", QAccessible::StatusBar, {}, {}},
      {Of(&TForm1::Label7), "00:00", QAccessible::StaticText, {}, {}},
      {Of(&TForm1::Label5), "立体声", QAccessible::StaticText, {}, {}},
      {Of(&TForm1::Label6), "Velnor Quelfa！", QAccessible::StaticText, {}, {}},
      {Of(&TForm1::Image5), "播放", QAccessible::Button, button, button},
      {Of(&TForm1::Image4), "停止", QAccessible::Button, button, button},
      {Of(&TForm1::Image6), "静音", QAccessible::Button, button, button},
      {Of(&TForm1::Image12), "音量", QAccessible::Slider, {Focus()}, {Focus()}},
      {Of(&TForm1::Label2), "音量", QAccessible::StaticText, {}, {}},
      {Of(&TForm1::Image14), "查看节目表", QAccessible::Button, button, button},
      {Of(&TForm1::Image20), "主页", QAccessible::Button, button, button},
      {Of(&TForm1::Image17), "播放列表", QAccessible::List, {}, {}},
      {Of(&TForm1::Image19), "关闭列表", QAccessible::Button, {}, button},
      {Of(&TForm1::Image15), "节目表", QAccessible::Graphic, {}, {}},
      {Of(&TForm1::Image16), "关闭节目表", QAccessible::Button, {}, button},
      {Of(&TForm1::Image3), "隐藏到托盘", QAccessible::Button, button, button},
      {Of(&TForm1::Image2), "关闭", QAccessible::Button, button, button},
  };
  // clang-format on
  for (bool expanded : {false, true}) {
    if (expanded) Expand();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
    ASSERT_EQ(window->role(), QAccessible::Window);
    // The index into cases doubles as the child index, so the table has to hold the window's 17
    // children in reading order and nothing else. The station rows are absent because they are
    // children of the list, Image17. The count is asserted because a wrong one would make the
    // lookups by index below meaningless.
    ASSERT_EQ(window->childCount(), static_cast<int>(std::size(cases))) << "decoration is left out";
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
      const Case& c = cases[i];
      TControl* control = c.control(*form);
      QAccessibleInterface* iface = Iface(control);
      SCOPED_TRACE(control->Name + (expanded ? " expanded" : " compact"));
      EXPECT_EQ(window->child(i), iface) << "reading order";
      EXPECT_EQ(window->indexOfChild(iface), i);
      EXPECT_EQ(iface->parent(), window);
      EXPECT_EQ(iface->role(), c.role);
      EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
      EXPECT_EQ(Actions(control), expanded ? c.expanded : c.compact);
      EXPECT_EQ(iface->state().invisible, !control->Reachable());
    }
  }
  // The texts that say what the pictures do not.
  EXPECT_EQ(Iface(form->Label1)->text(QAccessible::Description), QStringLiteral("播放状态"));
  EXPECT_EQ(Iface(form->Label7)->text(QAccessible::Description), QStringLiteral("播放时间"));
  EXPECT_EQ(Iface(form->Label6)->text(QAccessible::Description), QStringLiteral("正在收听"));
  const QString schedule = Iface(form->Image15)->text(QAccessible::Description);
  for (const char* part : {"周一至周五", "06:00-08:00 早安音乐", "周六、周日", "21:00-24:00 午夜蓝调"})
    EXPECT_TRUE(schedule.contains(QString::fromUtf8(part))) << part;
  EXPECT_EQ(Iface(form->Image5)->text(QAccessible::Description), QString()) << "the hint is the name already";
  // Decoration has no role and is no one's child.
  for (TControl* c : std::initializer_list<TControl*>{form->Image1, form->Image7, form->Image8, form->Image9,
                                                      form->Image10, form->Image11, form->Image13, form->Image18}) {
    // A decorative control still answers with an interface, so its exclusion shows in two places:
    // its role is NoRole and the window returns -1 for its index.
    EXPECT_EQ(Iface(c)->role(), QAccessible::NoRole) << c->Name;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.get())->indexOfChild(Iface(c)), -1) << c->Name;
  }
}

TEST_F(AccessTest, TheListHoldsTheRowsByTheirStationsNames) {
  ShowActive();
  QAccessibleInterface* list = Iface(form->Image17);
  ASSERT_EQ(list->childCount(), static_cast<int>(player::kStationCount));
  for (int row = 0; row < static_cast<int>(player::kStationCount); ++row) {
    QAccessibleInterface* item = list->child(row);
    ASSERT_EQ(item, Iface(form->StationLabel(row)));
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), form->StationLabel(row)->Caption());
    EXPECT_EQ(item->parent(), list);
    EXPECT_EQ(list->indexOfChild(item), row);
    EXPECT_TRUE(item->state().selectable);
    EXPECT_TRUE(item->state().invisible) << "a compact window does not show the list";
    ASSERT_NE(item->textInterface(), nullptr);
    EXPECT_EQ(item->textInterface()->text(0, -1), item->text(QAccessible::Name));
  }
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("石家庄音乐台"));
  Expand();
  EXPECT_FALSE(list->child(0)->state().invisible);
  // rect() and childAt() both work in screen coordinates, so the centre needs no mapping. The
  // lookup has to follow Expand, since the rows are invisible in a compact window.
  const QRect r = list->child(4)->rect();
  EXPECT_EQ(list->childAt(r.center().x(), r.center().y()), list->child(4));
}

// States follow the face and the player, whichever way they change.
TEST_F(AccessTest, StatesFollowTheFace) {
  ShowActive();
  // Steps share one window and build on one another, so their order is part of the test. An empty
  // act checks a second control after the previous step's change, for example that stop is not
  // pressed once play is. Mouse positions are window coordinates: (140, 130) lies on the mute
  // button, (150, 217) on row 2 and (279, 154) on the list's close button.
  struct Step {
    const char* what;
    std::function<void()> act;
    Getter control;
    std::function<bool(const QAccessible::State&)> holds;
  };
  using S = const QAccessible::State&;
  // clang-format off
  const Step steps[] = {
      {"nothing pressed in at first", [] {}, Of(&TForm1::Image5), [](S s) { return !s.pressed; }},
      {"playing: play pressed in", [this] { player->Script(u"正在播放", false); form->Timer1Timer(nullptr); },
       Of(&TForm1::Image5), [](S s) { return s.pressed; }},
      {"playing: stop not", [] {}, Of(&TForm1::Image4), [](S s) { return !s.pressed; }},
      {"stopped: stop pressed in", [this] { player->Script(u"已停止", true); form->Timer1Timer(nullptr); },
       Of(&TForm1::Image4), [](S s) { return s.pressed; }},
      {"stopped: play not", [] {}, Of(&TForm1::Image5), [](S s) { return !s.pressed; }},
      {"mute off", [] {}, Of(&TForm1::Image6), [](S s) { return s.checkable && !s.checked; }},
      {"muted by a click", [this] { QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(140, 130)); },
       Of(&TForm1::Image6), [](S s) { return s.checkable && s.checked && s.pressed; }},
      {"a drag leaves mute on", [this] { form->SetVolumeFromOutside(75); },
       Of(&TForm1::Image6), [](S s) { return s.checked; }},
      {"unmuted by a click", [this] { QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(140, 130)); },
       Of(&TForm1::Image6), [](S s) { return !s.checked; }},
      {"collapsed", [] {}, Of(&TForm1::Image14), [](S s) { return s.expandable && s.collapsed && !s.expanded; }},
      {"expanded", [this] { Expand(); }, Of(&TForm1::Image14), [](S s) { return s.expanded && !s.collapsed; }},
      {"no row selected", [] {}, Row(2), [](S s) { return s.selectable && !s.selected && s.focusable; }},
      {"a click selects a row", [this] { QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(150, 217)); },
       Row(2), [](S s) { return s.selected; }},
      {"and no other", [] {}, Row(3), [](S s) { return !s.selected; }},
      {"closing the list hides the rows", [this] { QTest::mouseClick(Win(), Qt::LeftButton, {}, QPoint(279, 154)); },
       Row(2), [](S s) { return s.invisible && !s.focusable; }},
  };
  // clang-format on
  for (const Step& s : steps) {
    s.act();
    EXPECT_TRUE(s.holds(Iface(s.control(*form))->state())) << s.what;
  }
}

// --- What a press does ---------------------------------------------------------------------------

// Each press through the accessible action and each Space or Return on the focused control does
// exactly what the click (a double click, for a row) at the control's place does, in every state
// the face can show; and the click does something except where the face swallows it.
TEST_F(AccessTest, PressAndTheKeyboardDoWhatTheClickDoes) {
  // What the three ways are compared by: both logs, opened addresses, size, captions, mute and
  // selection. A further effect needs a field here and a place in observe and operator==, or the
  // ways could differ in it unnoticed.
  struct Effect {
    std::vector<std::string> log, shell, urls;
    QSize size;
    QString status, volume, onAir;
    bool muted = false;
    int selected = -1;
    bool operator==(const Effect& o) const {
      return log == o.log && shell == o.shell && urls == o.urls && size == o.size && status == o.status &&
             volume == o.volume && onAir == o.onAir && muted == o.muted && selected == o.selected;
    }
  };
  const auto observe = [this] {
    return Effect{log,
                  shell.Log(),
                  shell.OpenedUrls(),
                  form->size(),
                  form->Label1->Caption(),
                  form->Label2->Caption(),
                  form->Label6->Caption(),
                  form->Muted(),
                  form->SelectedRow()};
  };
  // Script sets what the player reports and the timer handler then brings the face into line, so
  // both calls are needed and in this order.
  const auto playing = [this] {
    player->Script(u"正在播放", false);
    form->Timer1Timer(nullptr);
  };
  const auto stopped = [this] {
    form->Timer1Timer(nullptr);                  // the player's first use starts the default station...
    form->WindowsMediaPlayer1->controls.stop();  // ...which is stopped, so that play has to start it again
    player->Script(u"已停止", true);
    form->Timer1Timer(nullptr);
  };
  // With acts false the control is covered in that state and the click must change nothing; Press
  // and Key must then change nothing either, as both are compared with the click.
  struct Case {
    const char* what;
    Getter control;
    std::function<void()> setup;
    bool doubleClick;
    bool acts;  // the click changes something
  };
  // clang-format off
  const Case cases[] = {
      {"play while stopped", Of(&TForm1::Image5), stopped, false, true},
      {"play while playing (covered)", Of(&TForm1::Image5), playing, false, false},
      {"stop while playing", Of(&TForm1::Image4), playing, false, true},
      {"stop while stopped (covered)", Of(&TForm1::Image4), stopped, false, false},
      {"mute", Of(&TForm1::Image6), [] {}, false, true},
      {"unmute", Of(&TForm1::Image6), [this] { form->Image6Click(nullptr); }, false, true},
      {"expand", Of(&TForm1::Image14), [] {}, false, true},
      {"collapse", Of(&TForm1::Image14), [this] { Expand(); }, false, true},
      {"home page", Of(&TForm1::Image20), [] {}, false, true},
      {"hide to the tray", Of(&TForm1::Image3), [] {}, false, true},
      {"close the list", Of(&TForm1::Image19), [this] { Expand(); }, false, true},
      {"close the schedule", Of(&TForm1::Image16), [this] { Expand(); }, false, true},
      {"first row", Row(0), [this] { Expand(); }, true, true},
      {"sixth row", Row(5), [this] { Expand(); }, true, true},
      {"last row, highlight elsewhere", Row(9), [this] { Expand(); form->Label4Click(nullptr); }, true, true},
  };
  // clang-format on
  enum class Way { Click, Press, Key };
  for (const Case& c : cases) {
    std::map<Way, Effect> effects;
    Effect before;
    for (Way way : {Way::Click, Way::Press, Way::Key}) {
      // A new window for each way: the 15 cases make 45 runs, and a mute or an expansion left by
      // one way cannot alter the next.
      Build();
      shell.SetState(false, false);
      ShowActive();
      c.setup();
      // Cleared after setup, because setup itself may press buttons and run the player; what the
      // logs hold afterwards comes from the act under test.
      log.clear();
      shell.ClearLog();
      // The opened addresses are not taken to be emptied by ClearLog, so their count is noted here
      // and that many are cut off the front later: with 2 noted and 3 at the end, the one left is
      // the one this way opened.
      const std::size_t urls = shell.OpenedUrls().size();
      before = observe();
      TControl* control = c.control(*form);
      if (way == Way::Click) {
        // The click is sent to the window at the control's centre and not to the control itself,
        // so whatever lies on top there receives it. That is what makes the covered cases real.
        const QPoint at = control->geometry().center();
        if (c.doubleClick)
          QTest::mouseDClick(Win(), Qt::LeftButton, {}, at);
        else
          QTest::mouseClick(Win(), Qt::LeftButton, {}, at);
      } else if (way == Way::Press) {
        ASSERT_TRUE(Actions(control).contains(Press())) << c.what;
        Iface(control)->actionInterface()->doAction(Press());
        // doAction leaves the press waiting: the log must still equal the one taken before, and
        // the effect appears only once events are processed. Without that call the snapshot below
        // would show nothing.
        EXPECT_EQ(log, before.log) << c.what << ": the press runs once the request is answered";
        QCoreApplication::processEvents();
      } else {
        // Focus goes straight to the control and is asserted, since a key sent with the focus
        // elsewhere would exercise something else. Return stands for a row's double click, Space
        // for a single click.
        form->FocusControl(control);
        ASSERT_EQ(Focused(), control) << c.what;
        Key(c.doubleClick ? Qt::Key_Return : Qt::Key_Space);
      }
      effects[way] = observe();
      effects[way].urls.erase(effects[way].urls.begin(), effects[way].urls.begin() + static_cast<long>(urls));
      // The effects now list new addresses only, so before must list none to be compared with them
      // on equal terms.
      before.urls.clear();
      if (way == Way::Click) {
        EXPECT_EQ(!(effects[way] == before), c.acts) << c.what;
      }
    }
    EXPECT_TRUE(effects[Way::Press] == effects[Way::Click]) << c.what << ": Press differs from the click";
    EXPECT_TRUE(effects[Way::Key] == effects[Way::Click]) << c.what << ": the key differs from the click";
  }
}

TEST_F(AccessTest, PressOnTheCloseBoxEndsTheProgramAsItsClickDoes) {
  ShowActive();
  Iface(form->Image2)->actionInterface()->doAction(Press());
  // Here app is the fixture's application object, not the namespace. The press is still waiting,
  // so the program runs on until events are processed.
  EXPECT_FALSE(app.Terminated());
  QCoreApplication::processEvents();
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(AccessTest, ShowMenuOpensTheRowsMenuBelowIt) {
  ShowActive();
  Expand();
  std::vector<std::pair<const forms::TPopupMenu*, QPoint>> popups;
  // The hook stands in for the user: it records which menu was opened and where, and its return
  // value names the item chosen.
  forms::TPopupMenu::SetPopupHook([&](const forms::TPopupMenu& m, int x, int y) {
    popups.emplace_back(&m, QPoint(x, y));
    return std::string("R1");  // "恢复默认电台", which changes nothing on a preset row
  });
  Iface(form->StationLabel(3))->actionInterface()->doAction(ShowMenu());
  QCoreApplication::processEvents();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].first, form->StationMenu1.get());
  // The menu opens in screen coordinates, 13 pixels below the label's top left corner, hence
  // mapToGlobal.
  EXPECT_EQ(popups[0].second, form->StationLabel(3)->mapToGlobal(QPoint(0, 13)));
  EXPECT_TRUE(log.empty()) << "the menu changes nothing by itself";
  EXPECT_EQ(form->SelectedRow(), -1);
}

// --- The knob's value ----------------------------------------------------------------------------

TEST_F(AccessTest, TheKnobIsASliderFrom0To100) {
  ShowActive();
  QAccessibleValueInterface* value = Iface(form->Image12)->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  EXPECT_EQ(value->minimumStepSize().toInt(), 5);
  EXPECT_EQ(value->currentValue().toInt(), 50) << "the player's own volume before any is put";
  // Fractions round to the nearest whole number (30.4 to 30, 64.6 to 65), values out of range are
  // clamped (150 to 100, -20 to 0) and numeric text is converted. knobLeft is 158 + volume * 68 /
  // 100 in whole pixels: 30 gives 178.4 and so 178, 55 gives 195.4 and so 195.
  struct Case {
    QVariant put;
    int volume;  // what the player is told and the slider reads
    int knobLeft;
  };
  // clang-format off
  const Case cases[] = {
      {30, 30, 178}, {QVariant(30.4), 30, 178}, {QVariant(64.6), 65, 202}, {100, 100, 226}, {0, 0, 158},
      {150, 100, 226}, {-20, 0, 158}, {QVariant(QStringLiteral("55")), 55, 195},
  };
  // clang-format on
  for (const Case& c : cases) {
    value->setCurrentValue(c.put);
    SCOPED_TRACE(c.put.toString().toStdString());
    EXPECT_EQ(value->currentValue().toInt(), c.volume);
    EXPECT_EQ(player->settings.volume(), c.volume);
    EXPECT_EQ(form->Image12->Left(), c.knobLeft);
    // At volume 0 the knob stands at 158 and the fill is still 8 pixels wide; at 100 it is 226 -
    // 150 = 76.
    EXPECT_EQ(form->Image11->Width(), c.knobLeft - 150) << "the fill ends under the knob's middle";
    EXPECT_EQ(form->Label2->Caption(), QStringLiteral("音量:%1%").arg(c.volume));
    EXPECT_EQ(Iface(form->Image12)->text(QAccessible::Value), QString::number(c.volume));
  }
  // What is no number changes nothing; neither does anything while the mouse holds the knob.
  value->setCurrentValue(QVariant(QStringLiteral("loud")));
  // The 55 is left by the last row of the table. That row must not end on 0, which is what a
  // failed QVariant conversion yields, or this check could not tell the two apart.
  EXPECT_EQ(player->settings.volume(), 55);
  form->Dragging = true;
  value->setCurrentValue(10);
  EXPECT_EQ(player->settings.volume(), 55);
}

// --- What assistive technologies hear of changes ------------------------------------------------

class AccessEventsTest : public AccessTest {
 protected:
  struct Heard {
    QAccessible::Event type;
    QObject* object;
    // The flags that changed, not their new values: when the window expands, expanded and
    // collapsed are both set here, one having turned on and the other off.
    QAccessible::State changed;
    QVariant value;
    QString oldText, text;
  };
  // One list for the whole class, because the hook captures nothing and reaches the events through
  // this static function. It lives on between tests, which is why SetUp clears it.
  static std::vector<Heard>& Events() {
    static std::vector<Heard> events;
    return events;
  }
  void SetUp() override {
    Events().clear();
    // Installed before the base SetUp builds the window, so changes made while building are heard
    // too. The fields are copied out of the event, so the list does not rely on the event living
    // past the call.
    forms::SetAccessEventHook([](QAccessibleEvent* e) {
      Heard h{e->type(), e->object(), {}, {}, {}, {}};
      if (e->type() == QAccessible::StateChanged)
        h.changed = static_cast<QAccessibleStateChangeEvent*>(e)->changedStates();
      if (e->type() == QAccessible::ValueChanged) h.value = static_cast<QAccessibleValueChangeEvent*>(e)->value();
      if (e->type() == QAccessible::TextUpdated) {
        h.oldText = static_cast<QAccessibleTextUpdateEvent*>(e)->textRemoved();
        h.text = static_cast<QAccessibleTextUpdateEvent*>(e)->textInserted();
      }
      Events().push_back(h);
    });
    AccessTest::SetUp();
  }
  void TearDown() override {
    AccessTest::TearDown();
    forms::SetAccessEventHook(nullptr);
  }
  // Hides apptest::Of inside this class and its tests, which is why the table below writes its
  // Getters as lambdas. Events come back in the order heard.
  std::vector<Heard> Of(QObject* o, QAccessible::Event type) {
    std::vector<Heard> out;
    for (const Heard& h : Events())
      if (h.object == o && h.type == type) out.push_back(h);
    return out;
  }
};

TEST_F(AccessEventsTest, ChangesAreTold) {
  ShowActive();
  // Cases run in order on one window, each from the state the one before left: row 2 is selected
  // by a click before its double click puts its station on air.
  struct Case {
    const char* what;
    std::function<void()> act;
    Getter control;
    QAccessible::Event type;
    std::function<bool(const Heard&)> holds;
  };
  // clang-format off
  const Case cases[] = {
      {"the status line's new text", [this] { player->Script(u"已停止", true); form->Timer1Timer(nullptr); },
       Getter([](TForm1& f) -> TControl* { return f.Label1; }), QAccessible::TextUpdated,
       [](const Heard& h) { return h.oldText == QStringLiteral("正在播放") && h.text == QStringLiteral("已停止"); }},
      {"and its name", [] {}, Getter([](TForm1& f) -> TControl* { return f.Label1; }), QAccessible::NameChanged,
       [](const Heard&) { return true; }},
      {"the stop button pressed in", [] {}, Getter([](TForm1& f) -> TControl* { return f.Image4; }),
       QAccessible::StateChanged, [](const Heard& h) { return bool(h.changed.pressed); }},
      {"the clock's tick", [this] { form->Label7->SetCaption(QStringLiteral("00:01")); },
       Getter([](TForm1& f) -> TControl* { return f.Label7; }), QAccessible::TextUpdated,
       [](const Heard& h) { return h.text == QStringLiteral("00:01"); }},
      {"mute on", [this] { form->Image6Click(nullptr); }, Getter([](TForm1& f) -> TControl* { return f.Image6; }),
       QAccessible::StateChanged, [](const Heard& h) { return bool(h.changed.checked); }},
      {"the volume", [this] { form->SetVolume(30); }, Getter([](TForm1& f) -> TControl* { return f.Image12; }),
       QAccessible::ValueChanged, [](const Heard& h) { return h.value.toInt() == 30; }},
      {"expanded", [this] { Expand(); }, Getter([](TForm1& f) -> TControl* { return f.Image14; }),
       QAccessible::StateChanged, [](const Heard& h) { return h.changed.expanded && h.changed.collapsed; }},
      {"the rows show", [] {}, Row(0), QAccessible::StateChanged, [](const Heard& h) { return bool(h.changed.invisible); }},
      {"a row selected", [this] { form->Label8Click(nullptr); }, Row(2), QAccessible::StateChanged,
       [](const Heard& h) { return bool(h.changed.selected); }},
      {"the station on air", [this] { form->Label8DblClick(nullptr); },
       Getter([](TForm1& f) -> TControl* { return f.Label6; }), QAccessible::TextUpdated,
       [](const Heard& h) { return h.text == QStringLiteral("QQ-欢乐派对"); }},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Marks where this case's own events begin. With an empty act the range after it is empty, and
    // the match is then sought among all events recorded so far for that control and type.
    const std::size_t from = Events().size();
    c.act();
    bool heard = false;
    for (std::size_t i = from; i < Events().size(); ++i)
      if (Events()[i].object == c.control(*form) && Events()[i].type == c.type && c.holds(Events()[i])) heard = true;
    // A case that acts looks only at what followed it; one that does not looks at its predecessor's.
    if (!heard)
      for (const Heard& h : Of(c.control(*form), c.type)) heard = heard || c.holds(h);
    EXPECT_TRUE(heard) << c.what;
  }
  // Nothing is told twice: a second refresh that changes nothing is silent.
  form->Timer1Timer(nullptr);
  // Counted after a first refresh, which may still report changes left by the cases above; the
  // second, with nothing altered in between, has to be silent.
  const std::size_t quiet = Events().size();
  form->Timer1Timer(nullptr);
  EXPECT_EQ(Events().size(), quiet);
}

}  // namespace
