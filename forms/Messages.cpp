/*
 * Maps handle numbers to handler functions in one process-wide table; a send runs the method at
 * once, while a post queues a send that looks the handle up only when the event loop reaches it.
 */
#include "forms/Messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <map>

#include "forms/Application.h"

namespace forms {
namespace {
std::map<HWND, TWndMethod>& Windows() {
  static std::map<HWND, TWndMethod> windows;
  return windows;
}
HWND g_next = 0x10000;
}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
  // The counter only goes up, starting with 0x10001, and deallocation leaves it alone.
  const HWND h = ++g_next;
  Windows()[h] = std::move(Method);
  return h;
}

void DeallocateHWnd(HWND Wnd) { Windows().erase(Wnd); }

bool IsWindowAllocated(HWND Wnd) { return Windows().count(Wnd) != 0; }

std::int32_t SendMessage(HWND Wnd, std::uint32_t Msg, std::int32_t WParam, std::int32_t LParam) {
  auto it = Windows().find(Wnd);
  if (it == Windows().end()) return 0;
  TMessage m{Msg, WParam, LParam, 0};
  // Copy: the method may deallocate its own window while it runs.
  TWndMethod method = it->second;
  InvokeHandler([&] { method(m); });
  // Stays 0 unless the method, which gets m by reference, stores a Result.
  return m.Result;
}

void PostMessage(HWND Wnd, std::uint32_t Msg, std::int32_t WParam, std::int32_t LParam) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [Wnd, Msg, WParam, LParam] { SendMessage(Wnd, Msg, WParam, LParam); },
      Qt::QueuedConnection);
}

}  // namespace forms
