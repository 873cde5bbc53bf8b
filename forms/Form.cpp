#include "forms/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "forms/Application.h"
#include "forms/Colors.h"
#include "forms/Controls.h"

namespace forms {

QPoint CentredPosition(int screenWidth, int screenHeight, int windowWidth, int windowHeight) {
  // C++ integer division truncates toward zero, as the framework's does.
  int left = (screenWidth - windowWidth) / 2;
  int top = (screenHeight - windowHeight) / 2;
  return QPoint(left < 0 ? 0 : left, top < 0 ? 0 : top);
}

QPoint CentredPosition(const QRect& screen, int windowWidth, int windowHeight) {
  return screen.topLeft() + CentredPosition(screen.width(), screen.height(), windowWidth, windowHeight);
}

TForm::TForm(TApplication* AOwner) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), TComponent(AOwner) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  SetColor(ColorOf(TSystemColor::clBtnFace));
  handle_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TForm::~TForm() {
  EndManualMove();
  DeallocateHWnd(handle_);
}

void TForm::SetWidth(int w) { setFixedSize(w, height()); }
void TForm::SetHeight(int h) { setFixedSize(width(), h); }
void TForm::SetClientSize(int w, int h) { setFixedSize(w, h); }

// Wayland gives a window no say over where it lies: move() is ignored, and a resize keeps the
// top-left corner, so a window grown near the bottom of the screen reaches past its edge (the list
// out of reach). The compositor places a window afresh, within the screen, each time it is mapped.
static bool PlacesItself() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void TForm::CentreOnScreen() {
  if (!PlacesItself()) {
    if (isVisible() && !isMinimized()) {
      hide();
      show();
    }
    return;
  }
  move(CentredPosition(QRect(Screen->Left(), Screen->Top(), Screen->Width(), Screen->Height()), width(), height()));
}

void TForm::SetColor(const QColor& c) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c);
  setPalette(pal);
}

void TForm::Close() {
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  hide();
  // Closing before the loop has started (from the tray menu while the probe runs) is honoured: the
  // window is then never shown and the program ends once start-up has finished.
  if (Application && !Application->MainForm()) Application->Terminate();
}

void TForm::closeEvent(QCloseEvent* e) {
  if (!e->spontaneous()) {
    QWidget::closeEvent(e);
    return;
  }
  // Qt would hide the window and, as the tray keeps the program alive, leave a player with no
  // window; with no tray host nothing could bring it back. A close from outside is taken as the
  // close button: the window stays until teardown, as it does for that button.
  e->ignore();
  Close();
}

void TForm::DoCreate() {
  if (OnCreate) InvokeHandler([this] { OnCreate(this); });
}

void TForm::WndProc(TMessage& m) {
  if (m.Msg == WM_SYSCOMMAND && (m.WParam & 0xFFF0) == SC_MOVE) {
    // The window manager moves the window as if its title bar had been pressed; without one, the
    // window follows the pointer until the button is released.
    QWindow* w = windowHandle();
    if (!(w && w->startSystemMove())) BeginManualMove();
  }
}

void TForm::BeginManualMove() {
  if (manualMove_) return;
  manualMove_ = true;
  // Anchor on the press that asked for the move; the pointer may have moved on since.
  moveOffset_ = LastPressPosition() - pos();
  lastMoveLocal_ = QPoint(-1, -1);
  qApp->installEventFilter(this);
}

void TForm::EndManualMove() {
  if (!manualMove_) return;
  manualMove_ = false;
  qApp->removeEventFilter(this);
}

bool TForm::eventFilter(QObject* o, QEvent* e) {
  // Each mouse event reaches the top-level window first and is then passed on to a widget; only
  // the window's copy is used, so every move counts once.
  if (manualMove_ && o->isWindowType()) {
    if (e->type() == QEvent::MouseMove) {
      // Moving the window under a resting pointer makes the platform report a move at the same
      // window-relative spot; following that would walk the window away on its own.
      const QPoint local = static_cast<QMouseEvent*>(e)->position().toPoint();
      if (local == lastMoveLocal_) return QWidget::eventFilter(o, e);
      lastMoveLocal_ = local;
      move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - moveOffset_);
    } else if (e->type() == QEvent::MouseButtonRelease) {
      EndManualMove();
    }
  }
  return QWidget::eventFilter(o, e);
}

}  // namespace forms
