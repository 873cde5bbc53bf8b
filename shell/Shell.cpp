/*
 * Holds the one process-wide shell pointer and installs an application handler that turns minimise
 * and restore system commands into shell calls, passing other messages down the chain.
 */
#include "shell/Shell.h"

#include <stdexcept>

#include "forms/Application.h"

namespace shell {
namespace {
IShell* g_current = nullptr;
}

IShell& Current() {
  if (!g_current) throw std::logic_error("no platform shell installed");
  return *g_current;
}

void SetCurrent(IShell* Shell) { g_current = Shell; }

std::function<void(forms::TMessage&)> InstallDefaultAppHandler(IShell& Shell) {
  auto previous = forms::Application->DefaultAppHandler;
  // The lambda keeps a reference to Shell, so Shell must outlive the installed handler; previous
  // is copied and stays callable after DefaultAppHandler is replaced.
  forms::Application->DefaultAppHandler = [&Shell, previous](forms::TMessage& m) {
    if (m.Msg == forms::WM_SYSCOMMAND) {
      // Like a window's default procedure: the low four bits are the system's own.
      const std::int32_t command = m.WParam & 0xFFF0;
      if (command == forms::SC_MINIMIZE) {
        Shell.ApplicationMinimize();
        return;
      }
      if (command == forms::SC_RESTORE) {
        Shell.ApplicationRestore();
        return;
      }
    }
    if (previous) previous(m);
  };
  return previous;
}

}  // namespace shell
