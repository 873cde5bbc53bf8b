#pragma once
// The application object, on the display platform this program prefers.

#include <QApplication>
#include <memory>

namespace app {

// Creates the QApplication. X11 (XWayland on a Wayland desktop) comes first, Wayland second; a
// platform the user named in QT_QPA_PLATFORM is used as named. Where no platform can show a window
// the process says why on standard error and ends with exit code 1 (Qt itself would abort).
// argc must outlive the application, as for QApplication itself.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);

}  // namespace app
