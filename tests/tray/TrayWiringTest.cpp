// The main window's use of the tray icon, against the recording platform: the loading of its
// stored settings, the hide button, the tray menu's hide/show entry, and minimise/restore from the
// taskbar. The window class itself lives in the application; this double wires the same pieces the
// same way so the component's behaviour in that setting is pinned down here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/Messages.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/TrayIcon.h"

using shell::FakeShell;
using WS = shell::FakeShell::WindowState;
using Tokens = std::vector<std::string>;
using namespace traytest;

namespace {

class MainWindowDouble : public forms::TComponent {
 public:
  explicit MainWindowDouble(shell::IShell& platform) : forms::TComponent(nullptr), platform_(platform) {
    TrayIcon1 = std::make_unique<tray::TTrayIcon>(this, platform);
    TrayIcon1->BeginLoading();
    // Making the icon visible comes before the hint is set, so the icon is added with an empty
    // tip. When the platform refuses the add, the exception leaves this constructor.
    TrayIcon1->SetVisible(true);
    TrayIcon1->SetHint("Velnor播放器");
    TrayIcon1->SetHide(false);
    TrayIcon1->RestoreOn = tray::imDoubleClick;
    TrayIcon1->PopupMenuOn = tray::imRightClickUp;
    TrayIcon1->IconIndex = 0;
    PopupMenu1 = std::make_unique<RecordingMenu>(this);
    PopupMenu1->AddItem("A1", QStringLiteral("关于...(&A)"), [this](forms::TObject*) { ++aboutShown; });
    PopupMenu1->AddItem("N1", QStringLiteral("隐藏/显示(&H)"), [this](forms::TObject* s) { N1Click(s); });
    PopupMenu1->AddItem("N2", QStringLiteral("退出播放器(&X)"), [this](forms::TObject*) { closed = true; });
    TrayIcon1->SetPopupMenu(PopupMenu1.get());
    TrayIcon1->Loaded();
  }
  ~MainWindowDouble() override {
    // Both objects were created with this window as owner. Resetting them here destroys them while
    // the TComponent base is still whole, the menu first and the icon last.
    PopupMenu1.reset();
    TrayIcon1.reset();
  }

  void Image3Click(forms::TObject*) {
    // Hide must be true before Minimize, or the application would land in the taskbar instead of
    // the tray. It stays true afterwards, so a later taskbar minimise also ends in the tray.
    TrayIcon1->SetHide(true);
    TrayIcon1->Minimize();
  }
  void N1Click(forms::TObject*) {
    // Hide is raised only for the length of this toggle. An application that was just minimised
    // stays in the tray when the flag drops again, but its next minimise from the taskbar goes to
    // the taskbar.
    TrayIcon1->SetHide(true);
    if (platform_.IsIconic(forms::Application->Handle()))
      TrayIcon1->Restore();
    else
      TrayIcon1->Minimize();
    TrayIcon1->SetHide(false);
  }

  // What the platform delivers for mouse actions on the icon.
  void TrayMouse(std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes)
      forms::SendMessage(TrayIcon1->Handle(), 1025, static_cast<std::int32_t>(TrayIcon1->IconData().uID), code);
  }
  // The second press of a double-click arrives as 515 in place of another 513, and its release
  // follows as a plain 514.
  void TrayDoubleClick() { TrayMouse({513, 514, 515, 514}); }
  void TrayRightClick() { TrayMouse({516, 517}); }

  std::unique_ptr<tray::TTrayIcon> TrayIcon1;
  std::unique_ptr<RecordingMenu> PopupMenu1;
  int aboutShown = 0;
  bool closed = false;

 private:
  shell::IShell& platform_;
};

class TrayWiring : public FakeShellTest {
 protected:
  void SetUp() override {
    FakeShellTest::SetUp();
    InstallDefaultHandling();
  }
};

