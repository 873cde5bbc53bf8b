// The Qt platform under the offscreen platform plugin: the icon record as a Qt tray icon, the
// activation-to-message mapping, and the application window's states on a real widget.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <memory>
#include <vector>

#include "forms/Menus.h"
#include "forms/Messages.h"
#include "shell/FakeShell.h"
#include "shell/QtShell.h"
#include "tests/support/FakeShellTest.h"
#include "text/Encoding.h"
#include "tray/TrayIcon.h"

using shell::NOTIFYICONDATA;
using shell::QtShell;
using namespace shelltest;

namespace {

forms::HWND App() { return forms::Application->Handle(); }

void Drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Long enough for the platform's reports of a state change to have settled.
void Settle() { QTest::qWait(200); }

class MessageSink {
 public:
  MessageSink() : wnd_(forms::AllocateHWnd([this](forms::TMessage& m) { Got.push_back(m); })) {}
  ~MessageSink() { forms::DeallocateHWnd(wnd_); }
  forms::HWND Handle() const { return wnd_; }
  std::vector<std::int32_t> Codes() const {
    std::vector<std::int32_t> c;
    for (const auto& m : Got) c.push_back(m.LParam);
    return c;
  }
  std::vector<forms::TMessage> Got;

 private:
  forms::HWND wnd_;
};

NOTIFYICONDATA Record(forms::HWND wnd, std::uintptr_t id, forms::HICON icon, const std::string& tipUtf8) {
  NOTIFYICONDATA d{};
  d.cbSize = 88;
  d.hWnd = wnd;
  d.uID = id;
  d.uFlags = shell::NIF_MESSAGE | shell::NIF_ICON;
  d.uCallbackMessage = 1025;
  d.hIcon = icon;
  const std::string gbk = text::Utf8ToGbk(tipUtf8);
  std::memcpy(d.szTip, gbk.data(), std::min<std::size_t>(gbk.size(), 63));
  if (!gbk.empty()) d.uFlags |= shell::NIF_TIP;
  return d;
}

class QtShellTest : public ::testing::Test {
 protected:
  void SetUp() override { ErrorBoxes().clear(); }
  void TearDown() override { EXPECT_TRUE(ErrorBoxes().empty()); }
};

TEST_F(QtShellTest, IconRecordBecomesAQtTrayIcon) {
  QtShell qs;
  MessageSink sink;
  forms::TIcon picture;
  picture.SetIcon(QIcon(Solid(Qt::red)));
  NOTIFYICONDATA d = Record(sink.Handle(), 42, picture.Handle(), "Velnor播放器");

  // Taken even where the desktop has no tray yet: the icon docks once a tray host appears.
  ASSERT_TRUE(qs.Shell_NotifyIcon(shell::NIM_ADD, d));
  QSystemTrayIcon* icon = qs.TrayIconOf(sink.Handle(), 42);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Velnor播放器"));
  EXPECT_EQ(ColourOf(icon->icon()), QColor(Qt::red));
  EXPECT_EQ(icon->contextMenu(), nullptr);

  // The picture is looked up by handle at each request.
  picture.SetIcon(QIcon(Solid(Qt::green)));
  d = Record(sink.Handle(), 42, picture.Handle(), "");
  EXPECT_TRUE(qs.Shell_NotifyIcon(shell::NIM_MODIFY, d));
  EXPECT_EQ(ColourOf(icon->icon()), QColor(Qt::green));
  EXPECT_EQ(icon->toolTip(), QString());

  EXPECT_FALSE(qs.Shell_NotifyIcon(shell::NIM_MODIFY, Record(sink.Handle(), 43, 0, "")));
  EXPECT_TRUE(qs.Shell_NotifyIcon(shell::NIM_DELETE, d));
  EXPECT_EQ(qs.TrayIconOf(sink.Handle(), 42), nullptr);
  EXPECT_FALSE(qs.Shell_NotifyIcon(shell::NIM_DELETE, d));
}

TEST_F(QtShellTest, ActivationsArriveAsTheCallbackWithMouseMessages) {
  QtShell qs;
  MessageSink sink;
  const NOTIFYICONDATA d = Record(sink.Handle(), 0x1234, 0, "x");
  ASSERT_TRUE(qs.Shell_NotifyIcon(shell::NIM_ADD, d));
  QSystemTrayIcon* icon = qs.TrayIconOf(sink.Handle(), 0x1234);
  ASSERT_NE(icon, nullptr);
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    std::vector<std::int32_t> codes;
  } cases[] = {
      {QSystemTrayIcon::Trigger, {513, 514}},
      {QSystemTrayIcon::DoubleClick, {515, 514}},
      {QSystemTrayIcon::MiddleClick, {519, 520}},
      {QSystemTrayIcon::Context, {516, 517}},
      {QSystemTrayIcon::Unknown, {}},
  };
  for (const auto& c : cases) {
    sink.Got.clear();
    Q_EMIT icon->activated(c.reason);
    EXPECT_TRUE(sink.Got.empty()) << "posted, not sent";
    Drain();
    EXPECT_EQ(sink.Codes(), c.codes) << int(c.reason);
    for (const auto& m : sink.Got) {
      EXPECT_EQ(m.Msg, 1025u);
      EXPECT_EQ(m.WParam, 0x1234);
    }
  }
  // A record that asks for no callback gets none.
  NOTIFYICONDATA silent = d;
  silent.uFlags &= ~shell::NIF_MESSAGE;
  qs.Shell_NotifyIcon(shell::NIM_MODIFY, silent);
  sink.Got.clear();
  Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
  Drain();
  EXPECT_TRUE(sink.Got.empty());
}

