#pragma once
// Shared pieces of the tray and shell tests (their main is FormsTestMain.cpp): the recording platform
// installed per test, a popup menu that records where it was opened, and coloured test pictures.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Menus.h"
#include "shell/FakeShell.h"
#include "shell/Shell.h"

namespace shelltest {

// Texts of error boxes the application would have shown (answered automatically by the test main).
std::vector<std::string>& ErrorBoxes();

class RecordingMenu : public forms::TPopupMenu {
 public:
  using forms::TPopupMenu::TPopupMenu;
  void Popup(int X, int Y) override { Popups.emplace_back(X, Y); }
  std::vector<QPoint> Popups;
};

// Installs a fresh recording platform as the current one for each test.
class FakeShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::SetCurrent(&fake);
    ErrorBoxes().clear();
    savedHandler_ = forms::Application->DefaultAppHandler;
    forms::Application->Icon()->Clear();
  }
  void TearDown() override {
    forms::Application->DefaultAppHandler = savedHandler_;
    shell::SetCurrent(nullptr);
    EXPECT_TRUE(ErrorBoxes().empty()) << "unexpected error box: " << ErrorBoxes().front();
  }
  // The application window's own handling of minimise/restore commands, done through the fake.
  void InstallDefaultHandling() { shell::InstallDefaultAppHandler(fake); }
  static std::int32_t SendToApp(std::uint32_t msg, std::int32_t wparam) {
    return forms::SendMessage(forms::Application->Handle(), msg, wparam, 0);
  }

  shell::FakeShell fake;

 private:
  std::function<void(forms::TMessage&)> savedHandler_;
};

inline QPixmap Solid(const QColor& c) {
  QPixmap p(16, 16);
  p.fill(c);
  return p;
}

// The colour an icon shows, or an invalid colour for an empty icon.
inline QColor ColourOf(const QIcon& icon) {
  if (icon.isNull()) return QColor();
  return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

}  // namespace shelltest