TEST_F(TrayWiring, LoadingSequence) {
  MainWindowDouble w(fake);
  // Entries follow the order of the constructor's setters. Flags go from 3 to 7 once there is a
  // tip, because the tip flag adds 4.
  EXPECT_EQ(fake.Log(), (Tokens{
                            "NIM_ADD tip='' flags=3",            // shown, no tip yet
                            "IsIconic app",                      // Hide forced True: not minimised
                            "NIM_MODIFY tip='Velnor播放器' flags=7",
                            "IsIconic app",                      // Hide False
                            "ShowWindow app SW_RESTORE",         // brings up the taskbar entry
                            "NIM_MODIFY tip='Velnor播放器' flags=7",  // Loaded
                        }));
  EXPECT_EQ(fake.State(), WS::Shown);
  EXPECT_FALSE(w.TrayIcon1->Hide());
  EXPECT_FALSE(w.TrayIcon1->Animate());
  EXPECT_EQ(w.TrayIcon1->PopupMenu(), w.PopupMenu1.get());
  EXPECT_EQ(fake.IconCount(), 1u);
  for (const auto& r : fake.NotifyRequests()) {
    EXPECT_EQ(r.Data.hWnd, w.TrayIcon1->Handle());
    // The icon id is the component's own address, so it differs between components alive at the
    // same time.
    EXPECT_EQ(r.Data.uID, reinterpret_cast<std::uintptr_t>(w.TrayIcon1.get()));
    EXPECT_EQ(r.Data.uCallbackMessage, 1025u);
  }
}

TEST_F(TrayWiring, RefusedIconLeavesTheWindowUnbuilt) {
  fake.RefuseAdd = true;
  try {
    // The exception escapes the constructor, so ~MainWindowDouble never runs. The already built
    // TrayIcon1 member is destroyed by unwinding instead, which produces the NIM_DELETE checked
    // below.
    MainWindowDouble w(fake);
    FAIL() << "built";
  } catch (const forms::EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Cannot Create System Shell Notification Icon");
  }
  // The half-built component was destroyed and asked for its icon's removal; no hook is left.
  EXPECT_EQ(fake.NotifyRequests().back().Message, shell::NIM_DELETE);
  fake.ClearLog();
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_MINIMIZE);
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Minimize"}));
}

enum class Act { HideButton, N1, MenuN1, TaskbarMinimize, TaskbarRestore, TrayDoubleClick };

const char* Name(Act a) {
  switch (a) {
    case Act::HideButton: return "hide button";
    case Act::N1: return "N1";
    case Act::MenuN1: return "N1 from the tray menu";
    case Act::TaskbarMinimize: return "minimise from the taskbar";
    case Act::TaskbarRestore: return "taskbar restore";
    case Act::TrayDoubleClick: return "double-click on the tray icon";
  }
  return "?";
}

void Do(MainWindowDouble& w, FakeShell& fake, Act a) {
  switch (a) {
    case Act::HideButton: w.Image3Click(nullptr); break;
    case Act::N1: w.N1Click(nullptr); break;
    case Act::MenuN1:
      w.PopupMenu1->Choose = "N1";
      w.TrayRightClick();
      // Cleared so that the choice does not carry over to a later popup of the same menu.
      w.PopupMenu1->Choose.clear();
      break;
    case Act::TaskbarMinimize: fake.TaskbarMinimize(); break;
    case Act::TaskbarRestore: fake.TaskbarRestore(); break;
    case Act::TrayDoubleClick: w.TrayDoubleClick(); break;
  }
}