// A StatusNotifierItem host reports activations, never double clicks: two Triggers within the
// desktop's double-click interval become the sequence a left double click gives on XEmbed, where Qt
// finds double clicks itself and nothing is paired.
TEST_F(QtShellTest, TriggersWithinTheIntervalPairIntoADoubleClickOnlyOnAStatusNotifierHost) {
  using R = QSystemTrayIcon::ActivationReason;
  constexpr int kInterval = 150;
  QStyleHints* hints = QGuiApplication::styleHints();
  const int before = hints->mouseDoubleClickInterval();
  hints->setMouseDoubleClickInterval(kInterval);
  struct Step {
    R reason;
    int waitBefore;  // ms
  };
  struct Case {
    const char* what;
    bool statusNotifier;
    std::vector<Step> steps;
    std::vector<std::int32_t> codes;
    // The host activates only on a double click of its own (GNOME Shell's AppIndicator extension).
    bool activateIsDoubleClick = false;
  };
  const Case cases[] = {
      {"SNI: two quick activations", true, {{R::Trigger, 0}, {R::Trigger, 20}}, {513, 514, 515, 514}},
      {"SNI: two slow activations", true, {{R::Trigger, 0}, {R::Trigger, kInterval + 120}}, {513, 514, 513, 514}},
      {"SNI: a third starts a new pair",
       true,
       {{R::Trigger, 0}, {R::Trigger, 20}, {R::Trigger, 20}},
       {513, 514, 515, 514, 513, 514}},
      {"SNI: another button between breaks the pair",
       true,
       {{R::Trigger, 0}, {R::Context, 10}, {R::Trigger, 10}},
       {513, 514, 516, 517, 513, 514}},
      {"XEmbed: quick Triggers stay clicks", false, {{R::Trigger, 0}, {R::Trigger, 20}}, {513, 514, 513, 514}},
      {"XEmbed: Qt's own double click", false, {{R::Trigger, 0}, {R::DoubleClick, 20}}, {513, 514, 515, 514}},
      {"double-click host: one activation", true, {{R::Trigger, 0}}, {515, 514}, true},
      {"double-click host: two double clicks", true, {{R::Trigger, 0}, {R::Trigger, 20}}, {515, 514, 515, 514}, true},
      {"double-click host: its context menu", true, {{R::Context, 0}}, {516, 517}, true},
  };
  for (const Case& c : cases) {
    QtShell qs(
        {}, [&] { return c.statusNotifier; }, [&] { return c.activateIsDoubleClick; });
    MessageSink sink;
    ASSERT_TRUE(qs.Shell_NotifyIcon(shell::NIM_ADD, Record(sink.Handle(), 7, 0, "x")));
    QSystemTrayIcon* icon = qs.TrayIconOf(sink.Handle(), 7);
    for (const Step& st : c.steps) {
      if (st.waitBefore) QTest::qWait(st.waitBefore);
      Q_EMIT icon->activated(st.reason);
    }
    Drain();
    EXPECT_EQ(sink.Codes(), c.codes) << c.what;
  }
  hints->setMouseDoubleClickInterval(before);
}

