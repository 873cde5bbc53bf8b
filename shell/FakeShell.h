#pragma once
// A recording stand-in for the platform, for tests. Every request is logged in order as a readable
// line; icon records are kept as passed; results, cursor and keys are scripted; and the application
// window's state changes the way the real platform's does.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/Shell.h"

namespace shell {

class FakeShell : public IShell {
 public:
  struct NotifyRequest {
    std::uint32_t Message;
    NOTIFYICONDATA Data;
    bool Result;
  };

  bool Shell_NotifyIcon(std::uint32_t Message, const NOTIFYICONDATA& Data) override;
  QPoint GetCursorPos() override;
  std::int16_t GetKeyState(int VirtualKey) override;
  bool IsIconic(forms::HWND Wnd) override;
  bool ShowWindow(forms::HWND Wnd, int Cmd) override;
  bool SetForegroundWindow(forms::HWND Wnd) override;
  void ApplicationMinimize() override;
  void ApplicationRestore() override;
  bool ShellExecute(forms::HWND Owner, const std::string& File) override;
  bool TrayAvailable() override;
  void SetNotifyIconMenu(forms::HWND Wnd, std::uintptr_t Id, forms::TPopupMenu* Menu) override;

  // --- What happened -------------------------------------------------------------------------
  // Lines such as "NIM_ADD tip='Velnor播放器' flags=7", "GetKeyState 16", "IsIconic app",
  // "ShowWindow app SW_HIDE", "SetForegroundWindow app", "Application.Minimize". "app" stands for
  // forms::Application->Handle(); other windows appear as hexadecimal numbers.
  const std::vector<std::string>& Log() const { return log_; }
  // Only the lines that start with one of the given prefixes, e.g. {"NIM_", "ShowWindow"}.
  std::vector<std::string> LogOf(std::initializer_list<const char*> prefixes) const;
  const std::vector<NotifyRequest>& NotifyRequests() const { return requests_; }
  void ClearLog();
  // Icons currently in the simulated notification area, by (hWnd, uID).
  bool IconPresent(forms::HWND Wnd, std::uintptr_t Id) const { return icons_.count({Wnd, Id}) != 0; }
  std::size_t IconCount() const { return icons_.size(); }
  forms::HWND Foreground() const { return foreground_; }
  const std::vector<std::string>& OpenedUrls() const { return opened_; }
  // The menu last given for the icon (hWnd, uID); not logged.
  forms::TPopupMenu* MenuOf(forms::HWND Wnd, std::uintptr_t Id) const {
    auto it = menus_.find({Wnd, Id});
    return it == menus_.end() ? nullptr : it->second;
  }

  // --- Scripted platform ---------------------------------------------------------------------
  bool RefuseAdd = false;
  bool RefuseModify = false;
  bool RefuseDelete = false;
  bool RefuseShellExecute = false;
  bool HasTray = true;
  QPoint Cursor{0, 0};
  void SetKeyDown(int VirtualKey, bool Down) { keys_[VirtualKey] = Down; }

  // --- Simulated application window ----------------------------------------------------------
  enum class WindowState { Shown, MinimisedToTaskbar, InTray, HiddenNotMinimised };
  WindowState State() const;
  bool Minimised() const { return minimised_; }
  bool Hidden() const { return hidden_; }
  // Puts the window into a state without logging, as a test's starting point.
  void SetState(bool minimised, bool hidden) { minimised_ = minimised, hidden_ = hidden; }
  // What the window manager does on a click on the taskbar entry: the window is iconified, and the
  // command reaches the application window as WM_SYSCOMMAND / SC_MINIMIZE (likewise for restore).
  void TaskbarMinimize();
  void TaskbarRestore();

 private:
  std::string Name(forms::HWND Wnd) const;
  bool IsAppWindow(forms::HWND Wnd) const;

  std::vector<std::string> log_;
  std::vector<NotifyRequest> requests_;
  std::set<std::pair<forms::HWND, std::uintptr_t>> icons_;
  std::map<int, bool> keys_;
  bool minimised_ = false;
  bool hidden_ = false;
  forms::HWND foreground_ = 0;
  std::vector<std::string> opened_;
  std::map<std::pair<forms::HWND, std::uintptr_t>, forms::TPopupMenu*> menus_;
};

const char* ToString(FakeShell::WindowState s);

}  // namespace shell