TEST_F(TrayWiring, StateTransitions) {
  const struct {
    std::vector<Act> before;
    WS from;
    Act action;
    WS to;
    // Expected Hide flag after the action. It tells apart rows with equal end states: the hide
    // button and N1 both lead to InTray, but leave true and false.
    bool hideAfter;
  } rows[] = {
      {{}, WS::Shown, Act::HideButton, WS::InTray, true},
      {{}, WS::Shown, Act::N1, WS::InTray, false},
      {{}, WS::Shown, Act::MenuN1, WS::InTray, false},
      {{}, WS::Shown, Act::TaskbarMinimize, WS::MinimisedToTaskbar, false},
      // After the hide button and a double-click, the taskbar sends it to the tray...
      {{Act::HideButton, Act::TrayDoubleClick}, WS::Shown, Act::TaskbarMinimize, WS::InTray, true},
      // ...after N1 and a double-click, to the taskbar.
      {{Act::N1, Act::TrayDoubleClick}, WS::Shown, Act::TaskbarMinimize, WS::MinimisedToTaskbar, false},
      {{}, WS::Shown, Act::TrayDoubleClick, WS::Shown, false},
      {{Act::HideButton}, WS::InTray, Act::TrayDoubleClick, WS::Shown, true},
      {{Act::N1}, WS::InTray, Act::TrayDoubleClick, WS::Shown, false},
      {{Act::HideButton}, WS::InTray, Act::N1, WS::Shown, false},
      {{Act::HideButton}, WS::InTray, Act::MenuN1, WS::Shown, false},
      {{Act::N1}, WS::InTray, Act::N1, WS::Shown, false},
      {{Act::TaskbarMinimize}, WS::MinimisedToTaskbar, Act::TaskbarRestore, WS::Shown, false},
      {{Act::TaskbarMinimize}, WS::MinimisedToTaskbar, Act::TrayDoubleClick, WS::Shown, false},
      {{Act::TaskbarMinimize}, WS::MinimisedToTaskbar, Act::N1, WS::Shown, false},
      {{Act::TaskbarMinimize}, WS::MinimisedToTaskbar, Act::MenuN1, WS::Shown, false},
      {{Act::HideButton, Act::TrayDoubleClick, Act::TaskbarMinimize}, WS::InTray, Act::TrayDoubleClick, WS::Shown, true},
  };
  for (const auto& r : rows) {
    // An earlier row may have left the application minimised or hidden. The reset has to precede
    // construction, because setting Hide in the constructor queries and may change that state.
    fake.SetState(false, false);
    MainWindowDouble w(fake);
    for (Act a : r.before) Do(w, fake, a);
    std::string what;
    for (Act a : r.before) what += std::string(Name(a)) + ", ";
    what += std::string("then ") + Name(r.action);
    // A wrong starting state would make the remaining checks meaningless, so this stops the whole
    // test rather than just the row.
    ASSERT_EQ(fake.State(), r.from) << what;
    // Drops the entries from construction and setup, so the NIM_ and foreground checks below cover
    // the action alone.
    fake.ClearLog();
    Do(w, fake, r.action);
    EXPECT_EQ(fake.State(), r.to) << what << ": " << ToString(fake.State());
    EXPECT_EQ(w.TrayIcon1->Hide(), r.hideAfter) << what;
    // Whatever the state, the icon stays in the tray with its tip.
    EXPECT_EQ(fake.IconCount(), 1u) << what;
    EXPECT_TRUE(fake.LogOf({"NIM_"}).empty()) << what;
    // The component keeps the tip in GBK, two bytes for each of the three Chinese characters,
    // whereas the log shows it as UTF-8.
    EXPECT_STREQ(w.TrayIcon1->IconData().szTip, "Velnor\xB2\xA5\xB7\xC5\xC6\xF7") << what;
    // Coming back always brings the application to the front.
    if (r.to == WS::Shown) {
      const Tokens fg = fake.LogOf({"SetForegroundWindow"});
      EXPECT_FALSE(fg.empty()) << what;
      // EXPECT_FALSE does not stop the test, and back() on an empty vector is undefined.
      if (!fg.empty()) {
        EXPECT_EQ(fg.back(), "SetForegroundWindow app") << what;
      }
    }
  }
}

