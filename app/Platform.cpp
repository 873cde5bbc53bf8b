#include "app/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt aborts right after a fatal message (exit 134, a core dump where they are kept); while the
// application object is made, a fatal message means that no platform could be started.
void EndWithoutPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_qtHandler) g_qtHandler(type, context, message);
  if (type != QtFatalMsg) return;
  std::fputs(
      "Velnor: there is no display to show the window on: no X server (XWayland) could be reached, and no "
      "Wayland compositor through Qt's Wayland platform (Debian package qt6-wayland).\n",
      stderr);
  std::_Exit(1);
}

}  // namespace

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  // The window centres itself at start and at every switch between its two sizes. X11 lets it, and
  // on X11 the window manager's own move takes a drag from the first press. Wayland lets no window
  // place itself (there the compositor places it each time it maps), so X11 comes first wherever
  // there is an X server, which Debian's and Ubuntu's Wayland desktops start (XWayland). Wayland
  // comes second, for sessions without XWayland; it needs the qt6-wayland package, which the
  // program's package recommends. Either way the player works; this order only picks the one where
  // it behaves as it was designed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb;wayland");
  // Shared-memory image transfer to the X server needs a descriptor per transfer, and Qt waits for
  // ever when it cannot get one; a window this small loses nothing by sending its pixels over the X
  // connection instead.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  g_qtHandler = qInstallMessageHandler(EndWithoutPlatform);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_qtHandler);
  g_qtHandler = nullptr;
  return application;
}

}  // namespace app
