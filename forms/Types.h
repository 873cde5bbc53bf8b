#pragma once
// Framework vocabulary shared by the form layer, the tray component and the window class.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace forms {

class TObject {
 public:
  virtual ~TObject() = default;
};

// One-byte set; the bit values are fixed because callers combine them arithmetically.
using TShiftState = std::uint8_t;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;
inline constexpr TShiftState ssLeft = 8;
inline constexpr TShiftState ssRight = 16;
inline constexpr TShiftState ssMiddle = 32;

enum class TMouseButton : std::uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Key is a Qt key code (Qt::Key_*); a handler sets it to 0 when it has dealt with the key.
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;

// Window handles are plain numbers; they name message targets, never memory.
using HWND = std::uintptr_t;

struct TMessage {
  std::uint32_t Msg = 0;
  std::int32_t WParam = 0;
  std::int32_t LParam = 0;
  std::int32_t Result = 0;
};

inline constexpr std::uint32_t WM_QUERYENDSESSION = 17;
inline constexpr std::uint32_t WM_ENDSESSION = 22;
inline constexpr std::uint32_t WM_SYSCOMMAND = 274;
inline constexpr std::uint32_t WM_USER = 1024;
inline constexpr std::uint32_t WM_MOUSEMOVE = 512;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 513;
inline constexpr std::uint32_t WM_LBUTTONUP = 514;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 515;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 516;
inline constexpr std::uint32_t WM_RBUTTONUP = 517;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 518;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 519;
inline constexpr std::uint32_t WM_MBUTTONUP = 520;
inline constexpr std::uint32_t WM_MBUTTONDBLCLK = 521;

inline constexpr std::int32_t SC_MOVE = 0xF010;
inline constexpr std::int32_t SC_MINIMIZE = 0xF020;  // 61472
inline constexpr std::int32_t SC_RESTORE = 0xF120;   // 61728
inline constexpr std::int32_t HTCAPTION = 2;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_RESTORE = 9;

inline constexpr unsigned MB_OK = 0;
inline constexpr unsigned MB_ICONERROR = 16;
inline constexpr unsigned MB_ICONINFORMATION = 64;
inline constexpr int IDOK = 1;

// Errors that escape a handler end that handler and are shown in the application's error box.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace forms
