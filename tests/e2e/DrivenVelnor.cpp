// The player as its program starts it (local addresses), with a remote on standard input for
// sessions that take no synthetic input, such as a headless Wayland compositor. Each line is one
// command; the face's own controls are pressed through the window, so Qt's hit-testing picks them:
//   expand   the schedule button (Image14)    compact   the list's close box (Image19)
//   quit     the close button (Image2)
// It prints "platform <name>" once the window exists and "size <width>x<height>" after each press.
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "app/MainForm.h"
#include "app/Velnor.h"

namespace {

void Press(app::TForm1& form, forms::TControl* control) {
  QWindow* window = form.windowHandle();
  if (!window) return;
  QTest::mouseClick(window, Qt::LeftButton, {}, control->geometry().center());
  std::printf("size %dx%d\n", form.width(), form.height());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QSocketNotifier> remote;
  app::TVelnorOptions options;
  options.OnFormCreated = [&remote](app::TForm1& form) {
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    remote = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(remote.get(), &QSocketNotifier::activated, &form, [&form, &remote] {
      char line[64];
      const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
      if (n <= 0) {
        remote->setEnabled(false);
        return;
      }
      // Commands sent close together arrive in one read.
      for (const QByteArray& command : QByteArray(line, static_cast<int>(n)).split('\n')) {
        if (command.trimmed() == "expand") Press(form, form.Image14);
        if (command.trimmed() == "compact") Press(form, form.Image19);
        if (command.trimmed() == "quit") Press(form, form.Image2);
      }
    });
  };
  return app::RunVelnor(argc, argv, options);
}