// The whole way on a StatusNotifierItem host: two activations restore a player hidden in the tray
// through the component's RestoreOn double click; one leaves it hidden.
TEST_F(QtShellTest, PairedActivationsRestoreThroughTheComponent) {
  QtShell qs([] { return true; }, [] { return true; });
  QWidget form;
  form.show();
  qs.AttachMainForm(&form);
  tray::TTrayIcon icon(nullptr, qs);
  icon.SetVisible(true);
  icon.Minimize();
  ASSERT_FALSE(form.isVisible());
  QSystemTrayIcon* qt = qs.TrayIconOf(icon.Handle(), icon.IconData().uID);
  ASSERT_NE(qt, nullptr);
  Q_EMIT qt->activated(QSystemTrayIcon::Trigger);
  Drain();
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
  Q_EMIT qt->activated(QSystemTrayIcon::Trigger);
  Drain();
  EXPECT_FALSE(form.isVisible()) << "two lone activations are two clicks";
  Q_EMIT qt->activated(QSystemTrayIcon::Trigger);
  Drain();
  EXPECT_TRUE(form.isVisible()) << "the second of a quick pair is a double click";
  EXPECT_FALSE(qs.IsIconic(App()));
}

TEST_F(QtShellTest, NothingAppearsBeforeTheApplicationShowsTheForm) {
  QtShell qs([] { return true; });
  QWidget form;
  qs.AttachMainForm(&form);
  // Hidden to the tray while the form is still being built...
  qs.ApplicationMinimize();
  qs.ShowWindow(App(), forms::SW_HIDE);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(qs.IsIconic(App()));
  // ...so the application's first show ends in the tray.
  form.show();
  Drain();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  qs.ShowWindow(App(), forms::SW_RESTORE);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
  EXPECT_FALSE(qs.IsIconic(App()));
}

TEST_F(QtShellTest, RestoreBeforeTheFormIsShownShowsNothingEarly) {
  QtShell qs([] { return true; });
  QWidget form;
  qs.AttachMainForm(&form);
  qs.ShowWindow(App(), forms::SW_RESTORE);  // what loading the tray icon's Hide False does
  qs.SetForegroundWindow(App());
  EXPECT_FALSE(form.isVisible());
  form.show();
  Drain();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

// The fake must change the window's state exactly as the real platform does; otherwise the tray
// tests would prove nothing. Every sequence of three operations, with and without a tray.
TEST_F(QtShellTest, FakeWindowStatesMatchTheRealOnes) {
  enum Op { Min, Res, Hide, Show };
  const char* names[] = {"Application.Minimize", "Application.Restore", "SW_HIDE", "SW_RESTORE"};
  for (bool tray : {true, false}) {
    for (int seq = 0; seq < 64; ++seq) {
      QtShell qs([tray] { return tray; });
      shell::FakeShell fake;
      fake.HasTray = tray;
      QWidget form;
      form.show();
      qs.AttachMainForm(&form);
      std::string what = tray ? "tray:" : "no tray:";
      for (int step = 0, code = seq; step < 3; ++step, code /= 4) {
        const Op op = static_cast<Op>(code % 4);
        what += std::string(" ") + names[op];
        for (shell::IShell* s : {static_cast<shell::IShell*>(&qs), static_cast<shell::IShell*>(&fake)}) {
          switch (op) {
            case Min: s->ApplicationMinimize(); break;
            case Res: s->ApplicationRestore(); break;
            case Hide: s->ShowWindow(App(), forms::SW_HIDE); break;
            case Show: s->ShowWindow(App(), forms::SW_RESTORE); break;
          }
        }
        Drain();
        ASSERT_EQ(qs.IsIconic(App()), fake.Minimised()) << what;
        ASSERT_EQ(form.isMinimized(), fake.Minimised()) << what;
        ASSERT_EQ(form.isVisible(), !fake.Hidden()) << what;
      }
    }
  }
}

TEST_F(QtShellTest, WithoutATrayHidingLeavesTheWindowOnTheTaskbar) {
  QtShell qs([] { return false; });
  QWidget form;
  form.show();
  qs.AttachMainForm(&form);
  qs.ApplicationMinimize();
  qs.ShowWindow(App(), forms::SW_HIDE);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
}

TEST_F(QtShellTest, WindowManagerMinimiseAndRestoreReachTheApplicationHooks) {
  QtShell qs([] { return true; });
  QWidget form;
  form.show();
  qs.AttachMainForm(&form);
  std::vector<std::int32_t> commands;
  const int receiver = 0;
  const forms::TWindowHook hook{&receiver, 7, [&](forms::TMessage& m) {
                                  if (m.Msg == forms::WM_SYSCOMMAND) commands.push_back(m.WParam);
                                  return false;
                                }};
  forms::Application->HookMainWindow(hook);

  // Our own changes are not reported back as commands, not even when the platform's late echo of
  // the first arrives after the second.
  qs.ApplicationMinimize();
  qs.ApplicationRestore();
  qs.ShowWindow(App(), forms::SW_HIDE);
  qs.ShowWindow(App(), forms::SW_RESTORE);
  Settle();
  EXPECT_TRUE(commands.empty());

  // The window manager iconifies the window (a click on its taskbar entry).
  form.setWindowState(Qt::WindowMinimized);
  Settle();
  EXPECT_EQ(commands, (std::vector<std::int32_t>{forms::SC_MINIMIZE}));
  EXPECT_TRUE(qs.IsIconic(App()));
  form.setWindowState(Qt::WindowNoState);
  Settle();
  EXPECT_EQ(commands, (std::vector<std::int32_t>{forms::SC_MINIMIZE, forms::SC_RESTORE}));
  EXPECT_FALSE(qs.IsIconic(App()));
  forms::Application->UnhookMainWindow(hook);
}

TEST_F(QtShellTest, ApplicationsOwnHandlingMinimisesAndRestores) {
  QtShell qs([] { return true; });
  QWidget form;
  form.show();
  qs.AttachMainForm(&form);
  // The default procedure ignores the low four bits.
  forms::SendMessage(App(), forms::WM_SYSCOMMAND, forms::SC_MINIMIZE | 3, 0);
  EXPECT_TRUE(form.isMinimized());
  EXPECT_TRUE(qs.IsIconic(App()));
  forms::SendMessage(App(), forms::WM_SYSCOMMAND, forms::SC_RESTORE | 1, 0);
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(form.isVisible());
}

TEST_F(QtShellTest, DoubleClickOnTheTrayIconBringsTheWindowBack) {
  QtShell qs([] { return true; });
  QWidget form;
  form.show();
  qs.AttachMainForm(&form);
  tray::TTrayIcon icon(nullptr, qs);
  icon.SetVisible(true);
  icon.SetHint("Velnor播放器");
  icon.Minimize();
  EXPECT_FALSE(form.isVisible());
  QSystemTrayIcon* qtIcon = qs.TrayIconOf(icon.Handle(), icon.IconData().uID);
  ASSERT_NE(qtIcon, nullptr);
  EXPECT_EQ(qtIcon->toolTip(), QStringLiteral("Velnor播放器"));
  // Qt reports a left double click as Trigger, then DoubleClick.
  Q_EMIT qtIcon->activated(QSystemTrayIcon::Trigger);
  Q_EMIT qtIcon->activated(QSystemTrayIcon::DoubleClick);
  Drain();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

TEST_F(QtShellTest, OnlyWebAddressesAreOpened) {
  QtShell qs;
  for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "http://", "/usr/bin/xterm",
                          "ftp://example.org/", "not a url"})
    EXPECT_FALSE(qs.ShellExecute(App(), bad)) << bad;
}

}  // namespace

