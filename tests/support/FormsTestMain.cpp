// GoogleTest main for the tray and shell tests: a QApplication (offscreen unless the caller chose a
// platform, since test discovery runs this binary at build time without a display) and the
// framework's application object, whose window the tray component hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "forms/Application.h"
#include "tests/support/FakeShellTest.h"

namespace shelltest {
std::vector<std::string>& ErrorBoxes() {
  static std::vector<std::string> boxes;
  return boxes;
}
}  // namespace shelltest

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  forms::TApplication application;
  application.Initialize();
  application.SetTitle(QStringLiteral("Velnor"));
  // An error box would block a headless run; record it instead so tests can assert there was none.
  application.SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
    shelltest::ErrorBoxes().push_back(text.toStdString());
    return forms::IDOK;
  });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
