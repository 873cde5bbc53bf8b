// The main window's use of the tray icon, against the recording platform: the loading of its
// stored settings, the hide button, the tray menu's hide/show entry, and minimise/restore from the
// taskbar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "forms/Messages.h"
#include "shell/FakeShell.h"
#include "tests/app/MainWindowFixture.h"
#include "tray/TrayIcon.h"

using shell::FakeShell;
using WS = shell::FakeShell::WindowState;
using Tokens = std::vector<std::string>;

namespace {

// What the listener or the desktop does to the window.
enum class Act { HideButton, N1, MenuN1, TaskbarMinimize, TaskbarRestore, TrayDoubleClick };

class TrayWiring : public apptest::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    forms::TPopupMenu::SetPopupHook([this](const forms::TPopupMenu&, int x, int y) {
      popups.emplace_back(x, y);
      return choose;
    });
  }
  void TearDown() override {
    EXPECT_TRUE(boxes.empty()) << "unexpected error box: " << boxes.front().text.toStdString();
    MainWindowFixture::TearDown();
  }

  void Do(Act a) {
    switch (a) {
      case Act::HideButton: form->Image3Click(nullptr); break;
      case Act::N1: form->N1Click(nullptr); break;
      case Act::MenuN1:
        choose = "N1";
        TrayRightClick();
        choose.clear();
        break;
      case Act::TaskbarMinimize: fake.TaskbarMinimize(); break;
      case Act::TaskbarRestore: fake.TaskbarRestore(); break;
      case Act::TrayDoubleClick: TrayDoubleClick(); break;
    }
  }

  FakeShell& fake = shell;
  std::vector<QPoint> popups;
  std::string choose;  // the menu item the "user" picks; empty: the menu is dismissed
};

TEST_F(TrayWiring, LoadingSequence) {
  Build();
  EXPECT_EQ(fake.Log(), (Tokens{
                            "NIM_ADD tip='' flags=3",  // shown, no tip yet
                            "IsIconic app",            // Hide forced True: not minimised
                            "NIM_MODIFY tip='Velnor播放器' flags=7",
                            "IsIconic app",                           // Hide False
                            "ShowWindow app SW_RESTORE",              // brings up the taskbar entry
                            "NIM_MODIFY tip='Velnor播放器' flags=7",  // Loaded
                        }));
  EXPECT_EQ(fake.State(), WS::Shown);
  EXPECT_FALSE(form->TrayIcon1->Hide());
  EXPECT_FALSE(form->TrayIcon1->Animate());
  EXPECT_EQ(form->TrayIcon1->PopupMenu(), form->PopupMenu1.get());
  EXPECT_EQ(fake.IconCount(), 1u);
  for (const auto& r : fake.NotifyRequests()) {
    EXPECT_EQ(r.Data.hWnd, form->TrayIcon1->Handle());
    EXPECT_EQ(r.Data.uID, reinterpret_cast<std::uintptr_t>(form->TrayIcon1.get()));
    EXPECT_EQ(r.Data.uCallbackMessage, 1025u);
  }
}

