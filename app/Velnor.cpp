#include "app/Velnor.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QTimer>
#include <malloc.h>

#include <clocale>
#include <cstdio>
#include <memory>

#include "assets/Assets.h"
#include "forms/Application.h"
#include "forms/Memory.h"
#include "shell/QtShell.h"
#include "shell/Shell.h"

namespace app {

int RunVelnor(int argc, char** argv, const TVelnorOptions& options) {
  // One malloc arena for all threads: each connection attempt runs on a short-lived thread of its
  // own, and an arena per thread would keep its pages after the thread is gone.
  mallopt(M_ARENA_MAX, 1);
  std::unique_ptr<QApplication> ownApp;
  if (!QApplication::instance()) {
    // The window places itself on the screen, which Wayland does not allow: prefer X11 (XWayland on
    // a Wayland desktop) and use Wayland only where there is no X server. A platform the user chose
    // explicitly is left alone.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    // Shared-memory image transfer to the X server needs a descriptor per transfer, and Qt waits
    // for ever when it cannot get one; a window this small loses nothing by sending its pixels
    // over the X connection instead.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    ownApp = std::make_unique<QApplication>(argc, argv);
  }
  // Qt's widgets reach the session bus (for accessibility, at the first text they show) through a
  // thread of Qt's own and wait for ever for that thread to start. Where the system grants no thread,
  // no window can work: say so and end instead of hanging.
  if (!shell::SessionBusUsable()) {
    std::fputs("Velnor: the system grants no further thread; the window cannot be opened.\n", stderr);
    return 1;
  }
  // Stream texts and numbers are parsed with the C locale; Qt has just set the user's.
  std::setlocale(LC_NUMERIC, "C");

  // Boxes, hints and menus write in the face's own typeface, whose pages are in memory already: the
  // desktop's default sans-serif has no Chinese, and its fallback is another face of the large CJK
  // font, which took some 3 MB more for the connection-failure box alone.
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
  QApplication::setFont(font);

  forms::TApplication application;
  application.Initialize();
  application.SetTitle(QStringLiteral("Velnor"));
  application.Icon()->LoadFromResource(QString::fromUtf8(assets::kMainIcon));
  QApplication::setWindowIcon(application.Icon()->Icon());
  if (options.MessageBoxHook) application.SetMessageBoxHook(options.MessageBoxHook);

  std::unique_ptr<shell::QtShell> qtShell;
  if (!options.Form.Shell) {
    qtShell = std::make_unique<shell::QtShell>();
    shell::SetCurrent(qtShell.get());
  }

  TForm1* Form1 = nullptr;
  try {
    application.CreateForm(Form1, options.Form);
  } catch (const std::exception& e) {
    // The window could not be built: report it the way the runtime reports a fatal error.
    const QString text = forms::ErrorBoxText(QString::fromUtf8(e.what()));
    if (options.MessageBoxHook)
      options.MessageBoxHook(text, QStringLiteral("Error"), forms::MB_OK | forms::MB_ICONERROR);
    else
      QMessageBox::critical(nullptr, QStringLiteral("Error"), text);
    application.DestroyForms();
    if (qtShell) shell::SetCurrent(nullptr);
    return 1;
  }
  if (qtShell) qtShell->AttachMainForm(Form1);
  if (options.OnFormCreated) options.OnFormCreated(*Form1);

  // Start-up read much of the fonts and built much that is freed by now: once the window has been
  // drawn, give that back.
  QTimer::singleShot(3000, [] { forms::GiveBackMemory(); });
  application.Run();

  application.DestroyForms();
  if (qtShell) shell::SetCurrent(nullptr);
  return 0;
}

}  // namespace app