TEST_F(TrayWiring, N1TwiceFromShownHidesThenShows) {
  MainWindowDouble w(fake);
  w.N1Click(nullptr);
  EXPECT_EQ(fake.State(), WS::InTray);
  fake.ClearLog();
  w.N1Click(nullptr);
  EXPECT_EQ(fake.State(), WS::Shown);
  // SetHide(true) gives the first two entries, N1Click's own query the third, Restore the next
  // three, and SetHide(false) the last two.
  EXPECT_EQ(fake.Log(), (Tokens{"IsIconic app", "ShowWindow app SW_HIDE",  // Hide True while minimised
                                "IsIconic app", "Application.Restore", "ShowWindow app SW_RESTORE",
                                "SetForegroundWindow app",
                                "IsIconic app", "ShowWindow app SW_RESTORE"}));  // Hide False
}

TEST_F(TrayWiring, RightReleaseOpensTheMenuInEveryStateAndOtherActionsDoNothing) {
  // In order: shown, in the tray with Hide true, in the tray with Hide false, and minimised to the
  // taskbar.
  const std::vector<std::vector<Act>> states = {{}, {Act::HideButton}, {Act::N1}, {Act::TaskbarMinimize}};
  for (const auto& setup : states) {
    fake.SetState(false, false);
    MainWindowDouble w(fake);
    for (Act a : setup) Do(w, fake, a);
    const WS before = fake.State();
    fake.Cursor = {300, 200};
    w.TrayRightClick();
    EXPECT_EQ(w.PopupMenu1->Popups, (std::vector<QPoint>{{300, 200}})) << ToString(before);
    // Left clicks, presses and the middle button leave everything as it was.
    fake.ClearLog();
    // The list leaves out 517, which opens the menu, and the double-click codes, which restore.
    // The 516 is a right press without its release.
    w.TrayMouse({513, 514, 519, 520, 516, 512});
    EXPECT_EQ(fake.State(), before);
    EXPECT_TRUE(fake.LogOf({"Application.", "ShowWindow", "SetForeground", "NIM_"}).empty()) << ToString(before);
    EXPECT_EQ(w.PopupMenu1->Popups.size(), 1u);
  }
}

TEST_F(TrayWiring, RightAndMiddleDoubleClicksRestoreToo) {
  // RestoreOn is imDoubleClick, which accepts the double-click of any of the three buttons. Each
  // code is sent alone, so no preceding press is needed.
  for (std::int32_t code : {515, 518, 521}) {
    fake.SetState(false, false);
    MainWindowDouble w(fake);
    w.Image3Click(nullptr);
    ASSERT_EQ(fake.State(), WS::InTray);
    w.TrayMouse({code});
    EXPECT_EQ(fake.State(), WS::Shown) << code;
  }
}

TEST_F(TrayWiring, ExitFromTheTrayRemovesTheIcon) {
  auto w = std::make_unique<MainWindowDouble>(fake);
  w->Image3Click(nullptr);
  // Choosing N2 only sets the closed flag. The window lives on until the reset below, so its
  // teardown can be logged separately.
  w->PopupMenu1->Choose = "N2";
  w->TrayRightClick();
  EXPECT_TRUE(w->closed);
  fake.ClearLog();
  w.reset();  // teardown: the tray icon goes last
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_DELETE tip='Velnor播放器' flags=7"}));
  EXPECT_EQ(fake.IconCount(), 0u);
  // And the application window no longer reaches it.
  fake.ClearLog();
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_RESTORE);
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Restore"}));
}

TEST_F(TrayWiring, TuningReplacesTheTip) {
  MainWindowDouble w(fake);
  fake.ClearLog();
  w.TrayIcon1->SetHint("中国之声 - Velnor播放器");
  // Once loading is over, a new hint reaches the platform at once as a single modify, and the icon
  // is not removed and added again.
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_MODIFY tip='中国之声 - Velnor播放器' flags=7"}));
}

}  // namespace