TEST_F(TrayWiring, RefusedIconLeavesTheWindowUnbuilt) {
  fake.RefuseAdd = true;
  try {
    Build();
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

TEST_F(TrayWiring, StateTransitions) {
  const struct {
    std::vector<Act> before;
    WS from;
    Act action;
    WS to;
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
      {{Act::HideButton, Act::TrayDoubleClick, Act::TaskbarMinimize},
       WS::InTray,
       Act::TrayDoubleClick,
       WS::Shown,
       true},
  };
  for (const auto& r : rows) {
    fake.SetState(false, false);
    Build();
    for (Act a : r.before) Do(a);
    std::string what;
    for (Act a : r.before) what += std::string(Name(a)) + ", ";
    what += std::string("then ") + Name(r.action);
    ASSERT_EQ(fake.State(), r.from) << what;
    fake.ClearLog();
    Do(r.action);
    EXPECT_EQ(fake.State(), r.to) << what << ": " << ToString(fake.State());
    EXPECT_EQ(form->TrayIcon1->Hide(), r.hideAfter) << what;
    // Whatever the state, the icon stays in the tray with its tip.
    EXPECT_EQ(fake.IconCount(), 1u) << what;
    EXPECT_TRUE(fake.LogOf({"NIM_"}).empty()) << what;
    EXPECT_STREQ(form->TrayIcon1->IconData().szTip, "Velnor\xB2\xA5\xB7\xC5\xC6\xF7") << what;
    // Coming back always brings the application to the front.
    if (r.to == WS::Shown) {
      const Tokens fg = fake.LogOf({"SetForegroundWindow"});
      EXPECT_FALSE(fg.empty()) << what;
      if (!fg.empty()) {
        EXPECT_EQ(fg.back(), "SetForegroundWindow app") << what;
      }
    }
    form.reset();
  }
}

TEST_F(TrayWiring, N1TwiceFromShownHidesThenShows) {
  Build();
  form->N1Click(nullptr);
  EXPECT_EQ(fake.State(), WS::InTray);
  fake.ClearLog();
  form->N1Click(nullptr);
  EXPECT_EQ(fake.State(), WS::Shown);
  EXPECT_EQ(fake.Log(),
            (Tokens{"IsIconic app", "ShowWindow app SW_HIDE",  // Hide True while minimised
                    "IsIconic app", "Application.Restore", "ShowWindow app SW_RESTORE", "SetForegroundWindow app",
                    "IsIconic app", "ShowWindow app SW_RESTORE"}));  // Hide False
}

TEST_F(TrayWiring, RightReleaseOpensTheMenuInEveryStateAndOtherActionsDoNothing) {
  const std::vector<std::vector<Act>> states = {{}, {Act::HideButton}, {Act::N1}, {Act::TaskbarMinimize}};
  for (const auto& setup : states) {
    fake.SetState(false, false);
    Build();
    for (Act a : setup) Do(a);
    const WS before = fake.State();
    fake.Cursor = {300, 200};
    TrayRightClick();
    EXPECT_EQ(popups, (std::vector<QPoint>{{300, 200}})) << ToString(before);
    // Left clicks, presses and the middle button leave everything as it was.
    fake.ClearLog();
    TrayMouse({513, 514, 519, 520, 516, 512});
    EXPECT_EQ(fake.State(), before);
    EXPECT_TRUE(fake.LogOf({"Application.", "ShowWindow", "SetForeground", "NIM_"}).empty()) << ToString(before);
    EXPECT_EQ(popups.size(), 1u);
    popups.clear();
    form.reset();
  }
}

TEST_F(TrayWiring, RightAndMiddleDoubleClicksRestoreToo) {
  for (std::int32_t code : {515, 518, 521}) {
    fake.SetState(false, false);
    Build();
    form->Image3Click(nullptr);
    ASSERT_EQ(fake.State(), WS::InTray);
    TrayMouse({code});
    EXPECT_EQ(fake.State(), WS::Shown) << code;
    form.reset();
  }
}

TEST_F(TrayWiring, ExitFromTheTrayRemovesTheIcon) {
  Build();
  form->Image3Click(nullptr);
  choose = "N2";
  TrayRightClick();
  EXPECT_TRUE(app.Terminated());
  fake.ClearLog();
  form.reset();  // teardown: the tray icon goes last
  EXPECT_EQ(fake.LogOf({"NIM_"}), (Tokens{"NIM_DELETE tip='Velnor播放器' flags=7"}));
  EXPECT_EQ(fake.IconCount(), 0u);
  // And the application window no longer reaches it.
  fake.ClearLog();
  SendToApp(forms::WM_SYSCOMMAND, forms::SC_RESTORE);
  EXPECT_EQ(fake.Log(), (Tokens{"Application.Restore"}));
}

TEST_F(TrayWiring, TuningReplacesTheTip) {
  Build();
  fake.ClearLog();
  form->TrayIcon1->SetHint("中国之声 - Velnor播放器");
  EXPECT_EQ(fake.Log(), (Tokens{"NIM_MODIFY tip='中国之声 - Velnor播放器' flags=7"}));
}

}  // namespace
