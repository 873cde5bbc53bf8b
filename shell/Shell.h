#pragma once
// Platform services used by the tray component and the window class. The rest of the system sees
// only this interface: the Qt backend runs it for real, a recording fake drives it in tests.

#include <QPoint>
#include <cstdint>
#include <functional>
#include <string>

#include "forms/Graphics.h"
#include "forms/Types.h"

namespace forms {
class TPopupMenu;
}

namespace shell {

// The notification-area icon record in its first, 88-byte form. The tip holds GBK bytes,
// zero-terminated within its 64 bytes.
struct NOTIFYICONDATA {
  std::uint32_t cbSize = 0;
  forms::HWND hWnd = 0;
  std::uintptr_t uID = 0;
  std::uint32_t uFlags = 0;
  std::uint32_t uCallbackMessage = 0;
  forms::HICON hIcon = 0;
  char szTip[64] = {};
};

inline constexpr std::uint32_t NIM_ADD = 0;
inline constexpr std::uint32_t NIM_MODIFY = 1;
inline constexpr std::uint32_t NIM_DELETE = 2;

inline constexpr std::uint32_t NIF_MESSAGE = 1;
inline constexpr std::uint32_t NIF_ICON = 2;
inline constexpr std::uint32_t NIF_TIP = 4;

inline constexpr int VK_SHIFT = 16;
inline constexpr int VK_CONTROL = 17;
inline constexpr int VK_MENU = 18;

// Window states of the application window, as the tray and the window class use them:
//   shown                      - not minimised, not hidden;
//   minimised to the taskbar   - minimised, not hidden;
//   in the tray                - minimised and hidden (no window, no taskbar entry).
// Hiding never changes whether the window counts as minimised.
class IShell {
 public:
  virtual ~IShell() = default;

  // Adds, modifies or deletes the icon named by (hWnd, uID). False means the shell refused.
  virtual bool Shell_NotifyIcon(std::uint32_t Message, const NOTIFYICONDATA& Data) = 0;
  // Screen pixels, at the time of the call.
  virtual QPoint GetCursorPos() = 0;
  // Negative while the key (VK_SHIFT, VK_CONTROL, VK_MENU) is held down.
  virtual std::int16_t GetKeyState(int VirtualKey) = 0;
  virtual bool IsIconic(forms::HWND Wnd) = 0;
  // Cmd is forms::SW_HIDE or forms::SW_RESTORE (restore also un-minimises and activates).
  // Returns whether the window was visible before.
  virtual bool ShowWindow(forms::HWND Wnd, int Cmd) = 0;
  virtual bool SetForegroundWindow(forms::HWND Wnd) = 0;
  // Minimise or restore the whole application; each does nothing when already in that state.
  virtual void ApplicationMinimize() = 0;
  virtual void ApplicationRestore() = 0;
  // Opens a web address in the default browser without going through a command shell.
  virtual bool ShellExecute(forms::HWND Owner, const std::string& File) = 0;
  // Whether the desktop has a notification area at all right now.
  virtual bool TrayAvailable() = 0;
  // The menu that belongs to the icon (hWnd, uID), or nullptr. Desktops that show an icon's menu by
  // themselves, without asking the program, are given this one. May be set before the icon is added;
  // the menu must outlive the setting (set nullptr before destroying it).
  virtual void SetNotifyIconMenu(forms::HWND /*Wnd*/, std::uintptr_t /*Id*/, forms::TPopupMenu* /*Menu*/) {}
};

// The process-wide platform: the program installs the Qt backend at start, tests the fake.
// Current() throws std::logic_error when nothing is installed.
IShell& Current();
void SetCurrent(IShell* Shell);

// Makes the application window's own handling of WM_SYSCOMMAND minimise or restore through Shell,
// the way a window's default procedure does (the low four bits of WParam are ignored there, unlike
// in the tray hook). Messages it does not handle go to the handler that was installed before.
// Returns that previous handler so that it can be put back.
std::function<void(forms::TMessage&)> InstallDefaultAppHandler(IShell& Shell);

}  // namespace shell
