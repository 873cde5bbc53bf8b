#pragma once
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "forms/Component.h"
#include "forms/Messages.h"

namespace forms {

class TApplication;
class TControl;

// Centre of the primary screen for a window of the given size: each coordinate truncates toward
// zero and a negative result becomes 0, so a window larger than the screen sticks to its top-left.
QPoint CentredPosition(int screenWidth, int screenHeight, int windowWidth, int windowHeight);
// The same on a screen that sits anywhere in the virtual desktop: centred within it, and clamped to
// its own top-left corner rather than to the desktop's.
QPoint CentredPosition(const QRect& screen, int windowWidth, int windowHeight);

// A borderless top-level window whose outer size equals its client size.
class TForm : public QWidget, public TComponent {
 public:
  explicit TForm(TApplication* AOwner);
  ~TForm() override;

  int Left() const { return x(); }
  int Top() const { return y(); }
  // Setting a size keeps the window's top-left corner.
  int Width() const { return width(); }
  int Height() const { return height(); }
  void SetWidth(int w);
  void SetHeight(int h);
  void SetClientSize(int w, int h);
  // Assigning poScreenCenter centres the window again on the primary screen, every time, wherever
  // that screen lies among several. Where the platform lets no window place itself (Wayland), a
  // shown window is mapped afresh instead, and the compositor places it within the screen.
  void CentreOnScreen();
  void SetColor(const QColor& c);

  // On the main form this ends the application; on any other form it only hides it.
  void Close();

  // The window's own messages (the title strip sends the move command here).
  HWND Handle() const { return handle_; }

  TNotifyEvent OnCreate;
  void DoCreate();

  // The keyboard and assistive technologies. The access order is the order in which the controls
  // are read and reached with Tab: a control with a role is read, a tab stop among them is reached
  // (a container, such as a list, by its current item: the selected one, else its first).
  void SetAccessOrder(std::vector<TControl*> order);
  const std::vector<TControl*>& AccessOrder() const { return accessOrder_; }
  // The controls Tab reaches now, in order.
  std::vector<TControl*> TabStops() const;
  // The control that has the window's focus; nullptr while the form itself has it.
  TControl* ActiveControl() const;
  // Gives a control the focus as the keyboard does, with the focus ring.
  void FocusControl(TControl* c);
  // True once a key has been used and until the next press of the mouse: the focused control then
  // shows the focus ring. A mouse user never sees it.
  bool KeyboardInUse() const { return keyboard_; }
  void SetKeyboardInUse(bool on);
  // The focus ring's place, empty while it is hidden (tests and tools look at it).
  QRect FocusRingGeometry() const;
  // Tells assistive technologies what changed on every control in the access order.
  void NotifyAccessChanges();
  // A key that no focused control has dealt with; setting Key to 0 marks it handled.
  TKeyEvent OnKeyDown;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // The window manager's close (Alt+F4, its close button or menu) is the window's Close: on the main
  // form it ends the program instead of leaving it running with no window.
  void closeEvent(QCloseEvent* e) override;

 private:
  friend class TControl;
  void WndProc(TMessage& m);
  void BeginManualMove();
  void EndManualMove();
  void UpdateFocusRing();

  std::vector<TControl*> accessOrder_;
  bool keyboard_ = false;
  QPointer<QWidget> focusRing_;

  HWND handle_ = 0;
  bool manualMove_ = false;
  QPoint moveOffset_;
  QPoint lastMoveLocal_;
};

}  // namespace forms
