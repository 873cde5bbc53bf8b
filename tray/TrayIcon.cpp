/*
 * Shows one notification icon through shell::IShell and turns the messages about it into events
 * and built-in actions. iconData_ is the record shared with the shell: changes go into it first,
 * and UpdateIcon sends it on only while visible_ is set. Mouse messages reach WndProc through a
 * hidden window and go on to methods such as Click and MouseDown, where a built-in action bound to
 * the trigger runs before the assigned handler. Minimise and restore commands take another path,
 * through MainWindowHook on the application window. Loaded settles icon and animation once the
 * properties have been read.
 */
#include "tray/TrayIcon.h"

#include <algorithm>
#include <cstring>

#include "forms/Form.h"
#include "forms/Messages.h"
#include "text/Encoding.h"

namespace tray {
namespace {

constexpr std::uint32_t kCallbackMessage = forms::WM_USER + 1;  // 1025
constexpr std::size_t kTipBytes = sizeof(shell::NOTIFYICONDATA::szTip);

// 0 when there is no application object.
forms::HWND AppWindow() { return forms::Application ? forms::Application->Handle() : 0; }

}  // namespace

TTrayIcon::TTrayIcon(forms::TComponent* AOwner, shell::IShell& Shell) : forms::TComponent(AOwner), shell_(Shell) {
  currentIcon_ = std::make_unique<forms::TIcon>();
  animateTimer_ = std::make_unique<forms::TTimer>(this);
  IconIndex = 0;
  if (forms::Application) currentIcon_->Assign(forms::Application->Icon());

  RestoreOn = imDoubleClick;
  // The lambda calls the virtual AnimateStep, so an override in a derived class is reached by the
  // timer.
  OnAnimate = [this](forms::TObject* Sender) { AnimateStep(Sender); };
  PopupMenuOn = imNone;
  visible_ = false;
  hide_ = true;

  animateTimer_->SetEnabled(false);
  animateTimer_->SetOnTimer(OnAnimate);
  animateTimer_->SetInterval(1000);

  // At design time there is no hidden window and no contact with the shell; the other methods test
  // Designing() for the same reason.
  if (!Designing()) {
    iconData_ = shell::NOTIFYICONDATA{};
    iconData_.cbSize = 88;
    iconData_.hWnd = forms::AllocateHWnd([this](forms::TMessage& m) { WndProc(m); });
    iconData_.uID = reinterpret_cast<std::uintptr_t>(this);
    iconData_.hIcon = currentIcon_->Handle();
    iconData_.uFlags = shell::NIF_MESSAGE | shell::NIF_ICON;
    iconData_.uCallbackMessage = kCallbackMessage;
    hook_ = forms::TWindowHook{this, 0, [this](forms::TMessage& m) { return MainWindowHook(m); }};
    // visible_ is still false, so this only refreshes the icon handle in the record; the shell
    // first hears of it from SetVisible.
    UpdateIcon();
  }
}

TTrayIcon::~TTrayIcon() {
  // The application window must never call into a destroyed component, whatever Visible says.
  while (hooksInstalled_ > 0) Unhook();
  // The window goes last, because both shell calls before it name its handle.
  if (!Designing()) {
    if (popupMenu_) shell_.SetNotifyIconMenu(iconData_.hWnd, iconData_.uID, nullptr);
    shell_.Shell_NotifyIcon(shell::NIM_DELETE, iconData_);
    forms::DeallocateHWnd(iconData_.hWnd);
  }
  currentIcon_.reset();
  animateTimer_.reset();
}

void TTrayIcon::Hook() {
  if (!forms::Application) return;
  forms::Application->HookMainWindow(hook_);
  ++hooksInstalled_;
}

void TTrayIcon::Unhook() {
  if (forms::Application) forms::Application->UnhookMainWindow(hook_);
  // The count falls even without an application object, otherwise the destructor's loop would not
  // end. It stops at 0 when Visible is set to false repeatedly.
  if (hooksInstalled_ > 0) --hooksInstalled_;
}

void TTrayIcon::Loaded() {
  forms::TComponent::Loaded();
  // While loading, SetAnimate accepts true before Icons is known. If no list has turned up by now,
  // that value is dropped here.
  if (!icons_) {
    animate_ = false;
    if (forms::Application) currentIcon_->Assign(forms::Application->Icon());
  } else {
    animateTimer_->SetEnabled(animate_);
    icons_->GetIcon(IconIndex, currentIcon_.get());
  }
  UpdateIcon();
}

void TTrayIcon::Notification(forms::TComponent* AComponent, forms::TOperation Operation) {
  forms::TComponent::Notification(AComponent, Operation);
  if (Operation != forms::TOperation::opRemove) return;
  // A timer still running does no harm after this, since AnimateStep returns when there is no
  // list. The menu goes through its setter so that the shell forgets it too.
  if (AComponent == icons_)
    icons_ = nullptr;
  else if (AComponent == popupMenu_)
    SetPopupMenu(nullptr);
}

void TTrayIcon::SetPopupMenu(forms::TPopupMenu* Menu) {
  popupMenu_ = Menu;
  if (!Designing()) shell_.SetNotifyIconMenu(iconData_.hWnd, iconData_.uID, Menu);
}

void TTrayIcon::SetVisible(bool Value) {
  // Stored before the calls below because SetHide touches the window only while visible_ is set.
  // If the shell refuses, the throw skips SetHide and the hook change, so the hook count still
  // matches what is installed.
  visible_ = Value;
  if (Designing()) return;
  if (Value) {
    if (!shell_.Shell_NotifyIcon(shell::NIM_ADD, iconData_))
      throw forms::EOutOfResources("Cannot Create System Shell Notification Icon");
    SetHide(true);
    Hook();
  } else {
    if (!shell_.Shell_NotifyIcon(shell::NIM_DELETE, iconData_))
      throw forms::EOutOfResources("Cannot Remove System Shell Notification Icon");
    SetHide(false);
    Unhook();
  }
}

void TTrayIcon::WndProc(forms::TMessage& Message) {
  switch (Message.Msg) {
    // 1 agrees to the end of the session; the default result of 0 would refuse it.
    case forms::WM_QUERYENDSESSION: Message.Result = 1; break;
    case forms::WM_ENDSESSION:
      // The session may go on, but the shell is told either way; Visible keeps its value.
      shell_.Shell_NotifyIcon(shell::NIM_DELETE, iconData_);
      break;
    case kCallbackMessage: {
      // WParam carries the icon's id and is not looked at: there is only one icon per window.
      forms::TShiftState keys = 0;
      QPoint at;
      // Position and modifier keys are sampled when the message is handled, as the message itself
      // supplies only the mouse event in LParam. Double clicks pass neither on and skip this.
      const auto read = [&] {
        keys = GetShiftState();
        at = shell_.GetCursorPos();
      };
      switch (Message.LParam) {
        case forms::WM_MOUSEMOVE:
          // Deliberately keyed to OnClick, not to the move handler.
          if (OnClick) {
            read();
            MouseMove(keys, at.x(), at.y());
          }
          break;
        case forms::WM_LBUTTONDOWN:
          read();
          MouseDown(forms::TMouseButton::mbLeft, keys | forms::ssLeft, at.x(), at.y());
          break;
        case forms::WM_LBUTTONUP:
          read();
          // One left release can fire three triggers, in this order: imClick, imMouseUp,
          // imLeftClickUp.
          if (OnClick) Click();
          MouseUp(forms::TMouseButton::mbLeft, keys | forms::ssLeft, at.x(), at.y());
          Trigger(imLeftClickUp);
          break;
        case forms::WM_LBUTTONDBLCLK:
          DblClick();
          Trigger(imLeftDoubleClick);
          break;
        case forms::WM_RBUTTONDOWN:
          read();
          MouseDown(forms::TMouseButton::mbRight, keys | forms::ssRight, at.x(), at.y());
          break;
        case forms::WM_RBUTTONUP:
          read();
          MouseUp(forms::TMouseButton::mbRight, keys | forms::ssRight, at.x(), at.y());
          Trigger(imRightClickUp);
          break;
        case forms::WM_RBUTTONDBLCLK:
          DblClick();
          Trigger(imRightDoubleClick);
          break;
        case forms::WM_MBUTTONDOWN:
          read();
          MouseDown(forms::TMouseButton::mbMiddle, keys | forms::ssMiddle, at.x(), at.y());
          break;
        case forms::WM_MBUTTONUP:
          read();
          MouseUp(forms::TMouseButton::mbMiddle, keys | forms::ssMiddle, at.x(), at.y());
          break;
        // The middle button has no trigger of its own, so only imDoubleClick can answer it.
        case forms::WM_MBUTTONDBLCLK: DblClick(); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  // No default window processing: every other result stays 0.
}

void TTrayIcon::Trigger(TTrayIconMessage Which) {
  // With the default RestoreOn, a left double click restores through DblClick, and the
  // imLeftDoubleClick that follows matches nothing. No caller passes imNone, which is how it
  // switches an action off.
  if (RestoreOn == Which) Restore();
  if (PopupMenuOn == Which) PopupAtCursor();
}

void TTrayIcon::Click() {
  Trigger(imClick);
  if (OnClick) OnClick(this);
}

void TTrayIcon::DblClick() {
  Trigger(imDoubleClick);
  if (onDblClick_) onDblClick_(this);
}

void TTrayIcon::MouseMove(forms::TShiftState Shift, int X, int Y) {
  if (OnMuuseMove) OnMuuseMove(this, Shift, X, Y);
}

void TTrayIcon::MouseDown(forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y) {
  Trigger(imMouseDown);
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TTrayIcon::MouseUp(forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y) {
  Trigger(imMouseUp);
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TTrayIcon::AnimateStep(forms::TObject* /*Sender*/) {
  if (!icons_) return;
  const int count = icons_->Count();
  // With three images the index runs 0, 1, 2, 0. An index past the end, after a shorter list was
  // assigned, also returns to 0.
  SetIconIndex(IconIndex < count - 1 ? IconIndex + 1 : 0);
}

void TTrayIcon::Minimize() {
  shell_.ApplicationMinimize();
  // Hiding the minimised window also takes it off the taskbar, leaving the tray icon as the way
  // back.
  if (hide_) shell_.ShowWindow(AppWindow(), forms::SW_HIDE);
  if (OnMinimize) OnMinimize(this);
}

void TTrayIcon::Restore() {
  shell_.ApplicationRestore();
  // Undoes the hiding done by Minimize, whatever hide_ says now; the window has to be shown before
  // it can come to the front.
  shell_.ShowWindow(AppWindow(), forms::SW_RESTORE);
  shell_.SetForegroundWindow(AppWindow());
  if (OnRestore) OnRestore(this);
}

void TTrayIcon::UpdateIcon() {
  if (Designing()) return;
  // Read anew each time, since loading another image may have given currentIcon_ a different
  // handle.
  iconData_.hIcon = currentIcon_->Handle();
  if (visible_) shell_.Shell_NotifyIcon(shell::NIM_MODIFY, iconData_);
}

void TTrayIcon::PopupAtCursor() {
  const QPoint at = shell_.GetCursorPos();
  // On Windows a popup menu closes on a click elsewhere only if its program owns the foreground
  // window.
  if (forms::Screen)
    if (forms::TForm* active = forms::Screen->ActiveForm()) shell_.SetForegroundWindow(active->Handle());
  if (popupMenu_) popupMenu_->Popup(at.x(), at.y());
}

void TTrayIcon::SetIconIndex(int Index) {
  // Kept even without a list, so that Loaded can show the right image later.
  IconIndex = Index;
  if (icons_) icons_->GetIcon(Index, currentIcon_.get());
  UpdateIcon();
}

void TTrayIcon::ResetIcon() {
  // IconIndex is left alone, so a running animation carries on from its old place at the next
  // tick.
  if (forms::Application) currentIcon_->Assign(forms::Application->Icon());
  UpdateIcon();
}

forms::TShiftState TTrayIcon::GetShiftState() {
  forms::TShiftState s = 0;
  // A negative state means the high bit is set, that is, the key is down.
  if (shell_.GetKeyState(shell::VK_SHIFT) < 0) s |= forms::ssShift;
  if (shell_.GetKeyState(shell::VK_CONTROL) < 0) s |= forms::ssCtrl;
  if (shell_.GetKeyState(shell::VK_MENU) < 0) s |= forms::ssAlt;
  return s;
}

bool TTrayIcon::MainWindowHook(forms::TMessage& Message) {
  if (Message.Msg == forms::WM_SYSCOMMAND) {
    // Compared whole: a command with extra low bits is left to the application's own handling.
    if (Message.WParam == forms::SC_MINIMIZE)
      Minimize();
    else if (Message.WParam == forms::SC_RESTORE)
      Restore();
  }
  return false;
}

std::string TTrayIcon::Hint() const { return text::GbkToUtf8(hint_); }

void TTrayIcon::SetHint(const std::string& Utf8) {
  const std::string text = text::Utf8ToGbk(Utf8);
  // The limit leaves room for the closing zero. Chinese characters take two bytes in GBK, so 31 of
  // them (62 bytes) fit and 32 (64 bytes) do not.
  if (text == hint_ || text.size() >= kTipBytes) return;
  hint_ = text;
  // Clearing the whole field removes the tail of a longer old tip and provides the closing zero.
  std::memset(iconData_.szTip, 0, kTipBytes);
  std::memcpy(iconData_.szTip, text.data(), std::min(text.size(), kTipBytes - 1));
  if (!text.empty())
    iconData_.uFlags |= shell::NIF_TIP;
  else
    iconData_.uFlags &= ~shell::NIF_TIP;
  UpdateIcon();
}

void TTrayIcon::SetHide(bool Value) {
  hide_ = Value;
  // Without the icon a hidden window would have no way back, so only the value is stored.
  if (!visible_) return;
  const forms::HWND app = AppWindow();
  const bool minimised = shell_.IsIconic(app);
  if (minimised && Value)
    shell_.ShowWindow(app, forms::SW_HIDE);
  else if (!minimised && !Value)
    shell_.ShowWindow(app, forms::SW_RESTORE);
}

void TTrayIcon::SetAnimate(bool Value) {
  // During loading Icons may not have been read yet, so the value is kept and Loaded decides.
  if (icons_ || Loading()) animate_ = Value;
  if (icons_ && !Designing()) animateTimer_->SetEnabled(Value);
}

}  // namespace tray
