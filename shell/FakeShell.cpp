/*
 * Simulates tray icons, input and one application window in memory, so that code driving the
 * platform can be checked without a desktop. Requests leave a line in log_ whether or not they
 * succeed, while the public Refuse switches, HasTray, Cursor and keys_ decide the answers. The
 * window is just two flags, minimised_ and hidden_, which the show, minimise, restore and taskbar
 * calls change and State() combines into one value. Icons and their menus are held separately
 * under the same (window, id) key.
 */
#include "shell/FakeShell.h"

#include <cstdio>
#include <cstring>

#include "forms/Application.h"
#include "forms/Messages.h"
#include "text/Encoding.h"

namespace shell {
namespace {

const char* NotifyName(std::uint32_t m) {
  switch (m) {
    case NIM_ADD: return "NIM_ADD";
    case NIM_MODIFY: return "NIM_MODIFY";
    case NIM_DELETE: return "NIM_DELETE";
    default: return "NIM_?";
  }
}

std::string Tip(const NOTIFYICONDATA& d) {
  // The length is bounded by the array, so a tip that fills szTip with no terminating zero is not
  // read past its end.
  return text::GbkToUtf8(std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip)));
}

}  // namespace

const char* ToString(FakeShell::WindowState s) {
  switch (s) {
    case FakeShell::WindowState::Shown: return "shown";
    case FakeShell::WindowState::MinimisedToTaskbar: return "minimised to the taskbar";
    case FakeShell::WindowState::InTray: return "in the tray";
    case FakeShell::WindowState::HiddenNotMinimised: return "hidden, not minimised";
  }
  return "?";
}

bool FakeShell::IsAppWindow(forms::HWND Wnd) const { return forms::Application && Wnd == forms::Application->Handle(); }

std::string FakeShell::Name(forms::HWND Wnd) const {
  if (IsAppWindow(Wnd)) return "app";
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(Wnd));
  return buf;
}

// Adding a key that is already present succeeds and leaves the icon count unchanged; modifying or
// deleting an absent one fails, as does an unknown message.
bool FakeShell::Shell_NotifyIcon(std::uint32_t Message, const NOTIFYICONDATA& Data) {
  const auto key = std::make_pair(Data.hWnd, Data.uID);
  bool ok = false;
  switch (Message) {
    case NIM_ADD:
      ok = !RefuseAdd;
      if (ok) icons_.insert(key);
      break;
    case NIM_MODIFY: ok = !RefuseModify && icons_.count(key) != 0; break;
    // The refusal is tested first, so a refused delete never reaches erase and the icon stays
    // present.
    case NIM_DELETE: ok = !RefuseDelete && icons_.erase(key) != 0; break;
    default: break;
  }
  log_.push_back(std::string(NotifyName(Message)) + " tip='" + Tip(Data) + "' flags=" + std::to_string(Data.uFlags));
  requests_.push_back({Message, Data, ok});
  return ok;
}

QPoint FakeShell::GetCursorPos() {
  log_.push_back("GetCursorPos");
  return Cursor;
}

std::int16_t FakeShell::GetKeyState(int VirtualKey) {
  log_.push_back("GetKeyState " + std::to_string(VirtualKey));
  auto it = keys_.find(VirtualKey);
  // The high bit is the "down" bit, so a held key reads negative.
  return it != keys_.end() && it->second ? static_cast<std::int16_t>(-128) : std::int16_t{0};
}

bool FakeShell::IsIconic(forms::HWND Wnd) {
  log_.push_back("IsIconic " + Name(Wnd));
  return IsAppWindow(Wnd) && minimised_;
}

bool FakeShell::ShowWindow(forms::HWND Wnd, int Cmd) {
  const char* cmd = Cmd == forms::SW_HIDE ? "SW_HIDE" : Cmd == forms::SW_RESTORE ? "SW_RESTORE" : nullptr;
  log_.push_back("ShowWindow " + Name(Wnd) + " " + (cmd ? cmd : "cmd=" + std::to_string(Cmd)));
  if (!IsAppWindow(Wnd)) return true;
  // Taken before the flags change, because the result reports the earlier visibility. A window
  // minimised to the taskbar still counts as visible here.
  const bool wasVisible = !hidden_;
  if (Cmd == forms::SW_HIDE) {
    // Without a notification area a hidden window could never come back: it goes to the taskbar.
    if (HasTray)
      hidden_ = true;
    else
      minimised_ = true;
  } else if (Cmd == forms::SW_RESTORE || Cmd == forms::SW_SHOWNORMAL) {
    hidden_ = false;
    minimised_ = false;
  }
  return wasVisible;
}

bool FakeShell::SetForegroundWindow(forms::HWND Wnd) {
  log_.push_back("SetForegroundWindow " + Name(Wnd));
  foreground_ = Wnd;
  return true;
}

void FakeShell::ApplicationMinimize() {
  log_.push_back("Application.Minimize");
  minimised_ = true;
}

void FakeShell::ApplicationRestore() {
  log_.push_back("Application.Restore");
  // A window that is hidden but not minimised stays hidden: after SetState(false, true) this call
  // changes nothing.
  if (!minimised_) return;
  // Restoring brings the application window back on screen, also from hidden.
  minimised_ = false;
  hidden_ = false;
}

bool FakeShell::ShellExecute(forms::HWND Owner, const std::string& File) {
  log_.push_back("ShellExecute " + Name(Owner) + " " + File);
  // A refused address appears in the log but not in OpenedUrls().
  if (RefuseShellExecute) return false;
  opened_.push_back(File);
  return true;
}

bool FakeShell::TrayAvailable() {
  log_.push_back("TrayAvailable");
  return HasTray;
}

// Keeps log order, and a line matching several prefixes is returned once.
std::vector<std::string> FakeShell::LogOf(std::initializer_list<const char*> prefixes) const {
  std::vector<std::string> out;
  for (const auto& line : log_)
    for (const char* p : prefixes)
      if (line.rfind(p, 0) == 0) {
        out.push_back(line);
        break;
      }
  return out;
}

void FakeShell::ClearLog() {
  // Icons, menus, opened addresses and window state survive; only the two records of calls are
  // emptied.
  log_.clear();
  requests_.clear();
}

FakeShell::WindowState FakeShell::State() const {
  if (minimised_) return hidden_ ? WindowState::InTray : WindowState::MinimisedToTaskbar;
  return hidden_ ? WindowState::HiddenNotMinimised : WindowState::Shown;
}

void FakeShell::TaskbarMinimize() {
  // The window manager iconifies first; the command reaches the application afterwards, as on X11.
  minimised_ = true;
  forms::SendMessage(forms::Application->Handle(), forms::WM_SYSCOMMAND, forms::SC_MINIMIZE, 0);
}

void FakeShell::TaskbarRestore() {
  // Both flags are cleared before the message goes out, so a handler that calls
  // ApplicationRestore() finds nothing left to restore. forms::Application must exist.
  minimised_ = false;
  hidden_ = false;
  forms::SendMessage(forms::Application->Handle(), forms::WM_SYSCOMMAND, forms::SC_RESTORE, 0);
}

void FakeShell::SetNotifyIconMenu(forms::HWND Wnd, std::uintptr_t Id, forms::TPopupMenu* Menu) {
  if (Menu)
    menus_[{Wnd, Id}] = Menu;
  else
    menus_.erase({Wnd, Id});
}

}  // namespace shell
