#include "forms/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "forms/Application.h"
#include "forms/Colors.h"
#include "forms/Controls.h"

namespace forms {
namespace {

// The keyboard's focus drawn on the skin: a ring lying on top of everything around the focused
// control, amber inside a dark line, so it stands out on the dark display and on the silver face
// alike. The mouse goes through it to the controls beneath.
// A control of its own, without a role: every child widget of a form is a control.
class TFocusRing : public TControl {
 public:
  static constexpr int kWidth = 3;  // pixels around the control

  explicit TFocusRing(TForm* form) : TControl(form, "FocusRing") {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const auto frame = [&p](const QRect& r, int w, const QColor& c) {
      p.fillRect(r.x(), r.y(), r.width(), w, c);
      p.fillRect(r.x(), r.bottom() - w + 1, r.width(), w, c);
      p.fillRect(r.x(), r.y() + w, w, r.height() - 2 * w, c);
      p.fillRect(r.right() - w + 1, r.y() + w, w, r.height() - 2 * w, c);
    };
    frame(rect(), 1, QColor(0x10, 0x10, 0x10));
    frame(rect().adjusted(1, 1, -1, -1), kWidth - 1, QColor(0xff, 0xc2, 0x1a));
  }
};

}  // namespace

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
  focusRing_ = new TFocusRing(this);
  // The form itself holds the focus until a key or a click gives it to a control; otherwise Qt
  // would hand it to the first control that takes focus when the window is first activated.
  setFocus(Qt::OtherFocusReason);
  InstallAccessibleFactory();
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

void TForm::SetAccessOrder(std::vector<TControl*> order) {
  accessOrder_ = std::move(order);
  RepairAccessible(this);
  for (TControl* c : accessOrder_) {
    RepairAccessible(c);
    for (TControl* item : c->Access.Items) RepairAccessible(item);
  }
}

namespace {
// A container's current item: its selected item, else its first one that Tab may reach.
TControl* CurrentItem(const TControl* container) {
  TControl* first = nullptr;
  for (TControl* item : container->Access.Items) {
    if (!item->TabStop() || !item->Reachable()) continue;
    if (item->Access.Selected && item->Access.Selected()) return item;
    if (!first) first = item;
  }
  return first;
}
}  // namespace

std::vector<TControl*> TForm::TabStops() const {
  std::vector<TControl*> stops;
  for (TControl* c : accessOrder_) {
    if (!c->Access.Items.empty()) {
      if (TControl* item = CurrentItem(c)) stops.push_back(item);
    } else if (c->TabStop() && c->Reachable()) {
      stops.push_back(c);
    }
  }
  return stops;
}

TControl* TForm::ActiveControl() const { return dynamic_cast<TControl*>(focusWidget()); }

void TForm::FocusControl(TControl* c) {
  SetKeyboardInUse(true);
  if (c) c->setFocus(Qt::OtherFocusReason);
  UpdateFocusRing();
}

void TForm::SetKeyboardInUse(bool on) {
  if (on == keyboard_) return;
  keyboard_ = on;
  UpdateFocusRing();
}

bool TForm::focusNextPrevChild(bool next) {
  if (accessOrder_.empty()) return QWidget::focusNextPrevChild(next);
  const std::vector<TControl*> stops = TabStops();
  if (stops.empty()) return false;
  // Any item of a container stands where the container's current item stands.
  const auto entry = [](TControl* c) { return c && c->Access.Container ? c->Access.Container : c; };
  TControl* at = entry(ActiveControl());
  auto it = std::find_if(stops.begin(), stops.end(), [&](TControl* s) { return entry(s) == at; });
  TControl* target;
  if (it == stops.end())
    target = next ? stops.front() : stops.back();
  else if (next)
    target = std::next(it) == stops.end() ? stops.front() : *std::next(it);
  else
    target = it == stops.begin() ? stops.back() : *std::prev(it);
  keyboard_ = true;
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  UpdateFocusRing();
  return true;
}

namespace {
TShiftState ShiftOfKey(const QKeyEvent* e) {
  TShiftState s = 0;
  if (e->modifiers() & Qt::ShiftModifier) s |= ssShift;
  if (e->modifiers() & Qt::AltModifier) s |= ssAlt;
  if (e->modifiers() & Qt::ControlModifier) s |= ssCtrl;
  return s;
}
}  // namespace

void TForm::keyPressEvent(QKeyEvent* e) {
  SetKeyboardInUse(true);
  int key = e->key();
  if (OnKeyDown) InvokeHandler([&] { OnKeyDown(this, key, ShiftOfKey(e)); });
  if (key == 0)
    e->accept();
  else
    QWidget::keyPressEvent(e);
}

// The focus never stays on a control the window no longer shows (a list that closed): it moves on
// to the first control Tab reaches, or, while the mouse is in use, back to the form.
void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (TControl* c = ActiveControl(); c && !c->Reachable()) {
    const std::vector<TControl*> stops = TabStops();
    if (stops.empty() || !keyboard_)
      setFocus(Qt::OtherFocusReason);
    else
      stops.front()->setFocus(Qt::OtherFocusReason);
  }
  UpdateFocusRing();
  NotifyAccessChanges();
}

void TForm::UpdateFocusRing() {
  if (!focusRing_) return;
  TControl* c = ActiveControl();
  if (!keyboard_ || !c || !c->hasFocus() || !c->Reachable()) {
    focusRing_->hide();
    return;
  }
  const int w = TFocusRing::kWidth;
  focusRing_->setGeometry(c->geometry().adjusted(-w, -w, w, w));
  focusRing_->raise();
  focusRing_->show();
}

QRect TForm::FocusRingGeometry() const {
  return focusRing_ && focusRing_->isVisible() ? focusRing_->geometry() : QRect();
}

void TForm::NotifyAccessChanges() {
  if (!AccessListened()) return;
  for (TControl* c : accessOrder_) {
    c->NotifyAccessChanges();
    for (TControl* item : c->Access.Items) item->NotifyAccessChanges();
  }
}

}  // namespace forms
