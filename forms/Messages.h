#pragma once
#include <functional>

#include "forms/Types.h"

namespace forms {

using TWndMethod = std::function<void(TMessage&)>;

// A hidden message window: every message sent or posted to the returned handle goes to Method.
// Handles are never reused, so a message posted to a window that has since been deallocated is
// simply dropped instead of reaching a destroyed receiver.
HWND AllocateHWnd(TWndMethod Method);
void DeallocateHWnd(HWND Wnd);
bool IsWindowAllocated(HWND Wnd);

// Delivers at once; returns the message's Result (0 for an unknown handle).
std::int32_t SendMessage(HWND Wnd, std::uint32_t Msg, std::int32_t WParam, std::int32_t LParam);
// Queues the message for the UI thread's event loop.
void PostMessage(HWND Wnd, std::uint32_t Msg, std::int32_t WParam, std::int32_t LParam);

}  // namespace forms
