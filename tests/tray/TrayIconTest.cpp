/*
 * Drives the tray icon component against a recording fake shell and compares the platform
 * requests, the window state and the events that result. Messages go straight to the component's
 * own window or to the application window that it hooks, so no desktop is needed. Tests clear the
 * fake's log after their preparation, and the log is mostly compared whole, so an extra or
 * reordered request fails as well. The fake is fresh for each test, but forms::Application is
 * shared by the tests of the process, which is why forms and icons set on it matter beyond one
 * step.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/Form.h"
#include "forms/Messages.h"
#include "tests/support/FakeShellTest.h"
#include "tray/TrayIcon.h"

using forms::TMouseButton;
using forms::TShiftState;
using shell::FakeShell;
using tray::TTrayIcon;
using tray::TTrayIconMessage;
using namespace shelltest;

namespace {

// The message number under which the shell reports mouse events to the icon's window, with the
// mouse message in LParam. It must equal uCallbackMessage in the icon record, which
// ConstructionValuesAndRecord checks.
constexpr std::uint32_t kCallback = 1025;

const char* ButtonName(TMouseButton b) {
  return b == TMouseButton::mbLeft ? "L" : b == TMouseButton::mbRight ? "R" : "M";
}

std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// Records which overridable operations run, in order, and what the events receive.
class ProbeTray : public TTrayIcon {
 public:
  // Installs the mouse handlers once for the life of the object. OnClick is left out because its
  // mere presence changes the dispatch; SetClickHandler controls it.
  explicit ProbeTray(forms::TComponent* owner) : TTrayIcon(owner) {
    OnMuuseMove = [this](forms::TObject* s, TShiftState k, int x, int y) {
      Calls.push_back(std::string("OnMuuseMove ") + Sender(s) + std::to_string(k) + " " + At(x, y));
    };
    OnMouseDown = [this](forms::TObject* s, TMouseButton b, TShiftState k, int x, int y) {
      Calls.push_back(std::string("OnMouseDown ") + Sender(s) + ButtonName(b) + " " + std::to_string(k) + " " +
                      At(x, y));
    };
    OnMouseUp = [this](forms::TObject* s, TMouseButton b, TShiftState k, int x, int y) {
      Calls.push_back(std::string("OnMouseUp ") + Sender(s) + ButtonName(b) + " " + std::to_string(k) + " " + At(x, y));
    };
  }
  // Without OnClick a mouse move runs nothing and a left release skips Click, so the tests need
  // both states.
  void SetClickHandler(bool on) {
    if (on)
      OnClick = [this](forms::TObject* s) { Calls.push_back(std::string("OnClick ") + Sender(s)); };
    else
      OnClick = nullptr;
  }
  // Each override logs its name before it calls the base, so whatever the base triggers appears
  // after it. A left release with a click handler thus reads Click, OnClick, MouseUp, OnMouseUp.
  void Click() override { Calls.push_back("Click"), TTrayIcon::Click(); }
  void DblClick() override { Calls.push_back("DblClick"), TTrayIcon::DblClick(); }
  void MouseMove(TShiftState k, int x, int y) override { Calls.push_back("MouseMove"), TTrayIcon::MouseMove(k, x, y); }
  void MouseDown(TMouseButton b, TShiftState k, int x, int y) override {
    Calls.push_back("MouseDown"), TTrayIcon::MouseDown(b, k, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState k, int x, int y) override {
    Calls.push_back("MouseUp"), TTrayIcon::MouseUp(b, k, x, y);
  }
  void Restore() override { Calls.push_back("Restore"), TTrayIcon::Restore(); }
  void PopupAtCursor() override { Calls.push_back("PopupAtCursor"), TTrayIcon::PopupAtCursor(); }

  // Grows until a test clears it, which has to happen before each message that is to be compared.
  std::vector<std::string> Calls;

 private:
  // Every event must name the component as its sender.
  const char* Sender(forms::TObject* s) const { return s == this ? "" : "(foreign sender) "; }
};

// ------------------------------------------------------------------------------------------------
// The callback dispatch: what runs for each mouse message, with and without a click handler, and
// where each trigger value fires Restore and PopupAtCursor.

using Tokens = std::vector<std::string>;

// "@x" marks the point at which trigger x is checked.
Tokens Script(int lparam, bool onClick) {
  // Shift and Alt are held in every case: keys = 3; the button bit comes on top for presses and
  // releases, never for double clicks or moves.
  switch (lparam) {
    // A move is passed on just when a click handler is set, although the handler itself is not
    // called.
    case 512: return onClick ? Tokens{"MouseMove", "OnMuuseMove 3 10,20"} : Tokens{};
    // The number is the shift state: Shift 1 + Alt 2 = 3, plus 8 for the left button = 11. The
    // right button adds 16 and the middle one 32, hence 19 and 35 below.
    case 513: return {"MouseDown", "@MouseDown", "OnMouseDown L 11 10,20"};
    case 514: {
      // The click comes before the release, and a Click trigger has no chance to fire if there is
      // no OnClick.
      Tokens t = onClick ? Tokens{"Click", "@Click", "OnClick "} : Tokens{};
      for (const char* s : {"MouseUp", "@MouseUp", "OnMouseUp L 11 10,20", "@LeftClickUp"}) t.push_back(s);
      return t;
    }
    // The general double-click trigger is checked before the one for the button. The middle button
    // has no trigger of its own, so its double click and release offer just the general one.
    case 515: return {"DblClick", "@DoubleClick", "@LeftDoubleClick"};
    case 516: return {"MouseDown", "@MouseDown", "OnMouseDown R 19 10,20"};
    case 517: return {"MouseUp", "@MouseUp", "OnMouseUp R 19 10,20", "@RightClickUp"};
    case 518: return {"DblClick", "@DoubleClick", "@RightDoubleClick"};
    case 519: return {"MouseDown", "@MouseDown", "OnMouseDown M 35 10,20"};
    case 520: return {"MouseUp", "@MouseUp", "OnMouseUp M 35 10,20"};
    case 521: return {"DblClick", "@DoubleClick"};
    default: return {};  // 511, 522: outside the mouse messages
  }
}

// imNone has no marker, so a setting of imNone can match nothing. A marker missing here makes at()
// throw in Expected instead of passing unnoticed.
const std::map<std::string, TTrayIconMessage> kTriggerNames = {
    {"@Click", tray::imClick},
    {"@DoubleClick", tray::imDoubleClick},
    {"@MouseDown", tray::imMouseDown},
    {"@MouseUp", tray::imMouseUp},
    {"@LeftClickUp", tray::imLeftClickUp},
    {"@LeftDoubleClick", tray::imLeftDoubleClick},
    {"@RightClickUp", tray::imRightClickUp},
    {"@RightDoubleClick", tray::imRightDoubleClick},
};

// Turns a script into the expected call list by replacing each marker with the operations set to
// fire there. For message 513 with restoreOn = imMouseDown and popupOn = imNone the result is
// MouseDown, Restore, OnMouseDown L 11 10,20.
Tokens Expected(const Tokens& script, TTrayIconMessage restoreOn, TTrayIconMessage popupOn) {
  Tokens out;
  for (const auto& t : script) {
    if (t[0] != '@') {
      out.push_back(t);
      continue;
    }
    const TTrayIconMessage trig = kTriggerNames.at(t);
    // Tested before the popup, so one marker that matches both yields Restore first.
    if (trig == restoreOn) out.push_back("Restore");
    if (trig == popupOn) out.push_back("PopupAtCursor");
  }
  return out;
}

class TrayDispatch : public FakeShellTest {};

// Runs the full product: 12 LParam values, 2 click handler states and 27 settings make 648
// messages. The setting with imNone on both sides occurs three times, which does no harm.
TEST_F(TrayDispatch, EveryMouseMessageTriggerAndClickHandler) {
  struct Setting {
    TTrayIconMessage restoreOn, popupOn;
  };
  std::vector<Setting> settings;
  // Relies on the enum values being consecutive with imNone last; the static_asserts in
  // ConstructionValuesAndRecord pin the ends.
  for (int t = tray::imClick; t <= tray::imNone; ++t) {
    const auto m = static_cast<TTrayIconMessage>(t);
    settings.push_back({m, tray::imNone});
    settings.push_back({tray::imNone, m});
    settings.push_back({m, m});  // both on one trigger: restore first, then the menu
  }
  // The position and the two keys are written into Script as 10,20 and 3, so they must change
  // together.
  fake.Cursor = {10, 20};
  fake.SetKeyDown(shell::VK_SHIFT, true);
  fake.SetKeyDown(shell::VK_MENU, true);

  // One icon serves every combination. That works because handler, triggers and call list are all
  // set again before each message, and it also shows that dispatch does not need a visible icon.
  ProbeTray icon(nullptr);
  for (int lparam = 511; lparam <= 522; ++lparam)
    for (bool onClick : {false, true})
      for (const Setting& s : settings) {
        icon.SetClickHandler(onClick);
        icon.RestoreOn = s.restoreOn;
        icon.PopupMenuOn = s.popupOn;
        icon.Calls.clear();
        fake.ClearLog();
        // 777 is not the icon's uID, so the result must depend on LParam alone.
        const std::int32_t result = forms::SendMessage(icon.Handle(), kCallback, 777, lparam);
        const Tokens want = Expected(Script(lparam, onClick), s.restoreOn, s.popupOn);
        // Stops at the first mismatch; a single wrong rule could otherwise report hundreds of
        // combinations.
        ASSERT_EQ(icon.Calls, want) << "LParam " << lparam << (onClick ? " with" : " without") << " OnClick, RestoreOn "
                                    << int(s.restoreOn) << ", PopupMenuOn " << int(s.popupOn);
        EXPECT_EQ(result, 0);
        // A message that runs nothing does not even look at the keyboard or the cursor.
        if (want.empty()) {
          // This covers 511 and 522 and also a mouse move without OnClick, which would otherwise
          // cost platform calls on each move.
          EXPECT_TRUE(fake.Log().empty()) << "LParam " << lparam;
        }
      }
}

TEST_F(TrayDispatch, KeysAndCursorAreReadWhileTheMessageIsHandled) {
  ProbeTray icon(nullptr);
  icon.SetClickHandler(true);
  const struct {
    bool shift, ctrl, alt;
    TShiftState keys;
  } cases[] = {
      {false, false, false, 0}, {true, false, false, 1}, {false, true, false, 4},
      {false, false, true, 2},  {true, true, true, 7},
  };
  // Changes in every case, so a cursor position kept from the previous message would be noticed.
  int x = 100;
  for (const auto& c : cases) {
    fake.SetKeyDown(shell::VK_SHIFT, c.shift);
    fake.SetKeyDown(shell::VK_CONTROL, c.ctrl);
    fake.SetKeyDown(shell::VK_MENU, c.alt);
    // The negative y checks that coordinates stay signed, as a screen above the main one needs.
    fake.Cursor = {++x, -5};
    EXPECT_EQ(icon.GetShiftState(), c.keys);
    icon.Calls.clear();
    // GetShiftState above has already asked for the keys, so its requests must go before the
    // message is sent.
    fake.ClearLog();
    forms::SendMessage(icon.Handle(), kCallback, 0, 514);
    // With all three keys down this is 7 | 8 = 15. Click and MouseUp both run for this message,
    // yet the log below shows one round of key and cursor requests for the two.
    const std::string up = "OnMouseUp L " + std::to_string(c.keys | forms::ssLeft) + " " + At(x, -5);
    EXPECT_EQ(icon.Calls, (Tokens{"Click", "OnClick ", "MouseUp", up}));
    // Asked in this order: shift, control, alt; then the cursor.
    EXPECT_EQ(fake.Log(), (Tokens{"GetKeyState 16", "GetKeyState 17", "GetKeyState 18", "GetCursorPos"}));
  }
}

// ------------------------------------------------------------------------------------------------

class TrayComponent : public FakeShellTest {};

TEST_F(TrayComponent, ConstructionValuesAndRecord) {
  // Must come before the construction, because the component takes its first icon from the
  // application at that point.
  forms::Application->Icon()->SetIcon(QIcon(Solid(Qt::magenta)));
  TTrayIcon icon(nullptr);
  EXPECT_FALSE(icon.Visible());
  EXPECT_EQ(icon.Hint(), "");
  EXPECT_EQ(icon.PopupMenu(), nullptr);
  EXPECT_TRUE(icon.Hide());
  EXPECT_EQ(icon.RestoreOn, tray::imDoubleClick);
  EXPECT_EQ(icon.PopupMenuOn, tray::imNone);
  EXPECT_EQ(icon.Icons(), nullptr);
  EXPECT_EQ(icon.IconIndex, 0);
  EXPECT_EQ(icon.AnimateInterval(), 1000);
  EXPECT_FALSE(icon.Animate());
  EXPECT_FALSE(icon.AnimateTimer()->Enabled());
  EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), QColor(Qt::magenta));

  const shell::NOTIFYICONDATA& d = icon.IconData();
  // In the 32-bit Win32 layout six 4-byte fields and a 64-byte tip make 24 + 64 = 88.
  EXPECT_EQ(d.cbSize, 88u);
  EXPECT_EQ(d.hWnd, icon.Handle());
  EXPECT_TRUE(forms::IsWindowAllocated(d.hWnd));
  // The object's address serves as the id, which keeps icons that exist at the same time apart.
  EXPECT_EQ(d.uID, reinterpret_cast<std::uintptr_t>(&icon));
  // 1 for the callback message plus 2 for the icon. The tip flag 4 is absent while the hint is
  // empty; with a hint the flags become 7.
  EXPECT_EQ(d.uFlags, 3u);
  EXPECT_EQ(d.uCallbackMessage, 1025u);
  EXPECT_EQ(d.hIcon, icon.CurrentIcon()->Handle());
  // Compares the whole buffer, so stray bytes behind the end of the text would fail too.
  EXPECT_EQ(std::string(d.szTip, sizeof d.szTip), std::string(64, '\0'));
  // Not shown yet: the platform has not been asked anything.
  EXPECT_TRUE(fake.Log().empty());

  static_assert(sizeof(TTrayIconMessage) == 1);
  static_assert(tray::imClick == 0 && tray::imLeftClickUp == 4 && tray::imNone == 8);
}

// The tip field holds 64 bytes with its terminating zero, so 63 bytes of GBK text fit. A longer
// hint is ignored as a whole and not cut, which avoids splitting a two-byte character.
TEST_F(TrayComponent, HintRuleMeasuresGbkBytes) {
  const std::string cn31 = [] {
    std::string s;
    for (int i = 0; i < 31; ++i) s += "播";
    return s;
  }();
  const std::string bytes63 = "a" + cn31;   // 1 + 62 GBK bytes (94 in UTF-8)
  const std::string bytes64 = cn31 + "放";  // 64 GBK bytes
  const std::string bytes62 = cn31;         // 62 GBK bytes, 93 in UTF-8

  TTrayIcon icon(nullptr);
  // Shown first, because an icon that is not shown sends no NIM_MODIFY for the rows to check.
  icon.SetVisible(true);

  // The rows run on one icon and build on each other: "64 bytes is dropped" expects the hint of
  // the row before it. Moving a row changes the results of those after it.
  const struct {
    const char* what;
    std::string write;
    std::string hintAfter;  // UTF-8
    std::uint32_t flagsAfter;
    // False when the hint is refused or equals the current one; the comparison is case-sensitive,
    // so "velnor" counts as a change.
    bool modifySent;
  } steps[] = {
      {"first hint", "Velnor播放器", "Velnor播放器", 7, true},
      {"the same again", "Velnor播放器", "Velnor播放器", 7, false},
      {"63 bytes", bytes63, bytes63, 7, true},
      {"64 bytes is dropped", bytes64, bytes63, 7, false},
      {"62 GBK bytes though 93 UTF-8 bytes", bytes62, bytes62, 7, true},
      {"case differs", "velnor", "velnor", 7, true},
      {"empty after non-empty", "", "", 3, true},
      {"empty again", "", "", 3, false},
      {"not in GBK", "\xF0\x9F\x8E\xB5", "?", 7, true},
  };
  for (const auto& s : steps) {
    fake.ClearLog();
    icon.SetHint(s.write);
    EXPECT_EQ(icon.Hint(), s.hintAfter) << s.what;
    EXPECT_EQ(icon.IconData().uFlags, s.flagsAfter) << s.what;
    // The tip is the GBK text and nothing else: zero-filled behind it.
    const std::string gbk = icon.HintAnsi();
    // Has to stop the test, since 64 - gbk.size() below is unsigned and would wrap to a huge
    // length for a longer text.
    ASSERT_LT(gbk.size(), 64u) << s.what;
    EXPECT_EQ(std::string(icon.IconData().szTip, sizeof icon.IconData().szTip),
              gbk + std::string(64 - gbk.size(), '\0'))
        << s.what;
    const Tokens want =
        s.modifySent ? Tokens{"NIM_MODIFY tip='" + s.hintAfter + "' flags=" + std::to_string(s.flagsAfter)} : Tokens{};
    EXPECT_EQ(fake.Log(), want) << s.what;
  }
  // The note character was stored as '?', so the hint reads back as what GBK could hold and not as
  // what was written.
  EXPECT_EQ(icon.HintAnsi().size(), 1u);
}

// The stored hint travels with the later NIM_ADD, so no separate NIM_MODIFY follows.
TEST_F(TrayComponent, HintWhileNotShownOnlyUpdatesTheRecord) {
  TTrayIcon icon(nullptr);
  icon.SetHint("Velnor播放器");
  EXPECT_EQ(icon.IconData().uFlags, 7u);
  EXPECT_TRUE(fake.Log().empty());
  icon.SetVisible(true);
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_ADD tip='Velnor播放器' flags=7"}));
}

// Writing True again is not skipped as unchanged: each write sends its own NIM_ADD and sets Hide
// back to True. Writing False takes Hide down with it.
TEST_F(TrayComponent, VisibleWriterAddsEveryTimeAndForcesHide) {
  TTrayIcon icon(nullptr);
  icon.SetHide(false);
  icon.SetVisible(true);
  EXPECT_TRUE(icon.Hide());
  icon.SetHide(false);
  icon.SetVisible(true);
  EXPECT_TRUE(icon.Hide());
  // Filtered to the icon requests, because setting Hide on a visible icon also asks about the
  // application window.
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_ADD tip='' flags=3", "NIM_ADD tip='' flags=3"}));
  EXPECT_EQ(fake.NotifyRequests().back().Data.uID, reinterpret_cast<std::uintptr_t>(&icon));
  EXPECT_TRUE(fake.IconPresent(icon.Handle(), reinterpret_cast<std::uintptr_t>(&icon)));

  fake.ClearLog();
  icon.SetVisible(false);
  EXPECT_FALSE(icon.Visible());
  EXPECT_FALSE(icon.Hide());
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_DELETE tip='' flags=3"}));
  EXPECT_EQ(fake.IconCount(), 0u);
}

// The writer stores Visible, then sends the request, and sets Hide and the hook after success. An
// exception in the middle therefore leaves Visible True, but Hide and the hook as they were.
TEST_F(TrayComponent, RefusedAddRaisesAndLeavesNoHook) {
  InstallDefaultHandling();
  TTrayIcon icon(nullptr);
  // Hide starts as True, so it must be False here for the test to see whether the writer touched
  // it.
  icon.SetHide(false);
  int minimised = 0;
  icon.OnMinimize = [&](forms::TObject*) { ++minimised; };
  fake.RefuseAdd = true;
  try {
    icon.SetVisible(true);
    FAIL() << "no error";
  } catch (const forms::EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Cannot Create System Shell Notification Icon");
  }
  EXPECT_TRUE(icon.Visible());
  EXPECT_FALSE(icon.Hide());
  // Only the add request was made: Hide's writer did not run.
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_ADD tip='' flags=3"}));
  // The application's own handling may react to this command, but the counter belongs to the
  // component's event, so it rises just if the hook is installed.
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 0);
  // Visible reads True, so later icon updates are sent (and refused by the shell, unnoticed).
  fake.ClearLog();
  icon.SetHint("x");
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_MODIFY tip='x' flags=7"}));
  EXPECT_FALSE(fake.NotifyRequests().back().Result);
}

// The counterpart for removal: Visible is already False when the error is raised, and the steps
// after the request are skipped. The hook is still there, so a minimise command reaches OnMinimize
// once.
TEST_F(TrayComponent, RefusedDeleteRaisesAndKeepsHideAndHook) {
  TTrayIcon icon(nullptr);
  int minimised = 0;
  icon.OnMinimize = [&](forms::TObject*) { ++minimised; };
  icon.SetVisible(true);
  fake.RefuseDelete = true;
  fake.ClearLog();
  try {
    icon.SetVisible(false);
    FAIL() << "no error";
  } catch (const forms::EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Cannot Remove System Shell Notification Icon");
  }
  EXPECT_FALSE(icon.Visible());
  EXPECT_TRUE(icon.Hide());
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_DELETE tip='' flags=3"}));
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 1);
}

// While the icon is not shown the value is just stored. When it is shown, the writer asks whether
// the application is minimised: writing True hides a minimised window, and writing False restores
// one that is not minimised. The other two combinations leave the window alone.
TEST_F(TrayComponent, HideWriter) {
  using WS = FakeShell::WindowState;
  const struct {
    // The first three describe the situation before the write; value is what is written to Hide.
    bool visible, minimised, hidden, value;
    Tokens requests;
    WS after;
  } cases[] = {
      {false, true, false, true, {}, WS::MinimisedToTaskbar},
      {false, false, false, false, {}, WS::Shown},
      {false, true, true, false, {}, WS::InTray},
      {true, true, false, true, {"IsIconic app", "ShowWindow app SW_HIDE"}, WS::InTray},
      {true, true, true, false, {"IsIconic app"}, WS::InTray},  // a hidden window stays hidden
      {true, true, false, false, {"IsIconic app"}, WS::MinimisedToTaskbar},
      {true, false, false, true, {"IsIconic app"}, WS::Shown},
      {true, false, false, false, {"IsIconic app", "ShowWindow app SW_RESTORE"}, WS::Shown},
      {true, false, true, false, {"IsIconic app", "ShowWindow app SW_RESTORE"}, WS::Shown},
  };
  for (const auto& c : cases) {
    // A new icon for each row; the NIM_DELETE from its destruction falls behind the checks and is
    // cleared in the next round.
    TTrayIcon icon(nullptr);
    if (c.visible) icon.SetVisible(true);
    // Set after SetVisible, which writes Hide itself and could change the window state prepared
    // here.
    fake.SetState(c.minimised, c.hidden);
    fake.ClearLog();
    icon.SetHide(c.value);
    const std::string what = std::string(c.visible ? "shown" : "not shown") + ", minimised " +
                             std::to_string(c.minimised) + ", hidden " + std::to_string(c.hidden) + ", write " +
                             std::to_string(c.value);
    EXPECT_EQ(icon.Hide(), c.value) << what;
    EXPECT_EQ(fake.Log(), c.requests) << what;
    EXPECT_EQ(fake.State(), c.after) << what;
  }
}

// Taking the icon away does not bring the window back: a minimised window stays hidden although
// Hide is now False.
TEST_F(TrayComponent, VisibleFalseWhileInTheTrayLeavesTheWindowHidden) {
  TTrayIcon icon(nullptr);
  icon.SetVisible(true);
  icon.Minimize();
  ASSERT_EQ(fake.State(), FakeShell::WindowState::InTray);
  icon.SetVisible(false);
  EXPECT_FALSE(icon.Hide());
  EXPECT_EQ(fake.State(), FakeShell::WindowState::InTray);
}

// The icon is added before the window is hidden. In the other order a refused NIM_ADD would raise
// with the window already gone and no icon to bring it back.
TEST_F(TrayComponent, VisibleTrueWhileMinimisedHidesTheWindow) {
  fake.SetState(true, false);
  TTrayIcon icon(nullptr);
  // Lets SetVisible be the one that turns Hide on.
  icon.SetHide(false);
  icon.SetVisible(true);
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_ADD tip='' flags=3", "IsIconic app", "ShowWindow app SW_HIDE"}));
  EXPECT_EQ(fake.State(), FakeShell::WindowState::InTray);
}

// Calls both operations directly on an icon that was not shown; neither depends on Visible.
TEST_F(TrayComponent, MinimizeAndRestore) {
  TTrayIcon icon(nullptr);
  std::vector<std::string> events;
  icon.OnMinimize = [&](forms::TObject* s) { events.push_back(s == &icon ? "OnMinimize" : "?"); };
  icon.OnRestore = [&](forms::TObject* s) { events.push_back(s == &icon ? "OnRestore" : "?"); };

  icon.Minimize();  // Hide is True after construction
  // The application is minimised first and its window hidden second. With Hide False the second
  // step is left out and the window stays on the taskbar, as the last part shows.
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Minimize", "ShowWindow app SW_HIDE"}));
  EXPECT_EQ(fake.State(), FakeShell::WindowState::InTray);

  fake.ClearLog();
  icon.Restore();
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Restore", "ShowWindow app SW_RESTORE", "SetForegroundWindow app"}));
  EXPECT_EQ(fake.State(), FakeShell::WindowState::Shown);
  EXPECT_EQ(fake.Foreground(), forms::Application->Handle());

  // Restoring a shown application still shows its window and brings it to the front.
  fake.ClearLog();
  icon.Restore();
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Restore", "ShowWindow app SW_RESTORE", "SetForegroundWindow app"}));

  icon.SetHide(false);  // not shown: stored only
  fake.ClearLog();
  icon.Minimize();
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Minimize"}));
  EXPECT_EQ(fake.State(), FakeShell::WindowState::MinimisedToTaskbar);
  // The events follow every call, including the Restore of an application that was already shown.
  EXPECT_EQ(events, (Tokens{"OnMinimize", "OnRestore", "OnRestore", "OnMinimize"}));
}

// 61472 is SC_MINIMIZE and 61728 is SC_RESTORE. Windows uses the low four bits of a system command
// for itself, and the application's handling disregards them: 61473 & 0xFFF0 = 61472. The hook
// compares the full value, so for 61473 the application reacts and the component does not.
TEST_F(TrayComponent, HookComparesTheWholeCommand) {
  // Without this the rows with low bits set would show no request at all, and the difference
  // between hook and application could not be seen.
  InstallDefaultHandling();
  using WS = FakeShell::WindowState;
  const struct {
    std::uint32_t msg;
    std::int32_t wparam;
    // Sets the window both minimised and hidden, the state it has in the tray, so that a restore
    // has something to undo.
    bool startMinimised;
    Tokens requests;
    WS after;
  } cases[] = {
      // The hook's minimise hides the window too; the application's own handling then finds the
      // work done.
      {274, 61472, false, {"Application.Minimize", "ShowWindow app SW_HIDE", "Application.Minimize"}, WS::InTray},
      // Low bits set: the hook ignores it, the application minimises by itself and the taskbar
      // entry stays although Hide is True.
      {274, 61473, false, {"Application.Minimize"}, WS::MinimisedToTaskbar},
      {274, 61475, false, {"Application.Minimize"}, WS::MinimisedToTaskbar},
      {274,
       61728,
       true,
       {"Application.Restore", "ShowWindow app SW_RESTORE", "SetForegroundWindow app", "Application.Restore"},
       WS::Shown},
      {274, 61729, true, {"Application.Restore"}, WS::Shown},
      {274, 0xF010, false, {}, WS::Shown},  // move
      {273, 61472, false, {}, WS::Shown},   // not a system command
  };
  for (const auto& c : cases) {
    // The icon of the previous row is destroyed with its hook, so one hook at a time sees the
    // command.
    TTrayIcon icon(nullptr);
    icon.SetVisible(true);
    fake.SetState(c.startMinimised, c.startMinimised);
    fake.ClearLog();
    EXPECT_EQ(SendToApp(c.msg, c.wparam), 0);
    EXPECT_EQ(fake.Log(), c.requests) << c.msg << " " << c.wparam;
    EXPECT_EQ(fake.State(), c.after) << c.msg << " " << c.wparam;
  }
  fake.SetState(false, false);
}

// The counter runs on through the three steps: 0 before the icon is shown, 1 while it is shown,
// and still 1 after it is taken away.
TEST_F(TrayComponent, HookComesAndGoesWithVisible) {
  TTrayIcon icon(nullptr);
  int minimised = 0;
  icon.OnMinimize = [&](forms::TObject*) { ++minimised; };
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 0);  // not before the icon is shown
  icon.SetVisible(true);
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 1);
  icon.SetVisible(false);
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 1);
}

TEST_F(TrayComponent, SessionEnd) {
  TTrayIcon icon(nullptr);
  icon.SetVisible(true);
  fake.ClearLog();
  // Answering 1 agrees to the end of the session; 0 would hold it up. The question alone must not
  // remove the icon yet.
  EXPECT_EQ(forms::SendMessage(icon.Handle(), forms::WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_TRUE(fake.Log().empty());
  // The session is not ending (WParam 0), yet the icon goes and Visible stays.
  EXPECT_EQ(forms::SendMessage(icon.Handle(), forms::WM_ENDSESSION, 0, 0), 0);
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_DELETE tip='' flags=3"}));
  EXPECT_EQ(fake.IconCount(), 0u);
  EXPECT_TRUE(icon.Visible());
  // Other messages are answered 0.
  EXPECT_EQ(forms::SendMessage(icon.Handle(), forms::WM_SYSCOMMAND, forms::SC_MINIMIZE, 0), 0);
  // 515 is a left double click, which restores by default. The number beside the callback message
  // must not be taken for it, so the log stays at its one entry.
  EXPECT_EQ(forms::SendMessage(icon.Handle(), 1026, 0, 515), 0);
  EXPECT_EQ(fake.Log().size(), 1u);
}

// Destruction has to undo three things: the icon in the shell, the component's window and the hook
// on the application window.
TEST_F(TrayComponent, DestructionRemovesIconWindowAndHook) {
  int minimised = 0;
  forms::HWND wnd = 0;
  std::uintptr_t id = 0;
  {
    TTrayIcon icon(nullptr);
    icon.OnMinimize = [&](forms::TObject*) { ++minimised; };
    icon.SetVisible(true);
    // Handle and id are copied out, as the component no longer exists when they are checked.
    wnd = icon.Handle();
    id = icon.IconData().uID;
    fake.ClearLog();
  }
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_DELETE tip='' flags=3"}));
  EXPECT_FALSE(fake.IconPresent(wnd, id));
  EXPECT_FALSE(forms::IsWindowAllocated(wnd));
  // The application window no longer reaches the destroyed component (it would crash otherwise).
  fake.ClearLog();
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 0);
  EXPECT_TRUE(fake.Log().empty());
  // A callback still queued for the old window is dropped.
  EXPECT_EQ(forms::SendMessage(wnd, forms::WM_QUERYENDSESSION, 0, 0), 0);
}

// Each show installs a hook, so two of them must go. One left behind would call into a destroyed
// object at the next command.
TEST_F(TrayComponent, DestructionAfterTwoShowsRemovesBothHooks) {
  int minimised = 0;
  {
    TTrayIcon icon(nullptr);
    icon.OnMinimize = [&](forms::TObject*) { ++minimised; };
    icon.SetVisible(true);
    icon.SetVisible(true);
  }
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(minimised, 0);
}

// The destructor sends NIM_DELETE without looking at Visible. The shell refuses it for an icon it
// does not know, and that must not raise, since an exception leaving a destructor ends the
// program.
TEST_F(TrayComponent, DestructionOfAnIconNeverShownStillAsksAndIgnoresTheAnswer) {
  { TTrayIcon icon(nullptr); }
  // An assertion, because the next lines index the first request.
  ASSERT_EQ(fake.NotifyRequests().size(), 1u);
  EXPECT_EQ(fake.NotifyRequests()[0].Message, shell::NIM_DELETE);
  EXPECT_FALSE(fake.NotifyRequests()[0].Result);
}

TEST_F(TrayComponent, PopupAtCursor) {
  forms::TComponent owner(nullptr);
  // Icon and menu share an owner, which is how one learns that the other is destroyed.
  TTrayIcon icon(&owner);
  // Held by a unique_ptr so that the test can destroy it before its owner.
  auto menu = std::make_unique<RecordingMenu>(&owner);
  fake.Cursor = {640, 470};

  // The cursor is asked for before the menu is looked at, so the request appears even with nothing
  // to open.
  icon.PopupAtCursor();  // no menu: nothing shown
  EXPECT_EQ(fake.Log(), (Tokens{"GetCursorPos"}));

  icon.SetPopupMenu(menu.get());
  icon.PopupAtCursor();
  EXPECT_EQ(menu->Popups, (std::vector<QPoint>{{640, 470}}));

  // With a form shown, it is brought to the front before the menu opens.
  forms::TForm* form = nullptr;
  forms::Application->CreateForm(form);
  form->show();
  fake.ClearLog();
  icon.PopupAtCursor();
  // The fake logs a window other than the application's by its handle in hexadecimal, so the
  // expected text has to be built at run time.
  EXPECT_EQ(fake.Log(), (Tokens{"GetCursorPos", "SetForegroundWindow " + [&] {
                                  char b[32];
                                  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(form->Handle()));
                                  return std::string(b);
                                }()}));
  EXPECT_EQ(fake.Foreground(), form->Handle());
  // The application object outlives this test, and a form left on it would receive the foreground
  // request in later ones.
  forms::Application->DestroyForms();

  // The menu going away is reported to its sibling, which forgets it.
  menu.reset();
  EXPECT_EQ(icon.PopupMenu(), nullptr);
  // Would use a dangling pointer if the destroyed menu had not been forgotten.
  icon.PopupAtCursor();
}

// Each removal must clear the matching reference and no more, so the test checks both references
// after each one.
TEST_F(TrayComponent, RemovalOfIconsOrMenuIsForgotten) {
  forms::TComponent owner(nullptr);
  TTrayIcon icon(&owner);
  auto list = std::make_unique<forms::TImageList>(&owner);
  auto menu = std::make_unique<RecordingMenu>(&owner);
  auto other = std::make_unique<forms::TImageList>(&owner);
  icon.SetIcons(list.get());
  icon.SetPopupMenu(menu.get());
  // A destroyed list that the icon does not use must change nothing, although it is of the same
  // type as the one in use.
  other.reset();
  EXPECT_EQ(icon.Icons(), list.get());
  EXPECT_EQ(icon.PopupMenu(), menu.get());
  list.reset();
  EXPECT_EQ(icon.Icons(), nullptr);
  EXPECT_EQ(icon.PopupMenu(), menu.get());
  menu.reset();
  EXPECT_EQ(icon.PopupMenu(), nullptr);
  icon.AnimateStep(nullptr);  // no list: nothing happens
  EXPECT_TRUE(fake.Log().empty());
}

// ------------------------------------------------------------------------------------------------

class TrayAnimation : public FakeShellTest {
 protected:
  // The base installs the fake shell and clears the application icon first; red, green and blue
  // then become images 0, 1 and 2.
  void SetUp() override {
    FakeShellTest::SetUp();
    list = std::make_unique<forms::TImageList>(&owner);
    for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) list->Add(Solid(c));
  }
  void TearDown() override {
    list.reset();
    FakeShellTest::TearDown();
  }
  // Declared before the list, so it is destroyed after it and is still there when the list leaves
  // its owner.
  forms::TComponent owner{nullptr};
  std::unique_ptr<forms::TImageList> list;
  // Entry n is the colour of image n in the list.
  const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
};

// A step adds one and goes back to 0 when the result reaches the image count. With three images 2
// gives 3 and thus 0, and 7 gives 8 and also 0. A negative index is not wrapped: -3 becomes -2,
// for which there is no image, so the icon is empty.
TEST_F(TrayAnimation, StepCyclesAndWraps) {
  TTrayIcon icon(&owner);
  icon.SetIcons(list.get());
  icon.SetVisible(true);
  const struct { int from, to; } cases[] = {{0, 1}, {1, 2}, {2, 0}, {7, 0}, {-3, -2}};
  for (const auto& c : cases) {
    // A plain assignment sends nothing to the shell, so the single request counted below comes
    // from the step.
    icon.IconIndex = c.from;
    fake.ClearLog();
    icon.AnimateStep(nullptr);
    EXPECT_EQ(icon.IconIndex, c.to) << c.from;
    const QColor want = c.to >= 0 && c.to < 3 ? colours[c.to] : QColor();
    EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), want) << c.from;
    ASSERT_EQ(fake.NotifyRequests().size(), 1u);
    EXPECT_EQ(fake.NotifyRequests()[0].Message, shell::NIM_MODIFY);
    EXPECT_EQ(fake.NotifyRequests()[0].Data.hIcon, icon.CurrentIcon()->Handle());
  }
}

// With no images 5 + 1 is past the end, so the index becomes 0, and image 0 does not exist either.
// The yellow application icon lets the test tell an emptied icon from one left untouched.
TEST_F(TrayAnimation, EmptyListGivesIndexZeroAndAnEmptyIcon) {
  forms::Application->Icon()->SetIcon(QIcon(Solid(Qt::yellow)));
  forms::TImageList empty(&owner);
  TTrayIcon icon(&owner);
  icon.SetIcons(&empty);
  icon.IconIndex = 5;
  icon.AnimateStep(nullptr);
  EXPECT_EQ(icon.IconIndex, 0);
  EXPECT_TRUE(icon.CurrentIcon()->Empty());
}

// Assigning IconIndex stores a number, whereas SetIconIndex also takes the image and sends one
// NIM_MODIFY.
TEST_F(TrayAnimation, WritingTheIndexChangesNoIconUntilTheNextStep) {
  TTrayIcon icon(&owner);
  icon.SetIcons(list.get());
  icon.SetVisible(true);
  icon.SetIconIndex(0);
  fake.ClearLog();
  icon.IconIndex = 1;
  EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), colours[0]);
  EXPECT_TRUE(fake.Log().empty());
  icon.SetIconIndex(2);
  EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), colours[2]);
  EXPECT_EQ(fake.LogOf({"NIM_"}).size(), 1u);
}

// Without a list the request to animate is dropped and not kept for later, so the test asks again
// once the list is set.
TEST_F(TrayAnimation, AnimateNeedsIconsAtRunTime) {
  TTrayIcon icon(&owner);
  icon.SetAnimate(true);
  EXPECT_FALSE(icon.Animate());
  EXPECT_FALSE(icon.AnimateTimer()->Enabled());
  icon.SetIcons(list.get());
  icon.SetAnimate(true);
  EXPECT_TRUE(icon.Animate());
  EXPECT_TRUE(icon.AnimateTimer()->Enabled());
  icon.SetAnimate(false);
  EXPECT_FALSE(icon.AnimateTimer()->Enabled());
  icon.SetAnimateInterval(250);
  EXPECT_EQ(icon.AnimateInterval(), 250);
  EXPECT_EQ(icon.AnimateTimer()->Interval(), 250);
}

// While loading, properties may arrive in any order, so Animate is accepted before the list is
// known and Loaded decides. Without a list it falls back to False and the icon stays yellow
// despite IconIndex 1.
TEST_F(TrayAnimation, LoadedTakesStoredAnimationOnlyWithIcons) {
  forms::Application->Icon()->SetIcon(QIcon(Solid(Qt::yellow)));
  {
    TTrayIcon icon(&owner);
    icon.BeginLoading();
    icon.SetAnimate(true);  // stored while loading even without a list
    EXPECT_TRUE(icon.Animate());
    icon.IconIndex = 1;
    icon.Loaded();
    EXPECT_FALSE(icon.Animate());
    EXPECT_FALSE(icon.AnimateTimer()->Enabled());
    EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), QColor(Qt::yellow));
  }
  {
    TTrayIcon icon(&owner);
    icon.BeginLoading();
    icon.SetVisible(true);
    icon.SetAnimate(true);
    icon.IconIndex = 1;
    // Set last on purpose: the index and Animate were stored before there was a list to use them
    // with.
    icon.SetIcons(list.get());
    fake.ClearLog();
    // Starts the timer and shows image 1 at once, with a single NIM_MODIFY, instead of waiting for
    // the first interval.
    icon.Loaded();
    EXPECT_TRUE(icon.Animate());
    EXPECT_TRUE(icon.AnimateTimer()->Enabled());
    EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), colours[1]);
    EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_MODIFY tip='' flags=3"}));
  }
}

// The timer is tied to AnimateStep itself and not to the OnAnimate event, so a new handler neither
// stops the animation nor gets called.
TEST_F(TrayAnimation, TimerKeepsCallingTheStepAfterOnAnimateIsReplaced) {
  TTrayIcon icon(&owner);
  icon.SetIcons(list.get());
  int replaced = 0;
  icon.OnAnimate = [&](forms::TObject*) { ++replaced; };
  icon.SetAnimateInterval(5);
  icon.SetAnimate(true);
  // Runs the event loop so that the timer can fire, and returns as soon as the index has moved.
  // The 2000 ms are an upper limit for a slow machine; one step at 5 ms is enough.
  EXPECT_TRUE(QTest::qWaitFor([&] { return icon.IconIndex != 0; }, 2000));
  icon.SetAnimate(false);
  EXPECT_EQ(replaced, 0);
}

TEST_F(TrayAnimation, ResetIconTakesTheApplicationIcon) {
  forms::Application->Icon()->SetIcon(QIcon(Solid(Qt::cyan)));
  TTrayIcon icon(&owner);
  icon.SetIcons(list.get());
  icon.SetVisible(true);
  // Moves to the blue image first, so that the return to the application icon can be seen.
  icon.SetIconIndex(2);
  fake.ClearLog();
  icon.ResetIcon();
  EXPECT_EQ(ColourOf(icon.CurrentIcon()->Icon()), QColor(Qt::cyan));
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_MODIFY tip='' flags=3"}));
}

}  // namespace
