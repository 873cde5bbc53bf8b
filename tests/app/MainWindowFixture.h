#pragma once
// The main-window tests' fixture: the real window over a recording player engine and the recording
// platform, its error boxes answered and kept, the start-up probe refused at once, and the display
// refresh left to the tests.

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "forms/Messages.h"
#include "shell/FakeShell.h"
#include "shell/Shell.h"
#include "tests/app/RecordingPlayer.h"
#include "tray/TrayIcon.h"

namespace apptest {

class MainWindowFixture : public ::testing::Test {
 protected:
  struct Box {
    QString text, caption;
    unsigned flags;
  };

  void SetUp() override {
    shell::SetCurrent(&shell);
    shell::InstallDefaultAppHandler(shell);
    app.SetTitle(QStringLiteral("Velnor"));
    app.SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned flags) {
      boxes.push_back({text, caption, flags});
      return forms::IDOK;
    });
  }
  void TearDown() override {
    form.reset();
    forms::TPopupMenu::SetPopupHook(nullptr);
    shell::SetCurrent(nullptr);
  }

  // Builds the window in place of any earlier one; what `o` leaves empty is the fixture's.
  void Build(app::TForm1Options o = {}) {
    form.reset();
    if (!o.Shell) o.Shell = &shell;
    if (o.ProbeURL.empty()) o.ProbeURL = "http://127.0.0.1:1/";  // refused at once
    if (!o.MakePlayer) {
      o.MakePlayer = [this] {
        auto b = std::make_unique<RecordingBackend>(log);
        backend = b.get();
        auto p = std::make_unique<ScriptedStatusPlayer>(std::move(b));
        if (scriptStatus) p->Script(u"已停止", true);
        player = p.get();
        return p;
      };
    }
    form = std::make_unique<app::TForm1>(&app, std::move(o));
    // Tests run the display refresh themselves, when they mean to.
    form->Timer1->SetEnabled(false);
    // Each logged command notes what the face and the tray showed at that moment.
    backend->Snapshot = [this] { return form->Label6->Caption().toStdString() + "|" + form->TrayIcon1->Hint(); };
  }

  void Show() {
    form->CentreOnScreen();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  QWindow* Win() { return form->windowHandle(); }

  // What the platform delivers for mouse actions on the tray icon.
  void TrayMouse(std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes)
      forms::SendMessage(form->TrayIcon1->Handle(), 1025, static_cast<std::int32_t>(form->TrayIcon1->IconData().uID),
                         code);
  }
  void TrayDoubleClick() { TrayMouse({513, 514, 515, 514}); }
  void TrayRightClick() { TrayMouse({516, 517}); }

  std::int32_t SendToApp(std::uint32_t msg, std::int32_t wparam) {
    return forms::SendMessage(app.Handle(), msg, wparam, 0);
  }

  // Set before Build: the player reports itself stopped until the test says otherwise, whatever it does.
  bool scriptStatus = false;

  shell::FakeShell shell;
  forms::TApplication app;
  std::vector<std::string> log;  // the engine's commands
  std::vector<Box> boxes;
  RecordingBackend* backend = nullptr;
  ScriptedStatusPlayer* player = nullptr;
  std::unique_ptr<app::TForm1> form;
};

}  // namespace apptest
