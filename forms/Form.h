#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

#include "forms/Component.h"
#include "forms/Messages.h"

namespace forms {

class TApplication;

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

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  // The window manager's close (Alt+F4, its close button or menu) is the window's Close: on the main
  // form it ends the program instead of leaving it running with no window.
  void closeEvent(QCloseEvent* e) override;

 private:
  void WndProc(TMessage& m);
  void BeginManualMove();
  void EndManualMove();

  HWND handle_ = 0;
  bool manualMove_ = false;
  QPoint moveOffset_;
  QPoint lastMoveLocal_;
};

}  // namespace forms
