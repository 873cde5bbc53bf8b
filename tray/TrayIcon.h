#pragma once
// One icon in the notification area for the application: a tip over it, its mouse messages turned
// into events and into two built-in actions (bring the application back, open a popup menu at the
// cursor), minimising into the tray, and an optional animation through an image list.
// Portable: everything platform-specific goes through shell::IShell.

#include <cstdint>
#include <memory>
#include <string>

#include "forms/Application.h"
#include "forms/Component.h"
#include "forms/Graphics.h"
#include "forms/Menus.h"
#include "forms/Timer.h"
#include "forms/Types.h"
#include "shell/Shell.h"

namespace tray {

// The mouse trigger of a built-in action.
enum TTrayIconMessage : std::uint8_t {
  imClick,        // left release, only while OnClick is assigned
  imDoubleClick,  // double click of any button
  imMouseDown,    // any press
  imMouseUp,      // any release
  imLeftClickUp,
  imLeftDoubleClick,
  imRightClickUp,
  imRightDoubleClick,
  imNone,  // never
};

class TTrayIcon : public forms::TComponent {
 public:
  // The shell must outlive the component.
  explicit TTrayIcon(forms::TComponent* AOwner, shell::IShell& Shell = shell::Current());
  // Removes the icon (result ignored) and any hook still installed, so that the application
  // window never reaches a destroyed component.
  ~TTrayIcon() override;

  void Loaded() override;
  void Notification(forms::TComponent* AComponent, forms::TOperation Operation) override;

  // --- Overridable operations, in this order -------------------------------------------------
  // Every write adds or removes the icon again, even when the value is unchanged. Throws
  // forms::EOutOfResources when the shell refuses; the new value is stored all the same.
  virtual void SetVisible(bool Value);
  // The hidden window's procedure (callback 1025, session end messages).
  virtual void WndProc(forms::TMessage& Message);
  virtual void Click();
  virtual void DblClick();
  virtual void MouseMove(forms::TShiftState Shift, int X, int Y);
  virtual void MouseDown(forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y);
  virtual void MouseUp(forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y);
  // AnimateTimer's handler: the next image of Icons, wrapping to 0.
  virtual void AnimateStep(forms::TObject* Sender);
  virtual void Minimize();
  virtual void Restore();
  virtual void UpdateIcon();
  virtual void PopupAtCursor();
  // Stores the index, shows that image of Icons (if any) and updates the icon.
  virtual void SetIconIndex(int Index);
  virtual void ResetIcon();

  forms::TShiftState GetShiftState();
  // Hooked on the application window while Visible; reacts to the exact WM_SYSCOMMAND values
  // SC_MINIMIZE and SC_RESTORE. Always lets the application go on handling the message.
  bool MainWindowHook(forms::TMessage& Message);

  // --- Properties ----------------------------------------------------------------------------
  bool Visible() const { return visible_; }
  // UTF-8 in and out; kept and measured in GBK. A new text is taken only if it differs and is
  // shorter than 64 GBK bytes; otherwise it is dropped without notice.
  std::string Hint() const;
  void SetHint(const std::string& Utf8);
  const std::string& HintAnsi() const { return hint_; }
  forms::TPopupMenu* PopupMenu() const { return popupMenu_; }
  // Also offered to the shell as the icon's menu, for desktops that show it by themselves.
  void SetPopupMenu(forms::TPopupMenu* Menu);
  bool Hide() const { return hide_; }
  void SetHide(bool Value);
  // Triggers of Restore and of PopupAtCursor; writing stores only.
  TTrayIconMessage RestoreOn = imDoubleClick;
  TTrayIconMessage PopupMenuOn = imNone;
  // Not owned. Cleared when the owner reports its removal, so keep it in the same owner.
  forms::TImageList* Icons() const { return icons_; }
  void SetIcons(forms::TImageList* List) { icons_ = List; }
  // Index into Icons of the image to show. Writing it stores the number only: the icon shown
  // stays until the next tick or SetIconIndex.
  int IconIndex = 0;
  int AnimateInterval() const { return animateTimer_->Interval(); }
  void SetAnimateInterval(int Milliseconds) { animateTimer_->SetInterval(Milliseconds); }
  bool Animate() const { return animate_; }
  // At run time only with Icons assigned; without them, True is dropped.
  void SetAnimate(bool Value);
  forms::HWND Handle() const { return iconData_.hWnd; }

  const shell::NOTIFYICONDATA& IconData() const { return iconData_; }
  forms::TIcon* CurrentIcon() const { return currentIcon_.get(); }
  forms::TTimer* AnimateTimer() const { return animateTimer_.get(); }

  // --- Events (assigning stores the handler only) ---------------------------------------------
  forms::TNotifyEvent OnMinimize;
  forms::TNotifyEvent OnRestore;
  forms::TMouseMoveEvent OnMuuseMove;
  forms::TMouseMoveEvent OnMouseExit;   // stored, never called
  forms::TMouseMoveEvent OnMouseEnter;  // stored, never called
  forms::TNotifyEvent OnClick;
  forms::TMouseEvent OnMouseDown;
  forms::TMouseEvent OnMouseUp;
  // Stored only: the timer was bound to AnimateStep at construction and keeps calling it.
  forms::TNotifyEvent OnAnimate;
  forms::TNotifyEvent OnCreate;      // stored, never called
  forms::TNotifyEvent OnDestroy;     // stored, never called
  forms::TNotifyEvent OnActivate;    // stored, never called
  forms::TNotifyEvent OnDeactivate;  // stored, never called

 private:
  // Restore, then the popup menu, for whichever of them is bound to this trigger.
  void Trigger(TTrayIconMessage Which);
  void Hook();
  void Unhook();

  shell::IShell& shell_;
  shell::NOTIFYICONDATA iconData_{};
  std::unique_ptr<forms::TIcon> currentIcon_;
  forms::TImageList* icons_ = nullptr;
  forms::TPopupMenu* popupMenu_ = nullptr;
  std::unique_ptr<forms::TTimer> animateTimer_;
  std::string hint_;  // GBK bytes, at most 63
  bool visible_ = false;
  bool hide_ = true;
  bool animate_ = false;
  forms::TWindowHook hook_;
  int hooksInstalled_ = 0;          // every write of Visible True installs the hook once more
  forms::TNotifyEvent onDblClick_;  // no property or operation assigns it
};

}  // namespace tray