namespace {

// The icon's menu goes on the bus only where the host may show it by itself; on an XEmbed tray a Qt
// menu on the icon would open together with the component's popup.
TEST_F(QtShellTest, TheMenuIsExportedOnlyOnAStatusNotifierHost) {
  const struct {
    const char* what;
    bool statusNotifier;
    bool menuBeforeAdd;
  } cases[] = {
      {"SNI, menu set after the add (the form description's order)", true, false},
      {"SNI, menu set before the add", true, true},
      {"XEmbed, menu set after the add", false, false},
      {"XEmbed, menu set before the add", false, true},
  };
  for (const auto& c : cases) {
    QtShell qs(
        {}, [&] { return c.statusNotifier; }, [] { return false; });
    MessageSink sink;
    forms::TPopupMenu menu(nullptr);
    menu.AddItem("A1", QStringLiteral("关于...(&A)"), {});
    if (c.menuBeforeAdd) qs.SetNotifyIconMenu(sink.Handle(), 7, &menu);
    ASSERT_TRUE(qs.Shell_NotifyIcon(shell::NIM_ADD, Record(sink.Handle(), 7, 0, "x"))) << c.what;
    if (!c.menuBeforeAdd) qs.SetNotifyIconMenu(sink.Handle(), 7, &menu);
    shell::DBusMenuExporter* exported = qs.ExportedMenuOf(sink.Handle(), 7);
    EXPECT_EQ(exported != nullptr, c.statusNotifier) << c.what;
    EXPECT_EQ(qs.TrayIconOf(sink.Handle(), 7)->contextMenu() != nullptr, c.statusNotifier) << c.what;
    if (!exported) continue;
    EXPECT_EQ(exported->Menu(), &menu) << c.what;
    qs.SetNotifyIconMenu(sink.Handle(), 7, nullptr);
    EXPECT_EQ(exported->Menu(), nullptr) << c.what;
  }
}

}  // namespace
